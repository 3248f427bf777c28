#include "screens/home_screen.h"

#include "navigator.h"
#include "platform/platform_services.h"
#include "screens/customer_display_settings.h"
#include "screens/database_settings.h"
#include "screens/home_life.h"
#include "services/token_check_service.h"
#include "functions/common_functions.h"
#include "widgets/draggable_speed_dial.h"
#include "widgets/kit_widgets.h"

#include <QPushButton>
#include <QVBoxLayout>

QString HomeScreen::homeCustomerName = HomeScreen::kWalkInName;
QString HomeScreen::homeCustomerId = QStringLiteral("0");
HomeTypeAhead HomeScreen::typeAheadController;

namespace {
int& openHomes()
{
    static int count = 0;
    return count;
}
} // namespace

namespace {
const bool homeScreenResetHook = [] {
    platform::onReset([] {
        HomeScreen::homeCustomerName = HomeScreen::kWalkInName;
        HomeScreen::homeCustomerId = QStringLiteral("0");
        HomeScreen::typeAheadController.text.clear();
        openHomes() = 0;
    });
    return true;
}();
} // namespace

HomeScreen::HomeScreen(QWidget* parent)
    : PlainPage(QStringLiteral("HomeScreen"), QStringLiteral("[home-screens]"), parent)
{
    addSettingsButtons(this, pageLayout());
    m_life = new HomeLife(HomeShell::Phone, this);
    pageLayout()->addStretch(1);
    pageLayout()->addWidget(new ServerStatusBar(m_life, this));
    // The phone register's action button, over the whole home.
    m_speedDial = new DraggableSpeedDial([self = QPointer<HomeScreen>(this)] { return clearOrder(self); },
                                         0, this);
}

QCoro::Task<void> HomeScreen::clearOrder(QPointer<HomeScreen> self)
{
    // The home's clear is the register reset: an empty order for the walk-in customer.
    const CommonFunctions::Refresh refresh = [](const std::function<void()>& change) { change(); };
    co_await CommonFunctions::refreshApp(QPointer<QWidget>(self.data()), refresh);
}

HomeScreen::~HomeScreen() = default;

void HomeScreen::homeOpened()
{
    // While a home is open, a session ended elsewhere is noticed within seconds.
    if (openHomes()++ == 0) {
        TokenCheckService::instance().start();
    }
}

void HomeScreen::homeClosed()
{
    if (openHomes() > 0 && --openHomes() == 0) {
        TokenCheckService::instance().stop();
    }
}

void HomeScreen::addSettingsButtons(QWidget* page, QVBoxLayout* layout)
{
    auto* displaySettings = new QPushButton(QStringLiteral("Multi Monitor"), page);
    displaySettings->setObjectName(QStringLiteral("multiMonitor"));
    layout->addWidget(displaySettings, 0, Qt::AlignHCenter);
    QObject::connect(displaySettings, &QPushButton::clicked, page, [page] {
        navigatorKey().push([] { return new CustomerDisplaySettings; });
        (void)page;
    });
    auto* databaseSettings =
        new KitButton(QStringLiteral("Database Settings"), KitButton::Variant::Text,
                      KitButton::Tone::Primary, page);
    databaseSettings->setObjectName(QStringLiteral("databaseSettings"));
    databaseSettings->setAction(
        [] { navigatorKey().push([] { return new DatabaseSettingsPage; }); });
    layout->addWidget(databaseSettings, 0, Qt::AlignHCenter);
}
