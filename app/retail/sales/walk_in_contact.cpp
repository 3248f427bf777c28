/*
 * Finds the default contact of the current business in the local database and keeps its id in
 * memory. load() fills the kept value and matches() only compares against it, so a non-blank id
 * cannot match until a load has succeeded. The id is stored with its business, and both methods
 * check that pair against the current preference.
 */
#include "retail/sales/walk_in_contact.h"

#include "Local_db/local_db.h"
#include "functions/sell_common.h"
#include "platform/platform_services.h"

#include <QDebug>

namespace {

struct Kept {
    std::optional<qint64> id;
    qint64 businessId = 0; // the business the id belongs to
};

Kept& kept()
{
    static Kept k;
    return k;
}

// The constant exists for its initialiser, which registers the reset hook during static
// initialisation.
const bool kWalkInResetHook = [] {
    platform::onReset([] { WalkInContact::reset(); });
    return true;
}();

} // namespace

void WalkInContact::reset()
{
    kept() = Kept{};
}

namespace {

// A missing "bid" preference counts as business 0.
qint64 currentBusiness()
{
    return sell_common::storedInteger(platform::preferences(), QStringLiteral("bid")).value_or(0);
}

} // namespace

bool WalkInContact::matches(const QString& id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty()) {
        return true;
    }
    const Kept& k = kept();
    // Compared as text: with 42 kept, " 42 " matches and "042" does not.
    return k.id && k.businessId == currentBusiness() && QString::number(*k.id) == trimmed;
}

QCoro::Task<std::optional<qint64>> WalkInContact::load()
{
    // Read once, before the wait, so the id is filed under the business it was queried for even if
    // the preference changes meanwhile.
    const qint64 business = currentBusiness();
    // Another business's walk-in contact is not this one's.
    if (kept().id && kept().businessId == business) {
        co_return kept().id;
    }
    LocalDB db;
    // An empty string or the text 'null' in deleted_at also counts as not deleted. If several
    // contacts are marked default, the lowest id wins on each read.
    const QString sql = QStringLiteral(
        "SELECT id FROM contacts WHERE is_default = 1 AND business_id = ? "
        "AND (deleted_at IS NULL OR deleted_at = '' OR deleted_at = 'null') ORDER BY id LIMIT 1");
    const QVariantList args{business};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[WALK_IN] could not read the default contact: ") +
                                 rows.error;
        co_return std::nullopt;
    }
    if (!rows.value.isEmpty()) {
        bool ok = false;
        const qint64 id = rows.value.first().value(QStringLiteral("id")).toLongLong(&ok);
        // An id that is not a positive whole number is treated as no contact found.
        if (ok && id > 0) {
            Kept k;
            k.id = id;
            k.businessId = business;
            kept() = k;
            qInfo().noquote() << QStringLiteral("[WALK_IN] this business's walk-in contact is ") +
                                     QString::number(id);
            co_return k.id;
        }
    }
    // Not kept: the contacts may still be on their way, and the next call reads again.
    qInfo().noquote() << QStringLiteral("[WALK_IN] no default contact in the local database yet");
    co_return std::nullopt;
}
