// A sales document's card payment and refund on the till's terminal: which terminal is used,
// what each dialog is given and how its answer comes back. The dialogs are recorded; Gravity's
// two requests go to its stand-in on loopback.
#include "../tax_pricing/tax_fixture.h"
#include "dialog/gravity_pay_dialog.h"
#include "dialog/moneris_pay_dialog.h"
#include "functions/card_terminal_router.h"
#include "functions/gravity_settings.h"
#include "gravity/gravity_stand_in.h"
#include "retail/sales/retail_terminal.h"
#include "retail/widgets/escape_owner.h"
#include "widgets/overlay_layer.h"

#include <QApplication>

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// What a test wants to know of one Global dialog. The values are copied because the recorder
// deletes the dialog before the test can look at it.
struct GlobalCall {
    QString amount;
    bool isReturn = false;
    QString transactionType;
    bool isSplitLeg = false;
    QString ecrId;
    QString voidParam; // as stored while the dialog showed
};

// Runs the real choice of terminal with recorders in place of the three dialogs. Each recorder
// notes what it was given and returns the answer set in the fixture, which is an approval unless a
// test changes it.
class SalesTerminal : public taxtest::TaxBooks {
protected:
    void SetUp() override
    {
        taxtest::TaxBooks::SetUp();
        // All terminals start switched off, so a test switches on just those it needs and no
        // stored setting can decide the choice.
        for (const char* key : {"isGlobalEnabled", "isGlobalCloudEnabled", "isGravityEnabled",
                                "isMonerisEnabled"}) {
            kbtest::wait(kbtest::prefs().setBool(QString::fromLatin1(key), false));
        }
        RetailTerminal::Dialogs d;
        // This dialog arrives as a built object, and the recorder has to delete it; Gravity and
        // Moneris hand over plain inputs instead.
        d.global = [this](QWidget*, CardPaymentDialogSwitch* dialog) -> QCoro::Task<QVariant> {
            GlobalCall call;
            call.amount = dialog->amount();
            call.isReturn = dialog->isReturn();
            call.transactionType = dialog->transactionType();
            call.isSplitLeg = dialog->extras().isSplitLeg;
            call.ecrId = dialog->ecrId();
            // Read now because refundCard() sets this preference only for as long as the dialog
            // shows; by the time the test goes on it is gone.
            call.voidParam = kbtest::prefs().getString(QStringLiteral("voidParam")).value_or(QString());
            delete dialog;
            globalCalls.append(call);
            // Stands for what a dialog does before it answers, such as storing the payment record.
            if (onGlobal) {
                co_await onGlobal();
            }
            const QVariant answer = globalAnswer;
            co_return answer;
        };
        d.gravity = [this](QWidget*, const GravityPayInputs& in) -> QCoro::Task<QVariant> {
            gravityCalls.append(in);
            const QVariant answer = gravityAnswer;
            co_return answer;
        };
        d.moneris = [this](QWidget*, const MonerisPayInputs& in) -> QCoro::Task<QVariant> {
            monerisCalls.append(in);
            const QVariant answer(true);
            co_return answer;
        };
        RetailTerminal::setDialogs(d);
    }

    // The recorders hold this fixture's address, so they are taken out before the fixture goes
    // away.
    void TearDown() override
    {
        RetailTerminal::resetDialogs();
        taxtest::TaxBooks::TearDown();
    }

    void on(const char* key) { kbtest::wait(kbtest::prefs().setBool(QString::fromLatin1(key), true)); }

    void startGravity()
    {
        ASSERT_NE(gateway.start(), 0);
        kbtest::wait(kbtest::prefs().setString(GravitySettings::kBaseUrlKey, gateway.baseUrl()));
        kbtest::wait(kbtest::secureStore().write(GravitySettings::tokenKey(),
                                                 gravity::GravityStandIn::kDemoToken));
        // Old rows go first, so the row with id 1 can be inserted and is the only one.
        exec(QStringLiteral("DELETE FROM gravity_payment_setting"));
        exec(QStringLiteral("INSERT INTO gravity_payment_setting (id, oid, device_id) VALUES "
                            "(1, 'kb-demo-org', 'DEV-1')"));
    }

    // Charges by credit on the fixture's own screen and waits for the result; a debit or a missing
    // screen needs a direct call to chargeCard().
    RetailTerminalResult charge(double amount, double surcharge = 0, bool split = false)
    {
        return kbtest::wait(
            RetailTerminal::chargeCard(QStringLiteral("credit"), &screen, amount, surcharge, split));
    }

    QWidget screen;
    gravity::GravityStandIn gateway;
    QList<GlobalCall> globalCalls;
    QList<GravityPayInputs> gravityCalls;
    QList<MonerisPayInputs> monerisCalls;
    // A variant, because a dialog may answer with a boolean, a text or nothing at all.
    QVariant globalAnswer = true;
    QVariant gravityAnswer = true;
    // Empty unless a test sets it; once set, it runs again for each Global dialog in that test.
    std::function<QCoro::Task<void>()> onGlobal;
};

// Switches terminals on one after another to show the order of choice: Global comes before
// Gravity, and Gravity before Moneris.
TEST_F(SalesTerminal, TheFirstTerminalSwitchedOnTakesTheCard)
{
    // Gravity is fully set up here but switched off, so the first charge shows that the switch
    // decides and not the settings.
    startGravity();
    // No terminal: the card is taken elsewhere; nothing is shown.
    RetailTerminalResult r = charge(20);
    EXPECT_EQ(r.outcome, RetailTerminalOutcome::notConfigured);
    EXPECT_TRUE(r.message.isEmpty());
    EXPECT_TRUE(globalCalls.isEmpty() && gravityCalls.isEmpty() && monerisCalls.isEmpty());

    // Gravity and Moneris: Gravity.
    on("isGravityEnabled");
    on("isMonerisEnabled");
    r = charge(20);
    EXPECT_EQ(r.outcome, RetailTerminalOutcome::approved);
    ASSERT_EQ(gravityCalls.size(), 1);
    // The amount reaches the dialog as text with two decimals, so 20 becomes "20.00".
    EXPECT_EQ(gravityCalls[0].amount, "20.00");
    EXPECT_EQ(gravityCalls[0].transactionType, "credit");
    EXPECT_TRUE(monerisCalls.isEmpty());
    // One start request went out for the one charge, and "credit" became "CreditSale" in its body.
    ASSERT_EQ(gateway.startBodies().size(), 1);
    EXPECT_TRUE(QJsonDocument(gateway.startBodies()[0]).toJson().contains("\"CreditSale\""));

    // Global through the cloud with Gravity on: Global.
    on("isGlobalCloudEnabled");
    r = charge(20, 0, true);
    EXPECT_EQ(r.outcome, RetailTerminalOutcome::approved);
    ASSERT_EQ(globalCalls.size(), 1);
    EXPECT_EQ(globalCalls[0].amount, "20.00");
    EXPECT_FALSE(globalCalls[0].isReturn);
    EXPECT_TRUE(globalCalls[0].isSplitLeg);
    // Still the one call from before: Gravity was not asked although it is switched on.
    EXPECT_EQ(gravityCalls.size(), 1);

    // The text form carries the type's name in front of the value's.
    EXPECT_EQ(toString(RetailTerminalOutcome::keepOrder), "RetailTerminalOutcome.keepOrder");
    EXPECT_EQ(toString(RetailTerminalOutcome::notConfigured), "RetailTerminalOutcome.notConfigured");
}

// A surcharge is put into the stored payment record after the approval, and the result says so;
// the charged amount in the record stays as the dialog wrote it.
TEST_F(SalesTerminal, AGlobalApprovalCarriesTheSurchargeInItsRecord)
{
    on("isGlobalEnabled");
    // The dialog writes the approved record, as the terminal's dialog does.
    onGlobal = []() -> QCoro::Task<void> {
        // The record says a surcharge of 0, so the 2.50 found later can only have come from
        // chargeCard().
        const QString record = QStringLiteral("{\"amount\":\"52.50\",\"surcharge_amount\":\"0\"}");
        const QString key = QStringLiteral("Global_payment_data");
        co_await kbtest::prefs().setString(key, record);
    };
    RetailTerminalResult r = charge(52.50, 2.50);
    EXPECT_EQ(r.outcome, RetailTerminalOutcome::approved);
    EXPECT_TRUE(r.globalSurchargeInBlob);
    const QJsonObject stored =
        QJsonDocument::fromJson(kbtest::prefs().getString(QStringLiteral("Global_payment_data"))
                                    .value_or(QString())
                                    .toUtf8())
            .object();
    // The surcharge is stored as text with two decimals, like the amount.
    EXPECT_EQ(stored.value(QStringLiteral("surcharge_amount")).toString(), "2.50");
    EXPECT_EQ(stored.value(QStringLiteral("amount")).toString(), "52.50");

    // Without a surcharge the record is left as the dialog wrote it.
    r = charge(50);
    // onGlobal is still set and wrote the record afresh, with 0 in place of the earlier 2.50. With
    // no surcharge to add, that text must stay exactly the same.
    EXPECT_EQ(r.outcome, RetailTerminalOutcome::approved);
    EXPECT_FALSE(r.globalSurchargeInBlob);
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("Global_payment_data")).value_or(QString()),
              "{\"amount\":\"52.50\",\"surcharge_amount\":\"0\"}");
}

// Only the boolean true approves a sale. "cancel_sale" cancels it, and everything else tried here,
// even the text "true", keeps the order open.
TEST_F(SalesTerminal, DialogAnswersOtherThanApprovalKeepOrCancel)
{
    on("isGlobalEnabled");
    const struct {
        QVariant answer;
        RetailTerminalOutcome outcome;
    } cases[] = {
        {QVariant(QStringLiteral("cancel_sale")), RetailTerminalOutcome::cancelSale},
        {QVariant(false), RetailTerminalOutcome::keepOrder},
        {QVariant(), RetailTerminalOutcome::keepOrder},
        {QVariant(QStringLiteral("true")), RetailTerminalOutcome::keepOrder},
    };
    for (const auto& c : cases) {
        globalAnswer = c.answer;
        // Stores a record although the card is not approved, so there is something to clear.
        onGlobal = []() -> QCoro::Task<void> {
            const QString record = QStringLiteral("{\"amount\":\"9.00\"}");
            const QString key = QStringLiteral("Global_payment_data");
        co_await kbtest::prefs().setString(key, record);
        };
        // A surcharge of 1 is passed, yet without an approval it must not be written into the
        // record.
        const RetailTerminalResult r = charge(9, 1);
        EXPECT_EQ(r.outcome, c.outcome) << c.answer.toString().toStdString();
        EXPECT_FALSE(r.globalSurchargeInBlob);
        // What the dialog stored of a card that was not approved is cleared again.
        EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("Global_payment_data")).value_or(QString()), "");
    }
}

// Gravity needs two requests to succeed before its dialog may show: starting the transaction and
// handing it to the device. Each failure has its own message.
TEST_F(SalesTerminal, GravityFailuresToStartShowNoDialog)
{
    startGravity();
    on("isGravityEnabled");
    // The start request is answered without a token, so the charge ends before the device is
    // asked.
    gateway.setStartMode(gravity::GravityStandIn::StartMode::WithoutToken);
    RetailTerminalResult r = charge(15);
    EXPECT_EQ(r.outcome, RetailTerminalOutcome::failed);
    EXPECT_EQ(r.message, "Gravity: could not start the transaction.");

    gateway.setStartMode(gravity::GravityStandIn::StartMode::WithToken);
    // Now the token comes, but the request to the device is answered with 404.
    gateway.setDeviceStatus(404);
    r = charge(15);
    EXPECT_EQ(r.outcome, RetailTerminalOutcome::failed);
    EXPECT_EQ(r.message, "Gravity: device did not accept the transaction.");
    EXPECT_TRUE(gravityCalls.isEmpty());

    // Declined on the terminal: the order stays.
    gateway.setDeviceStatus(200);
    gravityAnswer = false;
    r = charge(15);
    EXPECT_EQ(r.outcome, RetailTerminalOutcome::keepOrder);
    // Three charges, one dialog: only the last got past both requests. Its refusal keeps the order
    // and is not reported as a failure to start.
    EXPECT_EQ(gravityCalls.size(), 1);
}

// Global is switched on, so the result comes from the missing screen and not from a missing
// terminal; no dialog is shown.
TEST_F(SalesTerminal, AScreenClosedBeforeTheChargeFails)
{
    on("isGlobalEnabled");
    const RetailTerminalResult r =
        kbtest::wait(RetailTerminal::chargeCard(QStringLiteral("debit"), nullptr, 10, 0));
    EXPECT_EQ(r.outcome, RetailTerminalOutcome::failed);
    EXPECT_EQ(r.message, "Screen closed");
    EXPECT_TRUE(globalCalls.isEmpty());
}

// Refunds have their own rule: with only Moneris on, refundCard() returns false without showing a
// dialog, while a sale would have gone to a terminal.
TEST_F(SalesTerminal, RefundsGoOnlyToAGlobalTerminal)
{
    on("isMonerisEnabled");
    EXPECT_FALSE(kbtest::wait(RetailTerminal::refundCard(&screen, QStringLiteral("INV-7"), 12.5)));
    EXPECT_TRUE(globalCalls.isEmpty());

    on("isGlobalEnabled");
    EXPECT_TRUE(kbtest::wait(RetailTerminal::refundCard(&screen, QStringLiteral("INV-7"), 12.5)));
    ASSERT_EQ(globalCalls.size(), 1);
    EXPECT_TRUE(globalCalls[0].isReturn);
    EXPECT_EQ(globalCalls[0].amount, "12.50");
    EXPECT_EQ(globalCalls[0].transactionType, "credit");
    // The invoice number reaches the dialog through a preference, as a small JSON object, and not
    // as an argument.
    EXPECT_EQ(globalCalls[0].voidParam, "{\"sellInvoiceNo\":\"INV-7\"}");
    // It is removed after the refund, so a later payment cannot pick up this invoice number.
    EXPECT_FALSE(kbtest::prefs().getString(QStringLiteral("voidParam")).has_value());

    globalAnswer = QStringLiteral("cancel_sale");
    // A refund that was not approved gives false, and the preference is removed in this case too.
    EXPECT_FALSE(kbtest::wait(RetailTerminal::refundCard(&screen, QStringLiteral("INV-7"), 12.5)));
    EXPECT_FALSE(kbtest::prefs().getString(QStringLiteral("voidParam")).has_value());
}

// Runs the real Gravity dialog in a window of its own, since the recorders never show anything
// that Escape could close.
TEST_F(SalesTerminal, TheTerminalDialogStaysOpenOnEscape)
{
    startGravity();
    on("isGravityEnabled");
    // Puts the real dialogs back in place of the recorders set up by the fixture.
    RetailTerminal::resetDialogs();
    QWidget window;
    window.resize(900, 700);
    window.show();
    QCoro::Task<RetailTerminalResult> charging =
        RetailTerminal::chargeCard(QStringLiteral("credit"), &window, 12, 0);
    ModalRoute* route = nullptr;
    // The dialog appears only after both Gravity requests are answered, so the test waits until a
    // route lies on top of the window.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        OverlayLayer* layer = OverlayLayer::of(&window);
        route = layer ? layer->top() : nullptr;
        return route != nullptr;
    }));
    QWidget* inside = route->content();
    // Focus is put inside the dialog and checked first, so that Escape is tried as it would be by
    // someone working in it.
    inside->setFocusPolicy(Qt::StrongFocus);
    inside->setFocus(Qt::OtherFocusReason);
    kbtest::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), inside);

    // Escape is used up and the dialog stays; only its own answer closes it.
    EXPECT_TRUE(escapeClosesTopPopup());
    kbtest::processEvents();
    EXPECT_TRUE(route->isOpen());
    // Answers as a declined dialog does, which ends the charge that has been waiting since the
    // start of the test.
    route->pop(QVariant(false));
    EXPECT_EQ(kbtest::wait(std::move(charging)).outcome, RetailTerminalOutcome::keepOrder);
}

} // namespace
