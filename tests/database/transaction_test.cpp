/*
 * Checks that LocalDB::runInTransaction applies a list of statement and argument pairs completely
 * or not at all. The first two tests start from a table with the single row 'kept' and read the
 * names back to see whether a list left traces. The last one covers a client till that has no
 * server to send the list to.
 */
#include "Local_db/local_db.h"
#include "Local_db/local_db_backend.h"
#include "harness.h"
#include "services/terminal_identity.h"

#include <gtest/gtest.h>

namespace {

// Sorted by id, so the result can be compared as a whole list. The read's error is not looked at:
// a failed read ends up as a list without names.
QList<QVariant> namesIn(LocalDB& db)
{
    const auto r =
        kbtest::wait(db.getDataTable(QStringLiteral("SELECT name FROM tx_t ORDER BY id")));
    QList<QVariant> out;
    for (const DbRow& row : r.value) {
        out << row.value(QStringLiteral("name"));
    }
    return out;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not the
// test that called it.
void makeTxTable(LocalDB& db)
{
    ASSERT_TRUE(kbtest::wait(
                    db.updateTable(QStringLiteral("CREATE TABLE tx_t (id INTEGER PRIMARY KEY, name "
                                                  "TEXT NOT NULL)")))
                    .ok());
    ASSERT_TRUE(
        kbtest::wait(db.insertToDB(QStringLiteral("INSERT INTO tx_t VALUES (1, 'kept')"))).ok());
}

} // namespace

TEST(RunInTransaction, AllPairsOrNone)
{
    LocalDB db;
    makeTxTable(db);
    const QString insert = QStringLiteral("INSERT INTO tx_t (id, name) VALUES (?, ?)");

    // The third pair breaks NOT NULL: the first two are undone with it.
    const auto failed = kbtest::wait(db.runInTransaction({{QStringLiteral("DELETE FROM tx_t"), {}},
                                                          {insert, {2, QStringLiteral("two")}},
                                                          {insert, {3, QVariant()}}}));
    ASSERT_TRUE(failed.failed);
    EXPECT_TRUE(failed.error.contains(QStringLiteral("NOT NULL"))) << failed.error.toStdString();
    // 'kept' is back, so the DELETE at the head of the list was undone as well as the insert.
    EXPECT_EQ(namesIn(db), QList<QVariant>{QStringLiteral("kept")});

    const auto done = kbtest::wait(db.runInTransaction(
        {{QStringLiteral("DELETE FROM tx_t"), {}}, {insert, {2, QStringLiteral("it's")}}}));
    ASSERT_TRUE(done.ok()) << done.error.toStdString();
    EXPECT_EQ(namesIn(db), QList<QVariant>{QStringLiteral("it's")});
    // The file takes ordinary statements afterwards: no transaction was left open.
    EXPECT_TRUE(kbtest::wait(db.insertToDB(insert, {5, QStringLiteral("after")})).ok());
}

// A COMMIT inside the list would make the first insert permanent and leave the rest outside the
// transaction, so control statements must be turned down.
TEST(RunInTransaction, TransactionControlInTheListIsRefused)
{
    LocalDB db;
    makeTxTable(db);
    const QString insert = QStringLiteral("INSERT INTO tx_t (id, name) VALUES (?, ?)");
    // The table is made once for all four rounds. Ids 7 and 8 are used again each time, so a row
    // left by one round would show up in the check at its end.
    for (const char* control : {"COMMIT", "BEGIN", "SAVEPOINT s1", "ROLLBACK"}) {
        const auto r = kbtest::wait(db.runInTransaction({{insert, {7, QStringLiteral("x")}},
                                                         {QString::fromUtf8(control), {}},
                                                         {insert, {8, QStringLiteral("y")}}}));
        ASSERT_TRUE(r.failed) << control;
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("Statement refused: ")))
            << r.error.toStdString();
        EXPECT_EQ(namesIn(db), QList<QVariant>{QStringLiteral("kept")}) << control;
    }
}

TEST(RunInTransaction, AClientTillWithoutServerFailsIt)
{
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
    kbtest::wait(kbtest::prefs().setBool(AppTypeDetector::kServerModeKey, true));
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kServerUrlKey, QString()));
    // The role and the missing URL are stored before initialize(), so they are in place when the
    // manager sets itself up.
    LocalDbManager::instance().initialize();
    LocalDB db;
    const auto r = kbtest::wait(
        db.runInTransaction({{QStringLiteral("INSERT INTO business (id) VALUES (1)"), {}}}));
    EXPECT_TRUE(r.failed);
    // The text comes from NoServerBackend, which shows that the list was not quietly run on a
    // local file.
    EXPECT_EQ(r.error, NoServerBackend::kNoServerText);
}
