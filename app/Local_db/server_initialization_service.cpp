/*
 * Reads the till's stored role at start-up and brings up what that role needs: the database server
 * with its announcements, a tested or discovered link to a server till, or the local file alone.
 * The role is settled inside a try, and an exception there drops the till to standalone. Start-up
 * and the manual start share one retry loop and one way of recording a started server. Discovery
 * hands its result back through the preferences, which the client path reads again after a fixed
 * wait. LocalDbManager is initialized before a role is chosen, since the client and standalone
 * paths both set the server mode on it.
 */
#include "Local_db/server_initialization_service.h"

#include "Local_db/database_server.h"
#include "Local_db/discovery_settings.h"
#include "Local_db/local_db.h"
#include "Local_db/server_discovery_service.h"
#include "Local_db/server_link_config.h"
#include "platform/platform_services.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "retail/services/pooled_http.h"
#include "services/terminal_identity.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpServer>
#include <QUrl>

#include <exception>

namespace {

// What the saved server did: proved it holds the token, answered without that proof or with
// another certificate (someone else at its address, or a renewed certificate), or did not answer
// as a server at all; or the till was paired before the link was encrypted and sends nothing.
enum class SavedServer { Proven, Stranger, Silent, Unpinned };

// Declared ahead because clientRole calls it, while its body stands further down beside
// _testServerConnection.
QCoro::Task<SavedServer> testSavedServer(QString url);

QString yesNo(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// A missing port and one outside 0 to 65535 both give 19091: a stored 70000 or -1 becomes 19091,
// while 0 passes through. The range is tested on the 64-bit value, before the cast to int could
// cut a large number down to a plausible port.
int storedPort()
{
    const qint64 v = platform::preferences()
                         .getInt(ServerInitializationService::kServerPortKey)
                         .value_or(ServerInitializationService::kDefaultPort);
    return (v < 0 || v > 65535) ? ServerInitializationService::kDefaultPort : int(v);
}

// A failure is only logged, so the callers carry on with the role they were taking.
QCoro::Task<void> setRole(QString role)
{
    const AppTypeDetector::SetResult r = co_await AppTypeDetector::instance().setAppType(role);
    if (!r.ok) {
        qWarning().noquote() << "⚠️ Could not store the till role: " + r.error;
    }
}

// The server's address, port, running flag and start time, after any successful start.
QCoro::Task<void> recordStartedServer(QString address, int port)
{
    PreferenceStore& prefs = platform::preferences();
    const QString started = platform::clock().now().toString(Qt::ISODate);
    // The four writes run one after another and their results are combined only afterwards, so one
    // failing write does not keep the later ones from being tried.
    const bool a = co_await prefs.setString(ServerInitializationService::kLastServerAddressKey,
                                            address);
    const bool b = co_await prefs.setInt(ServerInitializationService::kServerPortKey, port);
    const bool c = co_await prefs.setBool(DatabaseServer::kRunningKey, true);
    const bool d =
        co_await prefs.setString(ServerInitializationService::kServerLastStartedKey, started);
    if (!(a && b && c && d)) {
        qWarning().noquote() << "⚠️ Could not store the database server's settings";
    }
}

// The role is stored before the first start attempt, so a till whose server fails to start still
// counts as a server till at the next launch. On failure it returns before recording or announcing
// anything, as there is no address to give to the clients.
QCoro::Task<void> serverRole()
{
    qInfo().noquote() << "🗄️ Server mode detected - starting database server...";
    co_await setRole(AppTypeDetector::kServer);
    const int port = storedPort();
    const std::optional<QString> address =
        co_await ServerInitializationService::_startServerWithRetry(port);
    PreferenceStore& prefs = platform::preferences();
    if (!address) {
        qWarning().noquote() << "❌ Failed to start database server after multiple attempts";
        // The flag may still be true from an earlier run, so a failed start has to take it back.
        const bool stopped = co_await prefs.setBool(DatabaseServer::kRunningKey, false);
        (void)stopped;
        const std::optional<QString> last =
            prefs.getString(ServerInitializationService::kLastServerAddressKey);
        if (last && !last->isEmpty()) {
            qInfo().noquote() << "ℹ️ Last known server address: " + *last;
        }
        const bool flagged =
            co_await prefs.setBool(ServerInitializationService::kNeedsManualStartKey, true);
        (void)flagged;
        co_return;
    }
    qInfo().noquote() << "✅ Database server started successfully at: " + *address;
    // The port is asked from the running server because the stored one may be 0, which leaves the
    // choice to the system. Recording and announcing that 0 would give clients nothing to connect
    // to.
    const int bound = DatabaseServer::instance().port();
    co_await recordStartedServer(*address, bound);
    co_await ServerDiscoveryService::instance().startServerBroadcast(*address, bound);
}

// The url parameter is the link being settled: it starts as the saved address, may be replaced by
// a discovered one, and is then stored by the setServerMode call near the end. If the saved
// address A is silent and discovery stores B during the wait, B is kept; if nothing turns up, A is
// stored again.
QCoro::Task<void> clientRole(QString url)
{
    qInfo().noquote() << "📡 Client mode detected - testing server: " + url;
    // An empty url must not enter this branch, because it means that no server is known yet, not
    // that the pairing is old. It goes on to testSavedServer, which reports Silent, and so to
    // discovery.
    if (!url.isEmpty() && !ServerLinkConfig::linkIsPinned(url)) {
        // Paired before the link was encrypted: nothing goes to the server, not even a probe,
        // until the till is paired again; the saved address stays.
        ServerLinkConfig::setLinkProblem(ServerLinkConfig::kPairAgainText);
        qWarning().noquote() << "🔒 " + ServerLinkConfig::kPairAgainText;
        const bool kept = co_await LocalDbManager::instance().setServerMode(true, url);
        if (!kept) {
            qWarning().noquote() << "⚠️ Could not store the server link";
        }
        co_await setRole(AppTypeDetector::kClient);
        co_return;
    }
    const SavedServer tested = co_await testSavedServer(url);
    const bool reachable = tested == SavedServer::Proven;
    if (reachable) {
        qInfo().noquote() << "✅ Saved server " + url + " is reachable";
    } else {
        qWarning().noquote() << "❌ Saved server " + url +
                                    " is not reachable - starting discovery...";
        // Discovery only runs on a client till, so the role is taken first.
        co_await setRole(AppTypeDetector::kClient);
        co_await ServerDiscoveryService::instance().startClientDiscovery();
        // Gives discovery three seconds to store a server before the preference is read. One found
        // later is not seen here; discovery stores it by itself.
        co_await platform::clock().sleep(ServerInitializationService::kDiscoveryWait);
        const QString found =
            platform::preferences().getString(AppTypeDetector::kServerUrlKey).value_or(QString());
        // An empty or unchanged preference means nothing new was found, so the saved address is
        // kept instead of being overwritten with nothing.
        if (!found.isEmpty() && found != url) {
            qInfo().noquote() << "✅ Discovery found new server: " + found;
            url = found;
        }
        // Someone else at the saved address keeps neither the address nor the pin from the
        // real server's return: every request is pinned, so nothing reaches the stranger.
    }
    if (url.isEmpty()) {
        // Nothing would upload sales taken into this till's own file: every call fails until a
        // server till is paired or discovered.
        qWarning().noquote() << ServerInitializationService::kNoServerText;
    }
    const bool saved = co_await LocalDbManager::instance().setServerMode(true, url);
    if (!saved) {
        qWarning().noquote() << "⚠️ Could not store the server link";
    }
    co_await setRole(AppTypeDetector::kClient);
    // In the unreachable case discovery was already started above. With a proven server it starts
    // only here, after link and role are stored, so that the till can still follow a server whose
    // address changes later.
    if (reachable) {
        co_await ServerDiscoveryService::instance().startClientDiscovery();
    }
}

// Also runs after a failed start-up, where it replaces the stored role and not just the behaviour
// of this run.
QCoro::Task<void> standaloneRole()
{
    const bool saved = co_await LocalDbManager::instance().setServerMode(false, QString());
    (void)saved;
    co_await setRole(AppTypeDetector::kStandalone);
}

QCoro::Task<void> settleRole()
{
    qInfo().noquote() << "🔧 Initializing server settings...";
    const PreferenceStore& prefs = platform::preferences();
    const QString appType = prefs.getString(AppTypeDetector::kAppTypeKey).value_or(QString());
    const bool serverMode = prefs.getBool(AppTypeDetector::kServerModeKey).value_or(false);
    const QString serverUrl = prefs.getString(AppTypeDetector::kServerUrlKey).value_or(QString());
    const int port = storedPort();
    const bool wasRunning = prefs.getBool(DatabaseServer::kRunningKey).value_or(false);
    qInfo().noquote() << "📋 Loaded settings:";
    qInfo().noquote() << "   App Type: " + (appType.isEmpty() ? QStringLiteral("none") : appType);
    qInfo().noquote() << "   Server Mode: " + yesNo(serverMode);
    qInfo().noquote() << "   Server URL: " + serverUrl;
    qInfo().noquote() << "   Server Port: " + QString::number(port);
    qInfo().noquote() << "   Database Server Running: " + yesNo(wasRunning);

    LocalDbManager::instance().initialize();

    // The type is compared first, and the older pair of server mode and URL decides only when the
    // type is neither server nor client. With no type, server mode on and a URL present, the till
    // is a client; with the same mode and an empty URL it is standalone. A till of type client
    // stays one even without a URL.
    if (appType == AppTypeDetector::kServer) {
        co_await serverRole();
    } else if (appType == AppTypeDetector::kClient || (serverMode && !serverUrl.isEmpty())) {
        co_await clientRole(serverUrl);
    } else {
        qInfo().noquote() << "💾 Standalone mode - using local SQLite database";
        co_await standaloneRole();
    }
}

} // namespace

QCoro::Task<void> ServerInitializationService::initializeOnStartup()
{
    // The error is carried out of the handlers in these variables because co_await is not allowed
    // inside a catch block, and the fallback has to be awaited. An exception from the fallback
    // itself is not caught here.
    bool failed = false;
    QString why;
    try {
        co_await settleRole();
    } catch (const std::exception& e) {
        failed = true;
        why = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
        why = QStringLiteral("unknown error");
    }
    if (failed) {
        qWarning().noquote() << "❌ Error during server initialization: " + why;
        qWarning().noquote() << "⚠️ Falling back to standalone mode";
        co_await standaloneRole();
    }
    qInfo().noquote() << "✅ Server initialization completed";
}

// Tries the port with a throwaway socket and closes it at once, so that startServer can bind it.
// Whatever keeps the socket from listening counts as in use, including a bind address this machine
// does not have.
bool ServerInitializationService::_isPortInUse(int port)
{
    // This has to be the address the database server binds, since a port can be free on one
    // interface and taken on another.
    const QString bindText = platform::preferences()
                                 .getString(DatabaseServer::kBindAddressKey)
                                 .value_or(DatabaseServer::kDefaultBindAddress);
    QTcpServer probe;
    const bool opened = probe.listen(QHostAddress(bindText), quint16(port));
    probe.close();
    return !opened;
}

// A start that returns no address and one that throws a std::exception are both retried. If the
// port is held on all three attempts, the waits alone add up to 7 seconds: three times 1 s for the
// held port and twice 2 s between attempts.
QCoro::Task<std::optional<QString>> ServerInitializationService::_startServerWithRetry(int port)
{
    for (int attempt = 1; attempt <= kStartTries; ++attempt) {
        const QString n = QString::number(attempt);
        qInfo().noquote() << "🔄 Server start attempt " + n + " of " + QString::number(kStartTries) +
                                 "...";
        bool raised = false;
        try {
            // Port 0 cannot be held, as the system picks a free one, so the check is skipped.
            // Stopping the server helps when the holder is this process's own server; when another
            // program holds the port, startServer is still tried after the pause.
            if (port != 0 && _isPortInUse(port)) {
                qWarning().noquote() << "⚠️ Port " + QString::number(port) +
                                            " is already in use";
                co_await DatabaseServer::instance().stopServer();
                co_await platform::clock().sleep(kHeldPortWait);
            }
            const std::optional<QString> address =
                co_await DatabaseServer::instance().startServer(port);
            if (address) {
                qInfo().noquote() << "✅ Server started successfully on attempt " + n + ": " +
                                         *address;
                co_return address;
            }
            qWarning().noquote() << "❌ Server start failed on attempt " + n;
        } catch (const std::exception& e) {
            raised = true;
            qWarning().noquote() << "❌ Server start attempt " + n + " failed with error: " +
                                        QString::fromUtf8(e.what());
        }
        // No wait follows the last attempt. The pause stands after the try block because a handler
        // cannot co_await; raised only leaves out the waiting message when an error was already
        // logged.
        if (attempt < kStartTries) {
            if (!raised) {
                qInfo().noquote() << "⏳ Waiting 2 seconds before retry...";
            }
            co_await platform::clock().sleep(kRetryWait);
        }
    }
    co_return std::nullopt;
}

// Stranger, Silent and Unpinned all become false here. The call is not a pure query: a refused
// certificate also sets the link problem shown to the user.
QCoro::Task<bool> ServerInitializationService::_testServerConnection(QString url)
{
    const SavedServer r = co_await testSavedServer(url);
    co_return r == SavedServer::Proven;
}

namespace {

// The checks run from local to remote: form of the URL, permitted target, pin, health answer,
// token proof. Nothing is sent until the first three have passed.
QCoro::Task<SavedServer> testSavedServer(QString url)
{
    // An empty url would give "/api/health", which QUrl accepts as a valid relative URL, so
    // validity alone is not enough and the host is tested too.
    const QUrl u(url + QStringLiteral("/api/health"));
    if (url.isEmpty() || !u.isValid() || u.host().isEmpty()) {
        qWarning().noquote() << "❌ Server test failed for " + url + ": invalid server URL";
        co_return SavedServer::Silent;
    }
    if (!NetworkTargets::permit(u.host(), u.port())) {
        qWarning().noquote() << "❌ Server test failed for " + url + ": target refused";
        co_return SavedServer::Silent;
    }
    const std::optional<QString> pin = ServerLinkConfig::pin();
    if (!pin || !ServerLinkConfig::linkIsPinned(url)) {
        co_return SavedServer::Unpinned;
    }
    HttpCall call;
    call.verb = "GET";
    call.url = u;
    call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    call.pinnedCertificate = *pin;
    const HttpAnswer a =
        co_await PooledHttp::instance().fetch(call, ServerInitializationService::kTestTimeout);
    // Tested before the outcome, so that a refused certificate is reported as a stranger and not
    // as a server that stayed silent.
    if (a.certificateRefused) {
        ServerLinkConfig::setLinkProblem(ServerLinkConfig::kCertificateChangedText);
        qWarning().noquote() << "🔒 [ServerDB] " + ServerLinkConfig::kCertificateChangedText;
        co_return SavedServer::Stranger;
    }
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        const QString why =
            a.outcome == HttpAnswer::Outcome::TimedOut ? QStringLiteral("timed out") : a.error;
        qWarning().noquote() << "❌ Server test failed for " + url + ": " + why;
        co_return SavedServer::Silent;
    }
    // Something did answer, for example a router with a 404 or a web page with a 200, so this is
    // Stranger and not Silent. clientRole treats the two alike, since only Proven counts as
    // reachable.
    if (a.status != 200 || !namesDatabaseServer(a)) {
        co_return SavedServer::Stranger;
    }
    // A 200 naming a server is easy to give; only the proof of this till's token counts.
    const bool proven = co_await provenServer(url);
    co_return proven ? SavedServer::Proven : SavedServer::Stranger;
}

} // namespace

// Starts and announces as serverRole does, but leaves the till's role alone and does not touch the
// running flag when the start fails.
QCoro::Task<bool> ServerInitializationService::manualStartServer()
{
    qInfo().noquote() << "🔧 Manual server start requested...";
    const int port = storedPort();
    try {
        const std::optional<QString> address = co_await _startServerWithRetry(port);
        if (!address) {
            qWarning().noquote() << "❌ Manual server start failed";
            co_return false;
        }
        // Cleared only once a start has succeeded, so a failed manual attempt leaves the request
        // for a manual start standing.
        const bool cleared = co_await platform::preferences().setBool(kNeedsManualStartKey, false);
        (void)cleared;
        const int bound = DatabaseServer::instance().port();
        co_await recordStartedServer(*address, bound);
        co_await ServerDiscoveryService::instance().startServerBroadcast(*address, bound);
        qInfo().noquote() << "✅ Manual server start successful: " + *address;
        co_return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "❌ Error in manual server start: " + QString::fromUtf8(e.what());
    }
    co_return false;
}
