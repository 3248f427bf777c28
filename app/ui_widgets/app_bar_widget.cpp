#include "ui_widgets/app_bar_widget.h"

#include "ui_widgets/pos_menu_chips.h"

#include "admin/admin_embed.h"
#include "navigator.h"
#include "tab/tab_navigator.h"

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
#include <QPointer>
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
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(4);

    bar->m_menu = bar->barIcon(QStringLiteral("menuButton"), QStringLiteral("menu"),
                               QStringLiteral("Menu"));
    QObject::connect(bar->m_menu, &QAbstractButton::clicked, bar, [openMenu] {
        if (openMenu) {
            openMenu();
        }
    });
    row->addWidget(bar->m_menu);
    bar->addLogo(row);
    bar->addStatus(row);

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

AppBarWidget* AppBarWidget::widget(QWidget* screen, const QString& helpKey, QWidget* parent)
{
    // Pages shown inside the back office's embedded stack already have its title bar.
    if (screen && admin_embed::AdminLevelPage::of(screen)) {
        return nullptr;
    }
    auto* bar = new AppBarWidget(parent ? parent : screen);
    bar->m_helpKey = helpKey;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(4);

    bar->m_back = bar->barIcon(QStringLiteral("backButton"), QStringLiteral("arrow_back"),
                               QStringLiteral("Back"));
    QPointer<QWidget> page(screen);
    QObject::connect(bar->m_back, &QAbstractButton::clicked, bar, [page] {
        if (!page) {
            return;
        }
        Navigator& nav = TabNavigator::nearestNavigator(page);
        if (nav.screens().contains(page) && nav.currentScreen() == page) {
            nav.pop();
        } else if (page->isWindow()) {
            page->close();
        }
    });
    row->addWidget(bar->m_back);
    row->addStretch(1);
    bar->addLogo(row);
    row->addStretch(1);

    if (!helpKey.isEmpty()) {
        bar->m_help = bar->barIcon(QStringLiteral("helpButton"), QStringLiteral("help"),
                                   QStringLiteral("Help"));
        QObject::connect(bar->m_help, &QAbstractButton::clicked, bar,
                         [bar] { emit bar->helpRequested(bar->m_helpKey); });
        row->addWidget(bar->m_help);
    }
    bar->addStatus(row);
    bar->m_middle = new QHBoxLayout;
    row->addLayout(bar->m_middle);
    bar->m_actions = new QHBoxLayout;
    bar->m_actions->setSpacing(2);
    row->addLayout(bar->m_actions);
    return bar;
}

QAbstractButton* AppBarWidget::barIcon(const QString& objectName, const QString& icon,
                                       const QString& tooltip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setIcon(asset_icons::icon(icon, foreground(), 24));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setMinimumSize(44, 44);
    button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    return button;
}

void AppBarWidget::addLogo(QHBoxLayout* row)
{
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("appBarLogo"));
    const QString logoName =
        Login::logoFor(ThemeProvider::instance().currentTheme().appBarBackground);
    m_logo->setProperty("logoName", logoName);
    m_logo->setPixmap(assetPixmap(logoName, 28));
    row->addWidget(m_logo);
}

void AppBarWidget::addStatus(QHBoxLayout* row)
{
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("onlineStatus"));
    row->addWidget(m_status);
    showStatus(OfflineFlag::instance().isOffline());
    QObject::connect(&OfflineFlag::instance(), &OfflineFlag::changed, this,
                     [this](bool offline) { showStatus(offline); });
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
