/*
 * Reads the default sales tax of the business from the local database, giving an empty id and 0
 * percent when the read fails or finds nothing.
 */
#include "retail/sales/retail_checkout.h"

#include "Local_db/local_db.h"
#include "retail/services/tax_values.h"

#include <QDebug>

QCoro::Task<RetailCheckout::DefaultTax> RetailCheckout::defaultSalesTax()
{
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT t.id AS id, t.amount AS amount FROM business b "
        "JOIN tax_rates t ON t.id = b.default_sales_tax LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    DefaultTax none;
    if (rows.failed || !rows.error.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[RETAIL] default sales tax lookup failed: ") +
                                    rows.error;
        co_return none;
    }
    // The inner join also gives no row when the business names a rate that tax_rates does not
    // hold.
    if (rows.value.isEmpty()) {
        co_return none;
    }
    const DbRow& row = rows.value.first();
    DefaultTax found;
    found.id = taxvalues::idOf(row.value(QStringLiteral("id")));
    // An unreadable amount becomes 0 percent while the id is kept.
    found.pct = taxvalues::numberOf(row.value(QStringLiteral("amount"))).value_or(0);
    co_return found;
}
