#include "screens/login.h"

#include "navigator.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QVariantMap>

Login::Login(bool canGoBack, QString banner, QWidget* parent)
    : QWidget(parent), m_canGoBack(canGoBack), m_banner(std::move(banner))
{
    setObjectName(QStringLiteral("Login"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Sign in"), this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAlignment(Qt::AlignCenter);
    auto* bannerLabel = new QLabel(m_banner, this);
    bannerLabel->setObjectName(QStringLiteral("banner"));
    bannerLabel->setAlignment(Qt::AlignCenter);
    bannerLabel->setWordWrap(true);
    bannerLabel->setVisible(!m_banner.isEmpty());
    layout->addStretch();
    layout->addWidget(heading);
    layout->addWidget(bannerLabel);
    layout->addStretch();
}

void Login::openAsOnlyRoute(const QString& banner)
{
    navigatorKey().replaceAllNamed(kRoute, QVariantMap{{QStringLiteral("canGoBack"), false},
                                                       {QStringLiteral("banner"), banner}});
}
