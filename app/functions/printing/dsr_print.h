#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class DrawerProvider;

// The daily sales (Z) report on paper. The payload of DrawerProvider::buildDsrReportPayload is
// the only input: nothing here computes a figure of its own.
class DSRFormatClass {
public:
    // The whole ticket for the paper width ("58mm", "72mm", "80mm"; anything else prints as
    // 80 mm), its texts made printable first.
    static QByteArray createDSR(const QString& paperWidth, const QCborMap& payload);
    // An amount as the symbol followed by the amount with two decimals ("$-12.00"); a text that
    // does not read as a number as it came; a missing amount as 0.
    static QString money(const QString& symbol, const QCborValue& amount);
    // A count: whole numbers without decimals (3), others with two (2.50), other texts as they
    // came, a missing one "0".
    static QString normalizeQuantity(const QCborValue& value);
};

// A copy of a payload value with every text made printable on an ESC/POS printer.
QCborValue sanitizeDsr(const QCborValue& value);

// The ticket to a network printer; the send is awaited, and a printer that cannot be reached
// shows "Printer Not Connected". True when the printer took every byte.
class NetworkDSR {
public:
    static QCoro::Task<bool> getNetworkPrinters(QString paperWidth, QCborMap payload, QString host,
                                                int port, QPointer<QWidget> context);
};

// The ticket to the default USB printer; what went wrong goes to the notice on `context`.
// True when the printer took the job.
class UsbDSR {
public:
    static QCoro::Task<bool> dsrPrint(QString paperWidth, QCborMap payload,
                                      QPointer<QWidget> context);
};

// The report through the Bluetooth channel, line by line, then the drawer pulses.
class BluetoothDSR {
public:
    // Prints on the connected printer, when one is connected.
    static QCoro::Task<void> createDSR(QCborMap payload);
};

namespace dsr_print {

inline const QString kNoDefaultPrinter = QStringLiteral("No default printer set");
inline const QString kSent = QStringLiteral("Z-Report sent to printer");
inline const QString kFailed =
    QStringLiteral("Could not print Z-Report \u2014 check the default printer.");
inline const QString kUnsupported = QStringLiteral("Unsupported printer type: ");
inline const QString kNoLocation = QStringLiteral("Business Location");

// Drops the channel's connection, then connects only to the paired device at `address` and
// prints there when it accepts.
QCoro::Task<void> connectAndPrintBluetooth(QCborMap payload, QString address);

// The PRINT action of the report screen: the default printer, the till's location name, the
// payload of the provider's present report, then the path of the printer's connection type.
// Everything it has to say goes to the notice on `context`.
QCoro::Task<void> printDsrReport(DrawerProvider* provider, QString activePreset,
                                 QString currencySymbol, QPointer<QWidget> context);

} // namespace dsr_print
