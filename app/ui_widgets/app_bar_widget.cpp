/*
 * Builds the bar in static factories that first fix the window size and the `Sizes` class, then
 * append the pieces to one row from left to right. The helpers that append them read those sizes,
 * so the sizes must be set before the first helper runs. Buttons that depend on a service or a
 * switch start from the last known answer, so the bar is complete at once, and a coroutine
 * corrects their visibility later. Since a bar can be destroyed while such a check runs, the
 * coroutines hold their buttons through `QPointer`. The connection picture follows `OfflineFlag`
 * for as long as the bar lives.
 */
#include "ui_widgets/app_bar_widget.h"

#include "ui_widgets/pos_menu_chips.h"

#include "admin/admin_embed.h"
#include "diagnostics/safe_run.h"
#include "dialog/global_pay_cloud_menu_dialog.h"
#include "dialog/global_pay_menu_dialog.h"
#include "dialog/moneris_menu_dialog.h"
#include "functions/app_bar_functions.h"
#include "functions/common_functions.h"
#include "functions/global_terminal_service.h"
#include "functions/moneris_cloud_service.h"
#include "help/help_button.h"
#include "navigator.h"
#include "platform/assets.h"
#include "platform/platform_services.h"
#include "provider/theme_provider.h"
#include "retail/theme/retail_theme.h"
#include "screens/home_life.h"
#include "screens/login.h"
#include "services/beep_service.h"
#include "services/global_pay_cloud_service.h"
#include "tab/plain_page.h"
#include "tab/tab_navigator.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "utils/retail_pos.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

namespace {

// Scales the asset to fit inside `box` with its proportions kept. An asset that can't be read or
// decoded gives a null pixmap, so its label stays blank; an empty `box` gives the picture at its
// own size.
QPixmap barPixmap(const QString& name, QSize box)
{
    QPixmap pixmap;
    if (const auto bytes = platform::assets().read(name)) {
        pixmap.loadFromData(*bytes);
    }
    if (pixmap.isNull() || box.isEmpty()) {
        return pixmap;
    }
    return pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Measures the top-level window rather than `w`, which may not be laid out yet. Without a widget
// or a usable width it answers 1280x800, which `sizesFor` puts in the medium class.
QSize windowSizeOf(const QWidget* w)
{
    const QWidget* top = w ? w->window() : nullptr;
    return top && top->width() > 0 ? top->size() : QSize(1280, 800);
}

// The answers of the three card-terminal checks, the last ones known and the fresh ones.
struct TerminalChecks {
    bool lan = false;
    bool cloud = false;
    bool moneris = false;
};

// Needs no waiting, so the buttons can be built with a plausible visibility before
// `refreshTerminalButtons` has its answers.
TerminalChecks lastTerminalAnswers()
{
    return {HomeLife::globalPayEnabled, GlobalPayCloudService::lastAnswer(),
            HomeLife::monerisEnabled};
}

// The pointers are taken by value, so the coroutine keeps its own copies across the waits. The
// checks run one after another and the buttons change only after the last, so one slow check
// delays all three.
QCoro::Task<void> refreshTerminalButtons(QPointer<QWidget> lan, QPointer<QWidget> cloud,
                                         QPointer<QWidget> moneris)
{
    const bool lanOn = co_await GlobalTerminalService::isEnabled();
    const bool cloudOn = co_await GlobalPayCloudService::isEnabled();
    const bool monerisOn = co_await MonerisCloudService::isEnabled();
    // Each button is tested on its own after the waits, as it may have been deleted in the
    // meantime.
    if (lan) {
        lan->setVisible(lanOn);
    }
    if (cloud) {
        cloud->setVisible(cloudOn);
    }
    if (moneris) {
        moneris->setVisible(monerisOn);
    }
}

// The switch is read again after the refresh; a switch turned off leaves an empty box.
QCoro::Task<void> refreshOrderButton(QPointer<QWidget> button, bool catalogue)
{
    // One check serves both kinds of button: the switches are static members, read only once the
    // wait is over.
    co_await CommonFunctions::checkCatalogue();
    if (button) {
        button->setVisible(catalogue ? CommonFunctions::catalogueEnabled
                                     : CommonFunctions::onlineOrderEnabled);
    }
}

// The back office's cloud terminal chip.
class CloudTerminalButton final : public QToolButton {
public:
    explicit CloudTerminalButton(QWidget* parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("cloudTerminalChip"));
        setText(QStringLiteral("Terminal"));
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        const QColor text = RetailTheme::navText();
        setIcon(asset_icons::icon(QStringLiteral("cloud"), text, 15));
        setIconSize(QSize(15, 15));
        setFixedHeight(30);
        setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,23); border: none;"
                                     " border-radius: 8px; padding: 0 11px; color: %1;"
                                     " font-size: 12.5pt; font-weight: 600; }")
                          .arg(text.name()));
        // Starts from the last known answer; `m_on` remembers what was shown so that `freshAnswer`
        // can tell whether anything changed.
        m_on = GlobalPayCloudService::lastAnswer();
        setVisible(m_on);
        QPointer<QWidget> self(this);
        connect(this, &QToolButton::clicked, this, [self] {
            if (self) {
                GlobalPayCloudMenuDialog::open(self);
            }
        });
        // The check goes through a static function with a guarded pointer, not a member function,
        // so the coroutine never relies on a `this` that may be gone.
        diagnostics::safeRun([self] { return freshAnswer(self); });
    }

private:
    static QCoro::Task<void> freshAnswer(QPointer<QWidget> self)
    {
        const bool on = co_await GlobalPayCloudService::isEnabled();
        // The cast is valid because the constructor is the sole caller and passes its own object;
        // a deleted button gives null here.
        auto* button = static_cast<CloudTerminalButton*>(self.data());
        // Visibility is touched only when the answer differs, so a chip shown or hidden by other
        // code in the meantime stays that way if the answer is the same.
        if (button && on != button->m_on) {
            button->m_on = on;
            button->setVisible(on);
        }
    }
    bool m_on = false;
};

} // namespace

// The limits are exclusive: 1400 is still medium and 1100 still compact. The values are positional
// and must follow the field order of `Sizes`; a width of 1280 gives icon 30, picture 24, inbox gap
// 24, badge font 14, badge offset -18 and gaps of 10 and 5.
AppBarWidget::Sizes AppBarWidget::sizesFor(int w)
{
    if (w > 1400) {
        return {34, 28, 26, 16, -20, 35, 10};
    }
    if (w > 1100) {
        return {30, 24, 24, 14, -18, 10, 5};
    }
    return {25, 20, 20, 12, -14, 0, 0};
}

// Reads the theme at the time of the call; `addLogo` asks once, while the bar is being built.
QString AppBarWidget::getLogoPath()
{
    return Login::logoFor(ThemeProvider::instance().currentTheme().appBarBackground);
}

// Creates no layout: each factory adds its own row. `sizing` is the widget whose window is
// measured, which may differ from the parent; `parent` stands in when it is null.
AppBarWidget::AppBarWidget(QWidget* parent, QWidget* sizing) : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(kHeight);
    m_window = windowSizeOf(sizing ? sizing : parent);
    m_sizes = sizesFor(m_window.width());
}

// The row is filled strictly from left to right, so the order of calls below is the order on
// screen. The menus come last because `setPosMenus` needs both `m_middle` and `m_menu`.
AppBarWidget* AppBarWidget::homeBar(std::function<void()> openMenu, const QList<QWidget*>& actions,
                                    QWidget* parent, const QList<DbRow>& posMenus,
                                    std::optional<qint64> activeMenuId,
                                    std::function<void(qint64)> onMenuSelected)
{
    // Which inbox buttons the bar has is decided from the switches as they stand now.
    const bool online =
        CommonFunctions::onlineOrderEnabled && !retail_pos::isRetailPos(parent, false);
    // A switch that is off now means no button at all, so turning it on later has no effect on
    // this bar; one turned off later only hides its button.
    const bool catalogue = CommonFunctions::catalogueEnabled;
    auto* bar = new AppBarWidget(parent, parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    bar->m_menu =
        bar->barIcon(QStringLiteral("menuButton"), QStringLiteral("menu"), QStringLiteral("Menu"));
    bar->m_menu->setFixedSize(kLeadingWidth, kHeight);
    // The callback is copied into the connection, so it outlives this call; an empty one still
    // beeps but does nothing more.
    QObject::connect(bar->m_menu, &QAbstractButton::clicked, bar, [openMenu] {
        BeepService::instance().beep();
        if (openMenu) {
            openMenu();
        }
    });
    row->addWidget(bar->m_menu);
    // The title: the centred logo, or with two menus or more the chips over the logo.
    bar->m_middle = new QHBoxLayout;
    bar->m_middle->setSpacing(6);
    row->addLayout(bar->m_middle);
    row->addStretch(1);
    // The equal stretches on both sides centre the logo in the space left between the menu area
    // and the right-hand group, not on the full width of the bar.
    bar->addLogo(row);
    row->addStretch(1);

    // Must exist before the loop, since `addAction` puts each widget into this layout.
    bar->m_actions = new QHBoxLayout;
    bar->m_actions->setSpacing(2);
    row->addLayout(bar->m_actions);
    for (QWidget* action : actions) {
        bar->addAction(action);
    }
    bar->addStatus(row);
    bar->addTerminalButtons(row);
    row->addSpacing(bar->m_sizes.terminalGap);
    if (online) {
        bar->addOrderButton(row, false);
    }
    // Both gaps stay even when the bar has no online-order button: in the wide class 35 + 35 px
    // lie between the terminal and catalogue buttons.
    row->addSpacing(bar->m_sizes.terminalGap);
    if (catalogue) {
        bar->addOrderButton(row, true);
    }
    row->addSpacing(bar->m_sizes.catalogueGap);
    // A list of one menu gets no chips either, as `setPosMenus` turns it down.
    if (!posMenus.isEmpty()) {
        bar->setPosMenus(posMenus, activeMenuId, std::move(onMenuSelected));
    }
    return bar;
}

// Callers must allow for a null result. `screen` is the page the back arrow leaves and whose
// window sets the sizes, while `parent`, when given, only holds the bar.
AppBarWidget* AppBarWidget::widget(QWidget* screen, const QString& helpKey, QWidget* parent)
{
    // Pages shown inside the back office's embedded stack already have its title bar.
    if (screen && admin_embed::AdminLevelPage::of(screen)) {
        return nullptr;
    }
    const bool online =
        CommonFunctions::onlineOrderEnabled && !retail_pos::isRetailPos(screen, false);
    const bool catalogue = CommonFunctions::catalogueEnabled;
    auto* bar = new AppBarWidget(parent ? parent : screen, screen);
    bar->m_helpKey = helpKey;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(0);
    bar->addBackArrow(row, screen);
    row->addStretch(1);
    bar->addLogo(row);
    row->addStretch(1);
    if (!helpKey.isEmpty()) {
        bar->m_help = new HelpButton(helpKey, true, bar);
        row->addWidget(bar->m_help);
    }
    bar->addStatus(row);
    if (online) {
        bar->addOrderButton(row, false);
    }
    if (catalogue) {
        bar->addOrderButton(row, true);
    }
    // Unlike in `homeBar`, this layout lies to the right of the logo and the order buttons, so
    // whatever is put in it appears near the right edge.
    bar->m_middle = new QHBoxLayout;
    row->addLayout(bar->m_middle);
    bar->m_actions = new QHBoxLayout;
    bar->m_actions->setSpacing(2);
    row->addLayout(bar->m_actions);
    return bar;
}

// Leaves `m_middle` and `m_actions` null, so widgets from `addAction` and chips from `setPosMenus`
// have no place in this form.
AppBarWidget* AppBarWidget::notificationBar(QWidget* screen, QWidget* parent)
{
    auto* bar = new AppBarWidget(parent ? parent : screen, screen);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    bar->addBackArrow(row, screen);
    row->addStretch(1);
    bar->addLogo(row);
    row->addStretch(1);
    bar->addStatus(row);
    row->addSpacing(bar->m_window.width() > 650 ? 10 : 4);
    return bar;
}

QWidget* AppBarWidget::cloudTerminalButton(QWidget* parent)
{
    return new CloudTerminalButton(parent);
}

// The arrow acts on `screen` alone: it pops the navigator only while that page is the current one,
// so a late tap can't remove another page. A page that is not current there but is a window of its
// own is closed; otherwise the tap does nothing.
QAbstractButton* AppBarWidget::addBackArrow(QHBoxLayout* row, QWidget* screen)
{
    m_back =
        barIcon(QStringLiteral("backButton"), QStringLiteral("arrow_back"), QStringLiteral("Back"));
    m_back->setFixedSize(kLeadingWidth, kHeight);
    QPointer<QWidget> page(screen);
    QObject::connect(m_back, &QAbstractButton::clicked, this, [page] {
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
    row->addWidget(m_back);
    return m_back;
}

// The icon follows the width class, but the tap area is at least 44x44 px. The leading buttons
// override that minimum with a fixed size after the call.
QAbstractButton* AppBarWidget::barIcon(const QString& objectName, const QString& icon,
                                       const QString& tooltip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    const int side = m_sizes.icon;
    button->setIcon(asset_icons::icon(icon, foreground(), side));
    button->setIconSize(QSize(side, side));
    button->setAutoRaise(true);
    button->setMinimumSize(44, 44);
    button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    return button;
}

void AppBarWidget::addLogo(QHBoxLayout* row, bool limitWidth)
{
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("appBarLogo"));
    const QString logoName = getLogoPath();
    m_logo->setProperty("logoName", logoName);
    // The logo takes a 22nd of the window's height, or a 26th in windows wider than 2000. At
    // 1280x800 the box is 426x36 px, and the picture is scaled to fit whichever side it meets
    // first.
    const int height = m_window.height() / (m_window.width() > 2000 ? 26 : 22);
    // Without the limit the width is practically boundless, so the height alone decides the scale.
    const int width = limitWidth ? m_window.width() / 3 : QWIDGETSIZE_MAX;
    m_logo->setPixmap(barPixmap(logoName, QSize(width, std::max(1, height))));
    m_logo->setAlignment(Qt::AlignCenter);
    row->addWidget(m_logo);
}

void AppBarWidget::addStatus(QHBoxLayout* row)
{
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("onlineStatus"));
    // The fixed size keeps the neighbours in place whichever picture is shown.
    m_status->setFixedSize(m_sizes.picture, m_sizes.picture);
    row->addWidget(m_status);
    row->addSpacing(10);
    // Shows the present state first, as the signal below reports later changes. Passing `this` as
    // the context ends the connection with the bar.
    showStatus(OfflineFlag::instance().isOffline());
    QObject::connect(&OfflineFlag::instance(), &OfflineFlag::changed, this,
                     [this](bool offline) { showStatus(offline); });
}

// Creates all three buttons whatever the last answers were, because the refresh can only show or
// hide buttons that exist.
void AppBarWidget::addTerminalButtons(QHBoxLayout* row)
{
    const TerminalChecks last = lastTerminalAnswers();
    const QColor faded = [this] {
        QColor c = foreground();
        c.setAlphaF(0.5);
        return c;
    }();
    const int padding = m_window.width() > 650 ? 12 : 8;
    // Captures by reference, which holds because it is called only inside this function; the click
    // handler outlives it and so copies `self` and `open`.
    const auto make = [&](const char* name, const char* icon, const char* tip, bool on,
                          std::function<void(QWidget*)> open) {
        QAbstractButton* button =
            barIcon(QLatin1String(name), QLatin1String(icon), QLatin1String(tip));
        // Replaces the full-strength icon from `barIcon` with the half-transparent one.
        button->setIcon(asset_icons::icon(QLatin1String(icon), faded, m_sizes.icon));
        button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; "
                                             "padding-right: %1px; }")
                                  .arg(padding));
        QPointer<QWidget> self(button);
        QObject::connect(button, &QAbstractButton::clicked, button, [self, open] {
            BeepService::instance().beep();
            if (self) {
                open(self);
            }
        });
        button->setVisible(on);
        row->addWidget(button);
        return button;
    };
    QWidget* lan = make("globalPayButton", "credit_card", "Global Payments", last.lan,
                        [](QWidget* at) { GlobalPayMenuDialog::open(at); });
    QWidget* cloud = make("globalPayCloudButton", "cloud", "Global Pay Cloud", last.cloud,
                          [](QWidget* at) { GlobalPayCloudMenuDialog::open(at); });
    QWidget* moneris = make("monerisButton", "credit_card", "Moneris", last.moneris,
                            [](QWidget* at) { MonerisMenuDialog::open(at); });
    QPointer<QWidget> a(lan), b(cloud), c(moneris);
    diagnostics::safeRun([a, b, c] { return refreshTerminalButtons(a, b, c); });
}

// The button sits in a fixed-size `place`, and only the button is hidden by the refresh, so its
// neighbours never shift. In the compact class the place is 20 + 20 = 40 px wide.
void AppBarWidget::addOrderButton(QHBoxLayout* row, bool catalogue)
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    // The place is kept whatever the refresh says.
    auto* place = new QWidget(this);
    place->setObjectName(catalogue ? QStringLiteral("catalogueOrdersPlace")
                                   : QStringLiteral("onlineOrdersPlace"));
    place->setFixedSize(kInboxWidth + m_sizes.inboxGap, kHeight);
    auto* button = new QToolButton(place);
    button->setObjectName(catalogue ? QStringLiteral("catalogueOrders")
                                    : QStringLiteral("onlineOrders"));
    // The catalogue button takes the theme's tertiary colour and falls back to the secondary one
    // when the theme sets none.
    const QColor tint =
        catalogue ? (theme.tertiary.isValid() ? theme.tertiary : theme.secondary) : theme.secondary;
    button->setIcon(asset_icons::icon(catalogue ? QStringLiteral("cloud") : QStringLiteral("bell"),
                                      tint, m_sizes.icon));
    button->setIconSize(QSize(m_sizes.icon, m_sizes.icon));
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    // Placed by hand, as `place` has no layout; a 30 px icon in the 56 px bar starts at y = 13.
    button->setGeometry(0, (kHeight - m_sizes.icon) / 2, kInboxWidth + 6, m_sizes.icon);
    // The count is read once, so the badge keeps the number from when the bar was built.
    const int count =
        catalogue ? AppBarFunctions::catalogueOrderCount : AppBarFunctions::onlineOrderCount;
    auto* badge = new QLabel(QString::number(count), button);
    badge->setObjectName(QStringLiteral("orderBadge"));
    QFont font = badge->font();
    font.setPixelSize(m_sizes.badgeFont);
    badge->setFont(font);
    badge->setAlignment(Qt::AlignCenter);
    // The radius is half of the font size plus the 5 px padding above and below: a 12 px font
    // gives (12 + 10) / 2 = 11, for rounded ends.
    badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: white; border-radius: %2px;"
                       " padding: 5px; }")
            .arg(theme.error.name())
            .arg((m_sizes.badgeFont + 10) / 2));
    badge->adjustSize();
    // The offset is negative, pulling the badge back over the icon: the button is 26 px wide, so
    // -14 puts it at x = 12. The `max` keeps it from starting left of the button.
    badge->move(std::max(0, button->width() + m_sizes.badgeOffset), 0);
    QPointer<QWidget> page(parentWidget());
    // The navigator is looked up at the tap, starting from the bar's parent, or from the button
    // when there is no parent. `push` gets a function that creates the page, so none is built
    // before the tap.
    QObject::connect(button, &QToolButton::clicked, button, [page, catalogue, button] {
        if (!catalogue) {
            BeepService::instance().beep();
        }
        TabNavigator::nearestNavigator(page ? page.data() : button).push([catalogue] {
            return plain_pages::onlineOrder(catalogue);
        });
    });
    row->addWidget(place);
    QPointer<QWidget> shown(button);
    diagnostics::safeRun([shown, catalogue] { return refreshOrderButton(shown, catalogue); });
}

// The bar becomes the parent and so the owner of `action`; null is ignored.
void AppBarWidget::addAction(QWidget* action)
{
    if (!action) {
        return;
    }
    action->setParent(this);
    m_actions->addWidget(action);
}

// The first of the three colours to reach the default ratio of 4.5 on the bar's background wins,
// so the theme's own colour is used only when it is readable there.
QColor AppBarWidget::foreground() const
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    return readableOn(theme.appBarBackground,
                      {theme.appBarForeground, QColor(Qt::white), QColor(0x1F, 0x1F, 0x1F)});
}

QString AppBarWidget::statusPictureFor(bool offline)
{
    return offline ? QStringLiteral("images/offline.png") : QStringLiteral("images/online.png");
}

// Runs once while the bar is built and again on each change of the flag; `m_status` must exist by
// then.
void AppBarWidget::showStatus(bool offline)
{
    const QString name = statusPictureFor(offline);
    m_status->setProperty("pictureName", name);
    m_status->setPixmap(barPixmap(name, QSize(m_sizes.picture, m_sizes.picture)));
    m_status->setToolTip(offline ? QStringLiteral("Offline") : QStringLiteral("Online"));
}

// Reads the theme at every paint, so the next repaint after a change of theme shows the new
// background.
void AppBarWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ThemeProvider::instance().currentTheme().appBarBackground);
}

// The first call with two menus or more creates the chips and switches the layout; until then
// shorter lists are ignored, along with their callback. The switch is not undone: once the chips
// exist, every later list goes to them, even a single menu or none.
void AppBarWidget::setPosMenus(const QList<DbRow>& posMenus, std::optional<qint64> activeMenuId,
                               std::function<void(qint64)> onMenuSelected)
{
    if (!m_chips) {
        if (posMenus.size() < 2) {
            return;
        }
        m_chips = new PosMenuChips(this);
        m_middle->addWidget(m_chips);
        // The menus' layout: a wider leading area, the chips from the left and the title spaced.
        m_leadingWidth = kMenuLeadingWidth;
        m_titleSpacing = kMenuTitleSpacing;
        // Only `homeBar` creates a menu button; in other forms just the recorded widths change.
        if (m_menu) {
            m_menu->setFixedSize(kMenuLeadingWidth, kHeight);
        }
        m_middle->insertSpacing(0, kMenuTitleSpacing - 6);
    }
    m_chips->setMenus(posMenus, activeMenuId, std::move(onMenuSelected));
}
