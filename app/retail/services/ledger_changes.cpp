/*
 * Counts ledger writes, tells subscribers at once, and lets list screens fold a burst of ticks
 * into one reload.
 */
#include "retail/services/ledger_changes.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "utils/listener_list.h"

namespace {

struct LedgerState {
    int tick = 0;
    ListenerList<> listeners;
};

LedgerState& ledgerState()
{
    static LedgerState state;
    static const bool hooked = [] {
        platform::onReset([] {
            // Subscribers are dropped with the count, so they have to subscribe again after a
            // reset.
            ledgerState().tick = 0;
            ledgerState().listeners.clear();
        });
        return true;
    }();
    (void)hooked;
    return state;
}

} // namespace

int LedgerChanges::tick()
{
    return ledgerState().tick;
}

void LedgerChanges::moved()
{
    ++ledgerState().tick;
    ledgerState().listeners.notify();
}

int LedgerChanges::subscribe(std::function<void()> listener)
{
    return ledgerState().listeners.add(std::move(listener));
}

void LedgerChanges::unsubscribe(int id)
{
    ledgerState().listeners.remove(id);
}

LedgerReloadDebouncer::LedgerReloadDebouncer(std::function<void()> reload)
    : m_reload(std::move(reload)), m_context(std::make_unique<QObject>())
{
    m_subscription = LedgerChanges::subscribe([this] { onTick(); });
}

LedgerReloadDebouncer::~LedgerReloadDebouncer()
{
    LedgerChanges::unsubscribe(m_subscription);
}

void LedgerReloadDebouncer::onTick()
{
    // Ticks at 0, 200 and 400 ms each replace the waiting timer, so one reload runs at 700 ms.
    if (m_timer != 0) {
        platform::clock().cancel(m_timer);
    }
    m_timer = platform::clock().singleShot(kQuiet, m_context.get(), [this] {
        // Cleared before the reload, so a tick raised inside it does not cancel a timer that has
        // already fired.
        m_timer = 0;
        m_reload();
    });
}
