#include "retail/services/destination_tax.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

DestinationTax& DestinationTax::instance()
{
    static DestinationTax service;
    static const bool hooked = [] {
        platform::onReset([] { service.invalidate(); });
        return true;
    }();
    (void)hooked;
    return service;
}

QCoro::Task<void> DestinationTax::load()
{
    if (m_loaded) {
        co_return;
    }
    const qint64 bid = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    LocalDB db;
    const QString sql = QStringLiteral("SELECT tax_mode FROM business WHERE id = ?");
    const QVariantList args{bid};
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    QString mode = QStringLiteral("local");
    if (r.ok() && r.error.isEmpty() && !r.value.isEmpty()) {
        const QString stored = r.value.first().value(QStringLiteral("tax_mode")).toString();
        if (stored == QLatin1String("destination")) {
            mode = stored;
        }
    }
    m_mode = mode;
    m_loaded = r.ok() && r.error.isEmpty();
}

void DestinationTax::invalidate()
{
    m_mode = QStringLiteral("local");
    m_loaded = false;
}
