#pragma once

#include "cart/models/cart_state.h"
#include "cart/repository/cart_repository.h"
#include "utils/ordered_json.h"

#include <QStringList>

// Derives the legacy cart forms that older screens, payment, holds, printing and stored orders
// read from the canonical cart. Their layout is fixed: key order, comma-joined modifier fields,
// `price_inc_tax` holding the effective price and `no_tax` as the integer 1.
class LegacyCartSerializer {
public:
    // One products entry per line, in line order.
    OrderedJson buildProductsPayload(const CartState& state) const;
    // The variation id of each line as text.
    QStringList buildVariationList(const CartState& state) const;
    // For each line with modifiers: "<serial>" → names, "<serial>price" → unit prices.
    LegacyModifierPrefs buildModifierPreferencePayload(const CartState& state) const;
    // One map per modifier of every line.
    OrderedJson buildGlobalModifiersPayload(const CartState& state) const;

    // One products entry: fifteen fixed keys, the optional ones, then the modifier fields.
    static OrderedJson serializeLine(const CartLine& line);
    // A modifier name as it goes into a comma-joined field: a comma inside it becomes ";" so the
    // field still splits into one part per modifier.
    static QString joinableName(const QString& name);

    // The five comma-joined modifier fields of a line: names, variation ids, set ids, prices and
    // quantities (prices and quantities as 1.5 or 2.0).
    struct ModifierFields {
        QString names, variationIds, setIds, prices, quantities;
    };
    static ModifierFields joinModifierFields(const CartLine& line);
};
