/*
 * Guards the window manager behind one process-wide flag. init() sets the flag only when prepare()
 * returns an empty error text, and set() and toggle() return early until then, so init() has to
 * run first.
 */
#include "functions/app_fullscreen.h"

#include "platform/platform_services.h"
#include "platform/reset_value.h"
#include "platform/window_manager.h"

#include <QDebug>

namespace {

bool& fullscreenReady()
{
    static ResetValue<bool> ready(false);
    return *ready;
}

} // namespace

bool AppFullscreen::ready()
{
    return fullscreenReady();
}

QCoro::Task<void> AppFullscreen::init()
{
    const QString error = platform::windowManager().prepare();
    if (!error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[FULLSCREEN] init failed: ") + error;
        co_return;
    }
    fullscreenReady() = true;
}

QCoro::Task<void> AppFullscreen::set(bool on)
{
    if (!fullscreenReady()) {
        co_return;
    }
    WindowManager& wm = platform::windowManager();
    // Asking for the state the window already has leaves the window manager alone.
    if (wm.isFullScreen() == on) {
        co_return;
    }
    wm.setFullScreen(on);
}

QCoro::Task<void> AppFullscreen::toggle()
{
    if (!fullscreenReady()) {
        co_return;
    }
    WindowManager& wm = platform::windowManager();
    wm.setFullScreen(!wm.isFullScreen());
}
