#pragma once

#include "database_helper/db_result.h"
#include "database_helper/local_db_engine.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class ClientDbBackend;
class LocalDbBackend;

// The database facade of the register side: one SQL statement per call, every value bound from
// `args` to the statement's "?" placeholders, never written into its text. Each caller makes its
// own facade; on first use (and again after closeDataBase) it picks its backend through
// LocalDbManager::createDB: the till's own engine, or on a client till the server till.
//
// Results are values, as the engine gives them. Where a call "raises" it answers `failed` with
// the error text:
// - getDataTable, getTextTable: a failing statement or an unreachable server gives an empty
//   list (ok, the error text in `error`); only an engine whose file cannot be opened fails;
// - insertToDB: fails with the error; the value is the new row id on the engine, none on a
//   client till;
// - insertBatch: the number of failed pairs; fails only when the engine's batch fails as a whole;
// - updateTable, emptyTable: fail on the engine; on a client till as its backend says;
// - checkDB: false when there is no business row, it cannot be read or the server till cannot
//   be reached; fails only when the engine cannot open the file;
// - getDB: the engine's open file, none on a client till.
class LocalDB {
public:
    LocalDB();
    ~LocalDB();
    LocalDB(const LocalDB&) = delete;
    LocalDB& operator=(const LocalDB&) = delete;

    // Reads of a terminal settings table come back with this till's terminal binding laid over.
    QCoro::Task<DbResult<DbRows>> getDataTable(QString queryForDB, QVariantList args = {});
    QCoro::Task<DbResult<DbRows>> getTextTable(QString queryForDB, QVariantList args = {});
    QCoro::Task<DbResult<std::optional<qint64>>> insertToDB(QString queryForDB,
                                                            QVariantList args = {});
    QCoro::Task<DbResult<int>> insertBatch(QList<DbStatement> statements);
    QCoro::Task<DbResult<DbNothing>> updateTable(QString queryForDB, QVariantList args = {});
    QCoro::Task<DbResult<DbNothing>> emptyTable(QString queryForDB, QVariantList args = {});
    // All or nothing on every backend: the pairs run in order in one transaction, and the first
    // failure undoes them all (its error is the result's). The list may not hold BEGIN, COMMIT
    // or the like. A client till sends the list in one request; with no server till it fails.
    QCoro::Task<DbResult<DbNothing>> runInTransaction(QList<DbStatement> pairs);
    QCoro::Task<DbResult<bool>> checkDB();
    QCoro::Task<DbResult<std::optional<LocalDbHandle>>> getDB();
    // Closes the backend; the next call picks a backend again.
    QCoro::Task<void> closeDataBase();

    bool isInitialised() const;

    struct State;

private:
    // `_initializeDB`: the backend, chosen now when there is none.
    std::shared_ptr<LocalDbBackend> initializeDB();

    std::shared_ptr<State> m_state;
};

// The process-wide server-mode setting the backend choice reads, and the choice itself.
// Its fields mirror the preferences `server_mode` and `server_url`, read by initialize (until
// then server mode is off and every facade uses the engine).
class LocalDbManager {
public:
    // Makes a client till's backend for a server till's URL (never empty).
    using ClientBackendFactory = std::function<std::shared_ptr<ClientDbBackend>(const QString&)>;
    // Stops this till's database server when it runs one.
    using ServerStopper = std::function<QCoro::Task<void>()>;
    // Lays this till's terminal binding over the rows of a terminal settings query.
    using TerminalOverlay = std::function<DbRows(const QString&, const DbRows&)>;

    static LocalDbManager& instance();

    void initialize();
    // Stops the database server and stores both fields in memory and in the preferences; true
    // once both are on disk. A client till with no URL starts no server of its own: it would
    // take sales that nothing uploads.
    QCoro::Task<bool> setServerMode(bool flag, QString url);
    // The engine for a server till and whenever server mode is off; otherwise the client
    // backend for the URL, or NoServerBackend when there is no URL.
    std::shared_ptr<LocalDbBackend> createDB() const;

    bool serverMode() const;
    QString serverUrl() const;

    // Hooks the multi-till link fills; an empty function restores the default (every client
    // till answers as having no server till; there is no server to stop; the overlay of
    // CardTerminalBinding). All go back to their defaults at a platform reset.
    static void setClientBackendFactory(ClientBackendFactory factory);
    static void setDatabaseServerStopper(ServerStopper stopper);
    static void setTerminalOverlay(TerminalOverlay overlay);
    static DbRows applyTerminalOverlay(const QString& statement, const DbRows& rows);

private:
    LocalDbManager() = default;
};
