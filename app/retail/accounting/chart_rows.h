#pragma once

// The rules of the chart of accounts and the trial balance that need no display: what an
// account row means, the merge candidates and the
// trial balance's verdict. Rows are the JSON objects the backend sent, never changed.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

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
