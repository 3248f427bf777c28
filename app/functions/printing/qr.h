#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class BluetoothPrinterChannel;

// The QR payment ticket: the amount to pay over the QR picture the payment service made, for the
// customer to scan.
struct QrRequest {
    QString amount;  // as the caller writes it: 12.5, 20.0
    QString paytmQR; // the picture's web address
};

class QRTemplate {
public:
    // The ticket as ESC/POS bytes; none when the picture cannot be had (http or https only,
    // within 5 s and 1 MB) or is no picture. The picture is scaled down to the printable width.
    static QCoro::Task<std::optional<QByteArray>> qrTicket(QString paperWidth, QrRequest request);

    // What the pay screens' "Print QR" does: the default printer row by its connection type.
    static QCoro::Task<void> printOnDefaultPrinter(QrRequest request, QPointer<QWidget> context);
};

class USBQR {
public:
    // Builds the ticket first, then sends it to the live default USB printer; problems are shown
    // ("No USB Printer Found", "Printer Not Connected"), never returned.
    static QCoro::Task<void> usbPrint(QString paperWidth, QrRequest request,
                                      QPointer<QWidget> context);
};

class BluetoothQR {
public:
    explicit BluetoothQR(BluetoothPrinterChannel& channel) : m_channel(channel) {}

    // Connects to the bonded device at `address` (and no other) and prints there. Returns once
    // the sequence has started.
    void getPrinter(QString paperWidth, QString address, QrRequest request);
    // When the channel is connected, builds the ticket and writes it.
    QCoro::Task<void> qrPrint(QString paperWidth, QrRequest request);

private:
    BluetoothPrinterChannel& m_channel;
};
