/*
 * Turns a ticket kind into bytes and delivers them to a network or USB printer. Both routes share
 * NetworkTest::build, so a ticket has the same content whichever way it travels. The network route
 * starts its send and returns, while the USB route waits for the transfer and then reports a
 * failure. Widgets arrive as QPointer because they may be destroyed while a coroutine is
 * suspended.
 */
#include "functions/printing/printer_senders.h"

#include "functions/common_functions.h"
#include "functions/printing/printer_link.h"
#include "functions/printing/test_printer_ticket.h"
#include "functions/printing/usb_output.h"

#include <QDebug>
#include <QJsonObject>

namespace {

void showPrinterMessage(const QString& message, const QPointer<QWidget>& context)
{
    CommonFunctions::toastMsg(message, context.data());
}

} // namespace

// Unknown kinds fall through to the offline receipt, so a misspelt kind prints a receipt instead
// of failing. The check page and the drawer kick ignore data, which may then hold something other
// than an array; for the other two kinds a value that is no array becomes an empty one.
QCoro::Task<QByteArray> NetworkTest::build(QString paperWidth, QString kind, QJsonValue data,
                                           qint64 serviceTypeId, QString heading,
                                           std::optional<DeclinedAttempt> attempt)
{
    if (kind == QLatin1String("test")) {
        const QByteArray page = co_await TestPrinterTicket::testTicket(paperWidth);
        co_return page;
    }
    if (kind == QLatin1String("test2")) {
        co_return TestPrinterTicket::openCash(paperWidth);
    }
    if (kind == QLatin1String("declined")) {
        co_return PrintTicket::declinedTicket(paperWidth, data.toArray(), heading, attempt);
    }
    const QJsonArray receiptData = data.toArray();
    const QByteArray receipt =
        co_await PrintTicket::testTicket(paperWidth, receiptData, serviceTypeId, heading);
    co_return receipt;
}

QCoro::Task<void> NetworkTest::getNetworkPrinters(QString paperWidth, QString kind, QString host,
                                                  int port, QJsonValue data, qint64 serviceTypeId,
                                                  QPointer<QWidget> context, QString heading,
                                                  std::optional<DeclinedAttempt> attempt)
{
    const QByteArray bytes =
        co_await build(paperWidth, kind, data, serviceTypeId, heading, attempt);
    // The task is not awaited: a QCoro task starts at once and keeps running after its handle is
    // dropped. Its parameters are taken by value, so the bytes and texts outlive this coroutine.
    printTicketFunc(kind, bytes, host, port, context); // runs on by itself
}

QCoro::Task<void> NetworkTest::printTicketFunc(QString kind, QByteArray bytes, QString host,
                                               int port, QPointer<QWidget> context)
{
    const PrinterSendOutcome out = co_await PrinterLink::send(bytes, host, port);
    // A failed connect is shown to the user. Once connected, the result of the write goes to the
    // log line below and not to the screen.
    if (!out.connected) {
        qWarning().noquote() << QStringLiteral("[NETWORK_PRINT] connect FAILED %1:%2 -> %3")
                                    .arg(host)
                                    .arg(port)
                                    .arg(out.connectResult);
        showPrinterMessage(kind == QLatin1String("test") ? kNotFound : kNotConnected, context);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[NETWORK_PRINT] %1:%2 connect=%3 print=%4")
                             .arg(host)
                             .arg(port)
                             .arg(out.connectResult, out.sendResult);
}

QCoro::Task<void> USBTest::testUsbPrinter(QString paperWidth, QString kind, QJsonValue data,
                                          qint64 serviceTypeId, QPointer<QWidget> context,
                                          QString heading, std::optional<DeclinedAttempt> attempt)
{
    // The check page reports a missing printer, while other tickets report a printer that is not
    // connected. The choice uses the caller's kind, before "test2" is mapped to "ticket" below.
    const QString failed = kind == QLatin1String("test") ? kNoPrinter : NetworkTest::kNotConnected;
    // The USB kind "test2" is the offline receipt; the drawer kick has its own sender.
    const QString built = kind == QLatin1String("test2") ? QStringLiteral("ticket") : kind;
    const QByteArray bytes =
        co_await NetworkTest::build(paperWidth, built, data, serviceTypeId, heading, attempt);
    usb_output::UsbIds ids;
    // An object names the printer picked on screen. Receipt data arrives as an array, so it skips
    // this block and goes to the default USB printer.
    if (data.isObject()) {
        const QJsonObject picked = data.toObject();
        ids = usb_output::parseIds(picked.value(QStringLiteral("address")).toString(),
                                   picked.value(QStringLiteral("path")).toString());
    }
    // Covers both a caller that named no printer and one whose ids could not be used. The default
    // row has to pass the same check again before anything is sent.
    if (!ids.usable()) {
        const std::optional<usb_output::UsbIds> row = co_await usb_output::defaultUsbPrinter();
        ids = row.value_or(usb_output::UsbIds{});
    }
    if (!ids.usable()) {
        showPrinterMessage(kNoPrinter, context);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[USBTest] Sending to VID:%1 PID:%2").arg(ids.vendor).arg(ids.product);
    const bool sent = co_await usb_output::send(bytes, ids);
    if (!sent) {
        qWarning().noquote() << QStringLiteral("[USBTest] Error: the printer did not take the job");
        showPrinterMessage(failed, context);
    }
}

// Takes no printer choice from the caller and goes straight to the default USB printer. A missing
// printer and a refused job show the same message; the log tells them apart.
QCoro::Task<void> USBTest::testUsbPrinterCashDrawer(QString paperWidth, QPointer<QWidget> context)
{
    const QByteArray pulse = TestPrinterTicket::openCash(paperWidth);
    const std::optional<usb_output::UsbIds> ids = co_await usb_output::defaultUsbPrinter();
    if (!ids || !ids->usable()) {
        showPrinterMessage(kNoPrinter, context);
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[USBCashDrawer] Sending to VID:%1 PID:%2")
                             .arg(ids->vendor)
                             .arg(ids->product);
    const bool sent = co_await usb_output::send(pulse, *ids);
    if (!sent) {
        qWarning().noquote() << QStringLiteral("[USBCashDrawer] Error: the printer did not take "
                                               "the job");
        showPrinterMessage(kNoPrinter, context);
    }
}
