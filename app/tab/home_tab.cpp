/*
 * Builds the tablet home page: an app bar, a stack that shows either a progress page or the
 * scrolling column, and a status row. HomeLife supplies the fetch state and the service types, and
 * HomeActions carries out customer choices, table navigation and sale starts. Their results come
 * back through HomeLife::changed, which like AppState::changed leads to rebuild(). That method
 * keeps the customer card and replaces the parts below it. A resize adjusts the column's width and
 * rebuilds only when the window's height crosses the compact limit.
 */
#include "tab/home_tab.h"

#include "diagnostics/safe_run.h"
#include "drawer/main_drawer.h"
#include "functions/common_functions.h"
#include "models/app_state.h"
#include "platform/platform_services.h"
#include "provider/theme_provider.h"
#include "screens/home_actions.h"
#include "screens/home_life.h"
#include "screens/home_parts.h"
#include "drawer/clock_in_out.h"
#include "tab/plain_page.h"
#include "widgets/register_actions.h"
#include "tab/tab_navigator.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/app_bar_widget.h"
#include "ui_widgets/asset_icon.h"
#include "utils/retail_pos.h"
#include "widgets/kit_widgets.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/type_ahead_field.h"
#include "navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// One value shared by all instances, which outlives each of them; the reset hook below puts the
// start value back.
QString HomeTab::tabCustomerId = QStringLiteral("0");

namespace {
// The lambda runs during static initialisation, so the hook is registered without any call from
// elsewhere. The bool exists only to give it something to initialise.
const bool homeTabResetHook = [] {
    platform::onReset([] { HomeTab::tabCustomerId = QStringLiteral("0"); });
    return true;
}();

// A card of the quick-action row: icon and label on one line, the whole card the tap target.
class ActionCard final : public QWidget {
public:
    ActionCard(const QString& label, const QString& icon, const QColor& colour, bool compact,
               std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_colour(colour), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(compact ? 56 : 72);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        auto* glyph = new QLabel(this);
        glyph->setPixmap(asset_icons::icon(icon, colour, compact ? 20 : 26)
                             .pixmap(compact ? 20 : 26, compact ? 20 : 26));
        auto* text = new QLabel(this);
        text->setObjectName(QStringLiteral("actionLabel"));
        QFont f = text->font();
        f.setPixelSize(compact ? 13 : 15);
        f.setBold(true);
        text->setFont(f);
        const AppTheme& theme = ThemeProvider::instance().currentTheme();
        const QColor textColour = toneTextOnSurfaces(theme, colour);
        setTextColour(text, textColour);
        text->setText(label);
        text->setMinimumWidth(0);
        // Ignored keeps the text from asking for width, so cards with equal stretch come out
        // equally wide and a long label is shortened instead of widening its card.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The label may show a shortened text, so the full one is kept apart. resizeEvent() always
        // starts from it; otherwise a label cut once could not grow back.
        m_full = label;
        m_text = text;
        row->addWidget(glyph);
        row->addWidget(text, 1);
    }
    QString label() const { return m_full; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppTheme& theme = ThemeProvider::instance().currentTheme();
        p.setPen(QPen(withOpacity(m_colour, 0.6), 1));
        p.setBrush(blendOver(withOpacity(m_colour, 0.08), theme.cardColor()));
        // The pen is 1 wide and centred on the outline. Half a pixel of inset keeps the whole
        // stroke inside the widget, where at the bare edge its outer half would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    void resizeEvent(QResizeEvent*) override
    {
        // Qt lets the layout handle the resize before this method is called, so the label already
        // has its new width.
        const int room = std::max(0, m_text->width());
        m_text->setText(m_text->fontMetrics().elidedText(m_full, Qt::ElideRight, room));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The tap counts on release and only inside the card, so sliding off before letting go
        // cancels it.
        if (rect().contains(e->position().toPoint()) && m_onTap) {
            // The callback may lead to rebuild(), which drops this very card. That works because
            // rebuild() defers the deletion until this handler has returned.
            m_onTap();
        }
    }

private:
    QColor m_colour;
    std::function<void()> m_onTap;
    QString m_full;
    QLabel* m_text = nullptr;
};

// A full-width service-mode tile: symbol in a circle, name and a forward arrow on its colour.
class ServiceTile final : public QWidget {
public:
    ServiceTile(const QString& name, const QColor& colour, bool compact,
                std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_colour(colour), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(compact ? 60 : 76);
        // Name, symbol and arrow share one colour worked out against the tile's fill, since the
        // fill differs from service to service.
        const QColor fg = labelOnFill(colour, Qt::white);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        auto* glyph = new QLabel(this);
        glyph->setFixedSize(compact ? 36 : 44, compact ? 36 : 44);
        glyph->setAlignment(Qt::AlignCenter);
        // The radius is half the side, 22 for 44 and 18 for 36, which makes the square a circle.
        // HexArgb is needed because the default colour name drops the alpha, and the 20% tint
        // would become solid.
        glyph->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                 .arg(withOpacity(fg, 0.2).name(QColor::HexArgb))
                                 .arg(compact ? 18 : 22));
        glyph->setPixmap(asset_icons::icon(home_parts::serviceIcon(name), fg, 24).pixmap(24, 24));
        auto* text = new QLabel(name, this);
        text->setObjectName(QStringLiteral("serviceName"));
        QFont f = text->font();
        f.setPixelSize(compact ? 15 : 18);
        f.setBold(true);
        text->setFont(f);
        setTextColour(text, fg);
        auto* arrow = new QLabel(this);
        arrow->setPixmap(asset_icons::icon(QStringLiteral("arrow_forward"), fg, 22).pixmap(22, 22));
        row->addWidget(glyph);
        row->addSpacing(12);
        row->addWidget(text, 1);
        row->addWidget(arrow);
    }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Same rule as for ActionCard: a release outside the tile does nothing.
        if (rect().contains(e->position().toPoint()) && m_onTap) {
            m_onTap();
        }
    }

private:
    QColor m_colour;
    std::function<void()> m_onTap;
};
} // namespace

HomeTab::HomeTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // HomeActions is given the HomeLife, so the order of these two lines matters. Both must also
    // exist before buildCustomerCard(), which hooks the search field up to HomeActions.
    m_life = new HomeLife(HomeShell::Tablet, this);
    m_actions = new HomeActions(HomeShell::Tablet, m_life, this);

    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    QPointer<HomeTab> self = this;
    auto* clock = home_parts::barButton(QStringLiteral("clockInOut"), QStringLiteral("clock"),
                                        QStringLiteral("Clock in or out"), QColor(), this);
    auto* tour = home_parts::barButton(QStringLiteral("guidedTour"), QStringLiteral("help"),
                                       QStringLiteral("Guided tour"), QColor(), this);
    // m_drawer is created near the end of this constructor. The callback reads the member at the
    // tap, not now, so the later creation is enough.
    m_bar = AppBarWidget::homeBar([self] { if (self) { self->m_drawer->open(); } },
                                  {clock, tour}, this);
    // The bar needs its buttons when it is built, but its foreground colour can be asked for only
    // afterwards, so the icons are set a second time here.
    clock->setIcon(asset_icons::icon(QStringLiteral("clock"), m_bar->foreground(), 24));
    tour->setIcon(asset_icons::icon(QStringLiteral("help"), m_bar->foreground(), 24));
    connect(clock, &QToolButton::clicked, this, [this] { clockInOut::showClockInOutDialog(this); });
    connect(tour, &QToolButton::clicked, this, [this] { showHomeCoachMarks(); });
    outer->addWidget(m_bar);

    m_stack = new QStackedWidget(this);
    // The order of the pages matters: rebuild() picks 0 for the progress page and 1 for the scroll
    // area.
    m_stack->addWidget(home_parts::progressPage(m_stack));

    m_scroll = home_parts::homeScrollArea(m_stack);
    auto* content = new QWidget(m_scroll);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 16, 16, 16);
    m_column = new QWidget(content);
    m_column->setObjectName(QStringLiteral("homeColumn"));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(14);
    // The column takes the width up to the maximum set in layoutColumn(); what remains beyond that
    // goes to the stretches on both sides and centres it.
    centre->addStretch(0);
    centre->addWidget(m_column, 1);
    centre->addStretch(0);
    m_scroll->setWidget(content);
    m_stack->addWidget(m_scroll);
    new PullToRefresh(m_scroll, [self] {
        if (self) {
            // The pull ends at once; the progress stays until the service types are back.
            self->m_life->pullToRefresh();
        }
    });
    outer->addWidget(m_stack, 1);
    outer->addWidget(new HomeStatusRow(m_life, this));

    // Has to come before the first rebuild(), which writes to the search field and places the
    // other parts after this card.
    m_customerCard = buildCustomerCard();
    m_columnLayout->addWidget(m_customerCard);
    // Stays last in the column and pushes the parts to the top; rebuild() inserts in front of it.
    m_columnLayout->addStretch(1);

    m_drawer = new MainDrawer(this);
    (void)theme;

    connect(m_life, &HomeLife::changed, this, [this] { rebuild(); });
    connect(&AppState::instance(), &AppState::changed, this, [this] { rebuild(); });
    // The signals report changes only, so the first set of parts needs this direct call.
    rebuild();
}

HomeTab::~HomeTab() = default;

// Compact depends on the window's height alone; its width is dealt with in layoutColumn().
bool HomeTab::isCompact() const
{
    const QWidget* w = window();
    return (w ? w->height() : height()) < kCompactBelow;
}

// Size and colour are fixed at creation. A heading follows a new height class or theme because
// rebuild() makes a new one.
QLabel* HomeTab::heading(const QString& text)
{
    auto* label = new QLabel(text, m_column);
    label->setObjectName(QStringLiteral("homeHeading"));
    QFont f = label->font();
    f.setPixelSize(isCompact() ? 15 : 20);
    f.setBold(true);
    label->setFont(f);
    setTextColour(label, textRoles(ThemeProvider::instance().currentTheme()).onSurface);
    return label;
}

void HomeTab::pushPage(std::function<QWidget*()> build)
{
    // The navigator gets the builder, not a finished page, so the page is created on its side.
    TabNavigator::nearestNavigator(this).push(build);
}

// Built once and left alone by rebuild(), so text being typed and the focus in the search field
// survive a state change.
QWidget* HomeTab::buildCustomerCard()
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    const ThemeTextRoles roles = textRoles(theme);
    auto* card = new QWidget(m_column);
    card->setObjectName(QStringLiteral("customerCard"));
    card->setAutoFillBackground(true);
    QPalette pal = card->palette();
    pal.setColor(QPalette::Window, theme.cardColor());
    card->setPalette(pal);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 14);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(asset_icons::icon(QStringLiteral("person_search"), roles.accent, 24).pixmap(24, 24));
    auto* title = new QLabel(QStringLiteral("Search or Add Customer"), card);
    title->setObjectName(QStringLiteral("customerCardTitle"));
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPixelSize(16);
    title->setFont(tf);
    setTextColour(title, roles.onSurface);
    header->addWidget(icon);
    header->addWidget(title, 1);
    column->addLayout(header);

    auto* bar = new QWidget(card);
    bar->setObjectName(QStringLiteral("customerBar"));
    bar->setAutoFillBackground(true);
    QPalette barPal = bar->palette();
    barPal.setColor(QPalette::Window, theme.primary);
    bar->setPalette(barPal);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 4, 4, 4);
    auto* search = new QLabel(bar);
    search->setPixmap(asset_icons::icon(QStringLiteral("search"), roles.onPrimary, 22).pixmap(22, 22));
    m_field = new TypeAheadField(home_parts::customerSource(), bar);
    m_field->setObjectName(QStringLiteral("customerSearch"));
    m_field->setNoItemsText(QStringLiteral("No items found!"));
    m_field->setErrorColour(roles.errorText);
    QLineEdit* edit = m_field->lineEdit();
    edit->setMinimumHeight(kMinTouchHeight);
    // The field is the program's own field (surface, outline), set in the primary bar: a hint
    // dimmed on the primary colour itself would not stay readable in every theme.
    edit->setFrame(true);
    auto* add = home_parts::barButton(QStringLiteral("addCustomer"), QStringLiteral("person_add"),
                                      QStringLiteral("Add customer"), roles.onPrimary, bar);
    row->addWidget(search);
    row->addWidget(m_field, 1);
    row->addWidget(add);
    column->addWidget(bar);

    // HomeActions sets the field's text through this callback, which can be given only once
    // m_field exists.
    m_actions->setFieldText = [this](const QString& name) { m_field->setText(name); };
    connect(m_field, &TypeAheadField::chosen, this, [this](const TypeAheadItem& item) {
        // value<Customer>() gives a default Customer when the item holds another type, so the
        // items of the source have to carry a Customer in their data.
        m_actions->selectCustomer(item.data.value<Customer>());
    });
    connect(add, &QToolButton::clicked, this, [this] { m_actions->addOrEditCustomer(); });
    return card;
}

QWidget* HomeTab::buildRetailNewSale()
{
    auto* button = new KitButton(QStringLiteral("New Sale"), KitButton::Variant::Filled,
                                 KitButton::Tone::Primary, m_column);
    button->setObjectName(QStringLiteral("newSale"));
    button->setLeadingIcon(asset_icons::icon(QStringLiteral("till"), Qt::white, 26));
    button->setFixedHeight(isCompact() ? 64 : 80);
    // The callback holds the actions weakly: once they are gone, a tap does nothing. It does not
    // need the page itself.
    QPointer<HomeActions> actions = m_actions;
    button->setAction([actions] {
        if (actions) {
            actions->startRetailSale();
        }
    });
    return button;
}

QWidget* HomeTab::buildServiceModeGrid()
{
    const AppTheme& theme = ThemeProvider::instance().currentTheme();
    auto* list = new QWidget(m_column);
    list->setObjectName(QStringLiteral("serviceModes"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The position in this list is what a tile reports. The selection therefore relies on
    // serviceTypeNames still having the order it had when the tiles were built, and a change of
    // the list has to be followed by HomeLife::changed.
    const QStringList names = m_life->serviceTypeNames;
    for (int i = 0; i < names.size(); ++i) {
        QPointer<HomeActions> actions = m_actions;
        auto* tile = new ServiceTile(names.at(i), home_parts::serviceColour(names.at(i), theme),
                                     isCompact(), [actions, i] {
                                         if (actions) {
                                             actions->handleServiceModeSelection(i);
                                         }
                                     },
                                     list);
        tile->setObjectName(QStringLiteral("serviceTile%1").arg(i));
        // ServiceTile is local to this file; the property lets other code read the colour without
        // knowing the type.
        tile->setProperty("tileColour", home_parts::serviceColour(names.at(i), theme));
        column->addWidget(tile);
    }
    return list;
}

QWidget* HomeTab::buildActionCard(const QString& name, const QString& label, const QString& icon,
                                  const QColor& colour, std::function<void()> onTap)
{
    auto* card = new ActionCard(label, icon, colour, isCompact(), std::move(onTap), m_column);
    card->setObjectName(name);
    // Carries the full label, as the text on the card may be shortened.
    card->setProperty("label", label);
    return card;
}

// Makes four cards for retail and five otherwise, each with stretch 1. In a row 1040 wide, five
// cards and four gaps of 10 leave 200 for each card.
QWidget* HomeTab::buildQuickActions(bool retail)
{
    auto* row = new QWidget(m_column);
    row->setObjectName(QStringLiteral("quickActions"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QPointer<HomeTab> self = this;
    // The object name is the same in both modes while the label changes, so a lookup must go by
    // the name.
    layout->addWidget(buildActionCard(QStringLiteral("heldSales"),
                                      retail ? QStringLiteral("Held Sales")
                                             : QStringLiteral("Resume Order"),
                                      QStringLiteral("play"), QColor(0x8E, 0x24, 0xAA), [self] {
                                          if (self) {
                                              self->pushPage(&plain_pages::resumeScreenTab);
                                          }
                                      }), 1);
    if (!retail) {
        layout->addWidget(buildActionCard(QStringLiteral("viewTables"), QStringLiteral("View Tables"),
                                          QStringLiteral("grid"), QColor(0x00, 0x89, 0x7B), [self] {
                                              if (self) {
                                                  self->m_actions->navigateToTables();
                                              }
                                          }), 1);
    }
    layout->addWidget(buildActionCard(QStringLiteral("openDrawer"), QStringLiteral("Open Drawer"),
                                      QStringLiteral("till"), QColor(0x39, 0x49, 0xAB), [self] {
                                          if (self) {
                                              CommonFunctions::openCashDrawer(self.data());
                                          }
                                      }), 1);
    layout->addWidget(buildActionCard(QStringLiteral("cashPayOut"), QStringLiteral("Cash Pay Out"),
                                      QStringLiteral("money_off"), QColor(0xD3, 0x2F, 0x2F), [self] {
                                          if (self) {
                                              register_actions::showCashOut(self.data());
                                          }
                                      }), 1);
    layout->addWidget(buildActionCard(QStringLiteral("clearScreen"), QStringLiteral("Clear Screen"),
                                      QStringLiteral("clear_all"), QColor(0xEF, 0x6C, 0x00), [self] {
                                          if (self) {
                                              // The reset runs on; the screen does not wait.
                                              self->m_life->clearScreen(false);
                                          }
                                      }), 1);
    return row;
}

void HomeTab::rebuild()
{
    m_stack->setCurrentIndex(m_life->isFetching ? 0 : 1);
    // The chosen customer appears as the placeholder, so a rebuild does not overwrite what is in
    // the field.
    m_field->lineEdit()->setPlaceholderText(m_actions->selectedCustomerName);
    // The list holds QPointers, so a part that was already destroyed reads as null and is passed
    // over.
    for (const QPointer<QWidget>& w : m_rebuilt) {
        if (w) {
            // Out of the tree at once (lookups and layouts see only the new parts), gone later
            // (one of its controls may be running the slot that rebuilt).
            w->hide();
            w->setParent(nullptr);
            // With its parent taken away, nothing else would free the widget.
            w->deleteLater();
        }
    }
    m_rebuilt.clear();
    // Records the size class these parts are built for, which resizeEvent() compares with the
    // current one.
    m_compactBuilt = isCompact();
    const bool retail = retail_pos::isRetailPos(this, false);
    // Counting starts after the card. With service types the order is card 0, heading 1, grid 2,
    // second heading 3, actions 4. In retail the New Sale button takes 1, the heading 2 and the
    // actions 3. The closing stretch moves along behind them.
    int at = m_columnLayout->indexOf(m_customerCard) + 1;
    if (retail) {
        m_start = buildRetailNewSale();
        m_columnLayout->insertWidget(at++, m_start);
        m_rebuilt << m_start;
    } else if (!m_life->serviceTypeNames.isEmpty()) {
        QLabel* h = heading(QStringLiteral("Service Mode"));
        m_columnLayout->insertWidget(at++, h);
        m_rebuilt << h;
        m_start = buildServiceModeGrid();
        m_columnLayout->insertWidget(at++, m_start);
        m_rebuilt << m_start;
    } else {
        // Neither retail nor any service types: the pointer is cleared so that the tour is not
        // given the start control dropped above.
        m_start = nullptr;
    }
    QLabel* h = heading(QStringLiteral("Quick Actions"));
    m_columnLayout->insertWidget(at++, h);
    m_rebuilt << h;
    m_quick = buildQuickActions(retail);
    m_columnLayout->insertWidget(at++, m_quick);
    m_rebuilt << m_quick;
    layoutColumn();
}

void HomeTab::layoutColumn()
{
    const int w = window() ? window()->width() : width();
    // Over kWideFrom the column is held to three quarters of the window, so 1600 gives 1200. Below
    // it the maximum is set back to Qt's default, which lifts a limit left from a wider window.
    m_column->setMaximumWidth(w > kWideFrom ? w * 3 / 4 : QWIDGETSIZE_MAX);
}

void HomeTab::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutColumn();
    // Only a change of size class rebuilds. Doing it at each resize step would recreate all these
    // widgets while the window is being dragged.
    if (m_compactBuilt != isCompact()) {
        rebuild();
    }
}

CoachOverlay* HomeTab::showHomeCoachMarks()
{
    // The tour points at widgets of this page, so a hidden page starts none and the caller gets
    // null.
    if (!isVisible()) {
        return nullptr;
    }
    const bool retail = retail_pos::isRetailPos(this, false);
    // While fetching only the progress shows: no target is on screen and no tour starts.
    return OnboardingCoach::show(this, home_parts::tourSteps(retail, false, m_customerCard, m_start,
                                                               m_quick));
}
