/*
 * Prints a payment QR picture under its amount on the default printer. QRTemplate::qrTicket
 * fetches the picture and builds the bytes for all three connection types, and an empty result
 * means there is nothing to send. The USB and network routes are awaited and show their failures,
 * while the Bluetooth route is started and goes on by itself. On that route the ticket is built
 * only after the channel reports a connection.
 */
#include "functions/printing/qr.h"

#include "Local_db/local_db.h"
#include "functions/common_functions.h"
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/esc_pos.h"
#include "functions/printing/invoice_function.h"
#include "functions/printing/ticket_values.h"
#include "functions/printing/usb_output.h"
#include "platform/bluetooth_printer.h"
#include "platform/platform_services.h"

#include <QDebug>
#include <QImage>

namespace {

const QString kQrNotConnected = QStringLiteral("Printer Not Connected");

// qrPrint uses its object's channel reference after it has been suspended, so the object must
// outlive that task. Keeping it in this coroutine's frame and awaiting the call ensures that.
QCoro::Task<void> printQrOverBluetooth(QString paperWidth, QrRequest request)
{
    BluetoothQR printer(platform::bluetoothPrinter());
    co_await printer.qrPrint(paperWidth, request);
}

} // namespace

QCoro::Task<std::optional<QByteArray>> QRTemplate::qrTicket(QString paperWidth, QrRequest request)
{
    escpos::Generator g(escpos::PaperSize::fromWidth(paperWidth));
    const std::optional<QImage> picture =
        co_await ticket_values::fetchImage(request.paytmQR, QStringLiteral("[QR]"));
    // A ticket without its picture could not be scanned, so no amount-only ticket is built and the
    // caller decides what to show.
    if (!picture) {
        co_return std::nullopt;
    }
    // The builder scales a picture wider than the paper down to its printable dots.
    const QImage& image = *picture;
    escpos::PosStyles amount;
    amount.bold = true;
    amount.align = escpos::PosAlign::Center;
    // Twice the normal height at normal width makes the amount stand out without shortening the
    // line.
    amount.height = 2;
    amount.width = 1;
    QByteArray b;
    b += g.feed(2);
    b += g.text(QStringLiteral("Invoice Amount: ") + request.amount, amount);
    b += g.hr();
    b += g.image(image);
    b += g.feed(2);
    b += g.feed(2);
    b += g.cut();
    co_return b;
}

QCoro::Task<void> QRTemplate::printOnDefaultPrinter(QrRequest request, QPointer<QWidget> context)
{
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(
        QStringLiteral("SELECT * FROM printers WHERE is_default = 1 LIMIT 1"));
    // With no default printer row the request ends without a message.
    if (rows.value.isEmpty()) {
        co_return;
    }
    const DbRow& printer = rows.value.first();
    const QString type = printer.value(QStringLiteral("connection_type")).toString();
    const QString width = printer.value(QStringLiteral("char_per_line")).toString();
    if (type == QLatin1String("bluetooth")) {
        // The ticket is made of ESC/POS commands, so a Bluetooth printer with another profile gets
        // nothing.
        if (printer.value(QStringLiteral("capability_profile")).toString() == QLatin1String("ESC-POS")) {
            // The temporary object may die right after this call: getPrinter is no coroutine, and
            // the closure it hands on captures the width and the request, not the object.
            BluetoothQR(platform::bluetoothPrinter())
                .getPrinter(width, printer.value(QStringLiteral("address")).toString(), request);
        }
    } else if (type == QLatin1String("usb")) {
        co_await USBQR::usbPrint(width, request, context);
    } else if (type == QLatin1String("network")) {
        const std::optional<QByteArray> bytes = co_await qrTicket(width, request);
        if (!bytes) {
            CommonFunctions::toastMsg(kQrNotConnected, context.data());
            co_return;
        }
        const QString portText = printer.value(QStringLiteral("port")).toString().trimmed();
        // A blank port falls back to 9100, the customary raw-print port. Text that is no number
        // becomes 0 instead.
        const int port = portText.isEmpty() ? 9100 : portText.toInt();
        co_await NetworkPrint::printTicketFunc(*bytes, printer.value(QStringLiteral("address")).toString(),
                                               port, context);
    }
}

QCoro::Task<void> USBQR::usbPrint(QString paperWidth, QrRequest request, QPointer<QWidget> context)
{
    // The picture comes first, so a failed download is reported before any printer is looked up,
    // and a missing printer is noticed only after the download.
    const std::optional<QByteArray> bytes = co_await QRTemplate::qrTicket(paperWidth, request);
    if (!bytes) {
        qWarning().noquote() << QStringLiteral("[USBQR] Error: the QR picture could not be had "
                                               "from ") + request.paytmQR;
        CommonFunctions::toastMsg(kQrNotConnected, context.data());
        co_return;
    }
    const std::optional<usb_output::UsbIds> ids = co_await usb_output::defaultUsbPrinter();
    if (!ids || !ids->usable()) {
        CommonFunctions::toastMsg(QStringLiteral("No USB Printer Found"), context.data());
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[USBQR] Sending to VID:%1 PID:%2").arg(ids->vendor).arg(ids->product);
    const bool sent = co_await usb_output::send(*bytes, *ids);
    if (!sent) {
        CommonFunctions::toastMsg(kQrNotConnected, context.data());
    }
}

// The request is copied into the closure because this call returns before the connection is made.
void BluetoothQR::getPrinter(QString paperWidth, QString address, QrRequest request)
{
    BlueToothPrint::run(address, [paperWidth, request] {
        return printQrOverBluetooth(paperWidth, request);
    }); // connecting and printing go on by themselves
}

QCoro::Task<void> BluetoothQR::qrPrint(QString paperWidth, QrRequest request)
{
    // Asking first avoids downloading the picture for a channel that cannot print it. Both this
    // exit and a missing picture end without a message.
    const bool connected = co_await m_channel.isConnected();
    if (!connected) {
        co_return;
    }
    const std::optional<QByteArray> bytes = co_await QRTemplate::qrTicket(paperWidth, request);
    if (bytes) {
        co_await m_channel.writeBytes(*bytes);
    }
}
