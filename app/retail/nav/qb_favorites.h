#pragma once

// The user's Favorites menu: classic-menu entries chosen by item key, kept for the machine in the
// shared preference "qb_favorites_v1", and the dialog in which the list is edited.

#include "retail/nav/qb_menu.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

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

// "Customize Your Menus": edits the favourites; completes when the dialog is closed and, after
// OK, the list saved. Nothing is saved after Cancel or when `context` goes meanwhile.
QCoro::Task<void> showCustomizeFavorites(QWidget* context);
