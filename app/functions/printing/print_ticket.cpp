/*
 * Builds the printer bytes of two tickets, the offline sale receipt and the declined-card slip,
 * from JSON passed in and from stored preferences. testTicket settles the tax rows, from the data
 * or from the local database, and passes them to offlineLayout, which does the layout without
 * waiting on anything. Both layouts append to one byte array in paper order, so moving a statement
 * moves the printed line. Nothing is sent to a printer here; the caller receives the finished
 * bytes. The small helpers turn absent objects and lists into empty ones, so the layouts can read
 * on without checking each level.
 */
#include "functions/printing/print_ticket.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "functions/printing/esc_pos.h"
#include "functions/printing/ticket_values.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMap>

using escpos::PosAlign;
using escpos::PosColumn;
using escpos::PosStyles;
using namespace ticket_values;

namespace {

// Payment rows with exactly this method are left out of the paid sum in offlineLayout. The
// comparison is on the whole string, so it must match the stored text character for character.
const QString kChangeReturned = QStringLiteral("Cash ()(-)");


// A value that is not an array, an empty array and a first element that is not an object all give
// an empty object.
QJsonObject firstObject(const QJsonValue& list)
{
    const QJsonArray a = list.toArray();
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

// The first sale of the body kept for upload; empty when it does not read.
QJsonObject storedSale(const QJsonObject& stored)
{
    // `sell_json` is JSON kept as text inside the stored row, so it needs a parse of its own.
    // Malformed text gives a null document, whose object and `sells` list read as empty, and the
    // receipt then prints without lines or payments.
    const QByteArray body = textOrEmpty(stored.value(QStringLiteral("sell_json"))).toUtf8();
    return firstObject(QJsonDocument::fromJson(body).object().value(QStringLiteral("sells")));
}

// A field of a row that may be missing: a missing row gives `missing`.
QString rowText(const QJsonObject& row, const char* key, const QString& missing = QString())
{
    // `missing` stands in for an absent or empty row as a whole. A row that has other fields but
    // lacks this key goes through text() instead, so callers cannot count on `missing` there.
    return row.isEmpty() ? missing : text(row.value(QLatin1String(key)));
}

// An empty label and the literal text "null" both give way to the fallback. The fallback is read
// as Latin-1, so it cannot hold characters outside that set.
QString layoutLabel(const QJsonObject& layout, const char* key, const char* fallback)
{
    const QString v = textOrEmpty(layout.value(QLatin1String(key)));
    return v.isEmpty() || v == QLatin1String("null") ? QString::fromLatin1(fallback) : v;
}

// Empty entries are kept, so "1,,2" gives three parts and positions still line up with the sibling
// lists. Empty text is handled apart because split() would return one empty entry for it, which
// would print as a modifier without a name.
QStringList commaList(const QJsonValue& v)
{
    const QString t = textOrEmpty(v);
    return t.isEmpty() ? QStringList() : t.split(QLatin1Char(','));
}

// Adds up the comma-separated prices of a line's modifiers: "1.50,0.75" gives 2.25. A line without
// modifiers gives 0.
double modifierSum(const QJsonObject& line)
{
    double sum = 0;
    for (const QString& p : commaList(line.value(QStringLiteral("modifier_price")))) {
        sum += number(QJsonValue(p));
    }
    return sum;
}

// The location's name, place, phone and e-mail; a missing location prints empty lines.
QByteArray locationBlock(escpos::Generator& g, const QJsonObject& location)
{
    const PosStyles centred = lineStyle(false, false, PosAlign::Center);
    QByteArray b = g.text(rowText(location, "name"), lineStyle(true, false, PosAlign::Center, 2));
    QStringList place;
    for (const char* key : {"city", "state", "zip_code", "country"}) {
        place << rowText(location, key);
    }
    // Without the check, the four empty parts of a missing location would join into a line of bare
    // commas.
    b += g.text(location.isEmpty() ? QString() : place.join(QStringLiteral(", ")), centred);
    b += g.text(QStringLiteral("Phone: ") + rowText(location, "mobile"), centred);
    b += g.text(QStringLiteral("Email: ") + rowText(location, "email"), centred);
    return b;
}

QJsonObject blobOrEmpty(const QString& key)
{
    return PrintTicket::decodeBlob(preferenceText(key));
}

} // namespace

// Runs one query per line and gathers the amounts by tax name. The lines are taken by value
// because the coroutine suspends at each query while still walking them.
QCoro::Task<QJsonArray> PrintTicket::localTaxRows(QJsonArray lines)
{
    LocalDB db;
    // An unset or unreadable business id becomes 0, and the query then looks for rates of business
    // 0.
    const qint64 businessId = preferenceText(QStringLiteral("bid")).toLongLong();
    struct Sum {
        double amount = 0;
        int isGroup = 0;
    };
    // QMap keeps its keys sorted, which is what gives the result its order by name; a hash would
    // make the order of the printed tax rows vary.
    QMap<QString, Sum> byName;
    for (const QJsonValue& entry : lines) {
        const QJsonObject line = entry.toObject();
        const double qty = qtyParse(line.value(QStringLiteral("quantity")).toVariant());
        // The unit price is rounded before it is multiplied, as in offlineLayout, so the tax is
        // worked out on the same price the receipt shows.
        const double unit = round2(number(line.value(QStringLiteral("unit_price"))));
        const double base = (unit + modifierSum(line)) * qty;
        // A line worth nothing adds no tax, so its query is saved; a tax that applies to such
        // lines alone gets no row at all.
        if (base == 0) {
            continue;
        }
        const QString productId = textOrEmpty(line.value(QStringLiteral("product_id")));
        const QString rateId = textOrEmpty(line.value(QStringLiteral("tax_rate_id")));
        // A rate matches in one of two ways: it is the line's own rate, or it is a member of the
        // tax group named by the product's `tax`. The casts let ids stored as text compare with
        // ids stored as numbers. `deleted_at` is compared with the text 'null', so a real SQL NULL
        // in that column would not match.
        const QString sql = QStringLiteral(
            "SELECT name, is_tax_group, amount FROM tax_rates WHERE business_id = ? AND deleted_at "
            "= 'null' AND (id = ? OR id IN (SELECT CAST(tax_id AS INTEGER) FROM group_sub_taxes "
            "WHERE CAST(group_tax_id AS TEXT) = (SELECT CAST(tax AS TEXT) FROM products WHERE id = "
            "? LIMIT 1)))");
        // A missing id is bound as null, and in SQL a comparison with NULL is not true, so that
        // half of the OR matches nothing while the other half still works.
        const QVariantList args{businessId, rateId.isEmpty() ? QVariant() : QVariant(rateId.toLongLong()),
                                productId.isEmpty() ? QVariant() : QVariant(productId.toLongLong())};
        const DbResult<DbRows> rates = co_await db.getDataTable(sql, args);
        for (const DbRow& rate : rates.value) {
            const QString name = rate.value(QStringLiteral("name")).toString();
            Sum& s = byName[name];
            // With a unit price of 10.00, modifiers of 2.25 and a quantity of 2, the base is 24.50
            // and a 10 percent rate adds 2.45. The amount stays unrounded while lines are still
            // being added.
            s.amount += base * rate.value(QStringLiteral("amount")).toDouble() / 100.0;
            // Rates are merged by name, so if two share a name the flag of the row read last
            // stands for both.
            s.isGroup = rate.value(QStringLiteral("is_tax_group")).toInt();
        }
    }
    QJsonArray out;
    for (auto it = byName.begin(); it != byName.end(); ++it) {
        // Rounding happens once per tax, after the summing. Three lines of 0.333 give 0.999 and
        // print as 1.00; rounding each first would give 0.99.
        out.append(QJsonObject{{QStringLiteral("name"), it.key()},
                               {QStringLiteral("TaxAmount"), round2(it.value().amount)},
                               {QStringLiteral("is_tax_group"), it.value().isGroup}});
    }
    co_return out;
}

QCoro::Task<QByteArray> PrintTicket::testTicket(QString paperWidth, QJsonArray data,
                                                qint64 serviceTypeId, QString heading)
{
    const QJsonObject entry = data.isEmpty() ? QJsonObject() : data.first().toObject();
    QJsonArray taxRows = entry.value(QStringLiteral("invoiceTax")).toArray();
    // The database is asked only when the data brings no tax rows. offlineLayout decodes the
    // stored sale again for itself, so nothing read here but the tax rows has to be handed on.
    if (taxRows.isEmpty()) {
        const QJsonObject stored = firstObject(entry.value(QStringLiteral("sellJson")));
        const QJsonObject sale = storedSale(stored);
        const QJsonArray lines = sale.value(QStringLiteral("products")).toArray();
        taxRows = co_await localTaxRows(lines);
    }
    co_return offlineLayout(paperWidth, data, serviceTypeId, heading, taxRows);
}

// Works from its arguments and the preferences alone. Figures such as the subtotal and the final
// total are printed as stored, not recomputed from the lines, so the tax rows passed in affect
// just their own rows.
QByteArray PrintTicket::offlineLayout(const QString& paperWidth, const QJsonArray& data,
                                      qint64 serviceTypeId, const QString& heading,
                                      const QJsonArray& taxRows)
{
    escpos::Generator g(escpos::PaperSize::fromWidth(paperWidth));
    // Any width other than exactly "80mm" gets the narrow item, variation and modifier rows.
    const bool wide = paperWidth == QLatin1String("80mm");
    const QString prefix = moneyPrefix();
    const QJsonObject entry = data.isEmpty() ? QJsonObject() : data.first().toObject();
    const QJsonObject location = entry.value(QStringLiteral("header")).toObject();
    const QJsonObject customer = firstObject(entry.value(QStringLiteral("customerDetails")));
    const QJsonObject stored = firstObject(entry.value(QStringLiteral("sellJson")));
    const QJsonObject layout = firstObject(entry.value(QStringLiteral("lables")));
    const QJsonObject sale = storedSale(stored);
    const QJsonArray payments = sale.value(QStringLiteral("payments")).toArray();
    const QJsonArray lines = sale.value(QStringLiteral("products")).toArray();
    QByteArray b;

    const PosStyles title = lineStyle(true, true, PosAlign::Center);
    const PosStyles centred = lineStyle(false, false, PosAlign::Center);
    if (!heading.isEmpty()) {
        b += g.text(heading, title);
    }
    b += g.text(layoutLabel(layout, "invoice_heading", "TAX INVOICE"), title);
    b += g.feed(1);
    b += locationBlock(g, location);
    const QString taxLine = textOrEmpty(layout.value(QStringLiteral("sub_heading_line1"))).trimmed();
    // The stored line can hold the word null in any letter case; it is treated like an empty one,
    // so the word does not reach the paper.
    if (!taxLine.isEmpty() && taxLine.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0) {
        b += g.text(taxLine, centred);
    }
    b += g.feed(1);

    // Customer rows; a missing contact reads as the walk-in defaults.
    const auto customerRow = [&](const QString& label, const QString& v) {
        // The column widths given to g.row() in these layouts add up to 12, here 5 and 7; a new
        // row should keep that sum.
        b += g.row({column(label, 5), column(v, 7)});
    };
    customerRow(layoutLabel(layout, "customer_label", "Customer") + QStringLiteral(": "),
                rowText(customer, "name"));
    const QString taxNumber = rowText(customer, "tax_number", QStringLiteral("null"));
    if (taxNumber != QLatin1String("null")) {
        customerRow(layoutLabel(layout, "client_tax_label", "Tax Number") + QStringLiteral(": "),
                    taxNumber);
    }
    const QString mobile = rowText(customer, "mobile", QStringLiteral("0"));
    if (mobile != QLatin1String("0")) {
        customerRow(QStringLiteral("Mobile No: "), mobile);
    }
    const QString points = rowText(customer, "total_rp", QStringLiteral("0"));
    if (points != QLatin1String("0")) {
        customerRow(rowText(location, "rp_name") + QStringLiteral(": "), points);
    }
    if (serviceTypeId == 3) {
        const auto part = [&customer](const char* key) {
            const QString v = rowText(customer, key, QStringLiteral("null"));
            return v == QLatin1String("null") ? QString() : v;
        };
        // The second address line is a substitute for an empty first one; when both are filled,
        // the second is not printed.
        QString street = part("address_line_1");
        if (street.isEmpty()) {
            street = part("address_line_2");
        }
        QStringList parts;
        // Empty parts are dropped before joining, so a customer with just a city and a country
        // prints those two with one comma between them.
        for (const QString& p : {street, part("city"), part("state"), part("country"), part("zip_code")}) {
            if (!p.isEmpty()) {
                parts << p;
            }
        }
        if (!parts.isEmpty()) {
            customerRow(QStringLiteral("Delivery Address: "), parts.join(QStringLiteral(", ")));
        }
    }
    b += g.hr();

    // Sale rows.
    b += g.row({column(QStringLiteral("Date: "), 5),
                column(rowText(stored, "invoice_date").left(16), 7, PosAlign::Right)});
    b += g.row({column(QStringLiteral("Token No: "), 5),
                column(rowText(stored, "invoice_token_no"), 7, PosAlign::Right)});
    // Names the method of the first payment alone, even when the sale was split over several; the
    // paid sum further down does go through the others.
    b += g.row({column(QStringLiteral("Payment method:"), 6),
                column(payments.isEmpty()
                               ? QString()
                               : text(payments.first().toObject().value(QStringLiteral("method"))),
                           6, PosAlign::Right)});
    // Table and cashier come from the preferences as they are at printing time, not from the
    // stored sale.
    const QString table = preferenceText(QStringLiteral("table_name"));
    if (!table.isEmpty()) {
        b += g.row({column(QStringLiteral("Table: "), 5), column(table, 7, PosAlign::Right)});
    }
    b += g.row({column(QStringLiteral("Cashier: "), 5),
                column(preferenceText(QStringLiteral("_name")), 7, PosAlign::Right)});
    b += g.feed(1);
    b += g.hr();

    // Lines: what was charged, quantities as sold.
    b += itemHeaderRow(g, wide);
    b += g.hr();
    double totalQty = 0;
    for (const QJsonValue& e : lines) {
        const QJsonObject line = e.toObject();
        const double qty = qtyParse(line.value(QStringLiteral("quantity")).toVariant());
        totalQty += qty;
        // Keep this rounding in step with localTaxRows, which taxes the same rounded price.
        const double unit = round2(number(line.value(QStringLiteral("unit_price"))));
        b += itemRow(g, wide, text(line.value(QStringLiteral("product_name"))), qty, unit);
        const QString variation = textOrEmpty(line.value(QStringLiteral("variation_name")));
        if (!variation.isEmpty()) {
            b += variationRow(g, wide, variation);
        }
        // The three lists are parallel and matched by position, with the names deciding how many
        // rows print. Names "Cheese,Bacon" with quantities "1" and prices "0.50,0.75" give a
        // second row with no quantity and a price of 0.75.
        const QStringList names = commaList(line.value(QStringLiteral("modifier_name")));
        const QStringList quantities = commaList(line.value(QStringLiteral("modifier_quantity")));
        const QStringList prices = commaList(line.value(QStringLiteral("modifier_price")));
        for (int i = 0; i < names.size(); ++i) {
            // A missing quantity or price entry prints empty.
            const QString q = i < quantities.size() ? qtyToString(qtyParse(quantities[i])) : QString();
            // QStringList::value() returns an empty string past the end, so the price needs no
            // bounds check, unlike the indexed quantity.
            const QString p = prices.value(i);
            b += modifierRow(g, wide, QStringLiteral("  -") + names[i], q, p, p);
        }
    }
    b += g.hr();

    // Totals.
    b += g.row({column(QStringLiteral("Total Qty: "), 5, PosAlign::Left, true),
                column(qtyToString(totalQty), 7, PosAlign::Right, true)});
    // Both pair helpers append to `b` at once, so the order of the calls below is the order on
    // paper.
    const auto pair57 = [&](const QString& label, const QString& v, bool bold = false) {
        b += g.row({column(label, 5, PosAlign::Left, bold), column(v, 7, PosAlign::Right, bold)});
    };
    const auto pair66 = [&](const QString& label, const QString& v, bool bold = false) {
        b += g.row({column(label, 6, PosAlign::Left, bold), column(v, 6, PosAlign::Right, bold)});
    };
    // The subtotal is read from the stored row, while the discount, charges and total come from
    // the sale inside its `sell_json`.
    pair57(layoutLabel(layout, "table_subtotal_label", "Subtotal"),
           fixed2(number(stored.value(QStringLiteral("subtotal")))));
    // Rounded before the test, so a leftover such as 0.004 counts as no discount instead of
    // printing a row of 0.00.
    const double discount = round2(number(sale.value(QStringLiteral("discount_amount"))));
    if (discount != 0) {
        pair57(layoutLabel(layout, "discount_label", "Discount"), prefix + fixed2(discount));
    }
    // Every tax row once: the single rates, then the groups they make up.
    for (const bool groups : {false, true}) {
        for (const QJsonValue& r : taxRows) {
            const QJsonObject row = r.toObject();
            // In the first pass `groups` is false, so a row flagged 1 is skipped and a single rate
            // prints; the second pass turns this round. Within a pass the rows keep the order of
            // taxRows.
            if ((number(row.value(QStringLiteral("is_tax_group"))) == 1) != groups) {
                continue;
            }
            pair57(text(row.value(QStringLiteral("name"))),
                   prefix + fixed2(number(row.value(QStringLiteral("TaxAmount")))));
        }
    }
    b += g.hr();
    const QJsonValue shipping = sale.value(QStringLiteral("shipping_charges"));
    if (number(shipping) != 0) {
        pair57(QStringLiteral("Shipping Charges:"), prefix + text(shipping));
    }
    const QJsonValue packing = sale.value(QStringLiteral("packing_charge"));
    if (number(packing) != 0) {
        pair57(QStringLiteral("Packing Charges:"), prefix + text(packing));
    }
    const double total = round2(number(sale.value(QStringLiteral("final_total"))));
    pair57(layoutLabel(layout, "total_label", "Total"), prefix + fixed2(total));
    // Compared after formatting, so the test matches what would be printed: a tip that shows as
    // 0.00 gets no row. The surcharge works the same way.
    const QString tip = fixed2(number(sale.value(QStringLiteral("tip"))));
    if (tip != QLatin1String("0.00")) {
        pair57(QStringLiteral("Tip: "), prefix + tip);
    }
    const QString surcharge = fixed2(number(sale.value(QStringLiteral("surcharge"))));
    if (surcharge != QLatin1String("0.00")) {
        // The percentage is fixed text; the amount beside it is read from the sale and not
        // calculated from it.
        pair57(QStringLiteral("Surcharge (2%): "), prefix + surcharge);
    }
    double paid = 0;
    for (const QJsonValue& p : payments) {
        const QJsonObject payment = p.toObject();
        if (payment.value(QStringLiteral("method")).toString() != kChangeReturned) {
            paid += number(payment.value(QStringLiteral("amount")));
        }
    }
    // Adding decimals in binary leaves traces, as 0.1 + 0.2 does, so the sum is brought back to
    // two places before it is printed and compared with the total.
    paid = round2(paid);
    pair57(QStringLiteral("Final Amount: "), prefix + fixed2(paid));
    pair66(QStringLiteral("Change Return:"), prefix + fixed2(number(sale.value(QStringLiteral("change_return")))));
    pair66(QStringLiteral("Total Paid: "), prefix + fixed2(paid), true);
    // Money handed back (an overpaid cash tender) is no amount due.
    const double dueAmount = round2(total - paid);
    const QString due = fixed2(dueAmount);
    // A total of 20.00 with 15.00 paid prints 5.00 due; with 25.00 paid the difference is -5.00
    // and the row is left out. Because the difference was rounded, a tiny remainder cannot bring
    // up a due row of 0.00.
    if (dueAmount > 0) {
        pair57(QStringLiteral("Total Due: "), prefix + due, true);
    }
    b += g.hr();
    const PosStyles thanks = lineStyle(true, false, PosAlign::Center);
    b += g.text(QStringLiteral("Thanks for Trusting ") + vendorName(), thanks);
    b += g.text(QStringLiteral("Please visit us again"), thanks);
    b += g.feed(2);
    b += g.cut();
    // The drawer command ends the stream, after the cut, and is added whatever the payment method
    // was.
    b += g.drawer();
    return b;
}

QJsonObject PrintTicket::decodeBlob(const QString& stored)
{
    const QString t = stored.trimmed();
    // An unset preference is an ordinary case, so it is answered before the parser runs and leaves
    // no warning in the log.
    if (t.isEmpty() || t == QLatin1String("null")) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << QStringLiteral(
                                    "[INVOICE_PRINT] declined-ticket blob not JSON (ignored): ") +
                                    error.errorString();
        return {};
    }
    return doc.object();
}

// Uses just the `header` of the first data element; the sale, customer and labels the receipt
// needs are not read here.
QByteArray PrintTicket::declinedTicket(const QString& paperWidth, const QJsonArray& data,
                                       const QString& heading,
                                       const std::optional<DeclinedAttempt>& attempt)
{
    escpos::Generator g(escpos::PaperSize::fromWidth(paperWidth));
    const QJsonObject entry = data.isEmpty() ? QJsonObject() : data.first().toObject();
    const QJsonObject location = entry.value(QStringLiteral("header")).toObject();
    // Card data and print data follow the same choice: both from the attempt or both from the
    // preferences, so one slip does not mix two attempts. An attempt with empty objects still
    // counts as given and prints blanks instead of falling back.
    const QJsonObject card =
        attempt ? attempt->cardData : blobOrEmpty(QStringLiteral("Global_payment_data"));
    const QJsonObject print =
        attempt ? attempt->printData : blobOrEmpty(QStringLiteral("Global_print_data"));
    QByteArray b;
    b += g.text(heading.toUpper(), lineStyle(true, true, PosAlign::Center));
    b += g.feed(1);
    b += locationBlock(g, location);
    b += g.feed(1);
    b += g.hr();
    const auto cardRow = [&](const QString& label, const QString& v) {
        b += g.row({column(label, 7), column(v, 5, PosAlign::Right)});
    };
    cardRow(QStringLiteral("Card Type:"), text(card.value(QStringLiteral("cardType"))));
    cardRow(QStringLiteral("Card No:"), text(card.value(QStringLiteral("cardNum"))));
    const QString approval = textOrEmpty(card.value(QStringLiteral("approvalCode")));
    if (!approval.trimmed().isEmpty()) {
        cardRow(QStringLiteral("Auth ID:"), approval);
    }
    const QString method = textOrEmpty(card.value(QStringLiteral("cardMethod")));
    if (!method.isEmpty()) {
        cardRow(QStringLiteral("Chip Read:"), method);
    }
    bool pinOk = false;
    // The row needs a whole number other than 0: the text "1" prints it, while "0", an empty value
    // and a word such as "true" do not.
    const int pin = textOrEmpty(card.value(QStringLiteral("pinVerified"))).toInt(&pinOk);
    if (pinOk && pin != 0) {
        cardRow(QStringLiteral("Pin Verified:"), QStringLiteral("Yes"));
    }
    b += g.hr();
    b += terminalLines(g, print, true);
    b += g.hr();
    const PosStyles thanks = lineStyle(true, false, PosAlign::Center);
    b += g.text(QStringLiteral("Thanks for Trusting ") + vendorName(), thanks);
    b += g.text(QStringLiteral("Please visit us again"), thanks);
    // A declined card opens no drawer.
    b += g.feed(2);
    b += g.cut();
    return b;
}
