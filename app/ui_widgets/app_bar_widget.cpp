#include "ui_widgets/app_bar_widget.h"

#include "ui_widgets/pos_menu_chips.h"

#include "platform/assets.h"
#include "platform/platform_services.h"
#include "provider/theme_provider.h"
#include "themes/app_themes.h"
#include "screens/home_life.h"
#include "screens/login.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
QPixmap assetPixmap(const QString& name, int height)
{
    QPixmap pixmap;
    if (const auto bytes = platform::assets().read(name)) {
        pixmap.loadFromData(*bytes);
    }
    if (pixmap.isNull()) {
        return pixmap;
    }
    return pixmap.scaledToHeight(height, Qt::SmoothTransformation);
}
} // namespace

AppBarWidget::AppBarWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(kHeight);
}

AppBarWidget* AppBarWidget::homeBar(std::function<void()> openMenu, const QList<QWidget*>& actions,
                                    QWidget* parent, const QList<DbRow>& posMenus,
                                    std::optional<qint64> activeMenuId,
                                    std::function<void(qint64)> onMenuSelected)
{
    auto* bar = new AppBarWidget(parent);
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const QColor fg = bar->foreground();
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(4);

    auto* menu = new QToolButton(bar);
    menu->setObjectName(QStringLiteral("menuButton"));
    menu->setToolTip(QStringLiteral("Menu"));
    menu->setIcon(asset_icons::icon(QStringLiteral("menu"), fg, 24));
    menu->setIconSize(QSize(24, 24));
    menu->setAutoRaise(true);
    menu->setMinimumSize(44, 44);
    menu->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    QObject::connect(menu, &QToolButton::clicked, bar, [openMenu] {
        if (openMenu) {
            openMenu();
        }
    });
    bar->m_menu = menu;
    row->addWidget(menu);

    bar->m_logo = new QLabel(bar);
    bar->m_logo->setObjectName(QStringLiteral("appBarLogo"));
    const QString logoName = Login::logoFor(theme.appBarBackground);
    bar->m_logo->setProperty("logoName", logoName);
    bar->m_logo->setPixmap(assetPixmap(logoName, 28));
    row->addWidget(bar->m_logo);

    bar->m_status = new QLabel(bar);
    bar->m_status->setObjectName(QStringLiteral("onlineStatus"));
    row->addWidget(bar->m_status);
    bar->showStatus(OfflineFlag::instance().isOffline());
    QObject::connect(&OfflineFlag::instance(), &OfflineFlag::changed, bar,
                     [bar](bool offline) { bar->showStatus(offline); });

    bar->m_middle = new QHBoxLayout;
    bar->m_middle->setSpacing(6);
    row->addLayout(bar->m_middle);
    row->addStretch(1);

    bar->m_actions = new QHBoxLayout;
    bar->m_actions->setSpacing(2);
    row->addLayout(bar->m_actions);
    for (QWidget* action : actions) {
        bar->addAction(action);
    }
    if (!posMenus.isEmpty()) {
        bar->setPosMenus(posMenus, activeMenuId, std::move(onMenuSelected));
    }
    return bar;
}

void AppBarWidget::addAction(QWidget* action)
{
    if (!action) {
        return;
    }
    action->setParent(this);
    m_actions->addWidget(action);
}

QColor AppBarWidget::foreground() const
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    return readableOn(theme.appBarBackground, {theme.appBarForeground, QColor(Qt::white),
                                               QColor(0x1F, 0x1F, 0x1F)});
}

QString AppBarWidget::statusPictureFor(bool offline)
{
    return offline ? QStringLiteral("images/offline.png") : QStringLiteral("images/online.png");
}

void AppBarWidget::showStatus(bool offline)
{
    const QString name = statusPictureFor(offline);
    m_status->setProperty("pictureName", name);
    m_status->setPixmap(assetPixmap(name, 22));
    m_status->setToolTip(offline ? QStringLiteral("Offline") : QStringLiteral("Online"));
}

void AppBarWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ThemeProvider::instance().currentTheme().appBarBackground);
}

void AppBarWidget::setPosMenus(const QList<DbRow>& posMenus, std::optional<qint64> activeMenuId,
                               std::function<void(qint64)> onMenuSelected)
{
    if (!m_chips) {
        if (posMenus.size() < 2) {
            return;
        }
        m_chips = new PosMenuChips(this);
        m_middle->addWidget(m_chips);
    }
    m_chips->setMenus(posMenus, activeMenuId, std::move(onMenuSelected));
}
