#pragma once

#include "cart/models/cart_state.h"

#include <QCoroTask>

#include <optional>

class CartLineFactory;
class CartService;

// Process-wide holder of the cart service, the line factory, the in-memory cart and the clear
// counter.
class CartRuntime {
public:
    static CartService& service();
    static CartLineFactory& lineFactory();

    // The cart last saved (the empty cart after a clear); none at start-up until the stored cart
    // is loaded or the first save.
    static const std::optional<CartState>& currentState();
    static void setCurrentState(std::optional<CartState> state);

    // Raised by every clear, so a save guarded by an older value writes nothing.
    static qint64 generation();
    // Empties the in-memory cart and raises the generation; the store is left alone.
    static void clearCurrentState();

    // Sign-out hook: takes the in-memory cart from the store again. When that empties a cart
    // (a wiping sign-out cleared the store), the generation is raised so a change still in
    // flight is dropped rather than sold to the next company.
    static QCoro::Task<void> reloadCurrentStateFromStore();
};
