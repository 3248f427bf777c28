#include "retail/services/books_access.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>
#include <QStringList>

namespace {

const QSet<QString> kExplicit{
    QStringLiteral("accounting.banking"),    QStringLiteral("accounting.year_end"),
    QStringLiteral("accounting.sales_tax"),  QStringLiteral("accounting.posting_setup"),
    QStringLiteral("accounting.journal"),    QStringLiteral("accounting.migrate"),
    QStringLiteral("payroll.runs"),          QStringLiteral("payroll.employees"),
    QStringLiteral("payroll.setup"),         QStringLiteral("payroll.components"),
    QStringLiteral("payroll.remittances"),   QStringLiteral("payroll.roe"),
    QStringLiteral("payroll.levies"),        QStringLiteral("payroll.year_end")};

} // namespace

bool BooksGrants::governed() const
{
    if (allowAll || !fromRoles) {
        return false;
    }
    if (names.isEmpty()) {
        return true;
    }
    for (const QString& n : names) {
        if (n.startsWith(QLatin1String("books."))) {
            return true;
        }
    }
    return false;
}

bool BooksGrants::requiresExplicitGrant(const QString& id)
{
    return kExplicit.contains(id);
}

bool BooksGrants::canView(const QString& id) const
{
    if (!governed()) {
        return true;
    }
    const QString base = QStringLiteral("books.") + id;
    return names.contains(base + QStringLiteral(".view")) || names.contains(base + QStringLiteral(".allow"));
}

bool BooksGrants::canAct(const QString& id) const
{
    if (allowAll) {
        return true;
    }
    if (!governed()) {
        return !requiresExplicitGrant(id);
    }
    return canView(id) && names.contains(QStringLiteral("books.") + id + QStringLiteral(".allow"));
}

BooksAccess& BooksAccess::instance()
{
    static BooksAccess access;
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
}

QCoro::Task<BooksGrants> BooksAccess::grantsForUsername(QString name)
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
    if (users.failed) {
        qWarning().noquote() << "[BooksAccess] " + users.error;
        co_return BooksGrants::nothing();
    }
    if (users.value.isEmpty()) {
        co_return BooksGrants::nothing();
    }
    const QVariantList roleArgs{users.value.first().value(QStringLiteral("id"))};
    const QString roleSql = QStringLiteral(
        "SELECT roles.id AS id, roles.name AS name FROM roles JOIN model_has_roles "
        "ON model_has_roles.role_id = roles.id WHERE model_has_roles.model_id = ?");
    const auto roles = co_await db.getDataTable(roleSql, roleArgs);
    if (roles.failed) {
        qWarning().noquote() << "[BooksAccess] " + roles.error;
        co_return BooksGrants::nothing();
    }
    if (roles.value.isEmpty()) {
        co_return BooksGrants::nothing();
    }
    QVariantList roleIds;
    QStringList marks;
    for (const DbRow& role : roles.value) {
        if (role.value(QStringLiteral("name")).toString().trimmed().toLower().startsWith(QLatin1String("admin#"))) {
            co_return BooksGrants::owner();
        }
        roleIds.append(role.value(QStringLiteral("id")));
        marks.append(QStringLiteral("?"));
    }
    const QString permSql = QStringLiteral(
        "SELECT permissions.name AS name FROM permissions JOIN role_has_permissions "
        "ON role_has_permissions.permission_id = permissions.id WHERE role_has_permissions.role_id IN (%1)")
                                .arg(marks.join(QLatin1Char(',')));
    const auto perms = co_await db.getDataTable(permSql, roleIds);
    if (perms.failed) {
        qWarning().noquote() << "[BooksAccess] " + perms.error;
        co_return BooksGrants::nothing();
    }
    BooksGrants grants;
    for (const DbRow& row : perms.value) {
        grants.names.insert(row.value(QStringLiteral("name")).toString());
    }
    co_return grants;
}

QCoro::Task<void> BooksAccess::load()
{
    if (m_loaded) {
        co_return;
    }
    auto& prefs = platform::preferences();
    QString login;
    for (const char* key : {"user_id", "username", "user_email"}) {
        if (const auto v = prefs.getString(QString::fromLatin1(key))) {
            login = *v;
            break;
        }
    }
    const QString name = login.trimmed().toLower();
    // No user, no roles, no rows: nothing. The rights never come from the sign-in preferences.
    const BooksGrants grants = co_await grantsForUsername(name);
    m_grants = grants;
    m_loaded = true;
}

QCoro::Task<bool> BooksAccess::ensureAction(QPointer<QWidget> context, QString module, QString subTab,
                                            QString action)
{
    co_await load();
    if (!context) {
        co_return false;
    }
    co_return canAct(module + QLatin1Char('.') + subTab + QLatin1Char('.') + action);
}
