/*
 * Builds labelled day spans for reports from calendar dates and a fiscal start month. The static
 * makers of ReportPeriod turn a year, month or quarter into a first and last day, and
 * ReportPeriods finds which fiscal year and quarter a date falls in and calls those makers for its
 * preset lists. Fiscal years go by the calendar year they start in, and the makers and
 * ReportPeriods rely on that same numbering. Last days are found by stepping to the start of the
 * next span and back one day, so month lengths and leap years need no table.
 */
#include "retail/reports/report_period.h"

#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QLocale>

namespace {

QString dayText(const QDate& d)
{
    // English month names on every desktop.
    return QLocale::c().toString(d, QStringLiteral("d MMM yyyy"));
}

QString monthText(const QDate& d, const char* pattern)
{
    return QLocale::c().toString(d, QString::fromLatin1(pattern));
}

ReportPeriod named(const QDate& start, const QDate& end, const QString& label)
{
    return ReportPeriod{start, end, label, ReportPeriodKind::named};
}

int validMonth(int month)
{
    return month >= 1 && month <= 12 ? month : 1;
}

// The first day of month `month` of `year`, months past 12 or below 1 rolling into the
// neighbouring years.
QDate firstOfMonth(int year, int month)
{
    // Counting from January lets addMonths do the rolling, where QDate(2026, 0, 1) would be
    // invalid: month 0 of 2026 gives 1 December 2025, and month 13 gives 1 January 2027.
    return QDate(year, 1, 1).addMonths(month - 1);
}

QDate today()
{
    return platform::clock().now().date();
}

} // namespace

QDateTime ReportPeriod::from() const
{
    return QDateTime(start, QTime(0, 0, 0));
}

QDateTime ReportPeriod::to() const
{
    return QDateTime(end, QTime(23, 59, 59));
}

QString ReportPeriod::fromYmd() const
{
    return start.toString(QStringLiteral("yyyy-MM-dd"));
}

QString ReportPeriod::toYmd() const
{
    return end.toString(QStringLiteral("yyyy-MM-dd"));
}

QString ReportPeriod::spelledOut() const
{
    const QString first = dayText(start);
    const QString last = dayText(end);
    return first == last ? first : first + QStringLiteral(" \u2013 ") + last;
}

ReportPeriod ReportPeriod::relabelled(const QString& newLabel) const
{
    ReportPeriod copy = *this;
    copy.label = newLabel;
    return copy;
}

ReportPeriod ReportPeriod::day(const QDate& date, const QString& label)
{
    return named(date, date, label);
}

ReportPeriod ReportPeriod::week(const QDate& date, const QString& label)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday. Wednesday 4 November 2026 goes back two
    // days and Sunday 8 November goes back six, both to Monday 2 November.
    const QDate monday = date.addDays(1 - date.dayOfWeek());
    return named(monday, monday.addDays(6), label);
}

ReportPeriod ReportPeriod::month(int year, int month)
{
    const QDate first = firstOfMonth(year, month);
    // The label is made from the rolled date, not the arguments, so month 0 of 2026 reads
    // "December 2025".
    return named(first, first.addMonths(1).addDays(-1), monthText(first, "MMMM yyyy"));
}

ReportPeriod ReportPeriod::custom(const QDate& start, const QDate& end)
{
    return ReportPeriod{start, end, dayText(start) + QStringLiteral(" \u2013 ") + dayText(end),
                        ReportPeriodKind::custom};
}

ReportPeriod ReportPeriod::fiscalYear(int year, int startMonth)
{
    // Once checked, the month can go straight into QDate; an April start in 2026 runs from 1 April
    // 2026 to 31 March 2027.
    const int m = validMonth(startMonth);
    const QDate start(year, m, 1);
    const QDate end = start.addYears(1).addDays(-1);
    const QString label = m == 1 ? QString::number(year)
                                 : QStringLiteral("FY ") + monthText(start, "MMM yyyy") +
                                       QStringLiteral("\u2013") + monthText(end, "MMM yyyy");
    return named(start, end, label);
}

ReportPeriod ReportPeriod::fiscalQuarter(int fiscalYear, int quarter, int startMonth)
{
    const int m = validMonth(startMonth);
    // Quarter 4 of fiscal 2026 with an April start is month 4 + 9 = 13, so it begins on 1 January
    // 2027 and reads "Q4 · Jan–Mar 2027". The quarter is not checked here: callers must keep it
    // from 1 to 4.
    const QDate first = firstOfMonth(fiscalYear, m + 3 * (quarter - 1));
    const QDate last = first.addMonths(3).addDays(-1);
    const QString label = m == 1 ? QStringLiteral("Q%1 %2").arg(quarter).arg(fiscalYear)
                                 : QStringLiteral("Q%1 \u00b7 ").arg(quarter) +
                                       monthText(first, "MMM") + QStringLiteral("\u2013") +
                                       monthText(last, "MMM yyyy");
    return named(first, last, label);
}

ReportPeriod ReportPeriod::rollingDays(int days, std::optional<QDate> todayDate)
{
    // The parameter is not called today here, because that name would hide the today() helper used
    // as the fallback.
    const QDate last = todayDate.value_or(today());
    const QString label =
        days == 365 ? QStringLiteral("Last 12 months") : QStringLiteral("Last %1 days").arg(days);
    // Both ends count, hence days - 1: 30 days ending on 30 November start on 1 November. The
    // rolling kind is what makes ReportPeriodPicker show a period as a chip.
    return ReportPeriod{last.addDays(-(days - 1)), last, label, ReportPeriodKind::rolling};
}

ReportPeriods::ReportPeriods(int fiscalStartMonth) : m_startMonth(validMonth(fiscalStartMonth)) {}

int ReportPeriods::fiscalYearOf(const QDate& day) const
{
    // With an April start, 31 March 2026 belongs to fiscal 2025 and 1 April 2026 to fiscal 2026.
    return day.month() >= m_startMonth ? day.year() : day.year() - 1;
}

int ReportPeriods::fiscalQuarterOf(const QDate& day) const
{
    // Adding 12 keeps the difference from going negative. February with an April start gives (2 -
    // 4 + 12) % 12 = 10, and 10 / 3 + 1 = 4.
    return ((day.month() - m_startMonth + 12) % 12) / 3 + 1;
}

ReportPeriod ReportPeriods::lastCompletedQuarter(std::optional<QDate> now) const
{
    const QDate day = now.value_or(today());
    const int fy = fiscalYearOf(day);
    const int q = fiscalQuarterOf(day);
    // The first quarter steps back into the fourth of the year before: 10 May 2026 with an April
    // start is in quarter 1 of fiscal 2026, so the result is quarter 4 of fiscal 2025, January to
    // March 2026.
    return q >= 2 ? ReportPeriod::fiscalQuarter(fy, q - 1, m_startMonth)
                  : ReportPeriod::fiscalQuarter(fy - 1, 4, m_startMonth);
}

ReportPeriod ReportPeriods::quarterBefore(const ReportPeriod& period) const
{
    // The period's first day lies inside its quarter, so the quarter completed before that day is
    // the one wanted.
    return lastCompletedQuarter(period.start);
}

QList<ReportPeriod> ReportPeriods::quickPresets() const
{
    // The clock is read once and the date handed on, so the periods in one list agree even if
    // midnight passes meanwhile.
    return quickPresets(m_startMonth, today());
}

QList<ReportPeriod> ReportPeriods::presets() const
{
    return presets(m_startMonth, today());
}

QList<ReportPeriod> ReportPeriods::quickPresets(int fiscalStartMonth, const QDate& today)
{
    const ReportPeriod thisMonth = ReportPeriod::month(today.year(), today.month());
    // In January this passes month 0, which rolls to December of the year before.
    const ReportPeriod lastMonth = ReportPeriod::month(today.year(), today.month() - 1);
    return {ReportPeriod::day(today, QStringLiteral("Today")),
            ReportPeriod::day(today.addDays(-1), QStringLiteral("Yesterday")),
            ReportPeriod::week(today, QStringLiteral("This week")),
            ReportPeriod::week(today.addDays(-7), QStringLiteral("Last week")),
            thisMonth.relabelled(QStringLiteral("This month")),
            lastMonth.relabelled(QStringLiteral("Last month")),
            fiscalYear(fiscalStartMonth, today, QStringLiteral("This year"))};
}

QList<ReportPeriod> ReportPeriods::presets(int fiscalStartMonth, const QDate& today)
{
    // The calculator turns an out-of-range start month into January, so the year and quarter sums
    // below use the same month.
    const ReportPeriods calc(fiscalStartMonth);
    const int fy = calc.fiscalYearOf(today);
    const ReportPeriod lastQuarter = calc.lastCompletedQuarter(today);
    return {ReportPeriod::rollingDays(7, today),
            ReportPeriod::rollingDays(30, today),
            ReportPeriod::rollingDays(90, today),
            ReportPeriod::month(today.year(), today.month()),
            ReportPeriod::month(today.year(), today.month() - 1),
            lastQuarter,
            calc.quarterBefore(lastQuarter),
            ReportPeriod::fiscalYear(fy, calc.m_startMonth),
            ReportPeriod::fiscalYear(fy - 1, calc.m_startMonth)};
}

ReportPeriod ReportPeriods::fiscalYear(int fiscalStartMonth, const QDate& day, const QString& label)
{
    const ReportPeriods calc(fiscalStartMonth);
    // The relabelling replaces the dated label and keeps the days and the kind.
    return ReportPeriod::fiscalYear(calc.fiscalYearOf(day), calc.m_startMonth).relabelled(label);
}
