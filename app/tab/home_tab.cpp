#include "tab/home_tab.h"

#include "platform/platform_services.h"
#include "screens/home_screen.h"

QString HomeTab::tabCustomerId = QStringLiteral("0");

namespace {
const bool homeTabResetHook = [] {
    platform::onReset([] { HomeTab::tabCustomerId = QStringLiteral("0"); });
    return true;
}();
} // namespace

HomeTab::HomeTab(QWidget* parent)
    : PlainPage(QStringLiteral("HomeTab"), QStringLiteral("[home-screens]"), parent)
{
    HomeScreen::addSettingsButtons(this, pageLayout());
    HomeScreen::homeOpened();
}

HomeTab::~HomeTab()
{
    HomeScreen::homeClosed();
}
