#pragma once

#include "database_helper/db_result.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A small owner of one sqlite3 connection. Not thread-safe: the engine thread (or a short-lived
// local use) owns each one. Errors come back as text: SQLite's message with its code.
//
// Prepared statements are kept by their SQL text (the most recently used, up to
// kStatementCacheSize) and reused; each use resets and clears its statement afterwards so that
// no read transaction or bound value outlives it. Closing finalizes them all.
class SqliteConnection {
public:
    enum class BlobForm { ByteList, Bytes };
    static constexpr int kStatementCacheSize = 64;

    static inline const QString kNotOpenText = QStringLiteral("database is not open");

    SqliteConnection();
    ~SqliteConnection();
    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens an existing file (never creates one).
    static SqliteConnection open(const QString& path, bool readOnly, QString* error);

    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }
    void close();

    // Runs exactly one statement with `args` bound in order to its placeholders, calling `onRow`
    // for every row. Text holding a second statement is refused rather than half run.
    bool run(const QString& sql, const QVariantList& args,
             const std::function<void(sqlite3_stmt*)>& onRow, QString* error);
    bool exec(const QString& sql, QString* error = nullptr);

    DbResult<DbRows> query(const QString& sql, const QVariantList& args, BlobForm blobs);
    qint64 lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;

    static DbRow readRow(sqlite3_stmt* stmt, BlobForm blobs);
    static DbRow readRow(sqlite3_stmt* stmt, BlobForm blobs, const QStringList& names);
    static QStringList columnNames(sqlite3_stmt* stmt);
    // The first column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, const QVariantList& args = {}, QString* error = nullptr);

    QString lastErrorText() const;
    static QString errorText(sqlite3* db, int rc);

    int cachedStatementCount() const;

    // While one lives, every statement is prepared afresh (never cached) and SQLite asks
    // `refusal` about each action it prepares or runs; a non-empty answer refuses the action,
    // and the statement fails with that reason in refusedBecause(). Ends with the scope.
    class CheckedScope {
    public:
        using Policy = QString (*)(int action, const char* first, const char* second);
        CheckedScope(SqliteConnection& connection, Policy refusal);
        ~CheckedScope();
        CheckedScope(const CheckedScope&) = delete;
        CheckedScope& operator=(const CheckedScope&) = delete;
        // The first refusal's reason, or an empty text.
        QString refusedBecause() const { return m_reason; }

    private:
        static int callback(void* self, int action, const char* first, const char* second,
                            const char* database, const char* trigger);
        SqliteConnection& m_connection;
        Policy m_policy;
        QString m_reason;
    };

    // While one lives, a statement still running `limitMs` after the scope began is interrupted
    // (it fails with SQLite's "interrupted"); expired() then says so. Ends with the scope.
    class DeadlineScope {
    public:
        DeadlineScope(SqliteConnection& connection, qint64 limitMs);
        ~DeadlineScope();
        DeadlineScope(const DeadlineScope&) = delete;
        DeadlineScope& operator=(const DeadlineScope&) = delete;
        bool expired() const { return m_expired; }

    private:
        static int callback(void* self);
        SqliteConnection& m_connection;
        qint64 m_endNs = 0;
        bool m_expired = false;
    };

private:
    struct StatementCache;
    explicit SqliteConnection(sqlite3* db);
    // The prepared statement of `sql`, from the cache or newly prepared and cached; null with
    // `error` set when the text is not exactly one statement.
    sqlite3_stmt* statementFor(const QString& sql, QString* error);
    void dropStatements();

    sqlite3* m_db = nullptr;
    std::unique_ptr<StatementCache> m_cache;
    bool m_checked = false;
};
