// The LAN card dialog's recovery of a lost answer (late grace, automatic replay, link loss, the
// check on the terminal, the duplicate guard) and the cashier's cancel.

#include "pay_fixture.h"

#include "functions/global_card_log.h"
#include "platform/preference_store.h"
#include "services/decline_alarm.h"

#include <QJsonArray>

namespace {

using namespace paytest;
using S = GlobalPaymentStatusState;

class RecoveryTest : public PayTest {
protected:
    // Answers with an approval and lets the dialog release the terminal and close.
    void approveAndRelease(const Answer& a, std::chrono::milliseconds closeAfter)
    {
        // Earlier ACKs may already be counted, so the wait is for one more than now.
        const int acks = term->acks();
        term->send(a.frame());
        ASSERT_TRUE(waitAcks(acks + 1));
        term->bare("READY");
        // Pins the closing time to the millisecond: still open 1 ms before closeAfter, closed at
        // it.
        advance(closeAfter - 1ms);
        EXPECT_FALSE(closedWith.isValid());
        advance(1ms);
    }
    // Puts the record where the check on the terminal looks for it. It reports success, which the
    // unreadable case overrides.
    static GlobalTerminalResult report(const QJsonObject& record)
    {
        GlobalTerminalResult r;
        r.success = true;
        r.data = QJsonObject{{"batchRecord", record}};
        return r;
    }
    static QJsonObject detail(const QString& requestId, const QString& amount)
    {
        return QJsonObject{{"requestId", requestId}, {"totalAmount", amount}};
    }
};

// After 120 s without an answer the warning is shown, but the exchange stays open. The approval
// comes 20 s into the grace, at 140 s, and still closes the dialog as paid.
TEST_F(RecoveryTest, SilenceAfterTheAckGivesALateGraceInWhichAnApprovalIsStillSaved)
{
    startAcked();
    advance(119'999ms);
    EXPECT_TRUE(state->message().isEmpty());
    advance(1ms);
    EXPECT_EQ(state->message(), S::kNoClearResponseText);
    EXPECT_TRUE(state->lateGraceRunning());
    EXPECT_FALSE(state->handled());
    advance(20s);
    approveAndRelease(approval(), 250ms);
    EXPECT_EQ(closedWith, QVariant(true));
}

// The sale is replayed once, with the same request id. When the replay also stays silent through
// its own wait and grace, there is no third sale: the failure stays on screen, the outcome is in
// doubt and the alarm sounds.
TEST_F(RecoveryTest, OneAutomaticReplayThenASecondGraceEndsOnTheFailureViewWithTheAlarm)
{
    startAcked();
    advance(151s); // 120 s of silence, 30 s of grace, the terminal's 800 ms release
    EXPECT_TRUE(kbtest::loggedContaining("[GLOBAL_PAY] auto_replay_start"));
    EXPECT_EQ(term->sales(), 2);
    EXPECT_EQ(term->lastSale()["data"].toObject()["requestId"].toString(), "123456789");
    EXPECT_TRUE(state->message().isEmpty());
    // The replay needs its own ACK, and the 120 s of silence are counted anew for it.
    term->bare("ACK");
    advance(151s);
    EXPECT_EQ(term->sales(), 2);
    EXPECT_FALSE(state->lateGraceRunning());
    EXPECT_EQ(state->message(), S::kNoClearResponseText);
    EXPECT_TRUE(state->outcomeInDoubt());
    EXPECT_TRUE(DeclineAlarm::instance().isActive());
}

// The steps follow in order: the releasing ACK at once, the drop after 800 ms and the new sale
// 1,500 ms later, 2.3 s after the link was lost.
TEST_F(RecoveryTest, ALostLinkDuringAnAcknowledgedSaleReplaysTheSameRequest)
{
    startAcked();
    term->state(TerminalLinkState::connecting);
    EXPECT_EQ(state->recoveryNote(), "Terminal connection dropped — reconnecting…");
    EXPECT_EQ(term->acks(), 1) << "the terminal is released before the link drops";
    advance(800ms);
    EXPECT_EQ(term->drops, 1);
    advance(1500ms);
    EXPECT_EQ(term->sales(), 2);
    EXPECT_EQ(term->lastSale()["data"].toObject()["requestId"].toString(), "123456789");
}

TEST_F(RecoveryTest, TheCheckOnTheTerminalDecidesOnlyWhenTheBatchNamesThisRequest)
{
    // A charge is confirmed only by a record with both this request id and this amount. In the
    // second case one record has the amount under id 555 and the other has the id with 9.00, so
    // neither counts. In the third, 1 sale and 0 returns do not add up to 3. The fourth reads
    // "12.0" as 12, which does add up, so it stays undecided for a different reason. Counts of
    // zero prove that nothing was charged.
    const struct {
        const char* name;
        QJsonObject record;
        bool succeeded;
        QString reason;  // the undecided reason, empty when decided
        QString message; // the failure text, empty for an approval
    } cases[] = {
        {"charged",
         {{"saleCnt", "1"}, {"returnCnt", 0}, {"totalCnt", 1}, {"saleAmt", "10.00"},
          {"batchDetailRecords", QJsonArray{detail("123456789", "10.00")}}},
         true, "", ""},
        {"charged, no record",
         {{"saleCnt", "1"}, {"returnCnt", 0}, {"totalCnt", 1}, {"saleAmt", "10.00"},
          {"batchDetailRecords", QJsonArray{detail("555", "10.00"), detail("123456789", "9.00")}}},
         true, "detail_missing", S::kUndecidedText},
        {"counts off", {{"saleCnt", 1}, {"returnCnt", 0}, {"totalCnt", 3}, {"saleAmt", "10.00"}}, true,
         "report_inconsistent", S::kUndecidedText},
        {"decimal count", {{"saleCnt", "12.0"}, {"returnCnt", "0"}, {"totalCnt", "12"}, {"saleAmt", "99"}},
         true, "pos_log_blind_fresh_install", S::kUndecidedText},
        {"nothing more", {{"saleCnt", "0"}, {"returnCnt", "0"}, {"totalCnt", "0"}, {"saleAmt", "0"}},
         true, "", S::kNotChargedText},
        {"unreadable", {}, false, "",
         "Could not read the terminal (Terminal did not respond. Please retry.).\n\nThe card MAY still "
         "have been charged — do NOT retry yet. Check Card History (card icon, top right) first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases look for log lines, and one left by an earlier case would satisfy them.
        kbtest::clearLogs();
        term = std::make_shared<FakeTerminal>();
        term->report = report(c.record);
        term->report.success = c.succeeded;
        if (!c.succeeded) {
            term->report.errorMessage = "Terminal did not respond. Please retry.";
        }
        closedWith = QVariant();
        // The first case writes a charge to the card log, and the later cases must not find it.
        kbtest::wait(GlobalCardLog::clear());
        startAcked();
        state->verifyOnTerminal();
        advance(800ms); // the terminal is released first
        ASSERT_TRUE(kbtest::waitUntil([&] { return !state->verifying() && term->batchReports == 1; }));
        settle();
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(kbtest::loggedContaining("verify_fast_undecided flow=sale req=123456789 handled=true "
                                                 "ackSent=true clientClosed=false reason=" + c.reason));
            EXPECT_TRUE(state->safeRetryHidden());
        }
        // An empty message stands for the approval case, which closes after 2,600 ms instead of
        // the 250 ms of an ordinary approval.
        if (c.message.isEmpty()) {
            ASSERT_TRUE(kbtest::waitUntil([&] { return kbtest::loggedContaining("terminal_approved"); }));
            EXPECT_EQ(state->resultMsg(), "Approved");
            EXPECT_TRUE(state->recoveredCharge());
            advance(2599ms);
            EXPECT_FALSE(closedWith.isValid());
            advance(1ms);
            EXPECT_EQ(closedWith, QVariant(true));
            const auto logged = kbtest::wait(GlobalCardLog::last());
            ASSERT_TRUE(logged.has_value());
            // The entry is marked as verified, so a charge found this way can be told from one the
            // terminal answered directly.
            EXPECT_EQ(logged->value("responseText").toString(), "APPROVED (VERIFIED ON TERMINAL)");
            EXPECT_EQ(logged->value("totalAmount").toString(), "10.00");
        } else {
            EXPECT_EQ(state->message(), c.message);
            // The proven "not charged" is the one failure that clears the doubt; an unreadable
            // terminal leaves it standing.
            EXPECT_EQ(state->outcomeInDoubt(), c.message != S::kNotChargedText);
        }
        if (QString(c.name) == "decimal count") {
            // The space after 12 matters: without it "12.0" would match as well.
            EXPECT_TRUE(kbtest::loggedContaining("termSaleCnt=12 "));
        }
        // TearDown looks after the last state only, so each case releases its own before the next
        // terminal is made.
        state->dispose();
        advance(1s);
        state.reset();
    }
}

// The terminal's refusal names an earlier transaction, here 123. If the card log holds an approved
// entry with that response id or transaction number, the till already has the money and this sale
// is declined; otherwise the earlier charge is taken as the payment for this sale.
TEST_F(RecoveryTest, ADuplicateIsTheEarlierChargeUnlessTheTillAlreadyBookedIt)
{
    const struct {
        const char* name;
        QString loggedResponseId; // an approved card-log entry with this reference
        QString loggedTranNo;
        bool recovered;
    } cases[] = {
        {"not booked", "", "", true},
        {"booked by response id", "123", "", false},
        {"booked by transaction number", "", "123", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        term = std::make_shared<FakeTerminal>();
        closedWith = QVariant();
        kbtest::wait(GlobalCardLog::clear());
        if (!c.loggedResponseId.isEmpty() || !c.loggedTranNo.isEmpty()) {
            Answer earlier = approval();
            // Both references are overwritten, so the entry matches by one of them at most and
            // each lookup is tested alone.
            earlier.host["responseId"] = c.loggedResponseId;
            earlier.host["tranNo"] = c.loggedTranNo;
            kbtest::wait(GlobalCardLog::logAttempt("10.00", true, "1", false, earlier.frame().toVariantMap()));
        }
        startAcked();
        Answer dup = approval();
        dup.result = "Failed";
        // Replaces the whole host part, so the approval code is gone and the response text is the
        // one place where 123 appears.
        dup.host = QJsonObject{{"responseText", "Duplicate transaction. Subject '123' already exists"},
                               {"responseCode", "2"}, {"totalAmount", "10.00"}};
        if (c.recovered) {
            approveAndRelease(dup, 2600ms);
            EXPECT_EQ(closedWith, QVariant(true));
            EXPECT_TRUE(state->recoveredCharge());
            // The saved payment takes its response id from the quoted number in the refusal.
            EXPECT_TRUE(kbtest::prefs().getString(S::kPaymentDataKey).value_or("").contains(R"("responseId":"123")"));
        } else {
            term->send(dup.frame());
            ASSERT_TRUE(waitAcks(1));
            term->bare("READY");
            ASSERT_TRUE(kbtest::waitUntil([&] { return state->declined(); }));
            EXPECT_EQ(state->resultMsg(), "Transaction Declined");
            EXPECT_EQ(state->declineText(), S::kDuplicateText);
        }
        state->dispose();
        advance(1s);
        state.reset();
    }
}

// Without an ACK the sale is not treated as running, so the dialog closes in the same call and
// sends no cancel command to the terminal.
TEST_F(RecoveryTest, ACancelBeforeTheAckClosesAtOnce)
{
    start();
    state->userCancelSale();
    EXPECT_EQ(closedWith, QVariant(false));
    EXPECT_EQ(term->count("CancelTransaction"), 0);
}

// BUSY after a cancel means that the payment may still go through. The forced close is therefore
// offered 45 s after the BUSY (3 s and then 42 s here), and the log gets an entry of unknown
// outcome rather than a decline.
TEST_F(RecoveryTest, BusyToACancelHoldsThenOffersTheForcedCloseWhichLogsAnUnknownCharge)
{
    startAcked();
    state->userCancelSale();
    EXPECT_EQ(term->count("CancelTransaction"), 1);
    EXPECT_TRUE(state->cancelRequested());
    term->bare("BUSY");
    EXPECT_TRUE(state->terminalHolding());
    EXPECT_EQ(state->recoveryNote(),
              "The terminal is still finishing this payment — do not cancel or charge again.");
    advance(3s);
    EXPECT_FALSE(state->forceCloseOffered()) << "the 3 s offer gave way to 45 s";
    advance(42s);
    EXPECT_TRUE(state->forceCloseOffered());
    state->forceCloseStuckSale();
    advance(800ms); // the terminal is released first
    ASSERT_TRUE(kbtest::waitUntil([&] { return closedWith.isValid(); }));
    EXPECT_EQ(closedWith, QVariant(false));
    // The log entry can arrive after the dialog has closed, so it is polled for.
    ASSERT_TRUE(kbtest::waitUntil([] {
        const auto last = kbtest::wait(GlobalCardLog::last());
        return last && last->value("status").toString() == "UNKNOWN";
    }));
}

TEST_F(RecoveryTest, ACancelAnsweredBySaleOutcomes)
{
    // The sale's approval wins over the cancel; a cancel that came too late holds the terminal.
    startAcked();
    state->userCancelSale();
    approveAndRelease(approval(), 250ms);
    EXPECT_EQ(closedWith, QVariant(true));
    EXPECT_TRUE(kbtest::loggedContaining("[GLOBAL_PAY] user_cancel_raced_approval"));

    state.reset();
    term = std::make_shared<FakeTerminal>();
    closedWith = QVariant();
    startAcked();
    state->userCancelSale();
    // The terminal refused the cancel, so the sale goes on: the request is withdrawn and the
    // dialog holds as it does after BUSY.
    term->send(QJsonObject{{"message", "MSG"},
                           {"data", QJsonObject{{"requestId", "123456789"}, {"response", "CancelTransaction"},
                                                {"cmdResult", QJsonObject{{"result", "Failed"}}}}}});
    EXPECT_TRUE(state->terminalHolding());
    EXPECT_FALSE(state->cancelRequested());

    state.reset();
    term = std::make_shared<FakeTerminal>();
    closedWith = QVariant();
    startAcked();
    state->userCancelSale();
    // Here the cancel succeeds, and the dialog closes as unpaid once the terminal is READY.
    term->send(QJsonObject{{"message", "MSG"},
                           {"data", QJsonObject{{"requestId", "123456789"}, {"response", "CancelTransaction"},
                                                {"cmdResult", QJsonObject{{"result", "Success"}}}}}});
    term->bare("READY");
    ASSERT_TRUE(kbtest::waitUntil([&] { return closedWith.isValid(); }));
    EXPECT_EQ(closedWith, QVariant(false));
}

} // namespace
