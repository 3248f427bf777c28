#pragma once

// The loaded books rights of the signed-in user, read from the synced local role tables.
// The least of the rights service: an id is judged alone (no catalogue of parents yet), and a
// refused action answers false (no manager approval yet). Rights fail closed: no user, no role
// rows, a failed load and the time before the first load all give "nothing"; the sign-in
// preferences ("is_admin", "all_permissions") never grant.

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>

class QWidget;

struct BooksGrants {
    bool fromRoles = true;
    QSet<QString> names;
    bool allowAll = false;

    static BooksGrants nothing() { return {}; }
    static BooksGrants owner() { return {true, {}, true}; }

    bool governed() const;
    bool canView(const QString& id) const;
    bool canAct(const QString& id) const;
    static bool requiresExplicitGrant(const QString& id);
};

class BooksAccess {
public:
    static BooksAccess& instance();

    // Loads the rights once after start or after `invalidate`.
    QCoro::Task<void> load();
    // Forgets the loaded rights: the next check loads them again.
    void invalidate() { m_loaded = false; }
    // Back to "nothing" (sign-in and sign-out).
    void reset();
    bool isLoaded() const { return m_loaded; }
    const BooksGrants& grants() const { return m_grants; }

    bool canView(const QString& id) const { return m_grants.canView(id); }
    bool canAct(const QString& id) const { return m_grants.canAct(id); }
    // Loads first; false when refused or when the asking screen is gone.
    QCoro::Task<bool> ensureAction(QPointer<QWidget> context, QString module, QString subTab,
                                   QString action);

    // The rights of a login name from the local role tables ("admin#" roles own everything).
    static QCoro::Task<BooksGrants> grantsForUsername(QString name);

private:
    BooksAccess() = default;
    bool m_loaded = false;
    BooksGrants m_grants;
};
