/*
 * Keeps one flag for the whole process, whether each page gets a window of its own, together with
 * the callbacks that follow it. Loading copies the stored preference into the flag; setting
 * changes the flag, tells the listeners and only then waits for the write, so views redraw without
 * waiting for storage. Both stay silent when the value does not change.
 */
#include "retail/windows/r_window_mode.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QList>

#include <utility>

namespace {

struct ModeState {
    bool multiple = true;
    bool loaded = false;
    QList<std::pair<int, std::function<void()>>> listeners;
    int nextListener = 0;
};

ModeState& state()
{
    static ModeState s;
    // A static initialiser, so the reset handler is registered once, on the first use of the
    // state.
    static const bool hooked = [] {
        platform::onReset([] {
            // A fresh process: the mode starts as multiple and is read again; listeners stay.
            s.multiple = true;
            s.loaded = false;
        });
        return true;
    }();
    (void)hooked;
    return s;
}

void notify()
{
    const auto listeners = state().listeners; // a listener may subscribe or unsubscribe
    for (const auto& [id, listener] : listeners) {
        if (listener) {
            listener();
        }
    }
}

} // namespace

bool RetailWindowMode::multiple()
{
    return state().multiple;
}

bool RetailWindowMode::loaded()
{
    return state().loaded;
}

QCoro::Task<void> RetailWindowMode::load()
{
    ModeState& s = state();
    if (s.loaded) {
        co_return;
    }
    // Set before the read, so a second load() returns at once.
    s.loaded = true;
    const std::optional<bool> stored =
        platform::preferences().getBool(QString::fromLatin1(kPreference));
    // With nothing stored and the mode still true, the values match and nobody is notified.
    const bool multiple = stored.value_or(true);
    if (multiple != s.multiple) {
        s.multiple = multiple;
        notify();
    }
    co_return;
}

QCoro::Task<void> RetailWindowMode::set(bool multiple)
{
    ModeState& s = state();
    if (multiple == s.multiple) {
        co_return;
    }
    s.multiple = multiple;
    notify();
    // A failed write keeps the new mode for this run only.
    const QString key = QString::fromLatin1(kPreference);
    const bool stored = co_await platform::preferences().setBool(key, multiple);
    (void)stored;
}

int RetailWindowMode::listen(std::function<void()> listener)
{
    ModeState& s = state();
    // Numbers start at 1 and are not reused after a reset, so an owner's initial 0 matches no
    // subscription.
    const int id = ++s.nextListener;
    s.listeners.append({id, std::move(listener)});
    return id;
}

void RetailWindowMode::unlisten(int id)
{
    state().listeners.removeIf([id](const auto& l) { return l.first == id; });
}
