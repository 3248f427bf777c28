/*
 * Turns the shell's menu definitions into a working menu bar and keeps one process-wide record of
 * which menu is open. Inputs pass through QbMenuContent, which drops what the user cannot reach,
 * and QbMenuBar rebuilds its widgets only when that result differs from the last one. Each build
 * attaches its panels to controllers looked up by label. Clicks, hover timers, arrow keys and
 * mnemonics then open and close menus through those controllers, and the panels' show and hide
 * signals keep the record in step. A menu must have been built and attached before its controller
 * can open it.
 */
#include "retail/nav/qb_menu_bar.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_kit_style.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QTimer>

#include <memory>
#include <unordered_map>

namespace {

// Entries are at least this wide and high; a separator row is 9 points high.
constexpr int kEntryMinWidth = 240;
constexpr int kEntryMinHeight = 32;
constexpr int kSeparatorHeight = 9;
constexpr int kTitlePadding = 9;

// Dynamic properties the style reads.
constexpr const char* kSecondaryProperty = "qbSecondary";
// The text of the divider's stand-in title; no menu is called that.
constexpr const char* kDividerText = "|";
constexpr int kDividerWidth = 9;

// The single record behind the static QbMenus functions. Everything is keyed by menu label, so it
// survives rebuilds of the bar's widgets. `shown` and `mnemonics` are parallel lists: an index
// found in one is used in the other.
struct QbMenusState {
    std::optional<QString> open;
    std::unordered_map<QString, std::unique_ptr<QbMenuController>> controllers;
    QStringList shown;
    // The shown menus' mnemonics, lower case, in the same order.
    QList<QChar> mnemonics;
    // The clock that started the pending hover timers. It is remembered because a timer id can
    // only be cancelled on the clock that issued it.
    Clock* timerClock = nullptr;
    std::optional<int> hoverOpenTimer;
    std::optional<int> hoverCloseTimer;
    bool resetHooked = false;
};

QbMenusState& menusState()
{
    static QbMenusState state;
    return state;
}

// Something other than separators and headings is left.
bool hasSelectable(const QList<QbItem>& items)
{
    return std::any_of(items.begin(), items.end(), [](const QbItem& item) {
        return !item.isSeparator() && !item.isHeading();
    });
}

bool isPlace(const QbItem& item)
{
    return item.module && item.subTab && !item.page && !item.command;
}

// Qt reads a single ampersand in menu text as the mnemonic mark, so a literal one must be doubled:
// "R&D" becomes "R&&D".
QString escapedAmpersands(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Draws the bar's titles (muted for the module menus, tinted while open) and the entries' key
// chips, and gives entries their minimum size.
class QbMenuStyle final : public QProxyStyle {
public:
    QbMenuStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuBarItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                drawTitle(*item, painter, widget);
                return;
            }
        }
        if (element == CE_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            // Entry text carries its key hint after a tab, as buildPanel writes it. "Save\tCtrl+S"
            // is split here: the base style draws a copy of the option reading "Save", and
            // "Ctrl+S" goes into the chip. Entries without a tab take the normal path below.
            const int tab = item ? static_cast<int>(item->text.indexOf(QLatin1Char('\t'))) : -1;
            if (item && tab >= 0) {
                QStyleOptionMenuItem plain = *item;
                const QString chip = plain.text.mid(tab + 1);
                plain.text = plain.text.left(tab);
                QProxyStyle::drawControl(element, &plain, painter, widget);
                drawChip(chip, item->rect, painter);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // A long menu (Reports' submenus on a small screen) scrolls as one column.
        if (hint == SH_Menu_Scrollable) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Entries only grow to the minimum: 180 by 24 becomes 240 by 32, while 300 by 40 stays. Titles
    // ignore the base style's result and use the raw content width plus padding on both sides, so
    // a 30 point text gives 48 by 34.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item && item->menuItemType == QStyleOptionMenuItem::Separator) {
                return {s.width(), kSeparatorHeight};
            }
            return s.expandedTo({kEntryMinWidth, kEntryMinHeight});
        }
        if (type == CT_MenuBarItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item && item->text == QLatin1String(kDividerText)) {
                return {kDividerWidth, QbMenuBar::kHeight};
            }
            return {size.width() + 2 * kTitlePadding, QbMenuBar::kHeight};
        }
        return s;
    }

private:
    static void drawTitle(const QStyleOptionMenuItem& item, QPainter* painter,
                          const QWidget* widget)
    {
        if (item.text == QLatin1String(kDividerText)) {
            const QRect line(item.rect.center().x(), item.rect.center().y() - 8, 1, 16);
            painter->fillRect(line, r_kit::faintText());
            return;
        }
        // The style option does not carry the action's dynamic properties, so the action is found
        // again by its position in the bar. If none is found, the title is drawn in the main text
        // colour.
        const auto* bar = qobject_cast<const QMenuBar*>(widget);
        const QAction* action = bar ? bar->actionAt(item.rect.center()) : nullptr;
        const bool secondary = action && action->property(kSecondaryProperty).toBool();
        // A title under the pointer or keyboard selection counts as open here too, so it gets the
        // same tint as one whose panel is showing.
        const bool open = (item.state & State_Sunken) || (item.state & State_Selected);
        painter->save();
        if (open) {
            painter->fillRect(item.rect, RetailTheme::primary50());
        }
        painter->setPen(secondary ? r_kit::mutedText() : r_kit::mainText());
        painter->setFont(item.font);
        painter->drawText(item.rect, Qt::AlignCenter | Qt::TextShowMnemonic, item.text);
        painter->restore();
    }

    static void drawChip(const QString& chip, const QRect& entry, QPainter* painter)
    {
        if (chip.isEmpty()) {
            return;
        }
        painter->save();
        QFont font = painter->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        const QFontMetrics metrics(font);
        const int w = metrics.horizontalAdvance(chip) + 10;
        const int h = metrics.height() + 2;
        // The box is placed from the right edge of the entry, so chips of different widths line up
        // on the right with a 10 point margin.
        const QRect box(entry.right() - 10 - w, entry.center().y() - h / 2, w, h);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(r_kit::line(), 1));
        painter->setBrush(Qt::NoBrush);
        // The half-point inset puts the one-point outline on pixel centres, which keeps it sharp
        // with antialiasing on.
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->setPen(r_kit::mutedText());
        painter->drawText(box, Qt::AlignCenter, chip);
        painter->restore();
    }
};

// The bar and its panels share one style object, because QWidget::setStyle does not take ownership
// and a style per widget would need its own cleanup.
QbMenuStyle* sharedMenuStyle()
{
    static QbMenuStyle* style = [] {
        auto* s = new QbMenuStyle;
        // The style outlives every bar; the application owns it from here on.
        if (QCoreApplication::instance()) {
            s->setParent(QCoreApplication::instance());
        }
        return s;
    }();
    return style;
}

// Stops both the pending open and the pending close. The ids are forgotten even when there is no
// clock to cancel them on, so a stale id is never cancelled later.
void cancelHoverTimers()
{
    QbMenusState& s = menusState();
    for (std::optional<int>* timer : {&s.hoverOpenTimer, &s.hoverCloseTimer}) {
        if (*timer && s.timerClock) {
            s.timerClock->cancel(**timer);
        }
        timer->reset();
    }
}

// Registers QbMenus::reset() with the platform once per process, however many bars are
// constructed. reset() leaves the flag set, so a later bar does not register it again.
void hookReset()
{
    QbMenusState& s = menusState();
    if (!s.resetHooked) {
        s.resetHooked = true;
        platform::onReset([] { QbMenus::reset(); });
    }
}

} // namespace

// ---- decisions -------------------------------------------------------------------------------

bool QbMenuContent::reachable(const QbItem& item) const
{
    if (item.isSubmenu()) {
        return std::any_of(item.children.begin(), item.children.end(),
                           [this](const QbItem& child) { return reachable(child); });
    }
    if (item.command) {
        return m_in.commandVisible && m_in.commandVisible(*item.command);
    }
    if (!item.module) {
        return false;
    }
    // A page entry is judged by the place that hosts it.
    if (item.subTab) {
        return m_in.moduleVisible && m_in.moduleVisible(*item.module) && m_in.canOpen &&
               m_in.canOpen(*item.module, *item.subTab);
    }
    return false;
}

// Works in two passes: first drop what is unreachable, then tidy what is left, since a heading or
// separator can only be judged by its surviving neighbours. For separator, A, separator, heading,
// separator, B with both entries reachable, the result is A, separator, B. Submenus are kept with
// their original children; shownItems tidies those.
QList<QbItem> QbMenuContent::visibleItems(const QList<QbItem>& items) const
{
    QList<const QbItem*> kept;
    kept.reserve(items.size());
    for (const QbItem& item : items) {
        if (item.isSeparator() || item.isHeading() || reachable(item)) {
            kept.append(&item);
        }
    }
    const auto isEntry = [](const QbItem* item) { return item->isSubmenu() || item->isLeaf(); };
    QList<QbItem> out;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const QbItem* item = kept[i];
        if (item->isHeading()) {
            // A heading stays only when an entry directly follows it among the kept items. Of two
            // headings in a row, the first is dropped.
            if (i + 1 < kept.size() && isEntry(kept[i + 1])) {
                out.append(*item);
            }
        } else if (item->isSeparator()) {
            // Comparing with the last item already emitted, not the last one read, removes leading
            // separators and also doubles that appear once a heading between them is dropped.
            if (!out.isEmpty() && (out.last().isSubmenu() || out.last().isLeaf())) {
                out.append(*item);
            }
        } else {
            out.append(*item);
        }
    }
    // A separator is accepted before it is known whether anything follows, so leftovers at the end
    // are removed here.
    while (!out.isEmpty() && (out.last().isSeparator() || out.last().isHeading())) {
        out.removeLast();
    }
    return out;
}

QList<QbMenu> QbMenuContent::visibleMenus() const
{
    QList<QbMenu> out;
    for (const QbMenu& menu : m_in.menus) {
        if (menu.module && !(m_in.moduleVisible && m_in.moduleVisible(*menu.module))) {
            continue;
        }
        const QList<QbItem> items = visibleItems(menu.items);
        if (hasSelectable(items)) {
            // The tidied list serves only as the test; the returned menu keeps its original items.
            // content() is the one that returns tidied entries.
            out.append(menu);
        }
    }
    return out;
}

std::optional<QString> QbMenuContent::keyHintOf(const QbItem& item) const
{
    if (item.shortcut) {
        return item.shortcut;
    }
    // Only place entries fall back to a quick key. A page entry names the same module and sub-tab
    // as its host place, and would otherwise show the key that opens that place.
    if (isPlace(item) && m_in.quickKeyFor) {
        return m_in.quickKeyFor(*item.module, *item.subTab);
    }
    return std::nullopt;
}

bool QbMenuContent::checkedOf(const QbItem& item) const
{
    return item.command && m_in.isChecked && m_in.isChecked(*item.command);
}

namespace {

// The shown form of a list of entries: tidied, submenus tidied in turn, leaves carrying their
// effective key hint; checked commands collected on the way.
QList<QbItem> shownItems(const QbMenuContent& content, const QList<QbItem>& items,
                         QSet<QString>& checked)
{
    QList<QbItem> out = content.visibleItems(items);
    for (QbItem& item : out) {
        if (item.isSubmenu()) {
            // The same `checked` set is passed down, so checked commands at any depth end up in
            // one set for the whole menu.
            item.children = shownItems(content, item.children, checked);
        } else if (item.isLeaf()) {
            // The effective hint replaces the entry's own shortcut in this copy, so buildPanel
            // needs no lookup and a changed quick key makes the content compare as different.
            item.shortcut = content.keyHintOf(item);
            if (content.checkedOf(item)) {
                checked.insert(*item.command);
            }
        }
    }
    return out;
}

} // namespace

QbBarContent QbMenuContent::content() const
{
    QbBarContent result;
    for (const QbMenu& menu : m_in.menus) {
        if (menu.module && !(m_in.moduleVisible && m_in.moduleVisible(*menu.module))) {
            continue;
        }
        // Collected per menu and merged only once the menu is known to be shown, so checks in a
        // hidden menu cannot cause a rebuild.
        QSet<QString> checked;
        QList<QbItem> items = shownItems(*this, menu.items, checked);
        // A menu of captions alone is not shown (the same test as visibleMenus).
        if (!hasSelectable(items)) {
            continue;
        }
        QbMenu shown = menu;
        shown.items = std::move(items);
        result.menus.append(std::move(shown));
        result.checked.unite(checked);
    }
    return result;
}

std::function<void(const QbItem&)> qbPlacePick(QbGoSubTab goSubTab)
{
    return [goSubTab = std::move(goSubTab)](const QbItem& item) {
        if (item.command || !item.module || !item.subTab || !goSubTab) {
            return;
        }
        goSubTab(*item.module, *item.subTab, item.page, item.label);
    };
}

// The label is split before escaping, so the position found in the raw text stays valid. "Reports"
// with 'p' gives "Re&ports", and "R&D" with 'd' gives "R&&&D": a literal ampersand followed by an
// underlined D. A null mnemonic, or one not in the label, gives no underline.
QString qbTitleText(const QString& label, QChar mnemonic)
{
    const qsizetype at = mnemonic.isNull() ? -1 : label.indexOf(mnemonic, 0, Qt::CaseInsensitive);
    if (at < 0) {
        return escapedAmpersands(label);
    }
    return escapedAmpersands(label.left(at)) + QLatin1Char('&') +
           escapedAmpersands(label.mid(at));
}

// ---- the bar ---------------------------------------------------------------------------------

QbMenuBar::QbMenuBar(QWidget* parent) : QMenuBar(parent)
{
    hookReset();
    setNativeMenuBar(false);
    setObjectName(QStringLiteral("qbmenubar"));
    setStyle(sharedMenuStyle());
    setFixedHeight(kHeight);
    // Without tracking, move events would arrive only while a button is held, and hovering over
    // titles would go unnoticed.
    setMouseTracking(true);
    // The bar filters its own events, so eventFilter() handles both the titles and the panels.
    installEventFilter(this);
}

QbMenuBar::~QbMenuBar()
{
    // A menu of this bar that is open goes with it.
    const std::optional<QString> open = QbMenus::open();
    if (open && m_menus.contains(*open)) {
        QbMenus::cancelHover();
        // Only the record is cleared; the panel is a child of this bar and is destroyed with it.
        // The label is checked first so that a menu belonging to another bar is left alone.
        QbMenus::setOpen(std::nullopt);
    }
}

bool QbMenuBar::setInputs(QbMenuBarInputs inputs)
{
    // The pick handler is read from m_in when an entry is triggered, so a new one takes effect
    // even if refresh() finds nothing to rebuild.
    m_in = std::move(inputs);
    return refresh();
}

bool QbMenuBar::refresh()
{
    QbBarContent next = QbMenuContent(m_in).content();
    // m_built forces the first build: if nothing is reachable, the new content equals the default
    // empty one, and the comparison alone would skip it.
    if (m_built && next == m_content) {
        return false;
    }
    m_content = std::move(next);
    rebuild();
    return true;
}

void QbMenuBar::setTrailing(QWidget* trailing)
{
    setCornerWidget(trailing, Qt::TopRightCorner);
}

QMenu* QbMenuBar::menuFor(const QString& label) const
{
    return m_menus.value(label);
}

QAction* QbMenuBar::titleFor(const QString& label) const
{
    return m_titles.value(label);
}

void QbMenuBar::rebuild()
{
    m_built = true;
    ++m_rebuilds;
    // The open menu's panel goes away with this build.
    const std::optional<QString> wasOpen = QbMenus::open();
    if (wasOpen && m_menus.contains(*wasOpen)) {
        // This must come before the old panels are dropped, while the controller still points at
        // the visible one and can hide it.
        QbMenus::close();
    }
    clear();
    for (const QPointer<QMenu>& old : std::as_const(m_menus)) {
        if (old) {
            old->hide();
            // Deletion is deferred because a rebuild can be set off from a pick, while the old
            // menu is still delivering its signal.
            old->deleteLater();
        }
    }
    m_menus.clear();
    m_titles.clear();
    m_pickable.clear();

    const QbMenu* previous = nullptr;
    for (const QbMenu& menu : std::as_const(m_content.menus)) {
        // A divider goes wherever the secondary flag changes between neighbouring shown menus. Two
        // main menus followed by two secondary ones get one divider, before the third title.
        if (previous && previous->secondary != menu.secondary) {
            // A disabled stand-in title that the style draws as the divider.
            auto* divider = new QAction(QString::fromLatin1(kDividerText), this);
            divider->setEnabled(false);
            divider->setObjectName(QStringLiteral("qbmenubar-divider"));
            addAction(divider);
        }
        QMenu* panel = buildPanel(menu.items, menu.label, this, false);
        QAction* title = panel->menuAction();
        title->setText(qbTitleText(menu.label, menu.mnemonic));
        title->setObjectName(QStringLiteral("qbmenubar-") + menu.label);
        title->setProperty(kSecondaryProperty, menu.secondary);
        addMenu(panel);
        m_menus.insert(menu.label, panel);
        m_titles.insert(menu.label, title);
        // The controller is reused across builds, so a holder of it reaches the new panel without
        // looking it up again.
        QbMenus::controllerFor(menu.label)->attach(this, title, panel);
        previous = &menu;
    }
    QbMenus::setShown(m_content.menus);
}

// Builds one panel and calls itself for submenus. Leaves from every level are appended to the same
// m_pickable list. Submenu panels carry the top-level menu's label, and only the top-level panel
// reports its showing and hiding, so opening a submenu does not change the open label.
QMenu* QbMenuBar::buildPanel(const QList<QbItem>& items, const QString& menuLabel,
                             QWidget* parent, bool submenu)
{
    auto* panel = new QMenu(parent);
    panel->setStyle(sharedMenuStyle());
    panel->setProperty("qbMenuLabel", menuLabel);
    panel->installEventFilter(this);
    QAction* first = nullptr;
    for (const QbItem& item : items) {
        if (item.isSeparator()) {
            panel->addSeparator();
            continue;
        }
        if (item.isHeading()) {
            QAction* heading = panel->addAction(escapedAmpersands(item.label.toUpper()));
            QFont font = heading->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.8);
            heading->setFont(font);
            heading->setEnabled(false);
            continue;
        }
        if (item.isSubmenu()) {
            QMenu* side = buildPanel(item.children, menuLabel, panel, true);
            side->setTitle(escapedAmpersands(item.label));
            side->menuAction()->setObjectName(QStringLiteral("qbmenu-") + item.label);
            panel->addMenu(side);
            if (!first) {
                first = side->menuAction();
            }
            continue;
        }
        QString text = escapedAmpersands(item.label);
        if (item.shortcut) {
            text += QLatin1Char('\t') + *item.shortcut;
        }
        QAction* entry = panel->addAction(text);
        entry->setObjectName(QStringLiteral("qbmenu-") + item.label);
        const bool checked = item.command && m_content.checked.contains(*item.command);
        entry->setCheckable(checked);
        entry->setChecked(checked);
        // The action remembers an index, not a reference, because m_pickable may reallocate as
        // further leaves are added.
        const int index = static_cast<int>(m_pickable.size());
        m_pickable.push_back(item);
        connect(entry, &QAction::triggered, this, [this, index] {
            if (index >= static_cast<int>(m_pickable.size())) {
                return;
            }
            // Copied because the handler may cause a rebuild, which clears m_pickable while the
            // item is still in use. The menu is closed before the handler runs, so the handler
            // starts with no menu recorded as open.
            const QbItem picked = m_pickable[static_cast<size_t>(index)];
            QbMenus::cancelHover();
            QbMenus::close();
            if (m_in.onPick) {
                m_in.onPick(picked);
            }
        });
        if (!first) {
            first = entry;
        }
    }
    if (!submenu) {
        QbMenus::controllerFor(menuLabel)->setFirst(first);
        connect(panel, &QMenu::aboutToShow, this,
                [menuLabel] { QbMenus::setOpen(menuLabel); });
        connect(panel, &QMenu::aboutToHide, this, [menuLabel] {
            // The comparison keeps a panel that hides late from clearing the record of another
            // menu that has opened meanwhile.
            if (QbMenus::open() == menuLabel) {
                QbMenus::setOpen(std::nullopt);
            }
        });
    }
    return panel;
}

bool QbMenuBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            const QAction* over = actionAt(move->position().toPoint());
            QString label;
            if (over && over->menu()) {
                label = over->menu()->property("qbMenuLabel").toString();
            }
            // Acts only when the title under the pointer changes; otherwise each small movement
            // would restart the opening delay. The divider and empty bar space have no menu, so
            // they give an empty label and count as leaving.
            if (label != m_hoverTitle) {
                m_hoverTitle = label;
                if (label.isEmpty()) {
                    QbMenus::hoverLeave();
                } else {
                    QbMenus::hoverTitle(label);
                }
            }
            break;
        }
        case QEvent::Leave:
            if (!m_hoverTitle.isEmpty()) {
                m_hoverTitle.clear();
                QbMenus::hoverLeave();
            }
            break;
        case QEvent::MouseButtonPress: {
            QbMenus::cancelHover();
            // A click that opens a menu puts the focus on its first entry.
            const auto* press = static_cast<QMouseEvent*>(event);
            const QAction* over = actionAt(press->position().toPoint());
            if (over && over->menu()) {
                const QString label = over->menu()->property("qbMenuLabel").toString();
                // The filter runs before the bar handles the press, so the menu is not open yet;
                // focusFirst() defers its work until it is. A press on the title of the menu
                // already open needs no focus.
                if (QbMenus::open() != label) {
                    QbMenus::focusFirst(label);
                }
            }
            break;
        }
        default:
            break;
        }
        return QMenuBar::eventFilter(watched, event);
    }
    auto* panel = qobject_cast<QMenu*>(watched);
    if (!panel) {
        return QMenuBar::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Enter:
        // The pointer is off the titles now; coming back to one counts as entering it again.
        m_hoverTitle.clear();
        QbMenus::hoverMenu();
        break;
    case QEvent::Leave:
        QbMenus::hoverLeave();
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys may carry the keypad modifier, so it is ignored. Any other modifier leaves
        // the key to Qt.
        if (key->modifiers() & ~Qt::KeypadModifier) {
            break;
        }
        if (key->key() == Qt::Key_Left) {
            QbMenus::openBeside(-1);
            return true;
        }
        if (key->key() == Qt::Key_Right) {
            // Right on a submenu entry opens the submenu.
            const QAction* active = panel->activeAction();
            if (active && active->menu()) {
                break;
            }
            QbMenus::openBeside(+1);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QMenuBar::eventFilter(watched, event);
}

// ---- controllers -----------------------------------------------------------------------------

bool QbMenuController::isOpen() const
{
    return m_menu && m_menu->isVisible();
}

// Fails unless the menu is attached, its bar is visible and its title is still in that bar. The
// result is read back from the panel, so callers record the menu as open only if it really
// appeared.
bool QbMenuController::open()
{
    if (!isBuilt() || !m_bar->isVisible() || !m_bar->actions().contains(m_title)) {
        return false;
    }
    if (isOpen()) {
        return true;
    }
    m_bar->setActiveAction(m_title);
    if (!m_menu->isVisible()) {
        // Off screen the bar may not pop the panel itself.
        m_menu->popup(m_bar->mapToGlobal(m_bar->actionGeometry(m_title).bottomLeft()));
    }
    return isOpen();
}

// Only hides the panel. The open record is cleared by the panel's aboutToHide handler or by
// QbMenus::close().
void QbMenuController::close()
{
    if (m_menu && m_menu->isVisible()) {
        m_menu->hide();
    }
}

void QbMenuController::attach(QMenuBar* bar, QAction* title, QMenu* menu)
{
    m_bar = bar;
    m_title = title;
    m_menu = menu;
}

// ---- process-wide state ----------------------------------------------------------------------

QbMenus& QbMenus::instance()
{
    static QbMenus* menus = new QbMenus;
    return *menus;
}

std::optional<QString> QbMenus::open()
{
    return menusState().open;
}

// An unchanged label emits nothing, so the panel's aboutToShow handler and the code that opened it
// can both report the same menu and listeners hear it once. The value is stored before the signal,
// so listeners calling open() see the new one.
void QbMenus::setOpen(std::optional<QString> label)
{
    QbMenusState& s = menusState();
    if (s.open == label) {
        return;
    }
    s.open = std::move(label);
    emit instance().openChanged();
}

void QbMenus::close()
{
    QbMenusState& s = menusState();
    if (s.open) {
        const auto it = s.controllers.find(*s.open);
        if (it != s.controllers.end()) {
            it->second->close();
        }
    }
    // Hiding the panel normally has cleared the record already. This covers a missing controller
    // or a panel that was not visible.
    setOpen(std::nullopt);
}

// Creates the controller on first request, so the result is not null even for a label that was
// never built; such a controller simply refuses to open. The pointer stays valid until reset().
QbMenuController* QbMenus::controllerFor(const QString& label)
{
    auto& controllers = menusState().controllers;
    auto it = controllers.find(label);
    if (it == controllers.end()) {
        it = controllers.emplace(label, std::make_unique<QbMenuController>(label)).first;
    }
    return it->second.get();
}

QStringList QbMenus::shown()
{
    return menusState().shown;
}

void QbMenus::setShown(const QList<QbMenu>& menus)
{
    QbMenusState& s = menusState();
    s.shown.clear();
    s.mnemonics.clear();
    for (const QbMenu& menu : menus) {
        s.shown.append(menu.label);
        // A menu without a mnemonic still adds its null character, which keeps the two lists
        // aligned.
        s.mnemonics.append(menu.mnemonic.toLower());
    }
}

bool QbMenus::openByMnemonic(const QString& letter)
{
    QbMenusState& s = menusState();
    if (letter.size() != 1) {
        return false;
    }
    const QChar wanted = letter.at(0).toLower();
    // If two shown menus share a letter, the first in bar order wins.
    const qsizetype at = s.mnemonics.indexOf(wanted);
    if (at < 0) {
        return false;
    }
    const QString target = s.shown[at];
    close();
    // A menu never built, or whose bar is off screen, does not open.
    if (!controllerFor(target)->open()) {
        return false;
    }
    setOpen(target);
    focusFirst(target);
    return true;
}

void QbMenus::openBeside(int step)
{
    QbMenusState& s = menusState();
    if (!s.open || s.shown.isEmpty()) {
        return;
    }
    const qsizetype at = s.shown.indexOf(*s.open);
    if (at < 0) {
        return;
    }
    const qsizetype count = s.shown.size();
    // Wraps at both ends. With three menus, -1 from index 0 gives (-1 % 3 + 3) % 3 = 2, and +1
    // from index 2 gives 0. The added count is needed because % keeps the sign of a negative
    // number.
    const QString target = s.shown[((at + step) % count + count) % count];
    close();
    if (controllerFor(target)->open()) {
        setOpen(target);
        focusFirst(target);
    }
}

void QbMenus::focusFirst(const QString& label)
{
    // A zero timer runs after the current event, once Qt has finished showing the panel and set
    // its own selection. The label is checked again then, since the menu may have closed or
    // changed in between.
    QTimer::singleShot(0, &instance(), [label] {
        if (open() != label) {
            return;
        }
        QbMenuController* controller = controllerFor(label);
        if (controller->menu() && controller->first()) {
            controller->menu()->setActiveAction(controller->first());
        }
    });
}

void QbMenus::openIt(const QString& label)
{
    QbMenuController* controller = controllerFor(label);
    // Checked before anything is closed, so hovering over a title that cannot open leaves the
    // current menu in place.
    if (!controller->isBuilt() || !menusState().shown.contains(label)) {
        return;
    }
    if (open() == label) {
        return;
    }
    close();
    if (controller->open()) {
        setOpen(label);
    }
}

void QbMenus::hoverTitle(const QString& label)
{
    cancelHover();
    // With a menu already open, moving to another title switches at once; the delay applies only
    // to opening the first one.
    if (anyOpen()) {
        openIt(label);
        return;
    }
    QbMenusState& s = menusState();
    s.timerClock = &platform::clock();
    s.hoverOpenTimer = s.timerClock->singleShot(
        std::chrono::milliseconds(kHoverOpenMs), &instance(), [label] {
            // The timer has fired, so its id is dropped before opening; a later cancelHover() then
            // has nothing stale to cancel.
            menusState().hoverOpenTimer.reset();
            openIt(label);
        });
}

void QbMenus::hoverMenu()
{
    cancelHover();
}

// The delay gives the pointer time to cross from a title to its panel, where hoverMenu() cancels
// the close. Leaving a title also cancels an opening still pending. With no menu open, the timer
// ends in a close() that changes nothing.
void QbMenus::hoverLeave()
{
    cancelHover();
    QbMenusState& s = menusState();
    s.timerClock = &platform::clock();
    s.hoverCloseTimer =
        s.timerClock->singleShot(std::chrono::milliseconds(kHoverCloseMs), &instance(), [] {
            menusState().hoverCloseTimer.reset();
            close();
        });
}

void QbMenus::cancelHover()
{
    cancelHoverTimers();
}

void QbMenus::reset()
{
    QbMenusState& s = menusState();
    // The clock that set the timers may already be gone; forget them without asking it.
    s.hoverOpenTimer.reset();
    s.hoverCloseTimer.reset();
    s.timerClock = nullptr;
    // Cleared directly, not through setOpen(), so openChanged is not emitted.
    s.open.reset();
    s.shown.clear();
    s.mnemonics.clear();
    // Destroys the controllers, so pointers obtained from controllerFor() must not be kept across
    // a reset. The bar's widgets are untouched, since controllers hold them only through QPointer.
    s.controllers.clear();
}

// One process-wide slot, empty at start and returned by reference so that a caller can write to
// it. anyOpen() does not read it.
std::optional<RetailModule>& RibbonMenus::open()
{
    static std::optional<RetailModule> module;
    return module;
}
