/*
 * Keeps the unit names of products in memory for one business at a time. The ensure method fills
 * the cache with one query for all ids not asked before, and of reads it without touching the
 * database, giving an empty text until a lookup has landed. Both first compare the stored business
 * with the `bid` preference and start afresh when it changed.
 */
#include "retail/services/product_units.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace {

struct Units {
    QHash<qint64, QString> units;
    // Ids already sent to a query, including those that turned out to have no unit, so they are
    // not looked up again.
    QSet<qint64> asked;
    qint64 businessId = 0; // the business the ids belong to
};

Units& state()
{
    static Units u;
    return u;
}

// Runs during static initialisation, so a platform reset empties the cache without any caller
// setting it up.
const bool productUnitsResetHook = [] {
    platform::onReset([] { ProductUnits::clear(); });
    return true;
}();

// Forgets what another business's lookups learnt.
void followBusiness()
{
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    if (state().businessId != bid) {
        ProductUnits::clear();
        // Must follow clear, which puts the id back to 0.
        state().businessId = bid;
    }
}

} // namespace

void ProductUnits::clear()
{
    state() = Units();
}

QString ProductUnits::of(qint64 productId)
{
    followBusiness();
    return state().units.value(productId);
}

QCoro::Task<void> ProductUnits::ensure(QList<std::optional<qint64>> ids, std::function<void()> done)
{
    followBusiness();
    QList<qint64> wanted;
    for (const std::optional<qint64>& id : ids) {
        if (id && *id >= 1 && !state().asked.contains(*id)) {
            // Marked before the query is awaited, so a second ensure meanwhile, or a duplicate in
            // the same list, does not ask again.
            state().asked.insert(*id);
            wanted.append(*id);
        }
    }
    if (wanted.isEmpty()) {
        co_return;
    }
    // Remembered across the await, to be compared with the current business when the rows arrive.
    const qint64 business = state().businessId;
    QStringList marks;
    QVariantList args;
    for (qint64 id : wanted) {
        marks.append(QStringLiteral("?"));
        args.append(id);
    }
    const QString sql =
        QStringLiteral("SELECT p.id AS id, u.short_name AS short_name FROM products p LEFT JOIN "
                       "units u ON u.id = p.unit_id WHERE p.id IN (") +
        marks.join(QLatin1Char(',')) + u')';
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // A lookup that ends after a switch of business lands nothing.
    if (!rows.failed && rows.error.isEmpty() && state().businessId == business) {
        for (const DbRow& row : rows.value) {
            const QVariant unit = row.value(QStringLiteral("short_name"));
            const QString name = unit.isNull() ? QString() : unit.toString().trimmed();
            if (!name.isEmpty() && name != QLatin1String("null")) {
                state().units.insert(row.value(QStringLiteral("id")).toLongLong(), name);
            }
        }
    }
    // Called after a failed or discarded lookup too, so it does not promise that names are there.
    if (done) {
        done();
    }
}
