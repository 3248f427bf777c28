#pragma once

// What the viewer works out for its reshaped views: last year's dates and their heading, and
// the figures of its two bar charts (the month chart under a by-month summary and the chart a
// report asks for).

#include "retail/reports/report_info.h"
#include "retail/reports/report_model.h"

#include <QDate>
#include <QList>
#include <QStringList>

#include <optional>

// The same day one year back; a day the shorter month lacks becomes its last (29 February gives
// 28 February).
QDate reportYearBack(const QDate& date);

// The heading of last year's figures for a period from `start` to `end` (this year's): the moved
// end as "d MMM yyyy" for an as-of report; the year when both moved dates fall in one; else
// "MMM yyyy – MMM yyyy".
QString reportPriorLabel(ReportDateMode mode, const QDate& start, const QDate& end);

// The figures of one bar chart, as ReportMonthBars takes them.
struct ReportBarsData {
    int height = 0;
    QStringList months;
    QList<QList<double>> series;
    QStringList names;
};

// By month: the "Month" column against the first two money columns that are no balance, one
// total per month in the order the months first come; none without them or above 36 months.
std::optional<ReportBarsData> reportMonthChart(const Report& report);

// The report's own chart: one label per detail row, the series' figures (0 where a cell is no
// number); none without labels or above 60.
std::optional<ReportBarsData> reportGraph(const Report& report, const ReportChart& chart);
