/*
 * Holds the last reported lifecycle state, announces changes to it and maps Qt's application
 * states onto it.
 */
#include "platform/app_lifecycle.h"

#include "platform/platform_services.h"

AppLifecycle& AppLifecycle::instance()
{
    // Never deleted: it may be reached after the application object is gone.
    static AppLifecycle* lifecycle = [] {
        auto* created = new AppLifecycle;
        // Clears the state without a signal, so the next report is announced even if it repeats
        // the old state.
        platform::onReset([created] { created->m_state.reset(); });
        return created;
    }();
    return *lifecycle;
}

void AppLifecycle::setState(AppLifecycleState state)
{
    if (m_state == state) {
        return;
    }
    m_state = state;
    emit changed(state);
}

AppLifecycleState AppLifecycle::fromQtState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::Resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::Inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::Hidden;
    // Suspended shares the final return with any value outside the enum. Detached never comes from
    // this mapping.
    case Qt::ApplicationSuspended:
        break;
    }
    return AppLifecycleState::Paused;
}
