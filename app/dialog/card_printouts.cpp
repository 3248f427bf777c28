/*
 * Turns a logged card transaction into receipt lines and sends them to the default printer. The
 * automatic path takes the newest log entry, looks up the printer, derives a width in characters
 * from its paper setting, lays out the lines and dispatches them by connection type. USB and
 * network printers receive one rendered byte block, while Bluetooth is fed line by line. The
 * currency prefix is held in a static shared by later receipts until a platform reset clears it. A
 * missing record, printer or connection ends in false.
 */
#include "dialog/card_printouts.h"

#include "Local_db/local_db.h"
#include "functions/printing/esc_pos.h"
#include "functions/printing/printer_link.h"
#include "functions/printing/usb_output.h"
#include "help/help_printer.h"
#include "platform/bluetooth_printer.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDateTime>
#include <QDebug>

#include <exception>

namespace {

// The currency prefix, held once it is known.
QString& heldCurrencySymbol()
{
    // A function-local static is created on first use, so the reset hook and the receipt code can
    // share it whatever the order of static initialisation. Empty means not known yet.
    static QString symbol;
    return symbol;
}

// Registers the reset callback during static initialisation; the bool merely gives the lambda a
// variable to initialise. Without the callback, a prefix held before a reset would go on appearing
// on receipts after it.
const bool kCardPrintoutsResetHook = [] {
    platform::onReset([] { heldCurrencySymbol().clear(); });
    return true;
}();

// A field that is missing, holds the text "null" or is not a number counts as 0, so the sums and
// the comparisons with 0 in the receipt stay usable.
double amountIn(const QVariantMap& record, const QString& key)
{
    bool ok = false;
    const double v = CardPrintouts::field(record, {key}).trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

ReportLine labelled(int width, const QString& label, const QString& value, bool bold = false)
{
    // Not centred, because lr has already padded the text to the full width.
    return ReportLine{CardPrintouts::lr(width, label, value), bold, false};
}

// The log is read first, so with no transaction recorded the printer table is not queried. The
// width has to come from the printer's row before the lines are laid out, since it fixes their
// padding.
QCoro::Task<bool> printNewestReceipt()
{
    const std::optional<CardLogEntry> record = co_await GlobalCardLog::last();
    if (!record) {
        co_return false;
    }
    const std::optional<DbRow> printer = co_await CardPrintouts::defaultPrinter();
    if (!printer) {
        co_return false;
    }
    const int width =
        CardPrintouts::paperWidth(printer->value(QStringLiteral("char_per_line")).toString());
    const QList<ReportLine> lines = CardPrintouts::cardReceiptLines(*record, width, false);
    const bool taken = co_await CardPrintouts::dispatchLines(*printer, lines);
    co_return taken;
}

} // namespace

// Pushes the two texts to opposite edges. At width 32, "TOTAL" and "$12.50" take 5 and 6
// characters, leaving 21 spaces. Lengths are measured after sanitizing, as that is the text being
// printed. Texts too long for the line keep one space between them, and the result then exceeds
// the width.
QString CardPrintouts::lr(int width, const QString& left, const QString& right)
{
    const QString l = HelpPrinter::sanitize(left);
    const QString r = HelpPrinter::sanitize(right);
    const qsizetype gap = width - l.size() - r.size();
    return l + QString(gap < 1 ? 1 : gap, QLatin1Char(' ')) + r;
}

// Null or invalid gives the prefix with "0.00", and "12.5" gives "$12.50" with the prefix "$".
// Text that is not a number is kept as it stands behind the prefix.
QString CardPrintouts::money(const QVariant& value, const QString& prefix)
{
    if (!value.isValid() || value.isNull()) {
        return prefix + QStringLiteral("0.00");
    }
    const QString text = value.toString();
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? prefix + QString::number(v, 'f', 2) : prefix + text;
}

// Keys are tried in the order given and the first usable one wins. The literal text "null" is
// treated like a missing value, so it does not reach the receipt.
QString CardPrintouts::field(const QVariantMap& record, const QStringList& keys)
{
    for (const QString& key : keys) {
        const QVariant v = record.value(key);
        const QString text = v.isValid() && !v.isNull() ? v.toString() : QString();
        if (!text.isEmpty() && text != QLatin1String("null")) {
            return text;
        }
    }
    return QString();
}

QString CardPrintouts::logTime(const QVariant& value)
{
    const QString text = value.toString().trimmed();
    // Tries the format with milliseconds first and then the plain ISO form. If neither yields a
    // valid time the result is an empty string, and the receipt shows its Date/Time label without
    // a value.
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) {
        at = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!at.isValid()) {
        return QString();
    }
    // As the timestamp states it: no change of time zone.
    return at.toString(QStringLiteral("MM-dd HH:mm"));
}

QString CardPrintouts::currencySymbol()
{
    QString& held = heldCurrencySymbol();
    // Read from the preferences while nothing is held. An empty preference leaves it empty, so the
    // next call looks again and picks up a value stored in the meantime.
    if (held.isEmpty()) {
        held = platform::preferences().getString(QStringLiteral("currencyCode")).value_or(QString());
    }
    return held;
}

// Characters per line for the paper setting, matched as exact text. A missing setting or other
// text gets 48.
int CardPrintouts::paperWidth(const QString& charPerLine)
{
    if (charPerLine == QLatin1String("58mm")) {
        return 32;
    }
    if (charPerLine == QLatin1String("72mm")) {
        return 42;
    }
    return 48;
}

// Optional rows are left out when their field is empty, while date, type, amount, total and status
// are always printed. The reprint flag adds one centred line under the title and changes nothing
// else.
QList<ReportLine> CardPrintouts::cardReceiptLines(const CardLogEntry& record, int width,
                                                  bool reprint)
{
    const QString prefix = currencySymbol();
    const QString rule(width, QLatin1Char('-'));
    auto text = [&](const char* key) { return field(record, {QString::fromLatin1(key)}); };

    QList<ReportLine> out;
    out.append({QStringLiteral("CARD TRANSACTION RECEIPT"), true, true});
    if (reprint) {
        out.append({QStringLiteral("(reprint)"), false, true});
    }
    out.append({rule});
    out.append(labelled(width, QStringLiteral("Date/Time"), logTime(record.value("ts"))));
    // An entry without a type is printed as "SALE".
    const QString type = text("transactionType");
    out.append(labelled(width, QStringLiteral("Type"),
                        (type.isEmpty() ? QStringLiteral("Sale") : type).toUpper()));
    if (!text("invoiceNo").isEmpty()) {
        out.append(labelled(width, QStringLiteral("Invoice"), text("invoiceNo")));
    }
    out.append({rule});
    // Joined and then trimmed, so a missing card type or number leaves no stray space, and the row
    // drops out when both are missing.
    const QString card = (text("cardType") + QLatin1Char(' ') + text("maskedPan")).trimmed();
    if (!card.isEmpty()) {
        out.append(labelled(width, QStringLiteral("Card"), card));
    }
    if (!text("entryMethod").isEmpty()) {
        out.append(labelled(width, QStringLiteral("Entry"), text("entryMethod")));
    }
    if (!text("pinVerified").isEmpty()) {
        out.append(labelled(width, QStringLiteral("PIN Verified"), text("pinVerified")));
    }
    out.append({rule});
    const double amount = amountIn(record, QStringLiteral("amount"));
    const double tip = amountIn(record, QStringLiteral("tipAmount"));
    const double surcharge = amountIn(record, QStringLiteral("surchargeAmount"));
    out.append(labelled(width, QStringLiteral("Amount"), money(amount, prefix)));
    if (tip > 0) {
        out.append(labelled(width, QStringLiteral("Tip"), money(tip, prefix)));
    }
    if (surcharge > 0) {
        out.append(labelled(width, QStringLiteral("Surcharge"), money(surcharge, prefix)));
    }
    // A total in the log wins over the computed one. Without it the parts are added: 20.00 with a
    // tip of 3.00 and a surcharge of 0.60 prints 23.60.
    const double total = text("totalAmount").isEmpty()
                             ? amount + tip + surcharge
                             : amountIn(record, QStringLiteral("totalAmount"));
    out.append(labelled(width, QStringLiteral("TOTAL"), money(total, prefix), true));
    out.append({rule});
    // The comparison is exact, so a missing status or one in another case takes the declined
    // branch.
    const bool approved = record.value("status").toString() == QLatin1String("APPROVED");
    out.append({approved ? QStringLiteral("** APPROVED **") : QStringLiteral("** DECLINED **"),
                true, true});
    if (!approved && !text("responseText").isEmpty()) {
        // Sanitized here because this line does not go through lr, which does it for the labelled
        // rows.
        out.append({HelpPrinter::sanitize(text("responseText")), false, true});
    }
    if (!text("approvalCode").isEmpty()) {
        out.append(labelled(width, QStringLiteral("Approval Code"), text("approvalCode")));
    }
    // The transaction number is preferred and the response id stands in when it is empty. With
    // neither, the row is omitted.
    const QString ref = text("tranNo").isEmpty() ? text("responseId") : text("tranNo");
    if (!ref.isEmpty()) {
        out.append(labelled(width, QStringLiteral("Ref / Tran No"), ref));
    }
    for (const auto& [label, key] : {std::pair{"AID", "aid"}, std::pair{"TVR", "tvr"},
                                     std::pair{"TSI", "tsi"}}) {
        if (!text(key).isEmpty()) {
            out.append(labelled(width, QString::fromLatin1(label), text(key)));
        }
    }
    out.append({rule});
    return out;
}

QCoro::Task<std::optional<DbRow>> CardPrintouts::defaultPrinter()
{
    LocalDB db;
    // The null test is needed because in SQL a comparison with NULL is not true, so a printer
    // whose is_deleted was never set would otherwise be left out.
    const QString sql = QStringLiteral("SELECT * FROM printers WHERE is_default = 1 AND "
                                       "(is_deleted IS NULL OR is_deleted != 1) LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    if (rows.failed || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow first = rows.value.first();
    co_return first;
}

QByteArray CardPrintouts::batchReportBytes(const QList<ReportLine>& lines,
                                           const QString& charPerLine)
{
    escpos::Generator g(escpos::PaperSize::fromWidth(charPerLine));
    QByteArray out;
    for (const ReportLine& line : lines) {
        escpos::PosStyles styles;
        styles.bold = line.bold;
        styles.align = line.center ? escpos::PosAlign::Center : escpos::PosAlign::Left;
        out += g.text(line.text, styles);
    }
    // Feeds two lines before the cut, so the last printed line moves on from the print head
    // towards the cutter.
    out += g.feed(2);
    out += g.cut();
    return out;
}

// Uses a connection that already exists and does not open one; without it the result is false and
// nothing is printed. The list is taken by value, so the lines stay valid while the coroutine
// waits on the channel.
QCoro::Task<bool> CardPrintouts::sendBluetooth(QList<ReportLine> lines)
{
    BluetoothPrinterChannel& channel = platform::bluetoothPrinter();
    const bool connected = co_await channel.isConnected();
    if (!connected) {
        co_return false;
    }
    co_await channel.printNewLine();
    for (const ReportLine& line : lines) {
        const QString text = line.text;
        const QString noCharset;
        co_await channel.printCustom(text, line.bold ? 1 : 0, line.center ? 1 : 0, noCharset);
    }
    co_await channel.printNewLine();
    co_await channel.printNewLine();
    co_await channel.paperCut();
    co_return true;
}

// Connection types are matched as exact text, and an unknown or empty type returns false without
// sending. The paper setting matters to the USB and network branches, where it sets the
// generator's paper size.
QCoro::Task<bool> CardPrintouts::dispatchLines(DbRow printer, QList<ReportLine> lines)
{
    const QString type = printer.value(QStringLiteral("connection_type")).toString();
    const QString paper = printer.value(QStringLiteral("char_per_line")).toString();
    if (type == QLatin1String("bluetooth")) {
        const bool sent = co_await sendBluetooth(lines);
        co_return sent;
    }
    if (type == QLatin1String("usb")) {
        const usb_output::UsbIds ids =
            usb_output::parseIds(printer.value(QStringLiteral("address")).toString(),
                                 printer.value(QStringLiteral("path")).toString());
        // Checked before rendering, so a printer row without usable ids returns false and no bytes
        // are produced.
        if (!ids.usable()) {
            co_return false;
        }
        const QByteArray bytes = batchReportBytes(lines, paper);
        const bool sent = co_await usb_output::send(bytes, ids);
        co_return sent;
    }
    if (type == QLatin1String("network")) {
        const QByteArray bytes = batchReportBytes(lines, paper);
        const QString host = printer.value(QStringLiteral("address")).toString();
        bool numeric = false;
        int port = printer.value(QStringLiteral("port")).toString().trimmed().toInt(&numeric);
        // An empty or non-numeric port column falls back to 9100. The flag is tested instead of
        // the value because toInt also returns 0 for text it cannot read.
        if (!numeric) {
            port = 9100;
        }
        const PrinterSendOutcome outcome = co_await PrinterLink::send(bytes, host, port);
        co_return outcome.sent;
    }
    co_return false;
}

// An exception thrown inside the print coroutine surfaces at the co_await, which is why the await
// sits inside the try. It is logged and turned into false, so the caller sees it like any other
// receipt that was not printed.
QCoro::Task<bool> CardPrintouts::printLatestCardReceiptAuto()
{
    try {
        const bool taken = co_await printNewestReceipt();
        co_return taken;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[GLOBAL_PAY] auto card-receipt print failed: " +
                                    QString::fromUtf8(e.what());
        co_return false;
    }
}
