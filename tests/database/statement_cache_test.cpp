/*
 * Checks how one SQLite connection keeps its prepared statements: reuse by SQL text, a clean state
 * after an error, a fixed upper size and full release on close. The effects are read from the
 * cache count, from the raw sqlite3 handle, from a second connection and from the files on disk.
 * The WAL mode matters, because a statement left open then shows up as a blocked checkpoint or a
 * leftover log.
 */
#include "database_helper/sqlite_connection.h"
#include "db_fixtures.h"
#include "harness.h"

#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// A WAL file with t(x) = 1, 2, 3 in the test's support folder.
QString walFile()
{
    const QString path = dbfix::support(QStringLiteral("cache.sqlite"));
    // The journal mode is stored in the file, so connections opened later use WAL without asking
    // for it.
    dbfix::exec(path, QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE t (x INTEGER); "
                                     "INSERT INTO t VALUES (1), (2), (3);"));
    return path;
}

SqliteConnection openFile(const QString& path)
{
    QString error;
    SqliteConnection db = SqliteConnection::open(path, false, &error);
    EXPECT_TRUE(db.isOpen()) << error.toStdString();
    return db;
}

// Walks all statements of the connection, cached ones included. A statement is busy when it has
// been stepped but neither run to its end nor reset, so an idle one in the cache adds nothing.
int busyStatements(const SqliteConnection& db)
{
    int busy = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s;
         s = sqlite3_next_stmt(db.handle(), s)) {
        busy += sqlite3_stmt_busy(s) ? 1 : 0;
    }
    return busy;
}

TEST(StatementCache, ReusesByTextWithFreshValuesAndFollowsSchemaChanges)
{
    SqliteConnection db = openFile(walFile());
    const QString sql = QStringLiteral("SELECT ? AS v");
    // The same text runs with a number, a string and NULL in turn. A binding left over from the
    // run before would show up as the wrong value, and the count of 1 shows that one statement
    // served all three.
    const auto one = db.query(sql, {1}, SqliteConnection::BlobForm::Bytes);
    const auto text = db.query(sql, {QStringLiteral("x")}, SqliteConnection::BlobForm::Bytes);
    const auto none = db.query(sql, {QVariant()}, SqliteConnection::BlobForm::Bytes);
    EXPECT_EQ(one.value.first().value(QStringLiteral("v")), 1);
    EXPECT_EQ(text.value.first().value(QStringLiteral("v")), QStringLiteral("x"));
    EXPECT_FALSE(none.value.first().value(QStringLiteral("v")).isValid());
    EXPECT_EQ(db.cachedStatementCount(), 1);

    const QString all = QStringLiteral("SELECT * FROM t WHERE x = 1");
    EXPECT_EQ(db.query(all, {}, SqliteConnection::BlobForm::Bytes).value.first().size(), 1);
    ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE t ADD COLUMN y TEXT DEFAULT 'n'")));
    // The star was expanded to one column when the statement was first prepared. SQLite prepares
    // it again after the ALTER, so the column list has to be read anew for each run or y would be
    // missing.
    const auto widened = db.query(all, {}, SqliteConnection::BlobForm::Bytes);
    ASSERT_EQ(widened.value.size(), 1);
    EXPECT_EQ(widened.value.first().value(QStringLiteral("y")), QStringLiteral("n"));
}

TEST(StatementCache, AStatementThatFailsMidwayHoldsNoReadTransaction)
{
    const QString path = walFile();
    SqliteConnection db = openFile(path);
    // Overflows on the second row, after the first has been read.
    const auto r = db.query(QStringLiteral("SELECT CASE WHEN x = 2 THEN abs(-9223372036854775807 - 1) "
                                           "ELSE x END AS v FROM t ORDER BY x"),
                            {}, SqliteConnection::BlobForm::Bytes);
    // -9223372036854775807 - 1 is the smallest 64-bit integer. Its absolute value is one more than
    // the largest, so SQLite's abs() raises an overflow error.
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(busyStatements(db), 0);

    // Another connection can write and then fold the whole log back into the file, which a
    // reader still holding its snapshot would prevent.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "INSERT INTO t VALUES (4)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* ckpt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &ckpt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(ckpt), SQLITE_ROW);
    // The checkpoint answers with one row whose first column is 1 when it was blocked and 0 when
    // it could finish.
    EXPECT_EQ(sqlite3_column_int(ckpt, 0), 0) << "the checkpoint was blocked by a reader";
    // Must come before the close, since sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(ckpt);
    sqlite3_close(other);
}

TEST(StatementCache, IsBoundedAndDroppedOnClose)
{
    const QString path = walFile();
    SqliteConnection db = openFile(path);
    const int extra = 10;
    // Each number makes a different text and so a new entry, which takes the cache ten past its
    // limit.
    for (int i = 0; i < SqliteConnection::kStatementCacheSize + extra; ++i) {
        const auto r = db.query(QStringLiteral("SELECT %1 AS n").arg(i), {},
                                SqliteConnection::BlobForm::Bytes);
        ASSERT_EQ(r.value.first().value(QStringLiteral("n")), i);
    }
    EXPECT_EQ(db.cachedStatementCount(), SqliteConnection::kStatementCacheSize);
    // An evicted statement is prepared again.
    EXPECT_EQ(db.query(QStringLiteral("SELECT 0 AS n"), {}, SqliteConnection::BlobForm::Bytes)
                  .value.first()
                  .value(QStringLiteral("n")),
              0);
    // The write makes sure that a log exists. Without it the last check would pass even if the
    // close had done nothing.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO t VALUES (5)")));
    ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));

    db.close();
    EXPECT_EQ(db.cachedStatementCount(), 0);
    // Only a connection closed for real checkpoints and removes its log; one kept alive by
    // unfinalized statements leaves it behind.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

} // namespace
