/*
 * Opens older database files and checks how the open brings them up to date: the schema is
 * extended from a reference file, some values are repaired and user_version is raised. Each test
 * writes the live file first, then sets the assets folder, and only then calls getDB(), because
 * the migration runs inside that open. Results are mostly read back from the file by its path and
 * from the captured log, so the tests see what was stored and not what the engine believes.
 */
#include "database_helper/local_db_engine.h"
#include "db_fixtures.h"
#include "harness.h"
#include "platform/folder_services.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// A small reference: one table the live file lacks (with an index), new columns with a quoted
// and a non-constant default, a differently cased column, and a name that must not reach SQL.
const char* const kFixtureReference = R"sql(
CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT, scope TEXT DEFAULT 'local', note);
CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, color TEXT DEFAULT '',
                       is_double_size INTEGER DEFAULT 0, stamped_at TEXT DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE variations (id INTEGER PRIMARY KEY, deleted_at TEXT);
CREATE TABLE printers (id INTEGER PRIMARY KEY, name TEXT);
CREATE INDEX printers_name_idx ON printers (name);
CREATE TABLE "bad name" (id INTEGER);
PRAGMA user_version = 1001;
)sql";

// Writes the older file that the engine will open and returns its path. It lacks printers, scope,
// note and stamped_at, and spells one column Color. Both products start with is_double_size 1, so
// their sum is 2, and two of the four variations have an empty deleted_at. Tests further down
// count on these numbers, so a changed row here changes their expected values.
QString liveFile(int userVersion)
{
    const QString path = dbfix::support(QStringLiteral("dirarizi.sqlite"));
    dbfix::exec(path, QStringLiteral(R"sql(
CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, Color TEXT, is_double_size INTEGER);
CREATE TABLE variations (id INTEGER PRIMARY KEY, deleted_at TEXT);
INSERT INTO products VALUES (1, 'a', 'red', 1), (2, 'b', 'blue', 1);
INSERT INTO variations VALUES (1, ''), (2, ''), (3, '2024-01-01'), (4, 'null');
PRAGMA user_version = %1;
)sql")
                          .arg(userVersion));
    return path;
}

// Has to run before getDB(), since the open reads the reference from whatever assets folder is set
// at that moment.
void useFixtureReference()
{
    kbtest::useAssetsDir(
        dbfix::makeReference(QDir(kbtest::home()).filePath(QStringLiteral("fixture_assets")),
                             QString::fromUtf8(kFixtureReference)));
}

// Returns the default as SQLite keeps it, which is the text of an SQL expression: a string default
// comes back with its quotes, as 'local', and not as the bare word. Both names are pasted into the
// query, so they must not contain a single quote.
QVariant defaultOf(const QString& path, const QString& table, const QString& column)
{
    return dbfix::scalar(path, QStringLiteral("SELECT dflt_value FROM pragma_table_info('%1') "
                                              "WHERE name = '%2'")
                                   .arg(table, column));
}

TEST(Migration, AddsMissingTablesAndColumnsOnly)
{
    const QString live = liveFile(1001);
    useFixtureReference();
    LocalDbEngine engine;
    const auto db = kbtest::wait(engine.getDB());
    ASSERT_TRUE(db.ok()) << db.error.toStdString();

    // A missing table comes from the reference's CREATE text, without its index.
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[AutoMigrate] Created table: printers")));
    EXPECT_EQ(dbfix::columns(live, QStringLiteral("printers")),
              QStringList({QStringLiteral("id"), QStringLiteral("name")}));
    // An index has its own row in sqlite_master, so running only the table's CREATE text leaves it
    // behind.
    EXPECT_EQ(dbfix::scalar(live, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                                 "name = 'printers_name_idx'")),
              0);

    // A missing column keeps the default text SQLite reports; an untyped one becomes TEXT.
    EXPECT_TRUE(
        kbtest::logged(QStringLiteral("[AutoMigrate] Added column \"scope\" to \"business\"")));
    EXPECT_EQ(defaultOf(live, QStringLiteral("business"), QStringLiteral("scope")),
              QStringLiteral("'local'"));
    EXPECT_EQ(dbfix::scalar(live, QStringLiteral("SELECT type FROM pragma_table_info('business') "
                                                 "WHERE name = 'note'")),
              QStringLiteral("TEXT"));

    // Column names match without regard to case.
    const QStringList productColumns = dbfix::columns(live, QStringLiteral("products"));
    // SQLite takes Color and color for the same column and would refuse to add the second as a
    // duplicate. QStringList::contains does compare case, so the two checks together show that the
    // live spelling stayed and nothing was added beside it.
    EXPECT_TRUE(productColumns.contains(QStringLiteral("Color")));
    EXPECT_FALSE(productColumns.contains(QStringLiteral("color")));

    // A non-constant default cannot be added: logged, and the open goes on.
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("[AutoMigrate] Could not add column \"stamped_at\" to \"products\": ")));
    EXPECT_FALSE(productColumns.contains(QStringLiteral("stamped_at")));

    // Names that are not plain identifiers never reach a statement.
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[AutoMigrate] Skipped table with an unsafe name: bad name")));
    EXPECT_EQ(dbfix::scalar(live, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                                 "name = 'bad name'")),
              0);

    // The completion line has to appear even though one column and one table were turned down on
    // the way.
    EXPECT_TRUE(kbtest::logged(QStringLiteral("🔵 _autoMigrateFromBundle: complete")));
    // The trailing * also catches side files such as -wal or -journal, so no part of the temporary
    // reference may stay behind.
    EXPECT_TRUE(
        QDir(kbtest::appFolders().temporary())
            .entryList({QStringLiteral("dirarizi_ref_schema*")}, QDir::AllEntries | QDir::Hidden)
            .isEmpty());
}

TEST(Migration, EmptyDeletedAtIsRestoredToTheNullSentinel)
{
    const QString live = liveFile(1001);
    useFixtureReference();
    LocalDbEngine engine;
    ASSERT_TRUE(kbtest::wait(engine.getDB()).ok());
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[Repair] variations.deleted_at: 2 row(s) restored to the 'null' sentinel "
                       "— catalogue was present but filtered out")));
    // The sentinel is the four-letter text null, not an SQL NULL. group_concat leaves out real
    // NULLs, so a repair that wrote NULL would give the shorter "2024-01-01,null". Rows 3 and 4
    // show that a real date and an existing sentinel are left alone.
    EXPECT_EQ(
        dbfix::scalar(live, QStringLiteral("SELECT group_concat(deleted_at, ',') FROM "
                                           "(SELECT deleted_at FROM variations ORDER BY id)")),
        QStringLiteral("null,null,2024-01-01,null"));
}

TEST(Migration, AnOlderFileGetsTheCatalogueStockIndex)
{
    // A file from before the index: the copy of the reference brings no index to it.
    const QString live = dbfix::support(QStringLiteral("dirarizi.sqlite"));
    dbfix::exec(live, QStringLiteral("CREATE TABLE variation_location_details (id INTEGER PRIMARY "
                                     "KEY, product_id INTEGER, variation_id INTEGER, location_id "
                                     "INTEGER, qty_available TEXT); PRAGMA user_version = 1001;"));
    // This reference has no variation_location_details table at all, so the index checked below
    // can only come from a step of the open itself.
    useFixtureReference();
    LocalDbEngine engine;
    ASSERT_TRUE(kbtest::wait(engine.getDB()).ok());
    // seqno is a column's position in the index, so the joined text fixes the order as well as the
    // names. The same index with location_id first would give "location_id,variation_id" and fail.
    EXPECT_EQ(dbfix::scalar(live, QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name "
                                                 "FROM pragma_index_info('variation_location_"
                                                 "details_variation_idx') ORDER BY seqno)")),
              QStringLiteral("variation_id,location_id"));
}

TEST(Migration, ATableWhoseIdLostItsKeyIsRebuiltWithItsRowsAndColumns)
{
    // The printers of an older file: an INTEGER PRIMARY KEY id, which would fill an empty id.
    const QString live = dbfix::support(QStringLiteral("dirarizi.sqlite"));
    dbfix::exec(live, QStringLiteral(R"sql(
CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE printers (id INTEGER PRIMARY KEY, name TEXT, kept_here TEXT);
INSERT INTO printers VALUES (4, 'Front', 'x'), (9, 'Kitchen', NULL);
PRAGMA user_version = 1001;
)sql"));
    // Here id is a plain INTEGER without a key, which is the difference that calls for a rebuild.
    // The reference also has is_offline, which the live table lacks, and it lacks kept_here, which
    // the live table has.
    kbtest::useAssetsDir(dbfix::makeReference(
        QDir(kbtest::home()).filePath(QStringLiteral("rebuild_assets")),
        QStringLiteral("CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT);\n"
                       "CREATE TABLE printers (id INTEGER, name TEXT, is_offline INTEGER DEFAULT 0);\n"
                       "PRAGMA user_version = 1001;\n")));
    LocalDbEngine engine;
    ASSERT_TRUE(kbtest::wait(engine.getDB()).ok());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[AutoMigrate] Rebuilt table \"printers\" without its old key")));
    // The reference's columns come first in their own order, and the column known only to the live
    // file follows them.
    EXPECT_EQ(dbfix::columns(live, QStringLiteral("printers")),
              QStringList({"id", "name", "is_offline", "kept_here"}));
    // COALESCE is needed because joining a NULL with || makes the whole row NULL, and group_concat
    // would then drop Kitchen without a trace. The old rows get 0 for is_offline, the default in
    // the reference.
    EXPECT_EQ(dbfix::scalar(live, QStringLiteral("SELECT group_concat(id || ':' || name || ':' || "
                                                 "is_offline || ':' || COALESCE(kept_here, '-'), "
                                                 "',') FROM printers")),
              QStringLiteral("4:Front:0:x,9:Kitchen:0:-"));
    const auto inserted = kbtest::wait(engine.insertToDB(
        QStringLiteral("INSERT INTO printers (id, name) VALUES ('', 'New')")));
    ASSERT_FALSE(inserted.failed) << inserted.error.toStdString();
    // An empty string can't be turned into a number, so a keyless INTEGER column stores it as
    // text. The query joins the type and the value, so exactly "text" means the type is text and
    // the value is empty; a generated id would give something like "integer10".
    EXPECT_EQ(dbfix::scalar(live, QStringLiteral("SELECT typeof(id) || id FROM printers WHERE "
                                                 "name = 'New'")),
              QStringLiteral("text"));
    // A second open finds nothing to rebuild.
    kbtest::clearLogs();
    // The close makes the next getDB() a real second open. The log was emptied before it, because
    // the line from the first rebuild would otherwise still be found.
    kbtest::wait(engine.closeDataBase());
    ASSERT_TRUE(kbtest::wait(engine.getDB()).ok());
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("Rebuilt table")));
}

TEST(Migration, ReferenceThatCannotBeReadIsLoggedAndTheOpenGoesOn)
{
    const QString live = liveFile(1001);
    const QString dir = QDir(kbtest::home()).filePath(QStringLiteral("broken_assets"));
    QDir().mkpath(dir + "/local_db");
    QFile f(dir + "/local_db/dirarizi.sqlite");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file exists but has no SQLite header, so the error arises when its contents are read and
    // not because it is missing.
    f.write("this is not a database");
    // Closing flushes the buffered bytes, so the engine finds the text on disk and not an empty
    // file.
    f.close();
    kbtest::useAssetsDir(dir);

    LocalDbEngine engine;
    const auto db = kbtest::wait(engine.getDB());
    ASSERT_TRUE(db.ok()) << db.error.toStdString();
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[AutoMigrate] Schema migration error: ")));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("🔵 _autoMigrateFromBundle: complete")));
    // The deleted_at repair works without the reference: the two empty values are gone although
    // the schema part failed.
    EXPECT_EQ(dbfix::scalar(
                  live, QStringLiteral("SELECT COUNT(*) FROM variations WHERE deleted_at = ''")),
              0);
}

struct VersionCase {
    int userVersion;
    // Sum over the two products after the open: 0 when the step reset them, 2 when both kept their
    // 1.
    qint64 doubleSizeSum;
    int versionAfter;
};

class UserVersionStep : public ::testing::TestWithParam<VersionCase> {};

// A file below 1001 has is_double_size cleared and is then marked 1001. That mark is what keeps
// the reset from running at the next open and wiping values set since.
TEST_P(UserVersionStep, ResetsDoubleSizeOnceBelow1001)
{
    const QString live = liveFile(GetParam().userVersion);
    useFixtureReference();
    LocalDbEngine engine;
    ASSERT_TRUE(kbtest::wait(engine.getDB()).ok());
    EXPECT_EQ(dbfix::scalar(live, QStringLiteral("SELECT SUM(is_double_size) FROM products")),
              GetParam().doubleSizeSum);
    EXPECT_EQ(dbfix::scalar(live, QStringLiteral("PRAGMA user_version")), GetParam().versionAfter);
}

// 1000 and 1001 stand on either side of the limit, and 0 is what SQLite reports for a file that
// never set a version. 1500 shows that a higher version is not pulled down to the reference's
// 1001.
INSTANTIATE_TEST_SUITE_P(Versions, UserVersionStep,
                         ::testing::Values(VersionCase{0, 0, 1001}, VersionCase{1000, 0, 1001},
                                           VersionCase{1001, 2, 1001}, VersionCase{1500, 2, 1500}));

} // namespace
