/*
 * Checks the date arithmetic and the texts used to set a statement against an earlier period. Two
 * parameterized suites run tables of cases through one test body apiece: a range with the
 * comparison range expected for it, and a pair of figures with the percent text expected for them.
 * Plain tests cover the choice that has no range, the day and year helpers, and the labels in the
 * order of the choices.
 */
#include "retail/accounting/statement_compare.h"

#include <gtest/gtest.h>

namespace {

// Both ends of a range are part of it: 1 to 31 January 2025 is 31 days, and so is its previous
// period, which ends the day before the start.
struct RangeCase {
    const char* name;
    StatementCompare choice;
    QDate start, end;
    QDate priorStart, priorEnd;
};

class ComparisonRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ComparisonRangeTest, GivesTheComparisonPeriod)
{
    const RangeCase& c = GetParam();
    const std::optional<StatementRange> r = comparisonRange(c.choice, c.start, c.end);
    // This has to stop the test, because the next lines dereference the optional and that is
    // undefined when it is empty.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->start, c.priorStart);
    EXPECT_EQ(r->end, c.priorEnd);
}

// A previous period keeps the length: 30 March to 5 April 2025 is 7 days and gives 23 to 29 March.
// A previous year moves the two ends separately, and a month end stays a month end, so 28 February
// 2025 gives 29 February 2024. The case names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Periods, ComparisonRangeTest,
    ::testing::Values(
        RangeCase{"JanuaryGivesDecember", StatementCompare::previousPeriod, QDate(2025, 1, 1),
                  QDate(2025, 1, 31), QDate(2024, 12, 1), QDate(2024, 12, 31)},
        // Thirty days between the ends, not the calendar month before.
        RangeCase{"MarchInALeapYear", StatementCompare::previousPeriod, QDate(2024, 3, 1),
                  QDate(2024, 3, 31), QDate(2024, 1, 30), QDate(2024, 2, 29)},
        RangeCase{"OneDayGivesTheDayBefore", StatementCompare::previousPeriod, QDate(2024, 3, 1),
                  QDate(2024, 3, 1), QDate(2024, 2, 29), QDate(2024, 2, 29)},
        // Across the spring daylight-saving change a day is still a day.
        RangeCase{"AcrossDaylightSaving", StatementCompare::previousPeriod, QDate(2025, 3, 30),
                  QDate(2025, 4, 5), QDate(2025, 3, 23), QDate(2025, 3, 29)},
        RangeCase{"HalfAYear", StatementCompare::previousYear, QDate(2025, 1, 1),
                  QDate(2025, 6, 15), QDate(2024, 1, 1), QDate(2024, 6, 15)},
        RangeCase{"LeapFebruaryGivesTwentyEight", StatementCompare::previousYear,
                  QDate(2024, 2, 1), QDate(2024, 2, 29), QDate(2023, 2, 1), QDate(2023, 2, 28)},
        RangeCase{"MonthEndGoesToMonthEnd", StatementCompare::previousYear, QDate(2025, 2, 1),
                  QDate(2025, 2, 28), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        RangeCase{"April", StatementCompare::previousYear, QDate(2025, 4, 1), QDate(2025, 4, 30),
                  QDate(2024, 4, 1), QDate(2024, 4, 30)}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(ComparisonRange, NoComparisonHasNoRange)
{
    EXPECT_FALSE(comparisonRange(StatementCompare::none, QDate(2024, 1, 1), QDate(2024, 1, 31)));
}

TEST(CalendarDays, CountAndStepBackWholeDays)
{
    EXPECT_EQ(daysBetween(QDate(2024, 3, 1), QDate(2024, 3, 31)), 30);
    // The result is signed: it turns negative when the second date is the earlier one.
    EXPECT_EQ(daysBetween(QDate(2024, 3, 31), QDate(2024, 3, 1)), -30);
    EXPECT_EQ(daysBetween(QDate(2024, 12, 31), QDate(2025, 1, 1)), 1);
    EXPECT_EQ(daysBefore(QDate(2024, 3, 1), 1), QDate(2024, 2, 29));
    EXPECT_EQ(daysBefore(QDate(2025, 1, 3), 5), QDate(2024, 12, 29));
    // The 29th and the 28th both land on 28 February 2023, so going back a year can't be undone by
    // going forward.
    EXPECT_EQ(yearBefore(QDate(2024, 2, 29)), QDate(2023, 2, 28));
    EXPECT_EQ(yearBefore(QDate(2024, 2, 28)), QDate(2023, 2, 28));
}

// The prior figure comes first here, while changePercent takes the current one first.
struct PercentCase {
    double prior;
    double current;
    const char* text;
};

class ChangePercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(ChangePercentTest, WritesTheChange)
{
    const PercentCase& c = GetParam();
    EXPECT_EQ(changePercent(c.current, c.prior), QString::fromUtf8(c.text))
        << "prior " << c.prior << ", current " << c.current;
}

// The change is divided by the size of the prior figure, so -100 to -50 is +50.0%. A prior of
// 0.004 counts as nothing and gives a dash. The cut-off looks at the unrounded value: 10 to 110 is
// 1000 % and is cut, while 10 to 109.996 is 999.96 % and is written out, rounding to +1000.0%.
INSTANTIATE_TEST_SUITE_P(Pairs, ChangePercentTest,
                         ::testing::Values(PercentCase{0, 0, ""},
                                           PercentCase{0.004, 5, "—"},
                                           PercentCase{0, 0.004, ""},
                                           PercentCase{100, 150, "+50.0%"},
                                           PercentCase{-100, -150, "-50.0%"},
                                           PercentCase{-100, -50, "+50.0%"},
                                           PercentCase{100, 100, "+0.0%"},
                                           PercentCase{100, 99.96, "-0.0%"},
                                           PercentCase{10, 110, ">+999%"},
                                           PercentCase{10, -100, "<-999%"},
                                           PercentCase{10, 109.996, "+1000.0%"}));

TEST(StatementCompareChoices, LabelsInDialogOrder)
{
    QStringList labels;
    QStringList shorts;
    for (StatementCompare c : statementCompareChoices()) {
        labels << statementCompareLabel(c);
        shorts << statementCompareShortLabel(c);
    }
    EXPECT_EQ(labels, (QStringList{"No comparison", "Previous period", "Same period last year"}));
    EXPECT_EQ(shorts, (QStringList{"", "Prior period", "Last year"}));
}

} // namespace
