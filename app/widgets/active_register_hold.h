#pragma once

#include <QCoroTask>

#include <functional>

// The hold action of the open tablet register, for controls outside the register (the tablet
// action button). One slot for the process: a register publishes its action when it opens and
// withdraws it when it closes; a withdrawal by anyone but the action's owner leaves it in place,
// so a closing register never empties the slot of the register that replaced it.
class RegisterHoldSlot {
public:
    using Action = std::function<QCoro::Task<void>()>;

    // Puts `action` in the slot under `owner`, replacing whatever was there.
    void publish(const void* owner, Action action);
    // Empties the slot when `owner` still holds it.
    void withdraw(const void* owner);

    bool isSet() const { return static_cast<bool>(m_action); }
    const void* owner() const { return m_owner; }
    // The held action (empty when no register is open).
    Action action() const { return m_action; }

private:
    const void* m_owner = nullptr;
    Action m_action;
};

// The process-wide slot (emptied between tests).
RegisterHoldSlot& activeRegisterHold();
