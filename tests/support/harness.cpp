/*
 * Gives each test its own set of in-memory services and a home folder, and captures the log lines
 * it produces. installHarness hooks a message handler into Qt and a listener into GoogleTest; the
 * listener's start event builds one context and registers the services in the platform registry,
 * where the code under test finds them. The accessor functions hand a test those same objects, so
 * it can prepare or inspect what the code uses. When a test ends, pending work is drained before
 * the services are dropped. The rest are helpers for waiting on the event loop, searching files
 * and running outside programs.
 */
#include "harness.h"

#include "build_info.h"
#include "platform/folder_services.h"
#include "platform/platform_services.h"
#include "services/books_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace kbtest {
namespace {

// Shares ownership of the services with the registry, so they outlive resetRegistry and go only
// when the context does. `home` comes first because members are destroyed in reverse order: the
// folder is removed after the context has let go of the services.
struct TestContext {
    std::unique_ptr<QTemporaryDir> home;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<MemoryPreferenceStore> prefs;
    std::shared_ptr<MemoryHostResolver> resolver;
    std::shared_ptr<MemorySecureStore> secure;
    std::shared_ptr<MemoryWindowManager> windowManager;
    std::shared_ptr<MemoryScreenList> screenList;
    std::shared_ptr<MemorySecondWindows> secondWindows;
    std::shared_ptr<MemoryUrlOpener> urlOpener;
    std::shared_ptr<MemoryFilePicker> filePicker;
    std::shared_ptr<MemoryPasteboard> pasteboard;
    std::shared_ptr<MemoryAppRestart> appRestart;
    std::shared_ptr<MemoryPackageInfo> packageInfo;
    std::shared_ptr<MemoryNetworkInfo> networkInfo;
    std::shared_ptr<MemorySound> sound;
    std::shared_ptr<MemoryCodeScanner> codeScanner;
    std::shared_ptr<MemorySharing> sharing;
    std::shared_ptr<MemoryUsbPrinter> usbPrinter;
    std::shared_ptr<MemoryBluetoothPrinter> bluetoothPrinter;
    std::shared_ptr<RootedAppFolders> folders;
    std::shared_ptr<DirectoryAssets> assets;
};

std::unique_ptr<TestContext>& current()
{
    static std::unique_ptr<TestContext> ctx;
    return ctx;
}

// Using an accessor outside a test, for example from a static initializer, aborts the program here
// instead of dereferencing null.
TestContext& ctx()
{
    if (!current()) {
        qFatal("kbtest: no test is running");
    }
    return *current();
}

// Guards g_logs, since Qt may call the message handler from any thread.
QMutex g_logMutex;
QStringList g_logs;
QtMessageHandler g_previousHandler = nullptr;
bool g_echoLogs = false;

// The lock covers only the append, so forwarding a message never holds up another thread that logs
// or reads the lines.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_logs << msg;
    }
    if (g_echoLogs && g_previousHandler) {
        g_previousHandler(type, context, msg);
    }
}

// Child processes started later inherit these variables too. Each subfolder is created before its
// variable names it, so code can write there straight away.
void setHomeEnvironment(const QString& root)
{
    const auto sub = [&](const char* name) {
        const QString p = QDir(root).filePath(QString::fromLatin1(name));
        QDir().mkpath(p);
        return p.toLocal8Bit();
    };
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", sub(".config"));
    qputenv("XDG_DATA_HOME", sub(".local/share"));
    qputenv("XDG_CACHE_HOME", sub(".cache"));
    qputenv("XDG_STATE_HOME", sub(".local/state"));
    qputenv("TMPDIR", sub("tmp"));
}

// Runs the event loop for a short real time, enough for loopback replies and zero-length timers.
void settleLateWork()
{
    QDeadlineTimer deadline(std::chrono::milliseconds(30));
    do {
        // processEvents alone may leave deleteLater requests pending when no event loop is
        // running, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    } while (!deadline.hasExpired());
}

// GoogleTest sends the start event before it constructs the fixture and the end event after it
// destroys it, so fixture constructors and destructors may use the accessors as well.
class HarnessListener final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        auto c = std::make_unique<TestContext>();
        c->home = std::make_unique<QTemporaryDir>();
        const QString root = c->home->path();
        setHomeEnvironment(root);

        c->clock = std::make_shared<FakeClock>();
        c->prefs = std::make_shared<MemoryPreferenceStore>();
        c->secure = std::make_shared<MemorySecureStore>();
        c->windowManager = std::make_shared<MemoryWindowManager>();
        c->screenList = std::make_shared<MemoryScreenList>();
        c->secondWindows = std::make_shared<MemorySecondWindows>();
        c->urlOpener = std::make_shared<MemoryUrlOpener>();
        c->filePicker = std::make_shared<MemoryFilePicker>();
        c->pasteboard = std::make_shared<MemoryPasteboard>();
        c->appRestart = std::make_shared<MemoryAppRestart>();
        c->packageInfo = std::make_shared<MemoryPackageInfo>();
        c->networkInfo = std::make_shared<MemoryNetworkInfo>();
        c->sound = std::make_shared<MemorySound>();
        c->codeScanner = std::make_shared<MemoryCodeScanner>();
        c->sharing = std::make_shared<MemorySharing>();
        c->usbPrinter = std::make_shared<MemoryUsbPrinter>();
        c->bluetoothPrinter = std::make_shared<MemoryBluetoothPrinter>();
        c->folders = std::make_shared<RootedAppFolders>(QDir(root).filePath(QStringLiteral("app")));
        c->assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));

        PlatformServices& r = platform::registry();
        r.clock = c->clock;
        r.preferences = c->prefs;
        r.secureStore = c->secure;
        r.windowManager = c->windowManager;
        r.screenList = c->screenList;
        r.secondWindows = c->secondWindows;
        r.urlOpener = c->urlOpener;
        r.filePicker = c->filePicker;
        // One object fills both slots, so filePicker() controls file choices made through either.
        r.fileSelector = c->filePicker;
        r.pasteboard = c->pasteboard;
        r.appRestart = c->appRestart;
        r.packageInfo = c->packageInfo;
        r.networkInfo = c->networkInfo;
        r.sound = c->sound;
        r.codeScanner = c->codeScanner;
        r.sharing = c->sharing;
        r.usbPrinter = c->usbPrinter;
        r.bluetoothPrinter = c->bluetoothPrinter;
        r.appFolders = c->folders;
        r.assets = c->assets;

        c->resolver = std::make_shared<MemoryHostResolver>();
        platform::setHostResolver(c->resolver);
        // A screen that reads the books without a test's stand-in reaches nothing beyond this
        // computer: the built-in address is a closed port on loopback.
        BooksServer::setDefaultBaseUrl(QStringLiteral("http://127.0.0.1:9/connector/api/"));

        // From here on the accessors work. Clearing the log afterwards drops lines written during
        // this setup or since the previous test.
        current() = std::move(c);
        clearLogs();
    }

    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        // Let deleteLater, queued calls and replies still on their way (work a test started but
        // did not await) finish before its services go, then drop the singletons while the
        // services are still there for whatever their teardown resumes.
        settleLateWork();
        platform::runResetHooks();
        // Reset hooks can queue deletions and calls of their own; this second drain runs them
        // while the services are still registered.
        settleLateWork();
        platform::resetRegistry();
        // With echo on, the lines were already forwarded as they came, so they are not printed
        // again.
        if (info.result() && info.result()->Failed() && !g_echoLogs) {
            QMutexLocker lock(&g_logMutex);
            if (!g_logs.isEmpty()) {
                fprintf(stderr, "---- log lines of the failed test ----\n");
                for (const QString& line : std::as_const(g_logs)) {
                    fprintf(stderr, "%s\n", qPrintable(line));
                }
            }
        }
        current().reset();
    }
};

} // namespace

QString home()
{
    return ctx().home->path();
}

// The reference, like those from the accessors below, belongs to the current test and must not be
// kept past its end.
FakeClock& clock()
{
    return *ctx().clock;
}
MemoryPreferenceStore& prefs()
{
    return *ctx().prefs;
}
MemorySecureStore& secureStore()
{
    return *ctx().secure;
}
MemoryWindowManager& windowManager()
{
    return *ctx().windowManager;
}
MemoryScreenList& screenList()
{
    return *ctx().screenList;
}
MemorySecondWindows& secondWindows()
{
    return *ctx().secondWindows;
}
MemoryUrlOpener& urlOpener()
{
    return *ctx().urlOpener;
}
MemoryFilePicker& filePicker()
{
    return *ctx().filePicker;
}
MemoryPasteboard& pasteboard()
{
    return *ctx().pasteboard;
}
MemoryAppRestart& appRestart()
{
    return *ctx().appRestart;
}
MemoryPackageInfo& packageInfo()
{
    return *ctx().packageInfo;
}
MemoryNetworkInfo& networkInfo()
{
    return *ctx().networkInfo;
}
MemorySound& sound()
{
    return *ctx().sound;
}
MemoryCodeScanner& codeScanner()
{
    return *ctx().codeScanner;
}
MemorySharing& sharing()
{
    return *ctx().sharing;
}
MemoryUsbPrinter& usbPrinter()
{
    return *ctx().usbPrinter;
}
MemoryBluetoothPrinter& bluetoothPrinter()
{
    return *ctx().bluetoothPrinter;
}
MemoryHostResolver& hostResolver()
{
    return *ctx().resolver;
}
RootedAppFolders& appFolders()
{
    return *ctx().folders;
}
DirectoryAssets& assets()
{
    return *ctx().assets;
}

// clock() still returns the fake clock, but moving it no longer affects code that reads the
// registry. The next test start registers a fake one again.
void useSystemClock()
{
    platform::registry().clock = std::make_shared<SystemClock>();
}

// Context and registry change together so that assets() and the code under test agree. A reference
// taken from assets() earlier may dangle after this call.
void useAssetsDir(const QString& dir)
{
    ctx().assets = std::make_shared<DirectoryAssets>(dir);
    platform::registry().assets = ctx().assets;
}

QStringList logs()
{
    QMutexLocker lock(&g_logMutex);
    return g_logs;
}

// Matches a whole message: "saved" does not match a logged "saved 3 rows", while loggedContaining
// would find it.
bool logged(const QString& exactLine)
{
    QMutexLocker lock(&g_logMutex);
    return g_logs.contains(exactLine);
}

bool loggedContaining(const QString& part)
{
    QMutexLocker lock(&g_logMutex);
    for (const QString& l : std::as_const(g_logs)) {
        if (l.contains(part)) {
            return true;
        }
    }
    return false;
}

void clearLogs()
{
    QMutexLocker lock(&g_logMutex);
    g_logs.clear();
}

QString testDataPath(const QString& rel)
{
    return QDir(QStringLiteral(KB_SOURCE_DIR "/tests")).filePath(rel);
}

QString programPath()
{
    const QDir testPrograms(QCoreApplication::applicationDirPath());
    return testPrograms.filePath(QStringLiteral(KB_PROGRAM_FROM_TESTS));
}

// The Hidden filter matters because folders such as .config and .local in the test home would
// otherwise be skipped. Files that cannot be opened are passed over, and an empty `text` matches
// the first readable file.
bool anyFileHolds(const QString& folder, const QByteArray& text)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) {
            return true;
        }
    }
    return false;
}

// `pred` runs repeatedly, so it must tolerate that. It is tested before the deadline, so a zero
// timeout still checks it, and once more after expiry to catch a change made during the last pass.
// The fake clock has no influence on the timeout.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return pred();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Repeats because handling one event can post another. A queued call that uses deleteLater runs in
// round one; the object is deleted at the start of round two, and a call queued by its destructor
// runs later in that round.
void processEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

namespace detail {
// Call once, before the tests run: a second call would make captureMessage its own previous
// handler, and echoing would recurse. GoogleTest takes ownership of the listener.
void installHarness()
{
    g_echoLogs = qEnvironmentVariableIsSet("KB_TEST_VERBOSE");
    g_previousHandler = qInstallMessageHandler(captureMessage);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HarnessListener);
}
} // namespace detail

std::optional<QString> findTool(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

// Only the exact value "true" counts; CI=1 does not.
bool requireTools()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// Blocks without running the caller's event loop. Early returns leave `ok` false and put the
// reason in `output`. The limit starts after launch: with `seconds` at 30, a call can take up to
// 10 s to start, 30 s to run and 5 s to be killed.
ToolRun runTool(const QString& program, const QStringList& args, int seconds,
                const QString& workDir)
{
    QProcess p;
    if (!workDir.isEmpty()) {
        p.setWorkingDirectory(workDir);
    }
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolRun run;
    if (!p.waitForStarted(10000)) {
        run.output = p.errorString();
        return run;
    }
    if (!p.waitForFinished(seconds * 1000)) {
        p.kill();
        p.waitForFinished(5000);
        run.output = QStringLiteral("timed out: ") + QString::fromUtf8(p.readAll());
        return run;
    }
    run.output = QString::fromUtf8(p.readAll());
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    run.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return run;
}

} // namespace kbtest
