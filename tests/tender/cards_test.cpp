// The tender screen's card routes against the Gravity stand-in and the books stand-in: which
// terminal a charge goes to, the Gravity requests and their failures, a part approval, changes of
// a paid order, and an approved charge whose sale is refused.

#include "tender_fixture.h"

#include "dialog/global_pay_state.h"
#include "dialog/gravity_pay_dialog.h"
#include "functions/cloud_tenders.h"
#include "functions/gravity_requests.h"
#include "functions/gravity_settings.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "gravity/gravity_stand_in.h"
#include "platform/secure_store.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using gravity::GravityStandIn;

// Finds one value in the list of id and value pairs that a Gravity start request carries. A
// missing path or id gives an empty string, so a request without the field fails the comparison
// instead of crashing the test.
QString field(const QJsonObject& startBody, const QString& id)
{
    for (const QJsonValue& f : startBody["transactionData"]["fields"].toArray()) {
        if (f["id"].toString() == id) {
            return f["value"].toString();
        }
    }
    return {};
}

// Sets up a till with both card gateways under control: Gravity answers from a local server, and
// the Global dialog is replaced by a recorder. Tests choose the terminal through preference
// switches, run a payment to its end with pay, then look at what reached the gateway, the books
// server and the outbox.
class TenderCards : public tendertest::TenderTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the gateway is attached to the till it prepares.
        TenderTest::SetUp();
        startGravity(gateway);
        // Notes the inputs and answers false, which stands for a charge that didn't go through, so
        // no sale may follow from it.
        PayTab::setGlobalDialog([this](QWidget*, GlobalPayInputs in) -> QCoro::Task<QVariant> {
            globalCalls << in;
            co_return QVariant(false);
        });
    }

    // This only turns switches on. A test that moves on to another terminal has to turn the
    // earlier one off itself, or the earlier one keeps its precedence.
    void enable(std::initializer_list<const char*> switches)
    {
        for (const char* s : switches) {
            kbtest::wait(kbtest::prefs().setBool(QString::fromUtf8(s), true));
        }
    }

    // An order paid before, first charged on `terminal`, now owing `balance`.
    PayTab* changeOfPaidOrder(const char* terminal, double balance)
    {
        // The paid flag and the earlier charge's details are stored before the screen is built.
        // The balance is then set on the model directly; negative means that money goes back to
        // the buyer.
        kbtest::wait(kbtest::prefs().setBool("is_already_paid", true));
        kbtest::wait(kbtest::prefs().setString(
            "voidParam", QStringLiteral(R"({"terminalType":"%1","requestID":"R-OLD","tranNo":"9"})")
                             .arg(QString::fromUtf8(terminal))));
        PayTab* t = cardScreen(balance);
        t->model().balance = balance;
        return t;
    }

    bool pay(PayTab* t)
    {
        // The payment is a coroutine, so its task is held in a local while drive runs the event
        // loop for it. The result is handed back so that each test can assert it.
        auto task = t->payFunction(false);
        return drive(task, 80);
    }

    QString outboxStatus()
    {
        // Reads the status of the first outbox row. The word "none" keeps an empty outbox apart
        // from a row whose status is blank.
        const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
        return rows.isEmpty() ? QStringLiteral("none") : rows.first().value("status").toString();
    }

    GravityStandIn gateway;
    // Grows over all payments of one test, so the sizes checked are running totals.
    QList<GlobalPayInputs> globalCalls;
};

TEST_F(TenderCards, TheFirstTerminalSwitchedOnTakesTheCharge)
{
    // Gravity before Global.
    enable({"isGravityEnabled", "isGlobalEnabled"});
    // A declined charge shows which terminal was asked without recording a sale, which keeps the
    // sale count at zero for the next steps.
    gateway.setStartVerdict("Declined");
    ASSERT_TRUE(pay(cardScreen(11.5)));
    EXPECT_EQ(gateway.startBodies().size(), 1);
    EXPECT_TRUE(globalCalls.isEmpty());

    // Global (the cloud switch alone counts) before Moneris.
    kbtest::wait(kbtest::prefs().setBool("isGravityEnabled", false));
    kbtest::wait(kbtest::prefs().setBool("isGlobalEnabled", false));
    enable({"isGlobalCloudEnabled", "isMonerisEnabled"});
    ASSERT_TRUE(pay(cardScreen(11.5)));
    ASSERT_EQ(globalCalls.size(), 1);
    EXPECT_EQ(globalCalls.first().amount, "11.50");
    EXPECT_FALSE(globalCalls.first().isReturn);
    // Covers both payments so far: neither the declined Gravity charge nor the refused Global one
    // may reach the books.
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());

    // None: the card sale is recorded without a terminal.
    kbtest::wait(kbtest::prefs().setBool("isGlobalCloudEnabled", false));
    kbtest::wait(kbtest::prefs().setBool("isMonerisEnabled", false));
    ASSERT_TRUE(pay(cardScreen(11.5)));
    EXPECT_EQ(backend->exchanges("sell").size(), 1);
    // Still the one start from the first payment, so the sale without a terminal didn't touch
    // Gravity.
    EXPECT_EQ(gateway.startBodies().size(), 1);
}

TEST_F(TenderCards, CardWithoutTypeAndPaytmForTheWalkInAreRefused)
{
    enable({"isGravityEnabled"});
    PayTab* t = cardScreen(11.5);
    // The type is removed after the screen is built, so the check has to happen when paying.
    t->model().cardType.clear();
    ASSERT_TRUE(pay(t));
    EXPECT_TRUE(toastShows(PayTab::kSelectCardType));

    // An empty customer id stands for the walk-in customer, whom this method can't be used for.
    kbtest::wait(kbtest::prefs().setString("customer_id", ""));
    t->model().select("Paytm_qr");
    ASSERT_TRUE(pay(t));
    EXPECT_TRUE(toastShows(PayTab::kCustomerNotFound));
    // Both refusals come before any terminal or server is contacted, so nothing has to be undone.
    EXPECT_TRUE(gateway.requests().isEmpty());
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
}

TEST_F(TenderCards, AGravityStartThatFailsChargesNothing)
{
    enable({"isGravityEnabled"});
    // A server error and an answer without a token must look the same to the cashier: the general
    // error text and no charge.
    for (const auto mode : {GravityStandIn::StartMode::ServerError, GravityStandIn::StartMode::WithoutToken}) {
        gateway.setStartMode(mode);
        ASSERT_TRUE(pay(cardScreen(11.5)));
        EXPECT_TRUE(toastShows(GravityRequests::kErrorText));
    }
    // A refused device request ends it without a word.
    gateway.setStartMode(GravityStandIn::StartMode::WithToken);
    gateway.setDeviceStatus(404);
    ASSERT_TRUE(pay(cardScreen(11.5)));
    // The status window must not stay open once the device request is refused.
    EXPECT_EQ(tab->findChild<GravityPaymentStatus*>(), nullptr);
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    // Every request carried the till's token, and the start its body.
    for (const gravity::GravityRequest& r : gateway.requests()) {
        // The check runs over the requests of all three attempts, including the failed ones.
        EXPECT_EQ(r.authorization, QByteArray("Bearer ") + GravityStandIn::kDemoToken);
    }
    // The last start is that of the third attempt, the one that got a token. The amount 11.5 goes
    // out as the text "11.50", with two decimals.
    const QJsonObject body = gateway.startBodies().last();
    EXPECT_EQ(body["transactionData"]["transactionType"].toString(), "CreditSale");
    EXPECT_EQ(body["transactionData"]["method"].toString(), "urlPage");
    EXPECT_EQ(field(body, "base_amount"), "11.50");
    EXPECT_EQ(field(body, "device_name"), "DEV-1");
}

TEST_F(TenderCards, APartApprovalInsuresTheAmountTakenAndSplitsTheRest)
{
    enable({"isGravityEnabled"});
    // Gravity approves 6.00 of the 10.00 asked. The split must then hold a paid leg of 6.00 and an
    // open leg of 10.00 - 6.00 = 4.00.
    gateway.setStartVerdict("Partially Approved", "6.00");
    ASSERT_TRUE(pay(cardScreen(10.0)));
    const QJsonObject split =
        QJsonDocument::fromJson(kbtest::prefs().getString("gravitySplitData").value_or("").toUtf8()).object();
    ASSERT_EQ(split["splitType"].toString(), "Custom");
    const QJsonArray legs = split["splitLines"].toArray();
    ASSERT_EQ(legs.size(), 2);
    EXPECT_EQ(legs[0]["amount"].toString(), "6.00");
    EXPECT_TRUE(legs[0]["splitPayStatus"].toBool());
    EXPECT_EQ(legs[0]["bank_account_number"].toString(), "Gravity");
    EXPECT_EQ(legs[1]["amount"].toString(), "4.00");
    EXPECT_FALSE(legs[1]["splitPayStatus"].toBool());
    // The outbox holds what the card was really charged, 6.00 and not 10.00, so a later recovery
    // can't book too much. No sale is sent yet, because 4.00 is still open.
    const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("amount").toString(), "6.00");
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kApprovedUnrecorded);
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
}

TEST_F(TenderCards, AChangeOfAPaidOrderGoesThroughItsFirstTerminal)
{
    // Offline: nothing moves.
    kbtest::hostResolver().set(QStringLiteral("127.0.0.1"), MemoryHostResolver::Behaviour::Fail);
    ASSERT_TRUE(pay(changeOfPaidOrder("Global", -5)));
    EXPECT_TRUE(toastShows(PayTab::kConnectFirst));
    EXPECT_TRUE(globalCalls.isEmpty());
    // The lookup has to work again before the next payment, or each change below would be refused
    // as offline too.
    kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});

    // Global refunds the signed amount under the charge's own request id.
    ASSERT_TRUE(pay(changeOfPaidOrder("Global", -5)));
    ASSERT_EQ(globalCalls.size(), 1);
    // Global gets the sign in the amount as well as the return flag, and the stored "R-OLD" ties
    // the refund to the charge it reverses.
    EXPECT_EQ(globalCalls.first().amount, "-5.00");
    EXPECT_EQ(globalCalls.first().requestId, "R-OLD");
    EXPECT_TRUE(globalCalls.first().isReturn);

    // Gravity: a refund and a new charge, each under a fresh id.
    gateway.setStartVerdict("Declined");
    // No switch is enabled in this test: the terminal comes from the stored charge. Both Gravity
    // attempts are declined, so neither adds a sale to the count at the end.
    ASSERT_TRUE(pay(changeOfPaidOrder("Gravity", -5)));
    ASSERT_TRUE(pay(changeOfPaidOrder("Gravity", 5)));
    const QList<QJsonObject> starts = gateway.startBodies();
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[0]["transactionData"]["transactionType"].toString(), "CreditReturn");
    // Unlike Global, Gravity gets the refund as a positive 5.00, and the direction is carried by
    // the transaction type alone.
    EXPECT_EQ(field(starts[0], "base_amount"), "5.00");
    EXPECT_EQ(starts[1]["transactionData"]["transactionType"].toString(), "CreditSale");
    EXPECT_EQ(field(starts[1], "base_amount"), "5.00");
    // The ids must differ from the old charge and from each other, so that neither request can
    // pass for a repeat of an earlier one.
    EXPECT_NE(field(starts[0], "external_tran_id"), "R-OLD");
    EXPECT_NE(field(starts[1], "external_tran_id"), "R-OLD");
    EXPECT_NE(field(starts[0], "external_tran_id"), field(starts[1], "external_tran_id"));

    // Nothing owed either way: recorded without a terminal.
    ASSERT_TRUE(pay(changeOfPaidOrder("Gravity", 0)));
    EXPECT_EQ(gateway.startBodies().size(), 2);
    EXPECT_EQ(globalCalls.size(), 1);
    // The single sale is the one with a zero balance. The changes before it were offline, refused
    // or declined.
    EXPECT_EQ(backend->exchanges("sell").size(), 1);
}

TEST_F(TenderCards, AnApprovedChargeWhoseSaleIsRefusedStaysInTheOutboxUntilVoided)
{
    enable({"isGravityEnabled"});
    // The card is approved while the books refuse the sale, which leaves money taken with no sale
    // to show for it.
    backend->setAnswer("sell", books::Answer::json(422, QJsonObject{{"success", false},
                                                                    {"msg", "Stock is short."}}));
    PayTab* t = cardScreen(11.5);
    ASSERT_TRUE(pay(t));
    // One request only: the refusal is not retried on the spot.
    ASSERT_EQ(backend->exchanges("sell").size(), 1);
    // The row was written before the sale went out.
    EXPECT_EQ(outboxStatus(), PaymentOutbox::kApprovedUnrecorded);
    ASSERT_TRUE(t->notice()->isVisibleTo(t));
    EXPECT_TRUE(t->noticeText()->text().contains(PayTab::kChargedNotice));
    EXPECT_TRUE(t->voidedButton()->isVisibleTo(t));
    // The fallback "x" makes an absent key fail, so the stored value must be present and emptied.
    // The active request id, by contrast, must be gone altogether.
    EXPECT_EQ(kbtest::prefs().getString(GravityPaymentStatus::kStoredKey).value_or("x"), "");
    EXPECT_FALSE(kbtest::prefs().contains(PaymentOutbox::kActiveReqIdKey));

    // The coroutine stops at the confirmation and can't finish until the button is clicked, so the
    // dialog is found and confirmed first and the task is driven afterwards.
    auto voided = t->voidedOnTerminal();
    QLabel* text = waitForChild<QLabel>("kb_alert_text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), PayTab::kVoidedConfirm);
    KitButton* confirm = waitForChild<KitButton>("kb_alert_Voided on the terminal");
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    ASSERT_TRUE(drive(voided));
    EXPECT_EQ(outboxStatus(), PaymentOutbox::kVoided);
    EXPECT_FALSE(t->voidedButton()->isVisibleTo(t));

    // Recovery never books a voided charge.
    backend->clearAnswer("sell");
    kbtest::wait(CommonFunctions::refreshApp(nullptr, nullptr));
    // The next test takes the same steps with a row that was not voided and does get it booked, so
    // here it is the voided status that holds the sale back.
    kbtest::clock().advance(std::chrono::seconds(120));
    kbtest::wait(PaymentOutbox::recoverPending());
    EXPECT_EQ(backend->exchanges("sell").size(), 1);
}

TEST_F(TenderCards, ARefusedChargeLeftPendingIsBookedOnceAfterTheOrderLeaves)
{
    enable({"isGravityEnabled"});
    // With no message in the refusal, the recorder's own text for a 422 is what the notice has to
    // begin with.
    backend->setAnswer("sell", books::Answer::json(422, QJsonObject{{"success", false}}));
    PayTab* t = cardScreen(11.5);
    ASSERT_TRUE(pay(t));
    // The recorder's refusal first, then what to do about the charge.
    EXPECT_TRUE(t->noticeText()->text().startsWith(PaySellClass::kRefused422Text));
    EXPECT_TRUE(t->noticeText()->text().endsWith(PayTab::kChargedNotice));
    backend->clearAnswer("sell");
    // The app refresh takes the order off the screen; the clock is then moved on before recovery
    // runs.
    kbtest::wait(CommonFunctions::refreshApp(nullptr, nullptr));
    kbtest::clock().advance(std::chrono::seconds(120));
    kbtest::wait(PaymentOutbox::recoverPending());
    // The second run must find nothing left to do. The total of 2 is the refused sale plus one
    // recovered booking, and a double booking would make it 3.
    kbtest::wait(PaymentOutbox::recoverPending());
    EXPECT_EQ(backend->exchanges("sell").size(), 2);
    EXPECT_NE(outboxStatus(), PaymentOutbox::kApprovedUnrecorded);
}

} // namespace

namespace {

// Takes the place of the Global dialog and answers true, so the payment goes on to record the sale
// although part of it is still owed.
QCoro::Task<QVariant> cloudLeftOwing(QWidget*, GlobalPayInputs)
{
    // The cloud terminal took 5.00 of the balance and the cashier ended there.
    CloudTenders::List tenders;
    tenders.push_back(CloudTenders::cashTender(5.0));
    // The tenders must be saved before the dialog answers, because the sale is recorded as soon as
    // it returns.
    co_await CloudTenders::save(tenders, false);
    co_return QVariant(true);
}

TEST_F(TenderCards, ACloudChargeLeftOwingIsRecordedPartlyPaid)
{
    enable({"isGlobalCloudEnabled"});
    // Replaces the recorder installed by the set-up, so globalCalls stays empty in this test.
    PayTab::setGlobalDialog(&cloudLeftOwing);
    ASSERT_TRUE(pay(cardScreen(11.5)));
    ASSERT_EQ(backend->exchanges("sell").size(), 1);
    const QJsonObject sale =
        QJsonDocument::fromJson(backend->exchanges("sell").first().body).object()["sells"][0].toObject();
    // With 5.00 taken of 11.50 there is 6.50 left to pay, so the sale must not go out as fully
    // paid.
    EXPECT_EQ(sale["payment_status"].toString(), "partial");
}

} // namespace
