#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// One printer a discovery found.
struct DiscoveredPrinter {
    QString type;    // "network", "bluetooth" or "usb"
    QString label;   // "Network Printer (<address>)" for a network printer
    QString address; // network: the IPv4 address; USB: the vendor id
    qint64 port = 0;
    QString extra;   // USB: the product id

    // type|label|address|extra: two results with the same key are the same printer.
    QString key() const;
    QString subtitle() const;
    bool operator==(const DiscoveredPrinter&) const = default;
};

// One snapshot of a discovery.
struct DiscoveryProgress {
    bool usbScanning = true;
    bool bluetoothScanning = true;
    bool networkScanning = true;
    qint64 probed = 0;
    qint64 total = 0;
    QList<DiscoveredPrinter> printers;

    bool anyScanning() const { return usbScanning || bluetoothScanning || networkScanning; }
};
Q_DECLARE_METATYPE(DiscoveryProgress)

// Looks for receipt printers: the USB printer channel's list, no Bluetooth scan, and raw-print
// ports on the hosts of the till's /24. Progress comes as `progress` snapshots; `closed` ends
// the discovery once every scan has ended. One object serves one discovery.
//
// The network scan's base address is the setting `printer_discovery_address` (default: the
// machine's IPv4 address, 127.0.0.1 when the till keeps to loopback), the port the setting
// `printer_discovery_port` (default 9100). Only the 254 hosts of that address's /24 are probed,
// 32 at a time, each through the till's network gate; nothing is sent to a printer found.
class PrinterDiscoveryService final : public QObject {
    Q_OBJECT
public:
    static inline const QString kAddressKey = QStringLiteral("printer_discovery_address");
    static inline const QString kPortKey = QStringLiteral("printer_discovery_port");
    static constexpr int kDefaultPort = 9100;
    static constexpr int kBatchSize = 32;
    static constexpr int kProbeTimeoutMs = 300;

    explicit PrinterDiscoveryService(QObject* parent = nullptr);
    ~PrinterDiscoveryService() override;

    // Starts the three scans (on the next turn of the event loop).
    void discover();
    // Ends the discovery for its listeners: nothing is emitted afterwards. Probes still running
    // finish without effect.
    void dispose();
    bool isOpen() const;

    // "a.b.c." for a dotted IPv4 address of four parts, none for anything else.
    static std::optional<QString> subnetBaseOf(const QString& address);

signals:
    void progress(const DiscoveryProgress& snapshot);
    void closed();

public:
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
