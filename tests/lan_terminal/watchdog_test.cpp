// The card transaction watchdog: masking, the bounded record, the harvest of brand, entry mode
// and state, and the stall and recovery reports as support receives them.

#include "lan_fixture.h"

#include "../error_reporting/reporting_fixture.h"
#include "services/terminal_watchdog.h"

namespace {

// The tests share the one instance that TerminalWatchdog::instance() returns, so a transaction
// left open by one test would still be running in the next. Both fixtures below therefore call
// end() in TearDown, and a test that opens a transaction outside them has to close it itself.
TerminalWatchdog& watchdog()
{
    return TerminalWatchdog::instance();
}

struct MaskCase {
    const char* in;
    const char* out;
};

class Masking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masking, CardNumbersAreMaskedAndOtherNumbersLeftAlone)
{
    EXPECT_EQ(TerminalWatchdog::redact(QString::fromUtf8(GetParam().in)),
              QString::fromUtf8(GetParam().out));
}

// A run of 12 digits is masked down to its first two and last four, while 11 or 20 digits stay as
// they are. A single space or hyphen between digits does not break a run, but a double space does,
// and a letter touching the digits stops the mask. The grouped 20-digit case also proves that no
// shorter stretch inside a long number gets masked.
INSTANTIATE_TEST_SUITE_P(
    Runs, Masking,
    ::testing::Values(
        MaskCase{"pan=4111111111111111 ok", "pan=41****REDACTED****1111 ok"},
        MaskCase{"pan=4111 1111 1111 1111", "pan=41****REDACTED****1111"},
        MaskCase{"pan=4111-1111-1111-1234,", "pan=41****REDACTED****1234,"},
        MaskCase{"twelve 123456789012", "twelve 12****REDACTED****9012"},
        MaskCase{"eleven 12345678901", "eleven 12345678901"},
        MaskCase{"twenty 12345678901234567890", "twenty 12345678901234567890"},
        MaskCase{"twenty 1234 5678 9012 3456 7890", "twenty 1234 5678 9012 3456 7890"},
        MaskCase{"in a word ref4111111111111111x", "in a word ref4111111111111111x"},
        MaskCase{"spaced 4111  1111  1111  1111", "spaced 4111  1111  1111  1111"},
        MaskCase{"", ""}));

class WatchdogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // This also runs after a test that never called begin(), so end() has to accept being
        // called with no transaction open.
        watchdog().end("test over");
        kbtest::processEvents();
    }
};

TEST_F(WatchdogTest, KeepsTheLast200EventsMasked)
{
    watchdog().begin(25.0, "sale", QString("123456789.0"), "123456789");
    // The 201 notes overfill a record of 200 by one, so n=1 drops out and n=2 comes first.
    // Anything begin() had recorded would be older still and gone too.
    for (int i = 1; i <= 201; ++i) {
        // A field whose QVariant is invalid is left out of the detail, which is why the expected
        // text stops after pan.
        watchdog().note("rx_chunk", {{"n", i}, {"pan", "5500000000000004"}, {"none", QVariant()}});
    }
    ASSERT_EQ(watchdog().events().size(), 200u);
    EXPECT_EQ(watchdog().events().front().detail, "n=2 pan=55****REDACTED****0004");
    EXPECT_EQ(watchdog().events().back().detail, "n=201 pan=55****REDACTED****0004");
    // The card number alone gives no brand, although each of these chunks carried one.
    EXPECT_EQ(watchdog().cardType(), std::nullopt);
}

TEST_F(WatchdogTest, HarvestsBrandEntryModeAndLastState)
{
    watchdog().begin(std::nullopt, "sale", std::nullopt, "1");
    watchdog().note("frame_sent", {{"text", "MASTERCARD APPROVED"}}); // not harvested
    EXPECT_EQ(watchdog().cardType(), std::nullopt);
    // The brand is taken as VISA although "Debit" comes first, and the entry mode is stored in
    // capitals. READYING yields no state, just as TERMINAL_TIMEOUT further down leaves APPROVED
    // standing.
    watchdog().note("rx_chunk", {{"preview", "Debit card VISA contactless READYING"}});
    EXPECT_EQ(watchdog().cardType(), "VISA");
    EXPECT_EQ(watchdog().entryMode(), "CONTACTLESS");
    EXPECT_EQ(watchdog().lastTerminalState(), std::nullopt);
    // The first brand found is kept for the transaction, so MasterCard does not replace VISA here,
    // whereas the state follows the latest one seen: APPROVED now, DECLINED after the
    // acknowledgement.
    watchdog().note("approval_like_seen", {{"text", "MasterCard APPROVED"}});
    EXPECT_EQ(watchdog().cardType(), "VISA");
    EXPECT_EQ(watchdog().lastTerminalState(), "APPROVED");
    watchdog().note("rx_chunk", {{"text", "TERMINAL_TIMEOUT"}});
    EXPECT_EQ(watchdog().lastTerminalState(), "APPROVED");
    watchdog().note("terminal_ack_received", {{"text", "declined"}});
    EXPECT_EQ(watchdog().lastTerminalState(), "DECLINED");
}

TEST_F(WatchdogTest, NotesOutsideATransactionAreIgnored)
{
    watchdog().note("rx_chunk", {{"text", "VISA"}});
    EXPECT_FALSE(watchdog().active());
    EXPECT_TRUE(watchdog().events().empty());
}

class WatchdogReportTest : public ReportingTest {
protected:
    void TearDown() override
    {
        watchdog().end("test over");
        ReportingTest::TearDown();
    }
};

TEST_F(WatchdogReportTest, AStallThenARecoveryReachSupport)
{
    startSmtp();
    configure();
    watchdog().begin(25.0, "sale", QString("123456789.0"), "123456789");
    watchdog().note("frame_sent", {{"command", "Sale"}});
    kbtest::clock().advance(12s);
    watchdog().note("rx_chunk", {{"preview", "{\"payment\":{\"cardType\":\"VISA\",\"maskedPan\":"
                                             "\"4111 1111 1111 1111\"}}"}});
    kbtest::clock().advance(78s); // 90 s
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(waitForIdle());
    const SmtpReceivedMessage stalled = smtp().messages().at(0);
    EXPECT_TRUE(stalled.body.contains("CARD TERMINAL STALL: Card terminal has not responded for "
                                      "90s (sale, $25.0)"));
    EXPECT_TRUE(stalled.body.contains("Kind: STALLED"));
    EXPECT_TRUE(stalled.body.contains("Platform: macos"));
    EXPECT_TRUE(stalled.body.contains("Card type   : VISA"));
    EXPECT_TRUE(stalled.body.contains("Invoice     : 123456789.0"));
    // The first figure counts from the start and the second from the event before. frame_sent was
    // noted at 0 s and this chunk at 12 s, so both read 12000.
    EXPECT_TRUE(stalled.body.contains("  12000ms (+ 12000ms)  rx_chunk  preview="));
    EXPECT_TRUE(stalled.body.contains("41****REDACTED****1111"));
    EXPECT_FALSE(stalled.body.contains("4111 1111 1111 1111"));
    EXPECT_TRUE(kbtest::loggedContaining("🚨 [TERMINAL_WATCHDOG] STALLED — Card terminal has not "
                                         "responded for 90s (sale, $25.0)"));

    kbtest::clock().advance(5s); // 95 s: the transaction ends
    watchdog().end("approved");
    EXPECT_FALSE(watchdog().active());
    kbtest::clock().advance(300s); // past the reporter's cool-down between e-mails
    ASSERT_TRUE(waitForMessages(2));
    const SmtpReceivedMessage recovered = smtp().messages().at(1);
    EXPECT_TRUE(recovered.body.contains(
        "Card transaction recovered after 95s (outcome: approved)"));
    EXPECT_TRUE(recovered.body.contains("Kind: RECOVERED"));
    // The total is the sum of the clock steps: 12 + 78 + 5 = 95 s. The 300 s that follow come
    // after end() and add nothing to it.
    EXPECT_TRUE(recovered.body.contains("watchdog_end  outcome=approved totalMs=95000"));
    EXPECT_FALSE(recovered.body.contains("STILL_STUCK"));
}

TEST_F(WatchdogReportTest, ATransactionEndedAt30sFilesNothing)
{
    startSmtp();
    configure();
    watchdog().begin(std::nullopt, "refund", std::nullopt, "77");
    kbtest::clock().advance(30s);
    watchdog().end("approved");
    kbtest::clock().advance(600s);
    // The condition is never true, so the wait lasts its full 100 ms and gives a wrongly filed
    // report time to show up before the queue and the mailbox are checked.
    kbtest::waitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(smtp().messages().isEmpty());
    EXPECT_TRUE(service().queue().isEmpty());
}

} // namespace
