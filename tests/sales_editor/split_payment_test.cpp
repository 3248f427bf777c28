// The split payment: the card surcharge split and the next leg's amount as plain rules, then
// the dialog's steps over the books stand-in: legs recorded as one "Split" sale, card legs that
// cannot be undone or cancelled while the outbox's recovery waits, a walk-in's remainder that
// stays off account, and a refused recording that can be retried.
#include "editor_fixture.h"
#include "functions/cloud_tenders.h"
#include "functions/payment_outbox.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/split_payment_dialog.h"

#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using books::Answer;

// The arguments are the inclusive flag, the surcharge percent, what remains and the typed amount.
// A typed 0 takes the whole remainder, as the first case shows: 100 plus 2.4% gives 100.00 and
// 2.40.
TEST(SplitRules, CardChargeSplitsPaymentAndSurcharge)
{
    struct Case {
        bool inclusive;
        double pct, remaining, typed, payment, surcharge;
    };
    // With the inclusive flag set, the typed figure already holds the surcharge, so 51.50 at 3% is
    // divided by 1.03 into 50.00 and 1.50. Without it the surcharge comes on top, so 25 stays
    // 25.00 and adds 0.75. In the last case 3% of the one-cent floor rounds to 0.00.
    const Case cases[] = {
        {false, 2.4, 100, 0, 100.00, 2.40},
        {true, 3, 100, 51.50, 50.00, 1.50},
        {true, 3, 40, 60, 40.00, 1.20},   // more than remains: capped, surcharge on the cap
        {false, 3, 40, 25, 25.00, 0.75},
        {false, 3, 0, 0, 0.01, 0.00},     // nothing remains: floored at a cent
    };
    for (const Case& c : cases) {
        const SplitCardCharge got = splitCardCharge(c.inclusive, c.pct, c.remaining, c.typed);
        EXPECT_DOUBLE_EQ(got.payment, c.payment) << c.remaining << " " << c.typed;
        EXPECT_DOUBLE_EQ(got.surcharge, c.surcharge) << c.remaining << " " << c.typed;
    }
}

TEST(SplitRules, NextLegTakesTheRemainingUnlessAValidAmountIsTyped)
{
    // Text that is blank, not a number, zero, negative or above the remainder falls back to the
    // full 100 instead of being refused. A usable amount is rounded to cents, 30.456 to 30.46, but
    // never down to nothing: 0.001 becomes 0.01.
    const std::pair<QString, double> cases[] = {
        {QString(), 100}, {QStringLiteral("  "), 100}, {QStringLiteral("500"), 100},
        {QStringLiteral("abc"), 100}, {QStringLiteral("0"), 100}, {QStringLiteral("-5"), 100},
        {QStringLiteral("30.456"), 30.46}, {QStringLiteral("1,000"), 100},
        {QStringLiteral("0.001"), 0.01},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_DOUBLE_EQ(split_rules::legAmount(text, 100), want) << text.toStdString();
    }
}

TEST(SplitRules, ReferenceAndTerminalDataLandOnTheRightFields)
{
    // A cash reference lands in both the transaction number and the note, yet the leg must not
    // count as approved. A filled card_transaction_number is therefore not enough for hasApproval,
    // which would otherwise lock a cash leg against undo.
    OrderedJson cash = split_rules::blankLeg(QStringLiteral("cash"), 30);
    split_rules::stampReference(cash, QStringLiteral("R-1"));
    EXPECT_EQ(cash.value(u"card_transaction_number").text(), QStringLiteral("R-1"));
    EXPECT_EQ(cash.value(u"note").text(), QStringLiteral("R-1"));
    EXPECT_FALSE(split_rules::hasApproval(cash));

    // A cheque has a field of its own for the number, and the card field must not even exist on
    // the line.
    OrderedJson cheque = split_rules::blankLeg(QStringLiteral("cheque"), 70);
    split_rules::stampReference(cheque, QStringLiteral("1042"));
    EXPECT_EQ(cheque.value(u"cheque_number").text(), QStringLiteral("1042"));
    EXPECT_FALSE(cheque.contains(u"card_transaction_number"));

    // A debit taken on a standalone machine with its approval typed counts as a card leg.
    OrderedJson debit = split_rules::blankLeg(QStringLiteral("debit"), 10);
    split_rules::stampReference(debit, QStringLiteral("APP9"));
    EXPECT_TRUE(split_rules::hasApproval(debit));

    // A terminal's approval stays the approval; the reference goes to the note.
    OrderedJson credit = split_rules::blankLeg(QStringLiteral("credit"), 10);
    split_rules::applyTerminalData(
        credit, QStringLiteral(R"({"cardNum":"****1111","approvalCode":"A77","responseId":"R9"})"));
    // Unreadable terminal data must leave the leg as it was. The checks below still find the
    // values of the first, valid call.
    split_rules::applyTerminalData(credit, QStringLiteral("{not json"));
    split_rules::stampReference(credit, QStringLiteral("typed"));
    EXPECT_EQ(credit.value(u"approval_code").text(), QStringLiteral("A77"));
    EXPECT_EQ(credit.value(u"credit_card_no").text(), QStringLiteral("****1111"));
    EXPECT_EQ(credit.value(u"payment_response_id").text(), QStringLiteral("R9"));
    // The account type does not come from the terminal's JSON above, so the split rules supply it
    // themselves.
    EXPECT_EQ(credit.value(u"account_type").text(), QStringLiteral("Global"));
    EXPECT_EQ(credit.value(u"note").text(), QStringLiteral("typed"));
    EXPECT_EQ(credit.value(u"amount").text(), QStringLiteral("10.00"));
}

TEST(SplitRules, CancelTextCountsTheCardLegsAndPresetsKeepToTheCap)
{
    // The count changes more than the number: "was" turns to "were" and "it" to "them", so both
    // forms are compared in full.
    EXPECT_EQ(split_rules::cardLegsCancelText(1),
              QStringLiteral("1 card payment was already charged on the terminal — finish the "
                             "split, or refund it on the terminal first."));
    EXPECT_EQ(split_rules::cardLegsCancelText(2),
              QStringLiteral("2 card payments were already charged on the terminal — finish the "
                             "split, or refund them on the terminal first."));
    // A preset equal to the cap is kept: a cap of 2.4 gives 2 and 2.4, and a cap of 5 still offers
    // 5.
    EXPECT_EQ(split_rules::surchargePresets(2.4), (QList<double>{2, 2.4}));
    EXPECT_EQ(split_rules::surchargePresets(5), (QList<double>{2, 2.4, 3, 4, 5}));
}

namespace {

class SplitDialogRoad : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // lines below would go on with an editor that may not be ready.
        if (HasFatalFailure()) {
            return;
        }
        recordOnline();
        PaymentAccounts::forget();
        openEditor();
        editortest::scan(editor.get(), QStringLiteral("BRG-1"));
        // The scan finishes later on the event loop, and the line and its totals are awaited
        // separately. A total above 20 makes sure that typed legs of 5 or 10 leave a remainder and
        // do not complete the split by accident.
        ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 1; }));
        ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_totals.total > 20; }));
    }
    void TearDown() override
    {
        // The state was built over the editor, so it goes before the base class tears down. The
        // flag is static and outlives a test: one that ends with a card leg still open would
        // otherwise leave recovery suspended for the next.
        state.reset();
        PaymentOutbox::splitInProgress = false;
        EditorTest::TearDown();
    }

    // A dialog state over the editor's document; the terminal answers `terminal`.
    void open(SplitDialogOptions options = {})
    {
        // Only an unset charger is filled in, so a test can still pass its own.
        if (!options.chargeCard) {
            options.chargeCard = [this](QString method, double amount, double surcharge) {
                return answerTerminal(method, amount, surcharge);
            };
        }
        // A second call in the same test replaces the state and its legs, but closed, result and
        // charges keep their earlier values.
        state = std::make_shared<_SplitDialogState>(editor.get(), [] {}, editor->_totals,
                                                    options);
        // Set before initState so that every close reaches the fixture. An empty result means the
        // split was cancelled; a value means that recording was reached.
        state->close = [this](std::optional<RetailChargeResult> r) {
            closed = true;
            result = r;
        };
        state->initState();
    }
    QCoro::Task<RetailTerminalResult> answerTerminal(QString method, double amount,
                                                     double surcharge)
    {
        // The request is noted before the outcome is given, so charges counts declined and failed
        // attempts too. The parameters are taken by value because a coroutine must own what it
        // uses after it suspends.
        charges.append({method, amount, surcharge});
        RetailTerminalResult r;
        // Only the outcome is set, and it is read at the time of the call, so a test can change
        // terminal between two legs.
        r.outcome = terminal;
        co_return r;
    }

    // Both texts are overwritten on each call, so nothing typed for an earlier leg carries over.
    // An empty amount takes all that remains, and the wait then also covers the recording which
    // that leg sets off.
    void addLeg(const QString& key, const QString& amount = QString(),
                const QString& reference = QString())
    {
        state->amountText = amount;
        state->referenceText = reference;
        kbtest::wait(state->_addLeg(key));
    }

    // Counts the requests sent to the sell endpoint, not the sales the books accepted.
    int sales() const { return static_cast<int>(backend->exchanges(QStringLiteral("sell")).size()); }
    QJsonObject lastSale() const
    {
        // Needs at least one sell request, since last() on an empty list is invalid. Tests check
        // sales() or closed first.
        const QJsonObject body =
            QJsonDocument::fromJson(backend->exchanges(QStringLiteral("sell")).last().body)
                .object();
        return body.value("sells").toArray().first().toObject();
    }

    std::shared_ptr<_SplitDialogState> state;
    RetailTerminalOutcome terminal = RetailTerminalOutcome::approved;
    struct Charge {
        QString method;
        double amount, surcharge;
    };
    QList<Charge> charges;
    bool closed = false;
    std::optional<RetailChargeResult> result;
};

} // namespace

TEST_F(SplitDialogRoad, CashThenABlankChequeRecordsOneSplitSale)
{
    open();
    const double total = editor->_totals.total;
    // The flag is raised by opening the dialog, before any leg exists, so recovery is held back
    // from the start.
    EXPECT_TRUE(PaymentOutbox::splitInProgress);
    addLeg(QStringLiteral("cash"), QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(state->remaining, total - 10);
    EXPECT_FALSE(closed);
    // The blank amount takes total - 10, which brings the remainder to zero. That alone records
    // the sale and closes the dialog; no separate finalize call is made.
    addLeg(QStringLiteral("cheque"), QString(), QStringLiteral("1042"));
    ASSERT_TRUE(closed);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->refusedMessage().has_value());
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
    ASSERT_EQ(sales(), 1);
    const QJsonObject sale = lastSale();
    EXPECT_EQ(sale.value("sub_status").toString(), QStringLiteral("Split"));
    const QJsonArray payments = sale.value("payments").toArray();
    // Payments are sent in the order the legs were added, with amounts as text of two decimals.
    ASSERT_EQ(payments.size(), 2);
    EXPECT_EQ(payments[0].toObject().value("method").toString(), QStringLiteral("cash"));
    EXPECT_EQ(payments[0].toObject().value("amount").toString(), QStringLiteral("10.00"));
    EXPECT_EQ(payments[1].toObject().value("method").toString(), QStringLiteral("cheque"));
    EXPECT_EQ(payments[1].toObject().value("amount").toString(),
              QString::number(total - 10, 'f', 2));
    EXPECT_EQ(payments[1].toObject().value("cheque_number").toString(), QStringLiteral("1042"));
}

TEST_F(SplitDialogRoad, UndoGivesTheMoneyBackButACardLegStaysAndBlocksCancel)
{
    open();
    const double total = editor->_totals.total;
    addLeg(QStringLiteral("cash"), QStringLiteral("5"));
    state->_undoLeg(0);
    EXPECT_TRUE(state->legs.isEmpty());
    EXPECT_DOUBLE_EQ(state->remaining, total);

    // At 2.4% a leg of 10 charges the card 10.24, but only the 10 comes off the remainder. The
    // surcharge is extra money and pays for none of the goods.
    state->surchargePct = 2.4;
    addLeg(QStringLiteral("credit"), QStringLiteral("10"));
    ASSERT_EQ(charges.size(), 1);
    EXPECT_DOUBLE_EQ(charges[0].amount, 10.24);
    EXPECT_DOUBLE_EQ(charges[0].surcharge, 0.24);
    EXPECT_DOUBLE_EQ(state->remaining, total - 10);
    EXPECT_EQ(state->legs.first()->line.value(u"surcharge").text(), QStringLiteral("0.24"));

    // The same call that removed the cash leg above must now leave the leg in place and say why,
    // because the card has already been charged.
    state->_undoLeg(0);
    EXPECT_EQ(state->legs.size(), 1);
    EXPECT_EQ(state->lastToast, split_rules::kUndoCardText);

    kbtest::wait(state->_cancel());
    EXPECT_FALSE(closed);
    EXPECT_EQ(state->lastToast, split_rules::cardLegsCancelText(1));
    // Earlier log lines are dropped so that the message checked below can only come from this
    // recovery run.
    kbtest::clearLogs();
    kbtest::wait(PaymentOutbox::recoverPending());
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] recovery suspended (split in progress)"));
    EXPECT_EQ(sales(), 0);
}

TEST_F(SplitDialogRoad, DeclinedOrFailedCardAddsNoLeg)
{
    open();
    const double total = editor->_totals.total;
    // A declined card and a terminal failure give different messages but the same state: no leg,
    // an unchanged remainder and busy cleared, so the cashier can try again.
    terminal = RetailTerminalOutcome::keepOrder;
    addLeg(QStringLiteral("debit"), QStringLiteral("5"));
    EXPECT_EQ(state->lastToast, split_rules::kDeclinedText);
    terminal = RetailTerminalOutcome::failed;
    addLeg(QStringLiteral("debit"), QStringLiteral("5"));
    EXPECT_EQ(state->lastToast, split_rules::kTerminalErrorText);
    EXPECT_TRUE(state->legs.isEmpty());
    EXPECT_DOUBLE_EQ(state->remaining, total);
    EXPECT_FALSE(state->busy);
    // With only cash legs Cancel closes and drops the stored lines.
    addLeg(QStringLiteral("cash"), QStringLiteral("5"));
    kbtest::wait(state->_cancel());
    EXPECT_TRUE(closed);
    // The empty result tells the caller that nothing was recorded. The stored payment_lines must
    // go as well, or the dropped legs would outlive the split.
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(platform::preferences().contains(QStringLiteral("payment_lines")));
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
}

TEST_F(SplitDialogRoad, WalkInRemainderStaysOffAccountAndACustomerPassesTheCreditCheck)
{
    double checked = -1;
    bool passes = false;
    SplitDialogOptions walkIn;
    walkIn.onAccountAllowed = false;
    open(walkIn);
    addLeg(QStringLiteral("cash"), QStringLiteral("5"));
    kbtest::wait(state->_onAccount());
    EXPECT_EQ(state->lastToast, split_rules::kWalkInOnAccountText);
    EXPECT_FALSE(closed);
    EXPECT_EQ(sales(), 0);

    // The check records the remainder it was asked about and answers from passes, which is
    // captured by reference so that the test can change the answer later.
    SplitDialogOptions named;
    named.onAccountCheck = [&](double remainder) -> QCoro::Task<bool> {
        checked = remainder;
        co_return passes;
    };
    // This dialog starts without the walk-in's cash leg, so the check below sees total - 5 and not
    // total - 10.
    open(named);
    const double total = editor->_totals.total;
    addLeg(QStringLiteral("cash"), QStringLiteral("5"));
    kbtest::wait(state->_onAccount());
    EXPECT_DOUBLE_EQ(checked, total - 5);
    EXPECT_FALSE(closed);
    EXPECT_EQ(sales(), 0);
    // A refused credit check leaves the dialog open with its leg, so the same state can ask again
    // once the customer passes.
    passes = true;
    kbtest::wait(state->_onAccount());
    ASSERT_TRUE(closed);
    ASSERT_EQ(sales(), 1);
    // Only the cash leg is sent as a payment. The part on account is not a payment line; it is
    // simply what the payments leave unpaid.
    EXPECT_EQ(lastSale().value("payments").toArray().size(), 1);
}

TEST_F(SplitDialogRoad, CreditSurchargeOnTheWholeRemainingGrowsTheSale)
{
    open();
    const double total = editor->_totals.total;
    // Rounded to cents through text, as the sale's amounts are. A total of 50.00, for example,
    // would give 1.20 and a charge of 51.20.
    const double surcharge = QString::number(total * 0.024, 'f', 2).toDouble();
    state->surchargePct = 2.4;
    addLeg(QStringLiteral("credit"));
    ASSERT_EQ(charges.size(), 1);
    EXPECT_DOUBLE_EQ(charges[0].amount, QString::number(total + surcharge, 'f', 2).toDouble());
    EXPECT_DOUBLE_EQ(charges[0].surcharge, surcharge);
    ASSERT_TRUE(closed);
    ASSERT_EQ(sales(), 1);
    const QJsonObject sale = lastSale();
    const QJsonObject payment = sale.value("payments").toArray().first().toObject();
    EXPECT_EQ(payment.value("surcharge").toString(), QString::number(surcharge, 'f', 2));
    EXPECT_EQ(payment.value("amount").toString(), QString::number(total + surcharge, 'f', 2));
    // The sale's total grows by the surcharge along with the payment; otherwise the sale would
    // look overpaid by that amount.
    EXPECT_EQ(sale.value("final_total").toString(), QString::number(total + surcharge, 'f', 2));
}

TEST_F(SplitDialogRoad, ACloudCardInTwoTendersBecomesTwoLinesOfTheLegsTotal)
{
    open();
    OrderedJson card = OrderedJson::object();
    card.insert(QStringLiteral("kind"), QStringLiteral("card"));
    card.insert(QStringLiteral("amount"), QStringLiteral("6.00"));
    card.insert(QStringLiteral("approval_code"), QStringLiteral("A1"));
    // The tenders are stored before the leg is added, and the dialog picks them up when the charge
    // is approved. They add up to the leg's 10 without its surcharge.
    kbtest::wait(CloudTenders::save({card, CloudTenders::cashTender(4)}, false));
    state->surchargePct = 2;
    addLeg(QStringLiteral("credit"), QStringLiteral("10"));
    ASSERT_EQ(state->legs.size(), 2);
    const OrderedJson& first = state->legs[0]->line;
    const OrderedJson& second = state->legs[1]->line;
    // The two lines together must hold the leg plus 2%, 10.20, although the tenders add up to 10.
    // Only the sum is fixed here, and a missing amount counts as 0 and fails the check.
    EXPECT_NEAR(first.value(u"amount").parseDouble().value_or(0) +
                    second.value(u"amount").parseDouble().value_or(0),
                10.20, 1e-9);
    EXPECT_EQ(first.value(u"surcharge").text(), QStringLiteral("0.20"));
    EXPECT_EQ(first.value(u"approval_code").text(), QStringLiteral("A1"));
    // Both are card money taken: neither can be undone.
    state->_undoLeg(1);
    EXPECT_EQ(state->legs.size(), 2);
    // Refusing the undo must not give money back either: the remainder stays down by 10, the leg
    // without its surcharge.
    EXPECT_DOUBLE_EQ(state->remaining, editor->_totals.total - 10);
}

TEST_F(SplitDialogRoad, RefusedRecordingKeepsTheLegsAndRetryRecordsThem)
{
    open();
    // The refusal is set up before the leg, because a blank debit covers the whole total and
    // starts the recording at once.
    backend->setAnswer(QStringLiteral("sell"),
                       Answer::json(422, QJsonObject{{"success", false}, {"msg", "Books closed"}}));
    addLeg(QStringLiteral("debit"));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(state->lastToast.contains(QStringLiteral("Books closed")))
        << state->lastToast.toStdString();
    EXPECT_TRUE(state->canRetry());
    EXPECT_EQ(state->legs.size(), 1);
    // The charged leg is not replayed by the recovery while the cashier retries.
    EXPECT_TRUE(PaymentOutbox::splitInProgress);
    backend->clearAnswer(QStringLiteral("sell"));
    // The retry records the legs already held and does not go back to the terminal, which is why
    // charges still has one entry below.
    kbtest::wait(state->_finalize());
    ASSERT_TRUE(closed);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->refusedMessage().has_value());
    EXPECT_EQ(charges.size(), 1);
    EXPECT_EQ(lastSale().value("sub_status").toString(), QStringLiteral("Split"));
}

namespace {

// The editor's Split over the real dialog: Escape asks to cancel, and the cancel decides.
class SplitDialogScreen : public SplitDialogRoad {
protected:
    // Looked up by object name on each call, so the result is null until the dialog exists and no
    // pointer to a closed one is kept.
    QWidget* dialog() const
    {
        return editor->window()->findChild<QWidget*>(QStringLiteral("split-payment-dialog"));
    }
    void click(const QString& name)
    {
        auto* b = editor->window()->findChild<KitButton*>(name);
        // A failed ASSERT here returns only from this helper, and the calling test goes on.
        ASSERT_TRUE(b) << name.toStdString();
        b->click();
        kbtest::processEvents();
    }
    // Opens the editor's Split and types `amount` into the next leg; `done` once it ends.
    void openSplit(bool* done, const QString& amount)
    {
        // The coroutine is started without waiting, since it ends only when the dialog closes. Its
        // pointers are passed as parameters and not captured: the temporary lambda is gone after
        // this statement, while parameters live on in the coroutine.
        [](InvoiceEditorScreen* e, bool* flag) -> QCoro::Task<void> {
            co_await e->_splitPay();
            *flag = true;
        }(editor.get(), done);
        ASSERT_TRUE(kbtest::waitUntil([&] { return dialog() != nullptr; }));
        auto* field = dialog()->findChild<QLineEdit*>(QStringLiteral("split-amount"));
        ASSERT_TRUE(field);
        QTest::keyClicks(field, amount);
    }
    void escape()
    {
        // The key goes to the route that holds the dialog, so the cancel runs through the
        // overlay's own Escape handling.
        ModalRoute* route = ModalRoute::of(dialog());
        ASSERT_TRUE(route);
        QTest::keyClick(route, Qt::Key_Escape);
        kbtest::processEvents();
    }
};

} // namespace

TEST_F(SplitDialogScreen, EscapeClosesWithCashLegsButNotWithACardLeg)
{
    // Here the editor builds the dialog itself, so the fixture's terminal has to be handed in
    // through the editor; state stays null in these tests.
    editor->chargeCardForTest = [this](QString method, double amount, double surcharge) {
        return answerTerminal(method, amount, surcharge);
    };
    bool done = false;
    openSplit(&done, QStringLiteral("5"));
    // openSplit can only stop itself when an ASSERT fails, so the test has to stop here on its
    // own.
    ASSERT_FALSE(HasFatalFailure());
    click(QStringLiteral("split-method-debit"));
    // The charge is noted before the terminal answers, so the events processed next let the
    // approved leg be added before Escape is pressed.
    ASSERT_TRUE(kbtest::waitUntil([&] { return charges.size() == 1; }));
    kbtest::processEvents();
    escape();
    EXPECT_TRUE(dialog() != nullptr && dialog()->isVisible());
    EXPECT_FALSE(done);
    EXPECT_TRUE(PaymentOutbox::splitInProgress);
    // The rest in cash records the sale and closes the dialog.
    click(QStringLiteral("split-method-cash"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_EQ(sales(), 1);
    EXPECT_EQ(lastSale().value("payments").toArray().size(), 2);
}

TEST_F(SplitDialogScreen, EscapeWithOnlyCashLegsClosesAndRecordsNothing)
{
    bool done = false;
    openSplit(&done, QStringLiteral("5"));
    ASSERT_FALSE(HasFatalFailure());
    click(QStringLiteral("split-method-cash"));
    escape();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_EQ(sales(), 0);
    EXPECT_FALSE(PaymentOutbox::splitInProgress);
    // Cancelling the split leaves the invoice itself open with its line, ready for another way to
    // pay.
    EXPECT_EQ(editor->_lines.size(), 1);
}
