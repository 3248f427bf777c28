// The tender screen as the cashier uses it, against the books stand-in: loading, the alert below
// the total and "Ok Continue", Pay's gate, credit, the completion with returned lines, and the
// notice of a refused sale.

#include "../retail/books_fixture.h"
#include "tender_fixture.h"

#include "dialog/discount.h"
#include "functions/common_functions.h"
#include "functions/payment_outbox.h"
#include "tab/register_totals.h"
#include "widgets/dialog_components.h"
#include "widgets/pay_button_size_dialog.h"
#include "widgets/kit_widgets.h"
#include "ui_widgets/app_bar_widget.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using tendertest::TenderTest;

class TenderScreen : public TenderTest {};

// The loaded values come from the fixture's stored data. Loading also writes: currencyCode must be
// in the preferences afterwards.
TEST_F(TenderScreen, LoadsTendersCurrencyAndTheStoredBalance)
{
    PayTab* tab = open();
    EXPECT_EQ(tab->model().paymentMethods, QStringList({"Cash", "Card", "Voucher", "Credit"}));
    EXPECT_TRUE(tab->model().func("Cash"));
    EXPECT_EQ(tab->model().currencySymbol, "$");
    EXPECT_EQ(tab->model().amountRounding, "0.05");
    EXPECT_DOUBLE_EQ(tab->model().balance, 11.5);
    EXPECT_DOUBLE_EQ(tab->model().creditLimit, 100);
    EXPECT_EQ(tab->valueLabel("Final Amount")->text(), "$11.50");
    EXPECT_EQ(kbtest::prefs().getString("currencyCode").value_or(""), "CAD");
    ASSERT_NE(tab->appBar(), nullptr);
    EXPECT_TRUE(tab->appBar()->helpKey().isEmpty());
}

// The preferences are set before open because the screen reads them while loading. The paid sum of
// 15.00 against the balance of 11.50 gives 3.50 change.
TEST_F(TenderScreen, ASplitInProgressFillsTheAmountAndTheChange)
{
    kbtest::wait(kbtest::prefs().setBool("split", true));
    kbtest::wait(kbtest::prefs().setDouble("sum", 15));
    PayTab* tab = open();
    EXPECT_EQ(tab->amountField()->text(), "15.00");
    EXPECT_EQ(tab->valueLabel("Change Return")->text(), "$3.50");
}

TEST_F(TenderScreen, PayWaitsForTheCalculationAndAgainAfterAConfirmedDiscount)
{
    PayTab* tab = open();
    tab->amountField()->setText("50");
    // An amount is present but nothing has been calculated, so the press must have no effect at
    // all: no sale and no alert either.
    tab->payButton()->click();
    kbtest::processEvents();
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    EXPECT_EQ(window.findChild<QLabel*>("kb_alert_text"), nullptr);

    calculate(tab);
    // The calculation replaces the typed 50 with the total and locks the tip, so the sum can't
    // change unnoticed before Pay.
    EXPECT_EQ(tab->amountField()->text(), "11.50");
    EXPECT_TRUE(tab->tipField()->isReadOnly());
    EXPECT_EQ(tab->calculateButton()->text(), QStringLiteral("Final Amount Calculated"));

    // A discount confirmed after the calculation: Pay waits for a new one.
    auto discount = tab->discountPressed();
    // The discount task stays open until the dialog is answered. It is therefore started, the
    // dialog is worked, and only then is the task waited for; waiting at once would never return.
    Discount* dlg = waitForChild<Discount>();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(kbtest::waitUntil([&] { return dlg->buttonRow() != nullptr; }));
    QTest::keyClicks(dlg->amountField()->lineEdit(), "10");
    dlg->form().setAmountText("10");
    dlg->buttonRow()->confirmButton()->click();
    // Confirming withdraws the calculation, which also unlocks the tip. The old total no longer
    // holds once a discount applies.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !tab->model().amountCalculated; }));
    kbtest::wait(std::move(discount));
    EXPECT_EQ(kbtest::prefs().getString("DiscountType").value_or(""), "percentage");
    EXPECT_FALSE(tab->tipField()->isReadOnly());
    tab->payButton()->click();
    kbtest::processEvents();
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
}

// With 120 owed, 119.99 leads to the alert. The credit limit of 100 is refused, while 150 covers
// the balance. Between the attempts no sale may reach the books.
TEST_F(TenderScreen, OneCentShortAlertsAndOkContinueNeedsTheCredit)
{
    // The stored balance and the cart both say 120, so the calculation confirms the figure instead
    // of replacing it.
    kbtest::wait(kbtest::prefs().setDouble("balance", 120));
    setCart(120);
    PayTab* tab = open();
    calculate(tab);
    ASSERT_DOUBLE_EQ(tab->model().balance, 120);
    // Typed after the calculation, because calculating fills this field with the total.
    tab->amountField()->setText("119.99");

    // The task waits for the answer to the alert, so it is held here while the button is pressed.
    auto pay = tab->payPressed(false);
    ASSERT_TRUE(pressAlert("Ok Continue"));
    kbtest::wait(std::move(pay));
    EXPECT_TRUE(toastShows(PayTab::kNotEnoughCredit));
    EXPECT_FALSE(tab->model().continueBelowTotal);
    // The next Pay asks again.
    auto again = tab->payPressed(false);
    ASSERT_TRUE(pressAlert("Go Back"));
    kbtest::wait(std::move(again));
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());

    // The limit is raised through the fixture and also on the open screen's model, which loaded
    // the earlier value.
    setCreditLimit("150");
    tab->model().creditLimit = 150;
    auto third = tab->payPressed(false);
    ASSERT_TRUE(pressAlert("Ok Continue"));
    kbtest::wait(std::move(third));
    // "Ok Continue" records the consent and nothing more.
    EXPECT_TRUE(tab->model().continueBelowTotal);
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    // Only the next press pays.
    auto paid = tab->payPressed(false);
    ASSERT_TRUE(drive(paid));
    EXPECT_EQ(backend->exchanges("sell").size(), 1);
}

// The books' delayed answer keeps the first sale open long enough for a second press to land in
// the middle of it.
TEST_F(TenderScreen, ADoublePressStartsOneSale)
{
    // The recording waits on the stand-in while the second press comes.
    backend->script("sell", {books::Answer::json(200, QJsonObject{{"success", true},
                                                                  {"data", QJsonObject{{"id", 77}}}})
                                 .after(400)});
    PayTab* tab = open();
    calculate(tab);
    auto first = tab->payPressed(false);
    // The flag is set by the time payPressed first returns, before the books have answered.
    // Setting it any later would leave a gap for the second press.
    EXPECT_TRUE(tab->model().tenderBusy);
    EXPECT_FALSE(tab->payButton()->property("active").toBool());
    // The second task ends by itself while the first is still running, which shows that it gave up
    // at the gate instead of queueing behind the sale.
    auto second = tab->payPressed(true);
    kbtest::wait(std::move(second));
    ASSERT_TRUE(drive(first));
    EXPECT_EQ(backend->exchanges("sell").size(), 1);
}

// The order is sale, returned lines, pause, register reset. A failed post of the returned lines
// must not block the reset, because the sale is already recorded by then.
TEST_F(TenderScreen, ReturnedLinesGoBeforeTheDrawerAndAFailedPostStillResets)
{
    const QString returned = R"([{"product_sr_no":9,"unit_price":"2.00"}])";
    // A sale, the same with the post failing, and a refund of an order paid before.
    for (const int round : {0, 1, 2}) {
        const bool fail = round == 1;
        const bool refund = round == 2;
        SCOPED_TRACE(round);
        // Clears the log so that first() and indexOf below refer to this round alone.
        backend->clearExchanges();
        if (fail) {
            backend->setAnswer("return-product", books::Answer::json(500, QJsonObject{}));
        } else {
            // Removes the failing answer set in round 1, which would otherwise also apply to the
            // refund in round 2.
            backend->clearAnswer("return-product");
        }
        // The stored state is written again in every round, so none depends on what the previous
        // round's reset left behind.
        kbtest::wait(kbtest::prefs().setBool("is_already_paid", refund));
        kbtest::wait(kbtest::prefs().setString("return_product_list", returned));
        kbtest::wait(kbtest::prefs().setDouble("balance", 11.5));
        PayTab* tab = open();
        calculate(tab);
        const int resets = CommonFunctions::refreshesFinished();
        auto pay = refund ? tab->returnThenRefresh(false) : tab->payThenRefresh(false);
        // Stops at the moment the returned lines arrive. The pause is still ahead, which allows
        // the check below that no reset has happened yet.
        ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->exchanges("return-product").isEmpty(); }));
        const QList<books::Exchange> sent = backend->exchanges();
        QStringList paths;
        for (const books::Exchange& e : sent) {
            paths << e.path;
        }
        EXPECT_LT(paths.indexOf("sell"), paths.indexOf("return-product"));
        EXPECT_EQ(QJsonDocument::fromJson(backend->exchanges("return-product").first().body).array(),
                  QJsonDocument::fromJson(returned.toUtf8()).array());
        // The screen stays shown until the pause has passed, then the register resets.
        kbtest::processEvents();
        EXPECT_EQ(CommonFunctions::refreshesFinished(), resets);
        ASSERT_TRUE(drive(pay));
        EXPECT_EQ(CommonFunctions::refreshesFinished(), resets + 1);
        // Each round opens its own screen, so the old one is removed first.
        delete tab;
    }
}

TEST_F(TenderScreen, ALongPressOnATenderSetsTheButtonSize)
{
    PayTab* tab = open();
    QAbstractButton* cash = tab->tenderButton("Cash");
    ASSERT_NE(cash, nullptr);
    EXPECT_EQ(cash->size(), QSize(123, 89)); // 82 × 59 at the default 1.5
    // The button is pressed and held. The size choices have to appear before the release, which
    // separates a long press from a click.
    QTest::mousePress(cash, Qt::LeftButton);
    SizeOptionRow* extra = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Finds the choice by its size instead of its position, so a reordered list doesn't
        // matter.
        for (SizeOptionRow* r : window.findChildren<SizeOptionRow*>()) {
            if (r->size() == 2.0) {
                extra = r;
            }
        }
        return extra != nullptr;
    }));
    QTest::mouseRelease(cash, Qt::LeftButton);
    // The long press chose no tender.
    EXPECT_TRUE(tab->model().func("Cash"));
    // Emits the row's signal directly, as a choice of 2.0 would.
    emit extra->chosen(2.0);
    ASSERT_TRUE(kbtest::waitUntil([&] { return tab->model().payButtonScale == 2.0; }));
    // Checked on another tender's button, looked up again after the change, to show that the scale
    // applies to more than the pressed one: 82 × 2 = 164 and 59 × 2 = 118.
    ASSERT_NE(tab->tenderButton("Card"), nullptr);
    EXPECT_EQ(tab->tenderButton("Card")->size(), QSize(164, 118));
    EXPECT_EQ(kbtest::prefs().getDouble("pay_button_scale").value_or(0), 2.0);
}

// Selecting Credit acts at once without Pay, so the balance alone decides: 0 asks for products,
// 100.01 is above the limit of 100, and exactly 100 is recorded.
TEST_F(TenderScreen, CreditAtZeroFallsBackToCashAndAtTheLimitRecords)
{
    kbtest::wait(kbtest::prefs().setDouble("balance", 0));
    PayTab* tab = open();
    tab->model().balance = 0;
    tab->tenderButton("Credit")->click();
    EXPECT_TRUE(kbtest::waitUntil([] { return toastShows(PayTab::kAddProducts); }));
    EXPECT_TRUE(tab->model().func("Credit"));
    // Two seconds later the Cash tender is back.
    kbtest::clock().advance(std::chrono::milliseconds(1900));
    kbtest::processEvents();
    EXPECT_FALSE(tab->model().func("Cash"));
    kbtest::clock().advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(kbtest::waitUntil([&] { return tab->model().func("Cash"); }));
    EXPECT_TRUE(tab->model().cashMode);

    tab->model().balance = 100.01;
    kbtest::wait(tab->select("Credit"));
    EXPECT_TRUE(toastShows(PayTab::kNotEnoughCredit));
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());

    tab->model().balance = 100;
    auto recorded = tab->select("Credit");
    ASSERT_TRUE(drive(recorded));
    // Exactly one sale reaches the books, so the two refused attempts before it sent nothing, and
    // its body marks it as a credit sale.
    ASSERT_EQ(backend->exchanges("sell").size(), 1);
    EXPECT_TRUE(backend->exchanges("sell").first().body.contains(R"("is_credit_sale":1)"));
}

// No terminal charge stands behind this sale, so the notice must not claim one and the voided
// button stays hidden. The register isn't reset and the screen is no longer busy, so the cashier
// can try again with the same cart.
TEST_F(TenderScreen, ARefusedSaleKeepsTheScreenWithANoticeThatStays)
{
    backend->setAnswer("sell", books::Answer::json(
                                   422, QJsonObject{{"success", false}, {"msg", "Stock is short."}}));
    PayTab* tab = open();
    calculate(tab);
    const int resets = CommonFunctions::refreshesFinished();
    // Calls the payment step directly, without the gate that payPressed checks first.
    auto pay = tab->payFunction(false);
    ASSERT_TRUE(drive(pay));
    ASSERT_TRUE(tab->notice()->isVisibleTo(tab));
    EXPECT_FALSE(tab->noticeText()->text().isEmpty());
    EXPECT_FALSE(tab->noticeText()->text().contains(PayTab::kChargedNotice));
    EXPECT_FALSE(tab->voidedButton()->isVisibleTo(tab));
    EXPECT_EQ(CommonFunctions::refreshesFinished(), resets);
    EXPECT_FALSE(tab->model().tenderBusy);
}

} // namespace
