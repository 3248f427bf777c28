#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace purchase_local {

// The rows of `sql`, whose "%1" becomes one bound mark per id, run over the ids in chunks below
// SQLite's limit of bound values; the rows of a chunk that fails are left out.
QCoro::Task<DbRows> rowsForIds(QString sql, QList<qint64> ids);

} // namespace purchase_local
