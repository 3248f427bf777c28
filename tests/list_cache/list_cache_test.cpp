/*
 * Tests a cache that keeps the last rows of a list in memory under a key and a signature, and
 * writes them after a pause to one JSON file per business and user. The fixture signs in through
 * the preferences and restores, in that order, because the cache takes its identity from them.
 * Time moves when a test advances the clock, so the pause before a write and the age of an entry
 * are exact. The usual path is put, flush to reach the disk, restart to drop memory and read the
 * file back, then get. The cache is static state, so tests set up their own sign-in and start from
 * there.
 */
#include "functions/common_functions.h"
#include "harness.h"
#include "retail/firm/firm_access.h"
#include "retail/services/list_cache.h"
#include "retail/services/screen_memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

// Ids count up from 1 and the name is the same in every row, so two results differ when their name
// or their count does.
QJsonArray rowsNamed(const QString& name, int count = 1)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        rows.append(QJsonObject{{QStringLiteral("id"), i + 1}, {QStringLiteral("name"), name}});
    }
    return rows;
}

// The JSON text is four characters longer than the number given, for the quotes and the brackets,
// which makes it easy to aim at a size limit.
QJsonArray textOfSize(qsizetype chars)
{
    return QJsonArray{QString(chars, QLatin1Char('x'))};
}

class ListCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        signIn(false, QStringLiteral("sell.view,purchase.view"));
        kbtest::wait(ListCache::restore());
        ASSERT_TRUE(ListCache::persisting());
    }

    // This changes the preferences and nothing else: the cache is not told, so a test calls
    // restart or restore afterwards to make it look. The admin flag and the permissions are part
    // of the identity but not of the file name, so a change of rights still points at the same
    // file.
    static void signIn(bool admin, const QString& permissions)
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("logged_user_id"), 5));
        kbtest::wait(kbtest::prefs().setBool(QStringLiteral("is_admin"), admin));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("all_permissions"), permissions));
    }

    static QString path(const QString& name) { return QDir(ListCache::folder()).filePath(name); }
    static QString ownFile() { return path(QStringLiteral("lc_1_5.json")); }

    // Lets the debounce run out and waits for the write it starts.
    static void flush()
    {
        kbtest::clock().advance(3s);
        // The pause runs on the test clock, but the write goes through a worker, so its end is
        // polled for.
        ASSERT_TRUE(kbtest::waitUntil([] { return !ListCache::writeBusy(); }));
    }

    static QByteArray read(const QString& file)
    {
        QFile f(file);
        // A missing file reads as empty, the same as one with nothing in it.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void writeRaw(const QString& file, const QByteArray& text)
    {
        // The folder may not exist yet, or may be gone after a forget.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Memory goes, the files stay; then the next run's restore.
    static void restart()
    {
        // forget deletes the files along with the memory, so their bytes are copied first and
        // written back after it. It also has to come before the restore, which runs once per
        // sign-in and would otherwise do nothing.
        QHash<QString, QByteArray> files;
        const QDir dir(ListCache::folder());
        for (const QString& name : dir.entryList(QDir::Files)) {
            files.insert(name, read(dir.filePath(name)));
        }
        kbtest::wait(ListCache::forget());
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            writeRaw(dir.filePath(it.key()), it.value());
        }
        kbtest::wait(ListCache::restore());
    }

    // A missing or unreadable file gives an empty object here. The keys come back in alphabetical
    // order, not in the order of the file.
    static QJsonObject fileEntries()
    {
        return QJsonDocument::fromJson(read(ownFile()))
            .object()
            .value(QStringLiteral("entries"))
            .toObject();
    }
};

} // namespace

// These texts are stored in the cache files, and a changed form would no longer match entries
// written earlier. The hash is written as a signed hexadecimal number, which is why one of them
// has a minus.
TEST(ListCacheIdentityTest, HashesAndSignaturesMatchTheStoredForms)
{
    InvoiceListSigArgs searched;
    searched.query = QStringLiteral("acme");
    searched.startDate = QStringLiteral("2026-01-01");
    searched.sortField = QStringLiteral("total");
    searched.sortAsc = true;
    searched.perPage = 25;
    const struct {
        QString got;
        QString want;
    } cases[] = {
        {ListCache::Identity::fnv1a(QStringLiteral("false|")), QStringLiteral("72085263866261cc")},
        {ListCache::Identity::fnv1a(QStringLiteral("true|")), QStringLiteral("-73e84858d8e30245")},
        {invoiceListSig(), QStringLiteral("q=|s=null|e=null|f=null|a=false|p=100")},
        {invoiceListSig(searched),
         QStringLiteral("q=acme|s=2026-01-01|e=null|f=total|a=true|p=25")},
        {purchaseListSig(), QStringLiteral("st=all|p=100|d=all")},
        {purchaseListSig(QStringLiteral("due"), QStringLiteral("month")),
         QStringLiteral("st=due|p=100|d=month")},
        {accountingViewSig(QStringLiteral("balanceSheet"), QDate(2026, 1, 1), QDate(2026, 3, 9)),
         QStringLiteral("balanceSheet|2026-01-01|2026-03-09|0|2000||none")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(ListCacheIdentityTest, IdentityNeedsABusinessAndAUser)
{
    EXPECT_FALSE(ListCache::Identity::current());
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 3));
    // A user id of 0 counts as no user, so a business alone gives no identity.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("logged_user_id"), 0));
    EXPECT_FALSE(ListCache::Identity::current());
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("logged_user_id"), 9));
    const auto id = ListCache::Identity::current();
    ASSERT_TRUE(id);
    // The last part is the hash of "false|" from the test above: no admin flag, then an empty
    // permission list.
    EXPECT_EQ(id->key, QStringLiteral("3|9|72085263866261cc"));
    EXPECT_EQ(id->fileName(), QStringLiteral("lc_3_9.json"));
}

// A flag counts as set when it is the number 1 or the text "1"; the row with the value true stays.
// Elements that are not objects pass through unchanged, so invoices 0, 3 and 4 remain.
TEST(ListCacheRowsTest, RowFiltersDropOnlyFlaggedMaps)
{
    const QJsonArray invoices{
        QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("is_quotation"), 0}},
        QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("is_quotation"), 1}},
        QJsonObject{{QStringLiteral("id"), 3}, {QStringLiteral("is_suspend"), QStringLiteral("1")}},
        QStringLiteral("not a map"),
        QJsonObject{{QStringLiteral("id"), 4}, {QStringLiteral("is_suspend"), true}}};
    EXPECT_EQ(visibleInvoiceRows(invoices), (QJsonArray{invoices[0], invoices[3], invoices[4]}));
    const QJsonArray feeds{QJsonObject{{QStringLiteral("status"), QStringLiteral("active")}},
                           QJsonObject{{QStringLiteral("status"), QStringLiteral("disconnected")}},
                           7};
    EXPECT_EQ(liveBankFeeds(feeds), (QJsonArray{feeds[0], feeds[2]}));
}

TEST_F(ListCacheTest, ReadsNeedTheSameSignatureAndKind)
{
    const QString sig = invoiceListSig();
    ListCache::put(QStringLiteral("invoices"), sig, rowsNamed(QStringLiteral("a")));
    ListCache::put(QStringLiteral("banking"), QStringLiteral("banking"),
                   QJsonObject{{QStringLiteral("accounts"), QJsonArray{}}});

    EXPECT_EQ(ListCache::get(QStringLiteral("invoices"), sig), rowsNamed(QStringLiteral("a")));
    // The page size is part of the signature, so asking for 50 rows misses the entry stored for
    // 100.
    InvoiceListSigArgs fifty;
    fifty.perPage = 50;
    EXPECT_FALSE(ListCache::get(QStringLiteral("invoices"), invoiceListSig(fifty)));
    // An array and an object are read by separate calls, and the wrong call finds nothing even
    // when key and signature match.
    EXPECT_FALSE(ListCache::getMap(QStringLiteral("invoices"), sig));
    EXPECT_FALSE(ListCache::get(QStringLiteral("banking"), QStringLiteral("banking")));
    EXPECT_TRUE(ListCache::getMap(QStringLiteral("banking"), QStringLiteral("banking")));
    EXPECT_TRUE(ListCache::isFresh(QStringLiteral("invoices"), sig));
    EXPECT_FALSE(ListCache::isFresh(QStringLiteral("invoices"), QStringLiteral("other")));

    // Invalidating takes the key alone, whatever signature the entry was stored with.
    ListCache::invalidate(QStringLiteral("invoices"));
    EXPECT_FALSE(ListCache::get(QStringLiteral("invoices"), sig));
}

TEST_F(ListCacheTest, AnEntryPutBeforeARestartIsRestoredButNotFresh)
{
    const QString sig = invoiceListSig();
    ListCache::put(QStringLiteral("invoices"), sig, rowsNamed(QStringLiteral("a"), 3));
    flush();
    restart();
    EXPECT_EQ(ListCache::get(QStringLiteral("invoices"), sig), rowsNamed(QStringLiteral("a"), 3));
    // Restored rows can be shown at once, but they are not reported as fresh, which sets them
    // apart from rows put during this run.
    EXPECT_FALSE(ListCache::isFresh(QStringLiteral("invoices"), sig));

    // A restore runs once per sign-in: a second call reads nothing again.
    ListCache::invalidate(QStringLiteral("invoices"));
    kbtest::wait(ListCache::restore());
    EXPECT_FALSE(ListCache::get(QStringLiteral("invoices"), sig));
}

struct AgeCase {
    const char* name;
    QString key;
    // The time that passes between the write and the next start.
    std::chrono::hours age;
    bool restored;
};

class ListCacheAgeTest : public ListCacheTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(ListCacheAgeTest, OnlyDayIndependentKeysOutliveTheirDayAndNothingOutlivesAWeek)
{
    const AgeCase& c = GetParam();
    ListCache::put(c.key, QStringLiteral("s"), rowsNamed(c.key));
    flush();
    // The clock moves before the restart, since the age is judged when the file is read back.
    kbtest::clock().advance(c.age);
    restart();
    EXPECT_EQ(ListCache::get(c.key, QStringLiteral("s")).has_value(), c.restored);
}

// Invoices come back on later days within the week, at 6 days but not at 8. The balance sheet
// depends on its day and is dropped on the next one. The case of 2 hours needs a test clock that
// starts early enough not to pass midnight.
INSTANTIATE_TEST_SUITE_P(
    Ages, ListCacheAgeTest,
    ::testing::Values(
        AgeCase{"InvoicesYesterday", QStringLiteral("invoices"), 24h, true},
        AgeCase{"BalanceSheetYesterday", QStringLiteral("acct_main_balanceSheet"), 24h, false},
        AgeCase{"BalanceSheetSameDay", QStringLiteral("acct_main_balanceSheet"), 2h, true},
        AgeCase{"InvoicesSixDays", QStringLiteral("invoices"), 6 * 24h, true},
        AgeCase{"InvoicesEightDays", QStringLiteral("invoices"), 8 * 24h, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListCacheTest, AChangeOfRightsDeletesTheFileAndRestoresNothing)
{
    // One round changes the permissions and keeps the admin flag, the other does the reverse, so
    // both are shown to count by themselves.
    for (const bool admin : {false, true}) {
        SCOPED_TRACE(admin ? "admin flag changed" : "permissions changed");
        signIn(false, QStringLiteral("sell.view,purchase.view"));
        restart();
        ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"),
                       rowsNamed(QStringLiteral("a")));
        flush();
        ASSERT_TRUE(QFile::exists(ownFile()));

        signIn(admin,
               admin ? QStringLiteral("sell.view,purchase.view") : QStringLiteral("sell.view"));
        // restart puts the file back after its forget, so it is the restore that finds the rights
        // differ and deletes it.
        restart();
        EXPECT_FALSE(ListCache::get(QStringLiteral("invoices"), QStringLiteral("s")));
        EXPECT_FALSE(QFile::exists(ownFile()));
    }
}

TEST_F(ListCacheTest, RestoreDeletesOtherUsersFilesAndBrokenOwnFile)
{
    // One file belongs to another user of the same business, the other to the same user number in
    // another business. A file without the cache's name pattern is left alone.
    writeRaw(path(QStringLiteral("lc_1_6.json")), "{}");
    writeRaw(path(QStringLiteral("lc_2_5.json")), "{}");
    writeRaw(path(QStringLiteral("notes.txt")), "kept");
    // The JSON breaks off in the middle, as after an interrupted write.
    writeRaw(ownFile(), "{\"v\":1,\"id\":");
    restart();
    EXPECT_EQ(QDir(ListCache::folder()).entryList(QDir::Files),
              QStringList{QStringLiteral("notes.txt")});
}

TEST_F(ListCacheTest, ABurstOfPutsCausesOneWriteThreeSecondsAfterTheLast)
{
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"), rowsNamed(QStringLiteral("a")));
    kbtest::clock().advance(500ms);
    ListCache::put(QStringLiteral("purchases"), QStringLiteral("s"),
                   rowsNamed(QStringLiteral("b")));
    kbtest::clock().advance(500ms);
    ListCache::put(QStringLiteral("held"), QStringLiteral("s"), rowsNamed(QStringLiteral("c")));
    // The puts come at 0, 500 and 1000 ms, so the write is due at 4000 ms. This stops at 3999.
    kbtest::clock().advance(2999ms);
    kbtest::processEvents();
    EXPECT_FALSE(QFile::exists(ownFile()));
    // One timer is pending and not three: a put moves the waiting write instead of adding another.
    EXPECT_EQ(kbtest::clock().pendingCount(), 1);

    kbtest::clock().advance(1ms);
    ASSERT_TRUE(kbtest::waitUntil([] { return !ListCache::writeBusy(); }));
    EXPECT_EQ(fileEntries().keys(), (QStringList{QStringLiteral("held"), QStringLiteral("invoices"),
                                                 QStringLiteral("purchases")}));
    EXPECT_EQ(kbtest::clock().pendingCount(), 0);
}

TEST_F(ListCacheTest, ActingForAClientNeitherWritesNorRestores)
{
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"),
                   rowsNamed(QStringLiteral("own")));
    flush();
    // The bytes are kept so that the checks below show the file was not written at all, not just
    // that it holds the same entry.
    const QByteArray own = read(ownFile());

    FirmContext::enter(2);
    EXPECT_FALSE(ListCache::get(QStringLiteral("invoices"), QStringLiteral("s"))); // cleared
    // A put still works in memory while acting for a client; the wait of 10 seconds is well past
    // the pause and must start no write.
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"),
                   rowsNamed(QStringLiteral("client")));
    EXPECT_FALSE(ListCache::persisting());
    kbtest::clock().advance(10s);
    kbtest::processEvents();
    EXPECT_FALSE(ListCache::writeBusy());
    EXPECT_EQ(read(ownFile()), own);

    kbtest::wait(ListCache::forget());
    writeRaw(ownFile(), own);
    // With the user's own file in place again, the restore must neither read it into the client's
    // session nor delete it.
    kbtest::wait(ListCache::restore());
    EXPECT_FALSE(ListCache::get(QStringLiteral("invoices"), QStringLiteral("s")));
    EXPECT_EQ(read(ownFile()), own);
}

TEST_F(ListCacheTest, EnteringOrLeavingAClientEmptiesMemoryAndScreenMemory)
{
    // Entering comes first because leaving needs the client that the first round entered. The
    // second round puts its rows while acting for that client.
    for (const bool entering : {true, false}) {
        ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"),
                       rowsNamed(QStringLiteral("a")));
        ScreenMemory::rememberTable(QStringLiteral("invoices"),
                                    TableMemory{QStringLiteral("x"), {}});
        if (entering) {
            FirmContext::enter(2);
        } else {
            FirmContext::leave();
        }
        EXPECT_FALSE(ListCache::get(QStringLiteral("invoices"), QStringLiteral("s")));
        EXPECT_FALSE(ScreenMemory::recallTable(QStringLiteral("invoices")));
    }
}

TEST_F(ListCacheTest, SignOutLeavesNoCacheFile)
{
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"), rowsNamed(QStringLiteral("a")));
    flush();
    writeRaw(path(QStringLiteral("lc_2_5.json")), "{}");
    // This put leaves a write waiting at the moment of the sign-out, which would bring the file
    // back if it still ran.
    ListCache::put(QStringLiteral("purchases"), QStringLiteral("s"),
                   rowsNamed(QStringLiteral("b")));

    kbtest::wait(CommonFunctions::logoutFunc(false));

    // The other business's file has to go too, not just the user's own.
    EXPECT_TRUE(
        QDir(ListCache::folder()).entryList({QStringLiteral("lc_*")}, QDir::Files).isEmpty());
    EXPECT_FALSE(ListCache::get(QStringLiteral("invoices"), QStringLiteral("s")));
    EXPECT_FALSE(ListCache::persisting());
    kbtest::clock().advance(10s); // the pending write was cancelled
    kbtest::processEvents();
    EXPECT_FALSE(ListCache::writeBusy());
    EXPECT_FALSE(QFile::exists(ownFile()));
}

TEST_F(ListCacheTest, AnEntryOverTheEntryLimitStaysInMemoryOnly)
{
    // Two million characters is past the limit for one entry, while the 1.4 million used in the
    // next test is within it. The entry is skipped and the rest of the file is still written.
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"), textOfSize(2'000'000));
    ListCache::put(QStringLiteral("purchases"), QStringLiteral("s"),
                   rowsNamed(QStringLiteral("b")));
    flush();
    EXPECT_EQ(fileEntries().keys(), QStringList{QStringLiteral("purchases")});
    EXPECT_TRUE(ListCache::get(QStringLiteral("invoices"), QStringLiteral("s")));
}

TEST_F(ListCacheTest, EntriesOverTheFileLimitAreLeftOutOldestFirst)
{
    ListCache::put(QStringLiteral("tiny"), QStringLiteral("s"), rowsNamed(QStringLiteral("t")));
    for (int i = 1; i <= 6; ++i) {
        // The step gives the entries different times, so oldest and newest are clear. Six of them
        // stay far below the 3 seconds after which a write would start.
        kbtest::clock().advance(1ms);
        ListCache::put(QStringLiteral("big%1").arg(i), QStringLiteral("s"), textOfSize(1'400'000));
    }
    flush();
    // Five of 1.4 M fit; the sixth newest does not, yet the small oldest one still does.
    QStringList keys = fileEntries().keys();
    keys.sort();
    // Five big entries take about 7.0 million characters and a sixth would make 8.4 million, so
    // big1 is left out. Filling goes on after it, which is how tiny gets in.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("big2"), QStringLiteral("big3"),
                                 QStringLiteral("big4"), QStringLiteral("big5"),
                                 QStringLiteral("big6"), QStringLiteral("tiny")}));
    // The allowance covers the text around the entries, which the limit does not count.
    EXPECT_LE(QFileInfo(ownFile()).size(), ListCache::kFileLimit + 200);
}

TEST_F(ListCacheTest, APutDuringTheRestoreWins)
{
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"),
                   rowsNamed(QStringLiteral("old")));
    flush();
    const QByteArray file = read(ownFile());
    kbtest::wait(ListCache::forget());
    writeRaw(ownFile(), file);

    auto restoring = ListCache::restore();
    // The second call overlaps the first. Neither is waited for before the put, so the file's
    // older rows arrive with a newer entry already in memory.
    auto alsoRestoring = ListCache::restore();
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"),
                   rowsNamed(QStringLiteral("new")));
    kbtest::wait(std::move(restoring));
    kbtest::wait(std::move(alsoRestoring));
    EXPECT_EQ(ListCache::get(QStringLiteral("invoices"), QStringLiteral("s")),
              rowsNamed(QStringLiteral("new")));
    // Being fresh shows that the entry is the one that was put and not a restored one.
    EXPECT_TRUE(ListCache::isFresh(QStringLiteral("invoices"), QStringLiteral("s")));
}

TEST_F(ListCacheTest, TheFileIsPrivateCompactAndNewestFirst)
{
    // Taken before the put, because the file stores the clock's milliseconds at that moment.
    const qint64 firstAt = kbtest::clock().nowMs();
    ListCache::put(QStringLiteral("purchases"), QStringLiteral("st=all"),
                   rowsNamed(QStringLiteral("p")));
    kbtest::clock().advance(1s);
    ListCache::put(QStringLiteral("banking"), QStringLiteral("banking"),
                   QJsonObject{{QStringLiteral("feeds"), QJsonArray{}}});
    flush();

    const QByteArray text = read(ownFile());
    // Compared as text because a parsed object would lose the order of the members, and the order
    // is part of what is checked.
    const QByteArray purchases =
        "\"purchases\":{\"sig\":\"st=all\",\"day\":\"2026-01-15\",\"at\":" +
        QByteArray::number(firstAt) + ",\"data\":[{\"id\":1,\"name\":\"p\"}]}";
    EXPECT_TRUE(text.startsWith("{\"v\":1,\"id\":\"1|5|")) << text.left(40).constData();
    EXPECT_TRUE(text.contains(purchases)) << text.constData();
    // Banking was put a second later, so it comes first in the file even though its key was stored
    // second.
    EXPECT_LT(text.indexOf("\"banking\":{\"sig\":\"banking\""), text.indexOf("\"purchases\":"));
    EXPECT_TRUE(text.endsWith("}}"));
    EXPECT_FALSE(text.contains(' '));
    // No temporary file may be left beside the finished one.
    EXPECT_FALSE(QFile::exists(ownFile() + QStringLiteral(".tmp")));
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(ownFile().toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(ListCache::folder().toStdString()).permissions(), fs::perms::owner_all);
}

// The debounce fires the write synchronously inside advance(); the write then waits for its
// worker until the event loop runs, so what follows happens while it is in flight.
TEST_F(ListCacheTest, AWriteFallingDueDuringAnotherRunsAfterIt)
{
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"),
                   rowsNamed(QStringLiteral("old")));
    kbtest::clock().advance(3s);
    ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"),
                   rowsNamed(QStringLiteral("new")));
    // The second write falls due while the first is still in flight. If it were dropped instead of
    // held back, the file would keep the old rows.
    kbtest::clock().advance(3s);
    ASSERT_TRUE(kbtest::waitUntil([] { return !ListCache::writeBusy(); }));
    EXPECT_EQ(fileEntries()
                  .value(QStringLiteral("invoices"))
                  .toObject()
                  .value(QStringLiteral("data"))
                  .toArray(),
              rowsNamed(QStringLiteral("new")));
}

TEST_F(ListCacheTest, ASignOutOrAChangeOfRightsDuringAWriteLeavesNoFile)
{
    for (const bool signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "sign-out" : "rights changed");
        signIn(false, QStringLiteral("sell.view,purchase.view"));
        restart();
        ListCache::put(QStringLiteral("invoices"), QStringLiteral("s"),
                       rowsNamed(QStringLiteral("a")));
        kbtest::clock().advance(3s);
        // Checks that the write really is in flight; otherwise the rest would test a finished
        // write.
        ASSERT_TRUE(ListCache::writeBusy());
        if (signOut) {
            kbtest::wait(ListCache::forget());
        } else {
            // This changes the preferences without calling the cache, so the running write has to
            // notice by itself that the rights are no longer the ones it started with.
            signIn(true, QStringLiteral("sell.view,purchase.view"));
        }
        // The file is checked after the write has ended, since a write still running could create
        // it later.
        ASSERT_TRUE(kbtest::waitUntil([] { return !ListCache::writeBusy(); }));
        EXPECT_FALSE(QFile::exists(ownFile()));
    }
}
