#pragma once

#include "cart/models/cart_line.h"
#include "utils/ordered_json.h"

#include <optional>

// Builds a canonical line from a legacy line map (the products entry format).
class CartLineFactory {
public:
    CartLine
    fromLegacyProductMap(const OrderedJson& map, double quantity,
                         std::optional<qint64> overrideCartLineId = std::nullopt,
                         std::optional<double> overrideEffectiveUnitPrice = std::nullopt) const;
};
