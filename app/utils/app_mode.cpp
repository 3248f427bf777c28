/*
 * Requires the stored preference, where an unset one counts as off, and then measures the
 * top-level window rather than the widget itself.
 */
#include "utils/app_mode.h"

#include "my_home_page.h"
#include "platform/preference_store.h"

#include <QWidget>

namespace app_mode {

bool qsrActive(const PreferenceStore& preferences, const QWidget* context)
{
    if (!preferences.getBool(HomePageController::kIsQsrModeKey).value_or(false)) {
        return false;
    }
    if (!context) {
        return true;
    }
    return context->window()->width() >= kQsrMinWidth;
}

} // namespace app_mode
