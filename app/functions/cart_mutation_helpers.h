#pragma once

#include "cart/models/cart_line.h"
#include "utils/ordered_json.h"

#include <QList>

#include <optional>

// What the caller of updateLineFromLegacyItem decides itself instead of reading the legacy map.
struct LegacyItemOverrides {
    std::optional<double> baseUnitPrice{};
    std::optional<double> effectiveUnitPrice{};
    std::optional<bool> isReturn{};
    std::optional<QList<CartModifierSelection>> modifiers{};
    std::optional<double> quantity{};
};

// Applies a legacy line map (the products entry format) to a canonical line.
class CartMutationHelpers {
public:
    static CartLine updateLineFromLegacyItem(const CartLine& line, const OrderedJson& legacy,
                                             const LegacyItemOverrides& overrides = {});

    // The modifiers of a legacy line map's comma-joined fields, paired by position: a blank part
    // keeps its place, so no price moves to another modifier; then nameless entries are left out.
    // A field holding the text "null" counts as empty.
    static QList<CartModifierSelection> parseModifiers(const OrderedJson& legacy);
};
