/*
 * Builds the JSON for holding a sale: its lines, the request for the books, the summary, the hold
 * record and the lines for the kitchen. Blackboard::read takes a snapshot of the preferences
 * first, and the builders work from it and their arguments without reading the store themselves.
 * holdLine turns a cart item, its metadata and a catalogue row into a line; sellsBody and holdJson
 * embed such lines, and storeBody embeds the summary. Form tells an update from the other case,
 * which differ in fallbacks and key positions. splitRecord stands apart and divides a total into
 * paid legs and an open one.
 */
#include "functions/hold_record.h"

#include "functions/safe_json.h"
#include "functions/sell_common.h"
#include "helpers/legacy_cart.h"
#include "platform/preference_store.h"
#include "utils/money.h"

#include <QDebug>
#include <QHash>

#include <cmath>

namespace hold_record {

std::optional<QString> heldText(const PreferenceStore& prefs, const QString& key)
{
    return sell_common::storedTextOf(prefs, key);
}

namespace {

// Tries a stored integer, then whole-number text, then decimal text, which is cut toward zero:
// "12.7" gives 12. NaN and infinity are refused before the cast, since converting them to an
// integer is undefined.
std::optional<qint64> heldInteger(const PreferenceStore& prefs, const QString& key)
{
    if (const auto i = prefs.getInt(key)) {
        return i;
    }
    const std::optional<QString> t = heldText(prefs, key);
    if (!t) {
        return std::nullopt;
    }
    if (const auto i = parseIntText(*t)) {
        return i;
    }
    if (const auto d = parseDoubleText(*t); d && std::isfinite(*d)) {
        return static_cast<qint64>(*d);
    }
    return std::nullopt;
}

std::optional<double> heldNumber(const PreferenceStore& prefs, const QString& key)
{
    const std::optional<double> n = prefs.getNumber(key);
    return n && std::isfinite(*n) ? n : std::nullopt;
}

// A stored number as JSON, whole or not as it was stored; 0 when missing.
OrderedJson heldNumberJson(const PreferenceStore& prefs, const QString& key)
{
    // The variant is inspected directly so that a stored integer stays an integer and a double a
    // double. Text is tried as a whole number first: "5" gives 5 and "5.5" gives 5.5. Unreadable
    // text and other types fall through to 0.
    const std::optional<PreferenceValue> v = prefs.value(key);
    if (v) {
        if (const auto* i = std::get_if<qint64>(&*v)) {
            return OrderedJson(*i);
        }
        if (const auto* d = std::get_if<double>(&*v); d && std::isfinite(*d)) {
            return OrderedJson(*d);
        }
        if (const auto* s = std::get_if<QString>(&*v)) {
            if (const auto i = parseIntText(*s)) {
                return OrderedJson(*i);
            }
            if (const auto d = parseDoubleText(*s)) {
                return OrderedJson(*d);
            }
        }
    }
    return OrderedJson(qint64(0));
}

// A quantity as JSON: whole quantities as integers.
OrderedJson quantityJson(double q)
{
    // 3.0 is sent as 3 and 1.5 stays 1.5. Below 1e15 a whole double is exact and well inside the
    // qint64 range, so the cast loses nothing.
    if (std::isfinite(q) && std::floor(q) == q && std::fabs(q) < 1e15) {
        return OrderedJson(static_cast<qint64>(q));
    }
    return OrderedJson(q);
}

// A metadata value: none when the key is absent, null or empty text.
const OrderedJson* metaValue(const OrderedJson* meta, QStringView key)
{
    // A 0 is a real value here and is returned. The null check lets callers pass on the result of
    // findProductMeta as it is. The returned pointer leads into meta and is valid only while meta
    // lives unchanged.
    if (meta == nullptr) {
        return nullptr;
    }
    const OrderedJson* v = meta->find(key);
    if (v == nullptr || v->isNull() || (v->isString() && v->toString().isEmpty())) {
        return nullptr;
    }
    return v;
}

QString metaText(const OrderedJson* meta, QStringView key)
{
    const OrderedJson* v = metaValue(meta, key);
    return v == nullptr ? QString() : v->text();
}

QString rowText(const DbRow* row, const QString& column)
{
    // No row and a null column both read as empty text, so holdLine also works without a catalogue
    // row.
    if (row == nullptr) {
        return QString();
    }
    const QVariant v = row->value(column);
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

// Unlike heldInteger this does not cut decimals: "12.0" gives 12, but "12.5" gives 0 rather than a
// wrong id. holdLine treats a tax id of 0 as no tax.
qint64 wholeOrZero(const QString& text)
{
    if (const auto i = parseIntText(text)) {
        return *i;
    }
    if (const auto d = parseDoubleText(text); d && std::floor(*d) == *d && std::fabs(*d) < 1e15) {
        return static_cast<qint64>(*d);
    }
    return 0;
}

double numberOrZero(const OrderedJson& v)
{
    return v.parseDouble().value_or(0);
}

} // namespace

// ---- the blackboard ----

Blackboard Blackboard::read(const PreferenceStore& prefs)
{
    // Everything is taken in one pass, so the bodies built from one Blackboard agree with each
    // other even if the preferences change in between.
    Blackboard b;
    b.paymentLines =
        safe_json::safeDecodedList(prefs.getString(QStringLiteral("payment_lines")).value_or(QString()));
    b.bid = heldInteger(prefs, QStringLiteral("bid")).value_or(1);
    b.locationId = heldInteger(prefs, QStringLiteral("location_id")).value_or(0);
    b.variation = prefs.getStringList(QStringLiteral("variation"));
    // Left without a default, because the builders choose different ones: sellsBody uses 0 for an
    // update and 1 otherwise, holdJson 1, storeBody 0.
    b.tableId = heldInteger(prefs, QStringLiteral("table_id"));
    // Trimmed so that a customer id of spaces counts as empty in both contactId and contactText.
    b.customerId = heldText(prefs, QStringLiteral("customer_id")).value_or(QString()).trimmed();
    b.customerName = heldText(prefs, QStringLiteral("customer_name")).value_or(QString());
    b.selectedWaiterId = heldInteger(prefs, QStringLiteral("selected_waiter_id"));
    b.loggedUserId = heldInteger(prefs, QStringLiteral("logged_user_id"));
    b.selectedWaiter = heldText(prefs, QStringLiteral("selected_waiter")).value_or(QString());
    b.discountType = heldText(prefs, QStringLiteral("DiscountType"));
    b.discount = heldNumber(prefs, QStringLiteral("Discountt_for_db"));
    b.tip = heldNumberJson(prefs, QStringLiteral("tipAmount"));
    if (const auto points = heldInteger(prefs, QStringLiteral("Redeemed Points"))) {
        b.redeemedPoints = QString::number(*points);
    }
    b.redeemedAmount = heldNumber(prefs, QStringLiteral("Redeemed Points Amount"));
    // Shipping is kept twice: as a number for the delivery test and shipping_charges_modal, and as
    // JSON in its stored type for shipping_charges.
    b.shipping = heldNumber(prefs, QStringLiteral("Shipping"));
    b.shippingJson = heldNumberJson(prefs, QStringLiteral("Shipping"));
    b.packingJson = heldNumberJson(prefs, QStringLiteral("packing_charge"));
    b.serviceId = heldInteger(prefs, QStringLiteral("types_of_service_id"));
    b.address = heldText(prefs, QStringLiteral("address_line_1")).value_or(QString());
    return b;
}

// No customer gives 1, the same default as contactText. An id that is not a whole number gives
// none, and the builders here then fall back to 1.
std::optional<qint64> Blackboard::contactId() const
{
    if (customerId.isEmpty()) {
        return 1;
    }
    return parseIntText(customerId);
}

// Passes an id through even when it is not a number: "C5" stays "C5", where contactId gives none.
QString Blackboard::contactText() const
{
    return customerId.isEmpty() ? QStringLiteral("1") : customerId;
}

QString Blackboard::customerNameOrWalkIn() const
{
    return customerName.isEmpty() ? kWalkInName : customerName;
}

// ---- lines ----

const OrderedJson* findProductMeta(const OrderedJson& products, const QString& serial)
{
    // The first object whose product_sr_no reads as the serial wins. The result points into
    // products, which must outlive it unchanged; variationIdFor and holdLine accept the nullptr of
    // a failed search.
    for (const OrderedJson& p : products.items()) {
        if (p.isObject() && p.value(u"product_sr_no").text() == serial) {
            return &p;
        }
    }
    return nullptr;
}

// The line's own var_id has priority; null, empty or "0" moves on to the list entry at index. With
// var_id "0", index 1 and a list of "14", "27" the result is 27. A var_id that is present but not
// a number gives none and does not fall back. index must not be negative, since only the upper end
// is checked.
std::optional<qint64> variationIdFor(const OrderedJson* meta,
                                     const std::optional<QStringList>& variation, int index)
{
    QString text;
    const OrderedJson* varId = meta ? meta->find(u"var_id") : nullptr;
    if (varId != nullptr && !varId->isNull() && !varId->text().isEmpty() &&
        varId->text() != QLatin1String("0")) {
        text = varId->text();
    } else if (variation && index < variation->size()) {
        text = variation->at(index);
    } else {
        return std::nullopt;
    }
    const std::optional<qint64> id = parseIntText(text);
    if (!id || *id == 0) {
        return std::nullopt;
    }
    return id;
}

// The placeholders take the business id first and the variation id second. holdLine reads columns
// by these aliases, so both must change together. The tax join is a left join, so a product
// without a tax rate still gives a row. deleted_at is compared with the text 'null'; an SQL NULL
// there would not match.
QString variationRowSql()
{
    return QStringLiteral(
        "SELECT v.id AS variation_id, v.name AS variation_name, v.product_id AS product_id, "
        "p.name AS product_name, v.sell_price_inc_tax AS sell_price_inc_tax, p.tax AS tax_id "
        "FROM variations v JOIN products p ON p.id = v.product_id "
        "JOIN product_variations pv ON pv.id = v.product_variation_id "
        "LEFT JOIN tax_rates t ON t.id = p.tax "
        "WHERE p.business_id = ? AND v.id = ? AND v.deleted_at = 'null' LIMIT 1");
}

// Product, tax, variation name and price come from the metadata, and from the catalogue row where
// that is blank; either pointer may be null. Discount, note and modifiers have no such fallback.
// Quantity and unit price come from the cart item.
OrderedJson holdLine(Form form, const CartItem& item, const OrderedJson* meta, qint64 variationId,
                     const DbRow* row)
{
    const bool update = form == Form::Update;
    const auto fromMetaOrRow = [&](QStringView metaKey, const QString& column) {
        const QString m = metaText(meta, metaKey);
        return m.isEmpty() ? rowText(row, column) : m;
    };
    const qint64 productId = wholeOrZero(fromMetaOrRow(u"pid", QStringLiteral("product_id")));
    const QString productName = fromMetaOrRow(u"product_name", QStringLiteral("product_name"));
    const qint64 taxId = wholeOrZero(fromMetaOrRow(u"tax_id", QStringLiteral("tax_id")));
    QString variationName = metaText(meta, u"variation_name");
    if (variationName.isEmpty()) {
        variationName = rowText(row, QStringLiteral("variation_name"));
    }
    // A metadata price of 0 counts as a price and is not replaced by the catalogue's.
    OrderedJson priceIncTax;
    if (const OrderedJson* p = metaValue(meta, u"price_inc_tax")) {
        priceIncTax = *p;
    } else if (row != nullptr) {
        priceIncTax = OrderedJson::fromVariant(row->value(QStringLiteral("sell_price_inc_tax")));
    }
    const QString discountType = metaText(meta, u"discount_type");
    const std::optional<double> discount = parseDoubleText(metaText(meta, u"discount_amount"));
    const auto plain = [&](QStringView key) { return metaText(meta, key); };
    const OrderedJson quantity = quantityJson(item.quantity);

    OrderedJson line = OrderedJson::object();
    line.insert(QStringLiteral("updated_qty"), quantity);
    line.insert(QStringLiteral("product_id"), productId);
    line.insert(QStringLiteral("product_name"), productName);
    // An update writes tax_rate_id even without a tax, as a default OrderedJson; the other form
    // leaves the key out and can add no_tax. The position of the key differs as well.
    if (update) {
        line.insert(QStringLiteral("variation_id"), variationId);
        line.insert(QStringLiteral("variation_name"), variationName);
        line.insert(QStringLiteral("tax_rate_id"), taxId == 0 ? OrderedJson() : OrderedJson(taxId));
    } else {
        if (taxId != 0) {
            line.insert(QStringLiteral("tax_rate_id"), taxId);
        }
        if (meta != nullptr && meta->value(u"no_tax").text() == QLatin1String("1")) {
            line.insert(QStringLiteral("no_tax"), qint64(1));
        }
        line.insert(QStringLiteral("variation_id"), variationId);
        line.insert(QStringLiteral("variation_name"), variationName);
    }
    line.insert(QStringLiteral("quantity"), quantity);
    line.insert(QStringLiteral("unit_price"), item.unitPrice);
    line.insert(QStringLiteral("price_inc_tax"), priceIncTax);
    line.insert(QStringLiteral("discount_type"),
                discountType.isEmpty() ? OrderedJson() : OrderedJson(discountType));
    line.insert(QStringLiteral("discount_amount"), money::wire(discount.value_or(0)));
    line.insert(QStringLiteral("note"), plain(u"note"));
    line.insert(QStringLiteral("modifier_name"), plain(u"modifier_name"));
    QString modifier = plain(u"modifier");
    const QString modifierSet = plain(u"modifier_set_id");
    // On an update, a modifier text equal to the set ids is blanked and the set ids stay: "4,9" in
    // both leaves modifier empty and modifier_set_id "4,9". Texts that differ pass unchanged.
    if (update && !modifier.isEmpty() && modifier == modifierSet) {
        qInfo().noquote() << QStringLiteral("[MODIFIER_FIX] Detected modifier field contains "
                                            "modifier set IDs instead of individual modifier IDs");
        qInfo().noquote() << QStringLiteral("[MODIFIER_FIX] modifier: ") + modifier +
                                 QStringLiteral(", modifier_set_id: ") + modifierSet;
        qInfo().noquote() << QStringLiteral(
            "[MODIFIER_FIX] Cleared modifier field to prevent server error");
        modifier.clear();
    }
    line.insert(QStringLiteral("modifier"), modifier);
    line.insert(QStringLiteral("modifier_set_id"), modifierSet);
    line.insert(QStringLiteral("modifier_price"), plain(u"modifier_price"));
    line.insert(QStringLiteral("modifier_quantity"), plain(u"modifier_quantity"));
    return line;
}

// Gives one entry for each line with a tax, in line order and with repeats kept: lines taxed 5,
// none, 5 give "5,5".
QString taxIdList(const OrderedJson& lines)
{
    QStringList ids;
    for (const OrderedJson& l : lines.items()) {
        const OrderedJson& t = l.value(u"tax_rate_id");
        if (!t.isNull()) {
            ids << t.text();
        }
    }
    return ids.join(QLatin1Char(','));
}

QString paymentStatusFor(const OrderedJson::Array& paymentLines)
{
    // Money already taken stays with the order: the held sale is part-paid, not paid.
    return paymentLines.empty() ? QStringLiteral("due") : QStringLiteral("partial");
}

// ---- the sells request and the summary ----

OrderedJson sellsBody(Form form, const Blackboard& b, const OrderedJson& lines,
                      const QString& flutterInvoiceNo, bool isSplit, const QString& saleNote,
                      double payableAmount)
{
    const bool update = form == Form::Update;
    const QString taxIds = taxIdList(lines);
    // True as soon as one payment line exists, not when the total is covered; it clears is_suspend
    // while payment_status reads "partial".
    const bool paid = !b.paymentLines.empty();
    const OrderedJson payments = OrderedJson::array(b.paymentLines);
    // Missing values go out as fixed values, not as absent keys: type and points as the text
    // "null", the discount as the wire form of 0, the redeemed amount as "0.0".
    const OrderedJson discountType(b.discountType.value_or(QStringLiteral("null")));
    const OrderedJson discount(money::wire(b.discount.value_or(0)));
    const OrderedJson points(b.redeemedPoints.value_or(QStringLiteral("null")));
    const OrderedJson pointsAmount(
        b.redeemedAmount ? doubleText(*b.redeemedAmount) : QStringLiteral("0.0"));
    const OrderedJson contact(b.contactId().value_or(1));

    OrderedJson sale = OrderedJson::object();
    sale.insert(QStringLiteral("type"), QStringLiteral("sell"));
    if (!update) {
        sale.insert(QStringLiteral("flutter_invoice_no"), flutterInvoiceNo);
    }
    sale.insert(QStringLiteral("sub_status"), QStringLiteral("Hold"));
    sale.insert(QStringLiteral("staff_note"), isSplit ? QStringLiteral("split") : QString());
    sale.insert(QStringLiteral("sale_note"), saleNote);
    sale.insert(QStringLiteral("table_id"), b.tableId.value_or(update ? 0 : 1));
    sale.insert(QStringLiteral("location_id"), b.locationId);
    if (!update) {
        sale.insert(QStringLiteral("contact_id"), contact);
        sale.insert(QStringLiteral("customer_name"), b.customerNameOrWalkIn());
    }
    sale.insert(QStringLiteral("is_suspend"), qint64(paid ? 0 : 1));
    sale.insert(QStringLiteral("payment_status"), paymentStatusFor(b.paymentLines));
    sale.insert(QStringLiteral("tip"), b.tip);
    if (update) {
        sale.insert(QStringLiteral("contact_id"), contact);
        sale.insert(QStringLiteral("customer_name"), b.customerNameOrWalkIn());
        sale.insert(QStringLiteral("products"), lines);
        sale.insert(QStringLiteral("discount_type"), discountType);
        // An update passes the selected waiter as it is, without the fallback to the logged user
        // and then 0 that the other form uses.
        sale.insert(QStringLiteral("service_staff_id"), OrderedJson(b.selectedWaiterId));
        sale.insert(QStringLiteral("discount_amount"), discount);
    } else {
        sale.insert(QStringLiteral("products"), lines);
        sale.insert(QStringLiteral("discount_type"), discountType);
        sale.insert(QStringLiteral("discount_amount"), discount);
        sale.insert(QStringLiteral("service_staff_id"),
                    b.selectedWaiterId.value_or(b.loggedUserId.value_or(0)));
    }
    sale.insert(QStringLiteral("rp_redeemed"), points);
    sale.insert(QStringLiteral("rp_redeemed_amount"), pointsAmount);
    sale.insert(QStringLiteral("tax_rate_id"), taxIds);
    sale.insert(QStringLiteral("shipping_charges"), b.shippingJson);
    sale.insert(QStringLiteral("packing_charge"), b.packingJson);
    sale.insert(QStringLiteral("final_total"), money::wire(payableAmount));
    sale.insert(QStringLiteral("payments"), payments);
    sale.insert(QStringLiteral("order_tax_modal"), taxIds);
    sale.insert(QStringLiteral("shipping_charges_modal"),
                b.shipping ? doubleText(*b.shipping) : QStringLiteral("0.0"));
    sale.insert(QStringLiteral("types_of_service_id"), OrderedJson(b.serviceId));

    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("sells"), OrderedJson::array({sale}));
    return body;
}

// Shares its sources with sellsBody but not its fallbacks: a missing discount is the text "null"
// instead of 0, a missing table is 1 in both forms, and a missing service is 0. An update writes
// the contact as text, the other form as a number.
OrderedJson holdJson(Form form, const Blackboard& b, const OrderedJson& lines,
                     double payableAmount, const QString& saleNote)
{
    const bool update = form == Form::Update;
    const bool paid = !b.paymentLines.empty();
    const OrderedJson discount(b.discount ? doubleText(*b.discount) : QStringLiteral("null"));
    const OrderedJson discountType(b.discountType.value_or(QStringLiteral("null")));
    const OrderedJson contact = update ? OrderedJson(b.contactText())
                                       : OrderedJson(b.contactId().value_or(1));
    const OrderedJson staff = update
        ? OrderedJson(b.selectedWaiterId)
        : OrderedJson(b.selectedWaiterId.value_or(b.loggedUserId.value_or(0)));

    OrderedJson j = OrderedJson::object();
    j.insert(QStringLiteral("type"), QStringLiteral("sell"));
    j.insert(QStringLiteral("sub_status"), QStringLiteral("Hold"));
    j.insert(QStringLiteral("table_id"), b.tableId.value_or(1));
    j.insert(QStringLiteral("location_id"), b.locationId);
    if (update) {
        j.insert(QStringLiteral("service_staff_id"), staff);
        j.insert(QStringLiteral("discount_type"), discountType);
        j.insert(QStringLiteral("discount_amount"), discount);
        j.insert(QStringLiteral("contact_id"), contact);
        j.insert(QStringLiteral("customer_name"), b.customerNameOrWalkIn());
    } else {
        j.insert(QStringLiteral("contact_id"), contact);
        j.insert(QStringLiteral("customer_name"), b.customerNameOrWalkIn());
        j.insert(QStringLiteral("service_staff_id"), staff);
        j.insert(QStringLiteral("discount_type"), discountType);
        j.insert(QStringLiteral("discount_amount"), discount);
    }
    j.insert(QStringLiteral("is_suspend"), qint64(paid ? 0 : 1));
    j.insert(QStringLiteral("payment_status"), paymentStatusFor(b.paymentLines));
    j.insert(QStringLiteral("tip"), b.tip);
    j.insert(QStringLiteral("products"), lines);
    j.insert(QStringLiteral("final_total"), money::wire(payableAmount));
    j.insert(QStringLiteral("payments"), OrderedJson::array(b.paymentLines));
    j.insert(QStringLiteral("types_of_service_id"), b.serviceId.value_or(0));
    // A positive shipping charge or an address that is not blank is enough; a missing charge
    // counts as 0.
    j.insert(QStringLiteral("is_delivery_mode"),
             b.shipping.value_or(0) > 0 || !b.address.trimmed().isEmpty());
    j.insert(QStringLiteral("shipping_charges"), b.shippingJson);
    j.insert(QStringLiteral("shipping_address"), b.address);
    j.insert(QStringLiteral("sale_note"), saleNote);
    return j;
}

// ---- the hold record ----

QString storeTimestamp(const QDateTime& now)
{
    // The text carries no time zone and shows the time in the zone of now. Fields are padded, so 7
    // ms ends in ".007" and texts from one zone sort by time.
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

OrderedJson storeBody(const Blackboard& b, const OrderedJson& summary, const StoreFields& f,
                      const QDateTime& now)
{
    OrderedJson r = OrderedJson::object();
    r.insert(QStringLiteral("flutter_invoice_no"), f.flutterInvoiceNo);
    r.insert(QStringLiteral("order_id"), f.orderId);
    r.insert(QStringLiteral("hold_sell_json"), summary);
    r.insert(QStringLiteral("is_suspended"), qint64(1));
    r.insert(QStringLiteral("business_id"), b.bid);
    r.insert(QStringLiteral("is_offline"), qint64(0));
    r.insert(QStringLiteral("offline"), qint64(0));
    r.insert(QStringLiteral("location_id"), b.locationId);
    const qint64 table = b.tableId.value_or(0);
    // The flag picks the type of both ids: table 7 goes out as 7 or as "7". As a number, a
    // customer id that is not whole becomes 1; as text it is kept.
    if (f.integerIds) {
        r.insert(QStringLiteral("table_id"), table);
        r.insert(QStringLiteral("contact_id"), b.contactId().value_or(1));
    } else {
        r.insert(QStringLiteral("table_id"), QString::number(table));
        r.insert(QStringLiteral("contact_id"), b.contactText());
    }
    r.insert(QStringLiteral("customer_name"), b.customerNameOrWalkIn());
    r.insert(QStringLiteral("invoice_no"), f.invoiceNo);
    r.insert(QStringLiteral("updated_at"), storeTimestamp(now));
    r.insert(QStringLiteral("waiter_name"), b.selectedWaiter);
    return r;
}

// ---- the kitchen lines of an update ----

OrderedJson heldQuantities(const OrderedJson& holdProducts)
{
    // Repeated products are not merged here: each held product gives its own entry, in the same
    // order.
    OrderedJson out = OrderedJson::array();
    for (const OrderedJson& p : holdProducts.items()) {
        OrderedJson e = OrderedJson::object();
        e.insert(QStringLiteral("prod_id"), p.value(u"pid"));
        e.insert(QStringLiteral("updated_qty"), p.value(u"holdQty"));
        out.append(e);
    }
    return out;
}

// Keeps only what was added to the held order. Held 2 and now 5 gives a line with quantity 3; an
// equal or lower quantity gives no line; a product not held, or held with 0, goes out whole.
OrderedJson kitchenLines(const OrderedJson& lines, const OrderedJson& holdProducts)
{
    if (holdProducts.items().empty()) {
        return lines;
    }
    // Held lines are keyed by product and variation, the variation under the floor plan's key.
    QHash<QString, double> held;
    for (const OrderedJson& p : holdProducts.items()) {
        const QString key = p.value(u"pid").text() + QLatin1Char('_') + p.value(u"var_id").text();
        // QHash::insert replaces an earlier entry, so with repeated keys the last held quantity
        // counts. The separator keeps product 1 with variation 23 apart from product 12 with
        // variation 3.
        held.insert(key, numberOrZero(p.value(u"holdQty")));
    }
    OrderedJson out = OrderedJson::array();
    for (const OrderedJson& line : lines.items()) {
        const QString key =
            line.value(u"product_id").text() + QLatin1Char('_') + line.value(u"variation_id").text();
        const double now = numberOrZero(line.value(u"quantity"));
        const double before = held.value(key, 0);
        if (before == 0 || now > before) {
            OrderedJson copy = line;
            // Only quantity is reduced; updated_qty and the other keys keep the values of the full
            // line. Rounding to four decimals removes binary noise: 2.3 minus 2 is
            // 0.2999999999999998 in doubles and goes out as 0.3.
            if (before > 0) {
                copy.insert(QStringLiteral("quantity"),
                            quantityJson(std::round((now - before) * 10000.0) / 10000.0));
            }
            out.append(copy);
        }
    }
    return out;
}

// ---- card legs ----

OrderedJson splitRecord(const OrderedJson::Array& paidLines, double payableAmount)
{
    OrderedJson legs = OrderedJson::array();
    // Money is summed in whole cents, because adding doubles drifts and could leave a tiny open
    // leg on a settled order.
    qint64 paidCents = 0;
    int id = 0;
    // Ids count up from 1 through the captured counter, paid legs first and the open leg last.
    const auto leg = [&](const QString& amount, bool paid) {
        OrderedJson l = OrderedJson::object();
        l.insert(QStringLiteral("id"), qint64(++id));
        l.insert(QStringLiteral("amount"), amount);
        l.insert(QStringLiteral("percent"), QStringLiteral("0.0"));
        l.insert(QStringLiteral("tip"), QStringLiteral("0.0"));
        l.insert(QStringLiteral("change"), QStringLiteral("0.0"));
        l.insert(QStringLiteral("isSelected"), false);
        l.insert(QStringLiteral("splitPayStatus"), paid);
        return l;
    };
    for (const OrderedJson& p : paidLines) {
        const double amount = numberOrZero(p.value(u"amount"));
        // llround is needed since a plain cast cuts: 0.29 times 100 is 28.999999999999996 in
        // doubles and would count as 28 cents.
        paidCents += std::llround(money::roundCents(amount) * 100.0);
        OrderedJson l = leg(money::wire(amount), true);
        for (const QStringView key :
             {u"method", u"credit_card_no", u"credit_card_type", u"account_type", u"approval_code",
              u"credit_transaction_id", u"response_id", u"payment_response_id",
              u"bank_account_number", u"surcharge"}) {
            // A detail the payment line lacks stays absent from the leg instead of becoming a
            // blank value.
            if (const OrderedJson* v = p.find(key)) {
                l.insert(key.toString(), *v);
            }
        }
        legs.append(l);
    }
    // For a total of 25.50 with 10.00 paid this is 2550 - 1000 = 1550, so an open leg of 15.50
    // follows. Fully paid or overpaid totals give 0 or less and no open leg.
    const qint64 dueCents = std::llround(money::roundCents(payableAmount) * 100.0) - paidCents;
    if (dueCents > 0) {
        legs.append(leg(money::wire(static_cast<double>(dueCents) / 100.0), false));
    }
    OrderedJson record = OrderedJson::object();
    record.insert(QStringLiteral("splitType"), QStringLiteral("Custom"));
    record.insert(QStringLiteral("splitLines"), legs);
    return record;
}

} // namespace hold_record
