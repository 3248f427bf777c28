/*
 * Turns environment variables into host settings and fills the platform registry from them. The
 * settings are read first as plain values; installing then chooses the folders, places the
 * preference store in them, creates the other services and passes base URLs and printing tools to
 * the classes that keep their own defaults. The services must be registered before code that looks
 * them up in the registry runs.
 */
#include "host_platform.h"

#include "build_info.h"
#include "functions/gravity_settings.h"
#include "keychain_secure_store.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/platform_services.h"
#include "qt_platform.h"
#include "retail/print/document_printer.h"
#include "retail/services/address_lookup.h"
#include "functions/moneris_cloud_service.h"
#include "retail/services/retail_share_service.h"
#include "services/books_server.h"
#include "sqlite_preference_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// An unset variable and one holding only spaces both come out as empty text, which the callers
// treat as not given.
QString envText(const char* name)
{
    return qEnvironmentVariable(name).trimmed();
}

// The build's assets folder, else one beside the program.
QString defaultAssetsDir()
{
    // The path is fixed when the program is built, so on a machine without that folder the lookup
    // falls through to the one beside the executable.
    const QString built = QStringLiteral(KB_ASSETS_BUILD_DIR);
    if (QFileInfo(built).isDir()) {
        return built;
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
}

// App folders from the system's standard locations.
class StandardAppFolders final : public AppFolders {
public:
    QString support() const override { return ensure(QStandardPaths::AppDataLocation); }
    QString documents() const override { return ensure(QStandardPaths::DocumentsLocation); }
    QString downloads() const override { return ensure(QStandardPaths::DownloadLocation); }
    QString temporary() const override { return ensure(QStandardPaths::TempLocation); }

private:
    // Creates the folder on every request, so a folder deleted while the program runs is made
    // again at the next call. The result of mkpath isn't checked; the path is returned either way.
    static QString ensure(QStandardPaths::StandardLocation loc)
    {
        const QString path = QStandardPaths::writableLocation(loc);
        QDir().mkpath(path);
        return path;
    }
};

// A program named by the environment, else the one of that name on the PATH.
QString envProgram(const char* name, const QString& fallback)
{
    const QString given = envText(name);
    // A given name is used as it stands, without checking that it exists. The PATH search answers
    // empty text when the program isn't found.
    return given.isEmpty() ? QStandardPaths::findExecutable(fallback) : given;
}

// Seconds from the environment (fractions allowed), else `fallback`.
std::chrono::milliseconds envSeconds(const char* name, std::chrono::milliseconds fallback)
{
    bool ok = false;
    const double seconds = envText(name).toDouble(&ok);
    // Accepts values above 0 and below 86400, one day: "2.5" gives 2500 ms, while "0", "-3",
    // "abc", "86400" or an unset variable give the fallback. The upper bound also keeps the
    // conversion to qint64 in range.
    return ok && seconds > 0 && seconds < 86400 ? std::chrono::milliseconds(qint64(seconds * 1000)) : fallback;
}

} // namespace

HostSettings HostSettings::fromEnvironment()
{
    HostSettings s;
    s.dataDir = envText("KAVROBOOKS_DATA_DIR");
    s.assetsDir = envText("KAVROBOOKS_ASSETS_DIR");
    s.localAddress = envText("KAVROBOOKS_LOCAL_ADDRESS");
    s.booksUrl = envText("KAVROBOOKS_BOOKS_URL");
    s.placesUrl = envText("KAVROBOOKS_PLACES_URL");
    s.gravityUrl = envText("KAVROBOOKS_GRAVITY_URL");
    s.chatUrl = envText("KAVROBOOKS_CHAT_URL");
    s.monerisUrl = envText("KAVROBOOKS_MONERIS_URL");
    s.monerisTestUrl = envText("KAVROBOOKS_MONERIS_TEST_URL");
    s.lpstatProgram = envProgram("KAVROBOOKS_LPSTAT", QStringLiteral("lpstat"));
    s.lpProgram = envProgram("KAVROBOOKS_LP", QStringLiteral("lp"));
    // The member's own default is passed as the fallback, so the 10 and 60 seconds are stated only
    // in the struct.
    s.lpstatLimit = envSeconds("KAVROBOOKS_LPSTAT_SECONDS", s.lpstatLimit);
    s.lpLimit = envSeconds("KAVROBOOKS_LP_SECONDS", s.lpLimit);
    const QString service = envText("KAVROBOOKS_KEYCHAIN_SERVICE");
    // Assigned only when given, because an empty text would overwrite the default service name.
    if (!service.isEmpty()) {
        s.keychainService = service;
    }
    return s;
}

// Replaces the registry's entries one by one, then sets the class-wide defaults. mainWindow may be
// null, as it is for windowless commands.
void installHostPlatform(const HostSettings& settings, QWidget* mainWindow)
{
    PlatformServices& r = platform::registry();

    // The preferences live in their own SQLite file; a JSON file of the earlier format beside it
    // is imported on the first start.
    QString prefsFolder;
    // A data folder moves both the app folders and the preferences: with "/tmp/kb" the store is
    // "/tmp/kb/preferences.sqlite". Without one, the preferences go to the system's configuration
    // location, apart from the app data folder.
    if (!settings.dataDir.isEmpty()) {
        auto folders = std::make_shared<RootedAppFolders>(settings.dataDir);
        r.appFolders = folders;
        prefsFolder = settings.dataDir;
    } else {
        r.appFolders = std::make_shared<StandardAppFolders>();
        prefsFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // The folder has to exist before the store opens its file, since SQLite creates a missing
        // database file but not its parent folders.
        QDir().mkpath(prefsFolder);
    }
    const QDir prefsDir(prefsFolder);
    r.preferences = std::make_shared<SqlitePreferenceStore>(
        prefsDir.filePath(QStringLiteral("preferences.sqlite")),
        prefsDir.filePath(QStringLiteral("preferences.json")));
    r.secureStore =
        std::make_shared<KeychainSecureStore>(settings.keychainService, settings.keychainDeadline);
    r.clock = std::make_shared<SystemClock>();
    r.windowManager = std::make_shared<QtWindowManager>(mainWindow);
    r.screenList = std::make_shared<QtScreenList>();
    r.secondWindows = std::make_shared<ProcessSecondWindows>();
    r.urlOpener = std::make_shared<DesktopUrlOpener>();
    // One picker object serves both registry entries, so the two share its state and lifetime.
    auto picker = std::make_shared<DialogFilePicker>();
    r.filePicker = picker;
    r.fileSelector = picker;
    r.pasteboard = std::make_shared<ClipboardPasteboard>();
    r.appRestart = std::make_shared<ProcessAppRestart>();
    r.packageInfo = std::make_shared<BuildPackageInfo>();
    r.networkInfo = std::make_shared<QtNetworkInfo>(settings.localAddress);
    // The default folder is looked up only when no assets folder was given, and a given one isn't
    // tested for existence.
    r.assets = std::make_shared<DirectoryAssets>(
        settings.assetsDir.isEmpty() ? defaultAssetsDir() : settings.assetsDir);
    r.sound = std::make_shared<QtSound>();
    r.codeScanner = std::make_shared<QtCodeScanner>();
    r.sharing = std::make_shared<UnavailableSharing>();
    r.usbPrinter = std::make_shared<UnavailableUsbPrinter>();
    r.bluetoothPrinter = std::make_shared<UnavailableBluetoothPrinter>();

    // These setters are called even when the variable was unset, in which case they receive empty
    // text.
    BooksServer::setDefaultBaseUrl(settings.booksUrl);
    AddressLookup::setDefaultBaseUrl(settings.placesUrl);
    RetailShareService::setDefaultChatBase(settings.chatUrl);
    MonerisCloudService::setGatewayUrls(settings.monerisUrl, settings.monerisTestUrl);
    GravitySettings::setDefaultBaseUrl(settings.gravityUrl);
    DocumentPrinter::setTools(
        DocumentPrinterTools{settings.lpstatProgram, settings.lpProgram, settings.lpstatLimit, settings.lpLimit});
}
