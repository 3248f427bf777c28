#pragma once

#include "Local_db/local_db.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

// The catalogue sync's bookkeeping: the failures of the running download and the recorded time
// of the last good one (`tabel_last_sync`), which decides between a full and an incremental
// download. The downloads themselves come with the sync work; in this version they only record
// that they are not available, and never stamp a sync time.
class DataLastSynced {
public:
    // One entry per failure of the running download.
    static QStringList& lastSyncFailures();

    static inline const QString kNotAvailable =
        QStringLiteral("catalogue download is not available in this version");

    // The recorded sync time, or an empty text when a full download is due (nothing recorded,
    // or a time recorded over an empty catalogue, which is then forgotten).
    QCoro::Task<QString> checkLastSync();
    QCoro::Task<void> getDataToLocalDB();
    QCoro::Task<void> updateDataToLocalDB(QString lastSync);

private:
    LocalDB m_db;
};
