/*
 * Turns one KotFacts into a kitchen ticket, either as one block of ESC/POS bytes or as a run of
 * character-mode calls on a Bluetooth channel. The network, USB and kotPrint routes build their
 * bytes through OfflineKotTicket::testTicket, stop on an error or on empty bytes, and differ in
 * how they deliver the result. sample and kot58Print build no bytes and share characterMode. Both
 * forms ask runningOrderCheck how much of a line goes beyond what was sent before. A returned text
 * reports ticket data that could not be printed; delivery trouble does not appear in it.
 */
#include "functions/printing/kot_ticket.h"

#include "cart/qty.h"
#include "functions/common_functions.h"
#include "functions/printing/esc_pos.h"
#include "functions/printing/printer_link.h"
#include "functions/printing/usb_output.h"
#include "platform/bluetooth_printer.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDateTime>
#include <QDebug>

#include <cmath>

using escpos::PosAlign;
using escpos::PosColumn;
using escpos::PosStyles;

namespace {

using kot_ticket::labelStyle;
using kot_ticket::noteStyle;
using kot_ticket::titleStyle;
using kot_ticket::valueStyle;

const QString kNotConnected = QStringLiteral("Printer Not Connected");
const QString kRunningOrder = QStringLiteral("** Running Order **");
const QString kWindows1250 = QStringLiteral("windows-1250");
const QString kWindows1251 = QStringLiteral("windows-1251");

// The signed-in user's first name.
QString signedInFirstName()
{
    const QString name =
        platform::preferences().getString(QStringLiteral("_name")).value_or(QString()).trimmed();
    // The trim above has to come first: with a leading blank, section 0 would be empty. "Ana
    // Maria" gives "Ana", and a missing name gives an empty text.
    return name.section(QLatin1Char(' '), 0, 0);
}

// Maps a JSON null to an empty text, so the isEmpty checks of the callers can leave out a row
// without testing for null themselves.
QString presentText(const OrderedJson& v)
{
    return v.isNull() ? QString() : kot_ticket::textForm(v);
}

struct ModifierRow {
    QString name;
    QString quantity;
};

// The modifier rows of a line, or why they cannot be printed.
std::optional<QList<ModifierRow>> modifierRows(const OrderedJson& line, QString* error)
{
    QList<ModifierRow> rows;
    const QString names = presentText(line.value(u"modifier_name"));
    if (names.isEmpty()) {
        return rows;
    }
    // Names and quantities are two comma-separated texts paired by position: "Cheese,Onion" with
    // "1,2" gives Cheese 1 and Onion 2. Surplus quantities are ignored, but a name without a
    // partner stops the ticket.
    const QStringList nameList = names.split(QLatin1Char(','));
    const QStringList quantities =
        presentText(line.value(u"modifier_quantity")).split(QLatin1Char(','));
    for (int k = 0; k < nameList.size(); ++k) {
        if (k >= quantities.size()) {
            *error = QStringLiteral("modifier \"%1\" has no quantity").arg(nameList.at(k));
            return std::nullopt;
        }
        const std::optional<QString> q = kot_ticket::modifierQuantity(quantities.at(k));
        if (!q) {
            *error = QStringLiteral("modifier quantity \"%1\" is not a number").arg(quantities.at(k));
            return std::nullopt;
        }
        rows.append({nameList.at(k), *q});
    }
    return rows;
}

// Builds one ticket by appending to m_out. An instance serves one build() call, since a second
// would append to the first ticket's bytes. It keeps a reference to the facts, which must outlive
// it.
class KotLayout {
public:
    explicit KotLayout(const KotFacts& f)
        : m_facts(f), m_gen(escpos::PaperSize::fromWidth(f.paperWidth)),
          m_exactly80(f.paperWidth == QLatin1String("80mm"))
    {
    }

    KotBuild build()
    {
        // The clock is read once, so the date and time rows belong to the same moment even around
        // midnight.
        const QDateTime now = platform::clock().now();
        const QString date = now.toString(QStringLiteral("dd-MM-yyyy"));
        const QString time = now.toString(QStringLiteral("HH:mm"));
        const OrderedJson& products = m_facts.ticket.value(u"products");
        // A ticket without product lines gives empty bytes and no error, which callers take as
        // nothing to print. Leaving before the first append keeps a bare heading from being sent.
        if (!products.isArray() || products.items().empty()) {
            return {};
        }

        const QString orderFrom = presentText(m_facts.ticket.value(u"orderFrom"));
        if (!orderFrom.isEmpty()) {
            m_out += m_gen.text(orderFrom, titleStyle());
        }
        if (!m_facts.alreadySent.items().empty()) {
            m_out += m_gen.text(kRunningOrder, titleStyle());
        }
        m_out += m_gen.text(presentText(m_facts.ticket.value(u"heading")), titleStyle());
        m_out += m_gen.feed(1);

        if (!m_facts.orderType.isEmpty()) {
            header(QStringLiteral("Order Type"), m_facts.orderType);
        }
        if (!m_facts.deliveryType.isEmpty()) {
            header(QStringLiteral("Delivery Type"), m_facts.deliveryType);
        }
        if (!m_facts.table.isEmpty()) {
            header(QStringLiteral("Table"), m_facts.table);
        }
        // A staff row is printed in either case; only its label and source change. The character
        // layouts take this fallback from their fallbackStaff argument instead of the stored name.
        if (m_facts.waiterName.isEmpty()) {
            header(QStringLiteral("Waiter"), signedInFirstName());
        } else {
            header(QStringLiteral("Service Staff"), m_facts.waiterName);
        }
        if (!m_facts.invoiceNo.isEmpty()) {
            header(QStringLiteral("Invoice No"), m_facts.invoiceNo);
        }
        header(QStringLiteral("Date"), date);
        header(QStringLiteral("Time"), time);
        m_out += m_gen.hr();
        m_out += m_gen.feed(1);

        m_out += m_gen.text(QStringLiteral("Products"), titleStyle());
        int number = 0;
        for (const OrderedJson& line : products.items()) {
            // Counts each line, including those that print nothing, so a number is the line's
            // position in the order. If only the first and third lines print, they show as 1. and
            // 3.
            ++number;
            const kot_ticket::LinePlan plan =
                kot_ticket::runningOrderCheck(line, m_facts.alreadySent);
            for (const QString& q : plan.runningQuantities) {
                if (!block(number, line, q)) {
                    // The bytes gathered so far are dropped with the error, so a bad modifier on a
                    // later line never leaves half a ticket to send.
                    return {{}, m_error};
                }
            }
            const OrderedJson& mark = line.value(u"is_match");
            // Only an explicit boolean false in is_match prints an unmatched line in full. A
            // missing mark, a true one or one of another type prints nothing here. When an entry
            // matched, the running quantities above have already decided the line.
            const bool notSent = !plan.matched && mark.isBool() && !mark.toBool();
            if (notSent && !block(number, line, kot_ticket::textForm(line.value(u"quantity")))) {
                return {{}, m_error};
            }
            // A print mode adds the full quantity after whatever was printed above. A line of 5
            // with 3 already sent prints a block for 2 and then a block for 5.
            if (!m_facts.printMode.isEmpty() &&
                !block(number, line, kot_ticket::textForm(line.value(u"quantity")))) {
                return {{}, m_error};
            }
        }
        if (!m_facts.orderNote.isEmpty()) {
            m_out += m_gen.text(QStringLiteral("  **  ") + m_facts.orderNote + QStringLiteral("  **"),
                                noteStyle());
        }
        m_out += m_gen.feed(2);
        m_out += m_gen.cut();
        return {m_out, {}};
    }

private:
    void header(const QString& label, const QString& value)
    {
        m_out += m_gen.hr();
        m_out += m_gen.row({PosColumn{label, 7, labelStyle()}, PosColumn{value, 5, valueStyle()}});
    }

    // Appends one product block, or returns false with the reason in m_error. The modifiers are
    // parsed before anything is appended, so a failing line adds no rows of its own.
    bool block(int number, const OrderedJson& line, const QString& quantity)
    {
        QString error;
        const std::optional<QList<ModifierRow>> modifiers = modifierRows(line, &error);
        if (!modifiers) {
            m_error = error;
            return false;
        }
        // The two widths always total 9 and, with the quantity's 3, fill the same 12 columns as
        // the product row (1 + 8 + 3). The test is on the exact text "80mm", so an unknown paper
        // width gets the 2 and 7 split.
        const int first = m_exactly80 ? 1 : 2;
        const int second = m_exactly80 ? 8 : 7;
        m_out += m_gen.hr();
        m_out += m_gen.row({PosColumn{QString::number(number) + QLatin1Char('.'), 1, labelStyle()},
                            PosColumn{presentText(line.value(u"product_name")), 8, labelStyle()},
                            PosColumn{quantity, 3, valueStyle()}});
        const QString variation = presentText(line.value(u"variation_name"));
        if (!variation.isEmpty()) {
            m_out += m_gen.row({PosColumn{QStringLiteral(" ->"), first, labelStyle()},
                                PosColumn{variation, second, labelStyle()},
                                PosColumn{QString(), 3, valueStyle()}});
        }
        for (const ModifierRow& m : *modifiers) {
            m_out += m_gen.row({PosColumn{QStringLiteral(" ->"), first, labelStyle()},
                                PosColumn{m.name, second, labelStyle()},
                                PosColumn{m.quantity, 3, valueStyle()}});
        }
        const QString note = presentText(line.value(u"note"));
        if (!note.isEmpty()) {
            m_out += m_gen.text(QStringLiteral("  **  Note: ") + note + QStringLiteral("  **"),
                                noteStyle());
        }
        return true;
    }

    const KotFacts& m_facts;
    escpos::Generator m_gen;
    bool m_exactly80;
    QByteArray m_out;
    QString m_error;
};

// Pads but does not shorten: a text longer than the width stays whole and pushes the later columns
// along. Callers that need a fixed column cut the text with left() first.
QString padRight(const QString& s, int width)
{
    return s.leftJustified(width, QLatin1Char(' '));
}

QString padLeft(const QString& s, int width)
{
    return s.rightJustified(width, QLatin1Char(' '));
}

} // namespace

namespace kot_ticket {

namespace {

PosStyles kotStyle(bool bold, bool underline, PosAlign align)
{
    PosStyles s;
    s.bold = bold;
    s.underline = underline;
    s.align = align;
    return s;
}

} // namespace

const PosStyles& titleStyle()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference. The other three styles work the same way.
    static const PosStyles s = kotStyle(true, true, PosAlign::Center);
    return s;
}
const PosStyles& labelStyle()
{
    static const PosStyles s = kotStyle(false, false, PosAlign::Left);
    return s;
}
const PosStyles& valueStyle()
{
    static const PosStyles s = kotStyle(false, false, PosAlign::Right);
    return s;
}
const PosStyles& noteStyle()
{
    static const PosStyles s = kotStyle(true, false, PosAlign::Left);
    return s;
}

// Takes its arguments by value because getNetworkPrinters does not wait for it, so the copies must
// live in the coroutine itself. The QPointer turns null if the widget is destroyed during the
// send.
QCoro::Task<void> sendToNetworkPrinter(QByteArray bytes, QString host, int port,
                                       QPointer<QWidget> context)
{
    const PrinterSendOutcome out = co_await PrinterLink::send(bytes, host, port);
    if (!out.connected) {
        CommonFunctions::toastMsg(kNotConnected, context.data());
    }
}

QString textForm(const OrderedJson& v)
{
    return v.text();
}

std::optional<QString> modifierQuantity(const QString& text)
{
    const std::optional<double> d = parseDoubleText(text);
    if (!d) {
        return std::nullopt;
    }
    // llround rounds halves away from zero, so "2.5" prints as 3 and "1.4" as 1.
    return QString::number(static_cast<qint64>(std::llround(*d)));
}

// Compares a line with each sent entry of the same product. With 3 sent and a line of 5 it matches
// and yields 2; with 5 sent and a line of 3 it matches and yields nothing. Two entries of 1 and 2
// against a line of 5 yield two quantities, 4 and 3, because entries are not summed.
LinePlan runningOrderCheck(const OrderedJson& line, const OrderedJson& alreadySent)
{
    LinePlan plan;
    const QString id = textForm(line.value(u"product_id"));
    const OrderedJson& quantity = line.value(u"quantity");
    const QString quantityText = textForm(quantity);
    for (const OrderedJson& entry : alreadySent.items()) {
        const OrderedJson& sent = entry.value(u"updated_qty");
        // Quantities are compared as text here and as numbers below. An entry with the same text
        // is passed over and leaves matched false, so is_match then decides whether the line
        // prints.
        if (textForm(entry.value(u"prod_id")) != id || textForm(sent) == quantityText) {
            continue;
        }
        plan.matched = true;
        const double sentQty = qtyParse(sent.toVariant());
        const double lineQty = qtyParse(quantity.toVariant());
        // A reduced quantity adds no block, yet matched stays true, which also keeps the line from
        // printing in full through is_match.
        if (sentQty < lineQty) {
            plan.runningQuantities << qtyToString(lineQty - sentQty);
        }
    }
    return plan;
}

} // namespace kot_ticket

KotBuild OfflineKotTicket::testTicket(const KotFacts& facts)
{
    KotLayout layout(facts);
    return layout.build();
}

QCoro::Task<QString> NetworkKot::getNetworkPrinters(KotFacts facts, QString host, int port,
                                                    QPointer<QWidget> context)
{
    const KotBuild built = OfflineKotTicket::testTicket(facts);
    if (!built.error.isEmpty() || built.bytes.isEmpty()) {
        co_return built.error;
    }
    // Since this is not awaited, the empty answer below means the send has started, not that the
    // printer took the ticket. A failed connection shows up later as a toast.
    kot_ticket::sendToNetworkPrinter(built.bytes, host, port, context); // runs on by itself
    co_return QString();
}

QCoro::Task<QString> USBKot::testUsbPrinter(KotFacts facts, QString vendorId, QString productId,
                                            QPointer<QWidget> context)
{
    const KotBuild built = OfflineKotTicket::testTicket(facts);
    if (!built.error.isEmpty() || built.bytes.isEmpty()) {
        co_return built.error;
    }
    const usb_output::UsbIds ids = usb_output::parseIds(vendorId, productId);
    // Unusable ids end here with a toast and an empty answer, so the caller sees no error text.
    if (!ids.usable()) {
        CommonFunctions::toastMsg(QStringLiteral("No USB Printer Found"), context.data());
        co_return QString();
    }
    qInfo().noquote()
        << QStringLiteral("[USBKOT] Sending to VID:%1 PID:%2").arg(ids.vendor).arg(ids.product);
    // Unlike the network route, this one waits for the outcome. A refusal is logged and shown as a
    // toast, but the answer is still empty.
    const bool sent = co_await usb_output::send(built.bytes, ids);
    if (!sent) {
        qWarning().noquote() << QStringLiteral("[USBKOT] Error: the printer refused the ticket");
        CommonFunctions::toastMsg(kNotConnected, context.data());
    }
    co_return QString();
}

QCoro::Task<QString> KotTest::kotPrint(KotFacts facts)
{
    // The connection is asked for before building, so without a printer even a ticket with bad
    // modifiers answers an empty text.
    const bool connected = co_await m_channel.isConnected();
    if (!connected) {
        co_return QString();
    }
    const KotBuild built = OfflineKotTicket::testTicket(facts);
    if (!built.error.isEmpty() || built.bytes.isEmpty()) {
        co_return built.error;
    }
    co_await m_channel.writeBytes(built.bytes);
    co_return QString();
}

// Runs the wide form of characterMode, with 47-character rules and three-column product rows;
// kot58Print passes true for the narrow form.
QCoro::Task<QString> KotTest::sample(KotFacts facts, QString fallbackStaff)
{
    return characterMode(std::move(facts), std::move(fallbackStaff), false);
}

QCoro::Task<QString> KotTest::kot58Print(KotFacts facts, QString fallbackStaff)
{
    return characterMode(std::move(facts), std::move(fallbackStaff), true);
}

QCoro::Task<QString> KotTest::characterMode(KotFacts facts, QString fallbackStaff, bool narrow)
{
    const bool connected = co_await m_channel.isConnected();
    if (!connected) {
        co_return QString();
    }
    // m_channel is reached through this object after the wait above, so both the KotTest and its
    // channel must still exist when isConnected answers.
    BluetoothPrinterChannel& ch = m_channel;
    const QDateTime now = platform::clock().now();
    const QString wideRule(47, QLatin1Char('-'));
    const QString narrowRule(32, QLatin1Char('-'));
    // The calls go out one after another, without waiting for each answer.
    auto rule47 = [&ch, &wideRule] { ch.printCustom(wideRule, 1, 1, QString()); };
    // Picks the rule by layout: 32 dashes when narrow, 47 otherwise. It captures by reference,
    // which holds because the lambda is used only inside this coroutine.
    auto sectionRule = [&] {
        if (narrow) {
            ch.printCustom(narrowRule, 0, 1, QString());
        } else {
            rule47();
        }
    };
    auto pair = [&ch](const QString& l, const QString& r) {
        ch.printLeftRight(l, r, 0, kWindows1251);
    };

    if (!facts.alreadySent.items().empty()) {
        ch.printNewLine();
        ch.printCustom(kRunningOrder, 0, 1, kWindows1250);
    }
    ch.printNewLine();
    ch.printCustom(presentText(facts.ticket.value(u"heading")), 0, 1, kWindows1250);
    if (!facts.orderType.isEmpty()) {
        pair(QStringLiteral("Order Type"), facts.orderType);
        rule47();
    }
    if (!facts.deliveryType.isEmpty()) {
        pair(QStringLiteral("Delivery Type"), facts.deliveryType);
        rule47();
    }
    if (!facts.table.isEmpty()) {
        pair(QStringLiteral("Table"), facts.table);
        rule47();
    }
    sectionRule();
    if (facts.waiterName.isEmpty()) {
        pair(QStringLiteral("Waiter"), fallbackStaff);
    } else {
        pair(QStringLiteral("Service Staff"), facts.waiterName);
    }
    sectionRule();
    if (!facts.invoiceNo.isEmpty()) {
        pair(QStringLiteral("Invoice No"), facts.invoiceNo);
        sectionRule();
    }
    pair(QStringLiteral("Date"), now.toString(QStringLiteral("dd-MM-yyyy")));
    sectionRule();
    pair(QStringLiteral("Time"), now.toString(QStringLiteral("HH:mm")));
    sectionRule();
    ch.printNewLine();
    ch.printCustom(QStringLiteral("Products"), 0, 1, kWindows1250);

    const OrderedJson& products = facts.ticket.value(u"products");
    int number = 0;
    for (const OrderedJson& line : products.items()) {
        ++number;
        const kot_ticket::LinePlan plan = kot_ticket::runningOrderCheck(line, facts.alreadySent);
        // Without a match this list is empty, so the full quantity added below is then its only
        // entry. One loop can therefore print both kinds of block. printMode is not read in the
        // character layouts.
        QStringList quantities = plan.runningQuantities;
        const OrderedJson& mark = line.value(u"is_match");
        if (!plan.matched && mark.isBool() && !mark.toBool()) {
            quantities << kot_ticket::textForm(line.value(u"quantity"));
        }
        const QString name = presentText(line.value(u"product_name"));
        for (const QString& quantity : quantities) {
            if (narrow) {
                ch.printCustom(narrowRule, 0, 1, QString());
                ch.printLeftRight(QString::number(number) + QStringLiteral(". ") + name.left(8),
                                  quantity, 0, kWindows1251);
            } else {
                rule47();
                ch.print3Column(padRight(QString::number(number) + QLatin1Char('.'), 4),
                                padRight(name.left(10), 20), padLeft(quantity, 4), 0, kWindows1251);
            }
            const QString variation = presentText(line.value(u"variation_name"));
            if (!variation.isEmpty()) {
                if (narrow) {
                    ch.print3Column(QStringLiteral(" -> ") + variation, QString(), QString(), 0,
                                    kWindows1251);
                } else {
                    ch.print3Column(QStringLiteral(" -> "), padRight(variation, 20), QString(), 0,
                                    kWindows1251);
                }
            }
            const QString names = presentText(line.value(u"modifier_name"));
            if (!names.isEmpty()) {
                const QStringList nameList = names.split(QLatin1Char(','));
                const QStringList qtys =
                    presentText(line.value(u"modifier_quantity")).split(QLatin1Char(','));
                for (int k = 0; k < nameList.size(); ++k) {
                    // The size test guards at(), and a missing quantity ends up with the same
                    // message as one that is not a number. Modifiers are checked one at a time as
                    // they print, not up front as in KotLayout::block.
                    const std::optional<QString> q =
                        k < qtys.size() ? kot_ticket::modifierQuantity(qtys.at(k)) : std::nullopt;
                    if (!q) {
                        // The calls already issued stay printed; no cut follows.
                        co_return QStringLiteral("modifier quantity of \"%1\" is not a number")
                            .arg(nameList.at(k));
                    }
                    if (narrow) {
                        ch.printLeftRight(QStringLiteral(" -> ") + nameList.at(k), *q, 0,
                                          kWindows1251);
                    } else {
                        ch.print3Column(QStringLiteral(" -> "), padRight(nameList.at(k).left(8), 20),
                                        padLeft(*q, 4), 0, kWindows1251);
                    }
                }
            }
            const QString note = presentText(line.value(u"note"));
            // The word "null" as a note is treated as no note in this layout.
            if (!note.isEmpty() && note != QLatin1String("null")) {
                ch.printCustom(QStringLiteral(" **  Note: ") + note + QStringLiteral("  **"),
                               narrow ? 0 : 1, 0, kWindows1251);
            }
        }
    }
    // An empty product list still prints the heading rows and cuts the paper here, but leaves out
    // the order note.
    if (!products.items().empty() && !facts.orderNote.isEmpty()) {
        ch.printCustom(QStringLiteral(" **  Order Note: ") + facts.orderNote + QStringLiteral("  **"),
                       1, 0, kWindows1251);
    }
    ch.printNewLine();
    ch.printNewLine();
    ch.paperCut();
    co_return QString();
}
