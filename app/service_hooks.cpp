#include "service_hooks.h"

#include "functions/common_functions.h"
#include "navigator.h"
#include "retail/services/closing_password.h"
#include "retail/services/list_cache.h"
#include "retail/services/session_expiry.h"
#include "retail/widgets/closing_password_dialog.h"
#include "screens/login.h"
#include "widgets/overlay_layer.h"

#include <QWidget>

namespace {

// The window dialogs go over: the one holding the current screen.
QWidget* dialogWindow()
{
    QWidget* screen = navigatorKey().currentScreen();
    return screen ? screen->window() : nullptr;
}

QCoro::Task<std::optional<QString>> askClosingPasswordOverCurrentScreen()
{
    QWidget* window = dialogWindow();
    if (!window) {
        co_return std::nullopt;
    }
    auto answer = co_await showClosingDatePasswordDialog(window);
    co_return answer;
}

void showSnackBarOverCurrentScreen(const QString& text, std::chrono::milliseconds duration)
{
    if (QWidget* window = dialogWindow()) {
        showSnackBar(window, text, duration);
    }
}

} // namespace

void installServiceHooks()
{
    // When the backend ends the session, the register signs out (keeping the local data) and
    // every route gives way to sign-in with the reason.
    SessionExpiry::setSignOutHook([] { return CommonFunctions::logoutFunc(false); });
    SessionExpiry::setSignInHook([](const QString& banner) { Login::openAsOnlyRoute(banner); });
    ClosingPassword::setPresenter(&askClosingPasswordOverCurrentScreen);
    ClosingPassword::setSnackBar(&showSnackBarOverCurrentScreen);
    ListCache::followFirmContext();
}
