#include "retail/sales/sales_names.h"

namespace sales_names {
QString salesTabName(const QString& key) { return key; }
QString salesListPath(const QString& key) { return key; }
QString estimateNoun() { return {}; }
QString invoiceSaveLabel(bool, const QString&) { return {}; }
QString estimateSaveLabel(bool, const QString&) { return {}; }
} // namespace sales_names

std::optional<QString> amazonOrderRef(const QString&) { return std::nullopt; }
