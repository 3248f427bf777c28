/*
 * Turns the backend's answer for the daily sales report into typed rows and totals, then into the
 * labelled figures, sections and ordered JSON of the Z report. Data flows one way: Report::parse
 * checks the body and fills a report, the display methods read that report without changing it,
 * and buildDsrReportPayload gathers their results. Received values are kept mostly as text and
 * become numbers when they are added up or formatted, through numberOf and fixed. The first type
 * mismatch in a checked field ends the parse with an error text, while absent optional values fall
 * back to defaults.
 */
#include "provider/dsr_report.h"

#include <QCborArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cstdio>

namespace dsr {

// Formats a number with a fixed count of decimals, rounding halves away from zero. With two
// decimals, 0.125 gives the digits 012 followed by a 5, so it becomes 0.13, where printf's usual
// round-half-to-even would give 0.12. A value such as 2.675 is stored slightly below the tie and
// so becomes 2.67. The count of decimals must stay between 0 and 39, because the digit after the
// last kept one is read from 40 printed places.
QString fixed(double value, int decimals)
{
    // NaN and infinity have no decimal point in their printed form, so they must leave before the
    // digit handling below.
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    }
    // The exact decimal expansion (to far more digits than a double can hold near a tie), then
    // rounding by hand so that an exact tie goes away from zero.
    char buf[512];
    // The sign is dropped here and put back at the end, so that rounding works on the magnitude.
    // The largest double has 309 digits before the point, so with the point and 40 places the text
    // fits the buffer.
    std::snprintf(buf, sizeof buf, "%.40f", std::fabs(value));
    QByteArray digits(buf);
    const int point = int(digits.indexOf('.'));
    // The digits are held without the point so that a carry can run from the decimals into the
    // whole part.
    QByteArray kept = digits.left(point) + digits.mid(point + 1, decimals);
    const bool up = digits.at(point + 1 + decimals) >= '5';
    if (up) {
        // Adds one to the last kept digit, turning trailing nines into zeros on the way. For
        // 99.999 with two decimals the kept digits 9999 become 0000.
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[i] == '9') {
            kept[i] = '0';
            --i;
        }
        // The carry ran past the first digit, so the number grows by one place: 0000 becomes
        // 10000, which reads 100.00 once the point is back.
        if (i < 0) {
            kept.prepend('1');
        } else {
            kept[i] = char(kept[i] + 1);
        }
    }
    QString text = QString::fromLatin1(kept);
    if (decimals > 0) {
        text.insert(text.size() - decimals, QLatin1Char('.'));
    }
    // The sign bit is tested rather than value < 0, so a small negative number keeps its sign
    // after rounding: -0.001 with two decimals reads -0.00.
    if (std::signbit(value)) {
        text.prepend(QLatin1Char('-'));
    }
    return text;
}

// Reads text in the C locale, so the till's language settings do not change the decimal point.
// Text that is not a number counts as 0, which includes the word "null" that textOf writes for an
// absent total.
double numberOf(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? v : 0.0;
}

double numberOf(const std::optional<QString>& text)
{
    return text ? numberOf(*text) : 0.0;
}

namespace {

// Writes a CBOR value as compact JSON, calling itself for nested maps and arrays. QCborMap keeps
// the order of insertion, whereas a QJsonObject sorts its keys, so maps are written by hand here
// instead of being converted.
void writeJson(const QCborValue& value, QByteArray& out)
{
    if (value.isMap()) {
        out += '{';
        bool first = true;
        for (auto it = value.toMap().cbegin(); it != value.toMap().cend(); ++it) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeJson(it.key(), out);
            out += ':';
            writeJson(it.value(), out);
        }
        out += '}';
    } else if (value.isArray()) {
        out += '[';
        bool first = true;
        for (const QCborValue& v : value.toArray()) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeJson(v, out);
        }
        out += ']';
    } else {
        // QJsonDocument accepts an array or an object at the top, not a lone scalar. The scalar is
        // therefore wrapped in an array, which leaves escaping and number format to Qt, and the
        // two brackets are cut off again: ["a"] becomes "a".
        const QByteArray one =
            QJsonDocument(QJsonArray{value.toJsonValue()}).toJson(QJsonDocument::Compact);
        out += one.mid(1, one.size() - 2);
    }
}

// An empty text means that there is no value, and the payload shows this as JSON null rather than
// as "".
QCborValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QCborValue(nullptr) : QCborValue(text);
}

// The shared shape of section rows and metrics. The insertion order of the keys is their order in
// the written JSON. The amount stays text, so its decimals survive, and an empty quantity becomes
// null.
QCborMap rowJson(const QString& label, const QString& amount, const QString& quantity)
{
    QCborMap map;
    map.insert(QStringLiteral("label"), label);
    map.insert(QStringLiteral("amount"), amount);
    map.insert(QStringLiteral("quantity"), textOrNull(quantity));
    return map;
}

// JSON has a single number type and isDouble() is true for whole numbers too. The variant tells
// them apart: it is a LongLong when Qt holds the number as a 64-bit integer. A numeric string such
// as "3" does not pass.
bool isInteger(const QJsonValue& v)
{
    return v.isDouble() && v.toVariant().typeId() == QMetaType::LongLong;
}

bool isAbsent(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull();
}

// The text of a received value: a string unchanged, an integer in digits, a fraction in its
// shortest form with at least one digit after the point; "null" when absent or null.
QString textOf(const QJsonValue& v)
{
    if (isAbsent(v)) {
        return QStringLiteral("null");
    }
    if (v.isString()) {
        return v.toString();
    }
    // Must come before the isDouble() test, which would also accept whole numbers and could add
    // ".0" to them.
    if (isInteger(v)) {
        return QString::number(v.toVariant().toLongLong());
    }
    if (v.isDouble()) {
        QString t = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        // The shortest form may lack a point, so ".0" is added, except to a text with an exponent,
        // where it would spoil the number.
        if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e'))) {
            t += QStringLiteral(".0");
        }
        return t;
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Also lowers the rest of the text, so "GIFT CARD" becomes "Gift card". Empty text stays empty.
QString capitalised(const QString& text)
{
    return text.left(1).toUpper() + text.mid(1).toLower();
}

// Reads the values of one element with the JSON types the report requires; the first mismatch
// is kept as the error.
class Reader {
public:
    // Callers must look at this after reading, because an empty result alone can also mean that an
    // optional value was absent.
    std::optional<QString> error;

    // An absent or null value is allowed and gives no result and no error. A value of another
    // type, such as a number, sets the error.
    std::optional<QString> string(const QJsonObject& o, const char* key, const char* where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (isAbsent(v)) {
            return std::nullopt;
        }
        if (!v.isString()) {
            fail(where, key, "a text");
            return std::nullopt;
        }
        return v.toString();
    }
    // Follows the same rule for absent values as string(), but returns the digits as text, since
    // the rows hold their quantities as text: 3 becomes "3".
    std::optional<QString> integer(const QJsonObject& o, const char* key, const char* where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (isAbsent(v)) {
            return std::nullopt;
        }
        if (!isInteger(v)) {
            fail(where, key, "a whole number");
            return std::nullopt;
        }
        return textOf(v);
    }
    // A text that must be present and not empty (then capitalised).
    std::optional<QString> label(const QJsonObject& o, const char* key, const char* where)
    {
        const std::optional<QString> t = string(o, key, where);
        // Unlike in string(), an absent value is an error here. The test is skipped when an error
        // is already set, so a type mismatch reported by string() is not replaced.
        if (!error && (!t || t->isEmpty())) {
            fail(where, key, "a text that is not empty");
            return std::nullopt;
        }
        return t ? std::optional<QString>(capitalised(*t)) : std::nullopt;
    }
    // Reads a nested object that may be absent. The caller tells "absent" from "wrong type" by the
    // error, as both return no object.
    std::optional<QJsonObject> object(const QJsonValue& v, const char* where)
    {
        if (isAbsent(v)) {
            return std::nullopt;
        }
        if (!v.isObject()) {
            error = QStringLiteral("DSR %1 must be an object").arg(QLatin1String(where));
            return std::nullopt;
        }
        return v.toObject();
    }
    // A list element must be an object, and null does not count as absent here. On a mismatch an
    // empty object is returned, so the caller has to check the error before using it.
    QJsonObject element(const QJsonValue& v, const char* where)
    {
        if (!v.isObject()) {
            error = QStringLiteral("DSR %1 holds an element that is not an object")
                        .arg(QLatin1String(where));
        }
        return v.toObject();
    }

private:
    void fail(const char* where, const char* key, const char* what)
    {
        // A build function reads several fields in a row without stopping, so later failures must
        // not hide the first one.
        if (!error) {
            error = QStringLiteral("DSR %1.%2 must be %3")
                        .arg(QLatin1String(where), QLatin1String(key), QLatin1String(what));
        }
    }
};

// Turns a received list into rows, in the received order. The build function has three outcomes: a
// row to append, no row and no error to skip the element, or an error in the reader, which stops
// the list. Rows appended before an error stay in the output list, so the caller has to discard
// it.
template <typename Row, typename Build>
std::optional<QString> buildRows(const QJsonArray& list, const char* where, QList<Row>& out,
                                 Build build)
{
    Reader reader;
    out.reserve(list.size());
    for (const QJsonValue& v : list) {
        const QJsonObject o = reader.element(v, where);
        if (reader.error) {
            return reader.error;
        }
        std::optional<Row> row = build(o, reader);
        // Checked before the row itself, because a build function may return a partly filled row,
        // or none, after a mismatch.
        if (reader.error) {
            return reader.error;
        }
        if (row) {
            out.append(std::move(*row));
        }
    }
    return std::nullopt;
}

// Shared by the category, product and return lists. Here the quantity must arrive as text, while
// the other row kinds require a whole number.
std::optional<CategorySale> saleRow(const QJsonObject& o, Reader& r, const char* where)
{
    CategorySale row;
    row.name = r.string(o, "name", where);
    row.quantity = r.string(o, "quantity", where);
    row.amount = r.string(o, "total", where);
    return row;
}

} // namespace

// Returns no value on success and the error text otherwise. A failure in status, JSON or shape
// leaves the output report untouched, but a later one leaves it partly filled, so it must be used
// only on success. The previous report and the output must be different objects: the output is
// reset before the previous closing time is read.
std::optional<QString> Report::parse(int status, const QByteArray& body, const Report& previous,
                                     Report& out)
{
    if (status != 200) {
        return kStatusError + QString::number(status);
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return parseError.errorString();
    }
    // A top-level array or a missing "data" key ends up as Undefined, so both meet the same shape
    // error.
    const QJsonValue dataValue = doc.isObject() ? doc.object().value(QStringLiteral("data"))
                                                : QJsonValue(QJsonValue::Undefined);
    if (!dataValue.isObject()) {
        return kShapeError;
    }
    const QJsonObject data = dataValue.toObject();
    const auto value = [&data](const char* key) { return data.value(QLatin1String(key)); };

    out = Report{};
    // Absence is tested first because textOf would turn it into the word "null", which would then
    // show up in the period label.
    out.periodStart = isAbsent(value("start_date")) ? QString() : textOf(value("start_date"));
    out.periodEnd = isAbsent(value("end_date")) ? QString() : textOf(value("end_date"));
    const QString closing =
        isAbsent(value("closing_time")) ? QString() : textOf(value("closing_time"));
    // An answer without a closing time, or with an empty one, keeps the time already known from
    // the previous report.
    out.closingTime = closing.isEmpty() ? previous.closingTime : closing;
    // The stats and the service modes are optional extras: a value of the wrong type is passed
    // over here without an error, unlike the lists below.
    if (value("stats").isObject()) {
        out.stats = value("stats").toObject().toVariantMap();
    }
    if (value("service_mode").isObject()) {
        const QJsonObject sm = value("service_mode").toObject();
        if (sm.value(QStringLiteral("modes")).isArray()) {
            for (const QJsonValue& m : sm.value(QStringLiteral("modes")).toArray()) {
                if (m.isObject()) {
                    out.serviceModes.append(m.toObject().toVariantMap());
                }
            }
        }
        // Missing totals are stored as invalid variants. mapText later reads them as empty text,
        // which numberOf counts as 0.
        out.serviceModeTotals.insert(QStringLiteral("orders"),
                                     sm.value(QStringLiteral("total_orders")).toVariant());
        out.serviceModeTotals.insert(QStringLiteral("food_sales"),
                                     sm.value(QStringLiteral("total_food_sales")).toVariant());
        out.serviceModeTotals.insert(QStringLiteral("tips"),
                                     sm.value(QStringLiteral("total_tips")).toVariant());
        out.serviceModeTotals.insert(QStringLiteral("collected"),
                                     sm.value(QStringLiteral("total_collected")).toVariant());
    }
    static const char* const kLists[] = {"category_sale", "product_sale",      "return_category_sale",
                                         "addons",        "payment_mode_wise", "taxes",
                                         "product_taxes", "discounts"};
    // toArray() returns an empty array for a value of another type, so without this check a
    // malformed list would pass for a report with no rows. An absent or null list is allowed and
    // simply has no rows.
    for (const char* key : kLists) {
        if (!isAbsent(value(key)) && !value(key).isArray()) {
            return QStringLiteral("DSR %1 must be a list").arg(QLatin1String(key));
        }
    }
    // An absent total is stored as "null" and still prints as zero, because section() passes it
    // through numberOf.
    out.categorySum = textOf(value("total_category_sale"));
    out.categoryCount = textOf(value("total_category_items"));
    out.productSum = textOf(value("total_product_sale"));
    out.productCount = textOf(value("total_product_items"));
    out.returnSum = textOf(value("total_return_category_sale"));
    out.returnCount = textOf(value("total_return_category_items"));
    out.addonSum = textOf(value("total_addon_sale"));
    out.addonCount = textOf(value("total_addon_items"));
    out.discountSum = textOf(value("total_discount_sale"));
    out.discountCount = textOf(value("total_discount_items"));
    out.taxSum = textOf(value("total_tax_sale"));
    out.taxCount = textOf(value("total_tax_items"));
    out.productTaxSum = textOf(value("total_product_tax_sale"));
    out.productTaxCount = textOf(value("total_product_tax_items"));
    const QJsonValue payout = value("payout_amount");
    // Anything other than an object means no payouts, so both totals are set to "0" and no payout
    // row is built further down.
    if (payout.isObject()) {
        out.payoutSum = textOf(payout.toObject().value(QStringLiteral("amount")));
        out.payoutCount = textOf(payout.toObject().value(QStringLiteral("no_of_tickets")));
    } else {
        out.payoutSum = out.payoutCount = QStringLiteral("0");
    }
    const auto orZero = [](const QJsonValue& v) {
        return isAbsent(v) ? QStringLiteral("0") : textOf(v);
    };
    out.tipSum = orZero(value("total_tip_sale"));
    out.surchargeSum = orZero(value("total_surcharge_sale"));
    out.deliverySum = orZero(value("total_delivery_sale"));

    // The payment totals are added up from the rows here, not read from the answer. Amounts may be
    // numbers or numeric text: "10.50" and 4 add up to 14.5. An element that is not an object adds
    // nothing in this loop and is reported when the rows are built.
    const QJsonArray payments = value("payment_mode_wise").toArray();
    double count = 0;
    double sum = 0;
    for (const QJsonValue& p : payments) {
        const QJsonObject o = p.toObject();
        const QJsonValue c = o.value(QStringLiteral("transaction_count"));
        const QJsonValue a = o.value(QStringLiteral("amount"));
        if (!isAbsent(c) && !isInteger(c)) {
            return QStringLiteral("DSR payment_mode_wise.transaction_count must be a whole number");
        }
        // Both flags start as true so that an absent count or amount, which is never converted,
        // counts as a valid 0.
        bool okCount = true;
        bool okAmount = true;
        const double cv = isAbsent(c) ? 0.0 : QLocale::c().toDouble(textOf(c).trimmed(), &okCount);
        const double av = isAbsent(a) ? 0.0 : QLocale::c().toDouble(textOf(a).trimmed(), &okAmount);
        // Stricter than numberOf: an amount that is not a number fails the whole report instead of
        // silently lowering the sum.
        if (!okCount || !okAmount) {
            return kInvalidDouble;
        }
        count += std::trunc(cv);
        sum += av;
    }
    out.paymentCount = fixed(count, 0);
    out.paymentSum = fixed(sum);

    // The lists are built one after another, and each step runs only while there is no error, so
    // the returned text names the first faulty list in this order.
    std::optional<QString> error;
    const auto list = [&value](const char* key) { return value(key).toArray(); };
    error = buildRows(list("category_sale"), "category_sale", out.categorySales,
                      [](const QJsonObject& o, Reader& r) { return saleRow(o, r, "category_sale"); });
    if (!error) {
        error = buildRows(list("product_sale"), "product_sale", out.productSales,
                          [](const QJsonObject& o, Reader& r) { return saleRow(o, r, "product_sale"); });
    }
    if (!error) {
        error = buildRows(list("return_category_sale"), "return_category_sale", out.returnSales,
                          [](const QJsonObject& o, Reader& r) {
                              return saleRow(o, r, "return_category_sale");
                          });
    }
    if (!error) {
        error = buildRows(list("addons"), "addons", out.modifierSales,
                          [](const QJsonObject& o, Reader& r) -> std::optional<Modifier> {
                              Modifier row;
                              // The modifier's name sits in a nested object, while its quantity
                              // and total are on the element itself. Without that object the name
                              // is not filled from the answer, and the row is kept.
                              const auto v = r.object(o.value(QStringLiteral("variations")),
                                                      "addons.variations");
                              if (v) {
                                  row.name = r.string(*v, "name", "addons.variations");
                              }
                              row.quantity = r.integer(o, "quantity", "addons");
                              row.amount = r.string(o, "total", "addons");
                              return row;
                          });
    }
    if (!error) {
        error = buildRows(list("payment_mode_wise"), "payment_mode_wise", out.paymentModes,
                          [](const QJsonObject& o, Reader& r) -> std::optional<PaymentMode> {
                              PaymentMode row;
                              row.name = r.label(o, "method", "payment_mode_wise");
                              row.quantity = r.integer(o, "transaction_count", "payment_mode_wise");
                              // Taken through textOf rather than string(), so an amount sent as a
                              // number is accepted as well as one sent as text.
                              const QJsonValue a = o.value(QStringLiteral("amount"));
                              if (!isAbsent(a)) {
                                  row.amount = textOf(a);
                              }
                              return row;
                          });
    }
    if (!error) {
        error = buildRows(list("taxes"), "taxes", out.taxRows,
                          [](const QJsonObject& o, Reader& r) -> std::optional<Taxes> {
                              const auto t =
                                  r.object(o.value(QStringLiteral("transaction")), "taxes.transaction");
                              // A tax without a transaction is left out. If the transaction has
                              // the wrong type, the reader's error is set too, and buildRows then
                              // stops instead of skipping.
                              if (!t) {
                                  return std::nullopt;
                              }
                              Taxes row;
                              row.name = r.string(o, "name", "taxes");
                              row.quantity = r.integer(*t, "no_of_tickets", "taxes.transaction");
                              row.amount = r.string(*t, "tax_amount", "taxes.transaction");
                              return row;
                          });
    }
    if (!error) {
        error = buildRows(
            list("product_taxes"), "product_taxes", out.productTaxRows,
            [](const QJsonObject& o, Reader& r) -> std::optional<ProductTaxes> {
                const QJsonValue items = o.value(QStringLiteral("transaction_item"));
                // A product tax with no transaction items is skipped without an error. Otherwise
                // the first item alone supplies the quantity and the amount.
                if (!items.isArray() || items.toArray().isEmpty()) {
                    return std::nullopt;
                }
                ProductTaxes row;
                row.name = r.string(o, "name", "product_taxes");
                const QJsonValue first = items.toArray().first();
                if (!first.isObject()) {
                    // The value false is passed on purpose: it is not an object, so the reader
                    // records its "must be an object" error for this path.
                    r.object(QJsonValue(false), "product_taxes.transaction_item");
                    return std::nullopt;
                }
                row.quantity =
                    r.integer(first.toObject(), "no_of_tickets", "product_taxes.transaction_item");
                row.amount =
                    r.string(first.toObject(), "tax_amount", "product_taxes.transaction_item");
                return row;
            });
    }
    // The payout is a single object, not a list, so it gives at most one row and uses its own
    // reader.
    if (!error && payout.isObject() && !payout.toObject().isEmpty()) {
        const QJsonObject o = payout.toObject();
        const QJsonValue tickets = o.value(QStringLiteral("no_of_tickets"));
        Reader r;
        PayOut row;
        row.name = r.string(o, "name", "payout_amount");
        row.amount = r.string(o, "amount", "payout_amount");
        row.quantity = r.integer(o, "no_of_tickets", "payout_amount");
        error = r.error;
        // A count of exactly 0 gives no row. An absent count is not a zero, so that row is kept.
        if (!error && !(isInteger(tickets) && tickets.toVariant().toLongLong() == 0)) {
            out.payoutRows.append(row);
        }
    }
    if (!error) {
        error = buildRows(list("discounts"), "discounts", out.discountRows,
                          [](const QJsonObject& o, Reader& r) -> std::optional<Discount> {
                              Discount row;
                              row.name = r.label(o, "discount_type", "discounts");
                              row.quantity = r.integer(o, "no_of_tickets", "discounts");
                              row.amount = r.string(o, "discount_amount", "discounts");
                              return row;
                          });
    }
    return error;
}

// Looks up one figure of the received stats as a number. No stats, a missing key, null and text
// that is not a number all give 0, so callers need no checks of their own. Numbers and numeric
// text both work, since the value passes through text.
double Report::statOf(const char* key) const
{
    if (!stats) {
        return 0.0;
    }
    const QVariant v = stats->value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) {
        return 0.0;
    }
    return numberOf(v.toString());
}

// Tries the accepted formats in turn and returns the text unchanged if none fits, so an unknown
// format is still shown. The output uses English names whatever the till's language: 14:30 on 5
// March reads "Mar 5, 2:30 PM". A stamp that carries a UTC offset is converted to local time.
QString formatPeriodStamp(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (!dt.isValid()) {
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    if (!dt.isValid()) {
        // A date without a time stands for the start of that day in local time.
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid()) {
            dt = d.startOfDay();
        }
    }
    if (!dt.isValid()) {
        return text;
    }
    return QLocale(QLocale::English).toString(dt.toLocalTime(), QStringLiteral("MMM d, h:mm AP"));
}

namespace {

// Builds one printable section from rows of any type that derives from ReportRow. Amounts are put
// into one numeric format, while row quantities are shown as received. The total line uses the sum
// and count passed in and is not recomputed from the rows.
template <typename Row>
DsrSectionData section(const char* key, const char* title, const char* quantityLabel,
                       const char* amountLabel, const QList<Row>& rows, const QString& sum,
                       const QString& count)
{
    DsrSectionData s;
    s.key = QLatin1String(key);
    s.title = QLatin1String(title);
    s.quantityLabel = QLatin1String(quantityLabel);
    s.amountLabel = QLatin1String(amountLabel);
    s.rows.reserve(rows.size());
    for (const ReportRow& r : rows) {
        // A row without a name shows "-" and one without a quantity shows "0", so a printed line
        // has no gaps.
        s.rows.append({r.name.value_or(QStringLiteral("-")), fixed(numberOf(r.amount)),
                       r.quantity.value_or(QStringLiteral("0"))});
    }
    s.total = {QStringLiteral("TOTAL"), fixed(numberOf(sum)), fixed(numberOf(count), 0)};
    return s;
}

QString mapText(const QVariantMap& map, const char* key)
{
    const QVariant v = map.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

} // namespace

// With both ends known the label joins them with "to", with one it shows that end alone, and with
// neither it falls back to the current-day text.
QString Report::reportPeriodLabel() const
{
    const QString start = formatPeriodStamp(periodStart);
    const QString end = formatPeriodStamp(periodEnd);
    if (start.isEmpty() && end.isEmpty()) {
        return kCurrentDay;
    }
    if (!start.isEmpty() && !end.isEmpty()) {
        return start + QStringLiteral(" to ") + end;
    }
    return start.isEmpty() ? end : start;
}

// The list order is the order of the "summary" array in the payload. Sales without tax are derived
// here as net sale minus tax: 110 with a tax of 10 gives 100. The empty third field is the
// quantity, which becomes null in JSON.
QList<DsrMetric> Report::headlineSummary() const
{
    return {
        {QStringLiteral("Bills"), billsDisplay(), {}},
        {QStringLiteral("APC"), apcDisplay(), {}},
        {QStringLiteral("Sales (excl. tax)"), fixed(netSalesValue() - taxValue()), {}},
        {QStringLiteral("Tax"), taxDisplay(), {}},
        {QStringLiteral("Net Sale (incl. tax)"), netSalesDisplay(), {}},
        {QStringLiteral("Returns"), returnsDisplay(), {}},
        {QStringLiteral("Discounts"), discountsDisplay(), {}},
        {QStringLiteral("Collected"), collectedDisplay(), {}},
        {QStringLiteral("Payouts"), payoutsDisplay(), {}},
        {QStringLiteral("Net Collection"), netCollectionDisplay(), {}},
    };
}

// Lists the steps from item sales to net collection in reading order. The main lines are always
// present, while discounts, delivery, tips, surcharge and payouts appear only when above zero.
QList<DsrMetric> Report::reconciliationMetrics() const
{
    QList<DsrMetric> m;
    const auto add = [&m](const char* label, const QString& amount) {
        m.append({QLatin1String(label), amount, {}});
    };
    add("Item Sales", itemSalesDisplay());
    add("Add-ons (Modifiers)", addonsDisplay());
    if (discountsValue() > 0) {
        add("Less Discounts", discountsDisplay());
    }
    add("Net Sales", reconNetSalesDisplay());
    add("Tax", taxDisplay());
    if (deliveryValue() > 0) {
        add("Delivery Charges", deliveryDisplay());
    }
    if (tipsValue() > 0) {
        add("Tips", tipsDisplay());
    }
    if (surchargeValue() > 0) {
        add("Card Surcharge", surchargeDisplay());
    }
    // Rounding can go either way, so its size is compared, not its sign. Differences below one
    // hundredth, such as 0.004, are left out, while -0.02 is shown. The variance below follows the
    // same rule.
    if (std::fabs(roundingValue()) >= 0.01) {
        add("Rounding", roundingDisplay());
    }
    add("Total", collectedDisplay());
    add("Payments Collected", collectedDisplay());
    if (payoutsValue() > 0) {
        add("Less Payouts", payoutsDisplay());
    }
    add("Net Collection", netCollectionDisplay());
    if (std::fabs(varianceValue()) >= 0.01) {
        add("Variance", varianceDisplay());
    }
    return m;
}

// The sections come in a fixed order, and a section without rows is still returned with its total
// line. Orders by type are kept apart in serviceModeSectionData, because that section can be
// missing altogether.
QList<DsrSectionData> Report::reportSections() const
{
    return {
        section("category_sales", "CATEGORY SALES", "QUANTITY", "SALE", categorySales, categorySum,
                categoryCount),
        section("category_returns", "CATEGORY RETURNS", "QUANTITY", "SALE", returnSales, returnSum,
                returnCount),
        section("modifiers", "ADDONS / MODIFIERS", "QUANTITY", "SALE", modifierSales, addonSum,
                addonCount),
        section("discounts", "DISCOUNTS", "NO OF TICKETS", "AMOUNT", discountRows, discountSum,
                discountCount),
        section("taxes", "TAXES", "NO OF TICKETS", "AMOUNT", taxRows, taxSum, taxCount),
        section("product_taxes", "PRODUCT TAXES", "NO OF TICKETS", "AMOUNT", productTaxRows,
                productTaxSum, productTaxCount),
        section("payment_methods", "PAYMENT METHODS", "NO OF TICKETS", "AMOUNT", paymentModes,
                paymentSum, paymentCount),
        section("payouts", "PAYOUTS", "NO OF TICKETS", "AMOUNT", payoutRows, payoutSum,
                payoutCount),
    };
}

// Returns nothing when no service modes were received, so the payload then leaves the section out.
// The total line uses the received totals rather than a sum over the modes, and order counts are
// written without decimals.
std::optional<DsrSectionData> Report::serviceModeSectionData() const
{
    if (serviceModes.isEmpty()) {
        return std::nullopt;
    }
    DsrSectionData s;
    s.key = QStringLiteral("orders_by_type");
    s.title = QStringLiteral("ORDERS BY TYPE");
    s.quantityLabel = QStringLiteral("ORDERS");
    s.amountLabel = QStringLiteral("COLLECTED");
    for (const QVariantMap& mode : serviceModes) {
        const QString name = mapText(mode, "name");
        s.rows.append({name.isEmpty() ? QStringLiteral("-") : name,
                       fixed(numberOf(mapText(mode, "collected"))),
                       fixed(numberOf(mapText(mode, "orders")), 0)});
    }
    s.total = {QStringLiteral("TOTAL"), fixed(numberOf(mapText(serviceModeTotals, "collected"))),
               fixed(numberOf(mapText(serviceModeTotals, "orders")), 0)};
    return s;
}

// Builds the payload from the stored report and the arguments alone. The time is passed in, so the
// same inputs give the same result. Keys are inserted in the order in which orderedJson will write
// them.
QCborMap Report::buildDsrReportPayload(const QString& activePreset, const QString& currencySymbol,
                                       const QString& locationName,
                                       const QDateTime& generatedAt) const
{
    QCborMap meta;
    meta.insert(QStringLiteral("title"), kZTitle);
    meta.insert(QStringLiteral("locationName"), locationName);
    meta.insert(QStringLiteral("generatedAt"), generatedAt.toString(QStringLiteral("dd-MM-yyyy HH:mm")));
    // The period ends go in as received, and the label next to them holds the formatted version.
    meta.insert(QStringLiteral("reportStartDate"), periodStart);
    meta.insert(QStringLiteral("reportEndDate"), periodEnd);
    meta.insert(QStringLiteral("reportPeriodLabel"), reportPeriodLabel());
    meta.insert(QStringLiteral("closingTime"), closingTime);
    meta.insert(QStringLiteral("activePreset"), activePreset);
    meta.insert(QStringLiteral("currencySymbol"), currencySymbol);

    QCborArray summary;
    for (const DsrMetric& m : headlineSummary()) {
        summary.append(m.toJson());
    }
    QCborArray reconciliation;
    for (const DsrMetric& m : reconciliationMetrics()) {
        reconciliation.append(m.toJson());
    }
    QCborArray sections;
    // Orders by type, when present, come before the fixed sections.
    if (const auto modes = serviceModeSectionData()) {
        sections.append(modes->toJson());
    }
    for (const DsrSectionData& s : reportSections()) {
        sections.append(s.toJson());
    }
    QCborMap stats;
    // These are the formatted texts of the display methods, not numbers, so a reader of the
    // payload gets them already rounded.
    stats.insert(QStringLiteral("bills"), billsDisplay());
    stats.insert(QStringLiteral("apc"), apcDisplay());
    stats.insert(QStringLiteral("grossSales"), grossSalesDisplay());
    stats.insert(QStringLiteral("salesExclTax"), preTaxSalesDisplay());
    stats.insert(QStringLiteral("returns"), returnsDisplay());
    stats.insert(QStringLiteral("discounts"), discountsDisplay());
    stats.insert(QStringLiteral("netSales"), netSalesDisplay());
    stats.insert(QStringLiteral("tax"), taxDisplay());
    stats.insert(QStringLiteral("collected"), collectedDisplay());
    stats.insert(QStringLiteral("payouts"), payoutsDisplay());
    stats.insert(QStringLiteral("netCollection"), netCollectionDisplay());
    stats.insert(QStringLiteral("variance"), varianceDisplay());

    QCborMap payload;
    payload.insert(QStringLiteral("meta"), meta);
    payload.insert(QStringLiteral("summary"), summary);
    payload.insert(QStringLiteral("reconciliation"), reconciliation);
    payload.insert(QStringLiteral("sections"), sections);
    payload.insert(QStringLiteral("stats"), stats);
    return payload;
}

// Entry point to the recursive writer. The result has no spaces or line breaks, and its keys keep
// their insertion order.
QByteArray orderedJson(const QCborValue& value)
{
    QByteArray out;
    writeJson(value, out);
    return out;
}

} // namespace dsr

// The type lives outside the dsr namespace, so the helper is named through it. The helper is local
// to this source file, which is why these conversions are defined here.
QCborMap DsrSectionRow::toJson() const
{
    return dsr::rowJson(label, amount, quantity);
}

QCborMap DsrMetric::toJson() const
{
    return dsr::rowJson(label, amount, quantity);
}

// Nests the rows and the total line in the same label, amount and quantity shape. A section
// without rows gives an empty array, not null.
QCborMap DsrSectionData::toJson() const
{
    QCborArray rowList;
    for (const DsrSectionRow& r : rows) {
        rowList.append(r.toJson());
    }
    QCborMap map;
    map.insert(QStringLiteral("key"), key);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("quantityLabel"), quantityLabel);
    map.insert(QStringLiteral("amountLabel"), amountLabel);
    map.insert(QStringLiteral("rows"), rowList);
    map.insert(QStringLiteral("total"), total.toJson());
    return map;
}
