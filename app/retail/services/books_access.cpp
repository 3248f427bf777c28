/*
 * Turns a user's roles and permission names in the local database into BooksGrants, and answers
 * from them whether a screen or action may be seen or used. load() reads the signed-in user's
 * rights into the shared instance, and the plain checks answer from that copy without waiting.
 * ensure() loads, checks, and then asks through an approval dialog whose answer is not kept;
 * ensureAction, ensureSubTab and ensureModule work out the id for it. A generation counter, raised
 * by reset and invalidate, lets a running load notice that its result is out of date.
 */
#include "retail/services/books_access.h"

#include "Local_db/local_db.h"
#include "admin/permission_auth_dialog.h"
#include "admin/services/pos_permissions.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/books_permissions.h"
#include "retail/services/books_session.h"

#include <QDebug>
#include <QStringList>
#include <QWidget>

namespace {

// A user who is not governed may act everywhere except on these ids and the ids below them.
const QSet<QString> kExplicit{
    QStringLiteral("accounting.banking"),    QStringLiteral("accounting.year_end"),
    QStringLiteral("accounting.sales_tax"),  QStringLiteral("accounting.posting_setup"),
    QStringLiteral("accounting.journal"),    QStringLiteral("accounting.migrate"),
    QStringLiteral("payroll.runs"),          QStringLiteral("payroll.employees"),
    QStringLiteral("payroll.setup"),         QStringLiteral("payroll.components"),
    QStringLiteral("payroll.remittances"),   QStringLiteral("payroll.roe"),
    QStringLiteral("payroll.levies"),        QStringLiteral("payroll.year_end")};

// Whether `names` hold the name made by `nameOf` for the id or one of its legacy equivalents.
template <typename NameOf>
bool holdsAny(const QSet<QString>& names, const QString& id, NameOf nameOf)
{
    for (const QString& each : BooksPerm::withLegacyGrant(id)) {
        if (names.contains(nameOf(each))) {
            return true;
        }
    }
    return false;
}

// A statement that failed: the database answers an empty list with the error text.
bool failed(const DbResult<DbRows>& result)
{
    return result.failed || !result.error.isEmpty();
}

void logFailure(const QString& error)
{
    qWarning().noquote() << QStringLiteral("[BooksAccess] ") + error;
}

// The rights of the user with that `users.id`, from the local role tables.
QCoro::Task<BooksGrants> grantsForUserId(QVariant userId, bool asApprover)
{
    LocalDB db;
    const QString roleSql = QStringLiteral(
        "SELECT roles.id AS id, roles.name AS name FROM roles JOIN model_has_roles "
        "ON model_has_roles.role_id = roles.id WHERE model_has_roles.model_id = ?");
    const QVariantList roleArgs{userId};
    const auto roles = co_await db.getDataTable(roleSql, roleArgs);
    if (failed(roles)) {
        logFailure(roles.error);
        co_return BooksGrants::nothing();
    }
    // Without roles the IN list below would have no marks, so this has to return first.
    if (roles.value.isEmpty()) {
        co_return BooksGrants::nothing();
    }
    QVariantList roleIds;
    QStringList marks;
    for (const DbRow& role : roles.value) {
        const QString name = role.value(QStringLiteral("name")).toString().trimmed().toLower();
        // The "#" is part of the match: "Admin#12" is lowered to "admin#12" and gives owner,
        // "administrator" does not. One matching role is enough, whatever the others are, and the
        // permission names are then not read.
        if (name.startsWith(QLatin1String("admin#")) ||
            (asApprover && name.startsWith(QLatin1String("manager#")))) {
            co_return BooksGrants::owner();
        }
        // Both lists grow together, so three roles give the marks ?,?,? and exactly three values
        // to bind.
        roleIds.append(role.value(QStringLiteral("id")));
        marks.append(QStringLiteral("?"));
    }
    // One bound parameter per role id: the marks are the only text put into the statement.
    const QString permSql = QStringLiteral(
        "SELECT permissions.name AS name FROM permissions JOIN role_has_permissions "
        "ON role_has_permissions.permission_id = permissions.id WHERE role_has_permissions.role_id IN (%1)")
                                .arg(marks.join(QLatin1Char(',')));
    const auto perms = co_await db.getDataTable(permSql, roleIds);
    if (failed(perms)) {
        logFailure(perms.error);
        co_return BooksGrants::nothing();
    }
    QSet<QString> names;
    for (const DbRow& row : perms.value) {
        names.insert(row.value(QStringLiteral("name")).toString());
    }
    // Roles without permission rows give an empty set, which acts like nothing(): governed, with
    // every check refused.
    co_return BooksGrants::list(std::move(names));
}

} // namespace

bool BooksGrants::governed() const
{
    if (allowAll || !fromRoles) {
        return false;
    }
    // An empty set is a restriction, not the lack of one. This is what makes nothing() refuse the
    // checks instead of opening everything.
    if (names.isEmpty()) {
        return true;
    }
    for (const QString& n : names) {
        if (BooksPerm::owns(n)) {
            return true;
        }
    }
    return false;
}

bool BooksGrants::requiresExplicitGrant(const QString& id)
{
    // Climbs from the id through its parents, so a listed id covers what lies below it. An id the
    // catalogue does not know is still compared itself; then the walk ends, as there is no parent
    // to follow.
    std::optional<QString> at = id;
    while (at) {
        if (kExplicit.contains(*at)) {
            return true;
        }
        const BooksNode* node = BooksPermCatalog::node(*at);
        at = node ? node->parentId : std::nullopt;
    }
    return false;
}

bool BooksGrants::canView(const QString& id) const
{
    // Owners leave here too, since governed() is false for allowAll.
    if (!governed()) {
        return true;
    }
    std::optional<QString> at = id;
    while (at) {
        // A view or an allow name will do at each level, but one level with neither refuses the
        // id: a grant on a sub-tab has no effect while its module is not granted.
        const bool granted = holdsAny(names, *at, [](const QString& each) { return BooksPerm::view(each); }) ||
            holdsAny(names, *at, [](const QString& each) { return BooksPerm::allow(each); });
        if (!granted) {
            return false;
        }
        const BooksNode* node = BooksPermCatalog::node(*at);
        at = node ? node->parentId : std::nullopt;
    }
    return true;
}

bool BooksGrants::canAct(const QString& id) const
{
    if (allowAll) {
        return true;
    }
    if (!governed()) {
        return !requiresExplicitGrant(id);
    }
    // Only the id itself needs the allow name; for the levels above, view is enough.
    return canView(id) && holdsAny(names, id, [](const QString& each) { return BooksPerm::allow(each); });
}

bool BooksGrants::isLocked(const QString& id) const
{
    // For a user who is neither governed nor an owner, the ids that need an explicit grant come
    // out as locked: canView is true for them and canAct false.
    return !allowAll && canView(id) && !canAct(id);
}

BooksAccess& BooksAccess::instance()
{
    static BooksAccess access;
    // The hook is registered once, at first use. Until then the instance does not exist, and it
    // starts with the same "nothing" rights a reset would give. The inner lambda needs no capture
    // because `access` is static.
    static const bool hooked = [] {
        platform::onReset([] { access.reset(); });
        return true;
    }();
    (void)hooked;
    return access;
}

void BooksAccess::reset()
{
    m_grants = BooksGrants::nothing();
    m_loaded = false;
    // Makes a load already under way drop its result, which could otherwise put the previous
    // user's rights back.
    ++m_generation;
}

void BooksAccess::invalidate()
{
    // m_grants is left as it is, so open screens do not lose their rights while the reload is
    // pending.
    m_loaded = false;
    ++m_generation;
}

// Touches no member, so looking up an approver's rights leaves those of the signed-in user
// unchanged.
QCoro::Task<BooksGrants> BooksAccess::grantsForUsername(QString name, bool asApprover)
{
    const QString login = name.trimmed().toLower();
    if (login.isEmpty()) {
        co_return BooksGrants::nothing();
    }
    LocalDB db;
    const QString userSql = QStringLiteral(
        "SELECT id FROM users WHERE lower(username) = ? OR lower(email) = ? LIMIT 1");
    const QVariantList userArgs{login, login};
    const auto users = co_await db.getDataTable(userSql, userArgs);
    if (failed(users)) {
        logFailure(users.error);
        co_return BooksGrants::nothing();
    }
    if (users.value.isEmpty()) {
        co_return BooksGrants::nothing();
    }
    const QVariant userId = users.value.first().value(QStringLiteral("id"));
    const BooksGrants grants = co_await grantsForUserId(userId, asApprover);
    co_return grants;
}

QCoro::Task<void> BooksAccess::load()
{
    if (m_loaded) {
        co_return;
    }
    // Read before the first wait. If it is 4 here and a reset raises it to 5 during a query, the
    // comparison below fails and nothing is stored.
    const quint64 generation = m_generation;
    // The user the sign-in checked, by the backend's user id. The sign-in preferences
    // ("is_admin", "all_permissions") never grant: the rights come from the synced role tables.
    const std::optional<qint64> userId = platform::preferences().getInt(BooksSession::kUserIdKey);
    BooksGrants grants = BooksGrants::nothing();
    // The `users` row is looked up before the roles, so role rows whose user is not in the table
    // grant nothing.
    if (userId && *userId > 0) {
        LocalDB db;
        const QString userSql = QStringLiteral("SELECT id FROM users WHERE id = ? LIMIT 1");
        const QVariantList userArgs{*userId};
        const auto users = co_await db.getDataTable(userSql, userArgs);
        if (failed(users)) {
            logFailure(users.error);
        } else if (!users.value.isEmpty()) {
            const QVariant id = users.value.first().value(QStringLiteral("id"));
            grants = co_await grantsForUserId(id, false);
        }
    }
    if (generation != m_generation) {
        // A sign-in, sign-out or invalidate happened meanwhile: these rights may be another
        // user's or stale.
        co_return;
    }
    m_grants = grants;
    // Also set after a failed query or for a missing user: the "nothing" rights then stand, and
    // later loads return at once, until reset or invalidate.
    m_loaded = true;
}

bool BooksAccess::moduleVisible(RetailModule module) const
{
    return canView(retailModuleName(module));
}

bool BooksAccess::subTabVisible(RetailModule module, const QString& subTab) const
{
    return canView(BooksPerm::subTabId(module, subTab));
}

bool BooksAccess::moduleUsable(RetailModule module) const
{
    if (canAct(retailModuleName(module))) {
        return true;
    }
    // A module refused as a whole is still usable when one of its sub-tabs is, as with view on the
    // module and allow on a single sub-tab.
    for (const RetailSubTab& tab : retailSubTabsOf(module)) {
        const QString id = BooksPerm::subTabId(module, tab.id);
        if (canView(id) && canAct(id)) {
            return true;
        }
    }
    return false;
}

QCoro::Task<bool> BooksAccess::ensure(QPointer<QWidget> context, QString id, QString featureLabel)
{
    // Before the first load the rights are "nothing" and would refuse everyone. When the load
    // drops its result, the check below goes on with the rights held at that moment.
    co_await load();
    // The screen may have been closed during the load, and the dialog below is opened on it.
    if (!context) {
        co_return false;
    }
    if (canAct(id)) {
        co_return true;
    }
    const QString label = featureLabel.isEmpty() ? BooksPermCatalog::labelFor(id) : featureLabel;
    const QString permission = BooksPerm::allow(id);
    // The approval goes back to the caller and m_grants stays as it is, so the next call asks
    // again.
    const bool approved = co_await showPermissionAuthDialog(context.data(), label, permission);
    co_return approved;
}

QCoro::Task<bool> BooksAccess::ensureAction(QPointer<QWidget> context, RetailModule module, QString subTab,
                                            QString action, QString featureLabel)
{
    const QString id = BooksPerm::actionId(module, subTab, action);
    const bool ok = co_await ensure(context, id, featureLabel);
    co_return ok;
}

QCoro::Task<bool> BooksAccess::ensureAction(QPointer<QWidget> context, QString module, QString subTab,
                                            QString action, QString featureLabel)
{
    // "accounting", "journal" and "post" give "accounting.journal.post"; the parts are joined as
    // they are given.
    const QString id = module + QLatin1Char('.') + subTab + QLatin1Char('.') + action;
    const bool ok = co_await ensure(context, id, featureLabel);
    co_return ok;
}

QCoro::Task<bool> BooksAccess::ensureSubTab(QPointer<QWidget> context, RetailModule module, QString subTab)
{
    const QString id = BooksPerm::subTabId(module, subTab);
    const bool ok = co_await ensure(context, id);
    co_return ok;
}

QCoro::Task<bool> BooksAccess::ensureModule(QPointer<QWidget> context, RetailModule module)
{
    co_await load();
    // Tested before ensure, which looks at the module id alone and would ask for an approval from
    // a user who is allowed in just one sub-tab.
    if (moduleUsable(module)) {
        co_return true;
    }
    const QString id = retailModuleName(module);
    const bool ok = co_await ensure(context, id);
    co_return ok;
}

QCoro::Task<bool> BooksAccess::canActOrLegacy(RetailModule module, QString subTab, QString action,
                                              QString posKey)
{
    // Nothing is loaded here, so load() should have finished before: until then the rights are
    // "nothing", which counts as governed, and the answer is false.
    if (governed()) {
        co_return canAct(BooksPerm::actionId(module, subTab, action));
    }
    const bool ok = co_await PosPermissions::can(posKey);
    co_return ok;
}

QCoro::Task<bool> BooksAccess::ensureActionOrLegacy(QPointer<QWidget> context, RetailModule module,
                                                    QString subTab, QString action, QString posKey,
                                                    QString featureLabel)
{
    if (governed()) {
        const bool ok = co_await ensureAction(context, module, subTab, action, featureLabel);
        co_return ok;
    }
    // Owners come here as well, because governed() is false for them, so the register's permission
    // decides in their case too.
    const bool ok = co_await PosPermissions::ensure(context.data(), posKey, featureLabel);
    co_return ok;
}
