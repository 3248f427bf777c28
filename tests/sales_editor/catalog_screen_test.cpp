// The editor's catalogue members over the real engine and the register's add road: a scan adds
// the exact variation and clears the box, a serial-tracked item is a line per unit, a parked
// editor adds nothing, a failed load keeps the old catalogue and says why.
#include "../retail/books_fixture.h"
#include "harness.h"
#include "register_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/sales/retail_checkout.h"

#include <QLineEdit>
#include <QListWidget>

namespace {

class CatalogScreen : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        exec("UPDATE variations SET sub_sku = 'BRG-1' WHERE id = 101");
        exec("UPDATE variations SET sub_sku = 'BRD-1' WHERE id = 121");
        exec("UPDATE variations SET sub_sku = 'TS-S' WHERE id = 141");
        exec("UPDATE variations SET sub_sku = 'TS-L' WHERE id = 142");
        exec("UPDATE products SET enable_sr_no = 1 WHERE id = 14");
        exec("UPDATE products SET is_inactive = 1 WHERE id = 12");
        nav = std::make_unique<RetailNavState>();
    }
    void TearDown() override
    {
        // Hidden first: the line table reads the editor's line actions while it hides, and those
        // are gone once the editor's destructor reaches its child widgets.
        for (const auto& e : editors) {
            e->hide();
        }
        kbtest::processEvents();
        editors.clear();
        kbtest::processEvents();
        BooksTest::TearDown();
    }
    static void exec(const char* sql)
    {
        LocalDB db;
        const auto r = kbtest::wait(db.updateTable(QString::fromLatin1(sql)));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }
    InvoiceEditorScreen* open(bool quotation = false)
    {
        auto e = std::make_unique<InvoiceEditorScreen>(false, quotation, false, std::nullopt, nav.get());
        e->resize(1200, 800);
        e->show();
        editors.push_back(std::move(e));
        InvoiceEditorScreen* editor = editors.back().get();
        EXPECT_TRUE(kbtest::waitUntil(
            [editor] { return editor->_isLive() && editor->_hydratedRevision != -1; }));
        kbtest::wait(editor->_loadCatalog());
        editor->_searchCard();
        return editor;
    }
    static QStringList lineVariations(const InvoiceEditorScreen* e)
    {
        QStringList out;
        for (const RetailLine& l : e->_lines) {
            out << QStringLiteral("%1x%2").arg(l.variationId.value_or(0)).arg(l.quantity);
        }
        return out;
    }

    std::unique_ptr<RetailNavState> nav;
    std::vector<std::unique_ptr<InvoiceEditorScreen>> editors;
};

} // namespace

TEST_F(CatalogScreen, AScanAddsTheExactVariationAndReadiesTheBoxForTheNext)
{
    InvoiceEditorScreen* e = open();
    ASSERT_FALSE(e->_catalog.isEmpty());
    EXPECT_EQ(e->_costByVariation.contains(141), false);
    EXPECT_TRUE(e->_serialVariations.contains(141));

    // "ts-" ranks both sizes; the scanned SKU of the second wins over the highlight.
    e->_searchField()->setText(QStringLiteral("ts-l"));
    e->_onSearchChanged(QStringLiteral("ts-"));
    ASSERT_EQ(e->_results.size(), 2);
    EXPECT_EQ(e->_highlight, 0);
    e->_searchField()->setText(QStringLiteral("BRG-1"));
    kbtest::wait(e->_onSearchSubmitted(QStringLiteral(" brg-1 ")));
    EXPECT_EQ(lineVariations(e), QStringList{"101x1"});
    EXPECT_TRUE(e->_searchField()->text().isEmpty());
    EXPECT_TRUE(e->_results.isEmpty());
    EXPECT_EQ(e->_highlight, -1);
    EXPECT_FALSE(e->_addingLine);

    // The same plain item merges; the inactive item is never scanned; nothing matched adds nothing.
    kbtest::wait(e->_onSearchSubmitted(QStringLiteral("BRG-1")));
    kbtest::wait(e->_onSearchSubmitted(QStringLiteral("BRD-1")));
    kbtest::wait(e->_onSearchSubmitted(QStringLiteral("no such thing")));
    EXPECT_EQ(lineVariations(e), QStringList{"101x2"});
    // ...but a line of it still finds its row.
    ASSERT_TRUE(e->_catalogRowFor(121));
    EXPECT_FALSE(e->_catalogRowFor(std::nullopt));
}

TEST_F(CatalogScreen, ASerialTrackedItemIsALinePerUnit)
{
    InvoiceEditorScreen* e = open();
    const CatalogRow small = *e->_catalogRowFor(141);
    kbtest::wait(e->_addLine(small));
    kbtest::wait(e->_addLine(small));
    EXPECT_EQ(lineVariations(e), (QStringList{"141x1", "141x1"}));
    EXPECT_EQ(e->_lines.last().name, QStringLiteral("T-shirt — Small"));
}

TEST_F(CatalogScreen, EscapeClearsOnlyWhatThereIs)
{
    InvoiceEditorScreen* e = open();
    EXPECT_FALSE(e->_clearSearch());
    e->_searchField()->setText(QStringLiteral("zzz"));
    e->_onSearchChanged(QStringLiteral("zzz"));
    EXPECT_TRUE(e->_results.isEmpty());
    auto* bar = e->findChild<QWidget*>(QStringLiteral("catalogNoMatch"));
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(e->_clearSearch());
    EXPECT_TRUE(e->_searchField()->text().isEmpty());
    EXPECT_TRUE(bar->isHidden());

    e->_onSearchChanged(QStringLiteral("t"));
    ASSERT_GT(e->_results.size(), 1);
    e->_moveHighlight(-1);
    EXPECT_EQ(e->_highlight, 0);
    e->_moveHighlight(+1);
    EXPECT_EQ(e->_highlight, 1);
    auto* list = e->findChild<QListWidget*>(QStringLiteral("catalogResults"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->currentRow(), 1);
}

TEST_F(CatalogScreen, AParkedEditorAddsNothingAndAFailedLoadKeepsTheCatalogue)
{
    InvoiceEditorScreen* invoice = open();
    const CatalogRow burger = *invoice->_catalogRowFor(101);
    InvoiceEditorScreen* estimate = open(true); // takes the live slot; the invoice parks
    ASSERT_FALSE(invoice->_isLive());
    kbtest::wait(invoice->_addLine(burger));
    EXPECT_TRUE(invoice->_lines.isEmpty());
    EXPECT_TRUE(estimate->_lines.isEmpty());

    const qsizetype before = estimate->_catalog.size();
    exec("DROP TABLE variation_location_details");
    kbtest::wait(estimate->_loadCatalog());
    EXPECT_EQ(estimate->_catalog.size(), before);
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[RETAIL_EDITOR] catalog load failed: ")));
}
