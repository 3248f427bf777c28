/*
 * Keeps two lists of callbacks, action handlers and back steps, each entry tagged with its owner
 * and the window id read at registration. Dispatching or stepping back reads the active window's
 * id and walks the matching list from newest to oldest until an entry fits. Owners are only
 * compared as pointers, so whatever a callback captures must outlive its entry, which stays until
 * it is cleared.
 */
#include "retail/widgets/retail_shortcuts.h"

#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include "platform/platform_services.h"

#include <algorithm>

QString retailActionName(RetailAction action)
{
    switch (action) {
    case RetailAction::charge:
        return QStringLiteral("charge");
    case RetailAction::save:
        return QStringLiteral("save");
    case RetailAction::memorize:
        return QStringLiteral("memorize");
    case RetailAction::find:
        return QStringLiteral("find");
    case RetailAction::filter:
        return QStringLiteral("filter");
    case RetailAction::print:
        return QStringLiteral("print");
    case RetailAction::summary:
        return QStringLiteral("summary");
    case RetailAction::refresh:
        return QStringLiteral("refresh");
    }
    return {};
}

RetailShortcuts& RetailShortcuts::instance()
{
    // The reset hook is added once, with the object, and empties the registry instead of deleting
    // it, so references handed out earlier stay valid.
    static RetailShortcuts* registry = [] {
        auto* r = new RetailShortcuts;
        platform::onReset([r] { r->clearAll(); });
        return r;
    }();
    return *registry;
}

std::optional<QString> RetailShortcuts::scopeOf(const QWidget* context)
{
    if (const RWindowEntry* entry = RWindows::of(context)) {
        return entry->id;
    }
    return std::nullopt;
}

std::optional<QString> RetailShortcuts::activeScope()
{
    if (const RWindowEntry* entry = RWindowManager::instance().active()) {
        return entry->id;
    }
    return std::nullopt;
}

void RetailShortcuts::registerHandler(RetailAction action, const void* owner,
                                      std::function<void()> handler, const QWidget* context)
{
    // Removing first keeps one entry per owner and action, and appending makes this one the
    // newest, which the backward walk in dispatch() meets first.
    clear(action, owner);
    m_handlers.append({action, owner, std::move(handler), scopeOf(context)});
}

void RetailShortcuts::clear(RetailAction action, const void* owner)
{
    m_handlers.removeIf(
        [&](const ScopedHandler& h) { return h.action == action && h.owner == owner; });
}

bool RetailShortcuts::hasAction(RetailAction action) const
{
    return std::any_of(m_handlers.cbegin(), m_handlers.cend(),
                       [&](const ScopedHandler& h) { return h.action == action; });
}

bool RetailShortcuts::dispatch(RetailAction action)
{
    // Two empty scopes compare equal, so without an active window the entries made outside windows
    // match. With save handlers from "w1" and then "w2" and "w1" active, the newer one is skipped
    // and the older runs.
    const std::optional<QString> active = activeScope();
    for (auto it = m_handlers.crbegin(); it != m_handlers.crend(); ++it) {
        if (it->action != action || it->scope != active) {
            continue;
        }
        // A copy: the handler may register or clear entries while it runs.
        const std::function<void()> handler = it->handler;
        // An empty handler still claims the action: older ones are not tried and the result is
        // true.
        if (handler) {
            handler();
        }
        // Leaving at once matters, since the handler may have changed the list and invalidated the
        // iterator.
        return true;
    }
    return false;
}

void RetailShortcuts::registerBackStep(const void* owner, std::function<bool()> step,
                                       const QWidget* context)
{
    clearBackStep(owner);
    m_backSteps.append({owner, std::move(step), scopeOf(context)});
}

void RetailShortcuts::clearBackStep(const void* owner)
{
    m_backSteps.removeIf([&](const ScopedBackStep& s) { return s.owner == owner; });
}

bool RetailShortcuts::stepBack()
{
    const std::optional<QString> active = activeScope();
    for (auto it = m_backSteps.crbegin(); it != m_backSteps.crend(); ++it) {
        if (it->scope != active) {
            continue;
        }
        // Only the newest step of the scope is asked, also when it has nothing to undo.
        const std::function<bool()> step = it->step;
        // An empty step counts as false without being called.
        return step && step();
    }
    return false;
}

void RetailShortcuts::clearOwner(const void* owner)
{
    m_handlers.removeIf([&](const ScopedHandler& h) { return h.owner == owner; });
    clearBackStep(owner);
}

void RetailShortcuts::clearAll()
{
    m_handlers.clear();
    m_backSteps.clear();
}
