#pragma once

// The user's Favorites menu: classic-menu entries chosen by item key, kept for the machine in the
// shared preference "qb_favorites_v1", and the dialog in which the list is edited.

#include "retail/nav/qb_menu.h"

#include <QCoroTask>
#include <QObject>
#include <QHash>
#include <QStringList>

#include <optional>

class QWidget;

class QbFavorites : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPreference = "qb_favorites_v1";

    static QbFavorites& instance();

    // The chosen item keys ("cmd:…", "page:…", "screen:…") in menu order.
    QStringList keys() const { return m_keys; }
    bool loaded() const { return m_loaded; }

    // Reads the stored list once per process; a failed read leaves the list as it was.
    QCoro::Task<void> load();
    // Replaces the list, tells the listeners at once, then writes it (a failed write keeps the
    // change for this run).
    QCoro::Task<void> save(QStringList keys);
    // The Favorites menu: the known stored entries, a separator when there is any, and
    // "Customize Favorites…".
    QbMenu menu() const;

    // Forgets the list and the loaded mark (tests).
    void resetForTests();

signals:
    void changed();

private:
    QbFavorites() = default;
    QStringList m_keys;
    bool m_loaded = false;
};

// The working state of "Customize Your Menus": every menu entry by path, the chosen keys, and
// one selection on each side.
class QbFavoritesEditor {
public:
    explicit QbFavoritesEditor(const QStringList& stored,
                               const QList<QbFlatItem>& all = qbAllItems(kQbMenus()));

    // The entries offered on the left (positions in `all`): not chosen and, with a search text,
    // whose path holds it (trimmed, any case).
    QList<int> available(const QString& search) const;
    const QList<QbFlatItem>& all() const { return m_all; }
    QStringList chosen() const { return m_chosen; }
    // The path a key is shown by (the later of two entries with one key).
    QString pathOf(const QString& key) const { return m_pathOf.value(key); }

    std::optional<int> selectedAvailable() const { return m_selAvailable; }
    std::optional<int> selectedChosen() const { return m_selChosen; }
    void selectAvailable(int index);
    void selectChosen(int position);

    bool canAdd() const;
    bool canRemove() const { return m_selChosen.has_value(); }
    bool canMoveUp() const { return m_selChosen && *m_selChosen > 0; }
    bool canMoveDown() const { return m_selChosen && *m_selChosen < m_chosen.size() - 1; }
    // "Add >", a long press on an entry, "< Remove", "Move Up", "Move Down".
    void add();
    void addNow(int index);
    void remove();
    void moveUp();
    void moveDown();

private:
    QList<QbFlatItem> m_all;
    QHash<QString, QString> m_pathOf;
    QStringList m_chosen;
    std::optional<int> m_selAvailable;
    std::optional<int> m_selChosen;
};

// "Customize Your Menus": edits the favourites; completes when the dialog is closed and, after
// OK, the list saved. Nothing is saved after Cancel or when `context` goes meanwhile.
QCoro::Task<void> showCustomizeFavorites(QWidget* context);
