/*
 * Keeps one process-wide record of the business being acted for, plus the listeners told about
 * changes. The value is stored before listeners are notified, so a listener that asks for it sees
 * the new one.
 */
#include "retail/firm/firm_access.h"

#include "platform/platform_services.h"
#include "utils/listener_list.h"

namespace {

struct FirmState {
    std::optional<int> acting;
    ListenerList<> listeners;
};

FirmState& firmState()
{
    static FirmState state;
    // Registers the reset hook once, on first use. A reset drops both business and listeners
    // without notifying, so subscribers must subscribe again afterwards.
    static const bool hooked = [] {
        platform::onReset([] {
            firmState().acting.reset();
            firmState().listeners.clear();
        });
        return true;
    }();
    (void)hooked;
    return state;
}

} // namespace

void FirmContext::enter(int businessId)
{
    firmState().acting = businessId;
    firmState().listeners.notify();
}

void FirmContext::leave()
{
    firmState().acting.reset();
    firmState().listeners.notify();
}

std::optional<int> FirmContext::actingBusinessId()
{
    return firmState().acting;
}

int FirmContext::subscribe(std::function<void()> listener)
{
    return firmState().listeners.add(std::move(listener));
}

void FirmContext::unsubscribe(int id)
{
    firmState().listeners.remove(id);
}
