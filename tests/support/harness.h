#pragma once

// The test harness every test program links: a Qt application on the offscreen platform, and
// for every test a fresh temporary home, fresh in-memory platform services, a fake clock and the
// log lines the test produced.

#include "platform/fake_clock.h"
#include "platform/host_resolver.h"
#include "platform/memory_platform.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class RootedAppFolders;
class DirectoryAssets;

namespace kbtest {

// The current test's temporary home (HOME and the XDG folders live under it).
QString home();

FakeClock& clock();
MemoryPreferenceStore& prefs();
MemorySecureStore& secureStore();
MemoryWindowManager& windowManager();
MemoryScreenList& screenList();
MemorySecondWindows& secondWindows();
MemoryUrlOpener& urlOpener();
MemoryFilePicker& filePicker();
MemoryPasteboard& pasteboard();
MemoryAppRestart& appRestart();
MemoryPackageInfo& packageInfo();
MemoryNetworkInfo& networkInfo();
MemorySound& sound();
MemoryCodeScanner& codeScanner();
MemorySharing& sharing();
MemoryUsbPrinter& usbPrinter();
MemoryBluetoothPrinter& bluetoothPrinter();
// Name lookups of every test answer from memory (by default: the name cannot be resolved).
MemoryHostResolver& hostResolver();
RootedAppFolders& appFolders();
DirectoryAssets& assets();

// Registers the system clock in place of the fake one (tests of real sockets and timeouts).
void useSystemClock();
// Points the assets service at another folder (fixture references).
void useAssetsDir(const QString& dir);

// Log lines captured since the test began (message text only, in order).
QStringList logs();
bool logged(const QString& exactLine);
bool loggedContaining(const QString& part);
void clearLogs();

// The source-tree folder of test data: tests/<rel>.
QString testDataPath(const QString& rel);

// The program (KavroBooks) of this build, found from the test program's own folder.
QString programPath();

// Whether any file under `folder` (hidden ones and subfolders too) holds `text`.
bool anyFileHolds(const QString& folder, const QByteArray& text);

// Runs the event loop until the task finishes.
template <typename T> T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}
inline void wait(QCoro::Task<void>&& task)
{
    QCoro::waitFor(std::move(task));
}

// Runs the event loop until `pred` holds or `timeout` of real time passes; returns pred().
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Processes pending events (queued calls, zero-length timers, deleteLater).
void processEvents();

// Outside programs (poppler, LibreOffice) that read back what the program writes: where one is
// found (none when missing: the caller skips, or fails under CI=true), and a run of one with a
// time limit in seconds, ok when it exits 0 in time.
std::optional<QString> findTool(const QString& name);
bool requireTools();
struct ToolRun {
    bool ok = false;
    QString output;
};
ToolRun runTool(const QString& program, const QStringList& args, int seconds,
                const QString& workDir = {});

} // namespace kbtest
