#pragma once

#include <QString>

#include <chrono>

class QWidget;

// Host settings, read from the environment so the demo and tests can point the program at its
// own folders and at loopback:
//   KAVROBOOKS_DATA_DIR          root of the app folders and the preference file
//   KAVROBOOKS_ASSETS_DIR        the assets folder
//   KAVROBOOKS_LOCAL_ADDRESS     the local IPv4 address to report to other tills
//   KAVROBOOKS_KEYCHAIN_SERVICE  the service name of the secure store's entries
//   KAVROBOOKS_BOOKS_URL         the default books backend base URL (the preference still wins)
//   KAVROBOOKS_PLACES_URL        the default place-search base of address lookup (likewise)
//   KAVROBOOKS_CHAT_URL          the default click-to-chat base of document sharing (likewise)
//   KAVROBOOKS_MONERIS_URL       the Moneris cloud terminal API's production endpoint
//   KAVROBOOKS_MONERIS_TEST_URL  its test endpoint (the till's "use test gateway" switch)
//   KAVROBOOKS_GRAVITY_URL       the default Gravity card gateway base of this till (likewise)
//   KAVROBOOKS_LPSTAT, KAVROBOOKS_LP   the printing tools (default: lpstat and lp on the PATH)
//   KAVROBOOKS_LPSTAT_SECONDS, KAVROBOOKS_LP_SECONDS   how long each may take (10 and 60)
struct HostSettings {
    QString dataDir;
    QString assetsDir;
    QString localAddress;
    QString booksUrl;
    QString placesUrl;
    QString chatUrl;
    QString monerisUrl;
    QString monerisTestUrl;
    QString gravityUrl;
    QString lpstatProgram;
    QString lpProgram;
    std::chrono::milliseconds lpstatLimit = std::chrono::seconds(10);
    std::chrono::milliseconds lpLimit = std::chrono::seconds(60);
    QString keychainService = QStringLiteral("KavroBooks");
    std::chrono::milliseconds keychainDeadline = std::chrono::seconds(60);

    static HostSettings fromEnvironment();
};

// Registers the Qt forms of every platform service. `mainWindow` backs the window manager.
void installHostPlatform(const HostSettings& settings, QWidget* mainWindow);
