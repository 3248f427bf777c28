/*
 * Counts table entries of that name in SQLite's own schema list through the facade, so one query
 * serves either backend; views and indexes do not count.
 */
#include "Local_db/local_table.h"

#include "Local_db/local_db.h"

QCoro::Task<bool> localTableExists(QString table)
{
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ?");
    const QVariantList args{table};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    const bool found = !rows.failed && !rows.value.isEmpty() &&
                       rows.value.first().value(QStringLiteral("n")).toLongLong() > 0;
    co_return found;
}
