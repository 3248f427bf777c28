#pragma once

#include <QString>

#include <optional>

// The names under which the sales documents appear: sub-tab labels, where a saved document is
// listed, the estimate's noun and the save buttons' labels.
namespace sales_names {

QString salesTabName(const QString& key);
// "Customers ▸ " followed by the sub-tab's label.
QString salesListPath(const QString& key);
QString estimateNoun();
QString invoiceSaveLabel(bool onAccount, const QString& paidText);
QString estimateSaveLabel(bool editingExisting, const QString& amountText);

} // namespace sales_names

// A marketplace order number (three digits, seven digits, seven digits, hyphenated) held in a
// sale's reference: the trimmed number, or none.
std::optional<QString> amazonOrderRef(const QString& value);
