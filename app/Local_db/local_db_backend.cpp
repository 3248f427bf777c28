/*
 * Implements the backends behind the facade, each giving the same result shapes. ClientDbBackend
 * supplies fallbacks for a till without its own database file, NoServerBackend answers calls at
 * once with a "no server" text, and EngineBackend forwards to its engine member, adapting results
 * where the types differ. Reads and checks without a server stay ok and carry the text in `error`,
 * while writes are marked failed.
 */
#include "Local_db/local_db_backend.h"

// ---- ClientDbBackend ----

QCoro::Task<DbResult<int>> ClientDbBackend::insertBatch(QList<DbStatement> statements)
{
    // Sends the pairs one by one, in order, and carries on past a failure; earlier rows are not
    // undone. With three pairs of which the second fails, the result is a success holding 1, and
    // that pair's error text is dropped.
    int failures = 0;
    for (const DbStatement& pair : statements) {
        const DbResult<std::optional<qint64>> r = co_await insertToDB(pair.sql, pair.args);
        if (r.failed) {
            ++failures;
        }
    }
    co_return DbResult<int>::success(failures);
}

// Refuses outright instead of sending the pairs singly, which could leave some applied and others
// not. A client backend that can run them as one unit has to override this.
QCoro::Task<DbResult<DbNothing>> ClientDbBackend::runInTransaction(QList<DbStatement>)
{
    co_return DbResult<DbNothing>::failure(kNoTransactionText);
}

// Success with no handle: callers must test the optional as well as `failed`.
QCoro::Task<DbResult<std::optional<LocalDbHandle>>> ClientDbBackend::getDB()
{
    co_return DbResult<std::optional<LocalDbHandle>>::success(std::nullopt);
}

QCoro::Task<void> ClientDbBackend::closeDataBase()
{
    co_return;
}

// ---- NoServerBackend ----

namespace {

// Leaves `failed` unset, so a caller that looks only at that flag sees an empty table; `error`
// tells the two apart.
DbResult<DbRows> noServerRows()
{
    DbResult<DbRows> r;
    r.error = NoServerBackend::kNoServerText;
    return r;
}

} // namespace

QCoro::Task<DbResult<DbRows>> NoServerBackend::getDataTable(QString, QVariantList)
{
    co_return noServerRows();
}

QCoro::Task<DbResult<DbRows>> NoServerBackend::getTextTable(QString, QVariantList)
{
    co_return noServerRows();
}

// Fails, unlike the reads: an ok answer would let the caller believe the row was stored.
QCoro::Task<DbResult<std::optional<qint64>>> NoServerBackend::insertToDB(QString, QVariantList)
{
    co_return DbResult<std::optional<qint64>>::failure(kNoServerText);
}

QCoro::Task<DbResult<DbNothing>> NoServerBackend::updateTable(QString, QVariantList)
{
    co_return DbResult<DbNothing>::failure(kNoServerText);
}

QCoro::Task<DbResult<DbNothing>> NoServerBackend::emptyTable(QString, QVariantList)
{
    co_return DbResult<DbNothing>::failure(kNoServerText);
}

// Overridden so the caller learns that the server is missing, not that transactions are
// unsupported.
QCoro::Task<DbResult<DbNothing>> NoServerBackend::runInTransaction(QList<DbStatement>)
{
    co_return DbResult<DbNothing>::failure(kNoServerText);
}

QCoro::Task<DbResult<bool>> NoServerBackend::checkDB()
{
    // "No business row" and "no server" both read as false; only the error text separates them.
    DbResult<bool> r = DbResult<bool>::success(false);
    r.error = kNoServerText;
    co_return r;
}

// ---- EngineBackend ----
// Calls the engine need not adapt are its own tasks; the facade keeps this backend alive while
// they run.

QCoro::Task<DbResult<DbRows>> EngineBackend::getDataTable(QString queryForDB, QVariantList args)
{
    return m_engine.getDataTable(std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<DbRows>> EngineBackend::getTextTable(QString queryForDB, QVariantList args)
{
    return m_engine.getTextTable(std::move(queryForDB), std::move(args));
}

// The engine gives a plain row id and the interface an optional one, so this has to await the
// result and rewrap it. On success the optional is always filled.
QCoro::Task<DbResult<std::optional<qint64>>> EngineBackend::insertToDB(QString queryForDB,
                                                                       QVariantList args)
{
    const DbResult<qint64> r = co_await m_engine.insertToDB(queryForDB, args);
    if (r.failed) {
        co_return DbResult<std::optional<qint64>>::failure(r.error);
    }
    co_return DbResult<std::optional<qint64>>::success(r.value);
}

QCoro::Task<DbResult<int>> EngineBackend::insertBatch(QList<DbStatement> statements)
{
    // The engine runs the batch itself, so unlike the client version the call can fail as a whole.
    return m_engine.insertBatch(std::move(statements));
}

QCoro::Task<DbResult<DbNothing>> EngineBackend::updateTable(QString queryForDB, QVariantList args)
{
    return m_engine.updateTable(std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<DbNothing>> EngineBackend::emptyTable(QString queryForDB, QVariantList args)
{
    return m_engine.emptyTable(std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<DbNothing>> EngineBackend::runInTransaction(QList<DbStatement> statements)
{
    return m_engine.runInTransaction(std::move(statements));
}

QCoro::Task<DbResult<bool>> EngineBackend::checkDB()
{
    return m_engine.checkDB();
}

// Rewrapped like insertToDB: a file that cannot be opened is a failure with the engine's error,
// never a success without a handle.
QCoro::Task<DbResult<std::optional<LocalDbHandle>>> EngineBackend::getDB()
{
    const DbResult<LocalDbHandle> r = co_await m_engine.getDB();
    if (r.failed) {
        co_return DbResult<std::optional<LocalDbHandle>>::failure(r.error);
    }
    co_return DbResult<std::optional<LocalDbHandle>>::success(r.value);
}

QCoro::Task<void> EngineBackend::closeDataBase()
{
    return m_engine.closeDataBase();
}
