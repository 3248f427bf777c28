/*
 * Checks the label that accountingPeriodLabel gives a start and end date. Today's date is passed
 * in with each case, so the results do not depend on the clock. GoogleTest runs each table row as
 * a test of its own, named by the row's first field.
 */
#include "retail/accounting/accounting_shared.h"

#include <gtest/gtest.h>

namespace {

struct PeriodCase {
    const char* name;
    QDate today;
    QDate start;
    QDate end;
    // Empty means the range has no label: 1 to 19 May seen on 20 May has none, since a month to
    // date must end today.
    const char* label;
};

void PrintTo(const PeriodCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeriodLabelTest : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(PeriodLabelTest, NamesThePeriodByCalendarDate)
{
    const PeriodCase& c = GetParam();
    EXPECT_EQ(accountingPeriodLabel(c.start, c.end, c.today), QString::fromUtf8(c.label));
}

// The names go to GoogleTest unchanged, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Periods, PeriodLabelTest,
    ::testing::Values(
        PeriodCase{"ThisMonth", {2026, 5, 20}, {2026, 5, 1}, {2026, 5, 20}, "this month"},
        PeriodCase{"ThisMonthEndingYesterdayIsNone", {2026, 5, 20}, {2026, 5, 1}, {2026, 5, 19}, ""},
        PeriodCase{"LastMonth", {2026, 5, 20}, {2026, 4, 1}, {2026, 4, 30}, "last month"},
        PeriodCase{"LastMonthInMarchEndsOnThe28th", {2026, 3, 3}, {2026, 2, 1}, {2026, 2, 28}, "last month"},
        PeriodCase{"DecemberSeenInJanuary", {2026, 1, 10}, {2025, 12, 1}, {2025, 12, 31}, "last month"},
        PeriodCase{"ThisYear", {2026, 5, 20}, {2026, 1, 1}, {2026, 5, 20}, "this year"},
        // On 1 January the year to date is also the month to date: the month wins.
        PeriodCase{"FirstOfJanuaryIsThisMonth", {2026, 1, 1}, {2026, 1, 1}, {2026, 1, 1}, "this month"},
        PeriodCase{"LastYear", {2026, 5, 20}, {2025, 1, 1}, {2025, 12, 31}, "last year"},
        PeriodCase{"LastYearSeenInJanuary", {2026, 1, 10}, {2025, 1, 1}, {2025, 12, 31}, "last year"},
        PeriodCase{"OtherRange", {2026, 5, 20}, {2026, 2, 3}, {2026, 4, 9}, ""},
        PeriodCase{"LastYearToTodayIsNone", {2026, 5, 20}, {2025, 1, 1}, {2026, 5, 20}, ""}),
    [](const ::testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

} // namespace
