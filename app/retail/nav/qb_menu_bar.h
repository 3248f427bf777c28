#pragma once

// The classic menus as a desktop menu bar: only what the user can reach is offered, titles
// underline their mnemonic, entries carry check marks and key chips, hovering opens and closes
// menus after short delays, and Left/Right inside a menu move to the neighbouring menu.

#include "retail/nav/qb_menu.h"

#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;

// What the shell gives the bar for one display.
struct QbMenuBarInputs {
    // The menus to show from (the shell's assembled menus).
    QList<QbMenu> menus;
    // Whether the user may open a module's sub-tab.
    std::function<bool(RetailModule, const QString&)> canOpen;
    // Whether a module is among the shell's visible modules.
    std::function<bool(RetailModule)> moduleVisible;
    // Whether a command entry is offered.
    std::function<bool(const QString&)> commandVisible;
    // Carries out a picked leaf.
    std::function<void(const QbItem&)> onPick;
    // The quick key of a module place, if it has one.
    std::function<std::optional<QString>(RetailModule, const QString&)> quickKeyFor;
    // Whether a command entry carries a check mark.
    std::function<bool(const QString&)> isChecked;
};

// Where a pick goes while the shell opens places only: the module and sub-tab, with the page
// key of a page entry (none for a place entry) and the entry's label.
using QbGoSubTab = std::function<void(RetailModule module, const QString& subTab,
                                      const std::optional<QString>& page, const QString& label)>;
// A pick that hands page and place entries to `goSubTab` and does nothing for the rest
// (commands, headings, submenus).
std::function<void(const QbItem&)> qbPlacePick(QbGoSubTab goSubTab);

// What one build of the bar shows: the shown menus with their tidied entries (submenus tidied
// too, leaves carrying their effective key hint in `shortcut`) and the checked commands. Two
// equal contents draw the same bar.
struct QbBarContent {
    QList<QbMenu> menus;
    QSet<QString> checked;
    bool operator==(const QbBarContent& other) const
    {
        return checked == other.checked && qbSameMenus(menus, other.menus);
    }
};

// The bar's decisions, without a display.
class QbMenuContent {
public:
    explicit QbMenuContent(QbMenuBarInputs inputs) : m_in(std::move(inputs)) {}

    // A submenu when any child is; a command entry when its command is offered; a place or
    // page entry by its module and sub-tab; anything else is not.
    bool reachable(const QbItem& item) const;
    // Reachable entries, with separators and headings tidied: no leading, trailing or doubled
    // separator and no heading without an entry under it.
    QList<QbItem> visibleItems(const QList<QbItem>& items) const;
    // The menus shown: module allowed and at least one entry left.
    QList<QbMenu> visibleMenus() const;
    // The key chip of a leaf: its own hint, else a place's quick key.
    std::optional<QString> keyHintOf(const QbItem& item) const;
    bool checkedOf(const QbItem& item) const;
    QbBarContent content() const;

private:
    QbMenuBarInputs m_in;
};

// The title with the mnemonic's first case-insensitive occurrence marked for underlining
// ("&File"); other ampersands doubled so they show as text.
QString qbTitleText(const QString& label, QChar mnemonic);

class QbMenuController;

// The bar. Built by the shell, fed anew whenever its inputs may have changed; the widgets are
// rebuilt only when what they show changed.
class QbMenuBar : public QMenuBar {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;

    explicit QbMenuBar(QWidget* parent = nullptr);
    ~QbMenuBar() override;

    // Takes new inputs; true when the bar was rebuilt.
    bool setInputs(QbMenuBarInputs inputs);
    // Recomputes with the current inputs (their tests may answer differently now).
    bool refresh();
    // Whatever the title bar shows after the menus.
    void setTrailing(QWidget* trailing);

    const QbBarContent& shownContent() const { return m_content; }
    int rebuildCount() const { return m_rebuilds; }
    // The drop-down of a shown menu, by label.
    QMenu* menuFor(const QString& label) const;
    // The title action of a shown menu, by label.
    QAction* titleFor(const QString& label) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QMenu* buildPanel(const QList<QbItem>& items, const QString& menuLabel, QWidget* parent,
                      bool submenu);

    QbMenuBarInputs m_in;
    QbBarContent m_content;
    bool m_built = false;
    int m_rebuilds = 0;
    QHash<QString, QPointer<QMenu>> m_menus;
    QHash<QString, QPointer<QAction>> m_titles;
    // The leaves of the latest build, by the index their actions carry.
    std::vector<QbItem> m_pickable;
    QString m_hoverTitle;
};

// The open/close handle of one menu label; it lives for the process and follows the bar's
// latest build of that menu.
class QbMenuController : public QObject {
    Q_OBJECT
public:
    explicit QbMenuController(QString label) : m_label(std::move(label)) {}
    const QString& label() const { return m_label; }
    bool isBuilt() const { return m_bar && m_title && m_menu; }
    bool isOpen() const;
    // Opens the menu while its bar is on screen and shows its title; whether it is open.
    bool open();
    void close();
    // Points the controller at a new build of its menu.
    void attach(QMenuBar* bar, QAction* title, QMenu* menu);
    // The menu's first selectable entry.
    void setFirst(QAction* first) { m_first = first; }
    QAction* first() const { return m_first; }
    QMenu* menu() const { return m_menu; }

private:
    QString m_label;
    QPointer<QMenuBar> m_bar;
    QPointer<QAction> m_title;
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_first;
};

// The process-wide state of the open classic menu, for the bar and the shell's key handling.
class QbMenus : public QObject {
    Q_OBJECT
public:
    static constexpr int kHoverOpenMs = 180;
    static constexpr int kHoverCloseMs = 350;

    static QbMenus& instance();

    // The label of the open menu, or none.
    static std::optional<QString> open();
    static bool anyOpen() { return open().has_value(); }
    static void close();
    static bool openByMnemonic(const QString& letter);
    static void openBeside(int step);
    static void focusFirst(const QString& label);
    static QbMenuController* controllerFor(const QString& label);
    // The menus of the latest build.
    static QStringList shown();

    // Pointer over a title, over a panel, leaving either; cancelling the hover timers.
    static void hoverTitle(const QString& label);
    static void hoverMenu();
    static void hoverLeave();
    static void cancelHover();

    // Forgets everything (tests, sign-out).
    static void reset();

    // Used by the bar.
    static void setShown(const QList<QbMenu>& menus);
    static void setOpen(std::optional<QString> label);
    // Opens a menu from its title: nothing when it is not on screen or already open.
    static void openIt(const QString& label);

signals:
    void openChanged();

private:
    QbMenus() = default;
};

// The ribbon's open module menu; the back office has none, so nothing is ever open.
class RibbonMenus {
public:
    static std::optional<RetailModule>& open();
    static bool anyOpen() { return false; }
};
