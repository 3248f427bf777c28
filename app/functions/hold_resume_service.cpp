/*
 * Brings a held order back into the register's cart. resumeOrder drives the work: it loads the
 * held JSON from the local table, or from the backend when no local payload is usable, reshapes it
 * into a fixed set of text fields, and then writes it step by step into the preferences and the
 * cart. The preferences are the shared state, so the old order's keys are cleared before the held
 * ones are written. If the restore step fails, the resumed identity and the carts are emptied,
 * because by then the preferences hold a mix of two orders.
 */
#include "functions/hold_resume_service.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/cart_line_factory.h"
#include "functions/safe_json.h"
#include "functions/sell_common.h"
#include "helpers/legacy_cart.h"
#include "models/app_state.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/register_request.h"

#include <QDebug>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("[HOLD_RESUME] ");

QString holdLog(const QString& text)
{
    return kTag + text;
}

// The text form of a value; empty when absent or null.
QString plainText(const OrderedJson& object, QStringView key)
{
    const OrderedJson* v = object.find(key);
    // An absent key, a JSON null and an empty string all come back as the same empty text, so
    // callers of this helper cannot tell them apart.
    return v == nullptr || v->isNull() ? QString() : v->text();
}

// A copy of an object (its members as they are); anything else is not a map.
std::optional<OrderedJson> asMap(const OrderedJson& v)
{
    if (!v.isObject()) {
        return std::nullopt;
    }
    return v;
}

// Whole numbers without a fraction, decimals as they are: how a restored quantity is written.
OrderedJson quantityValue(double q)
{
    if (qtyIsWhole(q)) {
        // The cast cuts off any fraction, so the quantity is normalised first; the cast alone
        // would turn 2.9999999 into 2. A quantity of 3.0 is written as 3, while 1.5 stays a
        // decimal.
        return OrderedJson(static_cast<qint64>(qtyNormalise(q)));
    }
    return OrderedJson(q);
}

// Splits on commas, trims each piece and drops the blank ones: "Cheese, Bacon," gives two items,
// Cheese and Bacon. Empty input gives an empty list.
QStringList csvItems(const QString& text)
{
    QStringList out;
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString t = item.trimmed();
        if (!t.isEmpty()) {
            out << t;
        }
    }
    return out;
}

// Text that does not parse becomes 0, which the callers here use as "no id" for table, waiter,
// variation and service type.
qint64 integerOr0(const QString& text)
{
    return parseIntText(text).value_or(0);
}

} // namespace

// A null database is replaced by a LocalDB of the service's own, so the query methods can use m_db
// without checking it.
HoldResumeService::HoldResumeService(std::shared_ptr<LocalDB> db)
    : m_db(db ? std::move(db) : std::make_shared<LocalDB>())
{
}

// Goes one step further than plainText: the literal word "null" also counts as empty. Without
// this, an entry whose order id was stored as that word would be searched for as if it were a real
// value.
QString HoldResumeService::entryText(const OrderedJson& entry, QStringView key)
{
    const QString t = plainText(entry, key);
    return t == QLatin1String("null") ? QString() : t;
}

// Trims before parsing and gives 0 for anything that is not a whole number, so the result can be
// tested against 0 to see whether an order id is usable.
qint64 HoldResumeService::numericOrZero(const QString& text)
{
    return parseIntText(text.trimmed()).value_or(0);
}

// Reads the business id afresh from the preferences on each call; 0 means none is stored, and
// enrichProduct then skips its query.
qint64 HoldResumeService::currentBusinessId()
{
    return sell_common::storedInteger(platform::preferences(), QStringLiteral("bid")).value_or(0);
}

// ---- finding the hold ----

QCoro::Task<HoldLoad> HoldResumeService::loadHoldPayload(OrderedJson entry)
{
    // Built only for the log, so that a resumed hold can be traced to its source by the same two
    // numbers whether it came from the table or the backend.
    const QString identity = QStringLiteral("flutter_invoice_no=") + entryText(entry, u"local_invoice_no") +
        QStringLiteral(" order_id=") + entryText(entry, u"order_id");
    HoldLoad local = co_await loadLocalHoldPayload(entry);
    if (local.payload) {
        qInfo().noquote() << holdLog(QStringLiteral("source=local ") + identity);
        co_return local;
    }
    HoldLoad remote = co_await loadRemoteHoldPayload(entry);
    if (remote.payload) {
        qInfo().noquote() << holdLog(QStringLiteral("source=remote ") + identity);
    }
    // Once the local lookup yields nothing, the remote result is handed back as it is, with its
    // error if it has one. The local lookup never fills in an error, so none is lost here.
    co_return remote;
}

// Looks the hold up by whichever identifiers the entry carries. Each outcome without a payload,
// including a failed query or undecodable JSON, returns an empty HoldLoad, and that is what makes
// loadHoldPayload go on to the backend.
QCoro::Task<HoldLoad> HoldResumeService::loadLocalHoldPayload(OrderedJson entry)
{
    QStringList conditions;
    QVariantList args;
    const QString local = entryText(entry, u"local_invoice_no");
    // Conditions and arguments must be appended in pairs and in the same order, since the
    // placeholders are bound by position.
    if (!local.isEmpty()) {
        conditions << QStringLiteral("flutter_invoice_no = ?");
        args << local;
    }
    const QString invoice = entryText(entry, u"invoice_no");
    if (!invoice.isEmpty()) {
        conditions << QStringLiteral("invoice_no = ?");
        args << invoice;
    }
    // An order id that names no sale (not a whole number, or 0) would match every hold made
    // offline, so it adds no condition.
    const qint64 orderId = numericOrZero(entryText(entry, u"order_id"));
    if (orderId != 0) {
        conditions << QStringLiteral("order_id = ?");
        args << orderId;
    }
    // With no identifier the WHERE clause would be an empty pair of brackets, which is not valid
    // SQL.
    if (conditions.isEmpty()) {
        co_return HoldLoad{};
    }
    // The conditions are joined with OR, so a row matching just one identifier qualifies. When
    // several do, the most recently updated row wins and the higher id settles a tie. The brackets
    // around the joined conditions keep the deleted-row filter applying to all of them; without
    // them AND would bind to the last condition only.
    const QString sql = QStringLiteral(
                            "SELECT hold_sell_json, flutter_invoice_no, invoice_no, order_id, is_offline "
                            "FROM hold_sales_local WHERE (") +
        conditions.join(QStringLiteral(" OR ")) +
        QStringLiteral(") AND (is_deleted = 0 OR is_deleted IS NULL) "
                       "ORDER BY updated_at DESC, id DESC LIMIT 1");
    const DbResult<DbRows> rows = co_await m_db->getDataTable(sql, args);
    if (rows.failed || rows.value.isEmpty()) {
        co_return HoldLoad{};
    }
    const QVariant stored = rows.value.first().value(QStringLiteral("hold_sell_json"));
    const QString text = stored.isNull() ? QString() : stored.toString();
    if (text.isEmpty() || text == QLatin1String("null")) {
        co_return HoldLoad{};
    }
    QString error;
    const std::optional<OrderedJson> decoded = OrderedJson::parse(text, &error);
    if (!decoded) {
        qWarning().noquote() << holdLog(QStringLiteral("local_decode_error=") + error);
        co_return HoldLoad{};
    }
    // Valid JSON that is not an object, such as a list, leaves the payload absent, so the backend
    // is still asked.
    co_return HoldLoad{asMap(*decoded), std::nullopt};
}

// Rates how well a backend row fits the entry. The weights make the stronger identifier decisive:
// a row matching only the local number scores 100, while one matching both invoice number and
// order id scores 50 + 10 = 60. An identifier the entry lacks adds nothing, so two empty values
// never count as a match.
int HoldResumeService::candidateScore(const OrderedJson& row, const OrderedJson& entry)
{
    int score = 0;
    const auto matches = [&](QStringView rowKey, QStringView entryKey) {
        const QString wanted = entryText(entry, entryKey);
        return !wanted.isEmpty() && plainText(row, rowKey) == wanted;
    };
    if (matches(u"flutter_invoice_no", u"local_invoice_no")) {
        score += 100;
    }
    if (matches(u"invoice_no", u"invoice_no")) {
        score += 50;
    }
    if (matches(u"order_id", u"order_id")) {
        score += 10;
    }
    return score;
}

// Puts the best fitting row first: by score, then by newest update, then by highest id. Rows equal
// in all three keep the order the backend sent them in, because the sort is stable.
QList<OrderedJson> HoldResumeService::rankCandidates(QList<OrderedJson> rows, const OrderedJson& entry)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const OrderedJson& a, const OrderedJson& b) {
        const int sa = candidateScore(a, entry);
        const int sb = candidateScore(b, entry);
        if (sa != sb) {
            return sa > sb;
        }
        const QString ua = plainText(a, u"updated_at");
        const QString ub = plainText(b, u"updated_at");
        if (ua != ub) {
            // The times are compared as text, which gives the newest first only as long as all
            // rows write them in one format running from year down to second.
            return ua > ub;
        }
        // Ids are compared as numbers, since as text "9" would rank above "10".
        return integerOr0(plainText(a, u"id")) > integerOr0(plainText(b, u"id"));
    });
    return rows;
}

// Asks the backend for the hold and picks one row from its answer. An error text is set when the
// request fails, when the rows are no objects or when the chosen row's JSON cannot be decoded; the
// other dead ends return an empty result, which resumeOrder reports without logging a cause.
QCoro::Task<HoldLoad> HoldResumeService::loadRemoteHoldPayload(OrderedJson entry)
{
    PreferenceStore& prefs = platform::preferences();
    const QString orderId = entryText(entry, u"order_id");
    const qint64 business = sell_common::storedInteger(prefs, QStringLiteral("bid")).value_or(0);
    const qint64 location = sell_common::storedInteger(prefs, QStringLiteral("location_id")).value_or(0);
    // The request needs all three values, so an entry without an order id, such as a hold known
    // only by its local number, never reaches the network.
    if (orderId.isEmpty() || business == 0 || location == 0) {
        co_return HoldLoad{};
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("business_id"), QString::number(business));
    query.addQueryItem(QStringLiteral("location_id"), QString::number(location));
    query.addQueryItem(QStringLiteral("order_id"), orderId);
    const RegisterAnswer answer = co_await RegisterRequest::get(QStringLiteral("get-hold-sell"), query);
    if (!answer.ok()) {
        co_return HoldLoad{std::nullopt, QStringLiteral("get-hold-sell failed: ") + answer.failure()};
    }
    const std::optional<OrderedJson> body = OrderedJson::parse(QString::fromUtf8(answer.body));
    if (!body || !body->isObject()) {
        co_return HoldLoad{};
    }
    const OrderedJson& data = body->value(u"data");
    if (!data.isArray() || data.items().empty()) {
        co_return HoldLoad{};
    }
    QList<OrderedJson> candidates;
    for (const OrderedJson& row : data.items()) {
        // Entries that are not objects are skipped rather than failing the load, so one odd row
        // does not hide a usable hold beside it.
        if (row.isObject()) {
            candidates << row;
        }
    }
    if (candidates.isEmpty()) {
        co_return HoldLoad{std::nullopt, QStringLiteral("get-hold-sell answered no hold rows")};
    }
    // Ranking still matters although the request names one order id, because the answer is a list
    // and may hold several rows.
    const OrderedJson chosen = rankCandidates(candidates, entry).front();
    qInfo().noquote() << holdLog(QStringLiteral("remote_rows=%1 picked_id=").arg(candidates.size()) +
                                 plainText(chosen, u"id") + QStringLiteral(" picked_flutter_invoice_no=") +
                                 plainText(chosen, u"flutter_invoice_no") +
                                 QStringLiteral(" picked_updated_at=") + plainText(chosen, u"updated_at"));
    qInfo().noquote() << holdLog(QStringLiteral("remote_row=") + chosen.toJson());

    // The held order may arrive as a nested object or as a string that itself contains JSON; both
    // end up as the same kind of payload. Any other type, or an empty string, counts as no
    // payload.
    const OrderedJson& stored = chosen.value(u"hold_sell_json");
    std::optional<OrderedJson> payload;
    if (stored.isObject()) {
        payload = stored;
    } else if (stored.isString() && !stored.toString().isEmpty()) {
        QString error;
        const std::optional<OrderedJson> decoded = OrderedJson::parse(stored.toString(), &error);
        if (!decoded) {
            co_return HoldLoad{std::nullopt, QStringLiteral("hold_sell_json is not JSON: ") + error};
        }
        payload = asMap(*decoded);
    }
    if (!payload) {
        co_return HoldLoad{};
    }
    // These keys carry the chosen row's identity along inside the payload, for restoreHoldToCart
    // to prefer over the entry's. They are inserted even when the row's value is empty, as their
    // mere presence is what is tested later.
    payload->insert(QStringLiteral("__selected_local_invoice_no"), plainText(chosen, u"flutter_invoice_no"));
    payload->insert(QStringLiteral("__selected_order_id"), plainText(chosen, u"order_id"));
    payload->insert(QStringLiteral("__selected_invoice_no"), plainText(chosen, u"invoice_no"));
    payload->insert(QStringLiteral("__selected_hold_row_id"), plainText(chosen, u"id"));
    co_return HoldLoad{payload, std::nullopt};
}

// ---- normalising ----

OrderedJson HoldResumeService::normalizeProduct(const OrderedJson& product)
{
    // Returns the text of the first listed key that is present and not null. An empty string
    // counts as present, so it stops the search and the fallback is not used.
    const auto first = [&](std::initializer_list<QStringView> keys, const QString& fallback) {
        for (const QStringView key : keys) {
            const OrderedJson* v = product.find(key);
            if (v != nullptr && !v->isNull()) {
                return v->text();
            }
        }
        return fallback;
    };
    const QString zero = QStringLiteral("0");
    OrderedJson p = OrderedJson::object();
    // The second name in each list is the one used by other line shapes: legacyProductMap writes
    // "pid" and "var_id", for example. Accepting both lets either shape of held line be restored.
    p.insert(QStringLiteral("product_id"), first({u"product_id", u"pid"}, zero));
    p.insert(QStringLiteral("product_name"), first({u"product_name"}, QString()));
    p.insert(QStringLiteral("variation_id"), first({u"variation_id", u"var_id"}, zero));
    p.insert(QStringLiteral("variation_name"), first({u"variation_name"}, QString()));
    // A line with no quantity at all is taken as one piece, not zero, so it does not vanish from
    // the order.
    p.insert(QStringLiteral("quantity"), first({u"quantity", u"updated_qty"}, QStringLiteral("1")));
    p.insert(QStringLiteral("unit_price"), first({u"unit_price"}, zero));
    // Without a price including tax the plain unit price stands in: a line with only unit_price
    // "4.50" gets "4.50" here too, and "0" only if both are missing.
    p.insert(QStringLiteral("price_inc_tax"), first({u"price_inc_tax", u"unit_price"}, zero));
    p.insert(QStringLiteral("tax_rate_id"), first({u"tax_rate_id", u"tax_id"}, zero));
    p.insert(QStringLiteral("note"), first({u"note"}, QString()));
    p.insert(QStringLiteral("discount_type"), first({u"discount_type"}, QString()));
    p.insert(QStringLiteral("discount_amount"), first({u"discount_amount"}, zero));
    for (const char* key : {"modifier_name", "modifier", "modifier_set_id", "modifier_price", "modifier_quantity"}) {
        const QString k = QString::fromLatin1(key);
        p.insert(k, first({k}, QString()));
    }
    return p;
}

// Reduces the held JSON to the fields the restore reads, with text defaults for missing scalars,
// so later steps need not test for absence. Keys not listed here are dropped, which is why the
// restore also receives the raw payload. A payments or products value of the wrong shape rejects
// the whole hold.
HoldLoad HoldResumeService::normalizeHoldPayload(const OrderedJson& payload)
{
    const auto scalar = [&](QStringView key, const QString& fallback) {
        const OrderedJson* v = payload.find(key);
        return v == nullptr || v->isNull() ? fallback : v->text();
    };
    const QString zero = QStringLiteral("0");
    OrderedJson n = OrderedJson::object();
    n.insert(QStringLiteral("contact_id"), scalar(u"contact_id", QStringLiteral("1")));
    n.insert(QStringLiteral("customer_name"), scalar(u"customer_name", QString()));
    n.insert(QStringLiteral("table_id"), scalar(u"table_id", zero));
    n.insert(QStringLiteral("service_staff_id"), scalar(u"service_staff_id", zero));
    n.insert(QStringLiteral("discount_type"), scalar(u"discount_type", QString()));
    n.insert(QStringLiteral("discount_amount"), scalar(u"discount_amount", zero));
    n.insert(QStringLiteral("tip"), scalar(u"tip", zero));
    n.insert(QStringLiteral("types_of_service_id"), scalar(u"types_of_service_id", zero));
    n.insert(QStringLiteral("is_delivery_mode"), scalar(u"is_delivery_mode", QString()));
    n.insert(QStringLiteral("shipping_charges"), scalar(u"shipping_charges", zero));
    n.insert(QStringLiteral("shipping_address"), scalar(u"shipping_address", QString()));

    // Fills the output list and returns an error text, or none when all is well. A missing or null
    // list is accepted as empty; a value of another type, or a single entry that is not an object,
    // is an error, so that no line or payment is lost silently.
    const auto listOfObjects = [&](QStringView key, OrderedJson& out) -> std::optional<QString> {
        out = OrderedJson::array();
        const OrderedJson* v = payload.find(key);
        if (v == nullptr || v->isNull()) {
            return std::nullopt;
        }
        if (!v->isArray()) {
            return QStringLiteral("hold %1 is not a list").arg(key);
        }
        for (const OrderedJson& item : v->items()) {
            if (!item.isObject()) {
                return QStringLiteral("hold %1 holds an entry that is not an object").arg(key);
            }
            // Only product entries are reshaped. Payments are copied with all their members,
            // because they are later stored again as they stand.
            out.append(key == u"products" ? normalizeProduct(item) : item);
        }
        return std::nullopt;
    };
    OrderedJson payments;
    if (const auto error = listOfObjects(u"payments", payments)) {
        return HoldLoad{std::nullopt, error};
    }
    OrderedJson products;
    if (const auto error = listOfObjects(u"products", products)) {
        return HoldLoad{std::nullopt, error};
    }
    n.insert(QStringLiteral("payments"), payments);
    n.insert(QStringLiteral("products"), products);
    return HoldLoad{n, std::nullopt};
}

// ---- restoring ----

QString HoldResumeService::formatCsvDecimals(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return QString();
    }
    QStringList items;
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString t = item.trimmed();
        const std::optional<double> number = parseDoubleText(t);
        // Each number gets two decimals and anything else is kept as it is, so the item count does
        // not change: "1,2.5,x" becomes "1.00,2.50,x". An empty item stays empty and keeps its
        // place.
        items << (number && !t.isEmpty() ? QString::number(*number, 'f', 2) : t);
    }
    return items.join(QLatin1Char(','));
}

// Looks up the variation name, tax rate and tax type that the held line does not carry itself. It
// cannot fail the restore: with no variation, no business or no row found, the result holds the
// line's own variation name and the struct's defaults for the rest.
QCoro::Task<EnrichedProduct> HoldResumeService::enrichProduct(OrderedJson product)
{
    EnrichedProduct e;
    e.variationName = plainText(product, u"variation_name");
    const qint64 variation = integerOr0(plainText(product, u"variation_id"));
    const qint64 business = currentBusinessId();
    if (variation == 0 || business == 0) {
        co_return e;
    }
    // The tax rate is joined with LEFT JOIN so that a product without one still returns its row,
    // with a null amount. The business id keeps a variation of another business in the same
    // database from matching.
    const QString sql = QStringLiteral(
        "SELECT v.name AS variation_name, t.amount AS amount, p.tax_type AS tax_type "
        "FROM variations v JOIN products p ON p.id = v.product_id "
        "LEFT JOIN tax_rates t ON t.id = p.tax "
        "WHERE v.id = ? AND p.business_id = ? LIMIT 1");
    const QVariantList args{variation, business};
    const DbResult<DbRows> rows = co_await m_db->getDataTable(sql, args);
    if (rows.failed || rows.value.isEmpty()) {
        co_return e;
    }
    const DbRow& row = rows.value.first();
    const QVariant name = row.value(QStringLiteral("variation_name"));
    if (!name.isNull()) {
        e.variationName = name.toString();
    }
    const QVariant amount = row.value(QStringLiteral("amount"));
    // A null amount, meaning no tax rate was joined, and an amount that is not a number both count
    // as 0.
    e.productTax = amount.isNull() ? 0 : parseDoubleText(amount.toString()).value_or(0);
    const QVariant type = row.value(QStringLiteral("tax_type"));
    e.taxType = type.isNull() ? QStringLiteral("exclusive") : type.toString();
    co_return e;
}

// Builds the map that the line factory takes. The serial passed in must be the one under which
// restoreHoldToCart stores the line's modifiers, as the serial is what ties the two together.
OrderedJson HoldResumeService::legacyProductMap(const OrderedJson& product, qint64 n,
                                            const EnrichedProduct& enriched)
{
    const std::optional<double> parsedQty = parseDoubleText(plainText(product, u"quantity").trimmed());
    // Only a quantity that cannot be parsed falls back to 1; a held quantity of 0 stays 0.
    const double q = parsedQty ? qtyNormalise(*parsedQty) : 1.0;
    const double u = parseDoubleText(plainText(product, u"unit_price")).value_or(0);
    const double priceIncTax = parseDoubleText(plainText(product, u"price_inc_tax")).value_or(u);
    const qint64 pid = integerOr0(plainText(product, u"product_id"));
    OrderedJson map = OrderedJson::object();
    map.insert(QStringLiteral("pid"), pid);
    map.insert(QStringLiteral("product_name"), plainText(product, u"product_name"));
    map.insert(QStringLiteral("product_sr_no"), n);
    map.insert(QStringLiteral("tax_id"), integerOr0(plainText(product, u"tax_rate_id")));
    map.insert(QStringLiteral("var_id"), integerOr0(plainText(product, u"variation_id")));
    // Both quantities start out equal to the held one, so a freshly resumed line shows no change
    // against the hold.
    map.insert(QStringLiteral("holdQty"), quantityValue(q));
    map.insert(QStringLiteral("quantity"), quantityValue(q));
    map.insert(QStringLiteral("for_inline_discount_calculation"), u);
    map.insert(QStringLiteral("unit_price"), u);
    map.insert(QStringLiteral("price_inc_tax"), priceIncTax);
    map.insert(QStringLiteral("product_tax"), enriched.productTax);
    map.insert(QStringLiteral("tax_type"), enriched.taxType);
    map.insert(QStringLiteral("note"), plainText(product, u"note"));
    map.insert(QStringLiteral("discount_type"), plainText(product, u"discount_type"));
    map.insert(QStringLiteral("discount_amount"), plainText(product, u"discount_amount"));
    const QString ownVariation = plainText(product, u"variation_name");
    // The name saved with the hold wins over the database's, so a variation renamed since then
    // still appears as it was when held.
    map.insert(QStringLiteral("variation_name"),
               ownVariation.isEmpty() ? enriched.variationName : ownVariation);
    // Unit price times quantity, with no discount taken off: 2.50 at a quantity of 3 gives 7.50.
    map.insert(QStringLiteral("total"), u * q);

    const QString modifierName = plainText(product, u"modifier_name");
    // The modifier keys are added only for a line with a modifier name; on a plain line they are
    // absent rather than empty. The item id and serial repeat the line's own values to tie the
    // modifiers to it.
    if (!modifierName.trimmed().isEmpty()) {
        const QString prices = formatCsvDecimals(plainText(product, u"modifier_price"));
        map.insert(QStringLiteral("item_id"), pid);
        map.insert(QStringLiteral("item_sr_no"), n);
        map.insert(QStringLiteral("modifier_name"), modifierName);
        map.insert(QStringLiteral("modifier"), plainText(product, u"modifier"));
        map.insert(QStringLiteral("modifier_set_id"), plainText(product, u"modifier_set_id"));
        map.insert(QStringLiteral("modifier_price"), prices);
        map.insert(QStringLiteral("modifier_quantity"),
                   formatCsvDecimals(plainText(product, u"modifier_quantity")));
    }

    return map;
}

namespace {

// Empties the resumed order's identity and both carts: a half-restored order must not be paid or
// held as the held one.
QCoro::Task<void> abandonResume()
{
    PreferenceStore& prefs = platform::preferences();
    // Both order id keys are blanked because the restore writes the same id to both; leaving
    // either would keep the held order's identity alive over empty carts.
    co_await prefs.setString(QStringLiteral("resumed_order_id"), QString());
    co_await prefs.setString(QStringLiteral("order_id"), QString());
    co_await sell_common::emptyCarts();
}

} // namespace

// Runs load, normalise and restore in turn. Returns none on success, else a text saying what
// failed.
QCoro::Task<std::optional<QString>> HoldResumeService::resumeOrder(QPointer<QWidget> context,
                                                                   OrderedJson entry)
{
    const HoldLoad loaded = co_await loadHoldPayload(entry);
    if (!loaded.payload) {
        if (loaded.error) {
            qWarning().noquote() << holdLog(QStringLiteral("load_error=") + *loaded.error);
        }
        co_return kLoadFailedText;
    }
    const HoldLoad normalised = normalizeHoldPayload(*loaded.payload);
    if (!normalised.payload) {
        // Up to this point nothing has been written to the preferences, so a hold that cannot be
        // loaded or normalised leaves the current order as it was. That is why only a failed
        // restore, below, calls abandonResume.
        co_return normalised.error.value_or(kLoadFailedText);
    }
    // The raw payload goes along with the normalised one because it still holds the sale note and
    // the chosen row's identity, which normalising drops.
    const std::optional<QString> failed =
        co_await restoreHoldToCart(context, *loaded.payload, *normalised.payload, entry);
    if (failed) {
        qWarning().noquote() << holdLog(QStringLiteral("restore_failed=") + *failed);
        co_await abandonResume();
    }
    co_return failed;
}

// Writes the held order over the current one in numbered steps. The JSON arguments are taken by
// value so that they live in the coroutine's own frame across its many suspensions. Returning a
// text at any step leaves the earlier writes in place; resumeOrder does the clean-up.
QCoro::Task<std::optional<QString>> HoldResumeService::restoreHoldToCart(QPointer<QWidget> context,
                                                                         OrderedJson payload,
                                                                         OrderedJson normalised,
                                                                         OrderedJson entry)
{
    // Must be noted before the first co_await. The pointer turns null if the widget is destroyed
    // during a suspension, and afterwards "no widget was given" could not be told from "the widget
    // has gone"; only the second should suppress the redraw at the end.
    const bool hadContext = !context.isNull();
    PreferenceStore& prefs = platform::preferences();

    // 1. The previous order's per-line modifier keys.
    const QString previous = prefs.getString(QStringLiteral("products")).value_or(QString());
    if (!previous.isEmpty() && previous != QLatin1String("null")) {
        const std::optional<OrderedJson> old = OrderedJson::parse(previous);
        if (old && old->isArray()) {
            // This has to run while the old product list is still stored, since its serials are
            // the only record here of which keys to remove. For serial 3 these are "3" and
            // "3price"; left behind, they could attach old modifiers to the new order's third
            // line.
            for (const OrderedJson& line : old->items()) {
                const QString serial = line.isObject() ? plainText(line, u"product_sr_no") : QString();
                if (!serial.isEmpty()) {
                    co_await prefs.remove(serial);
                    co_await prefs.remove(serial + QStringLiteral("price"));
                }
            }
        }
    }

    // 2. The previous order's lines and payments.
    co_await prefs.setString(QStringLiteral("products"), QString());
    co_await prefs.setStringList(QStringLiteral("variation"), {});
    co_await prefs.setString(QStringLiteral("payment_lines"), QString());
    co_await prefs.setString(QStringLiteral("payments"), QString());
    // An empty JSON list here, where the neighbouring keys are set to empty text.
    co_await prefs.setString(QStringLiteral("modifiers"), QStringLiteral("[]"));

    // 3. The held lines.
    QList<CartLine> lines;
    int restoredModifiers = 0;
    const OrderedJson::Array& products = normalised.value(u"products").items();
    for (int i = 0; i < static_cast<int>(products.size()); ++i) {
        const OrderedJson& product = products[static_cast<size_t>(i)];
        // Lines are renumbered from 1 in list order, whatever serials they had when held.
        const qint64 n = i + 1;
        qInfo().noquote() << holdLog(QStringLiteral("normalized_product_%1=").arg(n) + product.toJson());

        const EnrichedProduct enriched = co_await enrichProduct(product);

        const OrderedJson map = legacyProductMap(product, n, enriched);
        const QString modifierName = plainText(product, u"modifier_name");
        if (!modifierName.trimmed().isEmpty()) {
            // The names go under the bare serial and the prices under the serial plus "price". A
            // second line with modifiers "Cheese,Bacon" priced "1,0.5" stores Cheese and Bacon
            // under "2", and 1.00 and 0.50 under "2price". The prices come from the map because
            // they are already formatted there.
            co_await prefs.setStringList(QString::number(n), csvItems(modifierName));
            co_await prefs.setStringList(QString::number(n) + QStringLiteral("price"),
                                         csvItems(map.value(u"modifier_price").toString()));
            ++restoredModifiers;
        }
        // Read back from the map so that the line is built with the same normalised quantity the
        // map states, including its fallback of 1.
        const double q = map.value(u"quantity").parseDouble().value_or(1);

        const CartLine line = CartRuntime::lineFactory().fromLegacyProductMap(map, q);
        qInfo().noquote() << holdLog(QStringLiteral("legacy_map_%1=").arg(n) + map.toJson());
        qInfo().noquote() << holdLog(QStringLiteral("rebuilt_line_%1 modifiers=%2 line=")
                                         .arg(n)
                                         .arg(line.modifiers.size()) +
                                     line.toMap().toJson());
        lines << line;
    }

    // 4. Payments already taken; a part-paid split also gets its split state back, so the split
    // screen shows the paid legs and asks only for the rest.
    const OrderedJson& payments = normalised.value(u"payments");
    // With no payments both keys keep the empty text from step 2.
    if (!payments.items().empty()) {
        co_await prefs.setString(QStringLiteral("payments"), payments.toJson());
        co_await prefs.setString(QStringLiteral("payment_lines"), payments.toJson());
    }
    const OrderedJson& saleNote = payload.value(u"sale_note");
    if (saleNote.isString() && !saleNote.toString().trimmed().isEmpty()) {
        co_await prefs.setString(QStringLiteral("splitData"), saleNote.toString());
    } else {
        // The key is not among those cleared in step 2, so without this removal a previous order's
        // split would carry over into a hold that has none.
        co_await prefs.remove(QStringLiteral("splitData"));
    }

    // 5. Customer and discount.
    const QString contact = plainText(normalised, u"contact_id");
    co_await prefs.setString(QStringLiteral("cart_customer_id"), contact);
    co_await prefs.setString(QStringLiteral("customer_id"), contact);
    co_await prefs.setString(QStringLiteral("customer_name"), plainText(normalised, u"customer_name"));
    co_await prefs.setString(QStringLiteral("DiscountType"), plainText(normalised, u"discount_type"));
    co_await prefs.setDouble(QStringLiteral("Discountt_for_db"),
                             parseDoubleText(plainText(normalised, u"discount_amount")).value_or(0));

    // 6. Identity: the chosen backend row's, else the entry's.
    const auto identity = [&](QStringView selectedKey, QStringView entryKey) {
        // Tests for presence, not for content: if the chosen row has an empty invoice number,
        // empty is what is restored. Falling back to the entry field by field could combine the
        // identities of two different rows. Only loadRemoteHoldPayload adds these keys, so a local
        // hold takes its identity from the entry.
        if (payload.contains(selectedKey)) {
            return plainText(payload, selectedKey);
        }
        return entryText(entry, entryKey);
    };
    const QString localNo = identity(u"__selected_local_invoice_no", u"local_invoice_no");
    const QString orderId = identity(u"__selected_order_id", u"order_id");
    const QString invoiceNo = identity(u"__selected_invoice_no", u"invoice_no");
    qInfo().noquote() << holdLog(QStringLiteral("restoring_identity flutter_invoice_no=") + localNo +
                                 QStringLiteral(" order_id=") + orderId + QStringLiteral(" invoice_no=") +
                                 invoiceNo + QStringLiteral(" selected_row_id=") +
                                 plainText(payload, u"__selected_hold_row_id"));
    co_await prefs.setString(QStringLiteral("flutter_invoice_no"), localNo);
    co_await prefs.setString(QStringLiteral("order_id"), orderId);
    co_await prefs.setString(QStringLiteral("resumed_order_id"), orderId);
    co_await prefs.setString(QStringLiteral("invoice_no"), invoiceNo);

    // 7. Table, waiter, tip and where the hold was made.
    co_await prefs.setInt(QStringLiteral("table_id"), integerOr0(plainText(normalised, u"table_id")));
    co_await prefs.setInt(QStringLiteral("selected_waiter_id"),
                          integerOr0(plainText(normalised, u"service_staff_id")));
    co_await prefs.setDouble(QStringLiteral("tipAmount"),
                             parseDoubleText(plainText(normalised, u"tip")).value_or(0));
    const OrderedJson* offline = entry.find(u"is_offline");
    // A missing or null flag is read as "0", so the order counts as made online; any text other
    // than "0" marks it as offline.
    const QString offlineText = offline == nullptr || offline->isNull() ? QStringLiteral("0") : offline->text();
    co_await prefs.setBool(QStringLiteral("is_sell_offline"), offlineText != QLatin1String("0"));

    // 8. Service type and delivery.
    qint64 serviceId = integerOr0(plainText(normalised, u"types_of_service_id"));
    // Compared as lower-case text, so that a stored "True" counts as well as "true".
    const bool markedForDelivery =
        plainText(normalised, u"is_delivery_mode").toLower() == QLatin1String("true");
    bool deliveryMode = markedForDelivery;
    // An unmarked hold is still treated as delivery if its service type's name contains that word
    // in any case, such as "Home Delivery".
    if (!deliveryMode && serviceId > 0) {
        const QString typeSql = QStringLiteral("SELECT name FROM types_of_services WHERE id = ? LIMIT 1");
        const QVariantList typeArgs{serviceId};
        const DbResult<DbRows> type = co_await m_db->getDataTable(typeSql, typeArgs);
        // A failed read ends the restore, and resumeOrder then empties the carts; a service type
        // that is merely not found just leaves the mode off.
        if (type.failed) {
            co_return QStringLiteral("service types could not be read: ") + type.error;
        }
        deliveryMode = !type.value.isEmpty() &&
            type.value.first().value(QStringLiteral("name")).toString().toLower().contains(
                QLatin1String("delivery"));
    }
    const double shipping = parseDoubleText(plainText(normalised, u"shipping_charges")).value_or(0);
    const QString address = plainText(normalised, u"shipping_address");
    co_await prefs.setInt(QStringLiteral("types_of_service_id"), serviceId);
    co_await prefs.setDouble(QStringLiteral("Shipping"), shipping);
    co_await prefs.setString(QStringLiteral("address_line_1"), address);
    // A hold marked for delivery but naming no service type gets the lowest-numbered type with
    // "delivery" in its name, replacing the 0 written just above. If there is no such type, that 0
    // stays.
    if (serviceId < 1 && markedForDelivery) {
        const QString deliverySql = QStringLiteral(
            "SELECT id FROM types_of_services WHERE LOWER(name) LIKE '%delivery%' ORDER BY id LIMIT 1");
        const DbResult<DbRows> delivery = co_await m_db->getDataTable(deliverySql);
        if (delivery.failed) {
            co_return QStringLiteral("service types could not be read: ") + delivery.error;
        }
        if (!delivery.value.isEmpty()) {
            serviceId = integerOr0(delivery.value.first().value(QStringLiteral("id")).toString());
            co_await prefs.setInt(QStringLiteral("types_of_service_id"), serviceId);
        }
    }
    qInfo().noquote() << holdLog(QStringLiteral("restored_delivery mode=") +
                                 (deliveryMode ? QStringLiteral("true") : QStringLiteral("false")) +
                                 QStringLiteral(" service_id=%1 shipping=").arg(serviceId) +
                                 doubleText(shipping) + QStringLiteral(" address=") + address);

    // 9. The cart, with the held lines' serials.
    const qsizetype restored = lines.size();
    // Because the serials run from 1 without gaps, the line count passed here is also the highest
    // serial in use: three held lines carry 1, 2 and 3.
    const CartChange change = co_await CartRuntime::service().replaceLines(lines, restored);
    // Everything but the cart is already in the preferences by now, so this failure must be
    // returned for abandonResume to clear the order identity.
    if (change.failed()) {
        co_return QStringLiteral("the cart could not be saved");
    }

    // 10. What was restored.
    const CartState state = co_await CartRuntime::service().loadState();
    qsizetype modifierCount = 0;
    for (const CartLine& l : state.lines) {
        // Counted from the state loaded back from the cart service rather than from the lines
        // built above, so the log shows what the cart reports and can be compared with the
        // restored counts that follow.
        modifierCount += l.modifiers.size();
    }
    qInfo().noquote() << holdLog(QStringLiteral("post_replace lines=%1 modifiers=%2")
                                     .arg(state.lines.size())
                                     .arg(modifierCount));
    qInfo().noquote() << QStringLiteral("LIST OF PRODUCTS");
    qInfo().noquote() << holdLog(
        QStringLiteral("restored_products=%1 restored_modifiers=%2").arg(restored).arg(restoredModifiers));

    // 11. The register redraws its cart, unless the screen that asked has gone.
    if (!hadContext || context) {
        AppState::instance().requestPosCartReload();
    }
    co_return std::nullopt;
}
