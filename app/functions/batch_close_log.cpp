/*
 * Keeps a capped log of card batch settlements in its own SQLite file. record() turns the
 * terminal's batch map into one row and trims old rows; recent() reads the newest ones back. Both
 * pass a job to onBatchCloses, which creates the shared engine on first use and makes sure the
 * file is open and has its table before the job runs. Failures come back as a DbResult and end as
 * a logged warning, so a settlement never fails because of its log.
 */
#include "functions/batch_close_log.h"

#include "database_helper/engine_thread.h"
#include "database_helper/owner_only_file.h"
#include "functions/global_card_log.h"
#include "platform/app_folders.h"
#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

std::unique_ptr<EngineThread>& batchCloseEngine()
{
    static std::unique_ptr<EngineThread> engine;
    return engine;
}

// The initialiser runs once at program start and registers the hook; the bool exists only to make
// that happen. After a reset the engine is gone, and the next call builds a new one.
const bool kBatchCloseResetHook = [] {
    platform::onReset([] { batchCloseEngine().reset(); });
    return true;
}();

const QString kCreateBatchCloses = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS batch_closes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "ts TEXT NOT NULL, terminal_sale_cnt INTEGER, terminal_sale_amt REAL, "
    "terminal_return_cnt INTEGER, terminal_return_amt REAL, terminal_total_cnt INTEGER, "
    "pos_sale_cnt INTEGER, orphan_charges INTEGER, declined_cnt INTEGER, settled_by TEXT, "
    "settle_ms INTEGER, printed INTEGER, batch_json TEXT)");

// The shared connection: kept once open; a failed opening keeps nothing, so the next call
// tries again.
bool ensureBatchCloseFile(EngineSession& session, const QString& path, QString* error)
{
    // A new SQLite file has user_version 0, so the table is created and then the version set to 1.
    // The version comes last: if either step fails it stays 0 and the next opening repeats both,
    // which IF NOT EXISTS allows. Files already at 1 skip this, so a changed column list needs a
    // further version step.
    return ensureOwnerOnlySession(session, path, error, [](SqliteConnection& c, QString* why) {
        if (c.scalar(QStringLiteral("PRAGMA user_version")).toLongLong() < 1 &&
            (!c.exec(kCreateBatchCloses, why) ||
             !c.exec(QStringLiteral("PRAGMA user_version=1"), why))) {
            return false;
        }
        return true;
    });
}

using BatchCloseJob = std::function<DbResult<DbRows>(SqliteConnection&)>;

EngineCall<DbRows> onBatchCloses(BatchCloseJob job)
{
    auto& engine = batchCloseEngine();
    if (!engine) {
        engine = std::make_unique<EngineThread>();
    }
    // The path is worked out before the job is built and captured by value, as is the job, so
    // neither depends on this call's locals later.
    const QString path = BatchCloseLog::filePath();
    return EngineCall<DbRows>(*engine, [path, job = std::move(job)](EngineSession& s) {
        QString error;
        if (!ensureBatchCloseFile(s, path, &error)) {
            return DbResult<DbRows>::failure(error);
        }
        return job(s.connection);
    });
}

// Reads through text, so numbers and numeric texts both work, and cuts off the fraction: "12" and
// "12.9" both give 12. A null or non-numeric value gives an invalid QVariant, stored as NULL and
// so distinct from a real 0.
QVariant whole(const QVariant& v)
{
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? QVariant(static_cast<qint64>(d)) : QVariant();
}

// Same rules as whole() but keeps the fraction: "12.50" gives 12.5.
QVariant decimal(const QVariant& v)
{
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? QVariant(d) : QVariant();
}

} // namespace

QString BatchCloseLog::filePath()
{
    return QDir(platform::appFolders().support()).filePath(kFileName);
}

QCoro::Task<void> BatchCloseLog::record(QVariantMap batch, int declinedCount, int orphanCharges,
                                        int posSaleCount, bool printed, qint64 settleMs,
                                        QString settledBy)
{
    const QVariant saleCount = whole(batch.value(QStringLiteral("saleCnt")));
    // The presence of totalCnt decides, not its content: if it is there but not a number, the
    // column becomes NULL and totalCount is not tried.
    const QVariant totalCount = batch.contains(QStringLiteral("totalCnt"))
                                    ? whole(batch.value(QStringLiteral("totalCnt")))
                                    : whole(batch.value(QStringLiteral("totalCount")));
    // The order must match the column list of the INSERT below, thirteen values for thirteen
    // placeholders. The last one keeps the whole batch as JSON, so fields without a column of
    // their own are stored too.
    const QVariantList values{
        GlobalCardLog::timeText(platform::clock().now()),
        saleCount,
        decimal(batch.value(QStringLiteral("saleAmt"))),
        whole(batch.value(QStringLiteral("returnCnt"))),
        decimal(batch.value(QStringLiteral("returnAmt"))),
        totalCount,
        posSaleCount,
        orphanCharges,
        declinedCount,
        settledBy,
        settleMs,
        printed ? 1 : 0,
        QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(batch)).toJson(QJsonDocument::Compact))};
    const int keep = kKeepRows;
    EngineCall<DbRows> insertAndTrim = onBatchCloses([values, keep](SqliteConnection& c) {
        DbResult<DbRows> r = c.query(
            QStringLiteral("INSERT INTO batch_closes (ts, terminal_sale_cnt, terminal_sale_amt, "
                           "terminal_return_cnt, terminal_return_amt, terminal_total_cnt, "
                           "pos_sale_cnt, orphan_charges, declined_cnt, settled_by, settle_ms, "
                           "printed, batch_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            values, SqliteConnection::BlobForm::Bytes);
        // A failed insert returns before the trim, so no old row is given up without a new one
        // taking its place.
        if (!r.ok()) {
            return r;
        }
        // AUTOINCREMENT ids only rise, so the highest ids are the latest rows. With a limit of 3
        // and ids 1 to 4, row 1 is deleted.
        return c.query(QStringLiteral("DELETE FROM batch_closes WHERE id NOT IN (SELECT id FROM "
                                      "batch_closes ORDER BY id DESC LIMIT ?)"),
                       {keep}, SqliteConnection::BlobForm::Bytes);
    });
    const DbResult<DbRows> r = co_await insertAndTrim;
    if (!r.ok()) {
        qWarning().noquote() << "[BATCH_CLOSE_LOG] record failed: " + r.error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral(
                             "[BATCH_CLOSE_LOG] recorded settle terminalSales=%1 posSales=%2 "
                             "orphans=%3 printed=%4")
                             .arg(saleCount.isValid() ? saleCount.toString() : QStringLiteral("null"))
                             .arg(posSaleCount)
                             .arg(orphanCharges)
                             .arg(printed ? QStringLiteral("true") : QStringLiteral("false"));
}

// Newest first. A failed read gives an empty list, which a caller cannot tell from an empty log.
QCoro::Task<DbRows> BatchCloseLog::recent()
{
    const int limit = kRecentRows;
    EngineCall<DbRows> select = onBatchCloses([limit](SqliteConnection& c) {
        return c.query(QStringLiteral("SELECT * FROM batch_closes ORDER BY id DESC LIMIT ?"),
                       {limit}, SqliteConnection::BlobForm::Bytes);
    });
    const DbResult<DbRows> r = co_await select;
    if (!r.ok()) {
        qWarning().noquote() << "[BATCH_CLOSE_LOG] read failed: " + r.error;
        co_return DbRows();
    }
    co_return r.value;
}
