#include "screens/dashboard_module.h"

#include "models/app_state.h"
#include "navigator.h"
#include "screens/customer_display_settings.h"
#include "screens/database_settings.h"
#include "services/token_check_service.h"
#include "widgets/kit_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DashboardModule::DashboardModule(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DashboardModule"));
    auto* layout = new QVBoxLayout(this);
    m_place = new QLabel(this);
    m_place->setObjectName(QStringLiteral("place"));
    m_place->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_place);
    // Until the side menu exists, the customer-display settings open from here.
    auto* displaySettings = new QPushButton(QStringLiteral("Multi Monitor"), this);
    displaySettings->setObjectName(QStringLiteral("multiMonitor"));
    layout->addWidget(displaySettings, 0, Qt::AlignHCenter);
    connect(displaySettings, &QPushButton::clicked, this,
            [] { navigatorKey().push([] { return new CustomerDisplaySettings; }); });
    auto* databaseSettings =
        new KitButton(QStringLiteral("Database Settings"), KitButton::Variant::Text,
                      KitButton::Tone::Primary, this);
    databaseSettings->setObjectName(QStringLiteral("databaseSettings"));
    databaseSettings->setAction(
        [] { navigatorKey().push([] { return new DatabaseSettingsPage; }); });
    layout->addWidget(databaseSettings, 0, Qt::AlignHCenter);
    connect(&AppState::instance(), &AppState::changed, this, &DashboardModule::follow);
    follow();
    // While a home is open, a session ended elsewhere is noticed within seconds.
    TokenCheckService::instance().start();
}

DashboardModule::~DashboardModule()
{
    TokenCheckService::instance().stop();
}

QString DashboardModule::placeName() const
{
    return m_place->text();
}

void DashboardModule::follow()
{
    switch (AppState::instance().mode()) {
    case AppMode::kds:
        m_place->setText(QStringLiteral("Kitchen display"));
        break;
    case AppMode::kiosk:
        m_place->setText(QStringLiteral("Self-order kiosk"));
        break;
    default:
        m_place->setText(QStringLiteral("Register"));
        break;
    }
}
