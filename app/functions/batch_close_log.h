#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

// One record per batch close of a card terminal, in `batch_closes.sqlite` in the support
// folder: what the terminal reported, what the till counted, the charges the till has no sale
// for, how long the close took, how it was made and whether the day-end report printed. Read by
// the support diagnostics.
class BatchCloseLog {
public:
    static inline const QString kFileName = QStringLiteral("batch_closes.sqlite");
    static constexpr int kKeepRows = 400;
    static constexpr int kRecentRows = 60;

    // Appends one record from the terminal's batch report ("saleCnt", "saleAmt", "returnCnt",
    // "returnAmt", "totalCnt" or "totalCount") and the till's own figures, then keeps the newest
    // 400. `posSaleCount` is -1 when not known. Never fails towards its caller.
    static QCoro::Task<void> record(QVariantMap batch, int declinedCount, int orphanCharges,
                                    int posSaleCount, bool printed, qint64 settleMs,
                                    QString settledBy);
    // The newest 60 records, newest first; empty on any failure.
    static QCoro::Task<DbRows> recent();

    static QString filePath();
};
