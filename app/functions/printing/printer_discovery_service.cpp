/*
 * Searches for printers on USB and on the local network and reports what it finds through signals
 * while the search runs. discover() schedules the scans, which add to one Shared state, lower
 * their own flag when done, emit a snapshot and then ask whether the search is complete. The scan
 * to finish last causes closed(), after its own final snapshot. The scans hold Shared by
 * shared_ptr and can therefore outlive the service. The state has no locks, so the scans and the
 * service must stay on one event-loop thread.
 */
#include "functions/printing/printer_discovery_service.h"

#include "Local_db/discovery_settings.h"
#include "diagnostics/safe_run.h"
#include "platform/network_info.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/usb_printer.h"
#include "utils/bounded_wait.h"
#include "utils/socket_connect.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDebug>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

// Identity for removing duplicates in Shared::add. The port is not part of it, so entries that
// differ in port alone count as one printer.
QString DiscoveredPrinter::key() const
{
    return type + QLatin1Char('|') + label + QLatin1Char('|') + address + QLatin1Char('|') + extra;
}

QString DiscoveredPrinter::subtitle() const
{
    if (type == QLatin1String("network")) {
        return address + QLatin1Char(':') + QString::number(port) + QStringLiteral("  ·  Wi-Fi / LAN");
    }
    if (type == QLatin1String("bluetooth")) {
        return address + QStringLiteral("  ·  Bluetooth");
    }
    return QStringLiteral("USB");
}

// Kept apart from the service so that a suspended scan still has valid state after the service is
// destroyed; `owner` then reads as null.
struct PrinterDiscoveryService::Shared {
    QPointer<PrinterDiscoveryService> owner;
    bool open = false;
    // These three flags mean "still scanning" and start raised, so a scan that ends early cannot
    // complete the search before the others have begun.
    bool usb = true;
    bool bluetooth = true;
    bool network = true;
    qint64 probed = 0;
    qint64 total = 0;
    int pending = 0; // probes of the running batch not finished yet
    QList<DiscoveredPrinter> found; // in the order first found

    // A printer found again replaces its earlier entry in place, so the list keeps its order and a
    // screen showing it does not jump.
    void add(const DiscoveredPrinter& p)
    {
        for (DiscoveredPrinter& f : found) {
            if (f.key() == p.key()) {
                f = p;
                return;
            }
        }
        found.append(p);
    }
    // Stays silent once the search is closed or the service is gone. The listener gets a copy of
    // the list, which later finds do not alter.
    void emitSnapshot()
    {
        if (!open || !owner) {
            return;
        }
        DiscoveryProgress s;
        s.usbScanning = usb;
        s.bluetoothScanning = bluetooth;
        s.networkScanning = network;
        s.probed = probed;
        s.total = total;
        s.printers = found;
        emit owner->progress(s);
    }
    void maybeComplete()
    {
        if (usb || bluetooth || network || !open) {
            return;
        }
        // Lowered before the signal, so a slot that calls isOpen() already sees false and a
        // further call here cannot emit closed() twice.
        open = false;
        if (owner) {
            emit owner->closed();
        }
    }
};

namespace {

using Shared = PrinterDiscoveryService::Shared;

// The host is taken by value because the probe runs on after the loop that started it has moved to
// the next address.
QCoro::Task<void> probeHost(std::shared_ptr<Shared> s, QString host, int port)
{
    // A target that is not permitted is never contacted but still passes through the counters
    // below, so progress reaches the total.
    if (NetworkTargets::permit(host, port)) {
        auto socket = std::make_shared<QTcpSocket>();
        QCoro::Task<bool> connecting = connectSocket(socket, host, static_cast<quint16>(port));
        const std::chrono::milliseconds limit{PrinterDiscoveryService::kProbeTimeoutMs};
        const std::optional<bool> connected = co_await waitAtMost(std::move(connecting), limit);
        if (connected && *connected && socket->state() == QAbstractSocket::ConnectedState) {
            s->add(DiscoveredPrinter{QStringLiteral("network"),
                                     QStringLiteral("Network Printer (") + host + QLatin1Char(')'), host,
                                     port, QString()});
        }
        // The probe just tests whether the port accepts a connection; nothing is written, and the
        // connection is dropped at once instead of being held for the rest of the scan.
        socket->abort();
    }
    ++s->probed;
    // The batch loop waits for this count to reach zero, so an early return added above would
    // leave it waiting for ever.
    --s->pending;
}

QString discoveryAddress()
{
    // A stored address wins even when it is empty; an empty one yields no subnet, and the network
    // scan is skipped.
    if (const std::optional<QString> set = platform::preferences().getString(PrinterDiscoveryService::kAddressKey)) {
        return *set;
    }
    if (DiscoverySettings::loopbackOnly()) {
        return DiscoverySettings::kLoopbackAddress;
    }
    return platform::networkInfo().localIPv4().value_or(QString());
}

int discoveryPort()
{
    const qint64 port = platform::preferences()
                            .getInt(PrinterDiscoveryService::kPortKey)
                            .value_or(PrinterDiscoveryService::kDefaultPort);
    // A stored port outside 1 to 65535, such as 0 or 70000, is replaced by the default, which
    // keeps the later cast to 16 bits exact.
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : PrinterDiscoveryService::kDefaultPort;
}

QCoro::Task<void> runNetworkScan(std::shared_ptr<Shared> s)
{
    try {
        const std::optional<QString> base = PrinterDiscoveryService::subnetBaseOf(discoveryAddress());
        if (!base) {
            qInfo().noquote() << QStringLiteral("[PRINTER_DISCOVERY] no local Wi-Fi IP — skipping net scan");
        } else {
            const int port = discoveryPort();
            QStringList hosts;
            // The last number runs from 1 to 254, leaving out 0 and 255, the network and broadcast
            // addresses of a subnet of this size.
            for (int i = 1; i <= 254; ++i) {
                hosts << *base + QString::number(i);
            }
            s->total = hosts.size();
            s->emitSnapshot();
            for (qsizetype at = 0; at < hosts.size(); at += PrinterDiscoveryService::kBatchSize) {
                const qsizetype end = std::min<qsizetype>(at + PrinterDiscoveryService::kBatchSize, hosts.size());
                // Set before the first probe starts, because a refused target can finish at once
                // and lower the count while the batch is still being launched.
                s->pending = static_cast<int>(end - at);
                for (qsizetype i = at; i < end; ++i) {
                    const QString host = hosts.at(i);
                    diagnostics::safeRun([s, host, port] { return probeHost(s, host, port); });
                }
                // Each probe ends within its connect limit; the next batch waits for all of them.
                const std::chrono::milliseconds step{5};
                // Sleeping in short steps hands control back to the event loop, which the probes
                // need in order to progress.
                while (s->pending > 0) {
                    co_await QCoro::sleepFor(step);
                }
                s->emitSnapshot();
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[PRINTER_DISCOVERY] network scan failed: ") +
                                    QString::fromUtf8(e.what());
    }
    // Stands after the catch so that a failed or skipped scan also lowers its flag; otherwise
    // closed() would never come.
    s->network = false;
    s->emitSnapshot();
    s->maybeComplete();
}

QCoro::Task<void> runUsbScan(std::shared_ptr<Shared> s)
{
    try {
        const QList<UsbPrinterDevice> devices = co_await platform::usbPrinter().getUSBDeviceList();
        for (const UsbPrinterDevice& d : devices) {
            const QString vendor = QString::number(d.vendorId);
            const QString product = QString::number(d.productId);
            const QString label = d.deviceName.isEmpty()
                                      ? QStringLiteral("USB Printer (") + vendor + QLatin1Char(':') + product +
                                            QLatin1Char(')')
                                      : d.deviceName;
            // The vendor id takes the address field and the product id the extra field, with port
            // 0. Two devices with equal names and ids share a key and appear once.
            s->add(DiscoveredPrinter{QStringLiteral("usb"), label, vendor, 0, product});
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[PRINTER_DISCOVERY] USB scan failed: ") +
                                    QString::fromUtf8(e.what());
    }
    s->usb = false;
    s->emitSnapshot();
    s->maybeComplete();
}

} // namespace

PrinterDiscoveryService::PrinterDiscoveryService(QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

PrinterDiscoveryService::~PrinterDiscoveryService()
{
    // QPointer is cleared only later, in the QObject destructor, so lowering the flag here already
    // silences the scans.
    m_shared->open = false;
}

bool PrinterDiscoveryService::isOpen() const
{
    return m_shared->open;
}

void PrinterDiscoveryService::discover()
{
    m_shared->open = true;
    // The scans start on the next turn of the loop, so a listener connected right after this
    // call hears every snapshot, and a screen keeps its previous results until the first one.
    std::shared_ptr<Shared> s = m_shared;
    // With `this` as context, the timer callback does not run if the service is destroyed first.
    QTimer::singleShot(0, this, [s] {
        diagnostics::safeRun([s] { return runUsbScan(s); });
        // There is no Bluetooth discovery: its scan ends at once.
        s->bluetooth = false;
        s->emitSnapshot();
        s->maybeComplete();
        diagnostics::safeRun([s] { return runNetworkScan(s); });
    });
}

void PrinterDiscoveryService::dispose()
{
    // Stops the signals, including closed(), but not the scans, which run to their end on the
    // state they hold.
    m_shared->open = false;
}

// Accepts four dotted numbers from 0 to 255 and keeps the first three with a trailing dot, ready
// for a host number: a.b.c.7 gives "a.b.c.". Host names, IPv6 addresses and a part such as 300
// give nothing.
std::optional<QString> PrinterDiscoveryService::subnetBaseOf(const QString& address)
{
    const QString a = address.trimmed();
    if (a.isEmpty() || !a.contains(QLatin1Char('.'))) {
        return std::nullopt;
    }
    const QStringList parts = a.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0 || n > 255 || part.isEmpty()) {
            return std::nullopt;
        }
    }
    return parts.mid(0, 3).join(QLatin1Char('.')) + QLatin1Char('.');
}
