#include "retail/reports/report_period.h"

#include <QLocale>

namespace {

QString dayText(const QDate& d)
{
    // English month names on every desktop.
    return QLocale::c().toString(d, QStringLiteral("d MMM yyyy"));
}

ReportPeriod named(const QDate& start, const QDate& end, const QString& label)
{
    return ReportPeriod{start, end, label, ReportPeriodKind::named};
}

} // namespace

QString ReportPeriod::spelledOut() const
{
    if (start == end) {
        return dayText(start);
    }
    return dayText(start) + QStringLiteral(" \u2013 ") + dayText(end);
}

ReportPeriod ReportPeriod::custom(const QDate& start, const QDate& end)
{
    return ReportPeriod{start, end, dayText(start) + QStringLiteral(" \u2013 ") + dayText(end),
                        ReportPeriodKind::custom};
}

ReportPeriod ReportPeriods::fiscalYear(int fiscalStartMonth, const QDate& day, const QString& label)
{
    const int m = fiscalStartMonth >= 1 && fiscalStartMonth <= 12 ? fiscalStartMonth : 1;
    const int year = day.month() >= m ? day.year() : day.year() - 1;
    const QDate start(year, m, 1);
    return named(start, start.addYears(1).addDays(-1), label);
}

QList<ReportPeriod> ReportPeriods::quickPresets(int fiscalStartMonth, const QDate& today)
{
    const QDate yesterday = today.addDays(-1);
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate lastMonday = monday.addDays(-7);
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate lastMonthStart = monthStart.addMonths(-1);
    return {named(today, today, QStringLiteral("Today")),
            named(yesterday, yesterday, QStringLiteral("Yesterday")),
            named(monday, monday.addDays(6), QStringLiteral("This week")),
            named(lastMonday, lastMonday.addDays(6), QStringLiteral("Last week")),
            named(monthStart, monthStart.addMonths(1).addDays(-1), QStringLiteral("This month")),
            named(lastMonthStart, monthStart.addDays(-1), QStringLiteral("Last month")),
            fiscalYear(fiscalStartMonth, today, QStringLiteral("This year"))};
}

ReportPeriod ReportPeriod::fiscalYear(int year, int startMonth)
{
    const int m = startMonth >= 1 && startMonth <= 12 ? startMonth : 1;
    const QDate start(year, m, 1);
    const QDate end = start.addYears(1).addDays(-1);
    const QLocale c = QLocale::c();
    const QString label =
        m == 1 ? QString::number(year)
               : QStringLiteral("FY ") + c.toString(start, QStringLiteral("MMM yyyy")) +
                     QStringLiteral("\u2013") + c.toString(end, QStringLiteral("MMM yyyy"));
    return ReportPeriod{start, end, label, ReportPeriodKind::named};
}

ReportPeriods::ReportPeriods(int fiscalStartMonth)
    : m_startMonth(fiscalStartMonth >= 1 && fiscalStartMonth <= 12 ? fiscalStartMonth : 1)
{
}

int ReportPeriods::fiscalYearOf(const QDate& day) const
{
    return day.month() >= m_startMonth ? day.year() : day.year() - 1;
}
