#pragma once

#include "retail/widgets/variant_matrix.h"

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

// Sizes in the order a shop expects them (XS, S, M, L, XL, then numbers, then anything else),
// and a style's variations laid out as a colour × size grid. All pure.
namespace size_order {

// Lower-cased, trimmed size name → positive rank, as a business set it on its variation groups.
using SizeRanks = QHash<QString, int>;

// The number a text stands for: none when it does not read as a finite number.
std::optional<double> readNumber(const QString& text);

// The ranks the templates give: the first template that lists a size decides its rank.
SizeRanks sizeRanksFromTemplates(const QJsonArray& templates);

// Lower sorts first.
qint64 sizeRank(const QString& size, const SizeRanks& ranks);

// The sizes in display order; equal ranks by their lower-cased text.
QStringList sortSizes(const QStringList& sizes, const SizeRanks& ranks);

// (colour or none, size): "Red / M" gives (Red, M); a name that does not split gives
// (none, the trimmed name).
std::pair<std::optional<QString>, QString> splitVariantName(const QString& name);

// The grid of a style from its variation rows (var_id or id, var_name or name, sub_sku,
// purchase_price or dpp_inc_tax, qty_local).
VariantMatrix buildMatrix(const SizeRanks& ranks, qint64 productId, const QString& productName,
                          const QList<QVariantMap>& rows);

} // namespace size_order
