// The quick-service Credit and Debit buttons against the Gravity, books and printer stand-ins and
// a Global dialog of the test's own: which terminal takes the charge, the surcharge, the terminal
// dialog's answers, the charge insured before anything else, a part approval, a refusal after an
// approval with "Voided on the terminal", and a delivery order.

#include "qsr_pay_support.h"

#include "dialog/global_pay_state.h"
#include "dialog/gravity_pay_dialog.h"
#include "functions/global_terminal_link.h"
#include "functions/gravity_requests.h"
#include "functions/gravity_settings.h"
#include "functions/moneris_cloud_service.h"
#include "functions/terminal_connection.h"
#include "gravity/gravity_stand_in.h"
#include "lan_terminal/lan_terminal.h"
#include "navigator.h"
#include "platform/secure_store.h"
#include "tab/pay_tab.h"
#include "tab/qsr_card_pay.h"
#include "tab/qsr_payments.h"
#include "tab/split_pay_tab.h"
#include "widgets/kit_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace {

using gravity::GravityStandIn;

// What the Global dialog of the test answers, and the card it stores when it approves.
struct GlobalScript {
    // A bool is a verdict, where false covers both declined and closed. A string is handed back as
    // it is, without an approval.
    QVariant answer = false;
    // One entry for each opening of the dialog, in order, so a test can count the openings and
    // read the amount, card type and request id asked for.
    QList<GlobalPayInputs> calls;
};

// Approves as the terminal dialogs do: the card result stored, the charge insured under its
// request id.
QCoro::Task<void> approveOnTerminal(GlobalPayInputs in)
{
    // The request id goes in again as creditTransactionId, which ties the stored card result to
    // the outbox row written below under the same id.
    const QJsonObject card{{"cardNum", "************4242"}, {"cardType", "VISA"},
                           {"approvalCode", "A12345"},      {"tip_amount", ""},
                           {"surcharge_amount", ""},        {"responseId", "R-778"},
                           {"paymentResponseId", "T-42"},   {"creditTransactionId", in.requestId},
                           {"cardMethod", "Credit"},        {"pinVerified", false}};
    // Both writes are awaited before the dialog answers true, so the code that takes over finds
    // the card result and the outbox row already in place.
    co_await kbtest::prefs().setString(
        "Global_payment_data",
        QString::fromUtf8(QJsonDocument(card).toJson(QJsonDocument::Compact)));
    // A test that approves through this dialog expects one outbox row per charge. The payment road
    // therefore has to settle this row instead of adding its own.
    co_await PaymentOutbox::recordApproved(in.amount, false, in.requestId);
}

class QsrCard : public regtest::QsrPayTest {
protected:
    void SetUp() override
    {
        QsrPayTest::SetUp();
        useGravity(gateway);
        // A fatal assertion inside a called function leaves only that function, so SetUp has to
        // ask for the failure itself before it goes on.
        if (HasFatalFailure()) {
            return;
        }
        // The dialog holds the address of the script, not a copy, so a test can change
        // global.answer between two payments and read the calls afterwards.
        GlobalScript* script = &global;
        PayTab::setGlobalDialog([script](QWidget*, GlobalPayInputs in) -> QCoro::Task<QVariant> {
            script->calls << in;
            const QVariant answer = script->answer;
            // The type is checked before the value because QVariant turns a non-empty text such as
            // "cancel_sale" into true, which would approve a cancelled sale.
            if (answer.typeId() == QMetaType::Bool && answer.toBool()) {
                co_await approveOnTerminal(in);
            }
            co_return answer;
        });
        host.resize(900, 700);
        // Screens opened by a payment land in this stack. The part approval test finds the split
        // screen there through currentScreen().
        navigatorKey().attach(&host);
        breadOrder();
    }
    void TearDown() override
    {
        // The navigator was given the address of host, a member that goes away with the fixture,
        // so it is detached first.
        navigatorKey().reset();
        QsrPayTest::TearDown();
    }

    // Each call states the whole set of terminals: all four switches go off before the named ones
    // go on. enable({}) therefore leaves a till without any terminal.
    void enable(std::initializer_list<const char*> switches)
    {
        for (const char* key :
             {"isGravityEnabled", "isGlobalEnabled", "isGlobalCloudEnabled", "isMonerisEnabled"}) {
            kbtest::wait(kbtest::prefs().setBool(QString::fromLatin1(key), false));
        }
        for (const char* key : switches) {
            kbtest::wait(kbtest::prefs().setBool(QString::fromLatin1(key), true));
        }
    }

    // The result says that the payment ran to its end, not that it was paid: a declined charge
    // returns true as well. What was charged has to be read from the sales and the outbox.
    bool card(const QString& type)
    {
        auto task = qsr_card_pay::qsrCardPay(controller, &window, type);
        return finish(task);
    }

    // The provider an outbox row names in its order context.
    static QString providerOf(const DbRow& row)
    {
        // Text that is empty or not JSON gives an empty object here, and so an empty name. A row
        // without a provider then fails the comparison instead of stopping the test.
        return QJsonDocument::fromJson(row.value("context_json").toString().toUtf8())
            .object()["provider"]
            .toString();
    }

    static bool terminalKeysEmpty()
    {
        // Walks the list the application itself keeps, so a key added there is covered here
        // without a change.
        for (const QString& key : CommonFunctions::kTerminalPaymentKeys) {
            if (!pref(key.toLatin1().constData()).isEmpty()) {
                return false;
            }
        }
        return true;
    }

    GravityStandIn gateway;
    GlobalScript global;
    QStackedWidget host;
};

// One order goes through all four steps. The first three record nothing, so the 10.00 is still
// there to be sold in the last one.
TEST_F(QsrCard, TheFirstTerminalSwitchedOnTakesTheCharge)
{
    // Gravity before Global; its decline records nothing.
    enable({"isGravityEnabled", "isGlobalEnabled"});
    gateway.setStartVerdict("Declined");
    ASSERT_TRUE(card("credit"));
    EXPECT_EQ(gateway.startBodies().size(), 1);
    // Both switches are on, so an empty list shows that Gravity was preferred and that its decline
    // did not fall through to Global.
    EXPECT_TRUE(global.calls.isEmpty());
    EXPECT_TRUE(sales().isEmpty());
    EXPECT_FALSE(s().qsrPayBusy);

    // The cloud switch alone takes the Global road.
    enable({"isGlobalCloudEnabled", "isMonerisEnabled"});
    ASSERT_TRUE(card("debit"));
    // The script still answers false, so the dialog is opened once and no sale follows. Moneris is
    // switched on too and has to stand back.
    ASSERT_EQ(global.calls.size(), 1);
    EXPECT_EQ(global.calls.first().amount, "10.00");
    EXPECT_EQ(global.calls.first().transactionType, "debit");
    EXPECT_TRUE(sales().isEmpty());

    // Moneris last; a start it refuses is told and charges nothing.
    enable({"isMonerisEnabled"});
    ASSERT_TRUE(card("credit"));
    // simplified() turns the line breaks of the wrapped notice into single spaces, so the text can
    // be compared with the constant.
    EXPECT_EQ(toastText().simplified(), MonerisCloudService::kNotConfiguredText)
        << "the notice wraps long texts";
    EXPECT_TRUE(sales().isEmpty());
    EXPECT_FALSE(s().qsrPayBusy);

    // None: a card sale at once, without a dialog, insured until it is recorded.
    enable({});
    ASSERT_TRUE(card("credit"));
    // The one call left over from the debit step: no dialog was opened for this sale.
    EXPECT_EQ(global.calls.size(), 1);
    // The sales add up over the whole test, so this also shows that none of the steps before
    // slipped one through.
    ASSERT_EQ(sales().size(), 1);
    EXPECT_EQ(pref("method"), "credit");
    const DbRows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(providerOf(rows.first()), "Card");
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kRecorded);
    EXPECT_EQ(pref("qsr_last_tx_id"), "1");
    EXPECT_EQ(kbtest::prefs().getInt("index").value_or(0), 1);
}

TEST_F(QsrCard, CreditCarriesTheSurchargeAndDebitDoesNot)
{
    enable({"isGlobalEnabled"});
    kbtest::wait(kbtest::prefs().setBool("surchargeEnabled", true));
    // 3 percent of 10.00 is 0.30, so the credit charge comes to 10.30 while a debit charge stays
    // at 10.00.
    kbtest::wait(kbtest::prefs().setDouble("surchargePercent", 3));
    global.answer = true;
    ASSERT_TRUE(card("credit"));
    ASSERT_EQ(global.calls.size(), 1);
    EXPECT_EQ(global.calls.first().amount, "10.30");
    ASSERT_EQ(sales().size(), 1);
    // The sale carries the surcharge on its own as well as inside the final total, and the two
    // have to agree with the amount the terminal was asked for.
    EXPECT_EQ(sales().first()["surcharge"].toDouble(), 0.3);
    EXPECT_EQ(sales().first()["final_total"].toString(), "10.30");
    // The id is taken from what the dialog received, so the four log lines below must all name the
    // same charge from its opening to its refresh.
    const QString req = global.calls.first().requestId;
    for (const QString& line :
         {"[GLOBAL_PAY_FLOW] dialog_open req=" + req + " amount=10.30 cardType=credit",
          "[GLOBAL_PAY_FLOW] dialog_resolved req=" + req + " value=true",
          "[GLOBAL_PAY_FLOW] qsr_pay_then_refresh_start req=" + req + " cardType=credit",
          "[GLOBAL_PAY_FLOW] qsr_pay_then_refresh_done req=" + req + " cardType=credit"}) {
        EXPECT_TRUE(kbtest::logged(line)) << line.toStdString();
    }
    EXPECT_TRUE(kbtest::loggedContaining("[PAY_TIMING] ▶ START qsr_pay_then_refresh"));
    // The dialog's own row is the only one, and the recorder settled it.
    DbRows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kRecorded);
    // The approval above stored a card result. It has to be gone by now, or the next customer's
    // sale could pick up this card.
    EXPECT_TRUE(terminalKeysEmpty());

    kbtest::clock().advance(std::chrono::seconds(40)); // the next customer
    breadOrder();
    ASSERT_TRUE(card("debit"));
    ASSERT_EQ(global.calls.size(), 2);
    // The surcharge setting is still on, so it is the card type alone that keeps this amount at
    // 10.00.
    EXPECT_EQ(global.calls.last().amount, "10.00");
    ASSERT_EQ(sales().size(), 2);
    EXPECT_EQ(sales().last()["surcharge"].toDouble(), 0.0);
    EXPECT_EQ(outbox().size(), 2);
}

TEST_F(QsrCard, AGravityStartThatFailsTellsTheCashierAndChargesNothing)
{
    enable({"isGravityEnabled"});
    // Each case breaks the start at another point: the server's answer, the token in it, and the
    // device. The cashier must see the same text for all three.
    const struct {
        const char* name;
        std::function<void(GravityStandIn&)> arrange;
    } cases[] = {
        {"start answers 500",
         [](GravityStandIn& g) { g.setStartMode(GravityStandIn::StartMode::ServerError); }},
        {"no token in the answer",
         [](GravityStandIn& g) { g.setStartMode(GravityStandIn::StartMode::WithoutToken); }},
        {"device refuses",
         [](GravityStandIn& g) {
             // The cases share one gateway, and the case before left it answering without a token.
             // The start has to work again for the device's 404 to be reached.
             g.setStartMode(GravityStandIn::StartMode::WithToken);
             g.setDeviceStatus(404);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(gateway);
        ASSERT_TRUE(card("credit"));
        EXPECT_EQ(toastText(), GravityRequests::kErrorText);
        EXPECT_FALSE(s().qsrPayBusy);
    }
    // Without the till's token nothing is even sent.
    const int sent = static_cast<int>(gateway.requests().size());
    kbtest::wait(kbtest::secureStore().remove(GravitySettings::tokenKey()));
    ASSERT_TRUE(card("credit"));
    EXPECT_EQ(toastText(), GravityRequests::kErrorText);
    EXPECT_EQ(gateway.requests().size(), sent);
    EXPECT_TRUE(sales().isEmpty());
    // The failures above are logged, and the gateway's token must not show up in any of those
    // lines.
    EXPECT_FALSE(kbtest::loggedContaining(QString::fromLatin1(GravityStandIn::kDemoToken)));
    EXPECT_FALSE(pref("products").isEmpty());
}

TEST_F(QsrCard, TheTerminalDialogsOtherAnswersKeepOrDropTheOrder)
{
    enable({"isGlobalEnabled"});
    // Declined or closed: the order stays, the terminal's results are emptied.
    kbtest::wait(kbtest::prefs().setString("Global_print_data", "stale"));
    // The answer that keeps the order comes first, so the cancel below still has an order to drop.
    global.answer = false;
    ASSERT_TRUE(card("credit"));
    EXPECT_TRUE(terminalKeysEmpty());
    EXPECT_FALSE(pref("products").isEmpty());
    // Read back through the cart service, so it is the stored order that is checked and not only
    // what the screen holds.
    EXPECT_EQ(kbtest::wait(CartRuntime::service().loadState()).lines.size(), 1);

    // "Cancel Sale": the order is dropped.
    global.answer = QStringLiteral("cancel_sale");
    ASSERT_TRUE(card("credit"));
    EXPECT_TRUE(kbtest::wait(CartRuntime::service().loadState()).lines.isEmpty());
    EXPECT_TRUE(terminalKeysEmpty());
    EXPECT_TRUE(sales().isEmpty());
}

TEST_F(QsrCard, AnApprovalIsInsuredBeforeTheSaleGoesOutAndKeptWhenItCannotBeRecorded)
{
    // A Moneris approval: its row is in the outbox while the sale is on its way.
    const QString moneris = R"({"data":{"api_response":{"receipt":{"Completed":"true"}}}})";
    // Calling qsrPayThenRefresh() directly skips the terminal. The stored result stands for its
    // approval, and the outbox row is expected to name Moneris as the provider.
    kbtest::wait(kbtest::prefs().setString("Moneris_payment_data", moneris));
    // The delayed answer opens a gap in which the sale has reached the server but is not
    // confirmed, and the outbox can be read in that gap.
    backend.setAnswer("sell", books::Answer::json(
                                  201, QJsonArray{QJsonObject{{"id", 41}, {"invoice_no", "B-41"}}})
                                  .after(600));
    qsr_payments::Charged charged;
    charged.amount = "10.30";
    auto task = qsr_payments::qsrPayThenRefresh(controller, &window, "credit", charged);
    // Once the request has arrived, a row that is already there must have been written before the
    // sale was sent.
    ASSERT_TRUE(kbtest::waitUntil([this] { return !backend.exchanges("sell").isEmpty(); }));
    DbRows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(providerOf(rows.first()), "Moneris");
    EXPECT_EQ(rows.first().value("amount").toString(), "10.30");
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kApprovedUnrecorded);
    // Only now is the delayed answer taken in, and with it the row moves from approved to
    // recorded.
    ASSERT_TRUE(finish(task));
    EXPECT_EQ(outbox().first().value("status").toString(), PaymentOutbox::kRecorded);
    // The id from the server's answer is kept, not the invoice number B-41.
    EXPECT_EQ(pref("qsr_last_tx_id"), "41");

    // Lines that cannot be read: the charge stays pending, the cashier is told, the order goes.
    backend.clearAnswer("sell");
    kbtest::clock().advance(std::chrono::seconds(40));
    breadOrder();
    kbtest::wait(kbtest::prefs().setString("Moneris_payment_data", moneris));
    // Written after breadOrder(), so the unreadable text is the last thing stored under this key
    // when the payment reads the order.
    kbtest::wait(kbtest::prefs().setString("products", "{not a list"));
    auto broken = qsr_payments::qsrPayThenRefresh(controller, &window, "credit", charged);
    ASSERT_TRUE(finish(broken));
    // Still the one exchange of the first sale: an order that cannot be read is not sent at all.
    EXPECT_EQ(backend.exchanges("sell").size(), 1);
    rows = outbox();
    ASSERT_EQ(rows.size(), 2);
    // The newer charge comes first in this list. The older one was already settled above.
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kApprovedUnrecorded);
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text(), PayTab::kRecordLater);
    EXPECT_TRUE(kbtest::wait(CartRuntime::service().loadState()).lines.isEmpty());
    // Emptied, so the 41 of the customer before is not shown as the number of this sale.
    EXPECT_EQ(pref("qsr_last_tx_id"), "");
    EXPECT_EQ(pref("qsr_last_tx_mode"), "offline");
    // The active request id and the progress flag have to be cleared on this failing path too, or
    // the next payment would start with this one's marks.
    EXPECT_FALSE(kbtest::prefs().contains(PaymentOutbox::kActiveReqIdKey));
    EXPECT_FALSE(kbtest::prefs().getBool("payment_in_progress").value_or(false));
}

TEST_F(QsrCard, APartApprovalIsInsuredAndTheSplitScreenTakesTheRest)
{
    enable({"isGravityEnabled"});
    // The location allows cash, card and one custom tender. With the label stored below, that
    // custom tender appears on the split screen as "Voucher".
    regtest::exec(
        "INSERT INTO business_locations (id, business_id, name, deleted_at, "
        "default_payment_accounts) "
        "VALUES (3, 1, 'Front', NULL, '{\"cash\":{\"is_enabled\":1},\"card\":{\"is_enabled\":1},"
        "\"custom_pay_1\":{\"is_enabled\":1}}')");
    kbtest::wait(kbtest::prefs().setString("custom_labels_json",
                                           R"({"payments":{"custom_pay_1":"Voucher"}})"));
    // The gateway approves 6.00 of the 10.00, which leaves 4.00 to be paid another way.
    gateway.setStartVerdict("Partially Approved", "6.00");
    ASSERT_TRUE(card("credit"));
    const DbRows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    // The row holds what the card was really charged, not the total of the order.
    EXPECT_EQ(rows.first().value("amount").toString(), "6.00");
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kApprovedUnrecorded);
    EXPECT_TRUE(sales().isEmpty()) << "the part is never asked for again";
    EXPECT_EQ(gateway.startBodies().size(), 1);
    // The cast gives null when another screen, or none, is on top. The assertion below stops the
    // test before the pointer is used.
    auto* split = qobject_cast<SplitPayTab*>(navigatorKey().currentScreen());
    ASSERT_NE(split, nullptr);
    // The tenders and legs are read only after the screen reports that it is ready.
    ASSERT_TRUE(kbtest::waitUntil([split] { return split->isReady(); }));
    EXPECT_EQ(split->totalAmount(), 10.0);
    EXPECT_EQ(split->paymentMethods(), (QStringList{"Cash", "Card", "Voucher"}));
    const QList<QJsonObject> legs = split->model().legs;
    // The approved 6.00 is a paid leg and the missing 4.00 an open one. Together they make the
    // screen's total of 10.00.
    ASSERT_EQ(legs.size(), 2);
    EXPECT_EQ(legs[0]["amount"].toString(), "6.00");
    EXPECT_TRUE(legs[0]["splitPayStatus"].toBool());
    EXPECT_EQ(legs[0]["credit_card_no"].toString(), "************1881")
        << "the terminal's masked number";
    EXPECT_EQ(legs[1]["amount"].toString(), "4.00");
    EXPECT_FALSE(legs[1]["splitPayStatus"].toBool());
}

TEST_F(QsrCard, ARefusalAfterAnApprovalKeepsTheChargeUntilVoided)
{
    enable({"isGravityEnabled"});
    // The terminal approves first and the books refuse afterwards, so the customer is charged
    // without a sale on the server.
    backend.setAnswer("sell", books::Answer::json(422, QJsonObject{{"success", false},
                                                                   {"msg", "Stock is short."}}));
    ASSERT_TRUE(card("credit"));
    ASSERT_EQ(backend.exchanges("sell").size(), 1);
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text(), "Stock is short.\n" + PayTab::kChargedNotice);
    // The card result and the active request id are cleared, so the outbox row is what still keeps
    // the charge.
    EXPECT_TRUE(terminalKeysEmpty());
    EXPECT_FALSE(kbtest::prefs().contains(PaymentOutbox::kActiveReqIdKey));
    EXPECT_EQ(outbox().first().value("status").toString(), PaymentOutbox::kApprovedUnrecorded);
    EXPECT_FALSE(pref("products").isEmpty()) << "the order stays for the cashier";

    // Cash refused in turn: the charge still offers its void.
    auto cashToo = qsr_payments::qsrCashPay(controller, &window);
    ASSERT_TRUE(finish(cashToo));
    // The second refusal is added below the first text instead of replacing it, so the cashier
    // goes on seeing that the card was charged.
    EXPECT_EQ(notice()->text(), "Stock is short.\n" + PayTab::kChargedNotice + "\nStock is short.");

    // "Voided on the terminal", confirmed: recovery never books it.
    ASSERT_TRUE(notice()->voidedButton()->isVisibleTo(notice()));
    QTest::mouseClick(notice()->voidedButton(), Qt::LeftButton);
    QLabel* text = kbtest::waitForVisibleChild<QLabel>(window, "kb_alert_text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), PayTab::kVoidedConfirm);
    KitButton* confirm =
        kbtest::waitForVisibleChild<KitButton>(window, "kb_alert_Voided on the terminal");
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    ASSERT_TRUE(kbtest::waitUntil(
        [] { return outbox().first().value("status").toString() == PaymentOutbox::kVoided; }));
    EXPECT_FALSE(notice()->voidedButton()->isVisibleTo(notice()));
    // Everything else that could hold recovery back is removed: the server accepts again, the
    // order leaves the register and two minutes go by. Only the voided status is left to stop it.
    backend.clearAnswer("sell");
    kbtest::wait(CommonFunctions::refreshApp(nullptr, nullptr));
    kbtest::clock().advance(std::chrono::seconds(120));
    kbtest::wait(PaymentOutbox::recoverPending());
    // The two exchanges are the refused card sale and the refused cash sale. Recovery added none.
    EXPECT_EQ(backend.exchanges("sell").size(), 2);
}

TEST_F(QsrCard, ARefusedChargeLeftAloneIsBookedOnceAfterTheOrderLeaves)
{
    enable({"isGravityEnabled"});
    backend.setAnswer("sell", books::Answer::json(422, QJsonObject{{"success", false},
                                                                   {"msg", "Stock is short."}}));
    ASSERT_TRUE(card("credit"));
    // The server would accept the sale from here on, so the next check shows that the order on the
    // register is what holds recovery back.
    backend.clearAnswer("sell");
    kbtest::clock().advance(std::chrono::seconds(120));
    kbtest::wait(PaymentOutbox::recoverPending());
    EXPECT_EQ(backend.exchanges("sell").size(), 1) << "not while the order is on the register";
    kbtest::wait(CommonFunctions::refreshApp(nullptr, nullptr));
    kbtest::wait(PaymentOutbox::recoverPending());
    // The second pass must find nothing left to send. The count below stays at two: the refused
    // sale and one booking by recovery.
    kbtest::wait(PaymentOutbox::recoverPending());
    EXPECT_EQ(backend.exchanges("sell").size(), 2);
    EXPECT_NE(outbox().first().value("status").toString(), PaymentOutbox::kApprovedUnrecorded);
}

TEST_F(QsrCard, ADeliveryOrderPaidByCardIsTakeAwayAgain)
{
    // Service 2 with a charge of 4 makes this a delivery. The sale must still carry the 2,
    // although the stored setting is 3 afterwards, so the reset may only come after the sale is
    // built.
    kbtest::wait(kbtest::prefs().setInt("types_of_service_id", 2));
    kbtest::wait(kbtest::prefs().setDouble("Shipping", 4));
    controller->update([this] { s().isDeliveryMode = true; });
    auto task = qsr_card_pay::qsrDeliveryCardPay(controller, &window, "credit");
    ASSERT_TRUE(finish(task));
    ASSERT_EQ(sales().size(), 1);
    EXPECT_EQ(sales().first()["types_of_service_id"].toInt(), 2)
        << "recorded as the delivery it was";
    EXPECT_EQ(kbtest::prefs().getInt("types_of_service_id").value_or(0), 3);
    EXPECT_FALSE(s().isDeliveryMode);
    EXPECT_FALSE(s().qsrPayBusy);
}

} // namespace

namespace {

// The task is started by hand because it cannot end until the notice is answered. card() would
// wait for the end and never reach the button.
TEST_F(QsrCard, ACardSaleKeptOnTheTillSaysItIsNotOnTheServerYet)
{
    enable({});
    // The host name lookup fails, so the sale cannot reach the books, and the empty exchange list
    // below confirms it.
    kbtest::hostResolver().set(QStringLiteral("127.0.0.1"), MemoryHostResolver::Behaviour::Fail);
    auto task = qsr_card_pay::qsrCardPay(controller, &window, "debit");
    KitButton* keep = kbtest::waitForVisibleChild<KitButton>(window, "kb_keep_on_till");
    ASSERT_NE(keep, nullptr);
    QLabel* headline = kbtest::waitForVisibleChild<QLabel>(window, "kb_notice_headline");
    ASSERT_NE(headline, nullptr);
    EXPECT_TRUE(headline->text().startsWith("$10.00")) << headline->text().toStdString();
    keep->click();
    ASSERT_TRUE(finish(task));
    EXPECT_TRUE(backend.exchanges("sell").isEmpty());
    EXPECT_EQ(pref("qsr_last_tx_mode"), "offline");
    // The label found before the click is read again: the notice stays up, and its headline now
    // names the number of the kept sale.
    EXPECT_TRUE(headline->text().contains(pref("qsr_last_tx_id")));
    EXPECT_EQ(pref("products"), "");
    EXPECT_FALSE(s().qsrPayBusy);
    // The charge is on the till's queue: the outbox row is settled.
    EXPECT_EQ(outbox().first().value("status").toString(), PaymentOutbox::kRecorded);
}

} // namespace

namespace {

TEST_F(QsrCard, TheLanTerminalIsAskedForTheSurchargedCredit)
{
    lanterm::LanTerminal terminal;
    ASSERT_NE(terminal.start(), 0);
    // Copied into the dialer by value, so the dialer does not depend on this local variable.
    const quint16 port = terminal.port();
    // The shop's terminal address is dialled on loopback, where the stand-in listens.
    TerminalSockets::setDialer([port](std::shared_ptr<QTcpSocket> socket, QString host, int) {
        // The dialer sees the address from the settings row before it is replaced by loopback, so
        // this proves that the stored address is the one dialled.
        EXPECT_EQ(host, QStringLiteral("10.0.0.5"));
        return TerminalSockets::dialDirect(std::move(socket), QStringLiteral("127.0.0.1"), port);
    });
    regtest::exec("DELETE FROM global_payment_setting");
    regtest::exec("INSERT INTO global_payment_setting (id, ipAddress, port, ecrId) VALUES (1, "
                  "'10.0.0.5', '8600', '7')");
    // Takes out the scripted dialog that SetUp installed, so the charge really travels to the LAN
    // terminal.
    PayTab::setGlobalDialog(nullptr);
    enable({"isGlobalEnabled"});
    kbtest::wait(kbtest::prefs().setBool("surchargeEnabled", true));
    kbtest::wait(kbtest::prefs().setDouble("surchargePercent", 3));

    ASSERT_TRUE(card("credit"));
    ASSERT_EQ(terminal.chargedSales().size(), 1);
    // The terminal gets the surcharge inside the base amount: 10.00 plus 3 percent is 10.30.
    EXPECT_EQ(terminal.chargedSales().first()["baseAmount"].toString(), "10.30");
    ASSERT_EQ(sales().size(), 1);
    EXPECT_EQ(sales().first()["surcharge"].toDouble(), 0.3);
    // The terminal dialog insured the charge; the road wrote no second row.
    const DbRows rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("status").toString(), PaymentOutbox::kRecorded);
    // The link is dropped while the terminal, a local of this test, is still there to be
    // disconnected from.
    kbtest::wait(GlobalTerminalLink::drop());
}

} // namespace
