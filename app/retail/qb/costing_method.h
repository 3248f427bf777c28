#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

namespace costing_method {

// An item's unit cost and its label from a product-360 record: the costing record's unit cost
// ("Avg cost" for "avco", "LIFO cost" for "lifo", "FIFO cost" otherwise); else the last purchase
// price when above 0, else the variation's default purchase price, labelled "Cost".
std::pair<double, QString> itemCostFor(const std::optional<QJsonObject>& product360);

} // namespace costing_method
