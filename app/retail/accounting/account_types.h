#pragma once

// The words people read for the books' account types. The backend describes an account by a
// primary type and by snake_case keys for its sub-type and detail type; these pure functions turn
// them into labels, the statement group, the classic classification and the chart's bank marking.
// None of them calls the backend. Fields may be missing, null, text or numbers: the text of a
// field is its value as text, with missing or null read as the empty text.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

// The text of a JSON value: strings as they are, numbers without a needless fraction, true/false,
// and the empty text for missing, null, lists and maps.
QString accountFieldText(const QJsonValue& value);

// The label of a sub-type or detail-type key ("accounts_payable" → "Accounts Payable (A/P)").
QString accountTypeName(const QJsonValue& key);

// The statement group of an account, the chart's "Sub-type" (may be empty).
QString statementGroupName(const QJsonObject& account);

// The classic classification of an account ("Bank", "Accounts Receivable", …; may be empty).
QString classicAccountType(const QJsonObject& account);

// The ids (as text) of the bank-type accounts that have at least one sub-account. Entries that
// are not maps are skipped.
QSet<QString> bankHeadingIds(const QJsonArray& accounts);

// "Bank" when the chart marks the account as a bank account, none otherwise. `headingIds` is
// bankHeadingIds over the whole chart.
std::optional<QString> chartBankType(const QJsonObject& account, const QSet<QString>& headingIds);

// The label of an account primary type ("asset" → "Asset"; the empty text → "—").
QString primaryTypeLabel(const QString& primaryType);
