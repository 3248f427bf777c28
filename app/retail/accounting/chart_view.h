#pragma once

// The chart of accounts and trial balance as tables, and the chart's account upkeep (status
// change and merge). The accounting screen builds its two views from these and reloads after
// an upkeep that reports a change.

#include "retail/widgets/r_data_table.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The row actions of the chart. Each gets the account row as the backend sent it.
struct ChartActions {
    std::function<void(const QJsonObject&)> open;
    std::function<void(const QJsonObject&)> edit;
    std::function<void(const QJsonObject&)> toggleStatus;
    std::function<void(const QJsonObject&)> merge;
};

inline const QString kSystemAccountTip = QStringLiteral(
    "System account: KavroBooks posts to it, so it cannot be deleted, made inactive or merged "
    "into another account. You can rename it and add sub-accounts.");

// The chart's table: the rows of AccountingScreen::_coaTree, bank headings over all of `accounts`.
RDataTableOptions chartTableOptions(const QJsonArray& accounts, bool includeInactive,
                                    const ChartActions& actions);
// The line under the chart: "Include inactive" (key "coa-include-inactive") and the hint.
QWidget* chartFooterBar(bool includeInactive, std::function<void(bool)> onIncludeInactive);

// The trial balance's table over its data object; `endDate` as yyyy-MM-dd.
RDataTableOptions trialBalanceTableOptions(const QJsonObject& data, const QString& endDate,
                                           std::function<void(const QJsonObject&)> open);
// The line under the trial balance: the hint and the backend's totals.
QWidget* trialBalanceFooterBar(const QJsonObject& data);

// The chart's rights check (module accounting, sub-tab coa, `action`): false when refused or
// when the screen is gone.
QCoro::Task<bool> mayChangeChart(QPointer<QWidget> context, QString action);

// Makes the account inactive or active again (right accounting.coa.deactivate) and says so in
// a snack bar. True when it changed, so the caller reloads.
QCoro::Task<bool> toggleAccountStatus(QPointer<QWidget> context, QJsonObject account);

// Merges the account into another of its primary type (right accounting.coa.merge), after the
// merge dialog. True when it merged, so the caller reloads.
QCoro::Task<bool> mergeAccount(QPointer<QWidget> context, QJsonArray accounts, QJsonObject account);

// The merge dialog: the chosen account's id, none for "Cancel". Lists the first 300 candidates.
QCoro::Task<std::optional<qint64>> askMergeTarget(QWidget* context, QJsonObject source,
                                               QList<QJsonObject> candidates);
inline constexpr int kMergeChoiceLimit = 300;
