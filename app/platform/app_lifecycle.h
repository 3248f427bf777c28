#pragma once

#include <QObject>

#include <optional>

// Where the app stands in its lifecycle, as the host reports it.
enum class AppLifecycleState : int {
    Resumed,  // visible and active
    Inactive, // visible, not taking input (another app in front)
    Hidden,   // every window hidden or minimised
    Paused,   // suspended by the system
    Detached, // the app is ending (the last window closed)
};

// The app's lifecycle state. The host feeds it from the windowing system; services listen here,
// never to Qt's application state directly, so tests (and the offscreen platform, which may report
// the app inactive for good) decide what the app is doing.
class AppLifecycle final : public QObject {
    Q_OBJECT
public:
    static AppLifecycle& instance();

    // None until the host reports the first state.
    std::optional<AppLifecycleState> state() const { return m_state; }
    // Emits changed() when the state differs from the current one.
    void setState(AppLifecycleState state);

    static AppLifecycleState fromQtState(Qt::ApplicationState state);

signals:
    void changed(AppLifecycleState state);

private:
    AppLifecycle() = default;
    std::optional<AppLifecycleState> m_state;
};
