#pragma once

#include "database_helper/db_result.h"
#include "database_helper/local_db_engine.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include <optional>

// Where a facade's statements run: the till's own engine, or the server till on a client till.
// Every operation answers a value; see LocalDB for what `failed` means for each.
class LocalDbBackend {
public:
    virtual ~LocalDbBackend() = default;

    virtual QCoro::Task<DbResult<DbRows>> getDataTable(QString queryForDB, QVariantList args) = 0;
    virtual QCoro::Task<DbResult<DbRows>> getTextTable(QString queryForDB, QVariantList args) = 0;
    // The new row's id on the engine; none on a client till.
    virtual QCoro::Task<DbResult<std::optional<qint64>>> insertToDB(QString queryForDB,
                                                                    QVariantList args) = 0;
    virtual QCoro::Task<DbResult<int>> insertBatch(QList<DbStatement> statements) = 0;
    virtual QCoro::Task<DbResult<DbNothing>> updateTable(QString queryForDB, QVariantList args) = 0;
    virtual QCoro::Task<DbResult<DbNothing>> emptyTable(QString queryForDB, QVariantList args) = 0;
    // All or nothing; see LocalDbEngine::runInTransaction.
    virtual QCoro::Task<DbResult<DbNothing>> runInTransaction(QList<DbStatement> statements) = 0;
    virtual QCoro::Task<DbResult<bool>> checkDB() = 0;
    // The engine's open file; none on a client till.
    virtual QCoro::Task<DbResult<std::optional<LocalDbHandle>>> getDB() = 0;
    virtual QCoro::Task<void> closeDataBase() = 0;
};

// The backend of a client till: statements go to the server till. A batch is sent pair by pair
// in order, a failed pair counted and the rest still sent; `getDB` and `closeDataBase` have
// nothing to do here. Forwarding itself is the subclass's.
class ClientDbBackend : public LocalDbBackend {
public:
    static inline const QString kNoTransactionText =
        QStringLiteral("This link to the server till cannot run a transaction");

    QCoro::Task<DbResult<int>> insertBatch(QList<DbStatement> statements) final;
    // A link that cannot send a list as one refuses it rather than run it statement by statement.
    QCoro::Task<DbResult<DbNothing>> runInTransaction(QList<DbStatement> statements) override;
    QCoro::Task<DbResult<std::optional<LocalDbHandle>>> getDB() final;
    QCoro::Task<void> closeDataBase() final;
};

// A client till that has no server till to talk to: nothing is sent, reads are empty, `checkDB`
// is false and writes fail with kNoServerText, so nothing is sold into a file no till uploads.
class NoServerBackend final : public ClientDbBackend {
public:
    static inline const QString kNoServerText =
        QStringLiteral("No server till found — connect this till before selling");

    QCoro::Task<DbResult<DbRows>> getDataTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<DbRows>> getTextTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<std::optional<qint64>>> insertToDB(QString queryForDB,
                                                            QVariantList args) override;
    QCoro::Task<DbResult<DbNothing>> updateTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<DbNothing>> emptyTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<DbNothing>> runInTransaction(QList<DbStatement> statements) override;
    QCoro::Task<DbResult<bool>> checkDB() override;
};

// The till's own SQLite file through the process-wide engine.
class EngineBackend final : public LocalDbBackend {
public:
    QCoro::Task<DbResult<DbRows>> getDataTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<DbRows>> getTextTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<std::optional<qint64>>> insertToDB(QString queryForDB,
                                                            QVariantList args) override;
    QCoro::Task<DbResult<int>> insertBatch(QList<DbStatement> statements) override;
    QCoro::Task<DbResult<DbNothing>> updateTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<DbNothing>> emptyTable(QString queryForDB, QVariantList args) override;
    QCoro::Task<DbResult<DbNothing>> runInTransaction(QList<DbStatement> statements) override;
    QCoro::Task<DbResult<bool>> checkDB() override;
    QCoro::Task<DbResult<std::optional<LocalDbHandle>>> getDB() override;
    QCoro::Task<void> closeDataBase() override;

private:
    LocalDbEngine m_engine;
};
