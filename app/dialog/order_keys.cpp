/*
 * Reads what the order dialogs share: a number from the preference store in whichever type it was
 * written, and the currency symbol of the business whose id is kept there. Both give an empty
 * optional instead of an error, so the caller picks its own fallback.
 */
#include "dialog/order_keys.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"

#include <QDebug>

namespace order_keys {

std::optional<double> storedNumber(const QString& key)
{
    const std::optional<PreferenceValue> v = platform::preferences().value(key);
    if (!v) {
        return std::nullopt;
    }
    if (const double* d = std::get_if<double>(&*v)) {
        return *d;
    }
    if (const qint64* i = std::get_if<qint64>(&*v)) {
        return static_cast<double>(*i);
    }
    if (const QString* s = std::get_if<QString>(&*v)) {
        return parseDoubleText(*s);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> businessCurrencySymbol()
{
    // With no stored id the query runs with 0 and takes the same path as for an unknown business.
    const qint64 bid = platform::preferences().getInt(OrderKeys::businessId).value_or(0);
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT currencies.symbol AS symbol FROM business JOIN currencies ON "
        "business.currency_id = currencies.id WHERE business.id = ? AND business.is_active = 1");
    const QVariantList args{bid};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // Both cases give none, but only a failed read is logged.
    if (rows.failed || rows.value.isEmpty()) {
        if (rows.failed) {
            qWarning().noquote() << QStringLiteral("⚠️ Currency symbol could not be read: ") + rows.error;
        }
        co_return std::nullopt;
    }
    const QVariant symbol = rows.value.constFirst().value(QStringLiteral("symbol"));
    // Null becomes a present but empty text, which callers treat as a found symbol.
    const std::optional<QString> found = symbol.isNull() ? QString() : symbol.toString();
    co_return found;
}

} // namespace order_keys
