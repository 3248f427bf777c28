/*
 * Defines the register page as a PlainPage with fixed texts, and registers a platform reset hook
 * that zeroes its shared returned amount.
 */
#include "tab/tab_screen.h"

#include "platform/platform_services.h"

double TabScreen::returnedLinesAmount = 0;

namespace {
const bool tabScreenResetHook = [] {
    platform::onReset([] { TabScreen::returnedLinesAmount = 0; });
    return true;
}();
} // namespace

TabScreen::TabScreen(QWidget* parent)
    : PlainPage(QStringLiteral("TabScreen"), QStringLiteral("[register-screen]"), parent)
{
}
