#pragma once

// Views the viewer puts on a report without asking the backend for another shape: last year's
// figures beside this year's, one line per month, and the report without some columns. Each
// takes a report and gives a new one (or the same when there is nothing to change); the input is
// never changed. A reshaped copy keeps everything of its input but the columns, the rows and the
// subtitle, and has no chart (a chart names its columns by position).

#include "retail/reports/report_info.h"
#include "retail/reports/report_model.h"

#include <QDate>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The report takes a date or a period, its id is no comparison of its own ("prev_year",
// "comparison", "year_over_year", "ytd", or "custom_" first), it has one to four money, qty or
// int columns, and none of its detail rows opens a document.
bool canComparePriorYear(const ReportInfo& info, const Report& report);

// `current` with `prior` (the same report run one year earlier) beside it: after each numeric
// column its prior column "<label> (<priorLabel>)", and with exactly one numeric column a
// "Change" column too. Rows match by kind, depth, section path and first cell; a prior detail row
// without a match is placed after the last current detail row of its section (or at the end).
Report withPriorYear(const Report& current, const Report& prior, const QString& priorLabel);

// The report has a date column and at least one detail row.
bool canSummariseByMonth(const Report& report);

// Gives the drill of a month's row from the month's first and last day.
using ReportMonthDrill = std::function<std::optional<ReportDrill>(const QDate&, const QDate&)>;

// Each run of detail rows between sections and totals becomes one row per month of the date
// column (rows without a date stay ahead, as they are); numeric columns add up, except a
// "balance" column, which takes the month's last figure; the first text column counts the
// month's rows ("3 entries", "1 entry").
Report summariseByMonth(const Report& report, const ReportMonthDrill& drill);

// "2024-03" gives "Mar 2024"; a key that does not read as a year and a month 1 to 12 is
// returned unchanged.
QString monthLabel(const QString& key);

// The report without the columns whose keys are hidden. Hiding every column, or none that the
// report has, gives the report unchanged.
Report withoutColumns(const Report& report, const QSet<QString>& hidden);
