#pragma once

#include "services/master_rows.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Where each master list is paged from, and how many rows a page holds.
struct MasterTableSpec {
    MasterTable table;
    QString path;
    int pageSize = 0;

    QString key() const { return masterTableName(table); }
    // contacts, products, variations, in this order.
    static const QList<MasterTableSpec>& all();
};

// A master list's completeness record: one `sync_state` row per table and business.
struct MasterSyncState {
    QString tableName;
    qint64 businessId = 0;
    bool complete = false;
    std::optional<qint64> serverTotal;
    qint64 nextPage = 1;
    qint64 failures = 0;
    std::optional<QString> lastError;

    // The row, or a fresh incomplete state when there is none.
    static QCoro::Task<DbResult<MasterSyncState>> read(CompletenessStore& store, QString tableName,
                                                       qint64 businessId);
    QCoro::Task<DbResult<DbNothing>> save(CompletenessStore& store) const;
    // The tables marked complete for the business; empty when anything fails.
    static QCoro::Task<QSet<QString>> completeTables(CompletenessStore& store, qint64 businessId);
};

// Live rows of the table for the business: distinct live contacts, distinct products (whatever
// their deleted_at), distinct live variations of the business's products.
QCoro::Task<DbResult<qint64>> masterLocalCount(CompletenessStore& store, MasterTable table,
                                               qint64 businessId);
