/*
 * Tracks text selection from two reports, pointer down and selected text, and holds refreshes back
 * while either is true. Both reports go through one function, which compares the combined value
 * with the last one, tells the listeners on a change and runs the held refreshes when selecting
 * ends.
 */
#include "retail/services/retail_selection.h"

#include "platform/platform_services.h"
#include "utils/listener_list.h"

#include <vector>

namespace {

struct SelectionState {
    bool active = false;
    bool pointerDown = false;
    bool textSelected = false;
    std::vector<std::pair<QString, std::function<void()>>> deferred; // in first-held order
    ListenerList<bool> listeners;
};

SelectionState& selectionState()
{
    static SelectionState state;
    static const bool hooked = [] {
        // A reset replaces the whole state: held refreshes are dropped without running, and
        // listeners must subscribe again.
        platform::onReset([] { selectionState() = SelectionState{}; });
        return true;
    }();
    (void)hooked;
    return state;
}

void syncSelection()
{
    SelectionState& s = selectionState();
    const bool active = s.pointerDown || s.textSelected;
    if (active == s.active) {
        return;
    }
    // Stored before the listeners are called, so one that asks active() gets the new value.
    s.active = active;
    s.listeners.notify(active);
    if (!active && !s.deferred.empty()) {
        std::vector<std::pair<QString, std::function<void()>>> held;
        // The list is emptied before the actions run, so an action may call deferWhileSelecting
        // without changing the vector being walked.
        held.swap(s.deferred);
        for (const auto& entry : held) {
            entry.second();
        }
    }
}

} // namespace

bool RetailSelection::active()
{
    return selectionState().active;
}

int RetailSelection::subscribe(std::function<void(bool)> listener)
{
    return selectionState().listeners.add(std::move(listener));
}

void RetailSelection::unsubscribe(int id)
{
    selectionState().listeners.remove(id);
}

bool RetailSelection::deferWhileSelecting(const QString& key, std::function<void()> refresh)
{
    SelectionState& s = selectionState();
    if (!s.active) {
        return false;
    }
    for (auto& entry : s.deferred) {
        if (entry.first == key) {
            entry.second = std::move(refresh);
            return true;
        }
    }
    s.deferred.emplace_back(key, std::move(refresh));
    return true;
}

void RetailSelection::pointerDown(bool down)
{
    selectionState().pointerDown = down;
    syncSelection();
}

void RetailSelection::selectionChanged(const QString& selectedText)
{
    selectionState().textSelected = !selectedText.isEmpty();
    syncSelection();
}
