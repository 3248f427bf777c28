// The LAN card dialog's verdicts on a sale answer and the stored card result.

#include "pay_fixture.h"

#include "functions/global_card_log.h"
#include "functions/payment_outbox.h"
#include "platform/preference_store.h"
#include "services/decline_alarm.h"

#include <functional>

namespace {

using namespace paytest;
using S = GlobalPaymentStatusState;

class VerdictTest : public PayTest {
protected:
    // Sends the answer, releases the terminal after the dialog's ACK and lets the close run.
    void answer(const Answer& a)
    {
        term->send(a.frame());
        // A failed wait ends this helper only; the calling test carries on to its own checks.
        ASSERT_TRUE(waitAcks(1));
        term->bare("READY");
        settle();
        // The close comes 250 ms after READY, so 300 ms is enough for an approval to have closed.
        // A dialog still open after this is one that stays open.
        advance(300ms);
        settle();
    }
    // An absent key reads as an empty string, so a comparison with the expected JSON fails with a
    // readable difference.
    static QString stored(const QString& key) { return kbtest::prefs().getString(key).value_or(""); }
};

struct VerdictCase {
    const char* name;
    std::function<void(Answer&)> change;
    QString verdict;        // resultMsg
    bool stored;            // the card result written
    // An invalid QVariant, written as {} in the table, stands for a dialog that is still open. It
    // differs from QVariant(false), so an unexpected close with false would also fail the
    // comparison.
    QVariant closed;        // the value the dialog closed with, none while open
    QString message;        // the failure text, when one
    bool inDoubt;
};

TEST_F(VerdictTest, EachAnswerGetsItsVerdict)
{
    const QString mayText = "Unrecognized terminal response.\n\nThe card MAY have been charged. Tap "
                            "Verify on Terminal before retrying.";
    // Each case starts from the same full approval and changes only what it names. "NOT APPROVED"
    // and "APPROVED? DECLINED" both contain the approving word and must still come out as
    // declined, so finding that word alone is not enough.
    const VerdictCase cases[] = {
        {"approved", [](Answer&) {}, "Approved", true, true, "", false},
        {"not approved", [](Answer& a) { a.host["responseText"] = "NOT APPROVED"; }, "Declined", false, {}, "", false},
        {"both words", [](Answer& a) { a.host["responseText"] = "APPROVED? DECLINED"; }, "Declined", false, {}, "", false},
        {"approval code only",
         [](Answer& a) {
             // Replacing the whole host object also removes the response text, so the approval
             // code is the only thing left to judge by.
             a.host = QJsonObject{{"approvalCode", "A1"}};
         },
         "Approved", true, true, "", false},
        {"response code 00",
         [](Answer& a) {
             a.host = QJsonObject{{"responseCode", "00"}};
         },
         "Approved", true, true, "", false},
        {"ISO 00",
         [](Answer& a) {
             a.host = QJsonObject{{"IsoRespCode", "00"}};
         },
         "Approved", true, true, "", false},
        {"nothing readable", [](Answer& a) { a.host = QJsonObject{{"responseText", ""}}; }, "", false, {}, mayText, true},
        {"failed with a decline code",
         [](Answer& a) {
             a.result = "Failed";
             // A decline code inside a failed result is written to the preferences, while the
             // declines worded only in the response text are not. In both cases the dialog stays
             // open.
             a.host = QJsonObject{{"responseText", "DO NOT HONOUR"}, {"responseCode", "05"}};
         },
         "Transaction Declined", true, {}, "", false},
        {"failed host error",
         [](Answer& a) {
             a.result = "Failed";
             // The host's text takes precedence over this error message: the expected failure text
             // holds the trimmed "HOST UNAVAILABLE" and no trace of E-17.
             a.errorMessage = "E-17";
             a.host = QJsonObject{{"responseText", " HOST UNAVAILABLE "}};
         },
         "", false, {}, "HOST UNAVAILABLE! Please Try Again..", false},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh terminal per case keeps the ACK of an earlier case from satisfying the wait in
        // answer().
        term = std::make_shared<FakeTerminal>();
        // Without this reset, the true left by an approved case would look like a close in the
        // next case that stays open.
        closedWith = QVariant();
        // The check below is only whether the key exists, so a result left by an earlier case
        // would count as written by this one.
        kbtest::wait(kbtest::prefs().remove(S::kPaymentDataKey));
        kbtest::wait(kbtest::prefs().remove(S::kPrintDataKey));
        startAcked();
        Answer a = approval();
        c.change(a);
        answer(a);
        EXPECT_EQ(state->resultMsg(), c.verdict);
        EXPECT_EQ(kbtest::prefs().contains(S::kPaymentDataKey), c.stored);
        EXPECT_EQ(closedWith, c.closed);
        EXPECT_EQ(state->message(), c.message);
        EXPECT_EQ(state->outcomeInDoubt(), c.inDoubt);
        // The substring matches both "Declined" and "Transaction Declined", so the alarm is
        // checked for either wording.
        if (c.verdict.contains("Declined")) {
            EXPECT_TRUE(state->declined());
            EXPECT_TRUE(DeclineAlarm::instance().isActive());
        }
        state->dispose();
        // The clock moves on while the disposed state still exists, so timers due within that
        // second come up before the object is destroyed.
        advance(1s);
        state.reset();
    }
}

TEST_F(VerdictTest, AnApprovalIsStoredInKeyOrderLoggedAndRecordedThenClosesAfter250ms)
{
    startAcked();
    term->send(approval().frame());
    ASSERT_TRUE(waitAcks(1));
    // The verdict is already set once the ACK is out; READY is needed only for the close.
    EXPECT_EQ(state->resultMsg(), "Approved");
    // The stored text is compared as a whole, so key order counts. A QJsonObject would not give
    // this order, because it sorts its keys.
    EXPECT_EQ(stored(S::kPaymentDataKey),
              R"({"cardNum":"************0010","cardType":"VISA","approvalCode":"A12345",)"
              R"("tip_amount":"0","surcharge_amount":"0","responseId":"R-778","paymentResponseId":"T-42",)"
              R"("creditTransactionId":"123456789.0","cardMethod":"TAP","pinVerified":"0"})");
    EXPECT_EQ(stored(S::kPrintDataKey),
              R"({"aid":"A0000000031010","hostResponse":"APPROVED","transactionType":"CREDIT SALE",)"
              R"("currency":"","bankAcType":"CHEQUING","sequence":"000118","isoResp":"00",)"
              R"("bankRespCode":"000","tvr":"0000000000","tsi":"E800"})");
    const DbRows rows = kbtest::wait(PaymentOutbox::pending());
    ASSERT_EQ(rows.size(), 1);
    // The outbox row carries the same id text as creditTransactionId in the stored card result,
    // including the ".0".
    EXPECT_EQ(rows[0].value("req_id").toString(), "123456789.0");
    const auto entry = kbtest::wait(GlobalCardLog::last());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->value("status").toString(), "APPROVED");

    term->bare("READY");
    // 249 ms after READY the dialog must still be open, and one more millisecond makes the 250 ms
    // at which it closes with true.
    advance(249ms);
    EXPECT_FALSE(closedWith.isValid());
    advance(1ms);
    EXPECT_EQ(closedWith, QVariant(true));
    EXPECT_EQ(term->ended, 1);
}

TEST_F(VerdictTest, AHostApprovalInsideAFailureRecordsThisFramesCardNotTheStoredOne)
{
    // A card from an earlier sale is put in the preferences first, so that recording the wrong
    // card would show up as AMEX in the outbox row.
    const QString earlier = R"({"cardNum":"******9999999999","cardType":"AMEX"})";
    kbtest::wait(kbtest::prefs().setString(S::kPaymentDataKey, earlier));
    startAcked();
    Answer a = approval();
    a.result = "Failed";
    a.errorMessage = "Printer error";
    // The result says Failed but the host text says the card was approved. The outcome is then in
    // doubt and the safe retry is hidden, since a retry could charge the card twice.
    a.host["responseText"] = "APPROVAL";
    term->send(a.frame());
    EXPECT_EQ(term->acks(), 1);
    EXPECT_EQ(state->message(), "The card was APPROVED but the terminal did not finish (Printer error). "
                                "DO NOT charge again — use Verify With Terminal to confirm whether the "
                                "payment went through.");
    EXPECT_TRUE(state->outcomeInDoubt());
    EXPECT_TRUE(state->safeRetryHidden());
    // The row may be written after the message is shown, so the outbox is polled until it has one.
    ASSERT_TRUE(kbtest::waitUntil([] { return !kbtest::wait(PaymentOutbox::pending()).isEmpty(); }));
    const DbRow row = kbtest::wait(PaymentOutbox::pending()).first();
    EXPECT_EQ(row.value("req_id").toString(), "123456789");
    EXPECT_TRUE(row.value("card_json").toString().contains("************0010"));
    EXPECT_FALSE(row.value("card_json").toString().contains("AMEX"));
    EXPECT_EQ(stored(S::kPaymentDataKey), earlier) << "the preferences are left alone";
}

TEST(PayCardResult, MaskedNumbersAndAmountsAreNormalised)
{
    // The last ten characters are kept and those before them become stars: 4761739001010010 has
    // 16, so six stars precede 9001010010. A number of ten or fewer, such as 401234, stays whole.
    // A tip of "null" in either case becomes "0", and blanks around an amount are dropped.
    const struct {
        QString pan;
        QString tip;
        QString card;
        QString storedTip;
    } cases[] = {
        {"4761739001010010", "null", "******9001010010", "0"},
        {"401234", " 1.50 ", "401234", "1.50"},
        {"", "NULL", "", "0"},
    };
    for (const auto& c : cases) {
        Answer a;
        a.host = QJsonObject{{"tipAmount", c.tip}};
        a.payment = QJsonObject{{"maskedPan", c.pan}};
        const QJsonObject j =
            QJsonDocument::fromJson(S::paymentDataJson(a.frame(), "1").toUtf8()).object();
        EXPECT_EQ(j.value("cardNum").toString(), c.card);
        EXPECT_EQ(j.value("tip_amount").toString(), c.storedTip);
    }
    // The note in brackets after the approving word is dropped, so a sale verified on the terminal
    // stores the same host response as an ordinary approval.
    Answer verified;
    verified.host = QJsonObject{{"responseText", "APPROVED (VERIFIED ON TERMINAL)"}};
    EXPECT_TRUE(S::printDataJson(verified.frame(), "CAD").contains(R"("hostResponse":"APPROVED")"));
}

} // namespace
