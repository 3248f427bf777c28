#pragma once

// The two orders a ranking report offers (names A to Z, amounts from the highest down), which
// reports are ranking reports, and the choice remembered per report, company and user.

#include "retail/reports/report_lens.h"

#include <QCoroTask>
#include <QString>

#include <optional>

enum class RankingSort { nameAZ, amountHighLow };

// "Name A→Z" and "Amount high→low"; the box shows "Sort: " + the label.
QString rankingSortLabel(RankingSort sort);
// "nameAZ" and "amountHighLow": the stored form.
QString rankingSortName(RankingSort sort);

class RankingSorts {
public:
    static bool offeredOn(const QString& reportId);
    // The first of "Gross profit", "This period", "Sales excl. tax", "Total" that labels a column
    // after the first, else the last money column after the first; none otherwise.
    static std::optional<int> amountColumn(const Report& report);
    // The lens sorted as the choice says; conditions, query and grouping kept. Amounts on a report
    // without an amount column clear the sort.
    static ReportLensState apply(const ReportLensState& lens, const Report& report,
                                 RankingSort sort);
    // The choice the lens's sort amounts to, if any.
    static std::optional<RankingSort> of(const ReportLensState& lens, const Report& report);
    // "report_rank_sort_" + report id + "_" + business id + "_" + user id (0 when unknown).
    static QString prefsKey(const QString& reportId);
    // Stores the choice; a failing store is ignored.
    static QCoro::Task<void> remember(QString reportId, RankingSort sort);
    // The stored choice, else the report's default.
    static QCoro::Task<RankingSort> remembered(QString reportId);
    // Amounts for "abc_analysis", names for the others.
    static RankingSort defaultFor(const QString& reportId);
};
