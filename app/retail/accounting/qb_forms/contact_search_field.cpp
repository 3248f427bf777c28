#include "retail/accounting/qb_forms/contact_search_field.h"

QString contactLabelOf(const QJsonObject&) { return {}; }
std::optional<qint64> contactIdOf(const QJsonValue&) { return std::nullopt; }
