#pragma once

#include "cart/models/cart_state.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// The per-line modifier keys in line order: the serial key → modifier names, the serial-price key
// → their unit prices as text.
using LegacyModifierPrefs = QList<std::pair<QString, QStringList>>;

// Asked before each write of a save or clear: false once a newer cart write (or a clear) has taken
// over, so the older one stops instead of writing over it.
using CartWriteCheck = std::function<bool()>;

// Where the canonical cart and its legacy projection are stored. Writes answer false when the
// store could not write; a write stopped by its check is not a failure.
class CartRepository {
public:
    virtual ~CartRepository() = default;

    virtual QCoro::Task<CartState> loadCartState() = 0;
    virtual QCoro::Task<bool> saveCartState(CartState state, CartWriteCheck proceed) = 0;
    virtual QCoro::Task<bool> saveLegacySnapshot(CartState state, OrderedJson globalModifiers,
                                                 LegacyModifierPrefs modifierPrefs,
                                                 OrderedJson products, QStringList variation,
                                                 CartWriteCheck proceed) = 0;
    // `cartProceed` guards the cart's own keys only; the order's side keys always go.
    virtual QCoro::Task<bool> clearCartState(CartWriteCheck cartProceed) = 0;
};
