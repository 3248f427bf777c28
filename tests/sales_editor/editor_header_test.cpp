// The editor's header over the real sales document engine and the books stand-in: the next
// number's hint, and stepping from a new invoice to the newest final one.
#include "../retail/books_fixture.h"
#include "harness.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/sales/invoice_open.h"
#include "retail/sales/retail_checkout.h"
#include "retail/windows/r_window_manager.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

class EditorHeader : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        nav = std::make_unique<RetailNavState>();
        setInvoiceEditLoader([this](QWidget*, QJsonObject sale) -> QCoro::Task<bool> {
            loaded.append(sale);
            co_return true;
        });
        RWindowManager::instance().setDiscardQuestion(
            [this](QWidget*, QString detail) -> QCoro::Task<bool> {
                asked.append(detail);
                co_return discard;
            });
    }
    void TearDown() override
    {
        editor.reset();
        setInvoiceEditLoader({});
        RWindowManager::instance().setDiscardQuestion({});
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    InvoiceEditorScreen* openNewInvoice()
    {
        editor = std::make_unique<InvoiceEditorScreen>(false, false, false, std::nullopt, nav.get());
        editor->resize(1200, 800);
        editor->show();
        EXPECT_TRUE(kbtest::waitUntil(
            [this] { return editor->_isLive() && editor->_hydratedRevision != -1; }));
        editor->_headerBlocks()->show();
        return editor.get();
    }

    std::unique_ptr<RetailNavState> nav;
    std::unique_ptr<InvoiceEditorScreen> editor;
    QList<QJsonObject> loaded;
    QStringList asked;
    bool discard = false;
};

} // namespace

TEST_F(EditorHeader, NewInvoiceTakesTheAnnouncedNumberAsItsHint)
{
    InvoiceEditorScreen* e = openNewInvoice();
    auto* box = e->findChild<QLineEdit*>(QStringLiteral("invoice_number"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(kbtest::waitUntil([&] { return e->_nextInvoiceNo.has_value(); }));
    EXPECT_EQ(*e->_nextInvoiceNo, QStringLiteral("INV-00001"));
    EXPECT_EQ(box->placeholderText(), QStringLiteral("INV-00001"));
    EXPECT_EQ(backend->exchanges(QStringLiteral("qb/next-invoice-number")).size(), 1);

    // A books change asks again on the next build; an answer without `next` clears the hint.
    backend->setNextInvoiceNumber(std::nullopt);
    e->_onLedgerMoved();
    e->_syncHeader();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !e->_nextInvoiceNo.has_value(); }));
    EXPECT_EQ(box->placeholderText(), QStringLiteral("On saving"));
    EXPECT_EQ(backend->exchanges(QStringLiteral("qb/next-invoice-number")).size(), 2);

    // A number typed with spaces is kept trimmed on the slot.
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral(" A-7 "));
    ASSERT_TRUE(kbtest::waitUntil(
        [] { return RetailCheckout::slot(RetailCheckout::kNewInvoice).typedInvoiceNo == "A-7"; }));
}

TEST_F(EditorHeader, SteppingFromANewInvoiceOpensTheNewestFinalOneAndAsksWhenItHasLines)
{
    // The newest recorded sale is a quotation draft: the newest final one is the sale before it.
    const QJsonObject finalSale{{"contact_id", "2"}, {"final_total", "10.00"}};
    QJsonObject quotation = finalSale;
    quotation.insert("is_quotation", 1);
    quotation.insert("status", "draft");
    for (const QJsonObject& s : {finalSale, quotation}) {
        ASSERT_TRUE(kbtest::wait(api().postForMap(QStringLiteral("sell"),
                                                  QJsonObject{{"sells", QJsonArray{s}}}))
                        .ok());
    }
    InvoiceEditorScreen* e = openNewInvoice();

    // No newer side of a new document.
    kbtest::wait(e->_openAdjacentInvoice(-1));
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).size(), 2) << "the list is not even asked";

    kbtest::wait(e->_openAdjacentInvoice(+1));
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first().value("id").toInt(), 1);
    EXPECT_FALSE(e->_stepping);

    // With a line on it, the user is asked first; keeping the document opens nothing.
    CartLine line;
    line.cartLineId = 1;
    line.productId = 101;
    line.variationId = 201;
    line.productName = QStringLiteral("Item 1");
    line.quantity = 1;
    line.baseUnitPrice = line.effectiveUnitPrice = line.lineTotal = 5;
    kbtest::wait(CartRuntime::service().replaceLines({line}, 1));
    kbtest::wait(e->_refreshCartOnce());
    ASSERT_EQ(e->_lines.size(), 1);
    kbtest::wait(e->_openAdjacentInvoice(+1));
    ASSERT_EQ(asked, QStringList{QStringLiteral("Opening another invoice discards this one.")});
    EXPECT_EQ(loaded.size(), 1);
    EXPECT_FALSE(e->_stepping);
}
