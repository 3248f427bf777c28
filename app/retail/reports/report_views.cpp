/*
 * Moves dates back a year, words the heading for the moved period and boils report rows down to
 * the figures of bar charts. The heading uses the same date shift that the viewer uses for its
 * request, so the two agree. Both chart functions read detail rows only and fill lists that run in
 * parallel: one name per series, and in each series one value per label. The month chart adds up
 * rows of the same month, while the report's own chart keeps a label for each row. Nothing is kept
 * between calls.
 */
#include "retail/reports/report_views.h"

#include "retail/widgets/r_table_filter.h"

#include <QHash>
#include <QLocale>

namespace {

// Goes by the stored type, not by whether the value could be converted: a text cell holding "12"
// is no number here.
bool isNumber(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::LongLong || t == QMetaType::Double || t == QMetaType::Int;
}

} // namespace

QDate reportYearBack(const QDate& date)
{
    if (!date.isValid()) {
        return date;
    }
    // The first exists in every month, so it can be asked for the month's length. For 29 February
    // 2024 that is 28, and min(29, 28) gives the 28th.
    const QDate first(date.year() - 1, date.month(), 1);
    return QDate(first.year(), first.month(), std::min(date.day(), first.daysInMonth()));
}

QString reportPriorLabel(ReportDateMode mode, const QDate& start, const QDate& end)
{
    const QLocale english(QLocale::English);
    const QDate from = reportYearBack(start);
    const QDate to = reportYearBack(end);
    if (mode == ReportDateMode::asOf) {
        return english.toString(to, QStringLiteral("d MMM yyyy"));
    }
    // January to December 2025 gives "2024"; April 2024 to March 2025 crosses a year and gives
    // "Apr 2023 – Mar 2024".
    if (from.year() == to.year()) {
        return QString::number(to.year());
    }
    return english.toString(from, QStringLiteral("MMM yyyy")) + QStringLiteral(" \u2013 ") +
           english.toString(to, QStringLiteral("MMM yyyy"));
}

std::optional<ReportBarsData> reportMonthChart(const Report& report)
{
    int monthColumn = -1;
    for (int i = 0; i < report.columns.size(); ++i) {
        if (report.columns.at(i).label == QLatin1String("Month")) {
            monthColumn = i;
            break;
        }
    }
    if (monthColumn < 0) {
        return std::nullopt;
    }
    QList<int> seriesColumns;
    for (int i = 0; i < report.columns.size() && seriesColumns.size() < 2; ++i) {
        const ReportColumn& c = report.columns.at(i);
        // Balances are left out in any spelling of case, since adding them up over a month's rows
        // gives no meaningful total.
        if (c.format == RFormat::money &&
            !c.label.contains(QLatin1String("balance"), Qt::CaseInsensitive)) {
            seriesColumns.append(i);
        }
    }
    if (seriesColumns.isEmpty()) {
        return std::nullopt;
    }
    ReportBarsData data;
    data.height = 128;
    data.series = QList<QList<double>>(seriesColumns.size());
    QHash<QString, int> monthAt;
    for (const ReportRow& row : report.rows) {
        if (row.kind != RRowKind::detail || monthColumn >= row.cells.size()) {
            continue;
        }
        const QString month = rValueText(row.cells.at(monthColumn));
        if (month.isEmpty()) {
            continue;
        }
        auto at = monthAt.constFind(month);
        if (at == monthAt.cend()) {
            // The index is the list's size before the month is appended. Rows of Jan 10, Feb 5 and
            // Jan 7 give the months Jan and Feb with totals 17 and 5.
            at = monthAt.insert(month, int(data.months.size()));
            data.months.append(month);
            for (QList<double>& totals : data.series) {
                totals.append(0.0);
            }
        }
        for (int s = 0; s < seriesColumns.size(); ++s) {
            const int c = seriesColumns.at(s);
            if (c < row.cells.size() && isNumber(row.cells.at(c))) {
                data.series[s][*at] += row.cells.at(c).toDouble();
            }
        }
    }
    // Counts different months, not rows: 36 still give a chart, 37 give none.
    if (data.months.size() > 36) {
        return std::nullopt;
    }
    for (int c : seriesColumns) {
        data.names.append(report.columns.at(c).label);
    }
    return data;
}

std::optional<ReportBarsData> reportGraph(const Report& report, const ReportChart& chart)
{
    ReportBarsData data;
    data.height = 230;
    data.series = QList<QList<double>>(chart.seriesColumns.size());
    for (const ReportRow& row : report.rows) {
        if (row.kind != RRowKind::detail || chart.labelColumn < 0 ||
            chart.labelColumn >= row.cells.size()) {
            continue;
        }
        data.months.append(rValueText(row.cells.at(chart.labelColumn)));
        for (int s = 0; s < chart.seriesColumns.size(); ++s) {
            const int c = chart.seriesColumns.at(s);
            // A column outside the row yields an empty value and so 0, which keeps each series as
            // long as the labels.
            const QVariant cell = c >= 0 && c < row.cells.size() ? row.cells.at(c) : QVariant();
            data.series[s].append(isNumber(cell) ? cell.toDouble() : 0.0);
        }
    }
    // Counts rows, as equal labels are not merged here. A negative label column skips each row and
    // ends here too.
    if (data.months.isEmpty() || data.months.size() > 60) {
        return std::nullopt;
    }
    for (int c : chart.seriesColumns) {
        // A missing column still adds an empty name, so names and series keep the same positions.
        data.names.append(c >= 0 && c < report.columns.size() ? report.columns.at(c).label
                                                              : QString());
    }
    return data;
}
