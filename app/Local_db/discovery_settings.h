#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where discovery sends and listens. Every target is a setting so a demo or a test can keep all
// traffic on loopback; with KAVROBOOKS_LOOPBACK_ONLY=1 in the environment the defaults are the
// loopback ones and the sender seam refuses anything outside 127.0.0.0/8.
class DiscoverySettings {
public:
    static inline const QString kBroadcastAddressKey = QStringLiteral("discovery_broadcast_address");
    static inline const QString kDiscoveryPortKey = QStringLiteral("discovery_port");
    static inline const QString kScanPortKey = QStringLiteral("discovery_scan_port");
    static inline const QString kFixedPrefixesKey = QStringLiteral("discovery_fixed_prefixes");
    static inline const QString kInterfacePrefixesKey =
        QStringLiteral("discovery_interface_prefixes");
    static inline const QString kListenAddressKey = QStringLiteral("discovery_listen_address");

    static inline const QString kDefaultBroadcastAddress = QStringLiteral("255.255.255.255");
    static constexpr int kDefaultDiscoveryPort = 8081;
    static constexpr int kDefaultScanPort = 19091;
    static inline const QStringList kDefaultFixedPrefixes = {
        QStringLiteral("192.168.1"), QStringLiteral("192.168.0"), QStringLiteral("10.0.0"),
        QStringLiteral("172.16.0")};
    static inline const QString kDefaultListenAddress = QStringLiteral("0.0.0.0");
    static inline const QString kLoopbackAddress = QStringLiteral("127.0.0.1");
    static inline const QString kLoopbackPrefix = QStringLiteral("127.0.0");

    static bool loopbackOnly();

    static QString broadcastAddress();
    static int discoveryPort();
    static int scanPort();
    static QStringList fixedPrefixes();
    // None: read them from the network interfaces.
    static std::optional<QStringList> interfacePrefixes();
    static QString listenAddress();
};

// The one gate every discovery datagram and probe passes. In loopback-only mode a target
// outside 127.0.0.0/8 is refused and logged; while recording is on every target is kept.
struct HttpAnswer;

// Whether a health answer names a database server of ours: its body mentions "dirarizi",
// "database" or "server", or else its `Server` header mentions "dirarizi". Anyone can answer
// so; adoption still needs the token proof.
bool namesDatabaseServer(const HttpAnswer& answer);

class NetworkTargets {
public:
    static bool permit(const QString& host, int port);
    static bool isLoopback(const QString& host);
    static void setRecording(bool on);
    // "host:port" of every target seen while recording, in order.
    static QStringList recorded();
};
