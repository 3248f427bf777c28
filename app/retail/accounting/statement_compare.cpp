/*
 * Turns a chosen comparison into an earlier date range, and a figure with its prior figure into
 * the text of the change. comparisonRange does the date work through daysBefore, daysBetween and
 * yearBefore, while the name and label functions are plain lookups on the same choice. No state
 * changes between calls, so they can come in any order.
 */
#include "retail/accounting/statement_compare.h"

#include <cmath>

const QList<StatementCompare>& statementCompareChoices()
{
    static const QList<StatementCompare> choices{StatementCompare::none,
                                                 StatementCompare::previousPeriod,
                                                 StatementCompare::previousYear};
    return choices;
}

QString statementCompareName(StatementCompare choice)
{
    switch (choice) {
    case StatementCompare::previousPeriod:
        return QStringLiteral("previousPeriod");
    case StatementCompare::previousYear:
        return QStringLiteral("previousYear");
    case StatementCompare::none:
        break;
    }
    return QStringLiteral("none");
}

QString statementCompareLabel(StatementCompare choice)
{
    switch (choice) {
    case StatementCompare::previousPeriod:
        return QStringLiteral("Previous period");
    case StatementCompare::previousYear:
        return QStringLiteral("Same period last year");
    case StatementCompare::none:
        break;
    }
    return QStringLiteral("No comparison");
}

QString statementCompareShortLabel(StatementCompare choice)
{
    switch (choice) {
    case StatementCompare::previousPeriod:
        return QStringLiteral("Prior period");
    case StatementCompare::previousYear:
        return QStringLiteral("Last year");
    case StatementCompare::none:
        break;
    }
    return {};
}

std::optional<StatementRange> comparisonRange(StatementCompare choice, const QDate& start,
                                              const QDate& end)
{
    switch (choice) {
    case StatementCompare::previousPeriod: {
        const QDate priorEnd = daysBefore(start, 1);
        // The span is end minus start, so both periods hold the same number of days: 1 to 31 March
        // 2024 spans 30, the prior end is 29 February and the prior start is 30 January.
        return StatementRange{daysBefore(priorEnd, daysBetween(start, end)), priorEnd};
    }
    case StatementCompare::previousYear:
        return StatementRange{yearBefore(start), yearBefore(end)};
    case StatementCompare::none:
        break;
    }
    return std::nullopt;
}

QDate yearBefore(const QDate& date)
{
    const int y = date.year();
    const int m = date.month();
    const QDate earlier(y - 1, m, 1);
    // 29 February 2024 gives 28 February 2023, and 28 February 2025 gives 29 February 2024. As 29
    // February is itself a month end, the plain copy below never asks for a day the earlier year
    // lacks.
    if (date.day() == date.daysInMonth()) {
        return QDate(y - 1, m, earlier.daysInMonth());
    }
    return QDate(y - 1, m, date.day());
}

qint64 daysBetween(const QDate& a, const QDate& b)
{
    // Calendar days: a Julian day count knows nothing of clocks or daylight saving.
    return a.daysTo(b);
}

QDate daysBefore(const QDate& date, qint64 n)
{
    return date.addDays(-n);
}

QString changePercent(double current, double prior)
{
    // A prior under 0.005 counts as zero, which also keeps it out of the division below: 0 to
    // 0.004 gives empty text, 0 to 20 gives the dash.
    if (prior == 0 || std::fabs(prior) < 0.005) {
        return current != 0 && std::fabs(current) >= 0.005 ? QStringLiteral("—") : QString();
    }
    // Dividing by the size of the prior lets the sign follow the direction of the change: -200 to
    // -100 gives +50.0%, where a signed divisor would give -50.0%.
    const double p = (current - prior) / std::fabs(prior) * 100.0;
    if (std::fabs(p) >= 1000) {
        return p > 0 ? QStringLiteral(">+999%") : QStringLiteral("<-999%");
    }
    QString text = QString::number(p, 'f', 1);
    // A fall too small to show keeps its minus ("-0.0%"); a rise or no change reads "+".
    if (p >= 0) {
        text.prepend(QLatin1Char('+'));
    } else if (!text.startsWith(QLatin1Char('-'))) {
        text.prepend(QLatin1Char('-'));
    }
    return text + QLatin1Char('%');
}
