#pragma once

#include <QObject>

#include <functional>
#include <memory>

// A process-wide counter that successful writes tick; open screens reload on it. Listeners are
// called at once, in the order they subscribed.
class LedgerChanges {
public:
    static int tick();
    static void moved();

    static int subscribe(std::function<void()> listener);
    static void unsubscribe(int id);
};

// For list screens: calls `reload` 300 ms after the last tick; a tick within the wait restarts
// it. Subscribes while it lives.
class LedgerReloadDebouncer {
public:
    static constexpr std::chrono::milliseconds kQuiet{300};

    explicit LedgerReloadDebouncer(std::function<void()> reload);
    ~LedgerReloadDebouncer();
    LedgerReloadDebouncer(const LedgerReloadDebouncer&) = delete;
    LedgerReloadDebouncer& operator=(const LedgerReloadDebouncer&) = delete;

private:
    void onTick();

    std::function<void()> m_reload;
    int m_subscription = 0;
    int m_timer = 0;
    std::unique_ptr<QObject> m_context; // timers die with it
};
