#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Finds the server till's database server for a client till: the server till announces itself
// by UDP datagram every 30 s, the client listens for it and also scans the local /24 networks.
// Targets come from DiscoverySettings and every send passes NetworkTargets.
//
// Every probe goes over TLS to the certificate pinned at pairing (a till without a pin probes
// nothing). A found server is taken only when it proves it holds this till's pairing token (a
// plain 200, from a router or any stranger, is not enough), and it is stored through
// LocalDbManager::setServerMode so open screens follow at once.
class ServerDiscoveryService {
public:
    static constexpr std::chrono::milliseconds kAnnounceInterval{30'000};
    static constexpr std::chrono::milliseconds kScanInterval{300'000};
    static constexpr std::chrono::milliseconds kChangeGuard{30'000};
    static constexpr std::chrono::milliseconds kTestTimeout{10'000};  // 5 s connect + 5 s answer
    static constexpr std::chrono::milliseconds kProbeTimeout{4'000};  // 2 s connect + 2 s answer
    static constexpr int kProbesAtOnce = 20;
    static constexpr int kPrefixesScanned = 3;
    static inline const QString kService = QStringLiteral("DIRARIZI_SERVER");
    static inline const QString kAppName = QStringLiteral("DirarIZI");

    static ServerDiscoveryService& instance();

    // Server side; `address` is "lan-address:port" as the database server reported it. Starts
    // the announcements once; later calls do nothing.
    QCoro::Task<void> startServerBroadcast(QString address, int port);
    // Client side, on a client till only: listens for announcements and scans, once.
    QCoro::Task<void> startClientDiscovery();

    // Called with the new server URL after every change.
    std::function<void(const QString&)> onServerUrlChanged;

    bool isBroadcasting() const;
    bool isListening() const;
    // The UDP port the listener bound (the setting may ask for 0); 0 when not listening.
    int listeningPort() const;

    // The announcement as sent now: keys in a fixed order, no spaces, a fresh timestamp.
    static QByteArray _datagram(const QString& serverIp, int port);
    QCoro::Task<void> _handleServerBroadcast(QByteArray datagram);
    // Health answers 200 and names the product, a database or a server.
    QCoro::Task<bool> _testServerConnection(QString url);
    // The URL when its health answers 200, none otherwise.
    QCoro::Task<std::optional<QString>> _testServerConnectionQuick(QString url);
    QCoro::Task<void> _scanForServers();
    // The prefixes a scan covers, before the cut to the first three.
    static QStringList _scanPrefixes();
    QCoro::Task<void> _updateServerUrl(QString url);
    void _notifyServerUrlChanged(const QString& url);

    struct State;

private:
    ServerDiscoveryService() = default;
};

// "https://" + host + ":" + port.
QString serverUrlOf(const QString& host, int port);
// Whether `url` is a database server holding this till's pairing token, over the pinned
// certificate; false without a token or a pin.
QCoro::Task<bool> provenServer(QString url);
