/*
 * Builds the frame around the back-office workspace and decides what fills its middle. The bars
 * are put together once, in their constructors, from the callbacks and lists handed in; menu,
 * search, Clear, help and sub-tab clicks go out through those callbacks. _Desk listens to
 * RetailNavState and rebuilds on its changed signal, swapping between a RetailWorkspace and a hint
 * with a button. _TopBar watches the window it sits in, so that the help pill can follow its
 * width. RetailHelpContext keeps its pending id in RetailNavState, and stamp empties that slot
 * once a page has taken the id.
 */
#include "retail/retail_chrome.h"

#include "platform/assets.h"
#include "platform/platform_services.h"
#include "config/app_version.h"
#include "retail/retail_shell_nav.h"
#include "retail/retail_shell_rules.h"
#include "retail/retail_workspace.h"
#include "retail/services/books_access.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/app_update_dialog.h"
#include "retail/widgets/master_data_status.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_window_mode.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// The size is in pixels, not points, to match the pixel margins and fixed heights of the bars. The
// weight is a plain int on Qt's 100 to 900 scale, such as 500, 600 or 700, cast to the enum.
QFont booksFont(int pixelSize, int weight = QFont::Normal)
{
    QFont font(QString::fromLatin1(kBooksFontFamily));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// The chrome's texts are in the back-office family; children take it from their bar.
void useBooksFamily(QWidget* widget)
{
    // Starting from the widget's own font changes the family alone; its size and weight stay as
    // they were.
    QFont font = widget->font();
    font.setFamily(QString::fromLatin1(kBooksFontFamily));
    widget->setFont(font);
}

// The label has no parent yet: the caller must add it to a layout, which then gives it an owner.
QLabel* iconLabel(const QString& icon, const QColor& colour, int side)
{
    auto* label = new QLabel;
    label->setPixmap(asset_icons::icon(icon, colour, side).pixmap(side, side));
    return label;
}

void fillWith(QWidget* widget, const QColor& colour)
{
    // A plain child widget does not paint its background by itself, so without this the palette
    // colour set below would not show.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

// QColor::name() leaves the opacity out, so translucent style-sheet colours are written here: red
// 10, green 20, blue 30 at 0.55 gives "rgba(10,20,30,0.55)". The colour's own alpha is ignored.
QString rgba(const QColor& colour, double opacity)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(opacity);
}

// Lays its items out left to right and starts a new line when the next one does not fit.
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget* parent, int spacing) : QLayout(parent), m_gap(spacing)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    // QLayout leaves its items to the subclass, so they are deleted here. The loop ends because
    // takeAt returns null once the list is empty. Deleting an item does not delete the widget it
    // wraps; that belongs to its parent widget.
    ~WrapLayout() override
    {
        while (QLayoutItem* item = takeAt(0)) {
            delete item;
        }
    }
    void addItem(QLayoutItem* item) override { m_items << item; }
    int count() const override { return int(m_items.size()); }
    // QList::value gives null for an index out of range, which is how Qt's own layout code finds
    // the end of the items.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same arrangement at y 0, so the height reported and the lines later placed
    // cannot disagree. The zero height of the rectangle does not matter, since arrange reads its
    // position and width only.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        // The base class stores the rectangle that geometry() returns; the items are placed
        // afterwards.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // The widest single item sets the hint, not the whole row. The bar can therefore shrink until
    // there is one chip to a line, and heightForWidth supplies the height the wrapped lines need.
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        QSize size;
        for (const QLayoutItem* item : m_items) {
            size = size.expandedTo(item->minimumSize());
        }
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    // Walks the items once, returning the height used and moving them only when `place` is set.
    // With a width of 200, side margins of 10, a top margin of 4 and a gap of 2, items 80, 80 and
    // 60 wide start at x 10, 92 and 174. The third would end at 234, past 190, so it goes to x 10
    // on the next line; if the first line is 28 high, that line starts at y 34.
    int arrange(const QRect& rect, bool place) const
    {
        const QRect area = rect.marginsRemoved(contentsMargins());
        int x = area.x();
        int y = area.y();
        int lineHeight = 0;
        for (QLayoutItem* item : m_items) {
            const QSize hint = item->sizeHint();
            // The first test keeps an item that is wider than the whole area on the line it
            // starts, instead of leaving an empty line above it. QRect::right() is the last pixel
            // inside, hence the 1 added to get the edge. The gap after an item does not count
            // towards its fit.
            if (x > area.x() && x + hint.width() > area.right() + 1) {
                x = area.x();
                y += lineHeight + m_gap;
                lineHeight = 0;
            }
            if (place) {
                item->setGeometry(QRect(QPoint(x, y), hint));
            }
            x += hint.width() + m_gap;
            lineHeight = std::max(lineHeight, hint.height());
        }
        // y already includes the top margin, so only the bottom one is added. Taking off rect.y()
        // turns a position into a height: with no items and margins of 4 above and below, the
        // result is 8.
        return y + lineHeight - rect.y() + contentsMargins().bottom();
    }

    QList<QLayoutItem*> m_items;
    int m_gap;
};

// One sub-tab chip: lock (view only), label and access letter; a click selects it.
class SubTabChip : public QWidget {
public:
    SubTabChip(const RetailSubTab& tab, bool selected, bool locked, std::optional<QChar> key,
               std::function<void(const QString&)> select)
        : m_id(tab.id), m_select(std::move(select))
    {
        // The name ties the style sheet to the chip itself, leaving its labels alone, and is also
        // what _SubTabBar::chip searches for.
        setObjectName(QStringLiteral("subTabChip"));
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass paints a style-sheet background only with this attribute set.
        setAttribute(Qt::WA_StyledBackground);
        setProperty("selected", selected);
        setStyleSheet(selected ? QStringLiteral("QWidget#subTabChip{background:%1;border-radius:6px;}")
                                     .arg(RetailTheme::primary50().name())
                               : QStringLiteral("QWidget#subTabChip{background:transparent;}"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 10, 5);
        row->setSpacing(4);
        if (locked) {
            auto* lock = iconLabel(QStringLiteral("lock"), r_kit::faintText(), 12);
            lock->setObjectName(QStringLiteral("lock"));
            row->addWidget(lock);
        }
        auto* label = new QLabel(tab.label());
        label->setObjectName(QStringLiteral("label"));
        label->setFont(booksFont(13, selected ? 700 : 500));
        label->setStyleSheet(QStringLiteral("color:%1;").arg(
            (selected ? RetailTheme::primary() : r_kit::mutedText()).name()));
        row->addWidget(label);
        if (key) {
            auto* letter = new QLabel(QStringLiteral("⎇") + *key);
            letter->setObjectName(QStringLiteral("accessKey"));
            letter->setFont(booksFont(10, 600));
            letter->setStyleSheet(QStringLiteral("color:%1;").arg(
                selected ? rgba(RetailTheme::primary(), 0.55) : rgba(r_kit::faintText(), 0.8)));
            row->addWidget(letter);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Selection happens on release inside the chip, so a press that is dragged off before
        // letting go selects nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && m_select) {
            m_select(m_id);
        }
    }

private:
    QString m_id;
    std::function<void(const QString&)> m_select;
};

} // namespace

// ---- BooksTitleBar

BooksTitleBar::BooksTitleBar(Builder builder, QWidget* parent) : QWidget(parent)
{
    useBooksFamily(this);
    fillWith(this, Qt::white);
    // One pixel more than the content, for the rule below it: 34 + 1 = 35.
    setFixedHeight(kHeight + 1);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* filler = new QWidget;
    filler->setObjectName(QStringLiteral("titleFiller"));
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A builder must return a widget, as its height is set on the next line, and must place the
    // filler itself, because the filler has no parent or layout at this point.
    m_content = builder ? builder(filler) : filler;
    m_content->setFixedHeight(kHeight);
    col->addWidget(m_content);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    fillWith(rule, r_kit::line());
    col->addWidget(rule);
}

// ---- _SyncPill

_SyncPill::_SyncPill(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("syncPill"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#syncPill{background:rgba(255,255,255,0.12);"
                                 "border-radius:11px;}"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 10, 3);
    row->setSpacing(6);
    auto* dot = new QLabel;
    // An 8 pixel square with a corner radius of 4 comes out as a round dot.
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(r_kit::success().name()));
    auto* text = new QLabel(QStringLiteral("Online"));
    text->setFont(booksFont(12, 600));
    text->setStyleSheet(QStringLiteral("color:%1;").arg(RetailTheme::navText().name()));
    row->addWidget(dot);
    row->addWidget(text);
}

// ---- _KbHelpPill

_KbHelpPill::_KbHelpPill(std::function<void()> help, QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("kbHelpPill"));
    setToolTip(QStringLiteral("Help for this screen (F1)"));
    setIcon(asset_icons::icon(QStringLiteral("help"), Qt::white, 16));
    setText(QStringLiteral("Help"));
    setFont(booksFont(12, 700));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton#kbHelpPill{color:white;background:rgba(255,255,255,0.14);"
                                 "border-radius:13px;padding:3px 10px;}"));
    // Starts with the text shown; _TopBar calls fitTo again with the real window width once it is
    // on screen.
    fitTo(kTextFromWidth);
    connect(this, &QToolButton::clicked, this, [help = std::move(help)] {
        if (help) {
            help();
        }
    });
}

void _KbHelpPill::fitTo(int windowWidth)
{
    // The limit itself still shows the text: 600 gives icon and text, 599 the icon alone.
    setToolButtonStyle(windowWidth >= kTextFromWidth ? Qt::ToolButtonTextBesideIcon
                                                     : Qt::ToolButtonIconOnly);
}

bool _KbHelpPill::showsText() const
{
    return toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
}

// ---- _TopBar

_TopBar::_TopBar(std::function<void()> menu, std::function<void()> search,
                 std::function<void()> clear, std::function<void()> help, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("topBar"));
    useBooksFamily(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    // Makes a flat icon button that takes over the action. An empty action gives a button that
    // does nothing when clicked.
    const auto toolButton = [](const QString& icon, const QString& tip,
                               std::function<void()> action) {
        auto* button = new QToolButton;
        button->setIcon(asset_icons::icon(icon, RetailTheme::navText(), 20));
        button->setToolTip(tip);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] {
            if (action) {
                action();
            }
        });
        return button;
    };
    // Without a menu action m_menuButton stays null, so callers of menuButton() must allow for
    // that.
    if (menu) {
        m_menuButton = toolButton(QStringLiteral("menu"), QStringLiteral("Menu"), std::move(menu));
        row->addWidget(m_menuButton);
    }
    QPixmap logo;
    // When the image cannot be read or decoded the pixmap stays null and the logo is left out,
    // without an empty label in its place.
    if (const auto bytes = platform::assets().read(QStringLiteral("images/logo-white.png"))) {
        logo.loadFromData(*bytes);
    }
    if (!logo.isNull()) {
        auto* logoLabel = new QLabel;
        logoLabel->setObjectName(QStringLiteral("logo"));
        logoLabel->setPixmap(logo.scaledToHeight(24, Qt::SmoothTransformation));
        row->addWidget(logoLabel);
    }
    m_searchButton = toolButton(QStringLiteral("search"),
                                QStringLiteral("Search products, invoices, customers  (Ctrl K)"),
                                std::move(search));
    row->addWidget(m_searchButton);
    row->addStretch(1);
    // The location picker's place: empty until the picker is put in.
    m_pickerSlot = new QWidget;
    m_pickerSlot->setObjectName(QStringLiteral("locationPickerSlot"));
    m_pickerLayout = new QHBoxLayout(m_pickerSlot);
    m_pickerLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pickerSlot);
    row->addWidget(new AppUpdateButton);
    row->addWidget(new MasterDataStatusChip(0));
    row->addWidget(new _SyncPill);
    auto* clearButton =
        new RButton(QStringLiteral("Clear"), std::move(clear),
                    RButton::Options{.icon = QStringLiteral("clear_all"), .primary = true});
    m_clearButton = clearButton;
    row->addWidget(clearButton);
    m_helpPill = new _KbHelpPill(std::move(help));
    row->addWidget(m_helpPill);
}

void _TopBar::setLocationPicker(QWidget* picker)
{
    // Taking an item out of a layout hands the item to the caller but leaves its widget alive, so
    // the two are disposed of separately. The widget goes through deleteLater because it may still
    // be handling an event. The picker passed in must not be the one already here, or it would be
    // deleted after being put back. Null just empties the slot.
    while (QLayoutItem* item = m_pickerLayout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->deleteLater();
        }
        delete item;
    }
    if (picker) {
        m_pickerLayout->addWidget(picker);
    }
}

void _TopBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Runs along the top edge, so the colour changes from left to right and not with the height.
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0, RetailTheme::nav());
    gradient.setColorAt(1, RetailTheme::nav2());
    painter.fillRect(rect(), gradient);
    QFrame::paintEvent(event);
}

// The window is looked up here and not in the constructor, where the bar may not have been placed
// in one yet. If the bar is shown again in a different window, the filter moves there, so the old
// window's resizes no longer reach the pill. The QPointer turns null if the old window is gone.
void _TopBar::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The help pill follows the width of the window the bar sits in.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // The window may already have its size by now, so the pill is fitted without waiting for a
    // resize.
    m_helpPill->fitTo(window()->width());
}

bool _TopBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        m_helpPill->fitTo(m_watchedWindow->width());
    }
    // The base class lets the event through, so the window still handles its own resize.
    return QFrame::eventFilter(watched, event);
}

// ---- _SubTabBar

_SubTabBar::_SubTabBar(const QList<RetailSubTab>& subTabs, RetailNavState* nav,
                       std::function<void(const QString&)> select, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("subTabBar"));
    useBooksFamily(this);
    fillWith(this, Qt::white);
    auto* layout = new WrapLayout(this, 2);
    // Set after construction because WrapLayout's constructor resets the margins to zero.
    layout->setContentsMargins(10, 4, 10, 4);
    const QHash<QString, QChar> keys = subTabAccessKeys(subTabs);
    const BooksGrants& grants = BooksAccess::instance().grants();
    for (const RetailSubTab& tab : subTabs) {
        const QString rightsId = booksSubTabRightsId(tab.module, tab.id);
        // The lock marks a sub-tab the user may view but not act on. Full access, or the right to
        // act, shows no lock, and neither does a tab without the right to view.
        const bool locked = !grants.allowAll && grants.canView(rightsId) && !grants.canAct(rightsId);
        std::optional<QChar> key;
        // A tab without an access letter leaves `key` empty, and its chip then has no letter
        // label.
        if (keys.contains(tab.id)) {
            key = keys.value(tab.id);
        }
        // Without a nav state no chip is marked as selected. The selection is read once, here, so
        // the bar must be built again to show another.
        auto* chip = new SubTabChip(tab, nav && nav->subTabId() == tab.id, locked, key, select);
        chip->setProperty("subTabId", tab.id);
        layout->addWidget(chip);
    }
}

QWidget* _SubTabBar::chip(const QString& subTabId) const
{
    // Matches on the object name and then the property set in the constructor; the labels inside a
    // chip have other names and are not found.
    for (QWidget* child : findChildren<QWidget*>(QStringLiteral("subTabChip"))) {
        if (child->property("subTabId").toString() == subTabId) {
            return child;
        }
    }
    return nullptr;
}

// ---- _StatusBar

_StatusBar::_StatusBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("statusBar"));
    useBooksFamily(this);
    fillWith(this, RetailTheme::nav());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(6);
    const QString dim = QStringLiteral("color:%1;").arg(RetailTheme::navTextDim().name());
    for (const auto& [keys, text] : hints()) {
        row->addWidget(new RKbd(keys, true));
        auto* label = new QLabel(text);
        label->setFont(booksFont(11));
        label->setStyleSheet(dim);
        row->addWidget(label);
        row->addSpacing(6);
    }
    // Pushes the version to the right edge, away from the hints.
    row->addStretch(1);
    const QString version = versionLine(appVersionText());
    if (!version.isEmpty()) {
        auto* label = new QLabel(version);
        label->setObjectName(QStringLiteral("version"));
        label->setFont(booksFont(11));
        label->setStyleSheet(dim);
        row->addWidget(label);
    }
}

const QList<QPair<QString, QString>>& _StatusBar::hints()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. These are display texts; the list itself binds no keys.
    static const QList<QPair<QString, QString>> all{
        {QStringLiteral("Ctrl K"), QStringLiteral("Go to / Look up")},
        {QStringLiteral("Ctrl I"), QStringLiteral("Invoice")},
        {QStringLiteral("Ctrl W"), QStringLiteral("Cheque")},
        {QStringLiteral("Ctrl J"), QStringLiteral("Customers")},
        {QStringLiteral("Ctrl A"), QStringLiteral("Accounts")},
        {QStringLiteral("Ctrl R"), QStringLiteral("Register")},
        {QStringLiteral("Ctrl N"), QStringLiteral("New")},
        {QStringLiteral("Ctrl S"), QStringLiteral("Save")},
        {QStringLiteral("Ctrl P"), QStringLiteral("Print")},
        {QStringLiteral("Esc"), QStringLiteral("Back")},
        {QStringLiteral("F5"), QStringLiteral("Refresh")},
        {QStringLiteral("F1"), QStringLiteral("Help")},
        {QStringLiteral("↑↓"), QStringLiteral("Move")},
        {QStringLiteral("Enter"), QStringLiteral("Open")},
        {QStringLiteral("Ctrl + −"), QStringLiteral("Zoom")},
    };
    return all;
}

QString _StatusBar::versionLine(const QString& versionText)
{
    return versionText.isEmpty() ? QString() : QStringLiteral("Version ") + versionText;
}

// ---- _Desk

_Desk::_Desk(RetailNavState* nav, std::function<void(RetailModule, const QString&)> openPage,
             QWidget* parent)
    : QWidget(parent), m_nav(nav), m_openPage(std::move(openPage)),
      m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The state must not be null and must outlive the desk, which reads it on each rebuild.
    connect(m_nav, &RetailNavState::changed, this, &_Desk::rebuild);
    useBooksFamily(this);
    rebuild();
}

void _Desk::rebuild()
{
    // A press inside what is dropped may be what changed the state: it goes once the press is
    // over.
    const auto drop = [this](auto& widget) {
        if (widget) {
            widget->hide();
            m_layout->removeWidget(widget);
            widget->deleteLater();
            widget = nullptr;
        }
    };
    // With a single window the workspace always shows. With multiple windows it shows only while a
    // drill page is open; otherwise the hint takes its place.
    const bool showWorkspace = !RetailWindowMode::multiple() || m_nav->isDrilledIn();
    if (showWorkspace) {
        drop(m_hint);
        // A restart of the state's workspace builds it afresh.
        if (m_restarts != m_nav->workspaceRestarts()) {
            drop(m_workspace);
        }
        m_restarts = m_nav->workspaceRestarts();
        if (!m_workspace) {
            m_workspace = new RetailWorkspace(m_nav);
            m_layout->addWidget(m_workspace);
        }
        return;
    }
    drop(m_workspace);
    // The hint is made anew on each change of state, because its button's label and target are
    // fixed when it is built.
    drop(m_hint);
    auto* hint = new QWidget;
    hint->setObjectName(QStringLiteral("oneWindowHint"));
    fillWith(hint, RetailTheme::bg());
    auto* col = new QVBoxLayout(hint);
    col->setSpacing(10);
    col->addStretch(1);
    auto* icon = iconLabel(QStringLiteral("monitor"), r_kit::faintText(), 44);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    const auto centred = [&](const QString& text, const QFont& font, const QColor& colour) {
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color:%1;").arg(colour.name()));
        col->addWidget(label);
    };
    centred(QStringLiteral("Every page opens in its own window"), booksFont(18, 700),
            r_kit::mainText());
    centred(QStringLiteral("Ctrl+Tab moves between what is open, and the strip below lists it."),
            booksFont(13), r_kit::mutedText());
    // Copied now and captured by value, so the button opens the very page its label names.
    const RetailModule module = m_nav->module();
    const QString subTabId = m_nav->subTabId();
    auto* open = new RButton(
        QStringLiteral("Open ") + retailSubTabFor(module, subTabId).label(),
        [this, module, subTabId] {
            if (m_openPage) {
                m_openPage(module, subTabId);
            }
        },
        RButton::Options{.icon = QStringLiteral("arrow_forward"), .primary = true});
    // Held in a QPointer, which turns null by itself when the hint that owns the button is
    // deleted.
    m_openButton = open;
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(open);
    buttonRow->addStretch(1);
    col->addLayout(buttonRow);
    col->addStretch(1);
    m_hint = hint;
    m_layout->addWidget(hint);
}

// ---- RetailHelpContext

std::optional<QString> RetailHelpContext::pending()
{
    return RetailNavState::pendingHelpId();
}

void RetailHelpContext::setPending(std::optional<QString> id)
{
    RetailNavState::setPendingHelpId(std::move(id));
}

RetailDrillPage RetailHelpContext::stamp(const RetailDrillPage& page)
{
    const std::optional<QString> id = pending();
    // A page with its own help id keeps it and leaves the pending one for a later page.
    if (page.helpId() || !id) {
        return page;
    }
    // Cleared so that one page alone takes the id: with "a" pending, the first page without an id
    // gets "a" and the next is returned as it came. The id was copied above, so clearing the slot
    // does not lose it.
    setPending(std::nullopt);
    return page.withHelpId(*id);
}
