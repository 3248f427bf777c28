#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// How a period came about: a named day, week, month, fiscal quarter or year; two dates the
// user chose; or the last n days, ending today.
enum class ReportPeriodKind { named, custom, rolling };
using PeriodKind = ReportPeriodKind;

// A span of whole local calendar days a screen or report asks the books for: from its first day
// at 00:00:00 to its last day at 23:59:59, with the label it is shown under. Two periods are the
// same period when their days are; label and kind take no part. All day arithmetic is calendar
// arithmetic, so a daylight-saving change moves no end off its day.
struct ReportPeriod {
    QDate start;
    QDate end;
    QString label;
    ReportPeriodKind kind = ReportPeriodKind::custom;

    // The first day at 00:00:00 and the last at 23:59:59, local time.
    QDateTime from() const;
    QDateTime to() const;
    // The two ends as "yyyy-MM-dd": the `start_date` and `end_date` sent to the backend.
    QString fromYmd() const;
    QString toYmd() const;
    // "3 Nov 2026 – 9 Nov 2026", or one day alone.
    QString spelledOut() const;
    // A copy under another label.
    ReportPeriod relabelled(const QString& newLabel) const;

    // That calendar day.
    static ReportPeriod day(const QDate& date, const QString& label);
    // The Monday-to-Sunday week holding the date.
    static ReportPeriod week(const QDate& date, const QString& label);
    // A calendar month, labelled "November 2026"; month numbers outside 1 to 12 roll over.
    static ReportPeriod month(int year, int month);
    // From the start's day to the end's day, in the order given, labelled with both days (also
    // when they are one day).
    static ReportPeriod custom(const QDate& start, const QDate& end);
    // Fiscal year `year` of books whose year starts in `startMonth` (1 to 12; anything else
    // counts as January): from the first day of that month in `year` to the last day of the
    // month before it in `year` + 1. Labelled with the year alone for a January start, else
    // "FY " + first month + "–" + last month, each as "MMM yyyy".
    static ReportPeriod fiscalYear(int year, int startMonth);
    // Quarter `quarter` (1 to 4) of fiscal year `fiscalYear`: "Q3 2026" for a January start,
    // else "Q1 · Apr–Jun 2026" (a quarter across two calendar years names the later one).
    static ReportPeriod fiscalQuarter(int fiscalYear, int quarter, int startMonth);
    // Today and the n − 1 days before it, "Last 30 days" ("Last 12 months" for 365). Today is
    // the registered clock's unless given.
    static ReportPeriod rollingDays(int days, std::optional<QDate> today = std::nullopt);

    friend bool operator==(const ReportPeriod& a, const ReportPeriod& b)
    {
        return a.start == b.start && a.end == b.end;
    }
};

// The standard periods for the company's fiscal start month, worked out from today's date on
// the registered clock at the moment each is asked for.
class ReportPeriods {
public:
    // A calculator bound to the month the fiscal year starts in (1 to 12; anything else counts
    // as January).
    explicit ReportPeriods(int fiscalStartMonth);
    int fiscalStartMonth() const { return m_startMonth; }
    // The fiscal year holding `day`, named by the calendar year it starts in: the day's year,
    // less one when its month is before the start month.
    int fiscalYearOf(const QDate& day) const;
    // The day's quarter, 1 to 4, within its fiscal year.
    int fiscalQuarterOf(const QDate& day) const;
    // The fiscal quarter before the one holding `now` (the clock's today unless given).
    ReportPeriod lastCompletedQuarter(std::optional<QDate> now = std::nullopt) const;

    // "Today", "Yesterday", "This week", "Last week", "This month", "Last month", "This year"
    // (the fiscal year holding today). The labels are fixed: a remembered quick period is looked
    // up by its label in a fresh list.
    QList<ReportPeriod> quickPresets() const;
    // The chooser's nine: the last 7, 30 and 90 days, this month, last month, the last completed
    // quarter and the one before it, this fiscal year and the one before.
    QList<ReportPeriod> presets() const;

    // The quick periods for `today`.
    static QList<ReportPeriod> quickPresets(int fiscalStartMonth, const QDate& today);
    // The chooser periods for `today`.
    static QList<ReportPeriod> presets(int fiscalStartMonth, const QDate& today);
    // The fiscal year holding `day`, under the given label.
    static ReportPeriod fiscalYear(int fiscalStartMonth, const QDate& day, const QString& label);

private:
    // The fiscal quarter before the one holding the period's first day.
    ReportPeriod quarterBefore(const ReportPeriod& period) const;

    int m_startMonth = 1;
};
