#include "functions/data_last_synced.h"

#include "platform/reset_value.h"

#include <QDebug>

QStringList& DataLastSynced::lastSyncFailures()
{
    static ResetValue<QStringList> failures;
    return *failures;
}

QCoro::Task<QString> DataLastSynced::checkLastSync()
{
    const QString readSql = QStringLiteral("select * from tabel_last_sync");
    const QVariantList none;
    const DbResult<DbRows> rows = co_await m_db.getDataTable(readSql, none);
    QString time;
    if (rows.ok() && !rows.value.isEmpty()) {
        time = rows.value.first().value(QStringLiteral("last_sync_time")).toString();
    }
    if (time.isEmpty()) {
        co_return QString();
    }
    const QString countSql = QStringLiteral("select count(*) as c from products");
    const DbResult<DbRows> count = co_await m_db.getDataTable(countSql, none);
    if (!count.ok() || !count.error.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[Sync] catalogue sanity check skipped: ") +
                                 (count.error.isEmpty() ? QStringLiteral("no answer")
                                                        : count.error);
        co_return time;
    }
    const qint64 c =
        count.value.isEmpty() ? 0 : count.value.first().value(QStringLiteral("c")).toLongLong();
    if (c == 0) {
        qInfo().noquote() << QStringLiteral(
            "⚠️ [Sync] a sync is recorded but the catalogue is EMPTY — treating this as a "
            "first-time sync and downloading it all.");
        const QString forgetSql = QStringLiteral("delete from tabel_last_sync");
        co_await m_db.emptyTable(forgetSql, none);
        co_return QString();
    }
    co_return time;
}

QCoro::Task<void> DataLastSynced::getDataToLocalDB()
{
    lastSyncFailures().clear();
    lastSyncFailures().append(kNotAvailable);
    co_return;
}

QCoro::Task<void> DataLastSynced::updateDataToLocalDB(QString)
{
    lastSyncFailures().clear();
    lastSyncFailures().append(kNotAvailable);
    co_return;
}
