/*
 * Resolves discovery's addresses, prefixes and ports from stored preferences, and decides whether
 * a target may be contacted. Nothing is cached: each getter reads the store again, so a changed
 * setting applies at the next call. A stored value wins over both sets of defaults, and the
 * loopback switch only picks the fallback. For that reason permit() checks the target itself as
 * well.
 */
#include "Local_db/discovery_settings.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "retail/services/pooled_http.h"

#include <QDebug>
#include <QHostAddress>

namespace {

struct TargetLog {
    bool recording = false;
    QStringList targets;
};

TargetLog& targetLog()
{
    static ResetValue<TargetLog> log;
    return *log;
}

int portSetting(const QString& key, int fallback)
{
    // The range check runs on the 64-bit value, before the cast: 4294975377 would narrow to 8081,
    // but here gives the fallback. 0 and 65535 pass.
    const qint64 v = platform::preferences().getInt(key).value_or(fallback);
    return (v < 0 || v > 65535) ? fallback : int(v);
}

} // namespace

bool DiscoverySettings::loopbackOnly()
{
    return qEnvironmentVariable("KAVROBOOKS_LOOPBACK_ONLY") == QLatin1String("1");
}

QString DiscoverySettings::broadcastAddress()
{
    return platform::preferences()
        .getString(kBroadcastAddressKey)
        .value_or(loopbackOnly() ? kLoopbackAddress : kDefaultBroadcastAddress);
}

int DiscoverySettings::discoveryPort()
{
    return portSetting(kDiscoveryPortKey, kDefaultDiscoveryPort);
}

int DiscoverySettings::scanPort()
{
    return portSetting(kScanPortKey, kDefaultScanPort);
}

QStringList DiscoverySettings::fixedPrefixes()
{
    return platform::preferences()
        .getStringList(kFixedPrefixesKey)
        .value_or(loopbackOnly() ? QStringList() : kDefaultFixedPrefixes);
}

std::optional<QStringList> DiscoverySettings::interfacePrefixes()
{
    // A stored list is returned even in loopback-only mode.
    std::optional<QStringList> set = platform::preferences().getStringList(kInterfacePrefixesKey);
    if (!set && loopbackOnly()) {
        set = QStringList{kLoopbackPrefix};
    }
    return set;
}

QString DiscoverySettings::listenAddress()
{
    return platform::preferences()
        .getString(kListenAddressKey)
        .value_or(loopbackOnly() ? kLoopbackAddress : kDefaultListenAddress);
}

bool namesDatabaseServer(const HttpAnswer& answer)
{
    const QString body = QString::fromUtf8(answer.body).toLower();
    return body.contains(QLatin1String("dirarizi")) || body.contains(QLatin1String("database")) ||
           body.contains(QLatin1String("server")) ||
           answer.serverHeader.toLower().contains("dirarizi");
}

bool NetworkTargets::isLoopback(const QString& host)
{
    const QHostAddress a(host);
    return !a.isNull() && a.protocol() == QAbstractSocket::IPv4Protocol &&
           a.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8);
}

bool NetworkTargets::permit(const QString& host, int port)
{
    const QString target = host + QLatin1Char(':') + QString::number(port);
    TargetLog& log = targetLog();
    // Recorded before the loopback check, so refused targets appear in the list too.
    if (log.recording) {
        log.targets.append(target);
    }
    if (DiscoverySettings::loopbackOnly() && !isLoopback(host)) {
        qWarning().noquote() << "🚫 [SERVER_DISCOVERY] Refused target outside loopback: " + target;
        return false;
    }
    return true;
}

void NetworkTargets::setRecording(bool on)
{
    // Switching off keeps the targets gathered so far, and switching on again appends to them.
    targetLog().recording = on;
}

QStringList NetworkTargets::recorded()
{
    return targetLog().targets;
}
