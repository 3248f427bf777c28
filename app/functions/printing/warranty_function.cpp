/*
 * Collects the warranty rows of a sale and prints them as a slip on the default printer. The rows
 * are packed with the heading and invoice number into one map, which every connection type
 * receives. Network and USB share one ESC/POS byte layout; Bluetooth uses the same bytes or plain
 * character commands, depending on the printer's capability profile. Having no lines or no default
 * printer ends the job silently, while several later failures are shown to the user.
 */
#include "functions/printing/warranty_function.h"

#include "Local_db/local_db.h"
#include "functions/common_functions.h"
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/esc_pos.h"
#include "functions/printing/kot_ticket.h"
#include "functions/printing/usb_output.h"
#include "platform/bluetooth_printer.h"
#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QDateTime>
#include <QDebug>

using escpos::PosColumn;
using escpos::PosStyles;

namespace {

const QString kNotConnected = QStringLiteral("Printer Not Connected");
const QString kCharset1250 = QStringLiteral("windows-1250");
const QString kCharset1251 = QStringLiteral("windows-1251");

QString slipText(const OrderedJson& v)
{
    return v.text();
}

// Null becomes empty text, which is how the slip layouts notice a missing invoice number and leave
// its row out.
QString presentSlipText(const OrderedJson& v)
{
    return v.isNull() ? QString() : v.text();
}

// The profile picks the method, and for "Non ESC-POS" the paper width as well. A pair that isn't
// listed, such as "Non ESC-POS" with "72mm", prints nothing and returns without the wait. The
// arguments are taken by value so that they live in the coroutine across its waits.
QCoro::Task<void> printWarrantyOverBluetooth(QString profile, QString paperWidth, OrderedJson slip)
{
    WarrantyTest printer(platform::bluetoothPrinter());
    if (profile == QLatin1String("ESC-POS")) {
        co_await printer.warrantyPrint(paperWidth, slip);
    } else if (profile == QLatin1String("Non ESC-POS") && paperWidth == QLatin1String("80mm")) {
        co_await printer.sample(slip);
    } else if (profile == QLatin1String("Non ESC-POS") && paperWidth == QLatin1String("58mm")) {
        co_await printer.warranty58Print(slip);
    } else {
        co_return;
    }
    // The job ends two seconds after the print call returns, even when that call found no
    // connection and wrote nothing.
    co_await platform::clock().sleep(std::chrono::seconds(2));
}

} // namespace

OrderedJson WarrantyFunction::slip(const OrderedJson& lines, const QString& invoiceNo)
{
    OrderedJson s = OrderedJson::object();
    s.insert(QStringLiteral("invoiceNo"), invoiceNo);
    s.insert(QStringLiteral("heading"), kHeading);
    // Anything that isn't an array is replaced by an empty one, so readers of the map can loop
    // over `lines` without checking its type.
    s.insert(QStringLiteral("lines"), lines.isArray() ? lines : OrderedJson::array());
    return s;
}

// Runs one query per cart line and doesn't merge repeats: lines with the ids 7, none and 7 give
// the row of 7 twice. An id without a row adds nothing, so the result can be shorter than the
// cart.
QCoro::Task<OrderedJson> WarrantyFunction::linesForCart(OrderedJson products)
{
    OrderedJson out = OrderedJson::array();
    LocalDB db;
    for (const OrderedJson& entry : products.items()) {
        const std::optional<qint64> id = entry.value(u"warranty_id").parseInt();
        if (!id) {
            continue;
        }
        const QVariantList args{*id};
        const DbResult<DbRows> rows = co_await db.getDataTable(
            QStringLiteral("SELECT * FROM warranty WHERE id = ?"), args);
        if (!rows.value.isEmpty()) {
            out.append(OrderedJson::fromVariant(rows.value.first()));
        }
    }
    co_return out;
}

// Empty input is refused before the database is opened. The widget is held by a QPointer because
// it may be closed during a wait; the pointer then reads as null instead of dangling.
QCoro::Task<void> WarrantyFunction::startWarrantyPrint(QPointer<QWidget> context,
                                                       OrderedJson lines, QString invoiceNo)
{
    if (!lines.isArray() || lines.items().empty()) {
        co_return;
    }
    const OrderedJson s = slip(lines, invoiceNo);
    // A printer deleted on the till never takes a slip.
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(
        QStringLiteral("SELECT * FROM printers WHERE is_default = 1 AND (is_deleted IS NULL OR "
                       "is_deleted != 1) LIMIT 1"));
    if (rows.value.isEmpty()) {
        co_return;
    }
    // Points into `rows`, which stays in the coroutine's frame, so it remains valid across the
    // waits below.
    const DbRow& printer = rows.value.first();
    const QString type = printer.value(QStringLiteral("connection_type")).toString();
    const QString width = printer.value(QStringLiteral("char_per_line")).toString();
    if (type == QLatin1String("bluetooth")) {
        const QString profile = printer.value(QStringLiteral("capability_profile")).toString();
        // This road isn't awaited, so the callback may run after this function has returned. It
        // therefore captures copies; capturing by reference would leave it with dead locals. It
        // passes them on by value to the coroutine it starts.
        BlueToothPrint::run(printer.value(QStringLiteral("address")).toString(),
                            [profile, width, s] { return printWarrantyOverBluetooth(profile, width, s); });
    } else if (type == QLatin1String("usb")) {
        // Only the width is passed on, because the USB road looks up the printer's ids with its
        // own query.
        co_await USBWarranty::testUsbPrinter(width, s, context);
    } else if (type == QLatin1String("network")) {
        bool ok = false;
        // The port is read through its text: "9100" is accepted, while an empty or worded port
        // ends the job with a log line and no message on screen.
        const int port = printer.value(QStringLiteral("port")).toString().trimmed().toInt(&ok);
        if (!ok) {
            qWarning().noquote() << QStringLiteral("[WARRANTY] the default printer's port is not a "
                                                   "number; the slip was not printed");
            co_return;
        }
        co_await NetworkWarranty::getNetworkPrinters(width, printer.value(QStringLiteral("address")).toString(),
                                                     port, s, context);
    } else {
        // Reached when a default printer exists but its connection type is none of the three.
        // Without a default row the function has already returned with no message.
        CommonFunctions::toastMsg(QStringLiteral("No Default Printer"), context.data());
    }
}

// Empty bytes mean there is nothing to print, and the callers test for that before they contact a
// printer. Each row's column widths add up to 12: 7 + 5 for the head, 1 + 11 and 3 + 9 for a
// warranty.
QByteArray OfflineWarrantyTicket::testTicket(const QString& paperWidth, const OrderedJson& slip)
{
    escpos::Generator g(escpos::PaperSize::fromWidth(paperWidth));
    // The slip carries the moment of printing, not that of the sale. The clock is read once so
    // that the date and time can't fall on different sides of midnight.
    const QDateTime now = platform::clock().now();
    const OrderedJson& lines = slip.value(u"lines");
    if (!lines.isArray() || lines.items().empty()) {
        return {};
    }
    const PosStyles& title = kot_ticket::titleStyle();
    const PosStyles& label = kot_ticket::labelStyle();
    const PosStyles& value = kot_ticket::valueStyle();
    QByteArray b;
    b += g.text(presentSlipText(slip.value(u"heading")), title);
    b += g.feed(1);
    const QString invoice = presentSlipText(slip.value(u"invoiceNo"));
    // The rule belongs to the invoice row and is left out with it, so two rules don't follow each
    // other.
    if (!invoice.isEmpty()) {
        b += g.hr();
        b += g.row({PosColumn{QStringLiteral("Invoice No"), 7, label}, PosColumn{invoice, 5, value}});
    }
    b += g.hr();
    b += g.row({PosColumn{QStringLiteral("Date"), 7, label},
                PosColumn{now.toString(QStringLiteral("dd-MM-yyyy")), 5, value}});
    b += g.hr();
    b += g.row({PosColumn{QStringLiteral("Time"), 7, label},
                PosColumn{now.toString(QStringLiteral("HH:mm")), 5, value}});
    b += g.hr();
    b += g.feed(1);
    int number = 0;
    for (const OrderedJson& w : lines.items()) {
        ++number;
        b += g.hr();
        b += g.row({PosColumn{QString::number(number) + QLatin1Char('.'), 1, label},
                    PosColumn{slipText(w.value(u"name")), 11, label}});
        // A duration of 12 with the type "months" prints as "12 months".
        b += g.row({PosColumn{QStringLiteral("Duration: "), 3, label},
                    PosColumn{slipText(w.value(u"duration")) + QLatin1Char(' ') +
                                  slipText(w.value(u"duration_type")),
                              9, label}});
        b += g.text(QStringLiteral("Description: ") + slipText(w.value(u"description")), label);
    }
    b += g.feed(2);
    b += g.cut();
    return b;
}

// The ticket is built before the printer is contacted. Its return says nothing about success,
// since the send isn't awaited and is given the widget for its own messages.
QCoro::Task<void> NetworkWarranty::getNetworkPrinters(QString paperWidth, QString host, int port,
                                                      OrderedJson slip, QPointer<QWidget> context)
{
    const QByteArray bytes = OfflineWarrantyTicket::testTicket(paperWidth, slip);
    if (bytes.isEmpty()) {
        co_return;
    }
    kot_ticket::sendToNetworkPrinter(bytes, host, port, context); // runs on by itself
}

QCoro::Task<void> USBWarranty::testUsbPrinter(QString paperWidth, OrderedJson slip,
                                              QPointer<QWidget> context)
{
    const QByteArray bytes = OfflineWarrantyTicket::testTicket(paperWidth, slip);
    if (bytes.isEmpty()) {
        co_return;
    }
    const std::optional<usb_output::UsbIds> ids = co_await usb_output::defaultUsbPrinter();
    // Covers both a missing USB row and a row whose vendor or product id reads as 0, which would
    // otherwise go to the channel as a real id.
    if (!ids || !ids->usable()) {
        CommonFunctions::toastMsg(QStringLiteral("No USB Printer Found"), context.data());
        co_return;
    }
    qInfo().noquote()
        << QStringLiteral("[USBWarranty] Sending to VID:%1 PID:%2").arg(ids->vendor).arg(ids->product);
    const bool sent = co_await usb_output::send(bytes, *ids);
    // The answer doesn't tell a failed connection from a failed print, so both show the same
    // message.
    if (!sent) {
        qWarning().noquote() << QStringLiteral("[USBWarranty] Error: the printer refused the slip");
        CommonFunctions::toastMsg(kNotConnected, context.data());
    }
}

// Asks for the connection but doesn't open one; without it the slip is dropped with no message.
// The result of the write isn't looked at.
QCoro::Task<void> WarrantyTest::warrantyPrint(QString paperWidth, OrderedJson slip)
{
    const bool connected = co_await m_channel.isConnected();
    if (!connected) {
        co_return;
    }
    const QByteArray bytes = OfflineWarrantyTicket::testTicket(paperWidth, slip);
    if (!bytes.isEmpty()) {
        co_await m_channel.writeBytes(bytes);
    }
}

// Not a coroutine itself: it returns the task of characterMode, which owns the moved slip. This
// keeps the slip valid after this function has returned.
QCoro::Task<void> WarrantyTest::sample(OrderedJson slip)
{
    return characterMode(std::move(slip), false);
}

QCoro::Task<void> WarrantyTest::warranty58Print(OrderedJson slip)
{
    return characterMode(std::move(slip), true);
}

// Prints the slip's content through the channel's text commands instead of ESC/POS bytes. The task
// reaches the channel through this object, so the object has to outlive it.
QCoro::Task<void> WarrantyTest::characterMode(OrderedJson slip, bool narrow)
{
    const bool connected = co_await m_channel.isConnected();
    if (!connected) {
        co_return;
    }
    BluetoothPrinterChannel& ch = m_channel;
    const QDateTime now = platform::clock().now();
    const QString wide(47, QLatin1Char('-'));
    const QString narrowRule(32, QLatin1Char('-'));
    // Rules between the head rows follow the paper: 32 dashes at size 0 when narrow, 47 at size 1
    // otherwise.
    const auto sectionRule = [&] {
        if (narrow) {
            ch.printCustom(narrowRule, 0, 1, QString());
        } else {
            ch.printCustom(wide, 1, 1, QString());
        }
    };
    ch.printNewLine();
    ch.printCustom(presentSlipText(slip.value(u"heading")), 0, 1, kCharset1250);
    sectionRule();
    const QString invoice = presentSlipText(slip.value(u"invoiceNo"));
    if (!invoice.isEmpty()) {
        ch.printLeftRight(QStringLiteral("Invoice No"), invoice, 0, kCharset1251);
        sectionRule();
    }
    ch.printLeftRight(QStringLiteral("Date"), now.toString(QStringLiteral("dd-MM-yyyy")), 0, kCharset1251);
    sectionRule();
    ch.printLeftRight(QStringLiteral("Time"), now.toString(QStringLiteral("HH:mm")), 0, kCharset1251);
    sectionRule();
    ch.printNewLine();
    if (narrow) {
        ch.printCustom(QStringLiteral("Products"), 0, 1, kCharset1250);
    }
    int number = 0;
    // Unlike the byte layout, this one doesn't stop for an empty list and would print a head
    // alone; startWarrantyPrint rules that case out beforehand.
    for (const OrderedJson& w : slip.value(u"lines").items()) {
        ++number;
        ch.printCustom(wide, 1, 1, QString());
        ch.print3Column(QString::number(number) + QLatin1Char('.'), QStringLiteral(" "),
                        slipText(w.value(u"name")), 0, kCharset1251);
        ch.print3Column(QStringLiteral("Duration: "), QStringLiteral(" "),
                        slipText(w.value(u"duration")) + QLatin1Char(' ') +
                            slipText(w.value(u"duration_type")),
                        0, kCharset1251);
        ch.print3Column(QStringLiteral("Description: "), QStringLiteral(" "),
                        slipText(w.value(u"description")), 0, kCharset1251);
    }
    ch.printNewLine();
    ch.printNewLine();
    ch.paperCut();
}
