/*
 * Runs SQL through LocalDbEngine against a real SQLite file and compares up to three things per
 * call: the returned result, the breadcrumbs and the error reports. The Statements fixture
 * collects the last two by hooking callbacks into process-wide sinks for the length of one test.
 * kbtest::wait turns an asynchronous engine call into a plain value, so statements run strictly
 * one after another, except in the lock test, which keeps one insert pending on purpose. A failed
 * read still counts as ok() with an empty list and an error text, while a failed write sets
 * failed.
 */
#include "database_helper/local_db_engine.h"
#include "db_fixtures.h"
#include "diagnostics/breadcrumbs.h"
#include "diagnostics/error_reports.h"
#include "harness.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Crumb {
    QString kind;
    QString text;
    std::optional<qint64> ms;
};

// Records what reaches the two process-wide sinks during a test.
class Statements : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback captures this and appends to the fixture's own list, so it is valid only
        // until TearDown replaces it.
        diagnostics::setBreadcrumbSink(
            [this](const QString& kind, const QString& text, std::optional<qint64> ms) {
                crumbs.push_back({kind, text, ms});
            });
        diagnostics::setErrorReportSink(
            [this](const diagnostics::CustomErrorReport& r) {
                // The sink must return an int; the running count gives the first report 1 and the
                // second 2.
                reports.push_back(r);
                return int(reports.size());
            });
    }

    // The sinks must not outlive the fixture they record into.
    void TearDown() override
    {
        diagnostics::setBreadcrumbSink({});
        diagnostics::setErrorReportSink({});
    }

    // Keeps arrival order, so first() on the result is the oldest crumb of that kind and last()
    // the newest.
    QList<Crumb> crumbsOf(const QString& kind) const
    {
        QList<Crumb> out;
        for (const Crumb& c : crumbs) {
            if (c.kind == kind) {
                out.append(c);
            }
        }
        return out;
    }

    // Declared before the two lists and therefore destroyed after them; TearDown has detached the
    // sinks by then, so nothing can write into a dead list.
    LocalDbEngine engine;
    QList<Crumb> crumbs;
    QList<diagnostics::CustomErrorReport> reports;
};

TEST_F(Statements, BoundValuesComeBackVerbatim)
{
    // Each value would break a statement built by pasting text together: quotes, separators, SQL
    // that closes the VALUES list, and characters outside ASCII. The third one is harmful only if
    // it is ever run as SQL.
    const QStringList tricky = {QStringLiteral("O'Brien \"the\" shop"), QStringLiteral("a;b;c"),
                                QStringLiteral("x'); DROP TABLE products; --"),
                                QStringLiteral("café № 5 — 東京"), QString()};
    for (int i = 0; i < tricky.size(); ++i) {
        const auto r = kbtest::wait(engine.insertToDB(
            QStringLiteral("INSERT INTO business (id, name) VALUES (?, ?)"), {i + 1, tricky[i]}));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        // An insert yields the row's id. Index 0 binds id 1 and must get 1 back, index 4 binds 5.
        EXPECT_EQ(r.value, i + 1);
    }
    for (int i = 0; i < tricky.size(); ++i) {
        const auto rows = kbtest::wait(
            engine.getDataTable(QStringLiteral("SELECT name FROM business WHERE id = ?"), {i + 1}));
        ASSERT_EQ(rows.value.size(), 1);
        EXPECT_EQ(rows.value.first().value(QStringLiteral("name")), tricky[i]);
    }
    // The products table still being listed in sqlite_master shows that the DROP TABLE text was
    // stored as data and not executed.
    const auto products = kbtest::wait(engine.getDataTable(
        QStringLiteral("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'products'")));
    EXPECT_EQ(products.value.first().value(QStringLiteral("n")), 1);
    ASSERT_EQ(crumbsOf(QStringLiteral("DB_INSERT")).size(), tricky.size());
    // The crumb holds the statement with its question marks, so bound values do not reach the
    // breadcrumb trail.
    EXPECT_EQ(crumbsOf(QStringLiteral("DB_INSERT")).first().text,
              QStringLiteral("INSERT INTO business (id, name) VALUES (?, ?)"));
    // Reads use the kind DB and put the sort of read in front of the SQL: "query" for
    // getDataTable, "text" for getTextTable.
    EXPECT_EQ(crumbsOf(QStringLiteral("DB")).first().text,
              QStringLiteral("query SELECT name FROM business WHERE id = ?"));
}

TEST_F(Statements, ValueTypesOfDataAndTextTables)
{
    ASSERT_TRUE(kbtest::wait(engine.insertToDB(QStringLiteral(
                                 "CREATE TABLE mixed (i INTEGER, r REAL, t TEXT, b BLOB, n)")))
                    .ok());
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. A detour through
    // double would return ...992, so the check on column i proves the value stays a 64-bit
    // integer.
    ASSERT_TRUE(
        kbtest::wait(engine.insertToDB(QStringLiteral("INSERT INTO mixed VALUES (?, ?, ?, ?, ?)"),
                                       {qint64(9007199254740993), 2.5, QStringLiteral("t"),
                                        QByteArray("\x01\x02\xff", 3), QVariant()}))
            .ok());
    const auto data = kbtest::wait(engine.getDataTable(QStringLiteral("SELECT * FROM mixed")));
    ASSERT_EQ(data.value.size(), 1);
    const DbRow row = data.value.first();
    EXPECT_EQ(row.value(QStringLiteral("i")).toLongLong(), 9007199254740993);
    EXPECT_EQ(row.value(QStringLiteral("r")).toDouble(), 2.5);
    EXPECT_EQ(row.value(QStringLiteral("t")), QStringLiteral("t"));
    // getDataTable turns a blob into a list of unsigned byte values: 0xff comes back as 255, not
    // -1.
    EXPECT_EQ(row.value(QStringLiteral("b")), QVariant(QVariantList{1, 2, 255}));
    // A NULL column keeps its key and holds an invalid QVariant. Checking the key separately tells
    // NULL apart from a column that was dropped from the row.
    EXPECT_TRUE(row.contains(QStringLiteral("n")));
    EXPECT_FALSE(row.value(QStringLiteral("n")).isValid());

    // The same blob read through getTextTable arrives as raw bytes instead of a list of numbers.
    const auto text = kbtest::wait(engine.getTextTable(QStringLiteral("SELECT b FROM mixed")));
    ASSERT_EQ(text.value.size(), 1);
    EXPECT_EQ(text.value.first().value(QStringLiteral("b")).toByteArray(),
              QByteArray("\x01\x02\xff", 3));
    EXPECT_EQ(crumbsOf(QStringLiteral("DB")).last().text,
              QStringLiteral("text SELECT b FROM mixed"));
}

// One read that cannot succeed. The name becomes part of the test's name, and reported says
// whether an error report is expected besides the crumb.
struct FailingRead {
    const char* name;
    const char* sql;
    bool reported;
};

class FailingReads : public Statements, public ::testing::WithParamInterface<FailingRead> {};

TEST_P(FailingReads, GiveEmptyListCrumbAndReportUnlessKitchenPoll)
{
    const QString sql = QString::fromUtf8(GetParam().sql);
    const auto r = kbtest::wait(engine.getDataTable(sql));
    // A failing read passes as ok() with no rows, so a caller that has to tell "nothing found"
    // from "could not read" must look at the error text.
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value.isEmpty());
    EXPECT_FALSE(r.error.isEmpty());

    const auto errs = crumbsOf(QStringLiteral("DB_ERR"));
    ASSERT_EQ(errs.size(), 1);
    // The crumb joins prefix, SQL and error with an arrow, and the same error text must appear in
    // the log and in the report.
    EXPECT_EQ(errs.first().text, QStringLiteral("query ") + sql + QStringLiteral(" → ") + r.error);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("Database error: ") + r.error));
    if (GetParam().reported) {
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports.first().message, QStringLiteral("Database Error"));
        EXPECT_EQ(reports.first().context, QStringLiteral("Database Operation"));
        EXPECT_EQ(reports.first().detail, r.error);
        EXPECT_EQ(reports.first().additionalData.value(QStringLiteral("query")), sql);
    } else {
        // The kitchen poll leaves its crumb and log lines like the other case but must not raise a
        // report.
        EXPECT_TRUE(reports.isEmpty());
        EXPECT_TRUE(kbtest::logged(
            QStringLiteral("📋 KDS query returned empty result (normal operation): ") + r.error));
    }
}

// The suite builds each test's name from the name field, so it may contain only letters, digits
// and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Reads, FailingReads,
    ::testing::Values(FailingRead{"MissingTable", "SELECT * FROM no_such_table", true},
                      FailingRead{"KitchenPoll",
                                  "SELECT * FROM kds_data WHERE order_status = 'x' AND nope = 1",
                                  false}),
    [](const ::testing::TestParamInfo<FailingRead>& info) { return std::string(info.param.name); });

TEST_F(Statements, FailingTextReadAndWritesAreReportedAsFailures)
{
    const auto text =
        kbtest::wait(engine.getTextTable(QStringLiteral("SELECT nope FROM business")));
    EXPECT_TRUE(text.ok());
    EXPECT_TRUE(text.value.isEmpty());
    // Counted before the writes below, so this single report belongs to the failed text read.
    EXPECT_EQ(reports.size(), 1);

    const auto insert =
        kbtest::wait(engine.insertToDB(QStringLiteral("INSERT INTO nowhere VALUES (1)")));
    EXPECT_TRUE(insert.failed);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("❌ Insert Operation failed with non-lock error: ") +
                               insert.error));
    const auto update =
        kbtest::wait(engine.updateTable(QStringLiteral("UPDATE nowhere SET a = 1")));
    EXPECT_TRUE(update.failed);
    const auto del = kbtest::wait(engine.emptyTable(QStringLiteral("DELETE FROM nowhere")));
    EXPECT_TRUE(del.failed);
    // DB_INSERT and DB_UPDATE crumbs mark completed writes only; the failed ones above must leave
    // none.
    EXPECT_TRUE(crumbsOf(QStringLiteral("DB_INSERT")).isEmpty());
    EXPECT_TRUE(crumbsOf(QStringLiteral("DB_UPDATE")).isEmpty());
}

// Both calls have to be refused before anything runs, which the counts afterwards confirm. The
// last update works on an empty table, so its ok() does not depend on a row being changed.
TEST_F(Statements, SecondStatementAndWrongValueCountAreRefused)
{
    const auto two = kbtest::wait(engine.insertToDB(
        QStringLiteral("INSERT INTO business (id, name) VALUES (1, 'a'); DROP TABLE products")));
    EXPECT_TRUE(two.failed);
    const auto count = kbtest::wait(
        engine.insertToDB(QStringLiteral("INSERT INTO business (id, name) VALUES (?, ?)"), {1}));
    EXPECT_TRUE(count.failed);
    EXPECT_EQ(count.error, QStringLiteral("1 values given for 2 placeholders"));
    // Fetches both facts in one row. b = 0 shows that even the valid INSERT in front of the
    // semicolon was not carried out, and p = 1 that the table was not dropped.
    const auto rows = kbtest::wait(engine.getDataTable(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM business) AS b, "
                       "(SELECT COUNT(*) FROM sqlite_master WHERE name = 'products') AS p")));
    ASSERT_EQ(rows.value.size(), 1);
    EXPECT_EQ(rows.value.first().value(QStringLiteral("b")), 0);
    EXPECT_EQ(rows.value.first().value(QStringLiteral("p")), 1);
    // Trailing space, a semicolon and a comment are not a second statement.
    EXPECT_TRUE(kbtest::wait(engine.updateTable(
                                 QStringLiteral("UPDATE business SET name = 'x';  -- done\n")))
                    .ok());
}

TEST_F(Statements, LongStatementIsShortenedInItsCrumb)
{
    // Line breaks, a tab and spaces in a row, followed by a 200-character literal, exercise both
    // the squeezing of blanks and the cut.
    const QString sql = QStringLiteral("SELECT\n\n\t   '") + QString(200, QLatin1Char('a')) +
                        QStringLiteral("'   AS  v");
    ASSERT_TRUE(kbtest::wait(engine.getDataTable(sql)).ok());
    const auto db = crumbsOf(QStringLiteral("DB"));
    ASSERT_EQ(db.size(), 1);
    // The blanks shrink to one space, so "SELECT '" takes 8 characters and 82 letters follow: the
    // SQL is cut after 90 characters and gets an ellipsis. The "query " prefix is not counted in
    // the 90.
    EXPECT_EQ(db.first().text, QStringLiteral("query SELECT '") + QString(82, QLatin1Char('a')) +
                                   QStringLiteral("…"));
    // Blanks at both ends go away and each inner run becomes a single space.
    EXPECT_EQ(LocalDbEngine::crumbSql(QStringLiteral("  select \n *  from\tx  ")),
              QStringLiteral("select * from x"));
    EXPECT_TRUE(db.first().ms.has_value());
}

// A batch tolerates single failures: the pair without a name is undone alone, and the pairs before
// and after it stay.
TEST_F(Statements, BatchUndoesOnlyTheFailingPair)
{
    const QString sql = QStringLiteral("INSERT INTO pos_menus (business_id, name) VALUES (?, ?)");
    const auto r = kbtest::wait(engine.insertBatch({{sql, {1, QStringLiteral("Lunch")}},
                                                    {sql, {1, QVariant()}},
                                                    {sql, {1, QStringLiteral("Dinner")}}}));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    // The value of a batch is the number of failed pairs, not of stored ones: three pairs, two
    // rows kept, result 1.
    EXPECT_EQ(r.value, 1);
    const auto rows =
        kbtest::wait(engine.getDataTable(QStringLiteral("SELECT name FROM pos_menus ORDER BY id")));
    ASSERT_EQ(rows.value.size(), 2);
    EXPECT_EQ(rows.value[0].value(QStringLiteral("name")), QStringLiteral("Lunch"));
    EXPECT_EQ(rows.value[1].value(QStringLiteral("name")), QStringLiteral("Dinner"));
    const auto batch = crumbsOf(QStringLiteral("DB_BATCH"));
    ASSERT_EQ(batch.size(), 1);
    EXPECT_EQ(batch.first().text, QStringLiteral("rows=3 failed=1"));
}

// On a conflict, INSERT OR ROLLBACK makes SQLite end the whole transaction, not just the
// statement. Row 1 is lost with it, so the batch can no longer keep the good pairs; it must fail
// and must not go on to store row 2.
TEST_F(Statements, BatchThatSQLiteRollsBackFailsAsAWhole)
{
    const QString sql = QStringLiteral("INSERT INTO business (id, name) VALUES (?, ?)");
    const auto r = kbtest::wait(engine.insertBatch(
        {{sql, {1, QStringLiteral("a")}},
         {QStringLiteral("INSERT OR ROLLBACK INTO business (id, name) VALUES (1, 'dup')"), {}},
         {sql, {2, QStringLiteral("b")}}}));
    EXPECT_TRUE(r.failed);
    const auto rows = kbtest::wait(engine.getDataTable(QStringLiteral("SELECT id FROM business")));
    EXPECT_TRUE(rows.value.isEmpty());
    EXPECT_TRUE(crumbsOf(QStringLiteral("DB_BATCH")).isEmpty());
}

// The text and the arguments are taken by value because they must live in the coroutine frame
// while it is suspended. The two pointers refer to the caller's variables, which have to outlive
// the task; done is set last, so once it is true the result is filled in.
QCoro::Task<void> insertWhileLocked(bool* done, DbResult<qint64>* out, QString sql,
                                    QVariantList args)
{
    LocalDbEngine engine;
    *out = co_await engine.insertToDB(sql, args);
    *done = true;
}

TEST_F(Statements, WriteWaitsForAnotherWriterWithoutBlockingTheUiThread)
{
    const auto db = kbtest::wait(engine.getDB());
    ASSERT_TRUE(db.ok());
    dbfix::Connection other(db.value.path);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write, so the
    // insert below meets a locked file from the start.
    ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));

    bool done = false;
    DbResult<qint64> result;
    auto task = insertWhileLocked(&done, &result,
                                  QStringLiteral("INSERT INTO business (id, name) VALUES (?, ?)"),
                                  {5, QStringLiteral("late")});
    bool uiEventRan = false;
    // A zero timer fires only when the event loop gets a turn. If the waiting insert blocked this
    // thread, the timer could not run.
    QTimer::singleShot(0, [&uiEventRan] { uiEventRan = true; });
    ASSERT_TRUE(kbtest::waitUntil([&] { return uiEventRan; }));
    // The lock is still held here, so a finished insert would mean that it had given up or had not
    // waited.
    EXPECT_FALSE(done);

    // Releasing the lock is what lets the pending insert through; awaiting the task before this
    // would hold the test up on a lock that it owns itself.
    ASSERT_TRUE(other.exec(QStringLiteral("COMMIT")));
    kbtest::wait(std::move(task));
    ASSERT_TRUE(done);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // Reads the row by file path and not through an engine, so the value is known to have reached
    // the file.
    EXPECT_EQ(
        dbfix::scalar(db.value.path, QStringLiteral("SELECT name FROM business WHERE id = 5")),
        QStringLiteral("late"));
}

} // namespace
