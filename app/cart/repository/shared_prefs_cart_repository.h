#pragma once

#include "cart/repository/cart_repository.h"

#include <optional>

// The cart store over the shared-preference store. The cart text this instance last wrote is
// kept beside its value, so loading one's own save compares texts instead of parsing.
class SharedPrefsCartRepository final : public CartRepository {
public:
    QCoro::Task<CartState> loadCartState() override;
    QCoro::Task<bool> saveCartState(CartState state, CartWriteCheck proceed) override;
    QCoro::Task<bool> saveLegacySnapshot(CartState state, OrderedJson globalModifiers,
                                         LegacyModifierPrefs modifierPrefs, OrderedJson products,
                                         QStringList variation, CartWriteCheck proceed) override;
    QCoro::Task<bool> clearCartState(CartWriteCheck cartProceed) override;

    // The stored cart parsed from its text, ignoring what this instance remembers (tests compare
    // it with the remembered value).
    static CartState parseStoredCart(const QString& text);
    // The cart exactly as reading its written text gives it back (quantities to 4 decimals).
    static CartState asStored(const CartState& state);

private:
    struct Written {
        QString text;
        CartState state;
    };
    std::optional<Written> m_lastWritten;
};
