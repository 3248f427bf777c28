/*
 * Fetches a recorded sale as JSON, lays it out as an ESC/POS receipt and hands it to the default
 * printer over network, USB or Bluetooth. printRecordedSale drives the path: it reads the printer
 * row and the preferences, awaits fetchRecord, then starts one print job per index from
 * copyIndexes. An index names the entry of `payments` that its copy reports as the tender. For
 * network and USB, testTicket first awaits the logo and tax line, then the synchronous layout
 * turns everything into one byte string for the transport. Bluetooth is given the record itself
 * instead of finished bytes. layout also reads stored preferences, so its output depends on more
 * than its arguments.
 */
#include "functions/printing/invoice_function.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "functions/common_functions.h"
#include "functions/printing/esc_pos.h"
#include "functions/printing/printer_link.h"
#include "functions/printing/ticket_values.h"
#include "functions/printing/bluetooth_print.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "functions/printing/usb_output.h"
#include "tab/register_request.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

using escpos::PosAlign;
using escpos::PosColumn;
using escpos::PosStyles;
using namespace ticket_values;

namespace {

// Exact method text that marks an entry of `payments` as change handed back. copyIndexes leaves
// out a copy for it and layout prints its amount as "Change Return:", so both depend on this
// spelling.
const QString kChangeMethod = QStringLiteral("Cash ()(-)");


// The amount of a formatted money text: its first two characters are the backend's prefix.
QString amountText(const QJsonValue& v)
{
    // A missing or null amount reads as "0.00", which lets rows such as round off and tip treat an
    // absent field like a zero and leave the row out.
    if (v.isUndefined() || v.isNull()) {
        return QStringLiteral("0.00");
    }
    // With a two-character prefix, "$ 12.50" becomes "12.50". A text of two characters or fewer
    // becomes empty, so a bare "0" must be handled before it gets here.
    return text(v).mid(2);
}

// Splits on line feeds and drops one trailing carriage return per line, so "A\r\n\r\nB" gives "A"
// and "B". A line holding just spaces is kept.
QStringList nonEmptyLines(const QString& text)
{
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            out << line;
        }
    }
    return out;
}

// A payment counts as a card payment when it carries a non-empty payment_response_id. This one
// test opens both the card rows and the reference block of the ticket.
bool hasCardReference(const QJsonObject& payment)
{
    return !textOrEmpty(payment.value(QStringLiteral("payment_response_id"))).isEmpty();
}

} // namespace

// Rewrites a leading "Mobile No:" or "Mobile:" in any letter case, so "mobile no: 555" becomes
// "Phone: 555". The patterns match at the start of the text alone, which is why layout splits the
// contact into lines first.
QString normalizeBusinessContactLine(const QString& line)
{
    static const QRegularExpression mobileNo(QStringLiteral("^\\s*mobile no:\\s*"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression mobile(QStringLiteral("^\\s*mobile:\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = line;
    out.replace(mobileNo, QStringLiteral("Phone: "));
    // After the first replacement the text starts with "Phone:", so this one cannot match the same
    // label a second time.
    out.replace(mobile, QStringLiteral("Phone: "));
    return out;
}

// Returns the trimmed text, with the word "null" in any letter case counted as no text. An empty
// result makes testTicket look in the local database, and makes layout leave the line out.
QString normalizeBusinessTaxText(const QJsonValue& value)
{
    const QString t = textOrEmpty(value).trimmed();
    return t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 ? QString() : t;
}

// Gives the payment indexes to print, one copy per tender, with one copy fewer when there is a
// change entry. Card, cash and change give {0, 1}. A sale without payments, or with the change
// entry alone, still gives {0}, so at least one receipt comes out.
QList<int> OnlinePrintTicket::copyIndexes(const QJsonObject& record)
{
    const QJsonArray payments =
        record.value(QStringLiteral("data")).toObject().value(QStringLiteral("payments")).toArray();
    if (payments.isEmpty()) {
        return {0};
    }
    bool hasChange = false;
    for (const QJsonValue& p : payments) {
        hasChange = hasChange || p.toObject().value(QStringLiteral("method")).toString() == kChangeMethod;
    }
    QList<int> out;
    // The indexes count from the front, so the change entry is the one left out when it stands
    // last in `payments`.
    const int count = int(payments.size()) - (hasChange ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        out << i;
    }
    return out.isEmpty() ? QList<int>{0} : out;
}

// Posts the three ids as a URL-encoded form and returns the raw answer. Judging success and
// parsing the body are left to fetchRecord.
QCoro::Task<RegisterAnswer> OnlinePrintTicket::requestRecord(QString businessId,
                                                             QString locationId,
                                                             QString transactionId)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("business_id"), businessId);
    form.addQueryItem(QStringLiteral("location_id"), locationId);
    form.addQueryItem(QStringLiteral("transaction_id"), transactionId);
    const HttpHeaders headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    const QByteArray body = form.toString(QUrl::FullyEncoded).toUtf8();
    const QString path = RegisterRequest::kInvoicePath;
    const QString noKey;
    const RegisterAnswer answer = co_await RegisterRequest::post(path, body, headers, noKey);
    co_return answer;
}

// Returns the whole answer object, including its "data" wrapper, which copyIndexes and testTicket
// unwrap themselves. On failure it returns nullopt and writes the reason through `error`, which
// must not be null; on success `error` stays untouched.
QCoro::Task<std::optional<QJsonObject>> OnlinePrintTicket::fetchRecord(
    QString businessId, QString locationId, QString transactionId, std::shared_ptr<QString> error)
{
    const RegisterAnswer answer = co_await requestRecord(businessId, locationId, transactionId);
    if (!answer.ok()) {
        *error = answer.failure();
        co_return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    // A body that is not JSON gives a null document and fails here too, so callers can rely on
    // "data" being an object.
    if (!doc.isObject() || !doc.object().value(QStringLiteral("data")).isObject()) {
        *error = QStringLiteral("the sale data is not a receipt record");
        co_return std::nullopt;
    }
    co_return doc.object();
}

// Prints the receipt copies of one sale on the default printer. The printer is looked up before
// the isPrintEnabled preference, so a missing printer is reported even when printing is switched
// off, while switched-off printing ends silently. Both checks come before the request for the
// sale.
QCoro::Task<void> OnlinePrintTicket::printRecordedSale(QString transactionId,
                                                       QPointer<QWidget> context)
{
    LocalDB db;
    const QString sql = QStringLiteral("SELECT * FROM printers WHERE is_default = 1 AND "
                                       "(is_deleted IS NULL OR is_deleted != 1) LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql);
    if (rows.failed || rows.value.isEmpty()) {
        // `context` is a QPointer, which turns null if the widget is destroyed while a co_await is
        // pending. That is why the raw pointer is taken at the moment of use and not kept across a
        // wait.
        CommonFunctions::toastMsg(QStringLiteral("No Default Printer"), context.data());
        co_return;
    }
    // An unset preference counts as switched off.
    if (!platform::preferences().getBool(QStringLiteral("isPrintEnabled")).value_or(false)) {
        co_return;
    }
    auto error = std::make_shared<QString>();
    const QString businessId = preferenceText(QStringLiteral("bid"));
    const QString locationId = preferenceText(QStringLiteral("location_id"));
    const std::optional<QJsonObject> record =
        co_await fetchRecord(businessId, locationId, transactionId, error);
    if (!record) {
        qWarning().noquote() << QStringLiteral("[INVOICE_PRINT] receipt of sale %1 not printed: %2")
                                    .arg(transactionId, *error);
        CommonFunctions::toastMsg(QStringLiteral("Could not print. ") + *error, context.data());
        co_return;
    }
    const DbRow printer = rows.value.first();
    const QString paper = printer.value(QStringLiteral("char_per_line")).toString();
    const QString kind = printer.value(QStringLiteral("connection_type")).toString();
    const QString address = printer.value(QStringLiteral("address")).toString();
    const QString source = preferenceText(QStringLiteral("order_from"));
    const qint64 serviceType = preferenceText(QStringLiteral("types_of_service_id")).toLongLong();
    const QString heading;
    // Network and USB copies are awaited one after another, so the next copy starts after the
    // previous job has returned. A connection_type other than the three below prints nothing.
    for (const int index : copyIndexes(*record)) {
        if (kind == QLatin1String("network")) {
            // The port is read as text, so a number or a padded string such as " 9100 " both work.
            // Text that is not a number gives port 0.
            const int port = printer.value(QStringLiteral("port")).toString().trimmed().toInt();
            co_await NetworkPrint::getNetworkPrinters(paper, address, port, index, *record, source,
                                                      serviceType, heading, context);
        } else if (kind == QLatin1String("usb")) {
            co_await USBPrint::usbPrint(paper, index, *record, source, serviceType, heading, context);
        } else if (kind == QLatin1String("bluetooth")) {
            // This call is not awaited, so the loop moves on as soon as it returns. Neither the
            // heading nor the context widget is passed along.
            BlueToothPrint::getPrinter(printer.value(QStringLiteral("capability_profile")).toString(),
                                       paper, address, index, *record, source, serviceType);
        }
    }
}

// Gathers what needs waiting for, the logo and the business tax line, and then calls layout, which
// has no waits of its own. A logo that could not be had stays unset and layout leaves it out.
QCoro::Task<QByteArray> OnlinePrintTicket::testTicket(QString paperWidth, int paymentIndex,
                                                      QJsonObject record, QString orderSource,
                                                      qint64 serviceTypeId, QString heading)
{
    const QJsonObject data = record.value(QStringLiteral("data")).toObject();
    std::optional<QImage> logo;
    const QString logoUrl = textOrEmpty(data.value(QStringLiteral("logo")));
    // The field can hold the text "false" in place of a URL, which must not be fetched.
    if (!logoUrl.isEmpty() && logoUrl != QLatin1String("false")) {
        const QString tag = QStringLiteral("[INVOICE_PRINT]");
        logo = co_await fetchImage(logoUrl, tag);
    }
    QString taxLine = normalizeBusinessTaxText(data.value(QStringLiteral("sub_heading_line1")));
    // The record's own tax line wins; the stored invoice layout is asked only when that line is
    // blank or reads "null". If the query fails or finds no row, the ticket simply has no tax
    // line.
    if (taxLine.isEmpty()) {
        LocalDB db;
        const QString sql = QStringLiteral(
            "SELECT sub_heading_line1 FROM invoice_layouts WHERE business_id = ? LIMIT 1");
        const QVariantList args{preferenceText(QStringLiteral("bid")).toLongLong()};
        const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
        if (!rows.failed && !rows.value.isEmpty()) {
            const QVariant v = rows.value.first().value(QStringLiteral("sub_heading_line1"));
            // A database NULL is turned into an empty text before the conversion, so that it does
            // not become a JSON null.
            taxLine = normalizeBusinessTaxText(QJsonValue::fromVariant(v.isNull() ? QVariant(QString()) : v));
        }
    }
    co_return layout(paperWidth, paymentIndex, data, orderSource, serviceTypeId, heading, logo,
                     taxLine);
}

// Builds the ticket from top to bottom with one Generator. The Generator sends style commands only
// for changes from the last style it sent, so the bytes of each call must be added to `b` in call
// order; dropping or moving a piece can leave later text in the wrong style.
QByteArray OnlinePrintTicket::layout(const QString& paperWidth, int paymentIndex,
                                     const QJsonObject& d, const QString& orderSource,
                                     qint64 serviceTypeId, const QString& heading,
                                     const std::optional<QImage>& logo, const QString& taxLine)
{
    escpos::Generator g(escpos::PaperSize::fromWidth(paperWidth));
    const bool wide = g.paper().isWide();
    const QString prefix = moneyPrefix();
    // `value` keeps the difference between missing, null, number and text, which several rows
    // test; `str` gives the field as text for printing and for comparing with markers such as "0"
    // or "N/A".
    const auto value = [&d](const char* key) { return d.value(QLatin1String(key)); };
    const auto str = [&d](const char* key) { return text(d.value(QLatin1String(key))); };
    QByteArray b;

    // 1. Logo.
    if (logo) {
        // The aspect ratio is ignored, so every logo becomes 300 by 100 pixels; a 600 by 600 logo
        // is halved in width and cut to a sixth in height.
        b += g.image(logo->scaled(300, 100, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }

    // 2. Header.
    const PosStyles title = lineStyle(true, true, PosAlign::Center);
    const PosStyles centred = lineStyle(false, false, PosAlign::Center);
    const QJsonValue catalogue = value("is_catalogue_order");
    // The payment method title is left out for a numeric 0 alone. A missing field, a text "0" or a
    // boolean all print it.
    if (!(catalogue.isDouble() && catalogue.toDouble() == 0)) {
        b += g.text(str("payment_method"), title);
    }
    if (!heading.isEmpty()) {
        b += g.text(heading, title);
    }
    b += g.text(str("invoice_heading"), title);
    b += g.feed(1);
    b += g.text(str("location_name"), lineStyle(true, false, PosAlign::Center, 2));
    b += g.text(str("address"), centred);
    const QString contact = str("contact");
    const QStringList contactLines = nonEmptyLines(contact);
    // An empty contact still goes through text(), which ends with a line feed, so it takes up one
    // blank line in the header.
    if (contactLines.isEmpty()) {
        b += g.text(normalizeBusinessContactLine(contact), centred);
    } else {
        // At most two contact lines are printed; further ones are dropped. Each is normalized by
        // itself so that a "Mobile:" label on the second line is also found.
        for (const QString& line : contactLines.mid(0, 2)) {
            b += g.text(normalizeBusinessContactLine(line), centred);
        }
    }
    if (!taxLine.isEmpty()) {
        b += g.text(taxLine, centred);
    }
    b += g.feed(1);

    // 3. Customer and order rows.
    const auto customerRow = [&](const QString& label, const QString& v) {
        // The widths of a row must add up to 12, here 5 + 7, because the Generator prints nothing
        // for a row that does not.
        b += g.row({column(label + QStringLiteral(": "), 5), column(v, 7)});
    };
    customerRow(str("customer_label"), str("customer_name"));
    const QJsonValue taxNumber = value("customer_tax_number");
    if (!taxNumber.isUndefined() && text(taxNumber) != QLatin1String("null")) {
        customerRow(str("customer_tax_label"), text(taxNumber));
    }
    const QJsonValue mobile = value("customer_mobile");
    // A mobile number that is missing, null, empty or "0" gets no row.
    if (!mobile.isUndefined() && !mobile.isNull() && text(mobile) != QLatin1String("0") &&
        !text(mobile).isEmpty()) {
        b += g.row({column(QStringLiteral("Mobile No: "), 5), column(text(mobile), 7)});
    }
    const QString points = str("customer_total_rp");
    if (points != QLatin1String("0") && points != QLatin1String("null")) {
        customerRow(str("customer_rp_label"), points);
    }
    // The address row needs service type 3, and is still left out when the address field holds the
    // placeholder "Walk-In Customer".
    if (serviceTypeId == 3 && str("customer_info_address") != QLatin1String("Walk-In Customer")) {
        customerRow(QStringLiteral("Delivery Address"), str("customer_info_address"));
    }
    const QString na = QStringLiteral("N/A");
    // Address rows depend on the order source; a source other than "online" or "catalogue" prints
    // none. "N/A" marks a field without a value, and its row is skipped.
    if (orderSource == QLatin1String("online")) {
        if (str("online_customer_address_sub_locality") != na) {
            customerRow(QStringLiteral("Locality"), str("online_customer_address_sub_locality"));
        }
        if (str("online_customer_address_city") != na) {
            customerRow(QStringLiteral("City"), str("online_customer_address_city"));
        }
        if (str("online_customer_address_pin") != na) {
            customerRow(QStringLiteral("Pin/Zip"), str("online_customer_address_pin"));
        }
    } else if (orderSource == QLatin1String("catalogue")) {
        const QString first = str("catalogue_guest_address_1");
        const QString second = str("catalogue_guest_address_2");
        if (!(first == na && second == na)) {
            // One locality row serves both address fields: the first is used unless it is "N/A",
            // then the second. When both are filled, the second is not printed.
            customerRow(QStringLiteral("Locality"), first == na ? second : first);
        }
        if (str("catalogue_guest_city") != na) {
            customerRow(QStringLiteral("City"), str("catalogue_guest_city"));
        }
        if (str("catalogue_guest_zip_code") != na) {
            customerRow(QStringLiteral("Pin/Zip"), str("catalogue_guest_zip_code"));
        }
    }

    // 4. Invoice rows.
    const QJsonArray payments = value("payments").toArray();
    // The payment index is clamped into the list, so index 5 with three payments selects entry 2.
    // Without payments the tender is an empty object.
    const QJsonObject tender =
        payments.isEmpty() ? QJsonObject() : payments.at(qBound(0, paymentIndex, int(payments.size()) - 1)).toObject();
    // The same clamped index, kept for the change test further down. It is -1 without payments,
    // and is used there only after the list is known to have entries.
    const int tenderIndex = payments.isEmpty() ? -1 : qBound(0, paymentIndex, int(payments.size()) - 1);
    b += g.hr();
    b += g.row({column(QStringLiteral("Date: "), 5), column(str("invoice_date"), 7, PosAlign::Right)});
    b += g.row({column(str("invoice_no_prefix") + QStringLiteral(": "), 5),
                column(str("invoice_no"), 7, PosAlign::Right)});
    // Label and value pair in widths 7 + 5, with the value on the right; most money rows below go
    // through it.
    const auto pair75 = [&](const QString& label, const QString& v, bool bold = false) {
        b += g.row({column(label, 7, PosAlign::Left, bold), column(v, 5, PosAlign::Right, bold)});
    };
    pair75(QStringLiteral("Payment method:"), str("payment_method"));
    if (!payments.isEmpty() && hasCardReference(tender)) {
        pair75(QStringLiteral("Card Type:"), text(tender.value(QStringLiteral("credit_card_type"))));
        pair75(QStringLiteral("Card No:"), text(tender.value(QStringLiteral("credit_card_no"))));
        pair75(QStringLiteral("Auth ID:"), text(tender.value(QStringLiteral("approval_code"))));
        const QString method = textOrEmpty(tender.value(QStringLiteral("credit_method")));
        if (!method.isEmpty()) {
            pair75(QStringLiteral("Chip Read:"), method);
        }
        bool pinOk = false;
        const int pin = textOrEmpty(tender.value(QStringLiteral("credit_pin"))).toInt(&pinOk);
        // Any non-zero whole number prints "Yes"; the stored value itself does not reach the
        // paper. Empty or non-numeric text prints no row.
        if (pinOk && pin != 0) {
            pair75(QStringLiteral("Pin Verified:"), QStringLiteral("Yes"));
        }
    }
    // Table and cashier come from the stored preferences and not from the sale record, so a ticket
    // shows the values held at the time of printing.
    const QString table = preferenceText(QStringLiteral("table_name"));
    if (!table.isEmpty()) {
        b += g.row({column(QStringLiteral("Table: "), 5), column(table, 7, PosAlign::Right)});
    }
    b += g.row({column(QStringLiteral("Cashier: "), 5),
                column(preferenceText(QStringLiteral("_name")), 7, PosAlign::Right)});
    b += g.feed(1);
    b += g.hr();

    // 5. Returned products.
    const QJsonArray returned = value("return_products").toArray();
    if (!returned.isEmpty()) {
        b += g.text(QStringLiteral("Returned Products"), title);
        b += g.hr();
        int n = 1;
        for (const QJsonValue& r : returned) {
            const QJsonObject o = r.toObject();
            // Returned products are numbered from 1, and their price is printed with two decimals
            // but without the money prefix.
            pair75(QStringLiteral("%1. ").arg(n++) +
                       text(o.value(QStringLiteral("products")).toObject().value(QStringLiteral("name"))),
                   fixed2(number(o.value(QStringLiteral("price")))));
        }
        b += g.hr();
    }

    // 6. Item lines: what was charged, the quantity as sold.
    b += itemHeaderRow(g, wide);
    b += g.hr();
    for (const QJsonValue& entry : value("lines").toArray()) {
        const QJsonObject line = entry.toObject();
        const double qty = qtyParse(line.value(QStringLiteral("quantity")).toVariant());
        const double unit = round2(number(line.value(QStringLiteral("unit_price"))));
        b += itemRow(g, wide, text(line.value(QStringLiteral("name"))), qty, unit);
        const QString variation = textOrEmpty(line.value(QStringLiteral("variation")));
        if (!variation.isEmpty()) {
            b += variationRow(g, wide, variation);
        }
        for (const QJsonValue& m : line.value(QStringLiteral("modifiers")).toArray()) {
            const QJsonObject mod = m.toObject();
            // The quantity is parsed and written out again, so the printed form comes from
            // qtyToString whether the record holds a number or a text.
            const QString modQty = qtyToString(qtyParse(mod.value(QStringLiteral("quantity")).toVariant()));
            const QString modName = text(mod.value(QStringLiteral("variation")));
            b += modifierRow(g, wide, (wide ? QStringLiteral("  -") : QStringLiteral(" -")) + modName,
                             modQty, text(mod.value(QStringLiteral("unit_price_inc_tax"))),
                             text(mod.value(QStringLiteral("line_total"))));
        }
        const QJsonValue warranty = line.value(QStringLiteral("warranty"));
        // Only a JSON object counts as a warranty; null, false or an empty list prints neither
        // row.
        if (warranty.isObject()) {
            const QJsonObject w = warranty.toObject();
            // On wide paper 4 twelfths are 16 of the 48 characters, which holds the 13-character
            // labels. Other papers give the label 5 twelfths. The value gets the rest, so the sum
            // stays 12.
            const int left = wide ? 4 : 5;
            b += g.row({column(QStringLiteral("* Warranty ->"), left),
                        column(text(w.value(QStringLiteral("name"))), 12 - left)});
            b += g.row({column(QStringLiteral("* Duration ->"), left),
                        column(text(w.value(QStringLiteral("duration"))) + QLatin1Char(' ') +
                                text(w.value(QStringLiteral("duration_type"))),
                            12 - left)});
        }
    }

    // 7. Totals.
    b += g.hr();
    b += g.row({column(QStringLiteral("Total Qty: "), 5, PosAlign::Left, true),
                column(str("total_cart_items"), 7, PosAlign::Right, true)});
    pair75(str("subtotal_label"), prefix + fixed2(number(value("subtotal_unformatted"))));
    const QString discount = str("discount");
    const QString discountAmount = amountText(value("discount")).remove(QLatin1Char(','));
    if (discount != QLatin1String("0") && discountAmount.toDouble() != 0) {
        pair75(QStringLiteral("Discount"), prefix + discountAmount);
    }
    // The presence of the key decides, not the amount, so a null value prints a row with 0.00.
    if (!value("reward_point_amount").isUndefined()) {
        pair75(str("reward_point_label"),
               prefix + amountText(value("reward_point_amount")).remove(QLatin1Char(',')));
    }
    b += g.hr();
    const QJsonObject taxes = value("taxes").toObject();
    // Without entries in `taxes` the group details are listed instead. toObject() gives an empty
    // object for a list or null, so those count as no taxes as well. QJsonObject iterates in key
    // order, so the rows come out sorted by name.
    if (taxes.isEmpty()) {
        const QJsonObject groups = value("group_tax_details").toObject();
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            pair75(it.key(), prefix + amountText(it.value()));
        }
    }
    for (auto it = taxes.begin(); it != taxes.end(); ++it) {
        pair75(it.key(), prefix + amountText(it.value()));
    }
    b += g.hr();
    if (str("shipping_charges") != QLatin1String("0")) {
        pair75(str("shipping_charges_label") + QLatin1Char(':'),
               prefix + amountText(value("shipping_charges")));
    }
    if (str("packing_charge") != QLatin1String("0")) {
        pair75(str("packing_charge_label") + QLatin1Char(':'),
               prefix + amountText(value("packing_charge")));
    }
    // The single tax total is considered only when `taxes` has no entries; it can still follow the
    // group rows printed above.
    if (taxes.isEmpty() && str("tax") != QLatin1String("0") &&
        amountText(value("tax")) != QLatin1String("0.0")) {
        pair75(str("tax_label"), prefix + amountText(value("tax")));
    }
    // A missing round_off reads as "0.00" from amountText and so gets no row. The label falls back
    // to "Round Off" when its field is missing or reads "null".
    if (amountText(value("round_off")) != QLatin1String("0.00")) {
        const QString label = value("round_off_label").isUndefined() ||
                                      str("round_off_label") == QLatin1String("null")
                                  ? QStringLiteral("Round Off")
                                  : str("round_off_label");
        pair75(label, prefix + amountText(value("round_off")));
    }
    // The amount is `total` in both cases; the payment method "Paid" only decides whether the
    // record's own label or "Total Due:" stands beside it.
    pair75(str("payment_method") == QLatin1String("Paid") ? str("total_label")
                                                          : QStringLiteral("Total Due:"),
           prefix + amountText(value("total")));
    if (amountText(value("tip")) != QLatin1String("0.00")) {
        pair75(QStringLiteral("Tip: "), prefix + amountText(value("tip")));
    }
    const QJsonValue surcharge = value("surcharge");
    // The length test drops a surcharge text that holds nothing beyond its two-character prefix,
    // which would otherwise print a row without an amount.
    if (!surcharge.isUndefined() && text(surcharge).size() > 2 &&
        amountText(surcharge) != QLatin1String("0.00")) {
        pair75(QStringLiteral("Surcharge (2%): "), prefix + amountText(surcharge));
    }
    const QString paid = str("total_paid");
    if (paid != QLatin1String("0")) {
        pair75(QStringLiteral("Total Amount:"), prefix + amountText(value("total_paid")));
    }
    if (!payments.isEmpty()) {
        // This is the amount of this copy's tender, not the sum of the payments, so the copies of
        // a split sale differ here.
        const double tenderAmount =
            number(QJsonValue(amountText(tender.value(QStringLiteral("amount")))));
        if (tenderAmount != 0) {
            pair75(QStringLiteral("Payment :"), prefix + fixed2(tenderAmount));
        }
    }
    if (str("total_due") != QLatin1String("0")) {
        pair75(str("total_due_label"), prefix + amountText(value("total_due")));
    }
    if (!payments.isEmpty()) {
        const auto methodAt = [&payments](int i) {
            return payments.at(i).toObject().value(QStringLiteral("method")).toString();
        };
        // Change is printed on the copy of the tender just before a closing change entry. With
        // card, cash and change, copy 0 has no change row and copy 1 prints the amount of entry 2.
        // A change entry that is itself the selected tender, as when it is the sole payment,
        // prints its own amount.
        std::optional<QString> change;
        const int last = int(payments.size()) - 1;
        if (methodAt(tenderIndex) == kChangeMethod) {
            change = amountText(tender.value(QStringLiteral("amount")));
        } else if (tenderIndex == last - 1 && methodAt(last) == kChangeMethod) {
            change = amountText(payments.at(last).toObject().value(QStringLiteral("amount")));
        }
        if (change) {
            pair75(QStringLiteral("Change Return:"), prefix + *change);
        }
    }
    const QJsonValue paidValue = value("total_paid");
    // A bare 0 has no prefix to cut off, so amountText would return an empty text for it; "0.00"
    // is put in its place. Unlike "Total Amount:", this row is printed for every ticket.
    const bool nothingPaid = (paidValue.isDouble() && paidValue.toDouble() == 0) || paid == QLatin1String("0");
    pair75(QStringLiteral("Total Paid: "), prefix + (nothingPaid ? QStringLiteral("0.00") : amountText(paidValue)),
           true);

    // 8. Payment reference block.
    if (!payments.isEmpty()) {
        b += g.hr();
        if (hasCardReference(tender)) {
            const PosStyles ref = lineStyle(true);
            b += g.text(QStringLiteral("Ref No: ") + text(tender.value(QStringLiteral("payment_response_id"))), ref);
            b += g.text(QStringLiteral("Trans No:") + text(tender.value(QStringLiteral("credit_transaction_id"))), ref);
            const QString extra = textOrEmpty(tender.value(QStringLiteral("credit_extra")));
            // credit_extra holds JSON inside a text. Text that does not parse is logged and
            // skipped, and valid JSON that is not an object prints nothing; the rest of the ticket
            // goes on in both cases.
            if (!extra.isEmpty() && extra != QLatin1String("null")) {
                QJsonParseError error{};
                const QJsonDocument doc = QJsonDocument::fromJson(extra.toUtf8(), &error);
                if (error.error != QJsonParseError::NoError) {
                    qWarning().noquote() << QStringLiteral("[INVOICE_PRINT] credit_extra not JSON (ignored): ") +
                                                error.errorString();
                } else if (doc.isObject()) {
                    b += terminalLines(g, doc.object(), false);
                }
            }
        }
    }

    // 9. Footer.
    b += g.hr();
    const PosStyles footer = lineStyle(true, false, PosAlign::Center);
    const QString footerText = str("footer_text");
    const QStringList footerLines = nonEmptyLines(footerText);
    // Same rule as for the contact: the first two non-empty lines are printed, and an empty footer
    // takes up one blank line.
    if (footerLines.isEmpty()) {
        b += g.text(footerText, footer);
    } else {
        for (const QString& line : footerLines.mid(0, 2)) {
            b += g.text(line, footer);
        }
    }

    // 10. Barcode.
    if (value("show_barcode").isBool() && value("show_barcode").toBool()) {
        // CODE39 has capital letters only, so "inv-0012" is sent as "INV-0012" instead of being
        // refused.
        const QString code = textOrEmpty(value("barcode")).toUpper();
        if (!code.isEmpty()) {
            QString error;
            const QByteArray bars = g.barcode39(code, &error);
            // An empty result means the data was refused, for example for an underscore or a
            // single character. The reason is logged and the ticket ends without a barcode.
            if (bars.isEmpty()) {
                qWarning().noquote() << QStringLiteral("[PRINT] barcode skipped for \"%1\": %2").arg(code, error);
            } else {
                b += bars;
            }
        }
    }

    // 11. Ending.
    b += g.feed(2);
    // cut() feeds five lines before cutting, which come on top of the two above.
    b += g.cut();
    // The drawer pulse is part of the ticket bytes, so a sale printed in two copies sends it
    // twice.
    b += g.drawer();
    return b;
}

// Sends finished bytes to host and port and reports the outcome. A failed connection ends here
// with its own message; a connection that was made but whose job was not fully sent is logged with
// both results and gets a different message.
QCoro::Task<void> NetworkPrint::printTicketFunc(QByteArray bytes, QString host, int port,
                                                QPointer<QWidget> context)
{
    const PrinterSendOutcome out = co_await PrinterLink::send(bytes, host, port);
    const QString target = host + QLatin1Char(':') + QString::number(port);
    if (!out.connected) {
        qWarning().noquote() << QStringLiteral("[NETWORK_PRINT] connect FAILED ") + target +
                                    QStringLiteral(" -> ") + out.connectResult;
        CommonFunctions::toastMsg(QStringLiteral("Printer not reachable at ") + target +
                                      QStringLiteral(". Check it is powered on and on the same "
                                                     "network."),
                                  context.data());
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[NETWORK_PRINT] ") + target + QStringLiteral(" connect=") +
                             out.connectResult + QStringLiteral(" print=") + out.sendResult;
    if (!out.sent) {
        CommonFunctions::toastMsg(QStringLiteral("Printer accepted the job but reported ") +
                                      out.sendResult + QLatin1Char('.'),
                                  context.data());
    }
}

// Builds the ticket and then sends it. Each call runs testTicket again, logo request included,
// because the bytes depend on the payment index.
QCoro::Task<void> NetworkPrint::getNetworkPrinters(QString paperWidth, QString host, int port,
                                                   int paymentIndex, QJsonObject record,
                                                   QString orderSource, qint64 serviceTypeId,
                                                   QString heading, QPointer<QWidget> context)
{
    const QByteArray bytes = co_await OnlinePrintTicket::testTicket(
        paperWidth, paymentIndex, record, orderSource, serviceTypeId, heading);
    co_await printTicketFunc(bytes, host, port, context);
}

// Builds the ticket before looking for the printer, so the layout work is done even when no USB
// printer turns up.
QCoro::Task<void> USBPrint::usbPrint(QString paperWidth, int paymentIndex, QJsonObject record,
                                     QString orderSource, qint64 serviceTypeId, QString heading,
                                     QPointer<QWidget> context)
{
    const QByteArray bytes = co_await OnlinePrintTicket::testTicket(
        paperWidth, paymentIndex, record, orderSource, serviceTypeId, heading);
    const std::optional<usb_output::UsbIds> ids = co_await usb_output::defaultUsbPrinter();
    // `ids` must be tested before it is dereferenced; no printer and unusable ids give the same
    // message.
    if (!ids || !ids->usable()) {
        CommonFunctions::toastMsg(QStringLiteral("No USB Printer Found"), context.data());
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[USBPrint] Sending to VID:%1 PID:%2").arg(ids->vendor).arg(ids->product);
    const bool sent = co_await usb_output::send(bytes, *ids);
    // A refused job is logged and shown to the user, but not reported to the caller, so further
    // copies of the sale are still attempted.
    if (!sent) {
        qWarning().noquote() << QStringLiteral("[USBPrint] Error: the printer did not take the job");
        CommonFunctions::toastMsg(QStringLiteral("Printer Not Connected"), context.data());
    }
}
