// The LAN card dialog's exchange with the terminal: the wire messages, the ACK guard and the
// silent reconnects, BUSY and READY, stale and late answers, the receipt-field probe and the
// release of the terminal at the end of an exchange.

#include "pay_fixture.h"

#include "functions/terminal_plus.h"
#include "services/terminal_watchdog.h"
#include "platform/preference_store.h"

#include <QFile>

namespace {

using namespace paytest;
using S = GlobalPaymentStatusState;

// An unreadable file gives empty bytes, so a missing golden file shows up as a failed comparison
// that names it.
QByteArray golden(const QString& name)
{
    QFile f(kbtest::testDataPath("lan_terminal/data/" + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(PayFrames, SaleAckAndCancelMatchTheirGoldenFrames)
{
    // The two sale cases differ only in the last argument of saleRequestJson, so their golden
    // files pin down what that flag changes on the wire.
    const struct {
        const char* file;
        QString frame;
    } cases[] = {
        {"sale.bin", terminal_frames::frame(S::saleRequestJson("7", "123456789", "10.00", true))},
        {"sale_no_receipt.bin",
         terminal_frames::frame(S::saleRequestJson("7", "123456789", "10.00", false))},
        {"dialog_ack.bin", terminal_frames::frame(S::ackJson())},
        {"dialog_cancel.bin", terminal_frames::frame(S::cancelJson("7", "123456789"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.frame.toUtf8(), golden(c.file)) << c.file;
    }
}

class ExchangeTest : public PayTest {};

// Each round is 4 s of waiting for the ACK and a 1,500 ms pause. The sale therefore goes out at 0,
// 5.5, 11 and 16.5 s, and the exchange fails at 20.5 s when the fourth wait ends.
TEST_F(ExchangeTest, WithoutAnAckTheRequestGoesThreeTimesMoreOnNewConnectionsThenFails)
{
    start();
    ASSERT_EQ(term->sales(), 1);
    // saleInputs() gives the id as "123456789.0"; the wire carries it without the decimal part.
    EXPECT_EQ(term->lastSale().value("data").toObject().value("requestId").toString(), "123456789");
    for (int resend = 1; resend <= 3; ++resend) {
        advance(4s);
        EXPECT_EQ(term->drops, resend);
        EXPECT_EQ(term->sales(), resend) << "not before the 1,500 ms pause";
        advance(1500ms);
        EXPECT_EQ(term->sales(), resend + 1);
        EXPECT_EQ(term->ensureCalls, resend + 1);
    }
    // A resend is the same sale, so it has to keep its request id and must not look like a new
    // charge.
    for (const QJsonObject& m : term->messages()) {
        EXPECT_EQ(m.value("data").toObject().value("requestId").toString(), "123456789");
    }
    advance(4s);
    EXPECT_EQ(term->sales(), 4);
    EXPECT_EQ(state->message(), S::kNoAckText);
    EXPECT_TRUE(state->handled());
    // The terminal acknowledged none of the four requests, so the failure is not reported as a
    // possible charge.
    EXPECT_FALSE(state->outcomeInDoubt());
}

TEST_F(ExchangeTest, BusyWaitsForReadyAndSendsTheSameRequestAgain)
{
    // No ACK is sent in this test. Each BUSY and READY pair adds one sale, so three pairs bring
    // the count from 1 to 4.
    start();
    for (int busy = 1; busy <= 3; ++busy) {
        term->bare("BUSY");
        EXPECT_EQ(state->busyAttempts(), busy);
        EXPECT_EQ(state->recoveryNote(), "Terminal is finishing the last transaction…");
        advance(4s); // the ACK guard is off while waiting for READY
        EXPECT_EQ(term->drops, 0);
        term->bare("READY");
        EXPECT_EQ(term->sales(), busy + 1);
        EXPECT_EQ(state->recoveryNote(), "Terminal ready — ask the customer to tap or insert again.");
    }
    // A fourth BUSY only completes the idle wait; the ACK guard then decides.
    term->bare("BUSY");
    EXPECT_EQ(state->busyAttempts(), 3);
    EXPECT_EQ(state->idleSource(), "BUSY");
    advance(4s);
    EXPECT_TRUE(kbtest::loggedContaining("[GLOBAL_PAY] no_ack_auto_retry"));
    EXPECT_EQ(term->drops, 1);
}

// The limit is checked to the millisecond: still silent at 29,999 ms, failed at 30,000 ms, and
// without a resend in between.
TEST_F(ExchangeTest, BusyWithoutReadyEndsAfterThirtySeconds)
{
    start();
    term->bare("BUSY");
    advance(29'999ms);
    EXPECT_TRUE(state->message().isEmpty());
    advance(1ms);
    EXPECT_EQ(state->message(), S::kBusyText);
    EXPECT_EQ(term->sales(), 1);
}

// The ACK is the dividing line. Before it a broken connection leads to a quiet resend; after it
// the card may have been charged, so the dialog reports the lost connection and marks the outcome
// as in doubt.
TEST_F(ExchangeTest, SocketErrorReconnectsBeforeTheAckAndLosesTheSaleAfterIt)
{
    start();
    term->error("reset by peer");
    advance(1500ms);
    EXPECT_EQ(term->ensureCalls, 2);
    EXPECT_EQ(term->sales(), 2);
    EXPECT_TRUE(state->message().isEmpty());

    term->bare("ACK");
    term->error("reset by peer");
    EXPECT_EQ(state->message(), S::kConnectionLostText);
    EXPECT_TRUE(state->outcomeInDoubt());
    EXPECT_TRUE(state->handled());
    // The length of the reconnect pause seen above. No further ensure() within it shows that the
    // acknowledged sale is not sent again.
    advance(1500ms);
    EXPECT_EQ(term->ensureCalls, 2);
}

// An ordinary address gets a first attempt and two more, 1,500 ms apart. A loopback address ends
// after the first attempt with its own message, and in both cases no sale is written.
TEST_F(ExchangeTest, RefusedConnectionsRetrySilentlyExceptOnAMistakenLoopback)
{
    const struct {
        QString address;
        int connects;
        QString text;
    } cases[] = {
        {"10.0.0.5", 3, S::kRefusedText},
        {"127.0.0.1", 1, *TerminalPlus::connectFailureMessage("127.0.0.1", false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // A new terminal starts its counters at zero. It has to be in place before start(),
        // because the connector keeps the one it is given there.
        term = std::make_shared<FakeTerminal>();
        term->ensureOk = false;
        GlobalPayInputs in = saleInputs();
        in.ipAddress = c.address;
        start(in);
        advance(1500ms);
        advance(1500ms);
        EXPECT_EQ(term->ensureCalls, c.connects);
        EXPECT_EQ(state->message(), c.text);
        EXPECT_EQ(term->sales(), 0);
        state.reset();
    }
}

// The answer carries request id 999 while the dialog waits for 123456789. It gets its ACK, but
// neither the result nor the handled flag changes, so the sale goes on waiting.
TEST_F(ExchangeTest, AnAnswerForAnotherRequestIsAcknowledgedAndIgnored)
{
    startAcked();
    Answer other = approval();
    other.requestId = "999";
    term->send(other.frame());
    EXPECT_EQ(term->acks(), 1);
    EXPECT_FALSE(state->handled());
    EXPECT_TRUE(state->resultMsg().isEmpty());
    EXPECT_TRUE(kbtest::loggedContaining("[GLOBAL_PAY] stale_exchange_acked"));
    // A second ACK from the terminal changes nothing.
    term->bare("ACK");
    EXPECT_TRUE(state->acked());
}

TEST_F(ExchangeTest, EveryLineGoesToTheWatchdogWithCardNumbersMasked)
{
    startAcked();
    Answer a = approval();
    a.host["responseText"] = "APPROVED 4761739001010010"; // a host that echoes the card number
    term->send(a.frame());
    // Requiring one known event keeps the masking check honest: with an empty event list the loop
    // below would pass without testing anything.
    bool sawAck = false;
    for (const TerminalWatchdogEvent& e : TerminalWatchdog::instance().events()) {
        sawAck = sawAck || e.name == "terminal_ack_received";
        EXPECT_FALSE(e.detail.contains("4761739001010010")) << e.name.toStdString();
    }
    EXPECT_TRUE(sawAck);
    EXPECT_FALSE(kbtest::loggedContaining("4761739001010010"));
    // The mask keeps the first two and the last four digits, here 47 and 0010.
    EXPECT_TRUE(kbtest::loggedContaining("47****REDACTED****0010"));
}

// The failed answer settles the exchange. The approval that follows is acknowledged, which raises
// the count to 2, but it does not turn the settled failure into an approval.
TEST_F(ExchangeTest, ALateAnswerIsAcknowledgedAgain)
{
    startAcked();
    Answer failed;
    failed.result = "Failed";
    failed.host = QJsonObject{{"responseText", "HOST UNAVAILABLE"}};
    term->send(failed.frame());
    ASSERT_TRUE(state->handled());
    EXPECT_EQ(term->acks(), 1);
    term->send(approval().frame());
    EXPECT_EQ(term->acks(), 2);
    EXPECT_TRUE(kbtest::loggedContaining("[GLOBAL_PAY] late_response_reacked"));
    EXPECT_TRUE(state->resultMsg().isEmpty());
}

TEST_F(ExchangeTest, AFrameSplitOverChunksIsAssembledAndTwoInOneChunkAreTakenInOrder)
{
    start();
    const QString ack = terminal_frames::frame(R"({"message":"ACK","data":""})");
    const QString busy = terminal_frames::frame(R"({"message":"BUSY","data":""})");
    // The first chunk ends inside the ACK frame and must have no effect yet. The second holds the
    // rest of it and a whole BUSY frame; taken in the wrong order, the BUSY would come before the
    // ACK and start the wait for READY.
    term->push(ack.left(5));
    EXPECT_FALSE(state->acked());
    term->push(ack.mid(5) + busy);
    EXPECT_TRUE(state->acked());
    EXPECT_EQ(state->idleSource(), "BUSY") << "BUSY after the ACK only completes the idle wait";
    // Text that is not JSON is dropped and the exchange goes on.
    term->push(terminal_frames::frame("not json"));
    EXPECT_TRUE(kbtest::loggedContaining("[GLOBAL_PAY] frame_decode_failed"));
}

TEST_F(ExchangeTest, TheReceiveBufferIsCappedAndDropsWhatNeverFormsAFrame)
{
    startAcked();
    // Each push is 12 characters of opening text and 1,048,576 of filler. Three pushes make
    // 3,145,764 and stay under 4,194,304; the fourth makes 4,194,352 and passes it.
    const QString junk = "{\"message\":\"" + QString(1024 * 1024, 'x');
    int pushed = 0;
    // The bound of 10 ends the loop if the overflow is not logged, and the count below then fails.
    while (!kbtest::loggedContaining("[GLOBAL_PAY] receive_buffer_overflow") && pushed < 10) {
        term->push(junk);
        ++pushed;
    }
    EXPECT_EQ(pushed, 4) << "dropped once past 4 MB";
    // The exchange goes on with what comes next.
    Answer a = approval();
    term->send(a.frame());
    EXPECT_TRUE(kbtest::waitUntil([&] { return state->resultMsg() == "Approved"; }));
}

// A failure that names preDefinedReceipt as unknown is not final. The dialog acknowledges it,
// waits for READY and sends the sale again without the field, then remembers the refusal in the
// preferences with its time.
TEST_F(ExchangeTest, ARejectedReceiptFieldIsLeftOutForSevenDays)
{
    startAcked();
    ASSERT_TRUE(term->lastSale()["data"].toObject()["data"].toObject()["params"].toObject().contains(
        "preDefinedReceipt"));
    Answer rejected;
    rejected.result = "Failed";
    rejected.errorMessage = "UNKNOWN FIELD: preDefinedReceipt";
    term->send(rejected.frame());
    ASSERT_TRUE(waitAcks(1));
    term->bare("READY");
    ASSERT_EQ(term->sales(), 2);
    EXPECT_FALSE(term->lastSale()["data"].toObject()["data"].toObject()["params"].toObject().contains(
        "preDefinedReceipt"));
    // The second sale is a new request on the wire and still needs an ACK of its own.
    EXPECT_FALSE(state->acked());
    EXPECT_EQ(kbtest::prefs().getBool(S::kUnsupportedKey), true);
    const QString at = kbtest::prefs().getString(S::kProbedAtKey).value_or("");
    EXPECT_TRUE(QDateTime::fromString(at, Qt::ISODateWithMs).isValid());

    // A later run of the program: within 7 days the field stays out; after them it is sent again.
    const struct {
        std::chrono::hours after;
        bool sent;
    } runs[] = {{std::chrono::hours(6 * 24), false}, {std::chrono::hours(8 * 24), true}};
    for (const auto& run : runs) {
        // Each run begins without the old state and the remembered probe. The preferences are then
        // written again, so both runs start from the same refusal at the same time.
        state.reset();
        GlobalPaymentStatusState::resetReceiptProbe();
        kbtest::wait(kbtest::prefs().setBool(S::kUnsupportedKey, true));
        kbtest::wait(kbtest::prefs().setString(S::kProbedAtKey, at));
        // The wall clock is set relative to the stored time: 6 days is 518,400 s later and keeps
        // the field out, 8 days is 691,200 s later and lets it back in.
        kbtest::clock().setWallTime(QDateTime::fromString(at, Qt::ISODateWithMs).addSecs(run.after.count() * 3600));
        term = std::make_shared<FakeTerminal>();
        start();
        EXPECT_EQ(term->lastSale()["data"].toObject()["data"].toObject()["params"].toObject().contains(
                      "preDefinedReceipt"),
                  run.sent);
        // Once the mark has expired it is also removed, so the key exists exactly when the field
        // is left out.
        EXPECT_EQ(kbtest::prefs().contains(S::kUnsupportedKey), !run.sent);
    }
}

TEST_F(ExchangeTest, AnAcknowledgedExchangeEndsWithAnAckAndEightHundredMilliseconds)
{
    startAcked();
    ASSERT_EQ(term->begun, 1);
    // The ACK goes out at once, but the transaction ends 800 ms later. TearDown disposes the same
    // state again, so a second dispose() has to be harmless.
    state->dispose();
    EXPECT_EQ(term->acks(), 1);
    EXPECT_EQ(term->ended, 0);
    advance(799ms);
    EXPECT_EQ(term->ended, 0);
    advance(1ms);
    EXPECT_EQ(term->ended, 1);
    EXPECT_FALSE(term->listening);
    EXPECT_FALSE(term->client);
    EXPECT_EQ(term->drops, 0) << "the link's connection stays open";
}

} // namespace
