/*
 * Decides on the retail layout from two flags and a width: retail must be on, and if the
 * quick-service flag is on too, the window must be narrow. isRetailPos() takes the flags from
 * AppState and retailPosFromPrefs() from the preference store, while syncRetailModeFromPrefs()
 * copies the stored retail flag into AppState.
 */
#include "utils/retail_pos.h"

#include "models/app_state.h"
#include "my_home_page.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/app_mode.h"

namespace retail_pos {

namespace {

bool narrowWindow(const QWidget& context)
{
    // Measures the top-level window, not the widget; a window exactly kQsrMinWidth wide is not
    // narrow.
    return context.window()->width() < app_mode::kQsrMinWidth;
}

} // namespace

bool isRetailPos(QWidget* context, bool listen)
{
    if (!context) {
        return false;
    }
    AppState& state = AppState::instance();
    if (listen) {
        // The unique connection lets a widget ask repeatedly without adding a repaint per call.
        QObject::connect(&state, &AppState::changed, context, qOverload<>(&QWidget::update),
                         Qt::UniqueConnection);
    }
    return state.isRetail() && (!state.isQsr() || narrowWindow(*context));
}

QCoro::Task<bool> retailPosFromPrefs(QPointer<QWidget> context)
{
    const PreferenceStore& prefs = platform::preferences();
    if (!prefs.getBool(HomePageController::kIsRetailKey).value_or(false)) {
        co_return false;
    }
    if (!prefs.getBool(HomePageController::kIsQsrModeKey).value_or(false)) {
        co_return true;
    }
    // The widget may be gone by now, and only here does its width matter.
    if (!context) {
        co_return false;
    }
    co_return narrowWindow(*context);
}

void syncRetailModeFromPrefs(QWidget* context)
{
    if (!context) {
        return;
    }
    const bool stored =
        platform::preferences().getBool(HomePageController::kIsRetailKey).value_or(false);
    AppState& state = AppState::instance();
    if (state.isRetail() != stored) {
        state.setRetailMode(stored);
    }
}

} // namespace retail_pos
