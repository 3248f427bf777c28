#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// The slip of a cash out: "CASH OUT", the till's location, date and time, the amount as typed
// and the note. No currency symbol, and no drawer pulse on the network and USB paths.
class CashOutFormatClass {
public:
    // The slip, or the reason it could not be built.
    struct Slip {
        QByteArray bytes;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // Builds the slip for `data` ({amount, note}) at the paper width ("58mm", "72mm", "80mm";
    // anything else prints as 80 mm) at the clock's present time.
    static QCoro::Task<Slip> createDSR(QString paperWidth, QJsonObject data);
    // The bytes of the slip for a known location and time.
    static QByteArray layout(const QString& paperWidth, const QJsonObject& data,
                             const QString& locationName, const QDateTime& at);
    // The till's own location (the `location_id` row of the business), else the business's
    // first location; none when the business has no location row. The business is the
    // preference `bid`, 1 when unset.
    static QCoro::Task<std::optional<QString>> locationName();
};

// The slip to the default USB printer. Never fails towards the caller; what went wrong goes to
// the notice on `context`.
class UsbCashOut {
public:
    static inline const QString kNoUsbPrinter = QStringLiteral("No USB Printer Found");
    static QCoro::Task<void> cashOutPrint(QString paperWidth, QJsonObject data,
                                          QPointer<QWidget> context);
};

// The slip to a network printer: one connection, a 5-second connect limit, then write and close.
// The send is shared with the daily sales ticket.
class NetworkCashOut {
public:
    // Builds the slip and starts the send without waiting for it. A slip that cannot be built
    // sends nothing; its error is handed back.
    static QCoro::Task<QString> getNetworkPrinters(QString paperWidth, QJsonObject data,
                                                   QString host, int port,
                                                   QPointer<QWidget> context);
    // Sends the bytes; a printer that cannot be reached shows "Printer Not Connected".
    static QCoro::Task<void> printTicketFunc(QByteArray bytes, QString host, int port,
                                             QPointer<QWidget> context);
};

// The slip through the Bluetooth channel, on every paired printer that takes a connection.
// The host has no native side for the channel, so nothing prints on this platform.
class BluetoothCashOut {
public:
    // Drops the present connection, then connects to each paired device in turn and prints on
    // each that accepts. Nothing is said when the channel has no printer.
    static QCoro::Task<void> printOnPaired(QJsonObject data);
    // Prints the slip on the connected printer, when one is connected.
    static QCoro::Task<void> createCashOut(QJsonObject data);
};
