// The ledger health answer, its wording, the shared service and the banner.
#include "../retail/books_fixture.h"
#include "functions/common_functions.h"
#include "retail/accounting/ledger_health.h"

#include <QJsonArray>
#include <QLabel>
#include <QVBoxLayout>

using books::Answer;
using namespace std::chrono_literals;

namespace {

// ---- The answer and its headline, without a display

struct HeadlineCase {
    // Used unchanged as the GoogleTest parameter name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    QJsonObject data;
    // The two flags are what reading `data` must give, not what was sent: "enabled" given as the
    // string "true" is expected to read as false.
    bool enabled;
    bool healthy;
    QString headline;
};

class HealthHeadlineTest : public ::testing::TestWithParam<HeadlineCase> {};

TEST_P(HealthHeadlineTest, ReadsTheAnswerAndWordsIt)
{
    const HeadlineCase& c = GetParam();
    const std::optional<LedgerHealth> h = LedgerHealth::fromJson(c.data);
    // fromJson gives nothing when it refuses an answer, so this stops the test before the checks
    // below use the value.
    ASSERT_TRUE(h);
    EXPECT_EQ(h->enabled, c.enabled);
    EXPECT_EQ(h->healthy, c.healthy);
    EXPECT_EQ(h->headline(), c.headline);
}

// Makes an answer from a ledger that is on but unhealthy, the state in which the headline lists
// its parts. The flags are inserted last, so they replace any that `more` already holds.
QJsonObject enabledWith(QJsonObject more)
{
    more.insert(QStringLiteral("enabled"), true);
    more.insert(QStringLiteral("healthy"), false);
    return more;
}

// Only an account whose `balanced` is exactly false counts as untied. The null, the true and the
// element that is no object are passed over, which leaves "Sales tax and Payroll".
const QJsonArray kControls{
    QJsonObject{{"label", "Sales tax"}, {"balanced", false}},
    QJsonObject{{"label", "Receivable"}, {"balanced", QJsonValue::Null}},
    QJsonObject{{"label", "Bank"}, {"balanced", true}},
    QJsonObject{{"label", "Payroll"}, {"balanced", false}},
    QJsonValue("not an object"),
};

INSTANTIATE_TEST_SUITE_P(
    Answers, HealthHeadlineTest,
    ::testing::Values(
        HeadlineCase{"healthy_but_off", QJsonObject{{"enabled", false}, {"healthy", true}}, false,
                     true, "Nothing is reaching the ledger"},
        HeadlineCase{"no_data_reads_as_off", QJsonObject{}, false, false,
                     "Nothing is reaching the ledger"},
        HeadlineCase{"flags_only_when_exactly_true",
                     QJsonObject{{"enabled", "true"}, {"healthy", 1}}, false, false,
                     "Nothing is reaching the ledger"},
        HeadlineCase{"unhealthy_with_no_parts", enabledWith({}), true, false,
                     "The books tie out"},
        HeadlineCase{"unposted_and_legacy",
                     enabledWith({{"unposted_count", 3}, {"legacy_rows", 2}}), true, false,
                     "3 document(s) not posted \u00B7 2 legacy row(s)"},
        HeadlineCase{"untied_controls", enabledWith({{"control_accounts", kControls}}), true,
                     false, "Sales tax and Payroll do not tie out"},
        HeadlineCase{"every_part_in_order",
                     enabledWith({{"legacy_rows", 1},
                                  {"mismatched_count", 4},
                                  {"mismatched_total", "12.5"},
                                  {"unposted_count", 2.9},
                                  {"control_accounts", QJsonArray{QJsonObject{{"balanced", false}}}}}),
                     true, false,
                     "2 document(s) not posted \u00B7 4 posted for the wrong amount \u00B7 A "
                     "control account do not tie out \u00B7 1 legacy row(s)"},
        HeadlineCase{"null_counts_and_odd_lists",
                     enabledWith({{"unposted_count", QJsonValue::Null},
                                  {"control_accounts", "none"},
                                  {"notes", QJsonObject{}}}),
                     true, false, "The books tie out"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LedgerHealthReadTest, KeepsTheFiguresAndNotesAndRefusesCountsThatAreNotNumbers)
{
    const std::optional<LedgerHealth> h = LedgerHealth::fromJson(
        enabledWith({{"mismatched_total", "-40.25"},
                     {"notes", QJsonArray{"Re-post the documents.", 7, QJsonValue::Null}}}));
    ASSERT_TRUE(h);
    EXPECT_DOUBLE_EQ(h->mismatchedTotal, -40.25);
    // Each note is turned into text and none is dropped: the number 7 becomes "7" and the null an
    // empty string, so the list keeps its length.
    EXPECT_EQ(h->notes, QStringList({"Re-post the documents.", "7", ""}));
    // An amount that cannot be read becomes zero and the answer is still accepted. The counts
    // below are stricter, as one bad count refuses the whole answer.
    EXPECT_EQ(LedgerHealth::fromJson(enabledWith({{"mismatched_total", "n/a"}}))->mismatchedTotal,
              0.0);

    // A list of pairs and not an object, because `unposted_count` appears twice. 1e12 is a number
    // but far beyond a 32-bit int, which ends near 2.1 billion, and it is refused like the text. A
    // null count is different: the cases above read it as zero.
    const std::pair<const char*, QJsonValue> unreadable[] = {
        {"unposted_count", "three"},
        {"mismatched_count", QJsonObject{}},
        {"legacy_rows", true},
        {"unposted_count", 1e12},
    };
    for (const auto& [key, value] : unreadable) {
        // Names the key in a failure message, since all the rounds share one check.
        SCOPED_TRACE(key);
        EXPECT_FALSE(LedgerHealth::fromJson(enabledWith({{key, value}})));
    }
}

// ---- The service and the banner against the books stand-in

QJsonObject healthReply(const QJsonObject& data)
{
    // Wraps the figures the way the backend sends them, with the answer proper under `data`.
    return QJsonObject{{"success", true}, {"data", data}};
}

// Drives the shared service through one backend path: answer sets what the next reads get, and
// requests counts how many reads really went out. That count is how the tests tell a skipped
// refresh from one that was sent.
class LedgerHealthServiceTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The standing answer for tests that set none of their own; its headline is "3 document(s)
        // not posted · 2 legacy row(s)".
        answer(enabledWith({{"unposted_count", 3}, {"legacy_rows", 2}}));
    }

    // Replaces the answer for later reads, and one answer serves any number of them. A delay keeps
    // a request open long enough for a test to look at the state in between.
    void answer(const QJsonObject& data, int delayMs = 0)
    {
        backend->setAnswer(QStringLiteral("accounting/health"),
                           Answer::json(200, healthReply(data)).after(delayMs));
    }

    // Counts from the start of the test, so the expected numbers add up from step to step.
    int requests() const
    {
        return static_cast<int>(backend->exchanges(QStringLiteral("accounting/health")).size());
    }
};

TEST_F(LedgerHealthServiceTest, AsksAtMostEvery180SecondsUnlessForcedAndOneAtATime)
{
    // Before any answer the service gives a value that raises no alarm. An empty answer from the
    // backend is different and reads as a ledger that is off.
    EXPECT_EQ(LedgerHealthService::value().headline(), "The books tie out"); // the default
    kbtest::wait(LedgerHealthService::refresh());
    ASSERT_EQ(requests(), 1);
    EXPECT_EQ(LedgerHealthService::value().headline(),
              "3 document(s) not posted \u00B7 2 legacy row(s)");

    // The test clock is moved by hand, so no real time passes. At 179 seconds the last answer
    // still serves; 2 more make 181, past the limit of 180, and the next refresh asks again.
    kbtest::clock().advance(179s);
    kbtest::wait(LedgerHealthService::refresh());
    EXPECT_EQ(requests(), 1);
    kbtest::clock().advance(2s);
    kbtest::wait(LedgerHealthService::refresh());
    EXPECT_EQ(requests(), 2);

    // A forced read while one runs starts none; the running one tells the listeners.
    int told = 0;
    // Subscribed only now, so the two reads above are not counted.
    LedgerHealthService::subscribe([&told] { ++told; });
    // The 300 ms delay holds the first forced read open while the second is made. Without it the
    // first could finish early and the overlap would not be tested.
    answer(enabledWith({{"legacy_rows", 5}}), 300);
    bool firstDone = false;
    LedgerHealthService::refresh(true).then([&firstDone] { firstDone = true; });
    ASSERT_TRUE(LedgerHealthService::busy());
    kbtest::wait(LedgerHealthService::refresh(true));
    // The second call may return before the running read is done, so the test waits for the first
    // one before it counts. Two earlier requests and this one make three.
    ASSERT_TRUE(kbtest::waitUntil([&] { return firstDone; }));
    EXPECT_EQ(requests(), 3);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(LedgerHealthService::busy());
    EXPECT_EQ(LedgerHealthService::value().headline(), "5 legacy row(s)");
}

TEST_F(LedgerHealthServiceTest, AFailedOrUnreadableAnswerKeepsTheLastOneAndRaisesNothing)
{
    kbtest::wait(LedgerHealthService::refresh());
    const std::optional<qint64> at = LedgerHealthService::checkedAtMs();
    ASSERT_TRUE(at);

    // The reply itself succeeds with status 200, but the count is no number, so reading it gives
    // nothing and the service keeps the 3 it had.
    answer(enabledWith({{"unposted_count", "lots"}}));
    // Emptied so that the tag looked for below can only come from this read.
    kbtest::clearLogs();
    // Forced because the good answer has only just arrived, and a plain refresh within 180 seconds
    // would send nothing.
    EXPECT_NO_THROW(kbtest::wait(LedgerHealthService::refresh(true)));
    EXPECT_FALSE(LedgerHealthService::busy());
    EXPECT_EQ(LedgerHealthService::value().unpostedCount, 3);
    EXPECT_EQ(LedgerHealthService::checkedAtMs(), at);
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[LEDGER_HEALTH]")));

    // The other kind of failure: the backend itself reports an error, and there are no figures to
    // read.
    backend->setAnswer(QStringLiteral("accounting/health"),
                       Answer::json(503, QJsonObject{{"msg", "down"}}));
    kbtest::wait(LedgerHealthService::refresh(true));
    EXPECT_EQ(LedgerHealthService::value().unpostedCount, 3);
    // All three reads went out, so the old value was kept in spite of the failures and not because
    // the requests were skipped.
    EXPECT_EQ(requests(), 3);
    EXPECT_EQ(LedgerHealthService::checkedAtMs(), at);
}

TEST_F(LedgerHealthServiceTest, AReplyWithoutDataReadsAsAnEmptyAnswer)
{
    backend->setAnswer(QStringLiteral("accounting/health"),
                       Answer::json(200, QJsonObject{{"success", true}, {"data", "nothing"}}));
    // Asks through the API directly, without the service, to show where the text under `data`
    // turns into an empty object: the call still counts as successful.
    const auto raw = kbtest::wait(api().accountingHealth());
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(*raw.data(), QJsonObject());
    kbtest::wait(LedgerHealthService::refresh());
    // An answer is on record, unlike before the first read, and its missing flag reads as off.
    ASSERT_TRUE(LedgerHealthService::last());
    EXPECT_FALSE(LedgerHealthService::last()->enabled);
}

TEST_F(LedgerHealthServiceTest, TheBannerShowsTheProblemAndWhatToDoUntilSignOut)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // The 200 ms delay leaves time to check the banner before its answer arrives.
    answer(enabledWith({{"unposted_count", 3},
                        {"legacy_rows", 2},
                        {"notes", QJsonArray{"Re-post from the posting setup.", "Then refresh."}}}),
           200);
    auto* banner = new LedgerHealthBanner;
    // The layout makes the window the banner's parent, so the window deletes it at the end of the
    // test.
    column->addWidget(banner);
    window.show();
    // No answer yet: no space taken.
    EXPECT_EQ(banner->maximumHeight(), 0);
    // The test never calls refresh up to here, so the single request counted below comes from the
    // banner itself.
    ASSERT_TRUE(kbtest::waitUntil([&] { return banner->maximumHeight() > 0; }));
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(banner->headlineText(), "3 document(s) not posted \u00B7 2 legacy row(s)");
    EXPECT_TRUE(banner->styleSheet().contains("#B45309"));
    EXPECT_EQ(banner->toggleText(), "What to do \u25BE");
    // Folded, the banner gives no detail lines even though the answer has notes.
    EXPECT_TRUE(banner->detailLines().isEmpty());

    QTest::mouseClick(banner, Qt::LeftButton);
    EXPECT_EQ(banner->toggleText(), "Hide \u25B4");
    EXPECT_EQ(banner->detailLines(),
              QStringList({"\u00B7  Re-post from the posting setup.", "\u00B7  Then refresh."}));

    // A second banner shares the answer and asks nothing; its own flag starts folded.
    auto* second = new LedgerHealthBanner;
    column->addWidget(second);
    second->show();
    // Lets the event loop run, so that a request the second banner might have started would show
    // in the count.
    kbtest::processEvents();
    EXPECT_EQ(requests(), 1);
    EXPECT_FALSE(second->expanded());

    // Off: red, and the fallback line when there are no notes.
    answer(QJsonObject{{"enabled", false}, {"healthy", true}});
    // The clock has not moved, so the read must be forced. The first banner is still unfolded from
    // the click above, which is why its detail lines can be checked without another one.
    kbtest::wait(LedgerHealthService::refresh(true));
    EXPECT_EQ(banner->headlineText(), "Nothing is reaching the ledger");
    EXPECT_TRUE(banner->styleSheet().contains("#C22F2F"));
    EXPECT_EQ(banner->detailLines(),
              QStringList({"The ledger does not agree with the documents."}));

    // A ledger that is on and healthy leaves nothing to show, so the banner folds to zero height.
    answer(QJsonObject{{"enabled", true}, {"healthy", true}});
    kbtest::wait(LedgerHealthService::refresh(true));
    EXPECT_EQ(banner->maximumHeight(), 0);

    // Brings the banner back after the healthy answer. Without this its height would already be
    // zero, and the check after signing out would prove nothing.
    answer(QJsonObject{{"enabled", false}});
    kbtest::wait(LedgerHealthService::refresh(true));
    ASSERT_GT(banner->maximumHeight(), 0);
    // A banner that is gone stops listening: sign-out's clear reaches only the one left.
    delete second;
    // Signing out has to reach the remaining banner through its subscription. A deleted banner
    // still on the list would be called here after its end.
    kbtest::wait(CommonFunctions::logoutFunc(false));
    EXPECT_EQ(banner->maximumHeight(), 0);
}

} // namespace
