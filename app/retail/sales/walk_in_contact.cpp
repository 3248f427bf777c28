#include "retail/sales/walk_in_contact.h"

#include "Local_db/local_db.h"
#include "functions/sell_common.h"
#include "platform/platform_services.h"

#include <QDebug>

namespace {

struct Kept {
    bool loaded = false;
    std::optional<qint64> id;
    qint64 businessId = 0; // the business the id belongs to
};

Kept& kept()
{
    static Kept k;
    return k;
}

const bool kWalkInResetHook = [] {
    platform::onReset([] { WalkInContact::reset(); });
    return true;
}();

} // namespace

void WalkInContact::reset()
{
    kept() = Kept{};
}

QCoro::Task<std::optional<qint64>> WalkInContact::load()
{
    const qint64 business =
        sell_common::storedInteger(platform::preferences(), QStringLiteral("bid")).value_or(0);
    // Another business's walk-in contact is not this one's.
    if (kept().loaded && kept().businessId == business) {
        co_return kept().id;
    }
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT id FROM contacts WHERE is_default = 1 AND business_id = ? "
        "AND (deleted_at IS NULL OR deleted_at = '' OR deleted_at = 'null') ORDER BY id LIMIT 1");
    const QVariantList args{business};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty()) {
        // Not kept: the next call reads again.
        qWarning().noquote() << QStringLiteral("walk-in contact could not be read: ") + rows.error;
        co_return std::nullopt;
    }
    Kept k;
    k.loaded = true;
    k.businessId = business;
    if (!rows.value.isEmpty()) {
        bool ok = false;
        const qint64 id = rows.value.first().value(QStringLiteral("id")).toLongLong(&ok);
        if (ok && id > 0) {
            k.id = id;
        }
    }
    kept() = k;
    co_return k.id;
}
