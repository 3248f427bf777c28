// The credit sale: the order recorded as owed by the customer, online, queued offline, or as the
// update of a resumed held order.
#include "functions/payment_functions.h"

#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "cart/services/sell_payload_builder.h"
#include "diagnostics/safe_run.h"
#include "functions/check_internet.h"
#include "functions/common_functions.h"
#include "functions/local_invoice_no.h"
#include "functions/sell_common.h"
#include "functions/service_type_defaults.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/register_request.h"
#include "utils/money.h"

#include <QDebug>
#include <QUrl>

using namespace sell_common;

namespace {

// Nothing is paid on a credit sale: the customer owes the whole total.
OrderedJson unpaidPayments()
{
    // The list still holds one line, with its amount as the text "0.00", so the payments are not
    // an empty array.
    OrderedJson line = OrderedJson::object();
    line.insert(QStringLiteral("amount"), QStringLiteral("0.00"));
    OrderedJson payments = OrderedJson::array();
    payments.append(line);
    return payments;
}

// Only service type 3 gives "ordered". A missing id is read as 0 and gives "offline", like every
// other type.
QString creditShippingStatus(const PreferenceStore& prefs)
{
    return storedInteger(prefs, QStringLiteral("types_of_service_id")).value_or(0) == 3
               ? QStringLiteral("ordered")
               : QStringLiteral("offline");
}

// Keeps a missing value apart from an empty one: no stored text becomes JSON null, stored empty
// text stays "".
OrderedJson textOrNull(const std::optional<QString>& text)
{
    return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// Where the order goes and what its delivery costs, in the keys' order of both credit bodies.
void insertDelivery(OrderedJson& sale, const PreferenceStore& prefs,
                    std::optional<qint64> serviceId)
{
    // Writes into the caller's sale object. A missing address is sent as empty text, while a
    // missing customer name is sent as null through textOrNull; charges that are not stored count
    // as 0.
    sale.insert(QStringLiteral("shipping_address"),
                storedTextOf(prefs, QStringLiteral("address_line_1")).value_or(QString()));
    sale.insert(QStringLiteral("shipping_status"), creditShippingStatus(prefs));
    sale.insert(QStringLiteral("delivered_to"),
                textOrNull(storedTextOf(prefs, QStringLiteral("customer_name"))));
    sale.insert(QStringLiteral("types_of_service_id"), OrderedJson(serviceId));
    sale.insert(QStringLiteral("shipping_charges"),
                storedNumberOr0(prefs, QStringLiteral("Shipping")));
    sale.insert(QStringLiteral("packing_charge"),
                storedNumberOr0(prefs, QStringLiteral("packing_charge")));
}

// Blank text and the literal word "null" both mean that no held order was resumed. creditFunction
// chooses between creating a sale and updating one by this answer.
bool isResumedOrder(const PreferenceStore& prefs)
{
    const QString id =
        storedTextOf(prefs, LocalInvoiceNo::kResumedOrderIdKey).value_or(QString()).trimmed();
    return !id.isEmpty() && id != QLatin1String("null");
}

// Gives the reason for the log and for the caller's error text. It is used after succeeded() has
// said no, so a status that appears here lies outside 200 to 299, for example "status 500".
QString answerFailure(const HttpAnswer& answer)
{
    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        return QStringLiteral("timed out");
    }
    if (answer.outcome == HttpAnswer::Outcome::Answered) {
        return QStringLiteral("status %1").arg(answer.status);
    }
    return answer.error;
}

// Any answer from 200 to 299 counts. This only says that the request went through; creditFunction
// still reads the body to learn whether a sale was recorded.
bool succeeded(const HttpAnswer& answer)
{
    return answer.outcome == HttpAnswer::Outcome::Answered && answer.status >= 200 &&
           answer.status <= 299;
}

// Takes its text by value because creditFunction starts it without waiting and may be finished
// before the request is.
QCoro::Task<void> sendInvoiceLink(QString invoiceNo)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("invoice_number"), invoiceNo);
    const QUrl url = RegisterRequest::urlFor(QStringLiteral("get-invoice-url"));
    const QByteArray payload = body.toJson().toUtf8();
    const HttpAnswer a = co_await RegisterRequest::send("POST", url, payload);
    (void)a; // the link is not used here; a failure changes nothing
}

// The offline copy of a resumed order: its queued row takes the new body; without one, a row is
// queued that replaces the held sale on the books.
QCoro::Task<OfflineQueueing> queueResumedOffline(OrderedJson body, double totalAmount)
{
    PreferenceStore& prefs = platform::preferences();
    LocalDB db;
    QString number = prefs.getString(QStringLiteral("invoice_no")).value_or(QString()).trimmed();
    const QString existsSql = QStringLiteral(
        "SELECT 1 AS seen FROM local_invoice_json WHERE invoice_token_no = ? LIMIT 1");
    const QVariantList existsArgs{number};
    const DbResult<DbRows> seen = co_await db.getDataTable(existsSql, existsArgs);
    // Stops before writing anything: without knowing whether a row is queued, an insert could add
    // a second one for the same order.
    if (seen.failed) {
        co_return OfflineQueueing{false, seen.error};
    }
    if (!seen.value.isEmpty()) {
        // The order is already waiting under this number, so its body is replaced and no second
        // row is added.
        const QString sql = QStringLiteral(
            "UPDATE local_invoice_json SET sell_json = ? WHERE invoice_token_no = ?");
        const QVariantList args{body.toJson(), number};
        const DbResult<DbNothing> r = co_await db.updateTable(sql, args);
        co_return r.failed ? OfflineQueueing{false, r.error} : OfflineQueueing{true, {}};
    }
    // An order without an invoice number gets the order's number now, since the new row is stored
    // under it.
    if (number.isEmpty()) {
        number = co_await LocalInvoiceNo().orderInvoiceNo();
    }
    // The held sale's id goes into target_sale_id. An id that cannot be read as an integer leaves
    // the column null.
    const std::optional<qint64> target = parseIntText(
        storedTextOf(prefs, LocalInvoiceNo::kResumedOrderIdKey).value_or(QString()).trimmed());
    const OrderedJson& sale = body.value(u"sells").items().front();
    const QString sql =
        QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, sell_json, cashier, "
                       "invoice_date, subtotal, "
                       "total_amount, target_sale_id) VALUES (?, ?, ?, ?, ?, ?, ?)");
    // The values follow the column list above one by one: number, body, cashier, date, subtotal,
    // total, target. Changing one list means changing the other.
    const QVariantList args{number,
                            body.toJson(),
                            prefs.getString(LocalInvoiceNo::kNameKey).value_or(QString()),
                            PaySellClass::offlineSaleTimestamp(platform::clock().now()),
                            doubleText(PaySellClass::offlineSubtotal(sale.value(u"products"))),
                            doubleText(totalAmount),
                            target ? QVariant(*target) : QVariant()};
    const DbResult<std::optional<qint64>> r = co_await db.insertToDB(sql, args);
    if (r.failed) {
        co_return OfflineQueueing{false, r.error};
    }
    qInfo().noquote()
        << QStringLiteral("[SELL] resumed credit order %1 queued for its held sale").arg(number);
    co_return OfflineQueueing{true, {}};
}

// Marks an order's kitchen rows as cooked once its sale is recorded. A failure is logged and not
// returned, because the sale stands either way.
QCoro::Task<void> markKitchenRowsCooked(QString orderId)
{
    // After an offline sale creditFunction has no order id, so that case ends here and no rows are
    // touched.
    if (orderId.isEmpty()) {
        co_return;
    }
    LocalDB db;
    const QString findSql = QStringLiteral("SELECT id FROM kds_data WHERE order_id = ? LIMIT 1");
    const QVariantList findArgs{orderId};
    const DbResult<DbRows> found = co_await db.getDataTable(findSql, findArgs);
    // An order with no kitchen rows is normal and ends quietly, as does a failed lookup.
    if (found.failed || found.value.isEmpty()) {
        co_return;
    }
    const QString sql = QStringLiteral(
        "UPDATE kds_data SET order_status = ?, updated_at = ?, is_offline = ? WHERE order_id = ?");
    const QVariantList args{QStringLiteral("cooked"),
                            platform::clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            1, orderId};
    const DbResult<DbNothing> r = co_await db.updateTable(sql, args);
    if (r.failed) {
        qWarning().noquote() << QStringLiteral(
                                    "[SELL] kitchen rows not marked cooked (ignored): ") +
                                    r.error;
    }
}

} // namespace

// Builds the body for a new credit sale from the preferences, the cart's sale lines and the
// order's number. Nothing is sent or stored here: creditFunction posts the body as it is or adds a
// date and queues it. Many numbers go out as text in this form, unlike in creditResumedRecord.
OrderedJson PaySellClass::creditSellRecord(const PreferenceStore& prefs, const SellPayload& payload,
                                           std::optional<qint64> serviceId,
                                           const QString& invoiceNo, double total)
{
    // The word "null" from the payload means no tax rate and becomes empty text. The result fills
    // both tax_rate_id and order_tax_modal.
    const QString taxIds =
        payload.taxRateIds == QLatin1String("null") ? QString() : payload.taxRateIds;
    const QString customer =
        storedTextOf(prefs, QStringLiteral("customer_id")).value_or(QString()).trimmed();
    const std::optional<qint64> location = storedInteger(prefs, QStringLiteral("location_id"));
    const qint64 table = storedInteger(prefs, QStringLiteral("table_id")).value_or(0);
    const std::optional<qint64> points = storedInteger(prefs, QStringLiteral("Redeemed Points"));

    OrderedJson sale = OrderedJson::object();
    // A blank or missing customer is sent as contact "1", the same fallback that custCreditLimit
    // uses.
    sale.insert(QStringLiteral("contact_id"), customer.isEmpty() ? QStringLiteral("1") : customer);
    sale.insert(QStringLiteral("type"), QStringLiteral("sell"));
    sale.insert(QStringLiteral("flutter_invoice_no"), invoiceNo);
    // A missing location is sent as the text "null", not as a JSON null.
    sale.insert(QStringLiteral("location_id"),
                location ? QString::number(*location) : QStringLiteral("null"));
    // Table 0 means that none was chosen and is sent as "1"; table 7 is sent as "7".
    sale.insert(QStringLiteral("table_id"),
                table != 0 ? QString::number(table) : QStringLiteral("1"));
    sale.insert(QStringLiteral("sell_price_tax"), QStringLiteral("includes"));
    sale.insert(QStringLiteral("service_staff_id"),
                OrderedJson(storedInteger(prefs, QStringLiteral("selected_waiter_id"))));
    sale.insert(
        QStringLiteral("discount_type"),
        storedTextOf(prefs, QStringLiteral("DiscountType")).value_or(QStringLiteral("null")));
    sale.insert(QStringLiteral("discount_amount"),
                money::wire(storedNumberOr0(prefs, QStringLiteral("Discountt_for_db"))));
    sale.insert(QStringLiteral("rp_redeemed"),
                points ? QString::number(*points) : QStringLiteral("null"));
    sale.insert(QStringLiteral("rp_redeemed_amount"),
                doubleText(storedNumberOr0(prefs, QStringLiteral("Redeemed Points Amount"))));
    sale.insert(QStringLiteral("tax_rate_id"), taxIds);
    // These two fields, with the single 0.00 payment line below, are what mark the order as owed
    // in full.
    sale.insert(QStringLiteral("payment_status"), QStringLiteral("due"));
    sale.insert(QStringLiteral("is_credit_sale"), 1);
    sale.insert(QStringLiteral("order_tax_modal"), taxIds);
    sale.insert(QStringLiteral("shipping_charges_modal"),
                doubleText(storedNumberOr0(prefs, QStringLiteral("Shipping"))));
    sale.insert(QStringLiteral("is_suspend"), 0);
    insertDelivery(sale, prefs, serviceId);
    sale.insert(QStringLiteral("tip"), 0);
    sale.insert(QStringLiteral("products"), payload.products);
    sale.insert(QStringLiteral("final_total"), money::wire(total));
    sale.insert(QStringLiteral("payments"), unpaidPayments());
    return sellsBody(sale);
}

// Builds the body that updates a held sale. It carries no flutter_invoice_no, and its contact and
// table go out as numbers. A missing table is sent as 0 here, where the new-sale body sends "1".
OrderedJson PaySellClass::creditResumedRecord(const PreferenceStore& prefs,
                                              const SellPayload& payload,
                                              std::optional<qint64> serviceId, double total)
{
    const QString customer =
        storedTextOf(prefs, QStringLiteral("customer_id")).value_or(QString()).trimmed();
    const std::optional<qint64> location = storedInteger(prefs, QStringLiteral("location_id"));
    // Contact 1 is the fallback when the stored id parses neither as an integer nor as a decimal.
    // A decimal loses its fraction in the cast, so 12.0 becomes 12.
    qint64 contact = 1;
    if (const auto i = parseIntText(customer)) {
        contact = *i;
    } else if (const auto d = parseDoubleText(customer)) {
        contact = static_cast<qint64>(*d);
    }

    OrderedJson sale = OrderedJson::object();
    sale.insert(QStringLiteral("type"), QStringLiteral("sell"));
    sale.insert(QStringLiteral("table_id"),
                storedInteger(prefs, QStringLiteral("table_id")).value_or(0));
    sale.insert(QStringLiteral("location_id"),
                location ? QString::number(*location) : QStringLiteral("null"));
    sale.insert(QStringLiteral("payment_status"), QStringLiteral("due"));
    sale.insert(QStringLiteral("is_credit_sale"), 1);
    sale.insert(QStringLiteral("discount_amount"),
                storedNumberOr0(prefs, QStringLiteral("Discountt_for_db")));
    sale.insert(QStringLiteral("discount_type"),
                storedTextOf(prefs, QStringLiteral("DiscountType")).value_or(QString()));
    sale.insert(QStringLiteral("service_staff_id"),
                OrderedJson(storedInteger(prefs, QStringLiteral("selected_waiter_id"))));
    sale.insert(QStringLiteral("rp_redeemed"),
                OrderedJson(storedInteger(prefs, QStringLiteral("Redeemed Points"))));
    sale.insert(QStringLiteral("rp_redeemed_amount"),
                doubleText(storedNumberOr0(prefs, QStringLiteral("Redeemed Points Amount"))));
    insertDelivery(sale, prefs, serviceId);
    sale.insert(QStringLiteral("is_suspend"), 0);
    sale.insert(QStringLiteral("tip"), 0);
    sale.insert(QStringLiteral("contact_id"), contact);
    sale.insert(QStringLiteral("products"), payload.products);
    sale.insert(QStringLiteral("final_total"), money::wire(total));
    sale.insert(QStringLiteral("payments"), unpaidPayments());
    return sellsBody(sale);
}

// Records the current order as a credit sale. A new order is posted, or queued when the till is
// offline; a resumed one updates its held sale by the same choice. Each failure or refusal returns
// early with the cart untouched, so the cashier can try again. Only recorded sales reach the reset
// at the end. The caller reads the outcome from sellType: online, offline, refused or failed.
QCoro::Task<SellResult> PaySellClass::creditFunction(CreditArgs args)
{
    PreferenceStore& prefs = platform::preferences();
    SellResult result;
    result.orderID = QString();
    result.kotJson = args.kotJson;
    result.hasInvoice = args.hasInvoice;
    // The user sees one general text, while the exact reason goes to the caller in result.error.
    // The lambda does not leave the function, so a co_return has to follow each call.
    const auto fail = [&](const QString& error) {
        result.sellType = QStringLiteral("failed");
        result.error = error;
        CommonFunctions::toastMsg(kCreditNotRecordedText, args.context);
    };
    // An answer that records nothing: the order stays as it was.
    const auto notRecorded = [&](const QString& body) {
        qWarning().noquote() << QStringLiteral("[CREDIT_ERROR] Invalid server response: ") + body;
        result.sellType = QStringLiteral("failed");
        CommonFunctions::toastMsg(kCreditNotRecordedText, args.context);
    };

    // The cart, its sale lines and the service type.
    const OrderLines lines = co_await currentOrderLines();
    // Refers into lines, which therefore has to stay alive until the function ends.
    const SellPayload& payload = lines.payload;
    const std::optional<qint64> serviceId = lines.serviceId;

    if (!isResumedOrder(prefs)) {
        // A new order, under the order's one number: a retry is recognised by the books.
        const QString invoiceNo = co_await LocalInvoiceNo().orderInvoiceNo();
        // Nothing has been sent, queued or cleared at this point, so giving up leaves the order
        // whole.
        if (invoiceNo.isEmpty()) {
            fail(QStringLiteral("This till could not number the sale. Nothing has been saved."));
            co_return result;
        }
        OrderedJson record = creditSellRecord(prefs, payload, serviceId, invoiceNo, args.total);
        const std::optional<bool> online = co_await CheckInternetFunction().checkInternet();
        // An unknown connection state counts as offline, so the sale is queued rather than risked
        // on a request.
        if (!online.value_or(false)) {
            // The sale is copied out of its wrapper, given the time of the sale and wrapped again.
            // Only the queued body needs this date, as it may be sent much later.
            OrderedJson sale = record.value(u"sells").items().front();
            sale.insert(QStringLiteral("transaction_date"),
                        offlineSaleTimestamp(platform::clock().now()));
            record = sellsBody(sale);
            const OfflineQueueing queued =
                co_await queueOffline(record, invoiceNo, args.total + args.tip);
            // Tested before the keys are closed and the carts emptied; after a failed insert the
            // cart is the only record of the order.
            if (!queued.ok) {
                qWarning().noquote()
                    << QStringLiteral("[CREDIT_ERROR] offline queue failed: ") + queued.error;
                fail(QStringLiteral("The sale could not be saved on this till: ") + queued.error);
                co_return result;
            }
            applyRefresh(args.refresh, [&] { result.hasInvoice = invoiceNo; });
            const QString noOrderId;
            // The sale has no server id yet, so the keys are closed with an empty one and the
            // till's own number.
            co_await closeOrderKeys(noOrderId, invoiceNo, true);
            co_await emptyCarts();
            CommonFunctions::toastMsg(kCreditRecordedText + invoiceNo, args.context);
            applyRefresh(args.refresh, [&] { result.kotJson = record; });
            result.sellType = QStringLiteral("offline");
        } else {
            const QUrl url = RegisterRequest::urlFor(QStringLiteral("sell"));
            const QByteArray payload = record.toJson().toUtf8();
            const HttpAnswer answer = co_await RegisterRequest::send(
                "POST", url, payload, RegisterRequest::kDefaultLimit, invoiceNo);
            const QString body = QString::fromUtf8(answer.body);
            // Covers time-outs and connection errors as well as statuses outside 200 to 299.
            if (!succeeded(answer)) {
                qWarning().noquote() << QStringLiteral("[CREDIT_ERROR] ") + answerFailure(answer);
                fail(QStringLiteral("The credit sale could not be sent: ") + answerFailure(answer));
                co_return result;
            }
            // The request went through but the server declined the sale. Its own words are shown
            // in place of the general text, and "refused" lets the caller tell this from a
            // technical failure.
            if (const auto refusal = serverRefusal(body)) {
                qWarning().noquote() << QStringLiteral("[CREDIT_REFUSED] ") + *refusal;
                CommonFunctions::toastMsg(*refusal, args.context);
                result.sellType = QStringLiteral("refused");
                result.refusedMessage = *refusal;
                co_return result;
            }
            const std::optional<OrderedJson> parsed = OrderedJson::parse(body);
            // A new sale is answered with an array whose first element is the sale, such as
            // [{"id": 41, "invoice_no": "A7"}]. Unreadable text, an empty array or a bare object
            // leaves first without an id and counts as not recorded.
            const OrderedJson first = parsed && parsed->isArray() && !parsed->items().empty()
                                          ? parsed->items().front()
                                          : OrderedJson();
            if (!first.isObject() || first.value(u"id").isNull()) {
                notRecorded(body);
                co_return result;
            }
            const QString saleId = first.value(u"id").text();
            const OrderedJson& backendNo = first.value(u"invoice_no");
            // The server's number wins when it sends one. Otherwise the number the till put on the
            // order stays in use.
            const QString number = backendNo.isNull() ? invoiceNo : backendNo.text();
            applyRefresh(args.refresh, [&] {
                result.orderID = saleId;
                result.hasInvoice = number;
            });
            // Done only now that the answer has given a sale id; closing the keys earlier would
            // lose the order on a bad answer.
            co_await closeOrderKeys(saleId, number, false);
            const QString linkNumber = number;
            // Started without waiting, so a slow link request does not hold up the cashier. The
            // number is copied into the lambda because this function may end first.
            diagnostics::safeRun([linkNumber] { return sendInvoiceLink(linkNumber); });
            CommonFunctions::toastMsg(kCreditRecordedText + saleId, args.context);
            applyRefresh(args.refresh, [&] { result.kotJson = record; });
            result.sellType = QStringLiteral("online");
        }
    } else {
        const QString resumedId =
            storedTextOf(prefs, LocalInvoiceNo::kResumedOrderIdKey).value_or(QString()).trimmed();
        const OrderedJson record = creditResumedRecord(prefs, payload, serviceId, args.total);
        const std::optional<bool> online = co_await CheckInternetFunction().checkInternet();
        if (online.value_or(false)) {
            // The id becomes part of the path, so it is percent-encoded: a "/" inside it turns
            // into %2F and does not start a new path segment.
            const QUrl url = RegisterRequest::urlFor(
                QStringLiteral("sell/") + QString::fromLatin1(QUrl::toPercentEncoding(resumedId)));
            const QByteArray payload = record.toJson().toUtf8();
            const HttpAnswer answer =
                co_await RegisterRequest::send("PUT", url, payload, RegisterRequest::kDefaultLimit);
            if (!succeeded(answer)) {
                qWarning().noquote() << QStringLiteral("[CREDIT_ERROR] ") + answerFailure(answer);
                fail(QStringLiteral("The credit sale could not be sent: ") + answerFailure(answer));
                co_return result;
            }
            const QString body = QString::fromUtf8(answer.body);
            const std::optional<OrderedJson> parsed = OrderedJson::parse(body);
            // An update is answered with the sale object itself, not with an array as for a new
            // sale. Anything else leaves an empty value without an id.
            const OrderedJson updated = parsed && parsed->isObject() ? *parsed : OrderedJson();
            if (updated.value(u"id").isNull()) {
                // Nothing says the held sale was updated: the order stays for another try.
                notRecorded(body);
                co_return result;
            }
            const QString saleId = updated.value(u"id").text();
            applyRefresh(args.refresh, [&] {
                result.orderID = saleId;
                result.hasInvoice = saleId;
            });
            // The stored number is replaced only when the answer holds a new one.
            if (!updated.value(u"invoice_no").isNull()) {
                co_await prefs.setString(QStringLiteral("invoice_no"),
                                         updated.value(u"invoice_no").text());
            }
            // With this key empty, isResumedOrder says no and the next sale is created as a new
            // one instead of updating this held sale again.
            co_await prefs.setString(LocalInvoiceNo::kResumedOrderIdKey, QString());
            result.sellType = QStringLiteral("online");
        } else {
            const OfflineQueueing queued =
                co_await queueResumedOffline(record, args.total + args.tip);
            // As with a new order, a failed write returns before anything is reset, and the held
            // order can be tried again.
            if (!queued.ok) {
                qWarning().noquote()
                    << QStringLiteral("[CREDIT_ERROR] offline queue failed: ") + queued.error;
                fail(QStringLiteral("The sale could not be saved on this till: ") + queued.error);
                co_return result;
            }
            co_await prefs.setInt(QStringLiteral("seconds"), 0);
            result.sellType = QStringLiteral("offline");
        }
    }

    // Every recorded outcome: the order is reset and its table freed.
    co_await prefs.setStringList(QStringLiteral("variation"), QStringList());
    co_await emptyCarts();
    co_await prefs.setString(QStringLiteral("total"), QStringLiteral("0"));
    co_await prefs.setInt(QStringLiteral("PAY_HOLD"), 1);
    // Read after the sale is recorded but while table_id is still stored. 0 means a sale without a
    // table, which skips the whole block, kitchen rows included.
    const qint64 tableId = storedInteger(prefs, QStringLiteral("table_id")).value_or(0);
    if (tableId != 0) {
        co_await freeLocalTable(tableId, storedInteger(prefs, QStringLiteral("bid")).value_or(0));
        qInfo().noquote()
            << QStringLiteral("Local table status updated to available for table %1").arg(tableId);
        // The table is already free on this till; the server is told without waiting, and a
        // failure there is only logged. tableId is copied because the request can outlive this
        // function.
        diagnostics::safeRun([tableId] {
            return sendTableStatusLogged(
                tableId, QStringLiteral("[SELL] table-status sync failed (ignored): "));
        });
        co_await markKitchenRowsCooked(result.orderID);
    }
    co_return result;
}
