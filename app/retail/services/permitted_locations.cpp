/*
 * Turns the signed-in user's rights into a list of locations and caches it in one process-wide
 * state. Control runs from all(), which serves the cache, waits for a running load or starts one,
 * to load(), which reads the location rows and filters them by what granted() reports. granted()
 * tries stored preferences first and the local role and permission tables after that. The
 * loadEnded signal wakes waiting callers, and the generation counter keeps a load that was
 * overtaken by clear() from writing its result into the cache.
 */
#include "retail/services/permitted_locations.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QCoroSignal>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace {

const QString kAllLocations = QStringLiteral("access_all_locations");
const QString kLocationPrefix = QStringLiteral("location.");
// The user's identity: the first of these that is set.
const QStringList kIdentityKeys{QStringLiteral("user_id"), QStringLiteral("username"),
                                QStringLiteral("user_email")};

struct State {
    std::optional<QList<PermittedLocation>> list;
    qint64 businessId = 0; // the business the list belongs to
    bool loading = false;
    quint64 generation = 0; // a clear makes a load in flight land nothing
};

// A function-local static is built on first use, so the state is ready whatever order static
// objects are initialised in.
State& state()
{
    static State s;
    return s;
}

// The bool exists only so that its initialiser runs at static initialisation and registers the
// reset callback.
const bool permittedResetHook = [] {
    platform::onReset([] { state() = State(); });
    return true;
}();

// Gives 0 when no business is stored; load() then reads locations without a business filter.
qint64 currentBusiness()
{
    return platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
}

// Adds the ids of "location.<id>" names; true when a name grants every location.
bool collect(const QStringList& names, QSet<qint64>& ids)
{
    for (const QString& name : names) {
        if (name == kAllLocations) {
            return true;
        }
        // "location.12" adds 12, while "location.abc" fails the conversion and is skipped, so a
        // malformed name grants nothing.
        if (name.startsWith(kLocationPrefix)) {
            bool ok = false;
            const qint64 id = name.mid(kLocationPrefix.size()).trimmed().toLongLong(&ok);
            if (ok) {
                ids.insert(id);
            }
        }
    }
    return false;
}

// Strings pass through unchanged and numbers are printed with up to 17 significant digits, so 12
// gives "12". Other values are wrapped in an array to be serialised, and the brackets are then cut
// off: true becomes "[true]", then "true".
QString textOf(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble(), 'g', 17);
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The parameters are taken by value so that the coroutine frame owns them while the query is
// suspended.
QCoro::Task<DbResult<DbRows>> query(QString sql, QVariantList args)
{
    LocalDB db;
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    // A result that carries an error text without the failed flag is turned into a failure, so
    // callers need to test only failed.
    if (!r.failed && !r.error.isEmpty()) {
        co_return DbResult<DbRows>::failure(r.error);
    }
    co_return r;
}

QStringList namesOf(const DbRows& rows)
{
    QStringList out;
    for (const DbRow& row : rows) {
        out.append(row.value(QStringLiteral("name")).toString());
    }
    return out;
}

} // namespace

PermittedLocations& PermittedLocations::gate()
{
    // Allocated once and not deleted, so the signal's sender outlives every waiter, even during
    // static destruction.
    static PermittedLocations* g = new PermittedLocations();
    return *g;
}

void PermittedLocations::clear()
{
    State& s = state();
    s.list.reset();
    s.loading = false;
    s.businessId = 0;
    ++s.generation;
    // Emitted last: a waiter that resumes must already see loading as false, or it would go back
    // to waiting.
    emit gate().loadEnded();
}

QCoro::Task<qint64> PermittedLocations::homeLocationId()
{
    co_return platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
}

QCoro::Task<QList<PermittedLocation>> PermittedLocations::all()
{
    const qint64 bid = currentBusiness();
    // A list learnt under another business is not this one's.
    if ((state().list || state().loading) && state().businessId != bid) {
        clear();
    }
    // A loop rather than a single check, because another woken caller may have started a new load
    // before this one continues.
    while (state().loading) {
        co_await qCoro(&gate(), &PermittedLocations::loadEnded);
    }
    // The business is compared again because the state may have changed hands during the wait.
    if (state().list && state().businessId == bid) {
        const QList<PermittedLocation> cached = *state().list;
        co_return cached;
    }
    // Set before the first suspension of the load, so that a caller arriving meanwhile waits
    // instead of querying too.
    state().loading = true;
    state().businessId = bid;
    const quint64 generation = state().generation;
    const QList<PermittedLocation> loaded = co_await load(bid);
    // If the load began at generation 4 and clear() has moved it to 5, the result is not cached
    // and the flags, which may now belong to a newer load, are left alone. The caller still gets
    // its list.
    if (state().generation == generation) {
        state().list = loaded;
        state().loading = false;
        emit gate().loadEnded();
    }
    co_return loaded;
}

// Sources are tried in order: the admin flag, the stored permission array, then the database. Each
// early return without a grant leaves the result empty, which load() treats as no rights.
QCoro::Task<PermittedLocations::Granted> PermittedLocations::granted()
{
    Granted out;
    const PreferenceStore& prefs = platform::preferences();
    if (prefs.getBool(QStringLiteral("is_admin")).value_or(false)) {
        out.all = true;
        co_return out;
    }
    const QString signedIn = prefs.getString(QStringLiteral("all_permissions")).value_or(QString());
    if (!signedIn.trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(signedIn.toUtf8());
        // Any valid array settles the matter, even "[]", which grants nothing; only blank or
        // non-array text goes on to the database.
        if (doc.isArray()) {
            QStringList names;
            for (const QJsonValue& v : doc.array()) {
                names.append(textOf(v));
            }
            out.all = collect(names, out.ids);
            co_return out;
        }
    }
    QString identity;
    for (const QString& k : kIdentityKeys) {
        std::optional<QString> v = prefs.getString(k);
        if (!v) {
            // An identity stored as a number is read as an integer and turned into text, so 42
            // becomes "42".
            if (const std::optional<qint64> i = prefs.getInt(k)) {
                v = QString::number(*i);
            }
        }
        if (v && !v->trimmed().isEmpty()) {
            // Lowercased because the query compares it with LOWER() of the columns.
            identity = v->trimmed().toLower();
            break;
        }
    }
    if (identity.isEmpty()) {
        co_return out;
    }
    const QString usersSql =
        QStringLiteral("SELECT id FROM users WHERE LOWER(username) = ? OR LOWER(email) = ? "
                       "LIMIT 1");
    const QVariantList usersArgs{identity, identity};
    const DbResult<DbRows> users = co_await query(usersSql, usersArgs);
    if (users.failed || users.value.isEmpty()) {
        co_return out;
    }
    const QVariant userId = users.value.first().value(QStringLiteral("id"));
    const QString rolesSql =
        QStringLiteral("SELECT r.name AS name FROM model_has_roles m JOIN roles r ON r.id = "
                       "m.role_id WHERE m.model_id = ?");
    const QVariantList byUser{userId};
    const DbResult<DbRows> roles = co_await query(rolesSql, byUser);
    if (roles.failed || roles.value.isEmpty()) {
        co_return out;
    }
    for (const QString& role : namesOf(roles.value)) {
        if (role.startsWith(QStringLiteral("Admin#"))) {
            out.all = true;
            co_return out;
        }
    }
    // UNION merges rights gained through roles with those given directly to the user and drops
    // duplicates; the id is bound once for each half.
    const QString rightsSql =
        QStringLiteral("SELECT p.name AS name FROM model_has_roles m JOIN role_has_permissions rp "
                       "ON rp.role_id = m.role_id JOIN permissions p ON p.id = rp.permission_id "
                       "WHERE m.model_id = ? UNION SELECT p.name AS name FROM "
                       "model_has_permissions mp JOIN permissions p ON p.id = mp.permission_id "
                       "WHERE mp.model_id = ?");
    const QVariantList byUserTwice{userId, userId};
    const DbResult<DbRows> rights = co_await query(rightsSql, byUserTwice);
    if (rights.failed) {
        co_return out;
    }
    out.all = collect(namesOf(rights.value), out.ids);
    co_return out;
}

QCoro::Task<QList<PermittedLocation>> PermittedLocations::load(qint64 businessId)
{
    const qint64 home = platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
    const auto thisTillOnly = [home] {
        QList<PermittedLocation> out;
        if (home != 0) {
            out.append({home, QStringLiteral("This location"), QString()});
        }
        return out;
    };
    const QString sql =
        businessId == 0
            ? QStringLiteral("SELECT id, name, location_id FROM business_locations ORDER BY name")
            : QStringLiteral("SELECT id, name, location_id FROM business_locations WHERE "
                             "business_id = ? ORDER BY name");
    // The arguments must match the chosen SQL: one placeholder with a business, none without.
    const QVariantList args = businessId == 0 ? QVariantList() : QVariantList{businessId};
    const DbResult<DbRows> rows = co_await query(sql, args);
    if (rows.failed) {
        qWarning().noquote() << QStringLiteral(
                                    "[LOCATIONS] permitted lookup failed, using this till only: ") +
                                    rows.error;
        co_return thisTillOnly();
    }
    QList<PermittedLocation> read;
    for (const DbRow& row : rows.value) {
        bool ok = false;
        // Read through text, so an id held as a number or as a string converts alike; a row
        // without a whole-number id is left out.
        const qint64 id = row.value(QStringLiteral("id")).toString().toLongLong(&ok);
        if (!ok) {
            continue;
        }
        const QVariant code = row.value(QStringLiteral("location_id"));
        QString name = row.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty()) {
            name = QStringLiteral("Location ") + QString::number(id);
        }
        read.append({id, name, code.isNull() ? QString() : code.toString()});
    }
    const Granted g = co_await granted();
    QList<PermittedLocation> kept;
    if (g.all) {
        kept = read;
    } else {
        for (const PermittedLocation& l : read) {
            if (g.ids.contains(l.id)) {
                kept.append(l);
            }
        }
        // With home 7, grants {3} and rows 5 and 7, nothing matches, so row 7 is kept with its
        // real name. If row 7 is absent too, the step below supplies a placeholder entry for 7.
        if (kept.isEmpty()) {
            for (const PermittedLocation& l : read) {
                if (l.id == home) {
                    kept.append(l);
                }
            }
        }
    }
    if (kept.isEmpty() && home != 0) {
        kept = thisTillOnly();
    }
    // QSet has no defined order, so the ids are sorted to keep the log line stable.
    QList<qint64> ids(g.ids.begin(), g.ids.end());
    std::sort(ids.begin(), ids.end());
    QStringList idTexts;
    for (qint64 id : ids) {
        idTexts.append(QString::number(id));
    }
    qInfo().noquote() << QStringLiteral("[LOCATIONS] granted=") +
                             (g.all ? QStringLiteral("all")
                                    : u'{' + idTexts.join(QStringLiteral(", ")) + u'}') +
                             QStringLiteral(" localRows=") + QString::number(read.size()) +
                             QStringLiteral(" home=") + QString::number(home) +
                             QStringLiteral(" usable=") + QString::number(kept.size());
    co_return kept;
}
