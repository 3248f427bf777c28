/*
 * Creates, changes and reads small SQLite files directly through the C API, so that tests can
 * check a database without using the engine they test. Writing goes through Connection, which
 * creates a missing file and reports errors as failed expectations. The readers open read-only, so
 * a wrong path yields an empty result and leaves no new file behind.
 */
#include "db_fixtures.h"

#include "harness.h"
#include "platform/folder_services.h"

#include <QDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace dbfix {

Connection::Connection(const QString& path)
{
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << "cannot open " << path.toStdString();
}

Connection::~Connection()
{
    // SQLite usually hands out a handle even when opening fails, and that handle must be closed
    // too. Closing null does nothing.
    sqlite3_close(m_db);
}

bool Connection::exec(const QString& sql)
{
    // Stays null when the statements succeed, hence the check before printing; freeing null is
    // harmless.
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql.toStdString();
    sqlite3_free(err);
    return rc == SQLITE_OK;
}

void Connection::keepWalOnClose()
{
    int done = 0;
    // By default the last connection to close copies the log into the main file and deletes it.
    // `done` receives the setting now in force, so 1 confirms the change.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &done);
    EXPECT_EQ(done, 1);
}

void exec(const QString& path, const QString& sql)
{
    Connection c(path);
    c.exec(sql);
}

QVariant scalar(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    QVariant out;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            switch (sqlite3_column_type(stmt, 0)) {
            case SQLITE_INTEGER:
                out = qlonglong(sqlite3_column_int64(stmt, 0));
                break;
            case SQLITE_FLOAT:
                out = sqlite3_column_double(stmt, 0);
                break;
            // A NULL leaves `out` invalid, so callers cannot tell it from a missing row or a
            // failed query.
            case SQLITE_NULL:
                break;
            default:
                out =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
        }
        // Must come before the close, which refuses while a statement is still open. Finalizing
        // null does nothing.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

QStringList columns(const QString& path, const QString& table)
{
    QStringList names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql = QStringLiteral("PRAGMA table_info(\"%1\")").arg(table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                // Column 1 of table_info is the column's name. A table that does not exist gives
                // no rows and so an empty list.
                names << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return names;
}

QString makeReference(const QString& dir, const QString& sql)
{
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("local_db")));
    const QString path = QDir(dir).filePath(QStringLiteral("local_db/dirarizi.sqlite"));
    // A file left from an earlier call would make the CREATE statements in `sql` fail.
    QFile::remove(path);
    exec(path, sql);
    return dir;
}

QString support(const QString& name)
{
    return QDir(kbtest::appFolders().support()).filePath(name);
}

} // namespace dbfix
