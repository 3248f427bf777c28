#pragma once

// The comparison of the two statements with an earlier period: the choice, the calendar
// arithmetic that turns the period shown into the comparison period, and the text of a change
// in percent. Dates are calendar dates; times of day play no part.

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The choices, in the order the "Compare with" dialog lists them.
enum class StatementCompare { none, previousPeriod, previousYear };

const QList<StatementCompare>& statementCompareChoices();
// "none", "previousPeriod", "previousYear": the choice as the cache signature names it.
QString statementCompareName(StatementCompare choice);
// "No comparison", "Previous period", "Same period last year".
QString statementCompareLabel(StatementCompare choice);
// "Prior period", "Last year"; empty for none (the header button then reads "Compare").
QString statementCompareShortLabel(StatementCompare choice);

struct StatementRange {
    QDate start;
    QDate end;
    bool operator==(const StatementRange&) const = default;
};

// The comparison period of `start`..`end`; none for `none`. The previous period has as many days
// between its ends as the period shown and ends the day before it begins; the previous year is
// the same dates a year earlier, month end to month end.
std::optional<StatementRange> comparisonRange(StatementCompare choice, const QDate& start,
                                              const QDate& end);
// The same date a year earlier; the last day of a month gives the last day of that month.
QDate yearBefore(const QDate& date);
// Whole calendar days from `a` to `b` (negative when `b` is earlier); daylight saving plays no
// part.
qint64 daysBetween(const QDate& a, const QDate& b);
// The date `n` days earlier.
QDate daysBefore(const QDate& date, qint64 n);
// The percent column's text for a figure against its prior figure: "" or "—" when there is no
// prior figure to measure against, ">+999%" / "<-999%" beyond a thousand percent, otherwise a
// signed percent with one decimal ("+50.0%", "-0.0%").
QString changePercent(double current, double prior);
