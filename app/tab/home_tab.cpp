#include "tab/home_tab.h"

#include "platform/platform_services.h"
#include "screens/home_life.h"
#include "screens/home_screen.h"

#include <QVBoxLayout>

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
    m_life = new HomeLife(HomeShell::Tablet, this);
    pageLayout()->addStretch(1);
    pageLayout()->addWidget(new ServerStatusBar(m_life, this));
}

HomeTab::~HomeTab() = default;
