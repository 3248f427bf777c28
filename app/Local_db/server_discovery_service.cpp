/*
 * Finds the server till on the local network and keeps a client till pointed at it. A server till
 * announces its address by UDP at a fixed interval; a client till listens for these datagrams and
 * also probes address ranges over HTTPS. On both paths a new URL must pass provenServer before
 * adopt saves it and the callback is told. The sockets, the announced address and the time of the
 * last change are process-wide. A scan can outlive a platform reset, so it compares serviceEpoch
 * after its waits.
 */
#include "Local_db/server_discovery_service.h"

#include "Local_db/discovery_settings.h"
#include "Local_db/lan_pairing.h"
#include "Local_db/local_db.h"
#include "Local_db/server_link_config.h"
#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/pooled_http.h"
#include "services/terminal_identity.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QUrl>

#include <algorithm>
#include <vector>

// The announced address is filled in once the broadcast socket is bound and read again at each
// send. lastChangeMs stays empty until a broadcast has led to an adoption, so the first change is
// not held back.
struct ServerDiscoveryService::State {
    QString announcedIp;
    int announcedPort = 0;
    std::optional<qint64> lastChangeMs; // monotonic
};

namespace {

ServerDiscoveryService::State& discoveryState()
{
    static ResetValue<ServerDiscoveryService::State> state;
    return *state;
}

// Moves on at every platform reset: a scan still running from before ends at its next step.
quint64& serviceEpoch()
{
    static quint64 epoch = 0;
    return epoch;
}

// Holding a socket is what "broadcasting" means here: isBroadcasting looks at nothing else, and
// the same goes for listenSocket and isListening.
ResetOwned<QUdpSocket>& broadcastSocket()
{
    static ResetOwned<QUdpSocket> socket;
    return socket;
}

ResetOwned<QUdpSocket>& listenSocket()
{
    static ResetOwned<QUdpSocket> socket;
    return socket;
}

// A JSON text value with its quotes, escaped as JSON wants.
QByteArray jsonString(const QString& text)
{
    // The text is wrapped in an array of one, then the brackets are cut off: ["till"] has 8
    // characters, and mid(1, 6) leaves "till" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

HttpHeaders jsonHeaders()
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
}

// Empty when nothing is stored, so on a till without a server any URL found counts as a change.
QString storedServerUrl()
{
    return platform::preferences().getString(AppTypeDetector::kServerUrlKey).value_or(QString());
}

bool sendAnnouncement()
{
    QUdpSocket* socket = broadcastSocket().get();
    const ServerDiscoveryService::State& s = discoveryState();
    // Target and port are asked for at every send, not kept from the start of the broadcast.
    const QString target = DiscoverySettings::broadcastAddress();
    const int port = DiscoverySettings::discoveryPort();
    if (!socket || !NetworkTargets::permit(target, port)) {
        qWarning().noquote() << "❌ [SERVER_DISCOVERY] Error broadcasting: target refused";
        return false;
    }
    const QByteArray datagram = ServerDiscoveryService::_datagram(s.announcedIp, s.announcedPort);
    // writeDatagram answers -1 on an error. The failure is logged and returned, and the timer goes
    // on regardless.
    if (socket->writeDatagram(datagram, QHostAddress(target), quint16(port)) < 0) {
        qWarning().noquote() << "❌ [SERVER_DISCOVERY] Error broadcasting: " +
                                    socket->errorString();
        return false;
    }
    return true;
}

void scheduleAnnouncement()
{
    QUdpSocket* socket = broadcastSocket().get();
    // The socket is passed as the timer's context, which ties the announcements to the socket they
    // are sent from.
    platform::clock().singleShot(ServerDiscoveryService::kAnnounceInterval, socket, [] {
        diagnostics::safeCall([] {
            if (sendAnnouncement()) {
                const ServerDiscoveryService::State& s = discoveryState();
                qInfo().noquote() << "📡 [SERVER_DISCOVERY] Broadcasting server at " +
                                         s.announcedIp + ":" + QString::number(s.announcedPort);
            }
            // Sets the next timer whether or not the datagram went out, so a network that is down
            // for a while does not end the announcements.
            scheduleAnnouncement();
        });
    });
}

QCoro::Task<void> runScan()
{
    co_await ServerDiscoveryService::instance()._scanForServers();
}

void scheduleScan()
{
    platform::clock().singleShot(ServerDiscoveryService::kScanInterval, listenSocket().get(), [] {
        // The scan is started but not waited for, so the interval runs from start to start and not
        // from the end of a scan.
        diagnostics::safeRun(&runScan);
        scheduleScan();
    });
}

// Takes the bytes by value, so the coroutine keeps its own copy while it waits on the network.
QCoro::Task<void> handleOne(QByteArray datagram)
{
    co_await ServerDiscoveryService::instance()._handleServerBroadcast(std::move(datagram));
}

void readDatagrams()
{
    QUdpSocket* socket = listenSocket().get();
    // Reads until nothing is left: one readyRead may stand for several datagrams, and Qt does not
    // signal again while one is left unread.
    while (socket && socket->hasPendingDatagrams()) {
        const QByteArray data = socket->receiveDatagram().data();
        // Each datagram is handled in a run of its own, so a slow or failing one does not hold up
        // the rest.
        diagnostics::safeRun([data] { return handleOne(data); });
    }
}

// Adoption goes through the facade so open screens and the client's breaker follow.
QCoro::Task<bool> adopt(QString url)
{
    const bool saved = co_await LocalDbManager::instance().setServerMode(true, url);
    co_return saved;
}

// A health request to a database server over the link pinned at pairing; none without a pin
// (nothing is sent then).
std::optional<HttpCall> pinnedHealthCall(const QString& url)
{
    const std::optional<QString> pin = ServerLinkConfig::pin();
    if (!pin) {
        return std::nullopt;
    }
    HttpCall call;
    call.verb = "GET";
    call.url = QUrl(url + QStringLiteral("/api/health"));
    call.headers = jsonHeaders();
    call.pinnedCertificate = *pin;
    return call;
}

} // namespace

QString serverUrlOf(const QString& host, int port)
{
    return QStringLiteral("https://") + host + QLatin1Char(':') + QString::number(port);
}

// A health answer shows only that something replies there; this asks for proof that it holds this
// till's token. An address that is not permitted, a missing pin or a missing token gives false
// before anything is sent.
QCoro::Task<bool> provenServer(QString url)
{
    const QUrl u(url);
    if (!u.isValid() || !NetworkTargets::permit(u.host(), u.port())) {
        co_return false;
    }
    const std::optional<QString> pin = ServerLinkConfig::pin();
    if (!pin) {
        co_return false;
    }
    const std::optional<QString> token = co_await ServerLinkConfig::token();
    if (!token) {
        co_return false;
    }
    const std::optional<QString> proven = co_await LanPairing::proves(url, *token, pin);
    // Only the presence of a value matters here; its text is not used.
    co_return proven.has_value();
}

ServerDiscoveryService& ServerDiscoveryService::instance()
{
    static ServerDiscoveryService service;
    // The initializer of a static runs once, so the reset handler is registered a single time
    // however often instance() is called.
    static const bool resetRegistered = [] {
        platform::onReset([] {
            service.onServerUrlChanged = nullptr;
            ++serviceEpoch();
        });
        return true;
    }();
    (void)resetRegistered;
    return service;
}

bool ServerDiscoveryService::isBroadcasting() const
{
    return static_cast<bool>(broadcastSocket());
}

bool ServerDiscoveryService::isListening() const
{
    return static_cast<bool>(listenSocket());
}

int ServerDiscoveryService::listeningPort() const
{
    // Asked of the socket itself, so it is the port really bound; 0 means not listening.
    return isListening() ? listenSocket().get()->localPort() : 0;
}

QByteArray ServerDiscoveryService::_datagram(const QString& serverIp, int port)
{
    const qint64 now = platform::clock().nowMs();
    // Joined by hand, the keys keep this order, while QJsonObject would sort them.
    // _handleServerBroadcast reads only the service name, the address and the port.
    return QByteArrayLiteral("{\"service\":") + jsonString(kService) +
           QByteArrayLiteral(",\"server_ip\":") + jsonString(serverIp) +
           QByteArrayLiteral(",\"server_port\":") + QByteArray::number(port) +
           QByteArrayLiteral(",\"timestamp\":") + QByteArray::number(now) +
           QByteArrayLiteral(",\"app_name\":") + jsonString(kAppName) + '}';
}

QCoro::Task<void> ServerDiscoveryService::startServerBroadcast(QString address, int port)
{
    // A second call changes nothing, so the address and port given first stay announced while the
    // socket lives.
    if (isBroadcasting()) {
        co_return;
    }
    qInfo().noquote() << "🔊 [SERVER_DISCOVERY] Starting server broadcast on port " +
                             QString::number(DiscoverySettings::discoveryPort());
    auto* socket = new QUdpSocket;
    // Port 0 lets the system choose the sending port; the discovery port is used only as the
    // destination.
    if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0, QUdpSocket::ShareAddress)) {
        qWarning().noquote() << "❌ [SERVER_DISCOVERY] Failed to start server broadcast: " +
                                    socket->errorString();
        // Nothing owns the socket until it is handed to broadcastSocket(), so a failed start has
        // to delete it here.
        delete socket;
        co_return;
    }
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    broadcastSocket().set(socket);
    State& s = discoveryState();
    // Keeps what stands before the first colon: "till:9000" gives "till". The port comes from its
    // own argument.
    s.announcedIp = address.section(QLatin1Char(':'), 0, 0);
    s.announcedPort = port;
    scheduleAnnouncement();
    // Sends once straight away, so clients need not wait a full interval. The state must be filled
    // in before this, because the datagram is built from it.
    sendAnnouncement();
    qInfo().noquote() << "✅ [SERVER_DISCOVERY] Server broadcast started successfully";
}

QCoro::Task<void> ServerDiscoveryService::startClientDiscovery()
{
    const QString role = co_await AppTypeDetector::instance().getAppType();
    // Looked at after the wait for the role. From here until the socket is stored nothing waits,
    // so two overlapping starts cannot both get past this check.
    if (role != AppTypeDetector::kClient || isListening()) {
        co_return;
    }
    const int port = DiscoverySettings::discoveryPort();
    qInfo().noquote() << "👂 [SERVER_DISCOVERY] Starting client discovery on port " +
                             QString::number(port);
    auto* socket = new QUdpSocket;
    const QHostAddress listenAt(DiscoverySettings::listenAddress());
    // An address that does not parse is refused before bind is tried, and the message below then
    // names the setting instead of a socket error.
    if (listenAt.isNull() || !socket->bind(listenAt, quint16(port), QUdpSocket::ShareAddress)) {
        const QString why = listenAt.isNull()
                                ? QStringLiteral("invalid listen address ") +
                                      DiscoverySettings::listenAddress()
                                : socket->errorString();
        qWarning().noquote() << "❌ [SERVER_DISCOVERY] Failed to start client discovery: " + why;
        delete socket;
        co_return;
    }
    // The handler fetches the socket from listenSocket(), which is set below before control
    // returns to the event loop.
    QObject::connect(socket, &QUdpSocket::readyRead, socket, [] { readDatagrams(); });
    listenSocket().set(socket);
    scheduleScan();
    qInfo().noquote() << "✅ [SERVER_DISCOVERY] Client discovery started successfully";
    qInfo().noquote() << "🔍 [SERVER_DISCOVERY] Starting initial server scan...";
    // Started without waiting, so the caller gets control back while the first scan runs; the
    // timer above covers the later ones.
    diagnostics::safeRun(&runScan);
}

QCoro::Task<void> ServerDiscoveryService::_handleServerBroadcast(QByteArray datagram)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(datagram, &parseError);
    if (!doc.isObject()) {
        // Broken JSON brings its own parse error; valid JSON that is not an object, such as a
        // list, gets the second text.
        const QString why = parseError.error != QJsonParseError::NoError
                                ? parseError.errorString()
                                : QStringLiteral("not a JSON object");
        qWarning().noquote() << "⚠️ [SERVER_DISCOVERY] Error handling broadcast: " + why;
        co_return;
    }
    const QJsonObject o = doc.object();
    const QJsonValue ip = o.value(QStringLiteral("server_ip"));
    const QJsonValue port = o.value(QStringLiteral("server_port"));
    // Datagrams of other programs on the same port are dropped without a log line. JSON numbers
    // are doubles in Qt, hence isDouble for the port.
    if (o.value(QStringLiteral("service")).toString() != kService || !ip.isString() ||
        !port.isDouble()) {
        co_return;
    }
    const QString url = serverUrlOf(ip.toString(), port.toInt());
    qInfo().noquote() << "🎯 [SERVER_DISCOVERY] Discovered server: " + url;
    const QString current = storedServerUrl();
    // The usual case at each announcement of the known server; it ends here without any network
    // traffic.
    if (url == current) {
        qInfo().noquote() << "ℹ️ [SERVER_DISCOVERY] Server URL unchanged: " + url;
        co_return;
    }
    State& s = discoveryState();
    const qint64 now = platform::clock().monotonicMs();
    // Limits how often announcements can move the till: with two servers announcing in turn, it
    // would otherwise switch at each datagram. The time counts from the last adoption made by this
    // method.
    if (s.lastChangeMs && now - *s.lastChangeMs < kChangeGuard.count()) {
        qInfo().noquote() << "⏳ [SERVER_DISCOVERY] Server change too soon (" +
                                 QString::number((now - *s.lastChangeMs) / 1000) +
                                 "s ago), waiting...";
        co_return;
    }
    qInfo().noquote() << "🔄 [SERVER_DISCOVERY] Server IP changed from " + current + " to " + url;
    const bool healthy = co_await _testServerConnection(url);
    bool passed = false;
    // The token proof is asked for only after the health test has passed.
    if (healthy) {
        passed = co_await provenServer(url);
    }
    if (!passed) {
        qWarning().noquote() << "⚠️ [SERVER_DISCOVERY] Discovered server " + url +
                                    " failed connection test";
        co_return;
    }
    const bool saved = co_await adopt(url);
    if (!saved) {
        qWarning().noquote() << "❌ [SERVER_DISCOVERY] Error updating server URL: not saved";
        co_return;
    }
    // Set only after a successful save, so a failed test or save does not delay the next attempt.
    // The clock is read again because the tests above took time.
    s.lastChangeMs = platform::clock().monotonicMs();
    qInfo().noquote() << "✅ [SERVER_DISCOVERY] Updated server URL to: " + url;
    _notifyServerUrlChanged(url);
}

QCoro::Task<bool> ServerDiscoveryService::_testServerConnection(QString url)
{
    const QUrl u(url + QStringLiteral("/api/health"));
    if (!u.isValid() || !NetworkTargets::permit(u.host(), u.port())) {
        co_return false;
    }
    const std::optional<HttpCall> call = pinnedHealthCall(url);
    if (!call) {
        co_return false;
    }
    const HttpAnswer a = co_await PooledHttp::instance().fetch(*call, kTestTimeout);
    if (a.outcome != HttpAnswer::Outcome::Answered || a.status != 200) {
        co_return false;
    }
    // Stricter than the quick probe: a 200 alone is not enough, the answer must also name itself a
    // database server.
    if (namesDatabaseServer(a)) {
        co_return true;
    }
    qWarning().noquote() << "⚠️ [SERVER_DISCOVERY] Server at " + url +
                                " is not a DirarIZI server (might be router/other service)";
    co_return false;
}

// Hands back the URL itself, so the scan can collect hits from a batch without tracking which
// probe was which. The body is not looked at; the scan calls provenServer on each hit it
// considers. Without a pin this returns before sending.
QCoro::Task<std::optional<QString>> ServerDiscoveryService::_testServerConnectionQuick(QString url)
{
    const QUrl u(url + QStringLiteral("/api/health"));
    if (!u.isValid() || !NetworkTargets::permit(u.host(), u.port())) {
        co_return std::nullopt;
    }
    const std::optional<HttpCall> call = pinnedHealthCall(url);
    if (!call) {
        co_return std::nullopt;
    }
    const HttpAnswer a = co_await PooledHttp::instance().fetch(*call, kProbeTimeout);
    if (a.outcome == HttpAnswer::Outcome::Answered && a.status == 200) {
        co_return url;
    }
    co_return std::nullopt;
}

QStringList ServerDiscoveryService::_scanPrefixes()
{
    QStringList prefixes;
    // A configured list replaces the search through the interfaces, even when it is empty.
    if (const std::optional<QStringList> set = DiscoverySettings::interfacePrefixes()) {
        prefixes = *set;
    } else {
        static const QStringList names = {QStringLiteral("en"), QStringLiteral("eth"),
                                          QStringLiteral("wlan"), QStringLiteral("WiFi")};
        for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
            const QString name = iface.name();
            // The text may stand anywhere in the name and case counts: "eth0" and "wlan0" match,
            // "wifi0" does not.
            const bool wanted = std::any_of(names.begin(), names.end(),
                                            [&](const QString& n) { return name.contains(n); });
            if (!wanted) {
                continue;
            }
            for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
                const QHostAddress ip = entry.ip();
                if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback()) {
                    continue;
                }
                // Keeps the first three of the four parts, so the scan treats each network as 254
                // hosts whatever its mask is. A cable and a wireless link in the same range give
                // one prefix.
                const QString prefix = ip.toString().section(QLatin1Char('.'), 0, 2);
                if (!prefixes.contains(prefix)) {
                    prefixes.append(prefix);
                }
            }
        }
    }
    // These come last, so when there are more than kPrefixesScanned prefixes, the scan drops from
    // this end first.
    prefixes.append(DiscoverySettings::fixedPrefixes());
    return prefixes;
}

QCoro::Task<void> ServerDiscoveryService::_scanForServers()
{
    qInfo().noquote() << "🔍 [SERVER_DISCOVERY] Scanning for servers...";
    const QStringList prefixes = _scanPrefixes().mid(0, kPrefixesScanned);
    const int port = DiscoverySettings::scanPort();
    // Remembered at the start; a different value after a wait means a platform reset came in
    // between.
    const quint64 epoch = serviceEpoch();
    std::vector<QCoro::Task<std::optional<QString>>> batch;
    for (int p = 0; p < prefixes.size(); ++p) {
        // 0 and 255 are left out, being the network and broadcast addresses of such a range.
        for (int host = 1; host <= 254; ++host) {
            const QString url = serverUrlOf(prefixes[p] + QLatin1Char('.') + QString::number(host),
                                            port);
            // A QCoro task starts running when it is made, so the probes of a batch run side by
            // side and a batch takes about as long as its slowest probe.
            batch.push_back(_testServerConnectionQuick(url));
            const bool last = p == prefixes.size() - 1 && host == 254;
            // A batch may run across two prefixes. `last` sends off the remainder: with batches of
            // 50, one prefix gives five full ones and a final one of 4.
            if (int(batch.size()) < kProbesAtOnce && !last) {
                continue;
            }
            QStringList hits;
            // Waits for the whole batch even after a hit, which keeps the hits in probe order
            // whichever answered first.
            for (auto& probe : batch) {
                const std::optional<QString> hit = co_await std::move(probe);
                if (hit) {
                    hits.append(*hit);
                }
            }
            batch.clear();
            if (epoch != serviceEpoch()) {
                co_return;
            }
            // Any 200 could be a router or a printer: the first hit, in probe order, that proves
            // it holds this till's token is the server.
            for (const QString& hit : std::as_const(hits)) {
                const bool ok = co_await provenServer(hit);
                // Checked again because the proof waits on the network too; without this, a scan
                // from before a reset could still change the stored URL.
                if (epoch != serviceEpoch()) {
                    co_return;
                }
                if (ok) {
                    // The first proven server ends the scan, also when it is the one already
                    // stored; _updateServerUrl then changes nothing.
                    co_await _updateServerUrl(hit);
                    co_return;
                }
            }
        }
    }
}

// Neither waits for kChangeGuard nor starts it; that guard belongs to the broadcast path.
QCoro::Task<void> ServerDiscoveryService::_updateServerUrl(QString url)
{
    const QString current = storedServerUrl();
    if (url == current) {
        co_return;
    }
    const bool saved = co_await adopt(url);
    if (!saved) {
        qWarning().noquote() << "❌ [SERVER_DISCOVERY] Error updating server URL: not saved";
        co_return;
    }
    qInfo().noquote() << "🔄 [SERVER_DISCOVERY] Updated server URL from " + current + " to " + url;
    // Reached only after the save, so a listener that reads the stored URL finds the new one.
    _notifyServerUrlChanged(url);
}

void ServerDiscoveryService::_notifyServerUrlChanged(const QString& url)
{
    qInfo().noquote() << "📢 [SERVER_DISCOVERY] Server URL changed notification: " + url;
    // Empty until someone sets it, and again after a platform reset, which clears it in
    // instance().
    if (!onServerUrlChanged) {
        return;
    }
    // The new URL is already saved at this point, so an exception from the callback is logged and
    // goes no further; the scan or broadcast that led here ends normally.
    try {
        onServerUrlChanged(url);
    } catch (const std::exception& e) {
        qWarning().noquote() << "❌ [SERVER_DISCOVERY] Error in server URL change callback: " +
                                    QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote()
            << "❌ [SERVER_DISCOVERY] Error in server URL change callback: unknown error";
    }
}
