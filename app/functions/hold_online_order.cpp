// Holding an accepted online order: the books' sale becomes a held order of this till.
#include "Local_db/local_db.h"
#include "Local_db/server_db.h"
#include "functions/client_server_helper.h"
#include "functions/hold_record.h"
#include "functions/hold_sale.h"
#include "functions/local_invoice_no.h"
#include "functions/sell_common.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/walk_in_contact.h"
#include "services/terminal_identity.h"
#include "tab/register_request.h"
#include "utils/money.h"

#include <QDebug>

namespace {


// An absent key and a JSON null both come back as an empty string, so callers need one emptiness
// check; other values come back as their text.
QString lineText(const OrderedJson& line, QStringView key)
{
    const OrderedJson* v = line.find(key);
    return v == nullptr || v->isNull() ? QString() : v->text();
}

// Copies the value with its JSON type kept, where lineText would turn a number into text; an
// absent key gives a default OrderedJson.
OrderedJson lineValue(const OrderedJson& line, QStringView key)
{
    const OrderedJson* v = line.find(key);
    return v == nullptr ? OrderedJson() : *v;
}

// Why a request did not succeed; none when the books took it.
std::optional<QString> failureOf(const HttpAnswer& a)
{
    // The outcome is judged before the status, because a status means something only once an
    // answer has come. A 204 passes, while a 302 gives "status 302".
    if (a.outcome == HttpAnswer::Outcome::TimedOut) {
        return QStringLiteral("timed out");
    }
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        return a.error;
    }
    if (a.status < 200 || a.status > 299) {
        return QStringLiteral("status %1").arg(a.status);
    }
    return std::nullopt;
}

// The parameters are taken by value: the coroutine suspends at the send, and copies in its frame
// stay valid where a reference could dangle.
QCoro::Task<std::optional<QString>> sendOnline(QByteArray verb, QString path, OrderedJson body)
{
    const HttpAnswer a =
        co_await RegisterRequest::send(verb, RegisterRequest::urlFor(path), body.toJson().toUtf8());
    co_return failureOf(a);
}

// The client till's writes to the books and to its server till, as one guarded block.
QCoro::Task<std::optional<QString>> clientDualUpdate(QString orderId, OrderedJson sellsBody, OrderedJson store,
                                                     QVariantList serverRow)
{
    // The steps run in a fixed order and the first failure ends the block: the later writes are
    // skipped and the earlier ones stand. The returned text names the step, for example "sell
    // update status 500".
    std::optional<QString> failed = co_await sendOnline("PUT", QStringLiteral("sell/") + orderId, sellsBody);
    if (failed) {
        co_return QStringLiteral("sell update ") + *failed;
    }
    failed = co_await sendOnline("POST", QStringLiteral("store-hold-sell"), store);
    if (failed) {
        co_return QStringLiteral("hold record ") + *failed;
    }
    qInfo().noquote() << QStringLiteral("✅ CLIENT: Cloud servers updated successfully");
    const DbResult<QString> server = ClientServerHelper::getLocalServerUrl();
    if (server.failed) {
        co_return server.error;
    }
    ServerDB db(server.value);
    // serverRow must hold nine values in the order of the placeholders: hold number, summary text,
    // order id, invoice number, location, business, table, contact, waiter. The literals fill
    // is_suspended, is_offline and is_sent. OR REPLACE overwrites a row that collides on a unique
    // key instead of failing.
    const QString sql = QStringLiteral(
        "INSERT OR REPLACE INTO hold_sales_local (flutter_invoice_no, hold_sell_json, is_suspended, order_id, "
        "invoice_no, location_id, business_id, is_offline, table_no, contact_no, is_sent, waiter_name) "
        "VALUES (?, ?, 1, ?, ?, ?, ?, 0, ?, ?, 1, ?)");
    const DbResult<std::optional<qint64>> r = co_await db.insertToDB(sql, serverRow);
    if (r.failed) {
        co_return r.error;
    }
    qInfo().noquote() << QStringLiteral("✅ CLIENT: Local server updated for real-time sharing");
    co_return std::nullopt;
}

OrderedJson tableBody(const QString& tableId)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("table_id"), tableId);
    body.insert(QStringLiteral("table_status"), QStringLiteral("occupied"));
    return body;
}

} // namespace

// Builds one line of the held order from one line of the online order, with the product name
// supplied by the caller. A tax id or discount that cannot be read makes the whole line fail: none
// is returned and *error holds the reason, so error must point to a string.
std::optional<OrderedJson> HoldSaleClass::onlineHoldLine(const OrderedJson& line, const QString& productName,
                                                         QString* error)
{
    const QString taxText = lineText(line, u"tax_id");
    qint64 taxId = 0;
    // A missing, empty or "null" tax id leaves taxId at 0, which below means that no tax_rate_id
    // key is written; other text must parse as a whole number.
    if (!taxText.isEmpty() && taxText != QLatin1String("null")) {
        const std::optional<qint64> parsed = parseIntText(taxText);
        if (!parsed) {
            *error = QStringLiteral("the tax id \"%1\" of a line is not a whole number").arg(taxText);
            return std::nullopt;
        }
        taxId = *parsed;
    }
    // Blank means no discount and ends up as "0.00"; "2.5" becomes "2.50" in the two-decimal text
    // written below.
    const QString discountText = lineText(line, u"discount_amount").trimmed();
    double discount = 0;
    if (!discountText.isEmpty()) {
        const std::optional<double> parsed = parseDoubleText(discountText);
        if (!parsed) {
            *error = QStringLiteral("the discount \"%1\" of a line is not a number").arg(discountText);
            return std::nullopt;
        }
        discount = *parsed;
    }
    OrderedJson h = OrderedJson::object();
    // The ordered quantity goes under both updated_qty and quantity, with the JSON type it came
    // with; product_id in contrast is turned into text.
    h.insert(QStringLiteral("updated_qty"), lineValue(line, u"quantity"));
    h.insert(QStringLiteral("product_id"), lineText(line, u"product_id"));
    h.insert(QStringLiteral("product_name"), productName);
    if (taxId != 0) {
        h.insert(QStringLiteral("tax_rate_id"), taxId);
    }
    h.insert(QStringLiteral("variation_id"), lineValue(line, u"var_id"));
    h.insert(QStringLiteral("variation_name"), lineText(line, u"variation_name"));
    h.insert(QStringLiteral("quantity"), lineValue(line, u"quantity"));
    h.insert(QStringLiteral("unit_price"), lineValue(line, u"unit_price"));
    h.insert(QStringLiteral("price_inc_tax"), lineValue(line, u"price_inc_tax"));
    const QString discountType = lineText(line, u"discount_type");
    h.insert(QStringLiteral("discount_type"), discountType.isEmpty() ? OrderedJson() : OrderedJson(discountType));
    h.insert(QStringLiteral("discount_amount"), QString::number(discount, 'f', 2));
    h.insert(QStringLiteral("note"), lineText(line, u"note"));
    // These keys are written in each case, as empty text when the order has none, whereas the keys
    // of the next loop are left out when absent.
    for (const char* key : {"modifier_name", "modifier", "modifier_set_id", "modifier_price", "modifier_quantity"}) {
        const QString k = QString::fromLatin1(key);
        h.insert(k, lineText(line, k));
    }
    for (const char* key : {"line_location_id", "so_line_id"}) {
        const QString k = QString::fromLatin1(key);
        if (line.contains(k)) {
            h.insert(k, line.value(k));
        }
    }
    return h;
}

// Checks and names the lines, numbers the hold, builds the sale and the hold record, sends both,
// then marks the table occupied. Returns none on success and otherwise the reason as text. The
// line checks and the numbering come before the first request, so a refused line changes nothing
// at the books. Some later failures are only logged, depending on the role of the till.
QCoro::Task<std::optional<QString>> HoldSaleClass::holdOnlineOrderFunction(
    OrderedJson products, QString orderId, QString invoiceNo, QList<QVariant> variationIds, QString contactId,
    double amount, QString tableId, QString paymentMethod, std::optional<QString> paymentStatus)
{
    PreferenceStore& prefs = platform::preferences();
    const qint64 bid = sell_common::storedInteger(prefs, QStringLiteral("bid")).value_or(1);
    const qint64 location = sell_common::storedInteger(prefs, QStringLiteral("location_id")).value_or(0);
    QString status = paymentStatus.value_or(QString()).trimmed();
    // A missing, blank or "null" status counts as "due". The lower-casing that follows lets "Paid"
    // match the "paid" test further down.
    if (status.isEmpty() || status == QLatin1String("null")) {
        status = QStringLiteral("due");
    }
    status = status.toLower();
    const std::optional<qint64> order = parseIntText(orderId.trimmed());
    if (!order) {
        co_return QStringLiteral("the online order's id \"%1\" is not a whole number").arg(orderId);
    }

    // The lines, named from this till's catalogue.
    OrderedJson lines = OrderedJson::array();
    const OrderedJson::Array& items = products.items();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const OrderedJson& line = items[static_cast<size_t>(i)];
        // variationIds runs parallel to products by position: entry 2 belongs to the third line. A
        // shorter list binds an invalid QVariant for the lines beyond its end.
        const QVariant variation = i < variationIds.size() ? variationIds[i] : QVariant();
        const QVariantList args{bid, variation};
        const DbResult<DbRows> rows = co_await m_db->getDataTable(hold_record::variationRowSql(), args);
        // One line without a catalogue row stops the entire hold, because the held line takes its
        // product name from that row.
        if (rows.failed || rows.value.isEmpty()) {
            co_return QStringLiteral("variation %1 of the online order is not in the catalogue")
                .arg(variation.toString());
        }
        const DbRow& row = rows.value.first();
        qInfo().noquote() << QStringLiteral("[HOLD_FUNCTION_DEBUG] online order variation row: ") +
                OrderedJson::fromVariant(QVariant(row)).toJson();
        QString error;
        const std::optional<OrderedJson> held =
            onlineHoldLine(line, row.value(QStringLiteral("product_name")).toString(), &error);
        if (!held) {
            co_return error;
        }
        lines.append(*held);
        // Each pass overwrites both preferences, so after the loop they hold the values of the
        // last line.
        co_await prefs.setString(QStringLiteral("note"), lineText(line, u"note"));
        co_await prefs.setString(QStringLiteral("quantity"), lineText(line, u"quantity"));
    }

    const QString waiterName = sell_common::storedTextOf(prefs, QStringLiteral("selected_waiter")).value_or(QString());
    // Falls back from the selected waiter to the logged user and then to 0.
    const qint64 staff = sell_common::storedInteger(prefs, QStringLiteral("selected_waiter_id"))
                             .value_or(sell_common::storedInteger(prefs, QStringLiteral("logged_user_id")).value_or(0));
    // The number is requested after the lines have passed, so an order refused above does not ask
    // for one. It identifies the hold in the store record and in the server till's row.
    const QString number = co_await LocalInvoiceNo().generateInvoiceNo();
    if (number.isEmpty()) {
        co_return QStringLiteral("this till could not number the hold");
    }

    OrderedJson payments = OrderedJson::array();
    // A payment is listed only for "paid"; with other statuses, "partial" included, the array goes
    // out empty.
    if (status == QLatin1String("paid")) {
        OrderedJson p = OrderedJson::object();
        p.insert(QStringLiteral("method"), paymentMethod);
        p.insert(QStringLiteral("amount"), amount);
        payments.append(p);
    }
    // A walk-in order is the business's own walk-in customer at the books.
    QString sellsContact = contactId;
    // Contact "1" is the walk-in marker. Only the sale for the books gets the loaded id, with "1"
    // as the fallback; the summary, the store record and the server till's row keep "1".
    if (contactId == QLatin1String("1")) {
        const std::optional<qint64> walkIn = co_await WalkInContact::load();
        sellsContact = walkIn ? QString::number(*walkIn) : QStringLiteral("1");
    }
    OrderedJson sale = OrderedJson::object();
    sale.insert(QStringLiteral("contact_id"), sellsContact);
    sale.insert(QStringLiteral("payment_status"), status);
    sale.insert(QStringLiteral("final_total"), money::wire(amount));
    sale.insert(QStringLiteral("sub_status"), QStringLiteral("Hold"));
    sale.insert(QStringLiteral("products"), lines);
    // The sale reads its discount from discount_type and discount_amount, the summary below from
    // DiscountType and Discountt_for_db. A missing type is sent as the text "null".
    sale.insert(QStringLiteral("discount_type"),
                sell_common::storedTextOf(prefs, QStringLiteral("discount_type")).value_or(QStringLiteral("null")));
    sale.insert(QStringLiteral("discount_amount"),
                sell_common::storedTextOf(prefs, QStringLiteral("discount_amount")).value_or(QStringLiteral("0.0")));
    sale.insert(QStringLiteral("tax_rate_id"), QString());
    sale.insert(QStringLiteral("order_tax_modal"), QString());
    sale.insert(QStringLiteral("shipping_charges"), sell_common::storedNumberOr0(prefs, QStringLiteral("Shipping")));
    sale.insert(QStringLiteral("packing_charge"), sell_common::storedNumberOr0(prefs, QStringLiteral("packing_charge")));
    sale.insert(QStringLiteral("payments"), payments);
    OrderedJson sells = OrderedJson::array();
    sells.append(sale);
    OrderedJson sellsBody = OrderedJson::object();
    sellsBody.insert(QStringLiteral("sells"), sells);

    // The summary names the online order's own table and customer.
    const double shipping = sell_common::storedNumberOr0(prefs, QStringLiteral("Shipping"));
    const QString address = sell_common::storedTextOf(prefs, QStringLiteral("address_line_1")).value_or(QString());
    OrderedJson summary = OrderedJson::object();
    summary.insert(QStringLiteral("type"), QStringLiteral("sell"));
    summary.insert(QStringLiteral("sub_status"), QStringLiteral("Hold"));
    // A blank table becomes 1 and text that is not a whole number becomes 0, so "7" gives 7 and
    // "A7" gives 0. The store record keeps the table as passed.
    summary.insert(QStringLiteral("table_id"),
                   tableId.trimmed().isEmpty() ? 1 : parseIntText(tableId.trimmed()).value_or(0));
    summary.insert(QStringLiteral("location_id"), location);
    summary.insert(QStringLiteral("contact_id"), contactId.isEmpty() ? QStringLiteral("1") : contactId);
    summary.insert(QStringLiteral("service_staff_id"), staff);
    summary.insert(QStringLiteral("discount_type"),
                   sell_common::storedTextOf(prefs, QStringLiteral("DiscountType")).value_or(QStringLiteral("null")));
    summary.insert(QStringLiteral("discount_amount"),
                   sell_common::storedTextOf(prefs, QStringLiteral("Discountt_for_db")).value_or(QStringLiteral("null")));
    summary.insert(QStringLiteral("is_suspend"), 0);
    summary.insert(QStringLiteral("tip"), sell_common::storedNumberOr0(prefs, QStringLiteral("tipAmount")));
    summary.insert(QStringLiteral("products"), lines);
    summary.insert(QStringLiteral("final_total"), money::wire(amount));
    summary.insert(QStringLiteral("payment_status"), status);
    summary.insert(QStringLiteral("payments"), payments);
    summary.insert(QStringLiteral("types_of_service_id"), sell_common::storedInteger(prefs, QStringLiteral("types_of_service_id")).value_or(0));
    // Either a positive shipping charge or a non-blank address marks a delivery: charge 0 with an
    // address still counts.
    summary.insert(QStringLiteral("is_delivery_mode"), shipping > 0 || !address.trimmed().isEmpty());
    summary.insert(QStringLiteral("shipping_charges"), shipping);
    summary.insert(QStringLiteral("shipping_address"), address);

    OrderedJson store = OrderedJson::object();
    store.insert(QStringLiteral("flutter_invoice_no"), number);
    store.insert(QStringLiteral("order_id"), *order);
    // The summary is nested here as an object, while the client's database row carries the same
    // summary as JSON text.
    store.insert(QStringLiteral("hold_sell_json"), summary);
    store.insert(QStringLiteral("is_suspended"), 1);
    store.insert(QStringLiteral("business_id"), bid);
    store.insert(QStringLiteral("is_offline"), 0);
    store.insert(QStringLiteral("location_id"), location);
    store.insert(QStringLiteral("table_id"), tableId);
    store.insert(QStringLiteral("contact_id"), contactId);
    store.insert(QStringLiteral("invoice_no"), invoiceNo);
    store.insert(QStringLiteral("updated_at"), hold_record::storeTimestamp(platform::clock().now()));
    store.insert(QStringLiteral("waiter_name"), waiterName);

    const QString role = co_await AppTypeDetector::instance().getAppType();
    const bool client = role == AppTypeDetector::kClient;
    if (client) {
        const QVariantList row{number, summary.toJson(), *order, invoiceNo, location, bid, tableId, contactId,
                               waiterName};
        // A failure on a client till is logged and the work goes on to the table.
        const std::optional<QString> failed = co_await clientDualUpdate(orderId, sellsBody, store, row);
        if (failed) {
            qWarning().noquote() << QStringLiteral("❌ CLIENT: Dual update failed for online hold order: ") + *failed;
        }
    } else {
        // On other tills the two requests are independent: a failed PUT is logged and the hold
        // record is still sent, but a hold record that is not stored ends the function with an
        // error.
        const std::optional<QString> put =
            co_await sendOnline("PUT", QStringLiteral("sell/") + orderId, sellsBody);
        if (put) {
            qWarning().noquote() << *put;
        }
        const std::optional<QString> stored = co_await sendOnline("POST", QStringLiteral("store-hold-sell"), store);
        if (stored) {
            co_return QStringLiteral("the hold record was not stored: ") + *stored;
        }
    }
    // On a till that is not a client this is reached only once the hold record was stored.
    co_await prefs.setString(QStringLiteral("kds_local_invoice_no"), invoiceNo);

    const QString table = tableId.trimmed();
    if (table.isEmpty() || table == QLatin1String("0")) {
        co_return std::nullopt;
    }
    if (client) {
        // The server till and the books are updated separately; a failure at the server till is
        // logged and does not keep the books from being told.
        const DbResult<QString> server = ClientServerHelper::getLocalServerUrl();
        if (server.failed) {
            qWarning().noquote() << QStringLiteral("❌ CLIENT: Table status update failed: ") + server.error;
        } else {
            ServerDB db(server.value);
            const QString sql = QStringLiteral(
                "UPDATE res_tables SET table_status = 'occupied', is_offline = 0 WHERE id = ? AND business_id = ?");
            const QVariantList args{table, bid};
            const DbResult<DbNothing> r = co_await db.updateTable(sql, args);
            if (r.failed) {
                qWarning().noquote() << QStringLiteral("❌ CLIENT: Table status update failed: ") + r.error;
            }
        }
        const std::optional<QString> posted =
            co_await sendOnline("POST", QStringLiteral("change-table-status"), tableBody(table));
        if (posted) {
            qWarning().noquote() << QStringLiteral("❌ CLIENT: Table status update failed: ") + *posted;
        } else {
            qInfo().noquote() << QStringLiteral("✅ CLIENT: Table status updated in both local and cloud servers");
        }
        co_return std::nullopt;
    }
    // The hold record is already stored by now, so an error from here concerns the table alone.
    const std::optional<QString> posted =
        co_await sendOnline("POST", QStringLiteral("change-table-status"), tableBody(table));
    if (posted) {
        co_return QStringLiteral("the table status was not updated: ") + *posted;
    }
    co_return std::nullopt;
}
