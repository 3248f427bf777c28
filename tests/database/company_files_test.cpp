/*
 * Checks which database file LocalDbEngine uses for the till's company, and how that file is
 * created, adopted, set aside, opened and closed. The business id in the preferences selects the
 * file when the engine first opens: dirarizi.sqlite without one, kavrobooks_12.sqlite for company
 * 12. From then on the engine stays with that file until it is closed, so a test must store its
 * preferences and lay out its files before the first operation. Results are mostly read back
 * through separate dbfix connections, which shows what is in the file rather than what the engine
 * believes.
 */
#include "database_helper/local_db_engine.h"
#include "db_fixtures.h"
#include "harness.h"
#include "platform/folder_services.h"
#include "platform/platform_services.h"
#include "services/company_files.h"
#include "services/terminal_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QString referencePath()
{
    return kbtest::assets().filePath(LocalDbEngine::kReferenceAsset);
}

// Changes only the stored id. An engine that is already open keeps its file until closeDataBase,
// so call this before the first operation.
void setBusiness(qint64 bid)
{
    kbtest::wait(kbtest::prefs().setInt(CompanyFiles::kBusinessIdKey, bid));
}

// A copy of the shipped reference database under `name` in the support folder.
QString referenceCopy(const QString& name)
{
    const QString path = dbfix::support(name);
    EXPECT_TRUE(QFile::copy(referencePath(), path));
    // QFile::copy takes over the permissions of its source, so a read-only asset would give a copy
    // the tests could not write to.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Runs `sql` so that its rows live only in the file's write-ahead log ("-wal" and "-shm" stay).
void writeToJournalOnly(const QString& path, const QString& sql)
{
    dbfix::Connection c(path);
    c.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // SQLite normally folds the log into the database and deletes it when the last connection
    // closes. This must be set before the connection goes out of scope, or the rows would end up
    // in the main file.
    c.keepWalOnClose();
    c.exec(sql);
}

// Counts lines instead of asking whether there is one, so a test can show that an open ran once or
// not at all.
int linesStartingWith(const QString& prefix)
{
    int n = 0;
    for (const QString& line : kbtest::logs()) {
        n += line.startsWith(prefix) ? 1 : 0;
    }
    return n;
}

TEST(CompanyFile, NoBusinessUsesSharedFileWithoutOwnerClaim)
{
    LocalDbEngine engine;
    const auto db = kbtest::wait(engine.getDB());
    ASSERT_TRUE(db.ok()) << db.error.toStdString();
    EXPECT_EQ(db.value.path, dbfix::support(QStringLiteral("dirarizi.sqlite")));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("🔵 getDB: DB not found, copying from assets...")));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("🔵 getDB: DB copied from assets")));
    // With no business there is nobody to claim the file for, so the owner table must not be
    // created.
    EXPECT_EQ(
        dbfix::scalar(db.value.path,
                      QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='db_owner'")),
        0);
    // The file exists by now, yet the answer is false: a fresh copy holds no company data.
    EXPECT_EQ(kbtest::wait(engine.checkDB()).value, false);
}

TEST(CompanyFile, ShippedReferenceAlreadyHoldsWhatTheOpenAdds)
{
    const QString reference = referencePath();
    // An empty column list means that the table is missing from the reference.
    for (const char* table : {"business", "products", "categories", "contacts", "customer_groups",
                              "variations", "kds_data", "local_invoice_json"}) {
        EXPECT_FALSE(dbfix::columns(reference, QString::fromLatin1(table)).isEmpty()) << table;
    }
    // The owner table must not ship with the reference, since each company file is claimed when it
    // is opened.
    EXPECT_TRUE(dbfix::columns(reference, QStringLiteral("db_owner")).isEmpty());

    LocalDbEngine engine;
    const auto db = kbtest::wait(engine.getDB());
    ASSERT_TRUE(db.ok()) << db.error.toStdString();
    // A line with this prefix would mean the open had to add something that the reference lacks.
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("[AutoMigrate] ")));
    // The names are sorted before they are joined, so two files with the same tables give the same
    // string. SQLite's internal tables are left out.
    const QString tables = QStringLiteral(
        "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
        "AND name NOT LIKE 'sqlite_%' ORDER BY name)");
    // Holds because no business is set; with one, the opened file would also have db_owner.
    EXPECT_EQ(dbfix::scalar(db.value.path, tables), dbfix::scalar(reference, tables));
    for (const QString& table :
         dbfix::scalar(reference, tables).toString().split(QLatin1Char(','))) {
        EXPECT_EQ(dbfix::columns(db.value.path, table), dbfix::columns(reference, table))
            << table.toStdString();
    }
}

TEST(CompanyFile, FreshCopyIgnoresAJournalLeftWithoutItsFile)
{
    const QString shared = referenceCopy(QStringLiteral("dirarizi.sqlite"));
    // Row 99 exists only in the log, so if it turns up later it can only have come from there.
    writeToJournalOnly(shared,
                       QStringLiteral("INSERT INTO business (id, name) VALUES (99, 'Gone')"));
    // Leaves the log orphaned. SQLite treats a "-wal" beside a database as part of it, so a new
    // copy under the same name could take in the old rows.
    ASSERT_TRUE(QFile::remove(shared));
    ASSERT_TRUE(QFileInfo::exists(shared + "-wal"));

    LocalDbEngine engine;
    const auto present = kbtest::wait(engine.checkDB());
    ASSERT_TRUE(present.ok()) << present.error.toStdString();
    // No business row may have come across from the orphaned log.
    EXPECT_FALSE(present.value);
    EXPECT_EQ(dbfix::scalar(shared, QStringLiteral("PRAGMA integrity_check")),
              QStringLiteral("ok"));
}

TEST(CompanyFile, LegacyFileOfTheCompanyIsAdoptedWithItsJournal)
{
    const QString legacy = referenceCopy(QStringLiteral("dirarizi.sqlite"));
    // The row that shows the file belongs to company 12 is in the log alone. Ownership can be
    // recognised, and the data kept, only if the log is read and moved together with the file.
    writeToJournalOnly(legacy,
                       QStringLiteral("INSERT INTO business (id, name) VALUES (12, 'Acme')"));
    ASSERT_TRUE(QFileInfo::exists(legacy + "-wal"));
    ASSERT_TRUE(QFileInfo::exists(legacy + "-shm"));
    setBusiness(12);

    LocalDbEngine engine;
    const auto db = kbtest::wait(engine.getDB());
    ASSERT_TRUE(db.ok()) << db.error.toStdString();
    const QString company = dbfix::support(QStringLiteral("kavrobooks_12.sqlite"));
    EXPECT_EQ(db.value.path, company);
    // The empty suffix is the database file itself; all three must have left the old name.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_FALSE(QFileInfo::exists(legacy + suffix)) << suffix;
    }
    // The company file must be the legacy one under a new name, not a fresh copy of the reference.
    EXPECT_FALSE(kbtest::logged(QStringLiteral("🔵 getDB: DB not found, copying from assets...")));
    EXPECT_EQ(dbfix::scalar(company, QStringLiteral("SELECT id FROM business")), 12);
    // The adopted file had no owner table, so the open has to write the claim itself.
    EXPECT_EQ(dbfix::scalar(company, QStringLiteral("SELECT business_id FROM db_owner")), 12);
    EXPECT_EQ(dbfix::scalar(company, QStringLiteral("SELECT app FROM db_owner")),
              QStringLiteral("KavroBooks"));
    EXPECT_EQ(LocalDbEngine::currentBusinessId(), 12);
}

TEST(CompanyFile, LegacyFileOfAnotherCompanyStaysWhereItIs)
{
    const QString legacy = referenceCopy(QStringLiteral("dirarizi.sqlite"));
    // The legacy file holds company 7 while the till is set to 12, so it must not be taken over.
    dbfix::exec(legacy, QStringLiteral("INSERT INTO business (id, name) VALUES (7, 'Other')"));
    setBusiness(12);

    LocalDbEngine engine;
    const auto db = kbtest::wait(engine.getDB());
    ASSERT_TRUE(db.ok()) << db.error.toStdString();
    EXPECT_EQ(dbfix::scalar(legacy, QStringLiteral("SELECT id FROM business")), 7);
    // Company 12 gets an empty copy of the reference, claimed in its own name, and none of the
    // other company's rows.
    EXPECT_EQ(dbfix::scalar(db.value.path, QStringLiteral("SELECT COUNT(*) FROM business")), 0);
    EXPECT_EQ(dbfix::scalar(db.value.path, QStringLiteral("SELECT business_id FROM db_owner")), 12);
}

// The parameter is an SQL literal for the stored owner id, pasted into the INSERT as it stands.
class ClaimedByAnother : public ::testing::TestWithParam<const char*> {};

TEST_P(ClaimedByAnother, FileIsQuarantinedAndAFreshCopyClaimed)
{
    const QString company = referenceCopy(QStringLiteral("kavrobooks_12.sqlite"));
    dbfix::exec(company, QStringLiteral("CREATE TABLE db_owner (business_id INTEGER NOT NULL, "
                                        "created_at TEXT, app TEXT);"
                                        "INSERT INTO db_owner VALUES (%1, '', 'KavroBooks');"
                                        "INSERT INTO business (id, name) VALUES (7, 'Other');")
                             .arg(QString::fromLatin1(GetParam())));
    setBusiness(12);

    LocalDbEngine engine;
    const auto db = kbtest::wait(engine.getDB());
    ASSERT_TRUE(db.ok()) << db.error.toStdString();
    // The name ends in the clock's milliseconds. The test clock stands still, so the value read
    // now is the one the engine used.
    const QString moved =
        company + QStringLiteral(".wrong-company-%1").arg(kbtest::clock().nowMs());
    ASSERT_TRUE(QFileInfo::exists(moved));
    // The other company's data is set aside, not deleted.
    EXPECT_EQ(dbfix::scalar(moved, QStringLiteral("SELECT id FROM business")), 7);
    EXPECT_EQ(dbfix::scalar(company, QStringLiteral("SELECT COUNT(*) FROM business")), 0);
    EXPECT_EQ(dbfix::scalar(company, QStringLiteral("SELECT business_id FROM db_owner")), 12);
}

// A different number and a text that is no number at all: both count as a foreign claim. The inner
// quotes make abc an SQL string.
INSTANTIATE_TEST_SUITE_P(Owners, ClaimedByAnother, ::testing::Values("7", "'abc'"));

TEST(CompanyFile, QuarantineMovesCompanionsAllOrNothing)
{
    const QString path = dbfix::support(QStringLiteral("kavrobooks_5.sqlite"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile f(path + suffix);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each file holds its own suffix as content, so a mix-up during the move would show. The
        // main file therefore stays empty.
        f.write(suffix);
    }
    // A blocked companion target: nothing may end up moved.
    const QString target = path + QStringLiteral(".wrong-company-1000");
    // A directory at the target of the "-shm" file keeps that one from being moved, while the
    // targets of the other two are free.
    ASSERT_TRUE(QDir().mkpath(target + "-shm"));
    QString error;
    EXPECT_FALSE(CompanyFiles::quarantine(path, 1000, &error));
    // The message has to name the target that was blocked.
    EXPECT_TRUE(error.contains(target + "-shm")) << error.toStdString();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_TRUE(QFileInfo(path + suffix).isFile()) << suffix;
    }

    // Another time stamp gives another target name, so the same untouched files can now be moved.
    ASSERT_TRUE(CompanyFiles::quarantine(path, 2000, &error)) << error.toStdString();
    const QString moved = path + QStringLiteral(".wrong-company-2000");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_FALSE(QFileInfo::exists(path + suffix)) << suffix;
        QFile f(moved + suffix);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << suffix;
        EXPECT_EQ(f.readAll(), QByteArray(suffix));
    }
}

TEST(CompanyFile, QuarantineThatCannotMoveFailsTheOpenUntilTheBlockerGoes)
{
    const QString company = referenceCopy(QStringLiteral("kavrobooks_12.sqlite"));
    // The file under company 12's name is claimed by 7, so the open must set it aside before it
    // can go on.
    dbfix::exec(company, QStringLiteral("CREATE TABLE db_owner (business_id INTEGER NOT NULL, "
                                        "created_at TEXT, app TEXT);"
                                        "INSERT INTO db_owner VALUES (7, '', 'KavroBooks');"));
    setBusiness(12);
    // The clock stands still, so the quarantine name is known: a directory there blocks it.
    const QString blocker =
        company + QStringLiteral(".wrong-company-%1").arg(kbtest::clock().nowMs());
    ASSERT_TRUE(QDir().mkpath(blocker));

    LocalDbEngine engine;
    // The write is what triggers the open, and it must fail along with it.
    const auto failed = kbtest::wait(
        engine.insertToDB(QStringLiteral("INSERT INTO business (id, name) VALUES (12, 'Acme')")));
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error.contains(company)) << failed.error.toStdString();
    // Neither the claim nor the rows may have changed: falling back to the old file would put
    // company 12's data into company 7's.
    EXPECT_EQ(dbfix::scalar(company, QStringLiteral("SELECT business_id FROM db_owner")), 7);
    EXPECT_EQ(dbfix::scalar(company, QStringLiteral("SELECT COUNT(*) FROM business")), 0);

    ASSERT_TRUE(QDir(blocker).removeRecursively());
    // The same engine is used again, so a failed open must not be remembered.
    const auto ok = kbtest::wait(
        engine.insertToDB(QStringLiteral("INSERT INTO business (id, name) VALUES (12, 'Acme')")));
    ASSERT_TRUE(ok.ok()) << ok.error.toStdString();
    EXPECT_EQ(dbfix::scalar(company, QStringLiteral("SELECT business_id FROM db_owner")), 12);
    // The directory is gone, so what exists here now is the quarantined file; with the clock
    // unmoved it got the very name that was blocked.
    EXPECT_TRUE(QFileInfo::exists(blocker));
}

TEST(CompanyFile, EmptyBatchOpensNothing)
{
    LocalDbEngine engine;
    // With no statements the result is 0 straight away. The open is skipped, so neither a file nor
    // a log line may appear.
    const auto r = kbtest::wait(engine.insertBatch({}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value, 0);
    EXPECT_TRUE(QDir(kbtest::appFolders().support()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(linesStartingWith(QStringLiteral("🔵 getDB:")), 0);
}

TEST(CompanyFile, FailedOpenReachesEveryWaiterAndTheNextCallTriesAgain)
{
    const QString realAssets = kbtest::assets().directory();
    const QString empty = QDir(kbtest::home()).filePath(QStringLiteral("no_assets"));
    QDir().mkpath(empty);
    // An assets folder without the reference database makes the copy fail, and with it the open.
    kbtest::useAssetsDir(empty);

    LocalDbEngine engine;
    // All three are started before any is waited for, so they depend on the same open.
    auto read = engine.getDataTable(QStringLiteral("SELECT 1"));
    auto check = engine.checkDB();
    auto write = engine.insertToDB(QStringLiteral("INSERT INTO business (id) VALUES (1)"));
    const auto readResult = kbtest::wait(std::move(read));
    const auto checkResult = kbtest::wait(std::move(check));
    const auto writeResult = kbtest::wait(std::move(write));
    EXPECT_TRUE(readResult.failed);
    EXPECT_TRUE(checkResult.failed);
    EXPECT_TRUE(writeResult.failed);
    EXPECT_TRUE(readResult.error.contains(LocalDbEngine::kReferenceAsset));
    // The same text for each waiter, and the single path line below, show that there was one
    // attempt and not three.
    EXPECT_EQ(checkResult.error, readResult.error);
    EXPECT_EQ(linesStartingWith(QStringLiteral("🔵 getDB: iOS/macOS/Android path=")), 1);

    // The engine is kept and only the assets come back, so success now means that the next call
    // really opens again.
    kbtest::useAssetsDir(realAssets);
    const auto again = kbtest::wait(engine.checkDB());
    ASSERT_TRUE(again.ok()) << again.error.toStdString();
    EXPECT_FALSE(again.value);
}

TEST(CompanyFile, CloseLetsTheNextOperationOpenTheNewCompany)
{
    LocalDbEngine engine;
    ASSERT_TRUE(kbtest::wait(engine.getDB()).ok());
    setBusiness(12);
    // The new business id has no effect yet: the open connection stays with the shared file.
    EXPECT_EQ(kbtest::wait(engine.getDB()).value.path,
              dbfix::support(QStringLiteral("dirarizi.sqlite")));
    kbtest::wait(engine.closeDataBase());
    // The first operation after the close reads the business id afresh, so the row lands in
    // company 12's file.
    ASSERT_TRUE(kbtest::wait(engine.insertToDB(QStringLiteral(
                                 "INSERT INTO business (id, name) VALUES (12, 'A')")))
                    .ok());
    const QString company = dbfix::support(QStringLiteral("kavrobooks_12.sqlite"));
    EXPECT_EQ(kbtest::wait(engine.getDB()).value.path, company);
    EXPECT_EQ(dbfix::scalar(company, QStringLiteral("SELECT name FROM business")),
              QStringLiteral("A"));
}

// One till role with the settings its connection must get. The busy timeout is in milliseconds:
// 120000 is two minutes, 30000 half a minute.
struct RoleTuning {
    const char* role;
    qint64 busyTimeout;
    const char* logLine;
    qint64 cacheSize; // pages, or KiB when negative
};

class RolePragmas : public ::testing::TestWithParam<RoleTuning> {};

TEST_P(RolePragmas, FollowTheTillRoleAtOpen)
{
    // The role is read when the file is opened, so it has to be stored before the engine's first
    // operation.
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey,
                                           QString::fromLatin1(GetParam().role)));
    LocalDbEngine engine;
    // Asked through the engine on purpose. SQLite keeps busy_timeout and cache_size for each
    // connection, so a separate connection would report its own values.
    const auto timeout = kbtest::wait(engine.getDataTable(QStringLiteral("PRAGMA busy_timeout")));
    ASSERT_TRUE(timeout.ok()) << timeout.error.toStdString();
    ASSERT_EQ(timeout.value.size(), 1);
    EXPECT_EQ(timeout.value.first().value(QStringLiteral("timeout")).toLongLong(),
              GetParam().busyTimeout);
    const auto mode = kbtest::wait(engine.getDataTable(QStringLiteral("PRAGMA journal_mode")));
    ASSERT_EQ(mode.value.size(), 1);
    EXPECT_EQ(mode.value.first().value(QStringLiteral("journal_mode")), QStringLiteral("wal"));
    const auto cache = kbtest::wait(engine.getDataTable(QStringLiteral("PRAGMA cache_size")));
    ASSERT_EQ(cache.value.size(), 1);
    EXPECT_EQ(cache.value.first().value(QStringLiteral("cache_size")).toLongLong(),
              GetParam().cacheSize);
    EXPECT_TRUE(kbtest::logged(QString::fromUtf8(GetParam().logLine)));
}

// A client is tuned exactly like a standalone till and even logs the standalone line. The cache of
// -65536 KiB is 64 MiB.
INSTANTIATE_TEST_SUITE_P(
    Roles, RolePragmas,
    ::testing::Values(
        RoleTuning{"server", 120000,
                   "🚀 SQLite ULTRA-OPTIMIZED for server mode (WAL + advanced tuning)", 50000},
        RoleTuning{"standalone", 30000, "SQLite WAL enabled for standalone mode", -65536},
        RoleTuning{"client", 30000, "SQLite WAL enabled for standalone mode", -65536}));

} // namespace

namespace {

TEST(EngineLifecycle, CloseDuringAnOpenLeavesTheWaitingWriteToOpenAgain)
{
    LocalDbEngine engine;
    // Not waited for yet, so the close that follows is requested while this write still depends on
    // the open.
    auto write =
        engine.insertToDB(QStringLiteral("INSERT INTO business (id, name) VALUES (1, 'kept')"));
    auto close = engine.closeDataBase();
    kbtest::wait(std::move(close));
    // The close must not cost the write: it opens the file again and succeeds, and the row is then
    // found on disk.
    const auto written = kbtest::wait(std::move(write));
    ASSERT_TRUE(written.ok()) << written.error.toStdString();
    EXPECT_EQ(dbfix::scalar(dbfix::support(QStringLiteral("dirarizi.sqlite")),
                            QStringLiteral("SELECT name FROM business WHERE id = 1")),
              QStringLiteral("kept"));
}

TEST(EngineLifecycle, ResetClosesTheConnectionAndStopsTheThread)
{
    LocalDbEngine engine;
    const auto db = kbtest::wait(engine.getDB());
    ASSERT_TRUE(db.ok());
    // A write is needed first, so that the log file is there for the next check.
    ASSERT_TRUE(
        kbtest::wait(engine.insertToDB(QStringLiteral("INSERT INTO units (id) VALUES (1)"))).ok());
    // While the connection is open its write-ahead log exists; the last close removes it.
    ASSERT_TRUE(QFileInfo::exists(db.value.path + "-wal"));
    // The engine object is still in scope here, so the connection has to be closed by the reset
    // and not by the engine's destructor.
    platform::resetRegistry();
    EXPECT_FALSE(QFileInfo::exists(db.value.path + "-wal"));
    EXPECT_EQ(LocalDbEngine::currentBusinessId(), 0);
}

} // namespace
