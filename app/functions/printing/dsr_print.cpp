/*
 * Turns the daily sales payload into a printed ticket and chooses the way to the default printer.
 * Control starts in printDsrReport, which fetches the printer row and the location name, has the
 * provider build the payload and branches on the connection type. The network and USB paths turn
 * the payload into one block of ESC/POS bytes with DSRFormatClass::createDSR and send it whole;
 * the Bluetooth path makes one channel call for each line. Both layouts read the payload through
 * ZView and share its defaults and the number formatting, but each lays out its own lines, so a
 * new field has to be added to both.
 */
#include "functions/printing/dsr_print.h"

#include "Local_db/local_db.h"
#include "dialog/card_printouts.h"
#include "functions/common_functions.h"
#include "functions/printing/cash_out_print.h"
#include "functions/printing/esc_pos.h"
#include "functions/printing/printer_link.h"
#include "functions/printing/printer_senders.h"
#include "functions/printing/usb_output.h"
#include "help/help_printer.h"
#include "platform/bluetooth_printer.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "provider/drawer_provider.h"
#include "provider/dsr_report.h"

#include <QCborArray>
#include <QDebug>
#include <QLocale>

#include <cmath>

namespace {

// A payload value as text; none when missing or null.
std::optional<QString> textOf(const QCborValue& v)
{
    // Missing and null give no value, which is different from an empty string: textOr replaces the
    // first with its fallback and keeps the second.
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (v.isString()) {
        return v.toString();
    }
    if (v.isInteger()) {
        return QString::number(v.toInteger());
    }
    // The shortest text that reads back as the same double, so 0.1 stays "0.1" and parsed gets the
    // same number again from it.
    if (v.isDouble()) {
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return v.toVariant().toString();
}

// The fallback stands in only for a missing or null value. An empty string in the payload stays
// empty, which is how a blank closing time or preset leaves its line out of the ticket.
QString textOr(const QCborValue& v, const QString& fallback)
{
    return textOf(v).value_or(fallback);
}

// Reads with the C locale, so "12.50" gives 12.5 whatever language the till runs in. Spaces around
// the number are ignored; an empty or non-numeric text gives no value, and the callers then print
// the text itself.
std::optional<double> parsed(const QString& text)
{
    bool ok = false;
    const double d = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) {
        return std::nullopt;
    }
    return d;
}

// What the ticket reads of the payload, with its defaults.
struct ZView {
    QString title, location, generatedAt, period, closingTime, preset, symbol;
    QCborArray summary, reconciliation, sections;
    QCborMap stats;

    // Reads everything once, so that the layouts need not handle missing keys. A block that is
    // absent or of the wrong type becomes an empty map or array, and the layouts skip empty
    // blocks.
    explicit ZView(const QCborMap& payload)
    {
        const QCborMap meta = payload.value(QStringLiteral("meta")).toMap();
        const auto m = [&meta](const char* key) { return meta.value(QLatin1String(key)); };
        title = textOr(m("title"), dsr::kZTitle);
        location = textOr(m("locationName"), dsr_print::kNoLocation);
        generatedAt = textOr(m("generatedAt"),
                             platform::clock().now().toString(QStringLiteral("dd-MM-yyyy HH:mm")));
        period = textOr(m("reportPeriodLabel"), dsr::kCurrentDay);
        closingTime = textOr(m("closingTime"), QString());
        // Upper-cased here so that both layouts print the preset alike; an absent one stays empty
        // and gets no line.
        preset = textOr(m("activePreset"), QString()).toUpper();
        symbol = textOr(m("currencySymbol"), QString());
        summary = payload.value(QStringLiteral("summary")).toArray();
        reconciliation = payload.value(QStringLiteral("reconciliation")).toArray();
        sections = payload.value(QStringLiteral("sections")).toArray();
        stats = payload.value(QStringLiteral("stats")).toMap();
    }

    // label | amount of a summary or reconciliation item; the "Bills" line of the summary is
    // written as it came.
    QString itemAmount(const QCborMap& item, bool billsAsIs) const
    {
        // Bills is a count, not money: without this case a value of 5 would print as the symbol
        // and "5.00". The label must match exactly, and only the summary asks for this.
        if (billsAsIs && item.value(QStringLiteral("label")).toString() == QLatin1String("Bills")) {
            return textOr(item.value(QStringLiteral("amount")), QStringLiteral("0.00"));
        }
        return DSRFormatClass::money(symbol, item.value(QStringLiteral("amount")));
    }

    // The key stats printed, each only when present and not empty.
    QList<std::pair<QString, QString>> statLines() const
    {
        // The order on paper is that of this table, not that of the payload map. Money values get
        // the symbol in front but are not reformatted, so the provider's own decimals are what is
        // printed: "12.50" becomes "$12.50" with the symbol "$".
        QList<std::pair<QString, QString>> lines;
        const struct {
            const char* key;
            const char* label;
            bool money;
        } wanted[] = {{"bills", "Bills", false},
                      {"apc", "APC", true},
                      {"salesExclTax", "Sales (excl. tax)", true},
                      {"tax", "Tax", true},
                      {"netSales", "Net Sale (incl. tax)", true}};
        for (const auto& w : wanted) {
            const QString v = textOr(stats.value(QLatin1String(w.key)), QString());
            if (!v.isEmpty()) {
                lines.append({QLatin1String(w.label), w.money ? symbol + v : v});
            }
        }
        return lines;
    }
};

// Two halves of 6 units each, which add up to the 12 that Generator::row demands; with any other
// sum the row would come back empty. A value too long for its half goes on in the next line under
// itself.
QByteArray infoRow(escpos::Generator& g, const QString& label, const QString& value)
{
    escpos::PosStyles right;
    right.align = escpos::PosAlign::Right;
    return g.row({escpos::PosColumn{label, 6, {}}, escpos::PosColumn{value, 6, right}});
}

// The generator keeps bold, underline and centring as the printer's present style; the next text
// or row with other styles switches them off again.
QByteArray heading(escpos::Generator& g, const QString& text)
{
    escpos::PosStyles h;
    h.bold = true;
    h.underline = true;
    h.align = escpos::PosAlign::Center;
    return g.text(text, h);
}

// Lays out one section as a table: title, column heads, a rule before each numbered row, then the
// total when there is one. A section without rows gives no bytes, so its title and total are left
// out as well.
QByteArray buildSection(escpos::Generator& g, const QCborMap& section, const QString& symbol)
{
    const QCborArray rows = section.value(QStringLiteral("rows")).toArray();
    if (rows.isEmpty()) {
        return {};
    }
    using escpos::PosColumn;
    escpos::PosStyles bold;
    bold.bold = true;
    escpos::PosStyles boldRight = bold;
    boldRight.align = escpos::PosAlign::Right;
    escpos::PosStyles right;
    right.align = escpos::PosAlign::Right;
    QByteArray out;
    out += heading(g, textOr(section.value(QStringLiteral("title")), QString()));
    out += g.hr();
    // The widths 1, 5, 3 and 3 add up to 12 units. The row cells below repeat them, which keeps
    // the figures under their heads; a change here has to be made there too.
    out += g.row({PosColumn{QStringLiteral("#"), 1, bold}, PosColumn{QStringLiteral("NAME"), 5, bold},
                  PosColumn{textOr(section.value(QStringLiteral("quantityLabel")),
                                   QStringLiteral("QUANTITY")),
                            3, bold},
                  PosColumn{textOr(section.value(QStringLiteral("amountLabel")),
                                   QStringLiteral("AMOUNT")),
                            3, boldRight}});
    int n = 0;
    for (const QCborValue& v : rows) {
        const QCborMap row = v.toMap();
        out += g.hr();
        // On 80 mm paper the 1-unit column holds three characters, so "12." fits and "100." puts
        // its dot on a second line.
        out += g.row({PosColumn{QString::number(++n) + QLatin1Char('.'), 1, {}},
                      PosColumn{textOr(row.value(QStringLiteral("label")), QStringLiteral("-")), 5, {}},
                      PosColumn{DSRFormatClass::normalizeQuantity(row.value(QStringLiteral("quantity"))),
                                3, {}},
                      PosColumn{DSRFormatClass::money(symbol, row.value(QStringLiteral("amount"))), 3,
                                right}});
    }
    const QCborMap total = section.value(QStringLiteral("total")).toMap();
    if (!total.isEmpty()) {
        out += g.hr();
        // The total has no number, so its label takes 6 units, the number and name columns
        // together. Quantity and amount then start at units 6 and 9, as in the rows above.
        out += g.row({PosColumn{textOr(total.value(QStringLiteral("label")), QStringLiteral("TOTAL")),
                                6, bold},
                      PosColumn{DSRFormatClass::normalizeQuantity(total.value(QStringLiteral("quantity"))),
                                3, bold},
                      PosColumn{DSRFormatClass::money(symbol, total.value(QStringLiteral("amount"))), 3,
                                boldRight}});
        out += g.hr();
    }
    return out;
}

// Gives exactly `width` characters: "1." at width 3 becomes "1. ", and a name of 25 characters at
// width 20 loses its last five. The byte ticket wraps long texts instead, in Generator::row.
QString pad(const QString& text, int width)
{
    return text.size() >= width ? text.left(width) : text.leftJustified(width, QLatin1Char(' '));
}

} // namespace

// Walks maps and arrays to any depth and rebuilds them with cleaned strings. Numbers, booleans and
// nulls come back unchanged, so the formatting still sees their type and can tell a null from an
// empty text.
QCborValue sanitizeDsr(const QCborValue& value)
{
    if (value.isString()) {
        return HelpPrinter::sanitize(value.toString());
    }
    if (value.isMap()) {
        QCborMap out;
        const QCborMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            // Keys become text but are not cleaned, because ZView and the layouts look the values
            // up by these exact names.
            out.insert(it.key().toVariant().toString(), sanitizeDsr(it.value()));
        }
        return out;
    }
    if (value.isArray()) {
        QCborArray out;
        for (const QCborValue& v : value.toArray()) {
            out.append(sanitizeDsr(v));
        }
        return out;
    }
    return value;
}

// With the symbol "$", a missing amount gives "$0.00", -12 gives "$-12.00" and the text "n/a"
// gives "$n/a". The sign stays behind the symbol because the symbol is simply put in front of the
// formatted number.
QString DSRFormatClass::money(const QString& symbol, const QCborValue& amount)
{
    const std::optional<QString> text = textOf(amount);
    if (!text) {
        return symbol + dsr::fixed(0);
    }
    const std::optional<double> v = parsed(*text);
    if (!v) {
        return symbol + *text;
    }
    return symbol + dsr::fixed(*v);
}

QString DSRFormatClass::normalizeQuantity(const QCborValue& value)
{
    const QString text = textOf(value).value_or(QStringLiteral("0"));
    const std::optional<double> v = parsed(text);
    // The text "nan" can be read as a number, so it is caught here and printed as it came.
    if (!v || std::isnan(*v)) {
        return text;
    }
    // Infinity equals its own truncation, so without the finite check it would count as a whole
    // number. 3.0 passes and prints "3"; 2.5 fails the comparison and goes to the two-decimal
    // form.
    if (std::isfinite(*v) && std::trunc(*v) == *v) {
        return dsr::fixed(*v, 0);
    }
    return dsr::fixed(*v);
}

// Builds the complete ticket in memory, from the heading to the cut, and touches no printer. One
// generator makes all the parts and they are appended in the order they are made, because each
// part carries only the style changes against the one before.
QByteArray DSRFormatClass::createDSR(const QString& paperWidth, const QCborMap& payload)
{
    // Cleaning comes before ZView reads the payload, so labels, titles and the currency symbol are
    // covered in one pass.
    const ZView z(sanitizeDsr(payload).toMap());
    escpos::Generator g(escpos::PaperSize::fromWidth(paperWidth));
    QByteArray out;
    out += heading(g, z.title);
    out += g.feed(1);
    escpos::PosStyles place;
    place.bold = true;
    place.align = escpos::PosAlign::Center;
    out += g.text(z.location, place);
    out += g.hr();
    out += infoRow(g, QStringLiteral("Printed"), z.generatedAt);
    out += infoRow(g, QStringLiteral("Period"), z.period);
    if (!z.closingTime.isEmpty()) {
        out += infoRow(g, QStringLiteral("Closing Time"), z.closingTime);
    }
    if (!z.preset.isEmpty()) {
        out += infoRow(g, QStringLiteral("Preset"), z.preset);
    }
    out += g.hr();
    // Shared by the summary and the reconciliation. An empty list leaves out its heading and
    // closing rule too, so no bare title is printed.
    const auto items = [&](const char* title, const QCborArray& list, bool billsAsIs) {
        if (list.isEmpty()) {
            return;
        }
        out += heading(g, QLatin1String(title));
        for (const QCborValue& v : list) {
            const QCborMap item = v.toMap();
            out += infoRow(g, textOr(item.value(QStringLiteral("label")), QString()),
                           z.itemAmount(item, billsAsIs));
        }
        out += g.hr();
    };
    items("SUMMARY", z.summary, true);
    items("RECONCILIATION", z.reconciliation, false);
    if (!z.stats.isEmpty()) {
        out += heading(g, QStringLiteral("KEY STATS"));
        for (const auto& [label, value] : z.statLines()) {
            out += infoRow(g, label, value);
        }
        out += g.hr();
    }
    for (const QCborValue& s : z.sections) {
        out += buildSection(g, s.toMap(), z.symbol);
    }
    out += g.feed(2);
    out += g.cut();
    return out;
}

// Sends the ticket and hands back the outcome. The parameters are taken by value because the
// coroutine pauses at the send, and references to the caller's variables might be gone when it
// resumes.
QCoro::Task<bool> NetworkDSR::getNetworkPrinters(QString paperWidth, QCborMap payload, QString host,
                                                 int port, QPointer<QWidget> context)
{
    const QByteArray bytes = DSRFormatClass::createDSR(paperWidth, payload);
    const PrinterSendOutcome out = co_await PrinterLink::send(bytes, host, port);
    qInfo().noquote() << QStringLiteral("[NETWORK_PRINT] %1:%2 connect=%3 print=%4")
                             .arg(host)
                             .arg(port)
                             .arg(out.connectResult, out.sendResult);
    // Both stages must succeed: a printer that accepted the connection but not the whole ticket
    // counts as a failure. The QPointer is read only now, after the wait, so a widget destroyed in
    // the meantime gives null and not a dangling pointer.
    if (!out.connected || !out.sent) {
        CommonFunctions::toastMsg(NetworkTest::kNotConnected, context.data());
        co_return false;
    }
    co_return true;
}

// Looks up the default USB printer, then sends the ticket as one job. Both failures show their own
// notice here and return false, which keeps printDsrReport from replacing it with the success
// notice.
QCoro::Task<bool> UsbDSR::dsrPrint(QString paperWidth, QCborMap payload, QPointer<QWidget> context)
{
    const QByteArray bytes = DSRFormatClass::createDSR(paperWidth, payload);
    const std::optional<usb_output::UsbIds> ids = co_await usb_output::defaultUsbPrinter();
    // A printer entry can exist without ids that can be addressed, so both cases end with the same
    // notice and nothing is sent.
    if (!ids || !ids->usable()) {
        CommonFunctions::toastMsg(UsbCashOut::kNoUsbPrinter, context.data());
        co_return false;
    }
    qInfo().noquote() << QStringLiteral("[USBDSR] Sending to VID:%1 PID:%2")
                             .arg(ids->vendor)
                             .arg(ids->product);
    const bool sent = co_await usb_output::send(bytes, *ids);
    if (!sent) {
        qWarning().noquote() << "[USBDSR] Error: the printer did not take the job";
        CommonFunctions::toastMsg(NetworkTest::kNotConnected, context.data());
    }
    co_return sent;
}

// Prints on whatever device the channel is connected to, without checking which one it is;
// connectAndPrintBluetooth has to connect the right one first. Without a connection it returns
// silently. Each line is awaited before the next is handed over, which keeps them in order on
// paper.
QCoro::Task<void> BluetoothDSR::createDSR(QCborMap payload)
{
    BluetoothPrinterChannel& channel = platform::bluetoothPrinter();
    const bool connected = co_await channel.isConnected();
    if (!connected) {
        co_return;
    }
    // The texts go in as they came, not through sanitizeDsr: the channel takes strings together
    // with a character set name, where the byte ticket encodes its own bytes.
    const ZView z(payload);
    const QString west = QStringLiteral("windows-1250");
    const QString cyrillic = QStringLiteral("windows-1251");
    const QString rule(47, QLatin1Char('-'));
    const QString none;
    co_await channel.printNewLine();
    co_await channel.printCustom(z.title, 0, 1, west);
    co_await channel.printNewLine();
    co_await channel.printCustom(z.location, 0, 1, west);
    co_await channel.printCustom(rule, 1, 1, none);
    const QString printed = QStringLiteral("Printed");
    const QString periodLabel = QStringLiteral("Period");
    co_await channel.printLeftRight(printed, z.generatedAt, 0, cyrillic);
    co_await channel.printLeftRight(periodLabel, z.period, 0, cyrillic);
    if (!z.closingTime.isEmpty()) {
        const QString label = QStringLiteral("Closing Time");
        co_await channel.printLeftRight(label, z.closingTime, 0, cyrillic);
    }
    if (!z.preset.isEmpty()) {
        const QString label = QStringLiteral("Preset");
        co_await channel.printLeftRight(label, z.preset, 0, cyrillic);
    }
    co_await channel.printCustom(rule, 1, 1, none);
    // The pointers refer to lists inside z, which lives in the coroutine until it ends, so they
    // stay valid across the waits in the loop.
    const std::pair<const char*, const QCborArray*> blocks[] = {
        {"SUMMARY", &z.summary}, {"RECONCILIATION", &z.reconciliation}};
    for (const auto& [title, list] : blocks) {
        if (list->isEmpty()) {
            continue;
        }
        const QString heading = QLatin1String(title);
        // Comparing the pointer tells the summary from the reconciliation, so only the summary
        // prints its Bills line as a plain count.
        const bool billsAsIs = list == &z.summary;
        co_await channel.printCustom(heading, 0, 1, west);
        for (const QCborValue& v : *list) {
            const QCborMap item = v.toMap();
            const QString label = textOr(item.value(QStringLiteral("label")), QString());
            const QString amount = z.itemAmount(item, billsAsIs);
            co_await channel.printLeftRight(label, amount, 1, cyrillic);
        }
        co_await channel.printCustom(rule, 1, 1, none);
    }
    if (!z.stats.isEmpty()) {
        const QString heading = QStringLiteral("KEY STATS");
        co_await channel.printCustom(heading, 0, 1, west);
        for (const auto& [label, value] : z.statLines()) {
            co_await channel.printLeftRight(label, value, 1, cyrillic);
        }
        co_await channel.printCustom(rule, 1, 1, none);
    }
    for (const QCborValue& v : z.sections) {
        const QCborMap section = v.toMap();
        const QCborArray rows = section.value(QStringLiteral("rows")).toArray();
        if (rows.isEmpty()) {
            continue;
        }
        const QString title = textOr(section.value(QStringLiteral("title")), QString());
        co_await channel.printCustom(title, 0, 1, west);
        co_await channel.printCustom(rule, 1, 1, none);
        const QString hash = QStringLiteral("#");
        const QString name = QStringLiteral("NAME");
        const QString qty = textOr(section.value(QStringLiteral("quantityLabel")), QStringLiteral("QTY"));
        const QString amt = textOr(section.value(QStringLiteral("amountLabel")), QStringLiteral("AMOUNT"));
        co_await channel.print4Column(hash, name, qty, amt, 0, none);
        int n = 0;
        for (const QCborValue& r : rows) {
            const QCborMap row = r.toMap();
            // The cells are padded to 3, 20, 8 and 12 characters, 43 in all, which stays within
            // the 47-character rule. The total below uses the same widths so that its figures line
            // up.
            const QString number = pad(QString::number(++n) + QLatin1Char('.'), 3);
            const QString label = pad(textOr(row.value(QStringLiteral("label")), QStringLiteral("-")), 20);
            const QString quantity =
                pad(DSRFormatClass::normalizeQuantity(row.value(QStringLiteral("quantity"))), 8);
            const QString amount =
                pad(DSRFormatClass::money(z.symbol, row.value(QStringLiteral("amount"))), 12);
            co_await channel.printCustom(rule, 1, 1, none);
            co_await channel.print4Column(number, label, quantity, amount, 0, none);
        }
        const QCborMap total = section.value(QStringLiteral("total")).toMap();
        if (!total.isEmpty()) {
            // Three spaces fill the number column, so the total's label starts where the names do.
            const QString blank = QStringLiteral("   ");
            const QString label =
                pad(textOr(total.value(QStringLiteral("label")), QStringLiteral("TOTAL")), 20);
            const QString quantity =
                pad(DSRFormatClass::normalizeQuantity(total.value(QStringLiteral("quantity"))), 8);
            const QString amount =
                pad(DSRFormatClass::money(z.symbol, total.value(QStringLiteral("amount"))), 12);
            co_await channel.printCustom(rule, 1, 1, none);
            co_await channel.print4Column(blank, label, quantity, amount, 0, none);
            co_await channel.printCustom(rule, 1, 1, none);
        }
    }
    co_await channel.printNewLine();
    co_await channel.printNewLine();
    co_await channel.paperCut();
    // The Bluetooth Z report opens the drawer on both pins, as the till's Bluetooth printers
    // expect.
    const QByteArray pin2 = escpos::Generator::drawer();
    const QByteArray pin5 = escpos::Generator::drawerPin5();
    co_await channel.writeBytes(pin2);
    co_await channel.writeBytes(pin5);
}

namespace dsr_print {

// Prints on one paired device only. When no paired device has the address, or the device refuses
// the connection, nothing is printed and nothing is reported to the caller.
QCoro::Task<void> connectAndPrintBluetooth(QCborMap payload, QString address)
{
    BluetoothPrinterChannel& channel = platform::bluetoothPrinter();
    const bool connected = co_await channel.isConnected();
    // An open connection may belong to another printer, and BluetoothDSR::createDSR would print
    // there. Dropping it first ensures that only the device connected below can get the report.
    if (connected) {
        co_await channel.disconnect();
    }
    const QList<BluetoothDevice> devices = co_await channel.getBondedDevices();
    for (const BluetoothDevice& device : devices) {
        // Only the default printer's own device gets the report.
        if (device.address != address) {
            continue;
        }
        const bool accepted = co_await channel.connect(device);
        if (accepted) {
            co_await BluetoothDSR::createDSR(payload);
        }
        // The right device has been found, so the search ends whether or not it accepted; the
        // other paired devices are never tried.
        break;
    }
}

// Each step needs the one before: the printer row decides whether to go on, the location goes into
// the payload, and the payload goes to the chosen path. The provider is used only after two waits,
// so the caller must keep it alive until the payload has been built.
QCoro::Task<void> printDsrReport(DrawerProvider* provider, QString activePreset,
                                 QString currencySymbol, QPointer<QWidget> context)
{
    // A deleted printer is never printed on, even when it still carries the default mark.
    const std::optional<DbRow> row = co_await CardPrintouts::defaultPrinter();
    if (!row) {
        CommonFunctions::toastMsg(kNoDefaultPrinter, context.data());
        co_return;
    }
    const DbRow printer = *row;
    const std::optional<QString> place = co_await CashOutFormatClass::locationName();
    const QString locationName = place.value_or(kNoLocation);
    if (!provider) {
        co_return;
    }
    // Taken once, before any sending, so the whole ticket shows the report as it stood at this
    // moment.
    const QCborMap payload =
        provider->buildDsrReportPayload(activePreset, currencySymbol, locationName);
    const QString paper = printer.value(QStringLiteral("char_per_line")).toString();
    const QString type = printer.value(QStringLiteral("connection_type")).toString();
    const QString address = printer.value(QStringLiteral("address")).toString();
    bool printed = true;
    if (type == QLatin1String("bluetooth")) {
        co_await connectAndPrintBluetooth(payload, address);
    } else if (type == QLatin1String("usb")) {
        printed = co_await UsbDSR::dsrPrint(paper, payload, context);
    } else if (type == QLatin1String("network")) {
        bool ok = false;
        const QString portText = printer.value(QStringLiteral("port")).toString();
        const int port = portText.trimmed().toInt(&ok);
        // "9100" and " 9100 " pass. "abc" fails the conversion, while 0 and 70000 convert but lie
        // outside the valid TCP ports 1 to 65535. The check comes before the ticket is built, and
        // the log keeps the text as it was stored.
        if (!ok || port <= 0 || port > 65535) {
            qWarning().noquote()
                << QStringLiteral("[DSR_PRINT] failed: the printer's port \"%1\" is not a number")
                       .arg(portText);
            CommonFunctions::toastMsg(kFailed, context.data());
            co_return;
        }
        printed = co_await NetworkDSR::getNetworkPrinters(paper, payload, address, port, context);
    } else {
        // The type must match one of the three names exactly, in lower case; an empty type also
        // ends here. The notice names the type found.
        CommonFunctions::toastMsg(kUnsupported + type, context.data());
        co_return;
    }
    // Said only when the printer took it, so that it never covers the reason it did not.
    if (printed) {
        CommonFunctions::toastMsg(kSent, context.data());
    }
}

} // namespace dsr_print
