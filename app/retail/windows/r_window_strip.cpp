/*
 * Draws the open windows as a row of tabs and turns clicks into calls on the window manager. No
 * tab is updated in place: a click changes the manager, the manager notifies, and the strip throws
 * its tabs away and builds new ones from the manager's list. What a tab or the mode button says is
 * worked out by plain functions that need no widget, and the widgets only apply the result. Both
 * widgets subscribe in their constructor, draw themselves once, and unsubscribe in their
 * destructor.
 */
#include "retail/windows/r_window_strip.h"

#include "diagnostics/safe_run.h"
#include "retail/theme/retail_theme.h"
#include "retail/windows/r_window_layer.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_window_mode.h"
#include "retail/windows/r_windows.h"
#include "ui_widgets/asset_icon.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

namespace {

constexpr int kStripHeight = 34;
constexpr int kTabMaxWidth = 240;
constexpr int kSubtitleMax = 34;

// A strip tab's click: minimises the active, visible window, otherwise brings the window to the
// front.
void clickTab(const QString& id)
{
    RWindowManager& manager = RWindowManager::instance();
    // Looked up by id at click time, because the window may have closed since the tab was built;
    // then nothing happens.
    const auto entry = manager.find(id);
    if (!entry) {
        return;
    }
    if (manager.active() == entry.get() && !entry->minimized) {
        manager.minimize(id);
    } else {
        manager.focus(id);
    }
}

} // namespace

RWindowTabLook rWindowTabLook(const QString& title, const QString& subtitle, bool active,
                              bool minimised)
{
    RWindowTabLook look;
    // A subtitle of 34 characters is still shown and one of 35 is dropped whole, not shortened;
    // the tooltip below carries it in either case.
    if (!subtitle.isEmpty() && subtitle.size() <= kSubtitleMax) {
        look.subtitle = subtitle;
    }
    look.italic = minimised;
    // Minimised wins over active: a window that is both gets the minimised look, and its tooltip
    // offers to show it again. clickTab makes the same choice from the live entry, so the two
    // conditions must stay in step.
    look.kind = active && !minimised ? RWindowTabLook::Kind::active
                : minimised          ? RWindowTabLook::Kind::minimised
                                     : RWindowTabLook::Kind::other;
    look.clickMinimises = look.kind == RWindowTabLook::Kind::active;
    look.tooltip = title;
    if (!subtitle.isEmpty()) {
        look.tooltip += QStringLiteral(" — ") + subtitle;
    }
    // The hint takes a line of its own. Title "Sales" with subtitle "Today" on an inactive window
    // gives "Sales — Today", then "Click to bring to the front".
    look.tooltip += QLatin1Char('\n');
    switch (look.kind) {
    case RWindowTabLook::Kind::minimised:
        look.tooltip += QStringLiteral("Click to show it again");
        break;
    case RWindowTabLook::Kind::active:
        look.tooltip += QStringLiteral("Click to minimise");
        break;
    case RWindowTabLook::Kind::other:
        look.tooltip += QStringLiteral("Click to bring to the front");
        break;
    }
    return look;
}

RWindowModeLook rWindowModeLook(bool multiple)
{
    if (multiple) {
        return {QStringLiteral("Multiple windows"),
                QStringLiteral("Every page opens in its own window. Switch to one page at a time.")};
    }
    return {QStringLiteral("One window"),
            QStringLiteral("One page at a time. Switch to a window per page.")};
}

// ---- the window-mode button ----------------------------------------------------------------

_ViewModeButton::_ViewModeButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("rwindow-mode"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [] {
        // The target is read from the mode at the click, not remembered from the last refresh, so
        // it is the opposite of what holds now.
        const bool to = !RetailWindowMode::multiple();
        diagnostics::safeRun([to]() -> QCoro::Task<void> { co_await RetailWindowMode::set(to); });
    });
    // The mode notifies from a copy of its listener list, so this callback can still be called in
    // a round during which the button was destroyed and unsubscribed. The guarded pointer turns
    // that call into nothing.
    QPointer<_ViewModeButton> self(this);
    m_listener = RetailWindowMode::listen([self] {
        if (self) {
            self->refresh();
        }
    });
    // Listeners hear only of changes, so the first text and icon are set here.
    refresh();
}

_ViewModeButton::~_ViewModeButton()
{
    RetailWindowMode::unlisten(m_listener);
}

void _ViewModeButton::refresh()
{
    const bool multiple = RetailWindowMode::multiple();
    const RWindowModeLook look = rWindowModeLook(multiple);
    setText(look.label);
    setToolTip(look.tooltip);
    setIcon(asset_icons::icon(multiple ? QStringLiteral("window") : QStringLiteral("square"),
                              RetailTheme::primary(), 14));
}

// ---- the strip ------------------------------------------------------------------------------

RWindowStrip::RWindowStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rwindow-strip"));
    setFixedHeight(kStripHeight);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#rwindow-strip { background: white; border-top: 1px solid #E3E7EE; }"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(6);

    auto* label = new QLabel(QStringLiteral("Windows · Ctrl+Tab"), this);
    label->setObjectName(QStringLiteral("rwindow-strip-label"));
    label->setToolTip(QStringLiteral(
        "Ctrl+Tab next window · Ctrl+Shift+Tab previous · Esc closes the one in front"));
    label->setStyleSheet(QStringLiteral("color: #7A8194; font-size: 11px; font-weight: bold;"));
    m_label = label;
    row->addWidget(label);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    m_tabsHolder = new QWidget(scroll);
    m_tabsRow = new QHBoxLayout(m_tabsHolder);
    m_tabsRow->setContentsMargins(0, 0, 0, 0);
    m_tabsRow->setSpacing(4);
    // The stretch pushes the tabs to the left. It must remain the last item, since rebuild()
    // removes everything in front of it and inserts new tabs before it.
    m_tabsRow->addStretch(1);
    scroll->setWidget(m_tabsHolder);
    m_scroll = scroll;
    row->addWidget(scroll, 1);

    m_mode = new _ViewModeButton(this);
    row->addWidget(m_mode);

    m_closeAll = new QPushButton(QStringLiteral("Close all"), this);
    m_closeAll->setObjectName(QStringLiteral("rwindow-close-all"));
    m_closeAll->setIcon(asset_icons::icon(QStringLiteral("close"), QColor(0x3A, 0x42, 0x58), 12));
    m_closeAll->setFlat(true);
    QPointer<RWindowStrip> self(this);
    connect(m_closeAll, &QPushButton::clicked, this, [self] {
        if (!self) {
            return;
        }
        // The question is shown over the window containing the strip. It is held weakly because
        // that window can be destroyed before the task uses it, in which case null is passed on.
        QPointer<QWidget> context(self->window());
        diagnostics::safeRun([context]() -> QCoro::Task<void> {
            QWidget* const where = context;
            co_await closeAllWindowsAsking(where);
        });
    });
    row->addWidget(m_closeAll);

    m_listener = RWindowManager::instance().listen([self] {
        if (self) {
            self->rebuild();
        }
    });
    rebuild();
}

RWindowStrip::~RWindowStrip()
{
    RWindowManager::instance().unlisten(m_listener);
}

QPushButton* RWindowStrip::tabFor(const QString& windowId) const
{
    // Gives null when no tab stands for the id. Tabs waiting for deletion have lost their name, so
    // this finds the current one.
    return m_tabsHolder->findChild<QPushButton*>(QStringLiteral("rwindow-tab-") + windowId);
}

void RWindowStrip::rebuild()
{
    // The tabs are made afresh; the last stretch stays.
    while (m_tabsRow->count() > 1) {
        QLayoutItem* item = m_tabsRow->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Later: the tab being clicked may be the one going; it no longer answers to its name.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which must be freed here; the widget it pointed to
        // is not freed with it.
        delete item;
    }
    RWindowManager& manager = RWindowManager::instance();
    const auto windows = manager.tabs();
    // Used only to compare addresses with the entries below; null, when no window is active,
    // matches none of them.
    const RWindowEntry* active = manager.active();
    m_modeOnly = windows.isEmpty();
    m_label->setVisible(!m_modeOnly);
    m_scroll->setVisible(!m_modeOnly);
    m_closeAll->setVisible(!m_modeOnly);

    int index = 0;
    for (const auto& entry : windows) {
        const QString id = entry->id;
        // A window without a title is listed under its id, so its tab is not blank.
        const QString title = entry->title.isEmpty() ? id : entry->title;
        const QString subtitle = entry->subtitle;
        const RWindowTabLook look = rWindowTabLook(title, subtitle, active == entry.get(), entry->minimized);

        auto* tab = new QPushButton(m_tabsHolder);
        tab->setObjectName(QStringLiteral("rwindow-tab-") + id);
        tab->setMaximumWidth(kTabMaxWidth);
        const QColor ink = look.kind == RWindowTabLook::Kind::active ? RetailTheme::primary()
                                                                      : QColor(0x3A, 0x42, 0x58);
        const QString head = title;
        tab->setIcon(entry->icon.isNull() ? asset_icons::icon(QStringLiteral("window"), ink, 13) : entry->icon);
        tab->setIconSize(QSize(13, 13));
        QFont font = tab->font();
        font.setItalic(look.italic);
        font.setPixelSize(12);
        tab->setFont(font);
        // One line with an ellipsis; the subtitle in a lighter shade of the same ink.
        const QFontMetrics metrics(font);
        // Leaves 240 - 56 = 184 pixels for the text. With an icon, the layout below uses 26 + 4 +
        // 16 + 4 = 50 for the margins, the gap and the close button.
        const int room = kTabMaxWidth - 56;
        const QString shownHead = metrics.elidedText(head, Qt::ElideRight, room);
        // The label reads its text as markup, so characters such as < and & in a title must be
        // escaped. Eliding comes first, so that it measures the visible characters and cannot cut
        // an entity in half.
        QString rich = shownHead.toHtmlEscaped();
        // The subtitle gets only what a complete title leaves over; once the title itself is
        // shortened, there is no subtitle.
        if (!look.subtitle.isEmpty() && shownHead == head) {
            // If the title and the two spaces take 120 pixels, 64 remain. A title that just fits
            // can make this negative once the spaces are counted, hence the lower bound of 0 on
            // the next line.
            const int left = room - metrics.horizontalAdvance(head + QStringLiteral("  "));
            const QString sub = metrics.elidedText(look.subtitle, Qt::ElideRight, std::max(0, left));
            if (!sub.isEmpty()) {
                QColor light = ink;
                light.setAlphaF(0.75);
                // Both values go into one arg() call, so a "%1" inside a subtitle is not taken for
                // a placeholder.
                rich += QStringLiteral("&nbsp;&nbsp;<span style=\"color: %1\">%2</span>")
                            .arg(light.name(QColor::HexArgb), sub.toHtmlEscaped());
            }
        }
        // The button has no text of its own, the visible text being a child label, so assistive
        // tools get the name from here, with the title unshortened.
        tab->setAccessibleName(look.subtitle.isEmpty() ? head : head + QStringLiteral("  ") + look.subtitle);
        tab->setToolTip(look.tooltip);
        auto* text = new QLabel(rich, tab);
        text->setObjectName(QStringLiteral("rwindow-tab-text"));
        text->setTextFormat(Qt::RichText);
        text->setFont(font);
        // Without this the label would take the mouse events over the text and the tab would not
        // react to a click there.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(ink.name()));
        QString style;
        switch (look.kind) {
        case RWindowTabLook::Kind::active:
            style = QStringLiteral("background: %1; border: 1px solid %2; color: %2;")
                        .arg(RetailTheme::primary50().name(), RetailTheme::primary().name());
            break;
        case RWindowTabLook::Kind::minimised:
            style = QStringLiteral("background: #EEF1F6; border: 1px solid #E3E7EE; color: #3A4258;");
            break;
        case RWindowTabLook::Kind::other:
            style = QStringLiteral("background: white; border: 1px solid #E3E7EE; color: #3A4258;");
            break;
        }
        // The rule names QPushButton so that the border and padding do not spread to the label and
        // the close button inside the tab.
        tab->setStyleSheet(QStringLiteral("QPushButton { %1 border-radius: 6px; padding: 2px 6px; text-align: left; }")
                               .arg(style));
        // Holds the id and not the entry, so a tab does not keep a closed window's entry alive.
        connect(tab, &QPushButton::clicked, this, [id] { clickTab(id); });

        auto* close = new QToolButton(tab);
        close->setObjectName(QStringLiteral("rwindow-tab-close-") + id);
        close->setAutoRaise(true);
        close->setIcon(asset_icons::icon(QStringLiteral("close"), ink, 10));
        close->setFixedSize(16, 16);
        auto* tabRow = new QHBoxLayout(tab);
        tabRow->setContentsMargins(tab->icon().isNull() ? 8 : 26, 0, 4, 0);
        tabRow->setSpacing(4);
        tabRow->addWidget(text, 1);
        tabRow->addWidget(close);
        // Stops the row from squeezing a tab below what its contents ask for, without passing the
        // maximum width: a hint of 120 gives 120, a hint of 300 gives 240.
        tab->setMinimumWidth(std::min(kTabMaxWidth, tabRow->sizeHint().width()));
        tab->setMinimumHeight(24);
        QPointer<RWindowStrip> self(this);
        connect(close, &QToolButton::clicked, this, [self, id] {
            // The task below captures this shared pointer, so the entry outlives the question even
            // if the window is closed meanwhile.
            const auto target = RWindowManager::instance().find(id);
            if (!self || !target) {
                return;
            }
            QPointer<QWidget> context(self->window());
            diagnostics::safeRun([context, target]() -> QCoro::Task<void> {
                QWidget* const where = context;
                co_await closeWindowAsking(where, target);
            });
        });
        // Counting up from 0 keeps the opening order and places each tab before the stretch.
        m_tabsRow->insertWidget(index++, tab);
    }
}
