/*
 * Builds the phone register's home from a top bar over a scrolling body and keeps it in step with
 * shared state. HomeLife holds the fetched state, HomeActions carries out most taps, and static
 * members hold the chosen customer and the typed search text, so these outlive a single home. When
 * HomeLife or AppState signals a change, rebuild() throws away the bar and the selling parts and
 * makes them again, while the customer field stays. The speed dial is laid over the page stack,
 * and an open drawer is raised above it. Callbacks hold a QPointer, because a tap or coroutine can
 * outlast the home.
 */
#include "screens/home_screen.h"

#include "dialog/global_pay_cloud_menu_dialog.h"
#include "dialog/global_pay_menu_dialog.h"
#include "dialog/moneris_menu_dialog.h"
#include "drawer/main_drawer.h"
#include "functions/app_bar_functions.h"
#include "functions/common_functions.h"
#include "models/app_state.h"
#include "platform/assets.h"
#include "platform/platform_services.h"
#include "provider/theme_provider.h"
#include "screens/home_actions.h"
#include "screens/home_life.h"
#include "screens/home_parts.h"
#include "navigator.h"
#include "screens/login.h"
#include "services/token_check_service.h"
#include "drawer/clock_in_out.h"
#include "tab/plain_page.h"
#include "widgets/register_actions.h"
#include "tab/tab_navigator.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "utils/retail_pos.h"
#include "widgets/draggable_speed_dial.h"
#include "widgets/kit_widgets.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/type_ahead_field.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Starts equal to kWalkInName, which rebuild() compares against to decide between the walk-in hint
// and a real customer's name.
QString HomeScreen::homeCustomerName = HomeScreen::kWalkInName;
QString HomeScreen::homeCustomerId = QStringLiteral("0");
// Static, so text typed on one home is put back into the field of the next one by rebuild().
HomeTypeAhead HomeScreen::typeAheadController;

namespace {
// The number of homes now open. The function-local static is created on first use, so the reset
// hook and the open/close pair share one counter.
int& openHomes()
{
    static int count = 0;
    return count;
}

// The bool exists so that the lambda runs during static initialisation and registers the reset
// callback before any home is built. The callback puts the customer back to walk-in, empties the
// search text and zeroes the count of open homes.
const bool homeScreenResetHook = [] {
    platform::onReset([] {
        HomeScreen::homeCustomerName = HomeScreen::kWalkInName;
        HomeScreen::homeCustomerId = QStringLiteral("0");
        HomeScreen::typeAheadController.text.clear();
        openHomes() = 0;
    });
    return true;
}();

const QString kWalkInHint = QStringLiteral("Walk-In Customer \u00B7 search customers");

// A tappable tile of the phone body, painted in its colours: filled (service tiles) or a faint
// tint with a thin border (quick actions); the icon above a one-line label.
class PhoneTile final : public QWidget {
public:
    // The text colour is settled here from the fill or theme, and `filled` also picks the larger
    // height, icon and font. There is no signal: the tap is a plain std::function, which may be
    // empty.
    PhoneTile(const QString& label, const QString& icon, const QColor& accent, bool filled,
              std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_accent(accent), m_filled(filled), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(filled ? 76 : 66);
        const AppTheme& theme = ThemeProvider::instance().currentTheme();
        const QColor fg = filled ? labelOnFill(accent, Qt::white)
                                 : toneTextOnSurfaces(theme, accent);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(4);
        const int side = filled ? 26 : 22;
        auto* glyph = new QLabel(this);
        glyph->setAlignment(Qt::AlignCenter);
        glyph->setPixmap(asset_icons::icon(icon, fg, side).pixmap(side, side));
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("tileLabel"));
        m_text->setAlignment(Qt::AlignCenter);
        QFont f = m_text->font();
        f.setPixelSize(filled ? 14 : 13);
        f.setBold(true);
        m_text->setFont(f);
        // Ignored lets the layout make the label narrower than its text, so a long name cannot
        // widen its tile or upset the equal columns. resizeEvent() then shortens the text to fit.
        m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextColour(m_text, fg);
        // The whole label is kept apart from the shown one, because eliding overwrites the
        // QLabel's text.
        m_full = label;
        m_text->setText(label);
        column->addWidget(glyph);
        column->addWidget(m_text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the centre of the one-pixel border inside the widget. A tile
        // 100 wide is outlined from 0.5 to 99.5, so no side of the border is cut off.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_accent);
        } else {
            const AppTheme& theme = ThemeProvider::instance().currentTheme();
            p.setPen(QPen(withOpacity(m_accent, 0.55), 1));
            // The faint tint is mixed with the card colour first, so the brush starts from the
            // theme's own surface rather than from whatever lies behind the tile.
            p.setBrush(blendOver(withOpacity(m_accent, 0.08), theme.cardColor()));
        }
        p.drawRoundedRect(r, 12, 12);
    }
    void resizeEvent(QResizeEvent*) override
    {
        // Elides from m_full and not from the current text, so a tile that grows again gets its
        // letters back. The 12 is the left and right layout margin of 6 each: a tile 100 wide
        // leaves 88 for the text.
        m_text->setText(m_text->fontMetrics().elidedText(m_full, Qt::ElideRight,
                                                         std::max(0, width() - 12)));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The tap counts on release and just when the pointer is still over the tile, so sliding
        // off before letting go cancels it.
        if (rect().contains(e->position().toPoint()) && m_onTap) {
            m_onTap();
        }
    }

private:
    QColor m_accent;
    bool m_filled;
    std::function<void()> m_onTap;
    QLabel* m_text = nullptr;
    QString m_full;
};
} // namespace

// The order matters. HomeActions and the status row take m_life, the customer box needs both the
// scroll content and m_actions, and the first rebuild() needs the stack, the bar, the field and
// the drawer pointer in place.
HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_life = new HomeLife(HomeShell::Phone, this);
    m_actions = new HomeActions(HomeShell::Phone, m_life, this);

    m_stack = new QStackedWidget(this);
    // The progress page must be added first: rebuild() selects page 0 while fetching and page 1
    // otherwise.
    m_stack->addWidget(home_parts::progressPage(m_stack));

    auto* page = new QWidget(m_stack);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    // The top bar stays pinned over the scrolling body.
    m_bar = new QWidget(page);
    m_bar->setObjectName(QStringLiteral("phoneTopBar"));
    m_bar->setFixedHeight(kBarHeight);
    m_bar->setAutoFillBackground(true);
    pageLayout->addWidget(m_bar);
    m_scroll = home_parts::homeScrollArea(page);
    auto* content = new QWidget(m_scroll);
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(14, 14, 14, 90);
    m_body->setSpacing(10);
    m_scroll->setWidget(content);
    pageLayout->addWidget(m_scroll, 1);
    m_stack->addWidget(page);
    // A weak pointer, so a pull that is reported after the home has gone does nothing.
    QPointer<HomeScreen> self = this;
    new PullToRefresh(m_scroll, [self] {
        if (self) {
            self->m_life->pullToRefresh();
        }
    });
    outer->addWidget(m_stack, 1);
    outer->addWidget(new HomeStatusRow(m_life, this));

    m_customerBox = buildPhoneCustomerSearch();
    // The customer box and the stretch are the body's two fixed items. rebuild() inserts its parts
    // between them, so the stretch stays last and pushes everything to the top.
    m_body->addWidget(m_customerBox);
    m_body->addStretch(1);

    m_drawer = new MainDrawer(this);
    // Changes of home or app state redo the bar and body together. The offline flag shows in the
    // connection icon alone, so it redoes just the bar.
    connect(m_life, &HomeLife::changed, this, [this] { rebuild(); });
    connect(&AppState::instance(), &AppState::changed, this, [this] { rebuild(); });
    connect(&OfflineFlag::instance(), &OfflineFlag::changed, this, [this] { rebuildBar(); });
    // This first pass runs before a speed dial exists, so placeSpeedDial() has no dial to place
    // yet; installSpeedDial() places it itself.
    rebuild();
    // The phone register's action button, over the whole home; its Clear is the home's clear.
    installSpeedDial(new DraggableSpeedDial(
        [self = QPointer<HomeScreen>(this)] { return clearFromSpeedDial(self); }, 0, this));
}

// Static, with the pointer passed by value, so the coroutine keeps its own weak copy and does not
// rely on `this` or on the lambda that started it. Nothing reads the home after the await.
QCoro::Task<void> HomeScreen::clearFromSpeedDial(QPointer<HomeScreen> self)
{
    if (self) {
        co_await self->m_life->clearScreen(false);
    }
}

HomeScreen::~HomeScreen() = default;

// Counts homes rather than setting a flag. When a new home opens before the old one closes, the
// count goes 1, 2, 1 and the token check runs on without a stop.
void HomeScreen::homeOpened()
{
    // While a home is open, a session ended elsewhere is noticed within seconds.
    if (openHomes()++ == 0) {
        TokenCheckService::instance().start();
    }
}

void HomeScreen::homeClosed()
{
    // The test for more than zero comes first because a reset can set the count to 0 while a home
    // is still open. Its later close then leaves the count at 0 instead of -1, which would make
    // the next open miss the start.
    if (openHomes() > 0 && --openHomes() == 0) {
        TokenCheckService::instance().stop();
    }
}

// Both limits are strict and measure the window, not this widget: 800 by 600 is compact, while 600
// by 800 and 800 by 900 are not.
bool HomeScreen::isCompact() const
{
    const QWidget* w = window();
    return w && w->width() > 600 && w->height() < 900;
}

// Passes on a function that builds the page, and looks up the navigator from this widget's place
// in the tree at the time of the tap.
void HomeScreen::pushPage(std::function<QWidget*()> build)
{
    TabNavigator::nearestNavigator(this).push(build);
}

// ---------------------------------------------------------------- the top bar

QWidget* HomeScreen::buildCompactStatusIcon(const QColor& colour)
{
    // The colour is the whole message here: the symbol is the same online and offline. It is also
    // stored as a property, since the pixmap does not reveal which colour it was drawn in.
    auto* icon = new QLabel(m_bar);
    icon->setObjectName(QStringLiteral("connectionSymbol"));
    icon->setProperty("symbolColour", colour);
    icon->setPixmap(asset_icons::icon(QStringLiteral("wifi"), colour, 22).pixmap(22, 22));
    icon->setMinimumWidth(30);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

// The count is written into the badge once. A new number shows when rebuildBar() next makes the
// button again.
QWidget* HomeScreen::buildCompactNotificationIcon(const QString& name, int count,
                                                  const QString& icon, std::function<void()> onTap)
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const QColor fg = readableOn(theme.primary, {theme.appBarForeground, Qt::white});
    auto* button = home_parts::barButton(name, icon, QString(), fg, m_bar);
    connect(button, &QToolButton::clicked, this, [onTap] { onTap(); });
    // The counter shows for every count, 0 included.
    auto* badge = new QLabel(QString::number(count), button);
    badge->setObjectName(QStringLiteral("counter"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumSize(18, 18);
    badge->setStyleSheet(QStringLiteral("QLabel { background: #C62828; color: #FFFFFF; border-radius: 9px;"
                                        " font-size: 10px; font-weight: 700; padding: 0 4px; }"));
    // The size must be settled before the move, which uses the badge's width to right-align it. At
    // the minimum width of 18 the badge starts at kMinTouchHeight - 20; a longer number starts
    // further left.
    badge->adjustSize();
    badge->move(kMinTouchHeight - badge->width() - 2, 2);
    return button;
}

// Makes the whole bar again from the current theme, window size, offline flag and enabled
// features. It runs for state changes, offline changes and resizes, so pointers to bar parts must
// not be kept across it.
void HomeScreen::rebuildBar()
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    QPalette pal = m_bar->palette();
    pal.setColor(QPalette::Window, theme.primary);
    m_bar->setPalette(pal);
    const QColor fg = readableOn(theme.primary, {theme.appBarForeground, Qt::white});
    // A widget accepts a new layout only when it has none. Deleting the layout leaves its widgets
    // alive, which is why the loop below removes them separately.
    delete m_bar->layout();
    // Direct children are enough, because a counter badge goes with the button that owns it.
    for (QWidget* child : m_bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        // Deferred deletion, as a bar button's own click may be what led to this rebuild. Hiding
        // and unparenting take the old part off the bar straight away.
        child->deleteLater();
    }
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    QPointer<HomeScreen> self = this;
    auto* menu = home_parts::barButton(QStringLiteral("menuButton"), QStringLiteral("menu"),
                                       QStringLiteral("Menu"), fg, m_bar);
    connect(menu, &QToolButton::clicked, this, [self] {
        if (self) {
            self->m_drawer->open();
        }
    });
    row->addWidget(menu);
    m_logo = new QLabel(m_bar);
    m_logo->setObjectName(QStringLiteral("phoneLogo"));
    // Uses the sign-in screen's rule, so both screens choose the logo file by how light the
    // primary colour is.
    const QString logoName = Login::logoFor(theme.primary);
    m_logo->setProperty("logoName", logoName);
    const QWidget* win = window();
    // The logo's box follows the window, with lower limits. A window 400 by 800 gives 80 by 26;
    // one 150 wide would give 30 and is raised to 40.
    const int logoHeight = std::max(12, (win ? win->height() : 800) / 30);
    const int logoWidth = std::max(40, (win ? win->width() : 400) / 5);
    // If the asset cannot be read or decoded, the label stays blank and the rest of the bar is
    // built as usual.
    if (const auto bytes = platform::assets().read(logoName)) {
        QPixmap pixmap;
        if (pixmap.loadFromData(*bytes)) {
            // The aspect ratio is kept inside that box, so one side may fall short: a 300 by 100
            // image in 80 by 26 becomes 78 by 26.
            m_logo->setPixmap(pixmap.scaled(logoWidth, logoHeight, Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));
        }
    }
    row->addWidget(m_logo);
    row->addStretch(1);

    auto* clock = home_parts::barButton(QStringLiteral("clockInOut"), QStringLiteral("clock"),
                                        QStringLiteral("Clock in or out"), fg, m_bar);
    connect(clock, &QToolButton::clicked, this, [self] {
        if (self) {
            clockInOut::showClockInOutDialog(self.data());
        }
    });
    row->addWidget(clock);
    const bool offline = OfflineFlag::instance().isOffline();
    // Red when offline, green when online.
    row->addWidget(buildCompactStatusIcon(offline ? QColor(0xE5, 0x39, 0x35)
                                                  : QColor(0x43, 0xA0, 0x47)));
    // The three card-terminal flags are read at each rebuild, so switching one on or off shows
    // after the next one.
    if (HomeLife::globalPayEnabled) {
        auto* global = home_parts::barButton(QStringLiteral("globalPayButton"),
                                             QStringLiteral("credit_card"),
                                             QStringLiteral("Global Payments"), fg, m_bar);
        connect(global, &QToolButton::clicked, this, [self] {
            if (self) {
                GlobalPayMenuDialog::open(self); // not awaited: the menu closes by itself
            }
        });
        row->addWidget(global);
    }
    if (HomeLife::globalPayCloudEnabled) {
        auto* cloud = home_parts::barButton(QStringLiteral("globalPayCloudButton"), QStringLiteral("cloud"),
                                            QStringLiteral("Global Pay Cloud"), fg, m_bar);
        connect(cloud, &QToolButton::clicked, this, [self] {
            if (self) {
                GlobalPayCloudMenuDialog::open(self); // not awaited: the menu closes by itself
            }
        });
        row->addWidget(cloud);
    }
    if (HomeLife::monerisEnabled) {
        auto* moneris = home_parts::barButton(QStringLiteral("monerisButton"),
                                              QStringLiteral("credit_card"),
                                              QStringLiteral("Moneris"), fg, m_bar);
        connect(moneris, &QToolButton::clicked, this, [self] {
            if (self) {
                MonerisMenuDialog::open(self); // not awaited: the menu closes by itself
            }
        });
        row->addWidget(moneris);
    }
    // A retail till gets no online-order counter. The catalogue counter below depends on its own
    // flag alone and can appear on both kinds of till.
    if (CommonFunctions::onlineOrderEnabled && !retail_pos::isRetailPos(this, false)) {
        row->addWidget(buildCompactNotificationIcon(
            QStringLiteral("onlineOrders"), AppBarFunctions::onlineOrderCount,
            QStringLiteral("bell"), [self] {
                if (self) {
                    // Both counters open the same page builder; the argument is false for online
                    // orders and true for catalogue orders.
                    self->pushPage([] { return plain_pages::onlineOrder(false); });
                }
            }));
    }
    if (CommonFunctions::catalogueEnabled) {
        row->addWidget(buildCompactNotificationIcon(
            QStringLiteral("catalogueOrders"), AppBarFunctions::catalogueOrderCount,
            QStringLiteral("cloud"), [self] {
                if (self) {
                    self->pushPage([] { return plain_pages::onlineOrder(true); });
                }
            }));
    }
    auto* tour = home_parts::barButton(QStringLiteral("guidedTour"), QStringLiteral("help"),
                                       QStringLiteral("Guided tour"), fg, m_bar);
    connect(tour, &QToolButton::clicked, this, [self] {
        if (self) {
            self->showHomeCoachMarks();
        }
    });
    row->addWidget(tour);
}

// ---------------------------------------------------------------- the phone body

QLabel* HomeScreen::phoneSectionLabel(const QString& text)
{
    auto* label = new QLabel(text.toUpper(), m_scroll->widget());
    label->setObjectName(QStringLiteral("phoneSection"));
    QFont f = label->font();
    f.setPixelSize(11);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(f);
    setTextColour(label, textRoles(ThemeProvider::instance().currentTheme()).onSurfaceMuted);
    return label;
}

// Called once, from the constructor. The box is not among the parts rebuild() replaces, so the
// field keeps its text, cursor and focus while the body around it changes.
QWidget* HomeScreen::buildPhoneCustomerSearch()
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const ThemeTextRoles roles = textRoles(theme);
    auto* box = new QWidget(m_scroll->widget());
    box->setObjectName(QStringLiteral("phoneCustomerSearch"));
    box->setFixedHeight(46);
    // The id selector limits the background and border to the box itself; without it the widgets
    // inside would each inherit the frame.
    box->setStyleSheet(QStringLiteral("#phoneCustomerSearch { background: %1; border: 1px solid %2;"
                                      " border-radius: 12px; }")
                           .arg(theme.cardColor().name(), roles.outline.name()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 0, 2, 0);
    auto* icon = new QLabel(box);
    icon->setPixmap(asset_icons::icon(QStringLiteral("person_search"), roles.onSurfaceMuted, 22)
                        .pixmap(22, 22));
    m_field = new TypeAheadField(home_parts::customerSource(), box);
    m_field->setObjectName(QStringLiteral("customerSearch"));
    m_field->setDense(true);
    m_field->setErrorColour(roles.errorText);
    // No colour in the style sheet (it would fade the hint to half): the palette holds them.
    m_field->lineEdit()->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; font-size: 15px; }"));
    // Has the style sheet applied first, so that the palette copied on the next line is the styled
    // one and the two colours are set on top of it.
    m_field->lineEdit()->ensurePolished();
    QPalette editPal = m_field->lineEdit()->palette();
    editPal.setColor(QPalette::Text, roles.onSurface);
    editPal.setColor(QPalette::PlaceholderText, roles.onSurfaceMuted);
    m_field->lineEdit()->setPalette(editPal);
    auto* add = home_parts::barButton(QStringLiteral("addCustomer"), QStringLiteral("person_add"),
                                      QStringLiteral("Add customer"), roles.accent, box);
    row->addWidget(icon);
    row->addWidget(m_field, 1);
    row->addWidget(add);

    // Lets HomeActions write a name into the field without knowing the widget.
    m_actions->setFieldText = [this](const QString& name) { m_field->setText(name); };
    // textEdited reports the user's edits and not text set by code, so the stored text follows
    // typing and a setText from rebuild() does not echo back into it.
    connect(m_field->lineEdit(), &QLineEdit::textEdited, this,
            [](const QString& text) { HomeScreen::typeAheadController.text = text; });
    connect(m_field, &TypeAheadField::chosen, this, [this](const TypeAheadItem& item) {
        // The chosen entry carries its customer in a QVariant. An entry holding another type would
        // give a default-constructed Customer here.
        m_actions->selectCustomer(item.data.value<Customer>());
    });
    QPointer<HomeScreen> self = this;
    connect(add, &QToolButton::clicked, this, [self] {
        if (self) {
            self->m_actions->addOrEditCustomer();
        }
    });
    return box;
}

// One filled tile per service type, all with the same stretch. A tile reports its index in
// serviceTypeNames, so the order of that list has to match what handleServiceModeSelection()
// expects. rebuild() does not call this for an empty list.
QWidget* HomeScreen::buildPhoneServiceModes()
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    auto* row = new QWidget(m_scroll->widget());
    row->setObjectName(QStringLiteral("serviceModes"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // A copy, so the names and indexes stay consistent for the whole loop.
    const QStringList names = m_life->serviceTypeNames;
    for (int i = 0; i < names.size(); ++i) {
        QPointer<HomeActions> actions = m_actions;
        const QColor colour = home_parts::serviceColour(names.at(i), theme);
        auto* tile = new PhoneTile(names.at(i), home_parts::serviceIcon(names.at(i)), colour, true,
                                   [actions, i] {
                                       if (actions) {
                                           actions->handleServiceModeSelection(i);
                                       }
                                   },
                                   row);
        tile->setObjectName(QStringLiteral("serviceTile%1").arg(i));
        tile->setProperty("tileColour", colour);
        tile->setProperty("label", names.at(i));
        layout->addWidget(tile, 1);
    }
    return row;
}

// Stands in for the service tiles on a retail till, and also on any other till whose list of
// service types is empty.
QWidget* HomeScreen::buildPhoneNewSaleButton()
{
    auto* button = new KitButton(QStringLiteral("New sale"), KitButton::Variant::Filled,
                                 KitButton::Tone::Primary, m_scroll->widget());
    button->setObjectName(QStringLiteral("newSale"));
    button->setLeadingIcon(asset_icons::icon(QStringLiteral("till"), Qt::white, 24));
    button->setFixedHeight(64);
    QPointer<HomeActions> actions = m_actions;
    button->setAction([actions] {
        if (actions) {
            actions->startRetailSale();
        }
    });
    return button;
}

// Collects the tiles first and lays them out afterwards, so leaving one out closes the gap. Retail
// has four, without Tables and with another name for held sales; otherwise there are five.
QWidget* HomeScreen::buildPhoneQuickActions(bool retail)
{
    struct Tile {
        QString name, label, icon;
        QColor accent;
        std::function<void()> action;
    };
    QPointer<HomeScreen> self = this;
    QList<Tile> tiles;
    tiles.append({QStringLiteral("heldSales"),
                  retail ? QStringLiteral("Held sales") : QStringLiteral("Resume order"),
                  QStringLiteral("play"), QColor(0x8E, 0x24, 0xAA), [self] {
                      if (self) {
                          // The page function itself is handed over, so no page is built until the
                          // navigator asks for it.
                          self->pushPage(&plain_pages::resumeScreen);
                      }
                  }});
    if (!retail) {
        tiles.append({QStringLiteral("tables"), QStringLiteral("Tables"), QStringLiteral("grid"),
                      QColor(0x00, 0x89, 0x7B), [self] {
                          if (self) {
                              self->m_actions->navigateToTables();
                          }
                      }});
    }
    tiles.append({QStringLiteral("openDrawer"), QStringLiteral("Open drawer"),
                  QStringLiteral("till"), QColor(0x39, 0x49, 0xAB), [self] {
                      if (self) {
                          CommonFunctions::openCashDrawer(self.data());
                      }
                  }});
    tiles.append({QStringLiteral("cashPayOut"), QStringLiteral("Cash pay out"),
                  QStringLiteral("money_off"), QColor(0xD3, 0x2F, 0x2F), [self] {
                      if (self) {
                          register_actions::showCashOut(self.data());
                      }
                  }});
    tiles.append({QStringLiteral("clearScreen"), QStringLiteral("Clear screen"),
                  QStringLiteral("clear_all"), QColor(0xEF, 0x6C, 0x00), clearScreenAction()});

    auto* grid = new QWidget(m_scroll->widget());
    grid->setObjectName(QStringLiteral("quickActions"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(8);
    // Equal stretch on all three columns keeps each tile at a third of the width, even when the
    // last row is not full.
    for (int c = 0; c < 3; ++c) {
        layout->setColumnStretch(c, 1);
    }
    for (int i = 0; i < tiles.size(); ++i) {
        const Tile& t = tiles.at(i);
        auto* tile = new PhoneTile(t.label, t.icon, t.accent, false, t.action, grid);
        tile->setObjectName(t.name);
        tile->setProperty("label", t.label);
        tile->setProperty("row", i / 3);
        tile->setProperty("column", i % 3);
        // Fills row by row. Clear screen is at index 4 with Tables present, giving row 1, column
        // 1; on a retail till it is at index 3, giving row 1, column 0.
        layout->addWidget(tile, i / 3, i % 3);
    }
    return grid;
}

// A fire-and-forget form of the routine the speed dial awaits: the result of clearScreen() is
// dropped so the action fits a plain void() callback.
std::function<void()> HomeScreen::clearScreenAction()
{
    QPointer<HomeScreen> self = this;
    return [self] {
        if (self) {
            self->m_life->clearScreen(false);
        }
    };
}

// Brings the page, bar, field and body into line with the current state. It can run at any time
// from a changed signal, so it must leave the user's typing alone and must not delete a control
// whose slot may still be on the stack.
void HomeScreen::rebuild()
{
    m_stack->setCurrentIndex(m_life->isFetching ? 0 : 1);
    rebuildBar();
    // The chosen customer appears as the placeholder, so it is seen while the field is empty and
    // gives way as soon as the user types.
    m_field->lineEdit()->setPlaceholderText(
        homeCustomerName == kWalkInName ? kWalkInHint : homeCustomerName);
    // Skipped when the texts agree, which they do during typing, so a rebuild in mid-word does not
    // reset the field.
    if (m_field->text() != typeAheadController.text) {
        m_field->setText(typeAheadController.text);
    }
    // Weak pointers, since a part may have been destroyed by other means since the last rebuild.
    for (const QPointer<QWidget>& w : m_rebuilt) {
        if (w) {
            // Out of the tree at once (lookups and layouts see only the new parts), gone later
            // (one of its controls may be running the slot that rebuilt).
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
    }
    m_rebuilt.clear();
    const bool retail = retail_pos::isRetailPos(this, false);
    // With the customer box at index 0, the four new parts take 1 to 4 and the stretch ends at 5.
    // This relies on the old parts having left the layout, which unparenting them does.
    int at = m_body->indexOf(m_customerBox) + 1;
    QLabel* sell = phoneSectionLabel(retail ? QStringLiteral("Sell") : QStringLiteral("Start an order"));
    m_body->insertWidget(at++, sell);
    m_rebuilt << sell;
    // The type of till decides first; service names on a retail till are ignored.
    if (!retail && !m_life->serviceTypeNames.isEmpty()) {
        m_selling = buildPhoneServiceModes();
    } else {
        m_selling = buildPhoneNewSaleButton();
    }
    m_body->insertWidget(at++, m_selling);
    m_rebuilt << m_selling;
    QLabel* quick = phoneSectionLabel(QStringLiteral("Quick actions"));
    m_body->insertWidget(at++, quick);
    m_rebuilt << quick;
    m_quick = buildPhoneQuickActions(retail);
    m_body->insertWidget(at++, m_quick);
    m_rebuilt << m_quick;
    // The new parts may change what lies on top, so the dial and an open drawer are put back in
    // front.
    placeSpeedDial();
}

// Passing the dial already in place keeps it. Passing null removes the current dial and leaves the
// home without one.
void HomeScreen::installSpeedDial(QWidget* dial)
{
    if (m_speedDial && m_speedDial != dial) {
        m_speedDial->deleteLater();
    }
    m_speedDial = dial;
    if (!dial) {
        return;
    }
    dial->setParent(this);
    placeSpeedDial();
    // Reparenting hides a widget in Qt, so it has to be shown again explicitly.
    dial->show();
    dial->raise();
}

void HomeScreen::placeSpeedDial()
{
    if (m_speedDial) {
        // The stack's geometry, not the home's, so the dial's area ends above the status row at
        // the bottom.
        m_speedDial->setGeometry(m_stack->geometry());
        m_speedDial->raise();
    }
    // Comes after raising the dial, which would otherwise cover an open drawer.
    if (m_drawer && m_drawer->isOpen()) {
        m_drawer->raise();
    }
}

void HomeScreen::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Qt lets the layout handle the resize before this handler runs, so the stack already has its
    // new geometry.
    placeSpeedDial();
    // The logo's size is worked out from the window, so the bar has to be made again.
    rebuildBar();
}

// Returns null while the home is hidden, as there is nothing on screen to point at. The steps get
// the selling and quick-action widgets of the latest rebuild.
CoachOverlay* HomeScreen::showHomeCoachMarks()
{
    if (!isVisible()) {
        return nullptr;
    }
    const bool retail = retail_pos::isRetailPos(this, false);
    return OnboardingCoach::show(this, home_parts::tourSteps(retail, true, m_customerBox, m_selling,
                                                               m_quick));
}
