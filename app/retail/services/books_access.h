#pragma once

// The books rights of the signed-in user, read from the synced local role tables, and the checks
// every back-office screen makes. Rights fail closed: no user, no `users` row, no roles, no
// permission rows, a failed load and the time before the first load all give "nothing"; "owner"
// comes only from an "admin#" role, and the sign-in preferences ("is_admin", "all_permissions")
// never grant. A refused `ensure…` offers the "Approval Required" dialog, good for one action.

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>

class QWidget;
enum class RetailModule;

struct BooksGrants {
    bool fromRoles = true;
    QSet<QString> names;
    bool allowAll = false;

    static BooksGrants nothing() { return {}; }
    static BooksGrants owner() { return {true, {}, true}; }
    static BooksGrants list(QSet<QString> names) { return {true, std::move(names), false}; }

    // Restricted by the names: not everything, and either no names or at least one "books." name.
    // Names holding only register ("pos.") permissions do not govern.
    bool governed() const;
    // Every level of the id's parent chain is granted (through a legacy id too).
    bool canView(const QString& id) const;
    bool canAct(const QString& id) const;
    // Visible but not usable.
    bool isLocked(const QString& id) const;
    // The id or one above it is among the sub-tabs that always need an explicit grant.
    static bool requiresExplicitGrant(const QString& id);
};

class BooksAccess {
public:
    static BooksAccess& instance();

    // Loads the rights once after start, sign-in, sign-out or `invalidate`. A load that started
    // before one of those never stores its result.
    QCoro::Task<void> load();
    // The next `load` reloads; the checks keep answering from the current rights until then.
    void invalidate();
    // Back to "nothing", not loaded (sign-in and sign-out).
    void reset();
    bool isLoaded() const { return m_loaded; }
    const BooksGrants& grants() const { return m_grants; }

    bool canView(const QString& id) const { return m_grants.canView(id); }
    bool canAct(const QString& id) const { return m_grants.canAct(id); }
    bool isLocked(const QString& id) const { return m_grants.isLocked(id); }
    bool governed() const { return m_grants.governed(); }

    bool moduleUsable(RetailModule module) const;
    bool moduleVisible(RetailModule module) const;
    bool subTabVisible(RetailModule module, const QString& subTab) const;

    // Loads first; true when allowed or when an approver approves this one call; false when
    // refused, cancelled or when the asking screen is gone.
    QCoro::Task<bool> ensure(QPointer<QWidget> context, QString id, QString featureLabel = {});
    QCoro::Task<bool> ensureAction(QPointer<QWidget> context, RetailModule module, QString subTab,
                                   QString action, QString featureLabel = {});
    QCoro::Task<bool> ensureAction(QPointer<QWidget> context, QString module, QString subTab,
                                   QString action, QString featureLabel = {});
    QCoro::Task<bool> ensureSubTab(QPointer<QWidget> context, RetailModule module, QString subTab);
    QCoro::Task<bool> ensureModule(QPointer<QWidget> context, RetailModule module);

    // Governed users follow the books rights; the others the register's permission `posKey`.
    QCoro::Task<bool> canActOrLegacy(RetailModule module, QString subTab, QString action, QString posKey);
    QCoro::Task<bool> ensureActionOrLegacy(QPointer<QWidget> context, RetailModule module, QString subTab,
                                           QString action, QString posKey, QString featureLabel);

    // The rights of a login name from the local role tables: "owner" for an "admin#" role (as an
    // approver, also "manager#"); "nothing" for no user, no roles or a failure.
    static QCoro::Task<BooksGrants> grantsForUsername(QString name, bool asApprover = false);

private:
    BooksAccess() = default;
    bool m_loaded = false;
    quint64 m_generation = 0;
    BooksGrants m_grants;
};
