// Runs the KavroBooks program itself on the offscreen platform.

#include "books_backend/books_backend.h"
#include "harness.h"
#include "platform/qt_platform.h"
#include "platform/sqlite_preference_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The books stand-in of this test process: the program asks it for updates before routing.
QString standInBooksUrl()
{
    // Started on the first call and shared by every program this process launches. It is not
    // deleted, so it keeps its address until the process ends.
    static books::BooksBackend* backend = [] {
        auto* b = new books::BooksBackend;
        b->start();
        return b;
    }();
    return backend->baseUrl();
}

QProcessEnvironment programEnvironment(const QString& dataDir)
{
    // Starts from the full environment, so the program keeps what it needs to run, and replaces
    // just the entries below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVROBOOKS_BOOKS_URL"), standInBooksUrl());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KAVROBOOKS_DATA_DIR"), dataDir);
    // Never the user's keyring: no session bus, and a service name of our own.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    // A new id on each call, so two programs started side by side do not share a keyring service.
    env.insert(QStringLiteral("KAVROBOOKS_KEYCHAIN_SERVICE"),
               QStringLiteral("kb-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    return env;
}

// The program, started with its output gathered line by line.
class Program {
public:
    // The environment and channel mode have to be set before start() to apply to this process.
    Program(const QString& dataDir, const QStringList& args)
    {
        m_process.setProcessEnvironment(programEnvironment(dataDir));
        // Joins standard output and error in one stream, so a line is found whichever channel it
        // was written to.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(kbtest::programPath(), args);
    }
    // Also ends the program when a failed ASSERT leaves the test early.
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool waitForLine(const QString& line, std::chrono::milliseconds timeout = 20s)
    {
        // Matches a whole line, not a part of one, so callers must pass the exact text.
        return kbtest::waitUntil([&] { return lines().contains(line); }, timeout);
    }

    QStringList lines()
    {
        // readAll() returns just what arrived since the last call, so the text is gathered in
        // m_output and split afresh. The last element may be an unfinished line: "abc\nde" gives
        // "abc" and "de", and "de" completes on a later call.
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output.split(QLatin1Char('\n'));
    }

    void stop()
    {
        // A kill gives the program no chance to save on exit, so what a test then finds on disk
        // was written while it ran. The wait makes sure it has gone before its files are read.
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QString m_output;
};

TEST(Program, StartsInOrderThenShowsTheSplashAndSignIn)
{
    QTemporaryDir data;
    // A till of the earlier preference file: the program imports it on its first start.
    const QString jsonFile = QDir(data.path()).filePath(QStringLiteral("preferences.json"));
    {
        QFile json(jsonFile);
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        // Each value is stored with a type tag, as in "b" for true. The enclosing block closes the
        // file before the program starts.
        json.write(R"({"payment_in_progress": ["b", true],
                       "payment_invoice_ref": ["s", "INV-7"],
                       "payment_started_at": ["s", "2026-01-15T09:58:00.000"]})");
    }

    Program program(data.path(), {});
    // Waits for the last of the expected lines, so the earlier ones must already be in the output
    // when it is copied.
    ASSERT_TRUE(program.waitForLine(QStringLiteral("🔵 checkLoginStatus: checkDB returned false")))
        << qPrintable(program.lines().join(QLatin1Char('\n')));
    const QStringList lines = program.lines();
    program.stop();

    const QStringList inOrder = {
        QStringLiteral("BuildConfig: cloudMessaging=true, errorReporting=true, serverStartup=true"),
        QStringLiteral("✅ Product: KavroBooks"),
        QStringLiteral(
            "[STARTUP] ⚠️ Incomplete payment detected from previous session. Invoice "
            "ref: INV-7 — started at: 2026-01-15T09:58:00.000. Verify this transaction "
            "on the server before retaking payment."),
        QStringLiteral("🚀 [STARTUP] reaching runApp()"),
        QStringLiteral("🔵 fetchSec: done (timer armed)"),
        QStringLiteral("🔵 fetchSec: delay done, calling checkLoginStatus"),
        QStringLiteral("🔵 checkLoginStatus: checkDB returned false"),
    };
    // Starts at -1 so that the first line may stand at index 0. indexOf() gives -1 for a missing
    // line, which is never greater than `last`, so one check catches both a missing line and a
    // wrong order.
    qsizetype last = -1;
    for (const QString& expected : inOrder) {
        const qsizetype at = lines.indexOf(expected);
        ASSERT_GT(at, last) << qPrintable(expected);
        last = at;
    }
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("second window")));

    // The marker's removal is awaited before the root view, so it is on disk by now.
    SqlitePreferenceStore after(QDir(data.path()).filePath(QStringLiteral("preferences.sqlite")));
    EXPECT_FALSE(after.contains(QStringLiteral("payment_in_progress")));
    EXPECT_FALSE(after.contains(QStringLiteral("payment_invoice_ref")));
    // The imported file must still be there under its new suffix.
    EXPECT_TRUE(QFile::exists(jsonFile + QStringLiteral(".imported")));
}

TEST(Program, SecondWindowsShowTheirAppOnly)
{
    QTemporaryDir data;
    // Both programs run at once on the same data folder: one with a page payload, the other with
    // an id alone, which must fall back to the customer display.
    Program page(data.path(),
                 {QStringLiteral("multi_window"), QStringLiteral("1"),
                  QStringLiteral(R"({"kind":"retail_page","module":"sales","sub_tab":"invoices",)"
                                 R"("title":"Invoices"})")});
    Program display(data.path(), {QStringLiteral("multi_window"), QStringLiteral("2")});
    EXPECT_TRUE(page.waitForLine(QStringLiteral("[STARTUP] second window 1: page sales/invoices")));
    EXPECT_TRUE(display.waitForLine(QStringLiteral("[STARTUP] second window 2: customer display")));
    // These lines belong to the main window's start, so neither process may print them.
    for (Program* p : {&page, &display}) {
        const QString out = p->lines().join(QLatin1Char('\n'));
        EXPECT_FALSE(out.contains(QStringLiteral("reaching runApp")));
        EXPECT_FALSE(out.contains(QStringLiteral("BuildConfig:")));
    }
}

// The process whose command line holds `marker`, if one runs.
std::optional<pid_t> processWith(const QString& marker)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& e : entries) {
        bool isPid = false;
        const pid_t pid = e.toInt(&isPid);
        // /proc also holds folders that are not processes; their names are not numbers.
        if (!isPid) {
            continue;
        }
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(e));
        // A process may end between the listing and this read; the open then fails and it is
        // passed over. The arguments are parted by zero bytes, which does not hinder the search as
        // long as the marker lies within one argument.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker.toUtf8())) {
            return pid;
        }
    }
    return std::nullopt;
}

// Gives 0 when the process has gone or its entry cannot be split, which is no real parent's id
// here.
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // "pid (name) state ppid ..."; the name may hold spaces, so read after the last ')'.
    const QByteArray text = stat.readAll();
    // For "42 (my app) S 7 ..." the text after ") " is "S 7 ...", so field 0 is the state and
    // field 1 the parent, 7.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : 0;
}

TEST(Program, ASecondWindowIsAProcessOfItsOwn)
{
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("KAVROBOOKS_DATA_DIR");
    // open() takes no environment, so the variable is set on this process for the new one to
    // inherit, and put back right after.
    qputenv("KAVROBOOKS_DATA_DIR", data.path().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");

    // Travels in the payload and so lands on the command line, where processWith() can find this
    // one process among any others.
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ProcessSecondWindows windows(kbtest::programPath());
    const QString error =
        windows.open(3, QStringLiteral(R"({"kind":"customer_display","marker":"%1"})").arg(marker));
    qputenv("KAVROBOOKS_DATA_DIR", oldData);
    ASSERT_EQ(error, QString());

    std::optional<pid_t> pid;
    // The assignment inside the condition keeps the id found for the checks below.
    ASSERT_TRUE(kbtest::waitUntil([&] { return (pid = processWith(marker)).has_value(); }));
    // Detached: not our child, so it does not end with the window that opened it.
    EXPECT_NE(parentOf(*pid), getpid());
    // The condition is never true, so this simply waits 300 ms, time for a process that would exit
    // early to do so.
    kbtest::waitUntil([] { return false; }, 300ms);
    // The same id proves that the process is still running and was not replaced by another.
    EXPECT_EQ(processWith(marker), pid);
    ::kill(*pid, SIGKILL);
}

} // namespace
