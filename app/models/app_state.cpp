#include "models/app_state.h"

#include "functions/app_fullscreen.h"
#include "platform/reset_value.h"

AppState& AppState::instance()
{
    static ResetOwned<AppState> state;
    if (!state) {
        state.set(new AppState);
    }
    return *state.get();
}

void AppState::setKiosk(bool on)
{
    m_kiosk = on;
    if (on) {
        m_kds = false;
    }
    emit changed();
    followFullscreen();
}

void AppState::setKds(bool on)
{
    m_kds = on;
    if (on) {
        m_kiosk = false;
    }
    emit changed();
    followFullscreen();
}

AppMode AppState::mode() const
{
    if (m_kds) {
        return AppMode::kds;
    }
    if (m_kiosk) {
        return AppMode::kiosk;
    }
    return AppMode::normal;
}

void AppState::followFullscreen()
{
    const AppMode m = mode();
    // Not awaited: the window follows on its own time.
    AppFullscreen::set(m == AppMode::kiosk || m == AppMode::kds);
}
