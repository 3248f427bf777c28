/*
 * Gives the classic menu tree its comparisons, stable keys, help ids and searches, and assembles
 * the menus for display. Flattening and the page search both walk the tree recursively, the first
 * collecting keyed leaves with their paths, the second stopping at the first match. The fixed tree
 * is not altered: open windows are added to a copy of the Window menu, and favourites are inserted
 * as a menu of their own.
 */
#include "retail/nav/qb_menu.h"

#include <algorithm>

namespace {

const QString kMenuPathSeparator = QStringLiteral(" ▸ ");

void flattenInto(const QList<QbItem>& items, const QString& prefix, QList<QbFlatItem>& out)
{
    for (const QbItem& item : items) {
        if (item.isSeparator() || item.isHeading()) {
            continue;
        }
        // A submenu adds its label to the prefix but no entry of its own; its children follow at
        // its place, so the output keeps menu order.
        if (item.isSubmenu()) {
            flattenInto(item.children, prefix + kMenuPathSeparator + item.label, out);
            continue;
        }
        if (qbItemKey(item)) {
            QString label = item.label;
            // Only the path loses its ellipsis character (U+2026); the copied item keeps its label
            // as displayed.
            label.remove(QChar(0x2026));
            out.append({item, prefix + kMenuPathSeparator + label});
        }
    }
}

const QbItem* findHost(const QList<QbItem>& items, const QString& pageKey)
{
    for (const QbItem& item : items) {
        // An entry is tested before its children and the children before the next sibling. An
        // entry without a page never equals the key, not even an empty one.
        if (item.page == pageKey) {
            return &item;
        }
        if (item.isSubmenu()) {
            if (const QbItem* found = findHost(item.children, pageKey)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace

bool QbItem::operator==(const QbItem& other) const
{
    // Children are compared through qbSameItems(), which calls this operator again, so the
    // recursion ends at entries without children.
    return label == other.label && page == other.page && command == other.command &&
           module == other.module && subTab == other.subTab && shortcut == other.shortcut &&
           qbSameItems(children, other.children);
}

bool QbMenu::operator==(const QbMenu& other) const
{
    return label == other.label && mnemonic == other.mnemonic && secondary == other.secondary &&
           module == other.module && qbSameItems(items, other.items);
}

bool qbSameItems(const QList<QbItem>& a, const QList<QbItem>& b)
{
    // The form with both end iterators returns false for lists of different length instead of
    // reading past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool qbSameMenus(const QList<QbMenu>& a, const QList<QbMenu>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

const QbItem& qbSeparator()
{
    static const QbItem separator = [] {
        QbItem item;
        item.label = QStringLiteral("-");
        return item;
    }();
    return separator;
}

const QbItem& qbCustomizeFavoritesItem()
{
    static const QbItem customize = [] {
        QbItem item;
        item.command = QStringLiteral("customize_favorites");
        item.label = QStringLiteral("Customize Favorites…");
        return item;
    }();
    return customize;
}

std::optional<QString> qbItemKey(const QbItem& item)
{
    // The order of the tests decides the key: an entry with both a command and a page gets
    // "cmd:…". An entry with a page but neither module nor command counts as a heading and gets no
    // key. Favourites are stored under these strings, so changing their form would orphan saved
    // entries.
    if (item.isSeparator() || item.isSubmenu() || item.isHeading()) {
        return std::nullopt;
    }
    if (item.command) {
        return QStringLiteral("cmd:") + *item.command;
    }
    if (item.page) {
        return QStringLiteral("page:") + *item.page;
    }
    if (item.module && item.subTab) {
        // Both values are filled in one call, so a percent sign inside the module name is not
        // taken for a placeholder.
        return QStringLiteral("screen:%1:%2").arg(retailModuleName(*item.module), *item.subTab);
    }
    return std::nullopt;
}

QString pageHelp(const QString& pageKey)
{
    if (pageKey.startsWith(QLatin1String("report:"))) {
        return pageKey;
    }
    return QStringLiteral("page:") + pageKey;
}

// Follows the same order of cases as qbItemKey() but uses other prefixes, so the two strings are
// not interchangeable: a command X is "cmd:X" there and "command:X" here.
std::optional<QString> helpIdOf(const QbItem& item)
{
    if (item.isSeparator() || item.isSubmenu() || item.isHeading()) {
        return std::nullopt;
    }
    if (item.command) {
        return QStringLiteral("command:") + *item.command;
    }
    if (item.page) {
        return pageHelp(*item.page);
    }
    if (item.module && item.subTab) {
        return retailModuleName(*item.module) + QLatin1Char('/') + *item.subTab;
    }
    return std::nullopt;
}

QList<QbFlatItem> qbAllItems(const QList<QbMenu>& menus)
{
    QList<QbFlatItem> out;
    for (const QbMenu& menu : menus) {
        // Window entries are about the open windows, never favourites or palette rows.
        if (menu.label == QLatin1String("Window")) {
            continue;
        }
        flattenInto(menu.items, menu.label, out);
    }
    return out;
}

std::optional<QbItem> qbHostOf(const QList<QbItem>& items, const QString& pageKey)
{
    if (const QbItem* found = findHost(items, pageKey)) {
        // Returns a copy, so the result does not depend on the searched list staying alive.
        return *found;
    }
    return std::nullopt;
}

std::optional<QbItem> qbHostOf(const QList<QbMenu>& menus, const QString& pageKey)
{
    for (const QbMenu& menu : menus) {
        if (const QbItem* found = findHost(menu.items, pageKey)) {
            return *found;
        }
    }
    return std::nullopt;
}

QList<QbMenu> qbMenus(const QList<QbWindowTab>& windows, const std::optional<QbMenu>& favorites)
{
    QList<QbMenu> out;
    for (const QbMenu& menu : kQbMenus()) {
        if (menu.label == QLatin1String("Window") && !windows.isEmpty()) {
            // The copy is extended because kQbMenus() hands out a constant shared list. Without
            // open windows the menu goes out unchanged, with no trailing separator.
            QbMenu withWindows = menu;
            withWindows.items.append(qbSeparator());
            int position = 1;
            for (const QbWindowTab& window : windows) {
                QbItem entry;
                // Numbering starts at 1 and follows the order of `windows`, so a second window
                // titled Orders reads "2  Orders".
                entry.label = QStringLiteral("%1  %2").arg(position++).arg(window.title);
                entry.command = QStringLiteral("window:") + window.id;
                withWindows.items.append(entry);
            }
            out.append(withWindows);
        } else {
            out.append(menu);
        }
        if (menu.label == QLatin1String("Lists") && favorites) {
            out.append(*favorites);
        }
    }
    return out;
}
