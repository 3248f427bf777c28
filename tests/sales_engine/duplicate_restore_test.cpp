// Copying a stored sale into New Invoice over the register catalogue and the books stand-in: the
// copy's lines at their sold prices, without the order links, and what the user is told.
#include "../tax_pricing/tax_fixture.h"
#include "register_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/duplicate_sale.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_line.h"
#include "widgets/overlay_layer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Each test drives the copy through a shown window carrying an overlay layer and a navigation
// scope. The copy is given only that window, and the tests read the reached tab from nav and the
// message from the snack bar.
class DuplicateRestore : public taxtest::TaxBooks {
protected:
    void SetUp() override
    {
        // The base set-up comes first and the register catalogue is applied on top of it. A fatal
        // failure here keeps the test body from running on a half-filled catalogue.
        taxtest::TaxBooks::SetUp();
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        window.resize(900, 700);
        window.show();
        OverlayLayer::attach(&window);
        RetailNavScope::attach(&window, &nav);
        // Starting on the invoices tab lets a test tell a copy that moved the user on from one
        // that was refused.
        nav.go(RetailModule::sales, "invoices");
    }
    void TearDown() override
    {
        // nav is declared after window and so is destroyed before it. Detaching here leaves the
        // window without a pointer to a nav that is gone.
        RetailNavScope::attach(&window, nullptr);
        RetailCheckout::resetRegistry();
        taxtest::TaxBooks::TearDown();
    }
    // Gives an empty string when there is no snack bar or label, so a missing message fails the
    // comparison instead of crashing the test.
    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }

    QWidget window;
    RetailNavState nav;
};

TEST_F(DuplicateRestore, AListRowIsFetchedAndCopiedWithoutItsOrderLinks)
{
    // The row handed over below has only an id and a number, so the line of 10 at 18 can come only
    // from this stored sale.
    backend->addStoredSale(QJsonObject{
        {"id", 640},
        {"invoice_no", "INV-640"},
        {"status", "final"},
        {"transaction_date", "2026-02-03 10:00:00"},
        {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 10},
                                              {"unit_price", 18}, {"so_line_id", 77}}}}});
    kbtest::wait(duplicateSaleAndOpen(&window, QJsonObject{{"id", 640}, {"invoice_no", "INV-640"}}));

    EXPECT_EQ(nav.subTabId(), "new_invoice");
    EXPECT_EQ(snackText(), "A new invoice, copied from INV-640. Change what differs, then save — "
                           "INV-640 is unchanged.");
    RetailCheckout& live = RetailCheckout::instance();
    EXPECT_EQ(live.slotKey().value_or(""), "new_invoice");
    EXPECT_FALSE(live.editingInvoice()) << "a copy is not linked to its source";
    // The lines are read before metaForSerial is asked, because it answers from the last read.
    const QList<RetailLine> lines = kbtest::wait(live.lines());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_DOUBLE_EQ(lines[0].quantity, 10) << "the whole line, not what is left to invoice";
    EXPECT_NEAR(lines[0].unitPrice, 18, 0.005);
    EXPECT_FALSE(live.metaForSerial(lines[0].serial).value_or(QVariantMap()).contains("so_line_id"));
    EXPECT_FALSE(live.documentDate) << "a copy from a list has the date of a new document";
}

TEST_F(DuplicateRestore, ASaleWithNothingInTheCatalogueIsNotCopied)
{
    // The fetch fails with a 500 and the row has no sell_lines of its own, so nothing is left to
    // copy.
    backend->script("sell/641", {books::Answer::json(500, QJsonObject{{"msg", "down"}})});
    kbtest::wait(duplicateSaleAndOpen(&window, QJsonObject{{"id", 641}, {"invoice_no", "INV-641"}},
                                      SaleCopy::quotation));
    EXPECT_EQ(snackText(), "Could not copy INV-641: none of its items are in this device's "
                           "catalogue yet.");
    // A refused copy neither changes the tab nor leaves lines in the live document.
    EXPECT_EQ(nav.subTabId(), "invoices");
    EXPECT_FALSE(RetailCheckout::instance().holdsLines());
}

TEST_F(DuplicateRestore, TheEditorsCopyKeepsTheSaleDate)
{
    // This sale brings its own lines, and its number is in ref_no where the list rows use
    // invoice_no.
    const QJsonObject sale{
        {"id", 642},
        {"ref_no", "EST-642"},
        {"transaction_date", " 2026-02-03 10:00:00 "},
        {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 2}, {"unit_price", 20}}}}};
    const std::optional<bool> done =
        kbtest::wait(duplicateSale(&window, sale, SaleCopy::salesOrder, true));
    ASSERT_EQ(done, std::optional<bool>(true));
    RetailCheckout& live = RetailCheckout::instance();
    // The kind of copy picks both the slot and the draft flag.
    EXPECT_EQ(live.slotKey().value_or(""), "new_sales_order");
    EXPECT_TRUE(live.salesOrderDraft);
    EXPECT_FALSE(live.quotationDraft);
    // The spaces around the stored date and its time of day are dropped, leaving 3 February.
    EXPECT_EQ(live.documentDate, QDate(2026, 2, 3));
}

} // namespace
