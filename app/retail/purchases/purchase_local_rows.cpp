/*
 * Runs one query over an id list of any length in slices, joining their rows in slice order.
 */
#include "retail/purchases/purchase_local_rows.h"

#include "Local_db/local_db.h"

#include <QStringList>
#include <QVariantList>

namespace purchase_local {

namespace {

// SQLite's oldest builds take at most 999 bound values in one statement.
constexpr int kIdsPerQuery = 500;

} // namespace

QCoro::Task<DbRows> rowsForIds(QString sql, QList<qint64> ids)
{
    DbRows out;
    LocalDB db;
    // 1,200 ids make three statements with 500, 500 and 200 marks; an empty list runs none and
    // gives no rows.
    for (qsizetype start = 0; start < ids.size(); start += kIdsPerQuery) {
        QStringList marks;
        QVariantList args;
        for (qint64 id : ids.mid(start, kIdsPerQuery)) {
            marks << QStringLiteral("?");
            args << id;
        }
        const QString statement = sql.arg(marks.join(QLatin1Char(',')));
        const DbResult<DbRows> rows = co_await db.getDataTable(statement, args);
        if (!rows.failed) {
            out << rows.value;
        }
    }
    co_return out;
}

} // namespace purchase_local
