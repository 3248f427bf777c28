/*
 * Holds the mode flags and screen requests and announces changes through one signal without
 * arguments, so listeners read the getters to learn what changed. Setters store the value before
 * emitting, which lets a listener see the new state at once.
 */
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

// The flags can overlap, so the order decides: with both quick service and retail set, the answer
// is qsr.
AppMode AppState::mode() const
{
    if (m_kds) {
        return AppMode::kds;
    }
    if (m_kiosk) {
        return AppMode::kiosk;
    }
    if (m_qsr) {
        return AppMode::qsr;
    }
    if (m_retail) {
        return AppMode::retail;
    }
    return AppMode::normal;
}

void AppState::setKiosk(bool on)
{
    m_kiosk = on;
    // Only turning kiosk on touches the other flag; turning it off leaves kds as it was.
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

void AppState::setQsrMode(bool on)
{
    m_qsr = on;
    emit changed();
}

void AppState::setRetailMode(bool on)
{
    m_retail = on;
    emit changed();
}

void AppState::setSplitInProgress(bool on)
{
    m_splitInProgress = on;
    emit changed();
}

void AppState::setRetailV2(bool on)
{
    // Setting the same value again stays silent, unlike the other setters.
    if (m_retailV2 == on) {
        return;
    }
    m_retailV2 = on;
    emit changed();
}

void AppState::refreshQsrSettings()
{
    m_qsrSettingsSaved = true;
    emit changed();
}

void AppState::clearQsrSettingsSaved()
{
    m_qsrSettingsSaved = false;
}

void AppState::requestMenuReset()
{
    m_menuReset = true;
    emit changed();
}

void AppState::requestQsrCartClear()
{
    m_qsrCartClear = true;
    emit changed();
}

void AppState::requestDeliveryClear()
{
    m_deliveryClear = true;
    emit changed();
}

void AppState::requestQsrHardReset()
{
    m_qsrHardReset = true;
    emit changed();
}

void AppState::requestPosCartReload()
{
    // A counter, unlike the flags, needs no lowering, and two requests in a row stay distinct.
    ++m_posCartReloadVersion;
    emit changed();
}

void AppState::consumeQsrCartClear()
{
    m_qsrCartClear = false;
}

void AppState::consumeQsrHardReset()
{
    m_qsrHardReset = false;
}

void AppState::consumeDeliveryClear()
{
    m_deliveryClear = false;
}

void AppState::clearMenuReset()
{
    m_menuReset = false;
}

void AppState::followFullscreen()
{
    // Quick service and retail rank below these two modes, so their setters need not call this.
    const AppMode m = mode();
    // Not awaited: the window follows on its own time.
    AppFullscreen::set(m == AppMode::kiosk || m == AppMode::kds);
}
