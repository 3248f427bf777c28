/*
 * Prints the slip for cash taken out of the till, over USB, network or Bluetooth. The USB and
 * network routes share one path: look up the location name, lay the slip out as ESC/POS bytes,
 * then hand those bytes to a sender. The Bluetooth route builds no such bytes for the text; it
 * issues the same content as separate commands on the shared printer channel, so a change to the
 * slip has to be made in both places. The routes differ in how they report trouble: USB shows a
 * message, network returns a text, and Bluetooth returns nothing.
 */
#include "functions/printing/cash_out_print.h"

#include "Local_db/local_db.h"
#include "functions/common_functions.h"
#include "functions/printing/esc_pos.h"
#include "functions/printing/printer_senders.h"
#include "functions/printing/usb_output.h"
#include "platform/bluetooth_printer.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>

namespace {

// QJsonValue::toString gives an empty text for a missing key and also for a number, so the caller
// has to supply `amount` and `note` as texts or they print blank.
QString cashOutText(const QJsonObject& data, const char* key)
{
    return data.value(QLatin1String(key)).toString();
}

} // namespace

// Builds bytes only, with no lookup or sending. The time is passed in, so the date and time rows
// describe the same moment and equal input gives equal output.
QByteArray CashOutFormatClass::layout(const QString& paperWidth, const QJsonObject& data,
                                      const QString& locationName, const QDateTime& at)
{
    using namespace escpos;
    Generator g(PaperSize::fromWidth(paperWidth));
    QByteArray out;
    PosStyles heading;
    heading.bold = true;
    heading.underline = true;
    heading.align = PosAlign::Center;
    out += g.text(QStringLiteral("CASH OUT"), heading);
    out += g.feed(1);
    PosStyles place;
    place.underline = true;
    place.align = PosAlign::Center;
    out += g.text(locationName, place);
    out += g.hr();
    PosStyles right;
    right.align = PosAlign::Right;
    // The two widths are shares of the line, and in each row of this slip they add up to 12: 7 + 5
    // here, 9 + 3 for the amount. A changed width needs the opposite change beside it.
    out += g.row({PosColumn{QStringLiteral("Date"), 7, {}},
                  PosColumn{at.toString(QStringLiteral("dd-MM-yyyy")), 5, right}});
    out += g.hr();
    out += g.row({PosColumn{QStringLiteral("Time"), 7, {}},
                  PosColumn{at.toString(QStringLiteral("HH:mm")), 5, right}});
    out += g.hr();
    out += g.feed(1);
    out += g.row({PosColumn{QStringLiteral("Amount"), 9, {}},
                  PosColumn{cashOutText(data, "amount"), 3, right}});
    out += g.hr();
    out += g.text(QStringLiteral("Note: ") + cashOutText(data, "note"));
    out += g.feed(2);
    out += g.cut();
    return out;
}

// Tries the till's own location first, then any location of the business. It gives none only when
// the second query fails or finds nothing; a row whose name is null still counts as found and
// gives an empty text.
QCoro::Task<std::optional<QString>> CashOutFormatClass::locationName()
{
    PreferenceStore& prefs = platform::preferences();
    const qint64 business = prefs.getInt(QStringLiteral("bid")).value_or(1);
    // Left without a default so that an unset location skips the first query altogether.
    const std::optional<qint64> location = prefs.getInt(QStringLiteral("location_id"));
    LocalDB db;
    if (location) {
        const QVariantList args{*location, business};
        const DbResult<DbRows> own = co_await db.getDataTable(
            QStringLiteral("SELECT name FROM business_locations WHERE id = ? AND business_id = ? "
                           "LIMIT 1"),
            args);
        // A failed query is treated like an empty one, and both fall through to the business-wide
        // lookup.
        if (!own.failed && !own.value.isEmpty()) {
            co_return own.value.first().value(QStringLiteral("name")).toString();
        }
    }
    const QVariantList args{business};
    const DbResult<DbRows> first = co_await db.getDataTable(
        QStringLiteral("SELECT name FROM business_locations WHERE business_id = ? LIMIT 1"), args);
    if (first.failed || first.value.isEmpty()) {
        co_return std::nullopt;
    }
    co_return first.value.first().value(QStringLiteral("name")).toString();
}

// The lookup comes first because a slip without a location is refused: the error is set, the bytes
// stay empty, and callers have to check before sending.
QCoro::Task<CashOutFormatClass::Slip> CashOutFormatClass::createDSR(QString paperWidth,
                                                                    QJsonObject data)
{
    const std::optional<QString> place = co_await locationName();
    Slip slip;
    if (!place) {
        slip.error = QStringLiteral("no business location for the cash-out slip");
        co_return slip;
    }
    slip.bytes = layout(paperWidth, data, *place, platform::clock().now());
    co_return slip;
}

// The widget is held by QPointer because it may be destroyed while the coroutine is suspended;
// data() then gives null instead of a dangling pointer.
QCoro::Task<void> UsbCashOut::cashOutPrint(QString paperWidth, QJsonObject data,
                                           QPointer<QWidget> context)
{
    const CashOutFormatClass::Slip slip = co_await CashOutFormatClass::createDSR(paperWidth, data);
    if (!slip.ok()) {
        // The log keeps the real reason, while the user sees the general "not connected" message
        // that a failed send also shows.
        qWarning().noquote() << "[USBCashOut] Error: " + slip.error;
        CommonFunctions::toastMsg(NetworkTest::kNotConnected, context.data());
        co_return;
    }
    const std::optional<usb_output::UsbIds> ids = co_await usb_output::defaultUsbPrinter();
    // Having no default printer and having one with unusable ids are handled alike, with a message
    // of their own, before any transfer is tried.
    if (!ids || !ids->usable()) {
        CommonFunctions::toastMsg(kNoUsbPrinter, context.data());
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[USBCashOut] Sending to VID:%1 PID:%2")
                             .arg(ids->vendor)
                             .arg(ids->product);
    const bool sent = co_await usb_output::send(slip.bytes, *ids);
    if (!sent) {
        CommonFunctions::toastMsg(NetworkTest::kNotConnected, context.data());
    }
}

// The returned text covers the building of the slip only. Empty means the bytes were handed over,
// not that they were printed.
QCoro::Task<QString> NetworkCashOut::getNetworkPrinters(QString paperWidth, QJsonObject data,
                                                        QString host, int port,
                                                        QPointer<QWidget> context)
{
    const CashOutFormatClass::Slip slip = co_await CashOutFormatClass::createDSR(paperWidth, data);
    if (!slip.ok()) {
        co_return slip.error;
    }
    // Not awaited, so the caller gets its answer without waiting for the printer. A failure while
    // sending cannot appear in the return value.
    printTicketFunc(slip.bytes, host, port, context); // runs on by itself
    co_return QString();
}

// Everything is taken by value because this coroutine may outlive the caller that started it and
// must own its data.
QCoro::Task<void> NetworkCashOut::printTicketFunc(QByteArray bytes, QString host, int port,
                                                  QPointer<QWidget> context)
{
    co_await NetworkTest::printTicketFunc(QStringLiteral("ticket"), bytes, host, port, context);
}

QCoro::Task<void> BluetoothCashOut::printOnPaired(QJsonObject data)
{
    BluetoothPrinterChannel& channel = platform::bluetoothPrinter();
    const bool connected = co_await channel.isConnected();
    // An existing connection is dropped first, so that the attempts below start from a free
    // channel.
    if (connected) {
        co_await channel.disconnect();
    }
    const QList<BluetoothDevice> devices = co_await channel.getBondedDevices();
    for (const BluetoothDevice& device : devices) {
        const bool accepted = co_await channel.connect(device);
        // A device that refuses the connection is passed over, and the loop goes on to the next
        // bonded one.
        if (accepted) {
            co_await createCashOut(data);
        }
    }
}

QCoro::Task<void> BluetoothCashOut::createCashOut(QJsonObject data)
{
    const std::optional<QString> place = co_await CashOutFormatClass::locationName();
    BluetoothPrinterChannel& channel = platform::bluetoothPrinter();
    const bool connected = co_await channel.isConnected();
    // Checked here as well, since the link may have gone while the location was being looked up.
    // Nothing is printed in that case.
    if (!connected) {
        co_return;
    }
    const QString west = QStringLiteral("windows-1250");
    const QString cyrillic = QStringLiteral("windows-1251");
    // This route receives no paper width, so the separator has one fixed length of 47 dashes.
    const QString rule(47, QLatin1Char('-'));
    const QDateTime at = platform::clock().now();
    co_await channel.printNewLine();
    co_await channel.printCustom(QStringLiteral("CASH OUT"), 0, 1, west);
    co_await channel.printNewLine();
    // A missing location leaves this line empty and the slip still prints, whereas createDSR
    // refuses such a slip.
    co_await channel.printCustom(place.value_or(QString()), 0, 1, west);
    co_await channel.printCustom(rule, 1, 1, QString());
    co_await channel.printLeftRight(QStringLiteral("Date"),
                                    at.toString(QStringLiteral("dd-MM-yyyy")), 0, cyrillic);
    co_await channel.printCustom(rule, 1, 1, QString());
    co_await channel.printLeftRight(QStringLiteral("Time"), at.toString(QStringLiteral("HH:mm")), 0,
                                    cyrillic);
    co_await channel.printCustom(rule, 1, 1, QString());
    co_await channel.printNewLine();
    co_await channel.printLeftRight(QStringLiteral("Amount"), cashOutText(data, "amount"), 1,
                                    QString());
    co_await channel.printCustom(QStringLiteral("Note: ") + cashOutText(data, "note"), 0, 0, west);
    co_await channel.printCustom(rule, 1, 1, QString());
    co_await channel.printNewLine();
    co_await channel.printNewLine();
    co_await channel.paperCut();
    // The Bluetooth slip opens the drawer on both pins, as the till's Bluetooth printers expect.
    co_await channel.writeBytes(escpos::Generator::drawer());
    co_await channel.writeBytes(escpos::Generator::drawerPin5());
}
