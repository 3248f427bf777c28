#pragma once

// The classic menu: a fixed tree of menus whose entries each name a shell command, a classic
// page over a module place, or a module and sub-tab. The tree itself is data (qb_menu.menu),
// turned into C++ at build time.

#include "retail/nav/retail_nav.h"

#include <QChar>
#include <QList>
#include <QString>

#include <optional>

// One menu entry. Its kind, in this order: separator (label "-"), submenu (has children),
// heading (no module, command or children: an unselectable caption), else a leaf. A leaf with a
// command is a command item; otherwise it names a module and sub-tab, with a classic page drawn
// over that place when `page` is set.
struct QbItem {
    std::optional<QString> page;
    std::optional<QString> command;
    QString label;
    std::optional<RetailModule> module;
    std::optional<QString> subTab;
    QList<QbItem> children;
    // The key hint drawn at the entry's right; it only informs.
    std::optional<QString> shortcut;

    bool isSeparator() const { return label == QLatin1String("-"); }
    bool isSubmenu() const { return !children.isEmpty(); }
    bool isHeading() const
    {
        return !isSeparator() && !module && !command && children.isEmpty();
    }
    // Neither separator, heading nor submenu.
    bool isLeaf() const { return !isSeparator() && !isSubmenu() && !isHeading(); }

    // Field by field, children included.
    bool operator==(const QbItem& other) const;
};

// One top-level classic menu.
struct QbMenu {
    QString label;
    // Alt+letter opens the menu; its first case-insensitive occurrence in the title is underlined.
    QChar mnemonic;
    QList<QbItem> items;
    // The module menus (Inventory, Forecast, Amazon): muted titles behind a divider.
    bool secondary = false;
    // When set, the menu is shown only while that module is visible.
    std::optional<RetailModule> module;

    bool operator==(const QbMenu& other) const;
};

bool qbSameItems(const QList<QbItem>& a, const QList<QbItem>& b);
bool qbSameMenus(const QList<QbMenu>& a, const QList<QbMenu>& b);

// The fifteen classic menus, File to Help, as the program carries them.
const QList<QbMenu>& kQbMenus();

// The shared separator and the Favorites menu's own closing entry.
const QbItem& qbSeparator();
const QbItem& qbCustomizeFavoritesItem();

// The stable identity of a selectable entry: "cmd:" + command, else "page:" + page, else
// "screen:" + module name + ":" + sub-tab; none for separators, headings and submenus.
std::optional<QString> qbItemKey(const QbItem& item);

// The help context an entry's target opens under: "command:" + command, a page's help id
// (pageHelp), module name + "/" + sub-tab; none otherwise.
std::optional<QString> helpIdOf(const QbItem& item);
// "report:…" pages keep their key as help id; other pages get "page:" + key.
QString pageHelp(const QString& pageKey);

// One selectable entry of the flattened tree and its path ("Lists ▸ Customer & Vendor Profile
// Lists ▸ Terms List"; ellipses removed).
struct QbFlatItem {
    QbItem item;
    QString path;
};
// Every selectable entry with a key, menu by menu, the Window menu left out; an entry found in
// two menus comes twice with its two paths.
QList<QbFlatItem> qbAllItems(const QList<QbMenu>& menus = kQbMenus());

// The first entry, depth first, whose page is `pageKey`.
std::optional<QbItem> qbHostOf(const QList<QbItem>& items, const QString& pageKey);
// The same search over the menus in order.
std::optional<QbItem> qbHostOf(const QList<QbMenu>& menus, const QString& pageKey);

// An open in-app window as the Window menu lists it.
struct QbWindowTab {
    QString id;
    QString title;
};

// The menus to display: the fifteen, the Window menu followed by a separator and one
// "window:<id>" entry per open window ("1  Title"), and `favorites`, when given, right after
// Lists. Which of them show is the menu bar's choice.
QList<QbMenu> qbMenus(const QList<QbWindowTab>& windows,
                      const std::optional<QbMenu>& favorites = std::nullopt);
