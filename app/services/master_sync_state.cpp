/*
 * Keeps the record of how far each master list has been downloaded for a business, in the
 * `sync_state` table, and counts the matching local rows. read() turns a row into a
 * MasterSyncState and save() writes the whole state back, so a caller reads, changes fields and
 * saves. Both, and completeTables(), first make sure the table exists and give up if that fails.
 * masterLocalCount() stands apart: it queries the list tables themselves and does not touch
 * `sync_state`.
 */
#include "services/master_sync_state.h"

#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QDateTime>

namespace {

// The primary key on table and business is what lets the INSERT OR REPLACE in save() overwrite the
// old row instead of adding a second one.
const QString kEnsureSyncState = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_state (table_name TEXT NOT NULL, business_id INTEGER NOT "
    "NULL, complete INTEGER NOT NULL DEFAULT 0, server_total INTEGER, next_page INTEGER NOT NULL "
    "DEFAULT 1, failures INTEGER NOT NULL DEFAULT 0, last_error TEXT, completed_at TEXT, "
    "updated_at TEXT, PRIMARY KEY (table_name, business_id))");

// Local wall-clock time with milliseconds and no zone offset, so the text alone does not say which
// zone it was taken in.
QString isoNow()
{
    return platform::clock().now().toLocalTime().toString(
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Goes through text, so a number and its text form read alike: 7 and "7" both give 7. Null, empty
// or non-integer values give nullopt, which lets the caller choose the default.
std::optional<qint64> intOf(const QVariant& v)
{
    if (v.isNull() || !v.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 i = v.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(i) : std::nullopt;
}

// Runs before each access to `sync_state`; IF NOT EXISTS makes the repeats harmless.
QCoro::Task<DbResult<DbNothing>> ensureSyncState(CompletenessStore& store)
{
    const QString sql = kEnsureSyncState;
    const QVariantList none;
    const DbResult<DbNothing> r = co_await store.exec(sql, none);
    co_return r;
}

} // namespace

const QList<MasterTableSpec>& MasterTableSpec::all()
{
    // Built once, on the first call. The contacts path already carries a query string, unlike the
    // other two, which matters to whoever adds parameters to it.
    static const QList<MasterTableSpec> specs{
        {MasterTable::contacts, QStringLiteral("contactapi?order_by=contacts.id&direction=asc"),
         400},
        {MasterTable::products, QStringLiteral("product"), 200},
        {MasterTable::variations, QStringLiteral("variation"), 400}};
    return specs;
}

QCoro::Task<DbResult<MasterSyncState>> MasterSyncState::read(CompletenessStore& store,
                                                             QString tableName, qint64 businessId)
{
    const DbResult<DbNothing> ensured = co_await ensureSyncState(store);
    if (ensured.failed) {
        co_return DbResult<MasterSyncState>::failure(ensured.error);
    }
    const QString sql =
        QStringLiteral("SELECT * FROM sync_state WHERE table_name = ? AND business_id = ?");
    const QVariantList values{tableName, businessId};
    const DbResult<DbRows> r = co_await store.rows(sql, values);
    // An error text counts as a failure even when the flag is clear. Otherwise a broken read would
    // pass for a missing row and the list would look as if its download had not begun.
    if (r.failed || !r.error.isEmpty()) {
        co_return DbResult<MasterSyncState>::failure(r.error);
    }
    MasterSyncState s;
    s.tableName = tableName;
    s.businessId = businessId;
    if (!r.value.isEmpty()) {
        const DbRow& row = r.value.first();
        // Compared as text, so a stored 1 or "1" means complete and anything else, null included,
        // means incomplete.
        s.complete = row.value(QStringLiteral("complete")).toString() == QLatin1String("1");
        s.serverTotal = intOf(row.value(QStringLiteral("server_total")));
        s.failures = intOf(row.value(QStringLiteral("failures"))).value_or(0);
        // A null or unreadable page number falls back to the first page, the same start a missing
        // row gets.
        s.nextPage = intOf(row.value(QStringLiteral("next_page"))).value_or(1);
        const QVariant error = row.value(QStringLiteral("last_error"));
        if (!error.isNull() && error.isValid()) {
            s.lastError = error.toString();
        }
    }
    co_return DbResult<MasterSyncState>::success(s);
}

QCoro::Task<DbResult<DbNothing>> MasterSyncState::save(CompletenessStore& store) const
{
    const DbResult<DbNothing> ensured = co_await ensureSyncState(store);
    if (ensured.failed) {
        co_return ensured;
    }
    const QString now = isoNow();
    // The whole row is replaced, so fields the caller did not load are overwritten with their
    // defaults. The values below must stay in the order of this column list.
    const QString sql = QStringLiteral(
        "INSERT OR REPLACE INTO sync_state (table_name, business_id, complete, server_total, "
        "next_page, failures, last_error, completed_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "?, ?)");
    const QVariantList values{tableName,
                              businessId,
                              qint64(complete ? 1 : 0),
                              serverTotal ? QVariant(*serverTotal) : QVariant(),
                              std::max<qint64>(1, nextPage),
                              failures,
                              lastError ? QVariant(*lastError) : QVariant(),
                              complete ? QVariant(now) : QVariant(),
                              now};
    const DbResult<DbNothing> r = co_await store.exec(sql, values);
    co_return r;
}

// A failure and "nothing complete yet" both come back as an empty set, so the caller errs towards
// treating a list as incomplete.
QCoro::Task<QSet<QString>> MasterSyncState::completeTables(CompletenessStore& store,
                                                           qint64 businessId)
{
    const DbResult<DbNothing> ensured = co_await ensureSyncState(store);
    if (ensured.failed) {
        co_return QSet<QString>();
    }
    const QString sql =
        QStringLiteral("SELECT table_name FROM sync_state WHERE business_id = ? AND complete = 1");
    const QVariantList values{businessId};
    const DbResult<DbRows> r = co_await store.rows(sql, values);
    QSet<QString> out;
    if (r.failed || !r.error.isEmpty()) {
        co_return out;
    }
    for (const DbRow& row : r.value) {
        out.insert(row.value(QStringLiteral("table_name")).toString());
    }
    co_return out;
}

QCoro::Task<DbResult<qint64>> masterLocalCount(CompletenessStore& store, MasterTable table,
                                               qint64 businessId)
{
    // A row is live when `deleted_at` is null, empty or the literal text 'null'; all three forms
    // count as not deleted.
    const QString live = QStringLiteral("(deleted_at IS NULL OR deleted_at IN ('', 'null'))");
    QString sql;
    // Each statement has exactly one placeholder, the business id, so the same bound values serve
    // all three. DISTINCT counts a repeated id once: ids 5, 5 and 7 give 2.
    switch (table) {
    case MasterTable::contacts:
        sql = QStringLiteral(
                  "SELECT COUNT(DISTINCT id) AS n FROM contacts WHERE business_id = ? AND ") +
              live;
        break;
    case MasterTable::products:
        sql = QStringLiteral("SELECT COUNT(DISTINCT id) AS n FROM products WHERE business_id = ?");
        break;
    // Variations are tied to the business through their product, so one whose product is not
    // stored locally is not counted.
    case MasterTable::variations:
        sql = QStringLiteral("SELECT COUNT(DISTINCT id) AS n FROM variations WHERE ") + live +
              QStringLiteral(" AND product_id IN (SELECT id FROM products WHERE business_id = ?)");
        break;
    }
    const QVariantList values{businessId};
    const DbResult<DbRows> r = co_await store.rows(sql, values);
    if (r.failed || !r.error.isEmpty()) {
        co_return DbResult<qint64>::failure(r.error);
    }
    const qint64 n =
        r.value.isEmpty() ? 0 : r.value.first().value(QStringLiteral("n")).toLongLong();
    co_return DbResult<qint64>::success(n);
}
