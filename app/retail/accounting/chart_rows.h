#pragma once

// The rules of the chart of accounts and the trial balance that need no display: which rows the
// chart shows and in what order, what an account row means, the merge candidates and the
// trial balance's verdict. Rows are the JSON objects the backend sent, never changed.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One row of the chart as shown: the account and whether it is drawn as a sub-account.
struct ChartRow {
    QJsonObject account;
    bool isChild = false;
};

// The chart's rows in order: each top-level account followed by its kept sub-accounts, in the
// backend's order; deeper levels land at the end, flagged as sub-accounts. Inactive accounts
// only when `includeInactive`.
QList<ChartRow> chartTree(const QJsonArray& accounts, bool includeInactive);

// An id read as an integer from its text; none when the text is not an integer.
std::optional<int> accountIdOf(const QJsonValue& id);
// Active when the status text is exactly "active"; a missing status counts as active.
bool accountIsActive(const QJsonObject& account);
// A system account: its `system_key` text, trimmed, is neither empty nor "null".
bool accountIsSystem(const QJsonObject& account);
// `balance_total`, else `balance`, as a number (0 when not a number).
double accountBalance(const QJsonObject& account);

// The accounts another may be merged into: every map of `accounts` with the source's primary
// type, except the source itself (compared by integer id), in the chart's order.
QList<QJsonObject> mergeCandidates(const QJsonArray& accounts, const QJsonObject& source);
// The snack bar when there is no candidate.
QString noMergeCandidateText(const QJsonObject& source);

// The trial balance's verdict over its data object.
struct TrialBalanceVerdict {
    bool ok = false;  // green banner
    QString text;
};
// `balanced` present and null.
bool verdictWithheld(const QJsonObject& data);
TrialBalanceVerdict trialBalanceVerdict(const QJsonObject& data);
// The footer "Total  D  /  C".
QString trialBalanceFooter(const QJsonObject& data);
