// Cash and the business's own tenders of the quick-service register against the books and printer
// stand-ins: the recorded sale, the drawer, the emptied order and the last-sale keys; a refusal
// that keeps the order; a sale kept offline and printed again; a stop in the middle of recording.

#include "qsr_pay_support.h"

#include "functions/common_functions.h"
#include "interrupted_payment.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_compact_cart.h"
#include "tab/qsr_pay_area.h"
#include "tab/qsr_payments.h"
#include "widgets/kit_widgets.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using regtest::QsrPayTest;

// Both helpers start a tender and let finish() run it to its end. A true result does not mean a
// sale: an empty cart and a refused sale return true as well, so each test checks the books
// separately.
class QsrTender : public QsrPayTest {
protected:
    bool cash()
    {
        auto task = qsr_payments::qsrCashPay(controller, &window);
        return finish(task);
    }
    bool custom(const QString& label)
    {
        auto task = qsr_payments::qsrCustomPay(controller, &window, label);
        return finish(task);
    }
};

// Runs a cash sale twice, first with the receipt toggle on and then without it, and checks that
// everything belonging to the first order is gone before the second starts.
TEST_F(QsrTender, CashOnlineOpensTheDrawerAndLeavesTheRegisterReadyForTheNextOrder)
{
    breadOrder();
    // Leftovers of an order are planted here so that the clearing after the sale has something to
    // remove.
    kbtest::wait(kbtest::prefs().setString("order_id", "77"));
    kbtest::wait(kbtest::prefs().setString("Discountt", "1"));
    kbtest::wait(kbtest::prefs().setDouble("tipAmount", 0));
    controller->update([this] {
        // Print-all is off and the toggle on, so the receipt of this sale can come from the toggle
        // alone.
        s().qsrPrintAll = false;
        s().qsrPrintToggle = true;
    });
    ASSERT_TRUE(cash());

    ASSERT_EQ(sales().size(), 1);
    const QJsonObject sale = sales().first();
    EXPECT_EQ(sale["payment_status"].toString(), "paid");
    EXPECT_EQ(sale["payments"].toArray().first()["method"].toString(), "cash");
    // The drawer on its own, then the receipt the toggle asked for.
    const QStringList jobs = printed(2);
    // Two separate connections: the drawer pulse must not be joined to the receipt, and it has to
    // come first.
    ASSERT_EQ(printer.connections().size(), 2);
    EXPECT_EQ(printer.connections().first(), regtest::kDrawerPulse);
    EXPECT_EQ(jobs.filter("Total Paid").size(), 1);
    // The last sale is the one the books just recorded, for Print.
    EXPECT_EQ(pref("qsr_last_tx_id"), "1");
    EXPECT_EQ(pref("qsr_last_tx_mode"), "online");
    // The blackboard of the order is empty, the markers gone, the screen idle.
    for (const char* key :
         {"products", "order_id", "resumed_order_id", "flutter_invoice_no", "payment_lines"}) {
        EXPECT_EQ(pref(key), "") << key;
    }
    // Unlike the keys above, which must read back as empty text, these must be absent altogether;
    // a blank value left behind would fail.
    for (const char* key :
         {"Discountt", "Discountt_for_db", "DiscountType", "tipAmount", "qsr_history_view",
          "payment_in_progress", "payment_invoice_ref", "payment_started_at"}) {
        EXPECT_FALSE(kbtest::prefs().contains(key)) << key;
    }
    EXPECT_FALSE(s().qsrPayBusy);
    EXPECT_FALSE(s().qsrPaymentInProgress);
    EXPECT_TRUE(s().cartLines.isEmpty());
    EXPECT_EQ(s().qsrChargeAmount, 0.0);
    EXPECT_FALSE(s().qsrPrintToggle) << "the toggle goes back to print-all";

    // Printing off: the drawer only.
    printer.clear();
    kbtest::clock().advance(std::chrono::seconds(40));
    // The first sale emptied the cart, so the order is built again.
    breadOrder();
    // The toggle is not set again here. The first sale returned it to print-all, which is off, so
    // no receipt follows.
    ASSERT_TRUE(cash());
    ASSERT_EQ(sales().size(), 2);
    EXPECT_EQ(printed(1), QStringList{escpos::decodeToText(regtest::kDrawerPulse)});
    EXPECT_EQ(printer.connections(), QList<QByteArray>{regtest::kDrawerPulse});
}

// The label is what gets recorded, both in the method preference and in the payment sent to the
// books. An own tender sends no drawer pulse, whether printing is off or on.
TEST_F(QsrTender, AnOwnTenderIsRecordedUnderItsLabelWithoutTheDrawer)
{
    breadOrder();
    controller->update([this] {
        s().qsrPrintAll = false;
        s().qsrPrintToggle = false;
    });
    ASSERT_TRUE(custom("Voucher"));
    ASSERT_EQ(sales().size(), 1);
    EXPECT_EQ(pref("method"), "Voucher");
    EXPECT_EQ(sales().first()["payments"].toArray().first()["method"].toString(), "Voucher");
    EXPECT_FALSE(drawerOpened());
    EXPECT_TRUE(printer.connections().isEmpty());
    EXPECT_EQ(pref("qsr_last_tx_mode"), "online");

    // With printing on, its receipt.
    kbtest::clock().advance(std::chrono::seconds(40));
    breadOrder();
    // Print-all is enough by itself; the toggle is not touched here.
    controller->update([this] { s().qsrPrintAll = true; });
    ASSERT_TRUE(custom("Gift card"));
    ASSERT_EQ(sales().size(), 2);
    EXPECT_EQ(receipts(1).size(), 1);
    EXPECT_EQ(printer.connections().size(), 1) << "the receipt alone, no separate drawer pulse";
}

// Both halves must end without a request to the books: one has nothing to charge, the other is
// stopped at the approval dialog.
TEST_F(QsrTender, NothingToChargeOrNoRightTakesNothing)
{
    // An empty cart.
    ASSERT_TRUE(cash());
    EXPECT_EQ(toastText(), qsr_payments::kAddProductsText);

    // A cashier without the right whose approval is declined.
    breadOrder();
    kbtest::wait(kbtest::prefs().setBool("is_admin", false));
    kbtest::wait(kbtest::prefs().setString("all_permissions", "[]"));
    // The rights are cached, so the changed preferences count only after this.
    PosPermissions::instance().invalidate();
    // Started without waiting, because the approval dialog has to be declined before the task can
    // end.
    auto refused = qsr_payments::qsrCustomPay(controller, &window, "Voucher");
    ASSERT_TRUE(kbtest::waitUntil(
        [this] { return window.findChild<QWidget*>("kb_admin_auth") != nullptr; }));
    window.findChild<KitButton*>("kb_admin_auth_cancel")->click();
    kbtest::wait(std::move(refused));
    EXPECT_TRUE(backend.exchanges("sell").isEmpty());
    EXPECT_FALSE(s().qsrPayBusy);
    // The declined order is still there and can be paid another way.
    EXPECT_FALSE(pref("products").isEmpty());
}

TEST_F(QsrTender, ARefusedSaleIsShownUntilClosedAndKeepsTheWholeOrder)
{
    breadOrder();
    // Taken before the attempt, so the lines can be compared character by character after the
    // refusal.
    const QString lines = pref("products");
    backend.setAnswer("sell", books::Answer::json(422, QJsonObject{{"success", false},
                                                                   {"msg", "Stock is short."}}));
    ASSERT_TRUE(cash());
    // The refused request is counted here too, which is why the later successful tender makes the
    // total 2.
    ASSERT_EQ(sales().size(), 1);
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text(), "Stock is short.");
    EXPECT_FALSE(notice()->voidedButton()->isVisibleTo(notice())) << "no card was charged";
    // No drawer, receipt or kitchen ticket; the order as it was.
    EXPECT_TRUE(printer.connections().isEmpty());
    EXPECT_EQ(pref("products"), lines);
    // The order lives in three places, the preference, the stored cart and the screen's state, and
    // a refusal must leave each of them filled.
    EXPECT_EQ(kbtest::wait(CartRuntime::service().loadState()).lines.size(), 1);
    EXPECT_FALSE(s().cartLines.isEmpty());
    EXPECT_FALSE(s().qsrPaymentInProgress);
    EXPECT_FALSE(s().qsrPayBusy);

    // The notice stays until the cashier closes it; another tender then goes through.
    kbtest::clock().advance(std::chrono::seconds(30));
    // Half a minute on the test clock must not take the notice away, as it might a passing
    // message.
    ASSERT_NE(notice(), nullptr);
    notice()->closeButton()->click();
    EXPECT_EQ(notice(), nullptr);
    backend.clearAnswer("sell");
    ASSERT_TRUE(custom("Voucher"));
    EXPECT_EQ(sales().size(), 2);
    EXPECT_EQ(pref("products"), "");
}

TEST_F(QsrTender, ASaleKeptOfflineIsPrintedAgainFromTheTill)
{
    breadOrder();
    kbtest::hostResolver().set(QStringLiteral("127.0.0.1"), MemoryHostResolver::Behaviour::Fail);
    ASSERT_TRUE(cash());
    EXPECT_TRUE(backend.exchanges("sell").isEmpty());
    EXPECT_EQ(pref("qsr_last_tx_mode"), "offline");
    // For an offline sale the last-sale id is the till's own invoice number, which also finds the
    // row in local_invoice_json.
    const QString invoice = pref("qsr_last_tx_id");
    ASSERT_FALSE(invoice.isEmpty());
    LocalDB db;
    const auto rows = kbtest::wait(db.getDataTable(
        QStringLiteral(
            "SELECT invoice_token_no FROM local_invoice_json WHERE invoice_token_no = ?"),
        {invoice}));
    ASSERT_FALSE(rows.failed);
    EXPECT_EQ(rows.value.size(), 1);
    EXPECT_EQ(pref("products"), "");
    // The drawer and the till's own receipt.
    EXPECT_EQ(printer.connections().value(0), regtest::kDrawerPulse);
    // The number passed counts print jobs, drawer pulse included: two jobs hold one receipt, and
    // after the reprint three jobs hold two.
    ASSERT_EQ(receipts(2).size(), 1);
    EXPECT_TRUE(receipts(2).first().contains(invoice));

    // Print gives it again from the till's row, without asking the books.
    auto again = qsr_payments::qsrQuickPrint(controller, &window);
    ASSERT_TRUE(finish(again));
    const QStringList both = receipts(3);
    ASSERT_EQ(both.size(), 2);
    EXPECT_TRUE(both.last().contains(invoice));
    EXPECT_TRUE(backend.exchanges("invoice-flutter").isEmpty());
}

// The books' answer is delayed so that the test can look at the markers while the sale is still
// under way.
TEST_F(QsrTender, AStopWhileRecordingIsReportedAtTheNextStart)
{
    breadOrder();
    backend.setAnswer("sell", books::Answer::json(
                                  200, QJsonArray{QJsonObject{{"id", 9001}, {"invoice_no", "B-1"}}})
                                  .after(600));
    // The task is kept in a variable and finished at the end of the test; until then it is
    // suspended, waiting for the answer.
    auto task = qsr_payments::qsrCashPay(controller, &window);
    // While the sale is on its way the markers name the order's invoice number.
    ASSERT_TRUE(kbtest::waitUntil(
        [] { return kbtest::prefs().getBool("payment_in_progress").value_or(false); }));
    // Read now, because the check below removes the markers and the finished sale clears the
    // order.
    const QString ref = pref("payment_invoice_ref");
    EXPECT_FALSE(ref.isEmpty());
    EXPECT_EQ(ref, pref("order_invoice_no"));
    EXPECT_FALSE(pref("payment_started_at").isEmpty());

    // What the next start would find had the program stopped here.
    kbtest::wait(InterruptedPayment::check());
    // The check turns the markers into a message and removes them, so the same stop is not
    // reported at every start.
    const std::optional<QString> told = InterruptedPayment::takeNotice();
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->contains(ref));
    EXPECT_FALSE(kbtest::prefs().contains("payment_in_progress"));

    // The payment itself was never stopped: it still completes and stores the id 9001 from the
    // delayed answer.
    ASSERT_TRUE(finish(task));
    EXPECT_EQ(pref("qsr_last_tx_id"), "9001");
}

// No sale has been made, so there is no last-sale id to print from, and neither the printer nor
// the books may be contacted.
TEST_F(QsrTender, PrintWithoutARecentSaleSaysSoAndPrintsNothing)
{
    auto task = qsr_payments::qsrQuickPrint(controller, &window);
    ASSERT_TRUE(finish(task));
    EXPECT_EQ(toastText(), qsr_payments::kNoRecentInvoiceText);
    EXPECT_TRUE(printer.connections().isEmpty());
    EXPECT_TRUE(backend.exchanges("invoice-flutter").isEmpty());
}

} // namespace

namespace {

// The sale and its receipt are separate requests. A failure of the second must not bring back an
// order the books have already recorded.
TEST_F(QsrTender, AReceiptThatCannotBeHadLeavesTheSaleRecordedAndPrintGivesItLater)
{
    breadOrder();
    backend.setAnswer("invoice-flutter",
                      books::Answer::json(500, QJsonObject{{"message", "Server Error"}}));
    ASSERT_TRUE(cash());
    ASSERT_EQ(sales().size(), 1);
    EXPECT_EQ(toastText(), qsr_payments::kPrintAfterSaleFailedText);
    EXPECT_EQ(pref("products"), "") << "the sale is recorded: the order is cleared all the same";
    EXPECT_EQ(pref("qsr_last_tx_id"), "1");
    // The one job that did go out is the drawer pulse, not a receipt.
    EXPECT_TRUE(receipts(1).isEmpty());

    backend.clearAnswer("invoice-flutter");
    auto again = qsr_payments::qsrQuickPrint(controller, &window);
    ASSERT_TRUE(finish(again));
    EXPECT_EQ(receipts(2).size(), 1);
    const QList<books::Exchange> asked = backend.exchanges("invoice-flutter");
    // One request failed after the sale and one came from Print; the latter names the sale by the
    // id stored in qsr_last_tx_id.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked.last().body.contains("transaction_id=1"));
}

} // namespace

namespace {

TEST_F(QsrTender, TheCompactCartsButtonsTakeTheTenders)
{
    auto* panel = new QsrCompactCart(controller, &window);
    panel->setGeometry(0, 0, 420, 760);
    panel->show();
    // The callback holds a bare pointer to the panel, so it has to be taken off the controller
    // before the panel is deleted at the end.
    controller->setRebuild([panel] { panel->refresh(1280); });
    // The label must be in the state before the refresh, since the button is looked up by it.
    controller->update([this] { s().customPayLabels = {"Voucher"}; });
    breadOrder();
    kbtest::wait(qsr_charge::qsrGetChargeAmount(controller));
    panel->refresh(1280);
    kbtest::processEvents();
    QsrCompactPayBtn* voucher = panel->payArea()->button("Voucher");
    ASSERT_NE(voucher, nullptr);
    QTest::mouseClick(voucher, Qt::LeftButton);
    // A click gives no task to wait for. The request is counted before the clearing is done, so
    // the busy flag has to fall as well.
    ASSERT_TRUE(kbtest::waitUntil([this] { return sales().size() == 1 && !s().qsrPayBusy; }));
    EXPECT_EQ(pref("method"), "Voucher");

    // Print takes the sale just recorded from the books.
    printer.clear();
    panel->refresh(1280);
    kbtest::processEvents();
    // Fetched after the refresh, so the button belongs to the pay area as it stands after the
    // sale.
    QsrCompactPayBtn* print = panel->payArea()->button("Print");
    ASSERT_NE(print, nullptr);
    QTest::mouseClick(print, Qt::LeftButton);
    // The sale's own receipt made the first invoice request, so Print accounts for the second.
    ASSERT_TRUE(
        kbtest::waitUntil([this] { return backend.exchanges("invoice-flutter").size() == 2; }));
    EXPECT_EQ(receipts(1).size(), 1);
    controller->setRebuild({});
    delete panel;
}

} // namespace
