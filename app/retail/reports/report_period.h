#pragma once

#include <QDate>
#include <QList>
#include <QString>

enum class ReportPeriodKind { named, custom, rolling };

// A period a report or period bar shows: from its first day at 00:00 to its last day at
// 23:59:59, a label ("This month", "1 Mar 2026 – 10 Mar 2026") and a kind.
struct ReportPeriod {
    QDate start;
    QDate end;
    QString label;
    ReportPeriodKind kind = ReportPeriodKind::custom;

    // "1 Mar 2026 – 31 Mar 2026", or one day alone.
    QString spelledOut() const;
    // From the start's day to the end's day, labelled with both days.
    static ReportPeriod custom(const QDate& start, const QDate& end);
    // Fiscal year `year` of books whose year starts in `startMonth` (1 to 12; anything else
    // counts as January): from the first day of that month in `year` to the last day of the
    // month before it in `year` + 1. Labelled with the year alone for a January start, else
    // "FY " + first month + "–" + last month, each as "MMM yyyy".
    static ReportPeriod fiscalYear(int year, int startMonth);

    friend bool operator==(const ReportPeriod&, const ReportPeriod&) = default;
};

class ReportPeriods {
public:
    // A calculator bound to the month the fiscal year starts in (1 to 12; anything else counts
    // as January).
    explicit ReportPeriods(int fiscalStartMonth);
    int fiscalStartMonth() const { return m_startMonth; }
    // The fiscal year holding `day`, named by the calendar year it starts in: the day's year,
    // less one when its month is before the start month.
    int fiscalYearOf(const QDate& day) const;

    // "Today", "Yesterday", "This week", "Last week", "This month", "Last month", "This year"
    // (the fiscal year holding `today`), weeks from Monday.
    static QList<ReportPeriod> quickPresets(int fiscalStartMonth, const QDate& today);
    // The fiscal year holding `day`.
    static ReportPeriod fiscalYear(int fiscalStartMonth, const QDate& day, const QString& label);

private:
    int m_startMonth = 1;
};
