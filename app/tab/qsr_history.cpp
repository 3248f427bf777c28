/*
 * Walks the quick-service register back through recorded sales. Each qsrGoBack asks the server for
 * the one sale at the current history position, rebuilds its lines from the local catalogue,
 * writes them to the legacy cart, the cart service and the preference store, and then puts them
 * into the register state. The position moves on only in applyRecalledSale, so a step that fails
 * asks for the same page next time. The viewing flag set there is what refusePastSale and
 * qsrStartFreshIfViewingHistory test. Inner steps report failure as text, which qsrGoBack turns
 * into a log line and a toast.
 */
#include "tab/qsr_history.h"

#include "Local_db/local_db.h"
#include "cart/qty.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/cart_line_factory.h"
#include "functions/common_functions.h"
#include "helpers/legacy_cart.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_payments.h"
#include "tab/qsr_resets.h"
#include "tab/register_controller.h"
#include "tab/register_hold_print.h"
#include "tab/register_request.h"
#include "tab/register_totals.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QUrlQuery>

#include <cmath>

namespace qsr_history {

namespace {

PreferenceStore& historyPrefs()
{
    return platform::preferences();
}

// A JSON number or numeric text as an integer; 0 for anything else.
qint64 wholeOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        // The cast cuts the fraction off, so 12.9 gives 12. Infinity and NaN are caught first
        // because casting them to an integer is undefined.
        const double d = v.toDouble();
        return std::isfinite(d) ? static_cast<qint64>(d) : 0;
    }
    if (v.isString()) {
        return parseIntText(v.toString()).value_or(0);
    }
    return 0;
}

// A JSON number or numeric text; 0 for anything else.
double amountOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    if (v.isString()) {
        return parseDoubleText(v.toString()).value_or(0);
    }
    return 0;
}

// A value as text: a string as it is, a whole number without decimals, empty when missing.
QString textOf(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Ids arrive as JSON numbers, and below 1e15 a double holds whole numbers exactly. Going
        // through an integer prints 120045678 digit for digit, where QString::number on the double
        // would give 1.20046e+08 with its default six significant digits.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15) {
            return QString::number(static_cast<qint64>(d));
        }
        return QString::number(d);
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return {};
}

OrderedJson quantityJson(double q)
{
    // Whole quantities are stored as integers, so 2.0 becomes 2 while 1.5 stays a fraction.
    // llround is used because a plain cast would cut a value just below 2 down to 1.
    if (qtyIsWhole(q)) {
        return OrderedJson(static_cast<qint64>(std::llround(q)));
    }
    return OrderedJson(q);
}

// The value as it came, or the text "0" when missing.
OrderedJson valueOrZeroText(const QJsonValue& v)
{
    // Only a missing or null value becomes "0"; an empty string or a numeric 0 passes through
    // unchanged and keeps its own type.
    if (v.isUndefined() || v.isNull()) {
        return OrderedJson(QStringLiteral("0"));
    }
    return OrderedJson::fromVariant(v.toVariant());
}

// The inner join drops a product without a variation, so its line counts as not in the catalogue.
// The left join keeps a product without a tax rate, whose null rate then reads as 0. The text ends
// inside the WHERE clause so that lookUpProduct can append a variation condition, a LIMIT or both.
const QString kProductLookup = QStringLiteral(
    "SELECT p.name AS product_name, p.tax_type AS tax_type, v.name AS variation_name, "
    "tr.amount AS tax_rate FROM products AS p "
    "INNER JOIN variations AS v ON v.product_id = p.id "
    "LEFT JOIN tax_rates AS tr ON tr.id = p.tax WHERE p.id = ?");

// The catalogue entry of a main line: restricted to its variation when it names one, else (or
// when that variation is gone) the product's first. None when the product is not in the
// catalogue; a failed read is an error.
QCoro::Task<std::optional<CatalogueEntry>> lookUpProduct(qint64 productId, qint64 variationId,
                                                         QString* error)
{
    LocalDB db;
    DbResult<DbRows> rows;
    if (variationId >= 1) {
        const QString sql = kProductLookup + QStringLiteral(" AND v.id = ? LIMIT 1");
        const QVariantList args{productId, variationId};
        rows = co_await db.getDataTable(sql, args);
    }
    // Reached with an empty result when the named variation matched nothing, and also when no
    // variation was named, which relies on a fresh DbResult being empty and not failed. A failed
    // first read skips this query, so the error is reported and not covered up by a second
    // attempt.
    if (!rows.failed && rows.value.isEmpty()) {
        const QString sql = kProductLookup + QStringLiteral(" LIMIT 1");
        const QVariantList args{productId};
        rows = co_await db.getDataTable(sql, args);
    }
    if (rows.failed) {
        *error = QStringLiteral("the catalogue could not be read");
        co_return std::nullopt;
    }
    // An unknown product and a failed read both answer none. The caller can tell them apart only
    // by `error`, which stays empty here.
    if (rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow row = rows.value.constFirst();
    CatalogueEntry entry;
    entry.productName = row.value(QStringLiteral("product_name")).toString();
    entry.variationName = row.value(QStringLiteral("variation_name")).toString();
    entry.taxRate = row.value(QStringLiteral("tax_rate")).toDouble();
    entry.taxType = row.value(QStringLiteral("tax_type")).toString();
    co_return entry;
}

// A modifier's name: its variation's, else its product's, else "Modifier".
QCoro::Task<QString> modifierName(qint64 productId, qint64 variationId)
{
    LocalDB db;
    if (variationId >= 1) {
        const QString sql = QStringLiteral("SELECT name FROM variations WHERE id = ? LIMIT 1");
        const QVariantList args{variationId};
        const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
        // Unlike in lookUpProduct, a failed read counts as not found: the search moves on to the
        // product and then to the fixed word, so a missing modifier name never stops the recall. A
        // row that is found ends the search even when its name is empty.
        if (!rows.failed && !rows.value.isEmpty()) {
            const QString name = rows.value.constFirst().value(QStringLiteral("name")).toString();
            co_return name;
        }
    }
    if (productId > 0) {
        const QString sql = QStringLiteral("SELECT name FROM products WHERE id = ? LIMIT 1");
        const QVariantList args{productId};
        const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
        if (!rows.failed && !rows.value.isEmpty()) {
            const QString name = rows.value.constFirst().value(QStringLiteral("name")).toString();
            co_return name;
        }
    }
    const QString fallback = QStringLiteral("Modifier");
    co_return fallback;
}

// The sale's lines as legacy line maps: the main lines found in the catalogue, each with its
// modifiers joined in. None (and why in `error`) when the catalogue cannot be read.
QCoro::Task<std::optional<OrderedJson::Array>> rebuildLines(QJsonArray sellLines, QString* error)
{
    OrderedJson::Array lines;
    // Maps a sale line's id to its index in `lines`. The first pass fills it completely before the
    // second pass joins modifiers, so a modifier finds its main line even when the sale lists it
    // earlier.
    QHash<qint64, int> positionOfLine;
    for (const QJsonValue& value : sellLines) {
        const QJsonObject line = value.toObject();
        // A line with a non-empty children_type is treated as a modifier and waits for the second
        // pass.
        if (!textOf(line.value(QStringLiteral("children_type"))).isEmpty()) {
            continue;
        }
        const qint64 productId = wholeOf(line.value(QStringLiteral("product_id")));
        const qint64 variationId = wholeOf(line.value(QStringLiteral("variation_id")));
        const std::optional<CatalogueEntry> entry =
            co_await lookUpProduct(productId, variationId, error);
        // Only a failed read fills `error`, and it ends the whole rebuild, since going on would
        // present a sale with lines missing for a passing reason. A product that is merely unknown
        // is skipped below.
        if (!error->isEmpty()) {
            co_return std::nullopt;
        }
        if (!entry) {
            qInfo().noquote() << QStringLiteral("[QSR_HISTORY] line of product %1 is not in the "
                                                "catalogue — left out")
                                     .arg(productId);
            continue;
        }
        // Serials count the lines kept, not the lines received. With three main lines whose second
        // is unknown to the catalogue, the third gets serial 2 and index 1, so the numbering has
        // no gaps.
        const int serial = static_cast<int>(lines.size()) + 1;
        positionOfLine.insert(wholeOf(line.value(QStringLiteral("id"))), serial - 1);
        lines.push_back(recalledLine(line, *entry, serial));
    }
    for (const QJsonValue& value : sellLines) {
        const QJsonObject line = value.toObject();
        if (textOf(line.value(QStringLiteral("children_type"))).isEmpty()) {
            continue;
        }
        // The parent is read from parent_sell_line_id, and parent_id is tried only when that key
        // is missing or null; a value that is present but unreadable becomes 0 and does not fall
        // back.
        QJsonValue parent = line.value(QStringLiteral("parent_sell_line_id"));
        if (parent.isUndefined() || parent.isNull()) {
            parent = line.value(QStringLiteral("parent_id"));
        }
        const qint64 parentId = wholeOf(parent);
        // When a main line was left out for lack of a catalogue entry, its modifiers have nothing
        // to join and are dropped with it.
        if (!positionOfLine.contains(parentId)) {
            continue;
        }
        const QString name = co_await modifierName(wholeOf(line.value(QStringLiteral("product_id"))),
                                                   wholeOf(line.value(QStringLiteral("variation_id"))));
        // The modifier is joined into the stored map in place. This pass adds nothing to `lines`,
        // so the indexes recorded earlier still hold.
        addRecalledModifier(lines[std::size_t(positionOfLine.value(parentId))], name,
                            line.value(QStringLiteral("unit_price_inc_tax")));
    }
    co_return lines;
}

// The customer's name from the books, or "Walk-In" on any failure.
QCoro::Task<QString> customerNameOf(QJsonValue contactId)
{
    QString name = kWalkIn;
    // Only a whole number goes into the path.
    qint64 id = 0;
    // Text must parse as an integer as a whole, so nothing from the sale reaches the request path
    // unchecked; the path is built from the parsed number and not from the text.
    if (contactId.isString()) {
        const std::optional<qint64> parsed = parseIntText(contactId.toString());
        if (!parsed) {
            co_return name;
        }
        id = *parsed;
    } else if (contactId.isDouble()) {
        const double d = contactId.toDouble();
        if (!std::isfinite(d) || d != std::floor(d)) {
            co_return name;
        }
        id = static_cast<qint64>(d);
    } else if (!contactId.isUndefined() && !contactId.isNull()) {
        co_return name;
    }
    // A missing or null contact arrives here with id 0 and is still asked for. A fraction such as
    // 12.5, unreadable text or another JSON type has already answered "Walk-In" without a request.
    const QString path = QStringLiteral("contactapi/") + QString::number(id);
    const RegisterAnswer answer = co_await RegisterRequest::get(path, QUrlQuery());
    if (!answer.ok()) {
        qInfo().noquote() << QStringLiteral("[QSR_HISTORY] contact look-up failed: ") + answer.failure();
        co_return name;
    }
    // No parse check is needed: a body that is not an object with a `data` list yields an empty
    // array, and the name stays "Walk-In".
    const QJsonArray data =
        QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("data")).toArray();
    const QJsonValue found = data.isEmpty() ? QJsonValue() : data.first().toObject().value(QStringLiteral("name"));
    if (found.isString() && !found.toString().isEmpty()) {
        name = found.toString();
    }
    co_return name;
}

void setLoading(const Controller& c, bool on)
{
    // Once the register is no longer shown the flag is written without update(). It still has to
    // be cleared then, because a flag left on makes qsrGoBack return at once.
    if (c->isShown()) {
        c->update([c, on] { c->state().qsrHistoryLoading = on; });
    } else {
        c->state().qsrHistoryLoading = on;
    }
}

// The outcome of one fetch of the sale list.
struct Page {
    std::optional<QJsonObject> sale; // none: no older sale
    QString error;                    // not empty: the fetch failed
};

// With one sale per page and the newest first, the page number is the sale's place in the history:
// page 3 is the third newest sale. A failed fetch leaves `sale` empty just as the end of the
// history does, so callers must look at `error` first.
QCoro::Task<Page> fetchPage(int page)
{
    // Without a stored location the first one, id 1, is asked for.
    const qint64 location = historyPrefs().getInt(QStringLiteral("location_id")).value_or(1);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("location_id"), QString::number(location));
    query.addQueryItem(QStringLiteral("order_by_date"), QStringLiteral("desc"));
    query.addQueryItem(QStringLiteral("per_page"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    const QString path = QStringLiteral("sell");
    const RegisterAnswer answer = co_await RegisterRequest::get(path, query);
    Page out;
    if (!answer.ok()) {
        out.error = answer.failure();
        co_return out;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        out.error = QStringLiteral("the sale list is not a JSON object");
        co_return out;
    }
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    // Missing data, null and an empty list all mean that no older sale exists, which is not an
    // error. Anything else has to be a list that begins with an object, or the answer is reported
    // as malformed.
    if (data.isUndefined() || data.isNull() || (data.isArray() && data.toArray().isEmpty())) {
        co_return out;
    }
    if (!data.isArray() || !data.toArray().first().isObject()) {
        out.error = QStringLiteral("the sale list's data is not a list of sales");
        co_return out;
    }
    out.sale = data.toArray().first().toObject();
    co_return out;
}

// Writes the recalled sale into the order blackboard and the carts.
QCoro::Task<void> storeRecalledSale(QJsonObject sale, OrderedJson::Array lines, QString invoiceNo,
                                    QString customerName)
{
    // The legacy cart is emptied before it is refilled, so the order that was on the register does
    // not mix with the recalled lines. The canonical lines and the variation ids are collected in
    // the same loop and therefore keep the order of `lines`.
    LegacyCart& legacy = LegacyCart::instance();
    legacy.deleteAllCart();
    QList<CartLine> canonical;
    QStringList variations;
    const CartLineFactory factory;
    for (const OrderedJson& line : lines) {
        // A quantity that cannot be read counts as 1, the same fallback recalledQuantity uses, and
        // the one value goes to both carts so they agree.
        const double quantity = qtyParse(line.value(u"quantity").toVariant(), 1.0);
        legacy.addToCart(line.value(u"product_sr_no").parseInt().value_or(0),
                         line.value(u"product_name").toString(),
                         line.value(u"unit_price").parseDouble().value_or(0), quantity);
        canonical << factory.fromLegacyProductMap(line, quantity);
        variations << line.value(u"var_id").text();
    }
    // rebuildLines numbers its lines from 1 without gaps, so the line count is also the highest
    // serial: four lines end with serial 4.
    const qint64 lastSerial = static_cast<qint64>(lines.size());
    co_await CartRuntime::service().replaceLines(canonical, lastSerial);

    PreferenceStore& prefs = historyPrefs();
    // The recalled sale's own id is stored as the current order, the resumed order and, further
    // down, the last transaction, so these keys all point at the same sale.
    const QString id = textOf(sale.value(QStringLiteral("id")));
    co_await prefs.setString(QStringLiteral("products"), OrderedJson::array(lines).toJson());
    co_await prefs.setString(QStringLiteral("order_id"), id);
    co_await prefs.setString(QStringLiteral("resumed_order_id"), id);
    co_await prefs.setString(QStringLiteral("qsr_history_view"), QStringLiteral("1"));
    co_await prefs.setString(QStringLiteral("flutter_invoice_no"),
                             textOf(sale.value(QStringLiteral("flutter_invoice_no"))));
    co_await prefs.setString(QStringLiteral("invoice_no"), invoiceNo);
    // The payment marks are removed because they may belong to the order that was on the register
    // before, and nothing here writes new ones for the recalled sale.
    co_await prefs.remove(QStringLiteral("is_already_paid"));
    co_await prefs.remove(QStringLiteral("is_partial_paid"));
    co_await prefs.remove(QStringLiteral("is_due"));
    co_await prefs.setStringList(QStringLiteral("variation"), variations);
    // Despite its key, this stores the legacy cart's item count and not an amount of money, so it
    // has to come after the lines were added.
    co_await prefs.setString(QStringLiteral("total"), QString::number(legacy.getCartItemCount()));
    co_await prefs.setString(QStringLiteral("customer_name"), customerName);
    co_await prefs.setString(qsr_payments::kLastTxIdKey, id);
    co_await prefs.setString(qsr_payments::kLastTxModeKey, QStringLiteral("online"));

    const qint64 serviceId = wholeOf(sale.value(QStringLiteral("types_of_service_id")));
    QString address = textOf(sale.value(QStringLiteral("address")));
    // With neither address present an empty text is written below, which also replaces the address
    // of the previous order. A missing shipping charge or tip is stored as 0 for the same effect.
    if (address.isEmpty()) {
        address = textOf(sale.value(QStringLiteral("shipping_address")));
    }
    co_await prefs.setInt(QStringLiteral("types_of_service_id"), serviceId);
    co_await prefs.setDouble(QStringLiteral("Shipping"),
                             amountOf(sale.value(QStringLiteral("shipping_charges"))));
    co_await prefs.setString(QStringLiteral("address_line_1"), address);
    co_await prefs.setDouble(QStringLiteral("tipAmount"), amountOf(sale.value(QStringLiteral("tip"))));
}

// One step: the sale fetched, rebuilt and put on the register. Answers why it failed, empty when
// it did not.
QCoro::Task<QString> stepBack(Controller c, QPointer<QWidget> context)
{
    // Read once before the first wait, so the fetch and the closing log line name the same page.
    const int page = c->state().qsrHistoryPosition;
    const Page fetched = co_await fetchPage(page);
    if (!fetched.error.isEmpty()) {
        co_return fetched.error;
    }
    // The end of the history is not a failure, so the answer is empty and the sale on show stays.
    // The exhausted flag makes later calls of qsrGoBack return without a request.
    if (!fetched.sale) {
        if (c->isShown()) {
            c->update([c] { c->state().qsrHistoryExhausted = true; });
            CommonFunctions::toastMsg(kNoMoreHistoryText, context.data());
        }
        co_return QString();
    }
    // The customer, the lines and the service type are all looked up before storeRecalledSale
    // writes anything. An unreadable catalogue therefore leaves the carts and the stored keys as
    // they were.
    const QJsonObject sale = *fetched.sale;
    const QString invoiceNo = textOf(sale.value(QStringLiteral("invoice_no")));
    const QString customerName = co_await customerNameOf(sale.value(QStringLiteral("contact_id")));

    QString error;
    const std::optional<OrderedJson::Array> lines =
        co_await rebuildLines(sale.value(QStringLiteral("sell_lines")).toArray(), &error);
    if (!lines) {
        co_return error;
    }
    // A failed look-up of the service type leaves delivery mode off.
    const std::optional<bool> serviceIsDelivery = co_await RegisterTotals::isDeliveryServiceType(
        wholeOf(sale.value(QStringLiteral("types_of_service_id"))));
    const bool delivery = serviceIsDelivery.value_or(false);
    // From here on the carts and the stored keys hold the past sale, even if the register is no
    // longer shown. In that case the state below is not touched and the position does not move.
    co_await storeRecalledSale(sale, *lines, invoiceNo, customerName);
    qInfo().noquote() << QStringLiteral("[QSR_HISTORY] recalled sale %1 (%2 lines) page=%3")
                             .arg(textOf(sale.value(QStringLiteral("id"))))
                             .arg(lines->size())
                             .arg(page);

    if (c->isShown()) {
        RecalledView view;
        for (const OrderedJson& line : *lines) {
            view.lines << line.toVariant();
        }
        view.invoiceNo = invoiceNo;
        view.customerName = customerName;
        view.tip = amountOf(sale.value(QStringLiteral("tip")));
        view.delivery = delivery;
        // This update also advances the history position, so it must run once per recalled sale; a
        // second run would skip one.
        c->update([c, view] { applyRecalledSale(c->state(), view); });
        // A tip of 3.5 becomes the text 3.50, and a tip of zero or less leaves the field empty.
        c->state().tipText = view.tip > 0 ? QString::number(view.tip, 'f', 2) : QString();
        // The charge is asked for last, when the recalled lines, tip and delivery mode have
        // replaced those of the previous order.
        co_await qsr_charge::qsrGetChargeAmount(c);
    }
    co_return QString();
}

} // namespace

double recalledQuantity(const QJsonValue& value)
{
    // Only an absent quantity turns into 1. A recorded 0 is a value of its own and gives a line
    // total of 0.
    if (value.isUndefined() || value.isNull()) {
        return 1;
    }
    return qtyNormalise(qtyParse(value.toVariant(), 1.0));
}

OrderedJson recalledLine(const QJsonObject& sellLine, const CatalogueEntry& entry, int serial)
{
    const double quantity = recalledQuantity(sellLine.value(QStringLiteral("quantity")));
    const double unit = amountOf(sellLine.value(QStringLiteral("unit_price_before_discount")));
    // The total uses the price before discount: 2 at 4.50 gives 9.00 in both `total` and
    // `paid_product`, whatever discount the line carries in its discount fields.
    const double total = unit * quantity;
    const QString taxType = entry.taxType.isEmpty() ? QStringLiteral("exclusive") : entry.taxType;
    // A sale line stores ids and prices, while the names, tax rate and tax type come from the
    // catalogue entry and so are today's values. The two modifier fields start as empty text
    // because addRecalledModifier takes that to mean no modifier yet.
    return OrderedJson::object({
        {QStringLiteral("sell_line_id"), OrderedJson(wholeOf(sellLine.value(QStringLiteral("id"))))},
        {QStringLiteral("pid"), OrderedJson(wholeOf(sellLine.value(QStringLiteral("product_id"))))},
        {QStringLiteral("product_name"), OrderedJson(entry.productName)},
        {QStringLiteral("product_sr_no"), OrderedJson(serial)},
        {QStringLiteral("var_id"), OrderedJson(textOf(sellLine.value(QStringLiteral("variation_id"))))},
        {QStringLiteral("tax_id"), OrderedJson(wholeOf(sellLine.value(QStringLiteral("tax_id"))))},
        {QStringLiteral("for_inline_discount_calculation"), OrderedJson(unit)},
        {QStringLiteral("unit_price"), OrderedJson(unit)},
        {QStringLiteral("price_inc_tax"),
         OrderedJson(amountOf(sellLine.value(QStringLiteral("unit_price_inc_tax"))))},
        {QStringLiteral("product_tax"), OrderedJson(entry.taxRate)},
        {QStringLiteral("tax_type"), OrderedJson(taxType)},
        {QStringLiteral("note"), OrderedJson(textOf(sellLine.value(QStringLiteral("sell_line_note"))))},
        {QStringLiteral("discount_type"),
         valueOrZeroText(sellLine.value(QStringLiteral("line_discount_type")))},
        {QStringLiteral("discount_amount"),
         valueOrZeroText(sellLine.value(QStringLiteral("line_discount_amount")))},
        {QStringLiteral("variation_name"), OrderedJson(entry.variationName)},
        {QStringLiteral("quantity"), quantityJson(quantity)},
        {QStringLiteral("total"), OrderedJson(total)},
        {QStringLiteral("paid_product"), OrderedJson(total)},
        {QStringLiteral("modifier_price"), OrderedJson(QString())},
        {QStringLiteral("modifier_name"), OrderedJson(QString())},
    });
}

void addRecalledModifier(OrderedJson& mainLine, const QString& name, const QJsonValue& unitPrice)
{
    // Both fields are comma-separated lists filled side by side. Cheese at 1.5 followed by Bacon
    // at 2 gives the prices "1.50,2.00" and the names "Cheese,Bacon". An unreadable price adds
    // 0.00, so the price list keeps an entry for each modifier.
    const QString price = QString::number(amountOf(unitPrice), 'f', 2);
    const auto joined = [&mainLine](const QString& key, const QString& added) {
        const QString before = mainLine.value(key).text();
        mainLine.insert(key, OrderedJson(before.isEmpty() ? added : before + QLatin1Char(',') + added));
    };
    joined(QStringLiteral("modifier_price"), price);
    joined(QStringLiteral("modifier_name"), name);
}

void applyRecalledSale(RegisterState& s, const RecalledView& view)
{
    // The lines replace what was shown. Discount and points are set to zero because they would
    // otherwise carry over from the previous order.
    s.cartLineMaps = view.lines;
    s.discountAmount = 0;
    s.tipAmount = view.tip;
    s.redeemedPointsAmount = 0;
    s.isDeliveryMode = view.delivery;
    s.qsrHistoryLabel = QStringLiteral("#") + view.invoiceNo;
    // The default name is compared by its text, so a contact really called "Walk-In" is shown as
    // no customer too.
    s.qsrHistoryCustomer =
        (view.customerName == kWalkIn || view.customerName.isEmpty()) ? QString() : view.customerName;
    s.qsrViewingHistory = true;
    // The position starts at 1 and is the page fetched next: after the newest sale is recalled it
    // is 2, the page of the sale before it.
    s.qsrHistoryPosition += 1;
}

QCoro::Task<void> qsrGoBack(Controller c, QPointer<QWidget> context)
{
    if (c->state().qsrHistoryLoading || c->state().qsrHistoryExhausted) {
        co_return;
    }
    // Position 1 means that no sale has been recalled yet, so later steps skip the look-up of
    // unsent sales. The announcement gives no answer that is used here; the step back goes on
    // after it.
    if (c->state().qsrHistoryPosition == 1) {
        const QVariantList unsent = co_await register_actions::unsentSaleRows();
        if (!unsent.isEmpty() && c->isShown()) {
            co_await register_actions::announceUnsentBeforeHistory(c, context, unsent);
        }
    }
    setLoading(c, true);
    const QString error = co_await stepBack(c, context);
    if (!error.isEmpty()) {
        // The detailed reason goes to the log only, and the cashier gets one fixed text for every
        // kind of failure.
        qWarning().noquote() << QStringLiteral("_qsrGoBack error: ") + error;
        if (c->isShown()) {
            CommonFunctions::toastMsg(kLoadFailedText, context.data());
        }
    }
    // stepBack answers with text on failure, so this line is reached after a recalled sale, a
    // failed step and the end of the history alike.
    setLoading(c, false);
}

QCoro::Task<void> qsrStartFreshIfViewingHistory(Controller c, QPointer<QWidget> context)
{
    if (!c->state().qsrViewingHistory) {
        co_return;
    }
    // Logged before the reset, while the label still names the recalled order.
    qInfo().noquote() << QStringLiteral("[QSR_HISTORY] new item rung while viewing recalled order ") +
                             c->state().qsrHistoryLabel +
                             QStringLiteral(" — clearing it and starting a fresh order");
    co_await qsr_resets::runQsrHardReset(c, context, true, false);
    // Cleared only after the reset has finished, so refusePastSale keeps refusing while the past
    // sale is still being removed.
    c->state().qsrViewingHistory = false;
    if (c->isShown()) {
        CommonFunctions::toastMsg(kFreshOrderText, context.data());
    }
}

bool refusePastSale(const Controller& c, QWidget* context)
{
    // Nothing is changed here, so a caller that gets true must stop by itself, as qsrHold does
    // before it reads the order.
    if (!c->state().qsrViewingHistory) {
        return false;
    }
    qInfo().noquote() << QStringLiteral("[QSR_HISTORY] refused on recalled order ") +
                             c->state().qsrHistoryLabel;
    CommonFunctions::toastMsg(kPastSaleText, context);
    return true;
}

} // namespace qsr_history
