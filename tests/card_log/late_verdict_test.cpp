// Following a card request after its payment screen closed without a verdict.

#include "card_log_fixture.h"
#include "services/late_card_verdict.h"

#include <memory>

namespace {

// Script for one followed request. approveOnAsk names the ask that brings the verdict, and decline
// turns that verdict into a decline, so both outcomes share one counter.
struct ScriptedRequest {
    int asks = 0;
    int approveOnAsk = -1; // 1-based; -1: never
    bool decline = false;
};

// The script is shared with the returned callable, so the test can read the ask count while the
// follower is still using it. Before the chosen ask the answer is left at its defaults, which the
// follower takes as no verdict yet.
LateCardVerdict::Ask askFor(std::shared_ptr<ScriptedRequest> script)
{
    return [script]() -> QCoro::Task<LateCardAnswer> {
        ++script->asks;
        LateCardAnswer a;
        if (script->asks == script->approveOnAsk) {
            a.state = script->decline ? LateCardAnswer::State::declined
                                      : LateCardAnswer::State::approved;
            a.amount = QStringLiteral("18.40");
            a.entry.insert(QStringLiteral("cardType"), QStringLiteral("VISA"));
            a.entry.insert(QStringLiteral("maskedPan"), QStringLiteral("4111111111111111"));
            a.entry.insert(QStringLiteral("transactionType"), QStringLiteral("Sale"));
        }
        co_return a;
    };
}

// Steps of one second let each answer be taken in before the clock reaches the next ask; one large
// jump could run past asks that are not armed yet.
void advanceSeconds(int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        kbtest::clock().advance(std::chrono::seconds(1));
        kbtest::processEvents();
    }
}

TEST(LateCardVerdict, LateApprovalIsLoggedAndShownButNotBooked)
{
    LateCardVerdict& late = LateCardVerdict::instance();
    QStringList shown;
    late.setNoticeSink([&](const QString& t) { shown.append(t); });
    auto script = std::make_shared<ScriptedRequest>();
    script->approveOnAsk = 18; // three minutes after the close
    late.follow("000123456", "$", askFor(script));
    // Following the same reference twice must not double the asks: two followers would have made
    // 34 by second 179, not 17.
    late.follow("000123456", "$", askFor(script)); // followed once

    advanceSeconds(179);
    // Asks come every 10 seconds from 10 to 170, so 17 are done and the one at 180 brings the
    // approval.
    EXPECT_EQ(script->asks, 17);
    EXPECT_TRUE(shown.isEmpty());
    advanceSeconds(1);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{LateCardVerdict::noticeText("$", "18.40", "000123456")});
    EXPECT_EQ(shown.first(),
              "A card charge of $18.40 was approved after its payment screen closed (ref "
              "000123456). It is not recorded as a sale — check the order before charging again.");
    EXPECT_FALSE(late.isFollowing("000123456"));

    const CardLogEntries live = kbtest::wait(GlobalCardLog::all());
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live[0].value("status"), "APPROVED");
    EXPECT_EQ(live[0].value("amount"), "18.40");
    // The answer carried no invoice number; the entry gets it from the reference passed to
    // follow().
    EXPECT_EQ(live[0].value("invoiceNo"), "000123456");
    EXPECT_EQ(live[0].value("maskedPan"), "411111******1111");

    advanceSeconds(60);
    EXPECT_EQ(script->asks, 18); // no more asks once the verdict came
}

TEST(LateCardVerdict, StopsAfterTenMinutesAndIgnoresDeclines)
{
    LateCardVerdict& late = LateCardVerdict::instance();
    QStringList shown;
    late.setNoticeSink([&](const QString& t) { shown.append(t); });
    auto silent = std::make_shared<ScriptedRequest>();
    auto declined = std::make_shared<ScriptedRequest>();
    declined->approveOnAsk = 2;
    declined->decline = true;
    late.follow("A1", "$", askFor(silent));
    late.follow("B2", "$", askFor(declined));

    // Sixty asks at 10-second intervals fill the ten minutes; the extra 30 seconds would expose
    // three more if following did not stop.
    advanceSeconds(10 * 60 + 30);
    EXPECT_EQ(silent->asks, 60);
    // The decline on the second ask ends the following, yet gives neither a notice nor a log
    // entry.
    EXPECT_EQ(declined->asks, 2);
    EXPECT_FALSE(late.isFollowing("A1"));
    EXPECT_FALSE(late.isFollowing("B2"));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(kbtest::wait(GlobalCardLog::all()).isEmpty());
}

} // namespace
