#pragma once

#include "utils/ordered_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class BluetoothPrinterChannel;

// The warranty slip of a sale: "Warranty Terms & Conditions", the invoice number, the date and
// time, and one block per warranty (name, duration, description), on the default printer.
class WarrantyFunction {
public:
    static inline const QString kHeading = QStringLiteral("Warranty Terms & Conditions");

    // `lines`: rows of the `warranty` table (`name`, `duration`, `duration_type`,
    // `description`) in cart order. Nothing happens for no lines or no live default printer.
    static QCoro::Task<void> startWarrantyPrint(QPointer<QWidget> context, OrderedJson lines,
                                                QString invoiceNo);
    // The warranty rows of a sale's cart lines (legacy `products` entries carrying a
    // `warranty_id`), one per such line, in cart order.
    static QCoro::Task<OrderedJson> linesForCart(OrderedJson products);
    // The slip map: `invoiceNo`, `heading`, `lines`.
    static OrderedJson slip(const OrderedJson& lines, const QString& invoiceNo);
};

// The slip as ESC/POS bytes; empty when it has no lines.
class OfflineWarrantyTicket {
public:
    static QByteArray testTicket(const QString& paperWidth, const OrderedJson& slip);
};

class NetworkWarranty {
public:
    // Starts the send and returns; "Printer Not Connected" when the printer does not answer.
    static QCoro::Task<void> getNetworkPrinters(QString paperWidth, QString host, int port,
                                                OrderedJson slip, QPointer<QWidget> context);
};

class USBWarranty {
public:
    // To the live default USB printer.
    static QCoro::Task<void> testUsbPrinter(QString paperWidth, OrderedJson slip,
                                            QPointer<QWidget> context);
};

// The slip on the connected Bluetooth printer; nothing unless the channel reports a connection.
class WarrantyTest {
public:
    explicit WarrantyTest(BluetoothPrinterChannel& channel) : m_channel(channel) {}

    QCoro::Task<void> warrantyPrint(QString paperWidth, OrderedJson slip);
    QCoro::Task<void> sample(OrderedJson slip);
    QCoro::Task<void> warranty58Print(OrderedJson slip);

private:
    QCoro::Task<void> characterMode(OrderedJson slip, bool narrow);

    BluetoothPrinterChannel& m_channel;
};
