/*
 * Holds one action with its owner; a newer publish replaces it, and the earlier owner's late
 * withdraw then changes nothing.
 */
#include "widgets/active_register_hold.h"

#include "platform/platform_services.h"

void RegisterHoldSlot::publish(const void* owner, Action action)
{
    m_owner = owner;
    m_action = std::move(action);
}

void RegisterHoldSlot::withdraw(const void* owner)
{
    if (owner != nullptr && owner == m_owner) {
        m_owner = nullptr;
        m_action = nullptr;
    }
}

RegisterHoldSlot& activeRegisterHold()
{
    static RegisterHoldSlot slot;
    // Hooks the reset once, on first use.
    static const bool hooked = [] {
        platform::onReset([] { slot = RegisterHoldSlot(); });
        return true;
    }();
    (void)hooked;
    return slot;
}
