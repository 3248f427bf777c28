// Report periods: the quick periods and the chooser's nine on a given day, fiscal quarters and
// years for any start month, rolling windows, and the period's own texts.
#include "harness.h"
#include "platform/fake_clock.h"
#include "retail/reports/report_period.h"

#include <gtest/gtest.h>

namespace {

struct Span {
    QDate start;
    QDate end;
    // UTF-8 text, since the expected labels hold long dashes and middle dots.
    const char* label;
};

// The size check returns from this helper alone, before the loop can read past the shorter list.
// The calling test goes on, so checks after the call still run.
void expectSpans(const QList<ReportPeriod>& got, const QList<Span>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].start, want[i].start) << i;
        EXPECT_EQ(got[i].end, want[i].end) << i;
        EXPECT_EQ(got[i].label, QString::fromUtf8(want[i].label)) << i;
    }
}

TEST(ReportPeriods, WorkedExampleOnThursdayTenthOfDecember)
{
    // The lists below take no date and read the day from this clock. The 4 makes April the first
    // month of the fiscal year.
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 12, 10), QTime(16, 30)));
    const ReportPeriods periods(4);
    // Weeks run from Monday to Sunday, and the current week, month and year reach to their full
    // end, past today. "This year" is the fiscal year, so in December 2026 it ends in March 2027.
    expectSpans(periods.quickPresets(), {{{2026, 12, 10}, {2026, 12, 10}, "Today"},
                                         {{2026, 12, 9}, {2026, 12, 9}, "Yesterday"},
                                         {{2026, 12, 7}, {2026, 12, 13}, "This week"},
                                         {{2026, 11, 30}, {2026, 12, 6}, "Last week"},
                                         {{2026, 12, 1}, {2026, 12, 31}, "This month"},
                                         {{2026, 11, 1}, {2026, 11, 30}, "Last month"},
                                         {{2026, 4, 1}, {2027, 3, 31}, "This year"}});
    // The rolling windows include today: seven days ending on 10 December begin on the 4th, not
    // the 3rd. The quarters are the last two completed ones. December lies in the third fiscal
    // quarter, October to December, so Q2 and Q1 are offered.
    expectSpans(periods.presets(), {{{2026, 12, 4}, {2026, 12, 10}, "Last 7 days"},
                                    {{2026, 11, 11}, {2026, 12, 10}, "Last 30 days"},
                                    {{2026, 9, 12}, {2026, 12, 10}, "Last 90 days"},
                                    {{2026, 12, 1}, {2026, 12, 31}, "December 2026"},
                                    {{2026, 11, 1}, {2026, 11, 30}, "November 2026"},
                                    {{2026, 7, 1}, {2026, 9, 30}, "Q2 · Jul–Sep 2026"},
                                    {{2026, 4, 1}, {2026, 6, 30}, "Q1 · Apr–Jun 2026"},
                                    {{2026, 4, 1}, {2027, 3, 31}, "FY Apr 2026–Mar 2027"},
                                    {{2025, 4, 1}, {2026, 3, 31}, "FY Apr 2025–Mar 2026"}});
    // The quick "This year" and the chooser's fiscal year are one period under two names.
    EXPECT_EQ(periods.quickPresets()[6], periods.presets()[7]);
    EXPECT_EQ(periods.quickPresets()[5], periods.presets()[4]);
}

TEST(ReportPeriods, CalendarYearBooksInFebruary)
{
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 2, 14), QTime(9, 0)));
    // With a January start the labels lose their month ranges, as fiscal and calendar periods are
    // the same. The current quarter is the first of 2026, so both completed ones lie in 2025.
    const QList<ReportPeriod> p = ReportPeriods(1).presets();
    // Skips the three rolling windows and the two months, which do not depend on the start month.
    expectSpans(p.mid(5), {{{2025, 10, 1}, {2025, 12, 31}, "Q4 2025"},
                           {{2025, 7, 1}, {2025, 9, 30}, "Q3 2025"},
                           {{2026, 1, 1}, {2026, 12, 31}, "2026"},
                           {{2025, 1, 1}, {2025, 12, 31}, "2025"}});
}

TEST(ReportPeriods, EdgesOfWeeksMonthsAndYears)
{
    struct Case {
        QDate today;
        int start;
        // Position in the quick list: 2 is this week, 3 last week, 5 last month and 6 this year.
        int quickIndex;
        QDate first;
        QDate last;
    };
    // Sunday closes the week begun six days before; a Monday starts its own; January's "Last
    // month" is December of the year before; a start month belongs to its own fiscal year.
    for (const Case& c : {Case{{2026, 12, 13}, 1, 2, {2026, 12, 7}, {2026, 12, 13}},
                          Case{{2026, 12, 7}, 1, 2, {2026, 12, 7}, {2026, 12, 13}},
                          // The Monday after the clocks went back (25 Oct 2026 in Europe).
                          Case{{2026, 10, 26}, 1, 3, {2026, 10, 19}, {2026, 10, 25}},
                          Case{{2027, 1, 5}, 1, 5, {2026, 12, 1}, {2026, 12, 31}},
                          Case{{2026, 4, 1}, 4, 6, {2026, 4, 1}, {2027, 3, 31}},
                          Case{{2026, 3, 31}, 4, 6, {2025, 4, 1}, {2026, 3, 31}}}) {
        // This form takes the start month and the day as arguments, so the cases need no clock.
        const ReportPeriod p = ReportPeriods::quickPresets(c.start, c.today)[c.quickIndex];
        EXPECT_EQ(p.start, c.first) << c.today.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(p.end, c.last) << c.today.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(ReportPeriods::presets(1, QDate(2027, 1, 20))[4].label, "December 2026");
    // 2028 is a leap year, so February ends on the 29th. The end of a period is the last second of
    // its last day.
    EXPECT_EQ(ReportPeriod::month(2028, 2).to(), QDateTime(QDate(2028, 2, 29), QTime(23, 59, 59)));
}

TEST(ReportPeriods, FiscalQuartersAndTheirNumbers)
{
    const ReportPeriods april(4);
    EXPECT_EQ(april.fiscalQuarterOf(QDate(2026, 4, 1)), 1);
    EXPECT_EQ(april.fiscalQuarterOf(QDate(2026, 3, 31)), 4);
    // A fiscal year bears the number of the calendar year in which it starts, so the last day of
    // March 2026 still belongs to 2025.
    EXPECT_EQ(april.fiscalYearOf(QDate(2026, 3, 31)), 2025);
    // In quarter 1 the last completed quarter is quarter 4 of the year before.
    const ReportPeriod q = april.lastCompletedQuarter(QDate(2026, 5, 20));
    // The year in the label is the calendar year of the quarter's months, 2026, although the
    // quarter belongs to fiscal year 2025.
    EXPECT_EQ(q.label, "Q4 · Jan–Mar 2026");
    EXPECT_EQ(q.start, QDate(2026, 1, 1));
    // A quarter across two calendar years names the later one.
    const ReportPeriod across = ReportPeriod::fiscalQuarter(2025, 1, 11);
    EXPECT_EQ(across.label, "Q1 · Nov–Jan 2026");
    EXPECT_EQ(across.start, QDate(2025, 11, 1));
    EXPECT_EQ(across.end, QDate(2026, 1, 31));
    EXPECT_EQ(ReportPeriod::fiscalQuarter(2026, 1, 1).label, "Q1 2026");
}

TEST(ReportPeriods, RollingCustomAndTexts)
{
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 12, 10), QTime(8, 0)));
    // 365 days counted with today, from 11 December 2025 to 10 December 2026. This length has a
    // name of its own in place of "Last 365 days".
    const ReportPeriod year = ReportPeriod::rollingDays(365);
    EXPECT_EQ(year.label, "Last 12 months");
    EXPECT_EQ(year.start, QDate(2025, 12, 11));
    EXPECT_EQ(year.kind, PeriodKind::rolling);
    const ReportPeriod one = ReportPeriod::rollingDays(1);
    EXPECT_EQ(one.label, "Last 1 days");
    EXPECT_EQ(one.start, one.end);
    // A period of one day is spelled out as a single date.
    EXPECT_EQ(one.spelledOut(), "10 Dec 2026");
    EXPECT_EQ(one.fromYmd(), "2026-12-10");
    EXPECT_EQ(one.from(), QDateTime(QDate(2026, 12, 10), QTime(0, 0)));
    EXPECT_EQ(one.to(), QDateTime(QDate(2026, 12, 10), QTime(23, 59, 59)));
    const ReportPeriod custom = ReportPeriod::custom(QDate(2026, 11, 3), QDate(2026, 11, 3));
    // The label of a custom period keeps both dates even when they are the same; spelledOut() is
    // the one that joins them.
    EXPECT_EQ(custom.label, "3 Nov 2026 – 3 Nov 2026");
    EXPECT_EQ(custom.spelledOut(), "3 Nov 2026");
    EXPECT_EQ(ReportPeriod::custom(QDate(2026, 11, 3), QDate(2026, 11, 9)).spelledOut(),
              "3 Nov 2026 – 9 Nov 2026");
    // A new label leaves the dates alone, so the period still ends on 30 November.
    EXPECT_EQ(ReportPeriod::month(2026, 11).relabelled(QStringLiteral("x")).toYmd(), "2026-11-30");
}

} // namespace
