/*
 * Tests the SQLite preference store against its file: the one-time import of the older JSON, file
 * permissions, failed and delayed commits, changes made by other stores, and survival of a killed
 * writer. A write alters memory at once and is committed later, so tests await its result and,
 * where the file matters, open a second store to see what it holds. Lock contention comes from
 * WriteLockHolder, a raw SQLite connection. The kill test starts this same program as a child,
 * collects the writes it reports and checks them after each kill.
 */
#include "harness.h"
#include "platform/sqlite_preference_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

QString sqlitePrefsPath()
{
    return QDir(kbtest::home()).filePath(QStringLiteral("data/preferences.sqlite"));
}

QString jsonPrefsPath()
{
    return QDir(kbtest::home()).filePath(QStringLiteral("data/preferences.json"));
}

// A failed ASSERT leaves only this helper, not the calling test. The file is flushed and closed
// when `f` goes out of scope, before a store opens it.
void writeJsonPrefs(const QByteArray& text)
{
    QDir().mkpath(QFileInfo(jsonPrefsPath()).absolutePath());
    QFile f(jsonPrefsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A second connection to the file that holds its write lock while it lives.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first
        // write and hold nobody up. `m_locked` keeps this outcome, and release() does not change
        // it.
        m_locked = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLockHolder() { release(); }
    bool locked() const { return m_locked; }
    // Ends the transaction and closes the connection. Clearing the pointer makes a second call,
    // such as the destructor's after an early release, do nothing.
    void release()
    {
        if (m_db) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(m_db);
            m_db = nullptr;
        }
    }

private:
    sqlite3* m_db = nullptr;
    bool m_locked = false;
};

// The earlier JSON format, every value type, imported whole: the file is then renamed, kept.
TEST(SqlitePreferenceImport, JsonOfEveryTypeRoundTripsAndIsKept)
{
    // Each entry is a type tag with its value, and integers are text: 1099511627776 is 2^40. The
    // last two have an unknown tag and an unreadable integer.
    writeJsonPrefs(R"({
        "flag": ["b", true],
        "off": ["b", false],
        "bid": ["i", "1099511627776"],
        "neg": ["i", "-7"],
        "rate": ["d", 0.1],
        "whole": ["d", 3],
        "name": ["s", "Grüße, \"quoted\""],
        "empty": ["s", ""],
        "list": ["l", ["a,b", ""]],
        "none": ["l", []],
        "Redeemed Points Amount": ["i", "250"],
        "odd shape": ["x", 1],
        "bad int": ["i", "twelve"]
    })");
    {
        SqlitePreferenceStore store(sqlitePrefsPath(), jsonPrefsPath());
        EXPECT_TRUE(store.lastError().isEmpty()) << store.lastError().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(jsonPrefsPath()));
    EXPECT_TRUE(QFileInfo::exists(jsonPrefsPath() + QStringLiteral(".imported")));

    // A new store reads the values from its own file; the import does not run again.
    SqlitePreferenceStore store(sqlitePrefsPath(), jsonPrefsPath());
    EXPECT_EQ(store.getBool(QStringLiteral("flag")), true);
    EXPECT_EQ(store.getBool(QStringLiteral("off")), false);
    EXPECT_EQ(store.getInt(QStringLiteral("bid")), qint64(1) << 40);
    EXPECT_EQ(store.getInt(QStringLiteral("neg")), -7);
    EXPECT_EQ(store.getDouble(QStringLiteral("rate")), 0.1);
    EXPECT_EQ(store.getDouble(QStringLiteral("whole")), 3.0);
    EXPECT_EQ(store.getString(QStringLiteral("name")), QStringLiteral("Grüße, \"quoted\""));
    EXPECT_EQ(store.getString(QStringLiteral("empty")), QString());
    EXPECT_EQ(store.getStringList(QStringLiteral("list")),
              (QStringList{QStringLiteral("a,b"), QString()}));
    EXPECT_EQ(store.getStringList(QStringLiteral("none")), QStringList());
    EXPECT_EQ(store.getInt(QStringLiteral("Redeemed Points Amount")), 250);
    // Entries the earlier store never read are not made up now.
    EXPECT_FALSE(store.contains(QStringLiteral("odd shape")));
    EXPECT_FALSE(store.contains(QStringLiteral("bad int")));
    // 13 entries less the two that cannot be read.
    EXPECT_EQ(store.keys().size(), 11);
}

TEST(SqlitePreferenceImport, CorruptJsonIsKeptAsideAndTheStoreStartsEmpty)
{
    writeJsonPrefs("{\"flag\": [\"b\", tru");
    SqlitePreferenceStore store(sqlitePrefsPath(), jsonPrefsPath());
    EXPECT_TRUE(store.lastError().isEmpty());
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(jsonPrefsPath()));
    QFile aside(jsonPrefsPath() + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"flag\": [\"b\", tru"));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("kept aside as")));
    EXPECT_TRUE(kbtest::wait(store.setBool(QStringLiteral("flag"), true)));
}

// A JSON file that reappears after the import is not imported over newer values.
TEST(SqlitePreferenceImport, ImportsOnlyOnce)
{
    writeJsonPrefs(R"({"a": ["s", "old"]})");
    {
        SqlitePreferenceStore store(sqlitePrefsPath(), jsonPrefsPath());
        ASSERT_TRUE(kbtest::wait(store.setString(QStringLiteral("a"), QStringLiteral("new"))));
    }
    writeJsonPrefs(R"({"a": ["s", "old"]})");
    SqlitePreferenceStore store(sqlitePrefsPath(), jsonPrefsPath());
    EXPECT_EQ(store.getString(QStringLiteral("a")), QStringLiteral("new"));
    EXPECT_TRUE(QFileInfo::exists(jsonPrefsPath()));
}

TEST(SqlitePreferenceStore, FileIsOwnerOnly)
{
    SqlitePreferenceStore store(sqlitePrefsPath());
    ASSERT_TRUE(kbtest::wait(store.setInt(QStringLiteral("a"), 1)));
    // The write-ahead log holds stored values just as the main file does, so it needs the same
    // limits. It is looked at while the store is open, since SQLite normally removes it when the
    // last connection closes.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        const QFileInfo info(sqlitePrefsPath() + suffix);
        ASSERT_TRUE(info.exists()) << suffix.toStdString();
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                        QFile::WriteOther),
                  QFile::Permissions()) << suffix.toStdString();
    }
}

// A commit that fails leaves memory as the file is, emits no change and reports false; the
// write of the next turn, queued behind it, still stands.
TEST(SqlitePreferenceStore, FailedCommitRollsMemoryBack)
{
    SqlitePreferenceStore store(sqlitePrefsPath());
    ASSERT_TRUE(kbtest::wait(store.setString(QStringLiteral("a"), QStringLiteral("kept"))));
    ASSERT_TRUE(kbtest::wait(store.setInt(QStringLiteral("gone"), 1)));
    QStringList changes;
    QObject::connect(&store, &PreferenceStore::changed, [&](const QString& k) { changes << k; });

    // A short wait makes the commit give up after about 100 ms while the holder below keeps the
    // lock.
    store.setBusyTimeout(100);
    WriteLockHolder lock(sqlitePrefsPath());
    ASSERT_TRUE(lock.locked());
    // Both are queued in one turn, so a single failed commit has to undo the overwrite and the
    // removal together.
    auto write = store.setString(QStringLiteral("a"), QStringLiteral("lost"));
    auto removal = store.remove(QStringLiteral("gone"));
    EXPECT_EQ(store.getString(QStringLiteral("a")), QStringLiteral("lost")); // memory at once
    EXPECT_FALSE(kbtest::wait(std::move(write)));
    EXPECT_FALSE(kbtest::wait(std::move(removal)));
    EXPECT_EQ(store.getString(QStringLiteral("a")), QStringLiteral("kept"));
    EXPECT_EQ(store.getInt(QStringLiteral("gone")), 1);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_FALSE(store.lastError().isEmpty());

    lock.release();
    ASSERT_TRUE(kbtest::wait(store.setString(QStringLiteral("b"), QStringLiteral("later"))));
    // The list holds b alone: the undone changes to a and gone are not announced late either.
    EXPECT_EQ(changes, QStringList{QStringLiteral("b")});
    SqlitePreferenceStore reopened(sqlitePrefsPath());
    EXPECT_EQ(reopened.getString(QStringLiteral("a")), QStringLiteral("kept"));
    EXPECT_EQ(reopened.getInt(QStringLiteral("gone")), 1);
    EXPECT_EQ(reopened.getString(QStringLiteral("b")), QStringLiteral("later"));
}

// Another process writing holds the lock a while: the commit waits for it rather than failing.
TEST(SqlitePreferenceStore, WaitsForAnotherWriter)
{
    SqlitePreferenceStore store(sqlitePrefsPath());
    ASSERT_TRUE(kbtest::wait(store.setInt(QStringLiteral("a"), 1)));
    auto lock = std::make_unique<WriteLockHolder>(sqlitePrefsPath());
    ASSERT_TRUE(lock->locked());
    // The lock is let go after 300 ms, from another thread because this one is busy in the wait.
    std::thread releaser([&lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock->release();
    });
    const bool ok = kbtest::wait(store.setInt(QStringLiteral("a"), 2));
    // Joined before anything is checked: `lock` must outlive the thread that uses it, and
    // destroying a joinable std::thread ends the program.
    releaser.join();
    EXPECT_TRUE(ok) << store.lastError().toStdString();
}

// What another store on the file commits reaches this one's memory on its own, with `changed`.
TEST(SqlitePreferenceStore, OtherWritersReachMemoryWithChanges)
{
    SqlitePreferenceStore mine(sqlitePrefsPath());
    ASSERT_TRUE(kbtest::wait(mine.setString(QStringLiteral("gone"), QStringLiteral("x"))));
    ASSERT_TRUE(kbtest::wait(mine.setString(QStringLiteral("same"), QStringLiteral("y"))));
    QStringList changes;
    QObject::connect(&mine, &PreferenceStore::changed, [&](const QString& k) { changes << k; });
    {
        SqlitePreferenceStore other(sqlitePrefsPath());
        auto a = other.setInt(QStringLiteral("server_port"), 19092);
        auto b = other.remove(QStringLiteral("gone"));
        ASSERT_TRUE(kbtest::wait(std::move(a)));
        ASSERT_TRUE(kbtest::wait(std::move(b)));
    }
    // Nothing calls reload() here; the loop just gives `mine` time to notice the commit. The test
    // does not count on an order of the two signals, hence the sort.
    EXPECT_TRUE(kbtest::waitUntil([&] { return changes.size() >= 2; }));
    EXPECT_EQ(mine.getInt(QStringLiteral("server_port")), 19092);
    EXPECT_FALSE(mine.contains(QStringLiteral("gone")));
    changes.sort();
    EXPECT_EQ(changes, (QStringList{QStringLiteral("gone"), QStringLiteral("server_port")}));
}

TEST(SqlitePreferenceStore, KeysInRangeAreOrderedAndBounded)
{
    SqlitePreferenceStore store(sqlitePrefsPath());
    for (const char* key : {"12price", "products", "9", "0", ":x", "12", "/"}) {
        kbtest::wait(store.setString(QString::fromLatin1(key), QStringLiteral("v")));
    }
    // Bounds are compared as text. '/' comes just before '0' and ':' just after '9', so the range
    // picks keys that begin with a digit, and 12 sorts before 9 for the same reason. :x lies
    // beyond the upper bound.
    EXPECT_EQ(store.keysInRange(QStringLiteral("0"), QStringLiteral(":")),
              (QStringList{QStringLiteral("0"), QStringLiteral("12"), QStringLiteral("12price"),
                           QStringLiteral("9")}));
}

// Holds the database path for the child. Unset in an ordinary run, which makes the child test skip
// itself.
const char* const kKillChildVar = "KB_PREFS_KILL_CHILD_FILE";
constexpr int kKillKeys = 40;

// The value written the n-th time: its number, then a body long enough to span pages.
QString killValue(int n)
{
    // For n = 83: "83:" and then 1583 letters f, as 83 % 26 = 5. The whole value follows from its
    // number, so a reader can rebuild it and spot a torn one.
    return QString::number(n) + QLatin1Char(':') + QString(1500 + n % 700, QChar(u'a' + n % 26));
}

// Child mode: writes keys in a loop, reporting each write once its await resolved.
TEST(SqlitePreferenceKill, ChildWritesUntilKilled)
{
    const QString file = qEnvironmentVariable(kKillChildVar);
    if (file.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of KilledWriterLosesNoAwaitedWrite";
    }
    SqlitePreferenceStore store(file);
    // Goes on from where the last child stopped, so write numbers keep rising from round to round.
    int n = store.getInt(QStringLiteral("next")).value_or(0);
    for (;; ++n) {
        const QString key = QStringLiteral("k%1").arg(n % kKillKeys);
        const QString value = killValue(n);
        // The value and the next number are queued in one turn and so committed together; a
        // restart should not find one without the other.
        auto a = store.setString(key, value);
        auto b = store.setInt(QStringLiteral("next"), n + 1);
        const bool okA = kbtest::wait(std::move(a));
        const bool okB = kbtest::wait(std::move(b));
        ASSERT_TRUE(okA && okB);
        std::printf("done %d\n", n);
        // Output to a pipe is buffered, and a killed process would take unflushed lines with it.
        std::fflush(stdout);
    }
}

// A writer killed at random points, 20 times over: every write whose await resolved is found
// after the restart, and no value is torn.
TEST(SqlitePreferenceKill, KilledWriterLosesNoAwaitedWrite)
{
    const QString file = sqlitePrefsPath();
    QMap<int, int> lastAcked; // key index -> last acknowledged write number
    for (int round = 0; round < 20; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kKillChildVar), file);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SqlitePreferenceKill.ChildWritesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray out;
        const auto readLines = [&] { out += child.readAllStandardOutput(); };
        // Some rounds die before the first write, most in the middle of one. Every other round
        // counts its delay from the child's first acknowledged write, so a slow start on a busy
        // machine cannot leave every round without one.
        const bool fromFirstAck = round % 2 == 1;
        const auto delay = std::chrono::milliseconds(QRandomGenerator::global()->bounded(300));
        std::optional<std::chrono::steady_clock::time_point> until;
        if (!fromFirstAck) {
            until = std::chrono::steady_clock::now() + delay;
        }
        // Ends at the chosen moment, early if the child quits by itself, or after 10 seconds.
        // Output is read on each pass, as odd rounds learn from it when their delay of 0 to 299 ms
        // may start.
        kbtest::waitUntil(
            [&] {
                readLines();
                if (!until && out.contains("done ")) {
                    until = std::chrono::steady_clock::now() + delay;
                }
                return (until && std::chrono::steady_clock::now() >= *until) ||
                       child.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(10));
        // A child no longer running here stopped before it was killed, so its error output is
        // shown.
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForFinished());
        // Lines reported just before the kill may still be in the pipe.
        readLines();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("done ")) {
                const int n = line.mid(5).toInt();
                // Later lines overwrite earlier ones: "done 43" and then "done 83" leave 83 under
                // key 3.
                lastAcked[n % kKillKeys] = n;
            }
        }

        SqlitePreferenceStore after(file);
        ASSERT_TRUE(after.lastError().isEmpty()) << after.lastError().toStdString();
        for (auto it = lastAcked.cbegin(); it != lastAcked.cend(); ++it) {
            const std::optional<QString> v = after.getString(QStringLiteral("k%1").arg(it.key()));
            ASSERT_TRUE(v.has_value()) << "round " << round << " key " << it.key();
            const int n = v->section(QLatin1Char(':'), 0, 0).toInt();
            // A higher number is fine: the child may have committed write 83 and died before
            // reporting it, while 43 was the last one heard of.
            EXPECT_GE(n, it.value()) << "round " << round << ": an awaited write was lost";
            EXPECT_EQ(*v, killValue(n)) << "round " << round << ": a torn value";
        }
    }
    // Without this, a run in which no write was ever reported would pass with nothing checked.
    EXPECT_FALSE(lastAcked.isEmpty());
}

} // namespace
