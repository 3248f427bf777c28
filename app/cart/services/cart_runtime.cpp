/*
 * Keeps the process-wide cart state in one static object: the service and line factory, built on
 * first use, plus the in-memory cart and a generation counter. A platform reset puts a fresh
 * object in its place. CartService reads the counter when a save starts and compares it again
 * before writes, so raising it here stops saves already under way.
 */
#include "cart/services/cart_runtime.h"

#include "cart/repository/shared_prefs_cart_repository.h"
#include "cart/services/cart_service.h"
#include "functions/cart_line_factory.h"
#include "platform/platform_services.h"

#include <memory>

namespace {

struct CartRuntimeState {
    std::unique_ptr<CartService> service;
    std::unique_ptr<CartLineFactory> lineFactory;
    std::optional<CartState> currentState;
    qint64 generation = 0;
};

CartRuntimeState& runtimeState()
{
    static CartRuntimeState state;
    static const bool hooked = [] {
        platform::onReset([] { runtimeState() = CartRuntimeState{}; });
        return true;
    }();
    (void)hooked;
    return state;
}

} // namespace

CartService& CartRuntime::service()
{
    auto& s = runtimeState();
    if (!s.service) {
        s.service = std::make_unique<CartService>(std::make_unique<SharedPrefsCartRepository>(),
                                                  LegacyCartSerializer());
    }
    return *s.service;
}

CartLineFactory& CartRuntime::lineFactory()
{
    auto& s = runtimeState();
    if (!s.lineFactory) {
        s.lineFactory = std::make_unique<CartLineFactory>();
    }
    return *s.lineFactory;
}

const std::optional<CartState>& CartRuntime::currentState()
{
    return runtimeState().currentState;
}

void CartRuntime::setCurrentState(std::optional<CartState> state)
{
    runtimeState().currentState = std::move(state);
}

qint64 CartRuntime::generation()
{
    return runtimeState().generation;
}

void CartRuntime::clearCurrentState()
{
    auto& s = runtimeState();
    s.currentState = CartState::empty();
    ++s.generation;
}

QCoro::Task<void> CartRuntime::reloadCurrentStateFromStore()
{
    const CartState stored = co_await service().loadState();
    auto& s = runtimeState();
    const bool wasKnownEmpty = s.currentState && s.currentState->lines.isEmpty();
    s.currentState = stored;
    // With two lines in memory and none in the store the counter goes up by one; with an empty
    // cart already in memory it stays. A cart not loaded yet counts as not known empty, so it is
    // raised then too.
    if (stored.lines.isEmpty() && !wasKnownEmpty) {
        ++s.generation;
    }
}
