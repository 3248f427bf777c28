/*
 * Checks daily counters and time marks that DiagCounters keeps as text in the preferences. The
 * counters are one JSON object that maps a day to an object of counts. Tests seed that text
 * directly, bump through the class and read the text back, so they fix the stored format as well
 * as the results. The day comes from the test clock's local time.
 */
#include "harness.h"
#include "support/diag_counters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The fake clock starts on 2026-01-15, local time.
const QString kToday = QStringLiteral("2026-01-15");

// Absent text and text that is not a JSON object both come back as an empty object.
QJsonObject storedDays()
{
    const auto text = kbtest::prefs().getString(DiagCounters::countersKey);
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

void store(const QString& text)
{
    kbtest::wait(kbtest::prefs().setString(DiagCounters::countersKey, text));
}

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(DiagCounters, BumpsCountTodayBesideOtherCounters)
{
    store(QStringLiteral(
        R"({"2026-01-15":{"card_declined":4,"sale_timeout":2.7,"auto_replay":"x"}})"));
    // A stored value is made whole before adding: 2.7 becomes 2 and then 3, where rounding would
    // give 4. The text "x" counts as 0, so its bump gives 1.
    kbtest::wait(DiagCounters::bump(QStringLiteral("card_approved")));
    kbtest::wait(DiagCounters::bump(QStringLiteral("sale_timeout")));
    kbtest::wait(DiagCounters::bump(QStringLiteral("auto_replay")));
    EXPECT_EQ(storedDays(),
              parse(R"({"2026-01-15":{"card_declined":4,"sale_timeout":3,"auto_replay":1,
                        "card_approved":1}})"));
}

TEST(DiagCounters, UnreadableStoreStartsAfresh)
{
    // The last three are valid JSON but not objects, and must be replaced like broken text.
    for (const char* stored : {"", "{not json", "[1,2]", "42", "\"text\""}) {
        store(QString::fromUtf8(stored));
        kbtest::wait(DiagCounters::bump(QStringLiteral("sale_stuck")));
        EXPECT_EQ(storedDays(), parse(R"({"2026-01-15":{"sale_stuck":1}})")) << stored;
    }
}

TEST(DiagCounters, AnEighthDayDropsTheOldest)
{
    // Seven days are stored in mixed order; the 15th makes eight, so the 8th goes, being the
    // earliest date and not the first one written.
    store(QStringLiteral(R"({"2026-01-14":{"a":1},"2026-01-08":{"a":1},"2026-01-09":{"a":2},
        "2026-01-10":{"a":3},"2026-01-11":{"a":4},"2026-01-12":{"a":5},"2026-01-13":{"a":6}})"));
    kbtest::wait(DiagCounters::bump(QStringLiteral("a"))); // today, the 15th
    QJsonObject days = storedDays();
    EXPECT_EQ(days.keys(), (QStringList{"2026-01-09", "2026-01-10", "2026-01-11", "2026-01-12",
                                        "2026-01-13", "2026-01-14", kToday}));

    // Past local midnight the next bump opens a new day.
    kbtest::clock().advance(14h);
    kbtest::wait(DiagCounters::bump(QStringLiteral("a")));
    days = storedDays();
    EXPECT_EQ(days.size(), 7);
    EXPECT_FALSE(days.contains(QStringLiteral("2026-01-09")));
    EXPECT_EQ(days.value(QStringLiteral("2026-01-16")).toObject(), parse(R"({"a":1})"));
}

TEST(DiagCounters, BumpsStartedTogetherBothCount)
{
    // The second bump starts before the first is awaited; if both read the same old value, the
    // count would end at 1.
    auto first = DiagCounters::bump(QStringLiteral("verify_charged"));
    auto second = DiagCounters::bump(QStringLiteral("verify_charged"));
    kbtest::wait(std::move(first));
    kbtest::wait(std::move(second));
    EXPECT_EQ(storedDays(), parse(R"({"2026-01-15":{"verify_charged":2}})"));
}

TEST(DiagCounters, AllListsNewestDayFirst)
{
    EXPECT_TRUE(DiagCounters::all().isEmpty());
    store(QStringLiteral("{broken"));
    EXPECT_TRUE(DiagCounters::all().isEmpty());

    // The 14th has no counters but is still listed as a day.
    store(QStringLiteral(R"({"2026-01-13":{"a":1},"2026-01-15":{"b":2},"2026-01-14":{}})"));
    const QList<DiagCounterDay> days = DiagCounters::all();
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[0].day, kToday);
    EXPECT_EQ(days[0].counters, parse(R"({"b":2})"));
    EXPECT_EQ(days[1].day, QStringLiteral("2026-01-14"));
    EXPECT_EQ(days[2].day, QStringLiteral("2026-01-13"));
    EXPECT_EQ(days[2].counters, parse(R"({"a":1})"));
}

TEST(DiagCounters, MarkStoresTheLocalTime)
{
    EXPECT_FALSE(DiagCounters::readMark(QStringLiteral("app_start")).has_value());
    // 10:00:00 plus 90.250 s is 10:01:30.250, so the milliseconds are kept.
    kbtest::clock().advance(90'250ms);
    kbtest::wait(DiagCounters::mark(QStringLiteral("app_start")));
    EXPECT_EQ(DiagCounters::readMark(QStringLiteral("app_start")),
              QStringLiteral("2026-01-15T10:01:30.250"));
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("diag_mark_app_start")),
              QStringLiteral("2026-01-15T10:01:30.250"));
}

} // namespace
