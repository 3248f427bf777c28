#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

// Sends a small ticket to a network printer over raw TCP.
class NetworkTest {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    static inline const QString kNotConnected = QStringLiteral("Printer Not Connected");
    static inline const QString kNotFound = QStringLiteral("Printer not Found");

    // Builds the ticket of `kind` for the paper width and sends it to host:port. The kind
    // "test2" is the drawer kick alone. A printer that does not take the connection within 5 s
    // (or a port outside 1 to 65535) shows "Printer Not Connected" ("Printer not Found" for
    // the kind "test"). True when the bytes were handed over.
    static QCoro::Task<bool> getNetworkPrinters(QString charPerLine, QString kind, QString host,
                                                int port, QPointer<QWidget> context);
};

// The USB printer channel. This build has no USB printer driver: a drawer kick reports
// "No Printer Found" after looking up the default USB printer.
class USBTest {
public:
    static inline const QString kNoPrinter = QStringLiteral("No Printer Found");
    static QCoro::Task<void> testUsbPrinterCashDrawer(QString charPerLine,
                                                      QPointer<QWidget> context);
};

// The Bluetooth printer channel. No paired printers are reachable from this build, so the
// drawer kick sends nothing; it answers at once.
class BlueToothPrint {
public:
    static void getPrinterCashDrawer(const QString& charPerLine);
};
