/*
 * Takes the payment of an order resumed from a hold, through pay, which install hooks into
 * PaySellClass. pay copies the order keys out of the preferences, has buildPaymentRecord turn them
 * and the arguments into one sale, and resolves the held sale's id. With no connection or no such
 * id the sale goes into the local queue; otherwise it is sent as an update of the held sale. Only
 * after one of these has succeeded are held rows, order keys, cart and table cleaned up, and
 * failures in that cleanup are logged without undoing the payment. Preferences and the cart are
 * shared state, so they must be read before closePaidHoldKeys resets them.
 */
#include "functions/resumed_order_pay.h"

#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "cart/services/sell_payload_builder.h"
#include "diagnostics/safe_run.h"
#include "functions/check_internet.h"
#include "functions/common_functions.h"
#include "functions/hold_record.h"
#include "functions/local_invoice_no.h"
#include "functions/safe_json.h"
#include "functions/service_type_defaults.h"
#include "functions/sell_common.h"
#include "helpers/legacy_cart.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/shipment_payload.h"
#include "services/pay_stopwatch.h"
#include "tab/register_request.h"
#include "utils/money.h"

#include <QDebug>

namespace {


// An absent key and a stored empty text both read as empty here, so callers that need to tell them
// apart use storedTextOf directly.
QString storedText(const PreferenceStore& prefs, const char* key)
{
    return sell_common::storedTextOf(prefs, QString::fromLatin1(key)).value_or(QString());
}

// A missing key and an explicit null both give an empty text. Other values are read as text, so an
// id sent as the number 57 or as "57" gives the same result.
QString answerText(const OrderedJson& object, QStringView key)
{
    const OrderedJson* v = object.find(key);
    return v == nullptr || v->isNull() ? QString() : v->text();
}

// A `success` that says yes: true, 1, "1" or "true".
bool successSaid(const OrderedJson& flag)
{
    // Trimming and lowercasing let " True " pass; any other text, such as "0" or "ok", counts as a
    // no.
    const QString t = flag.text().trimmed().toLower();
    return t == QStringLiteral("true") || t == QStringLiteral("1");
}

// The `msg` of a refusal's JSON body; empty when it has none.
QString refusalText(const QByteArray& body)
{
    // A body that is not JSON, or is a list, also gives an empty text; pay then reports the status
    // number instead.
    const std::optional<OrderedJson> parsed = OrderedJson::parse(QString::fromUtf8(body));
    return parsed && parsed->isObject() ? answerText(*parsed, u"msg").trimmed() : QString();
}

// The held sale's id as the queue and the held rows know it: whole numbers only. An order held
// while offline has its local number here instead.
std::optional<qint64> heldSaleId(const QString& resumed)
{
    // "1042" gives 1042. A text that is not a whole number gives none, and that is how the other
    // helpers recognise a local number.
    return parseIntText(resumed.trimmed());
}

// Removes the paid order's held rows: by its sale id (or, for an order held offline, by its
// local number) and by the other number the order carries. A failure is logged: the payment
// is already durable.
QCoro::Task<void> removeHeldRows(QString resumed, std::optional<qint64> saleId, QString otherNumber)
{
    LocalDB db;
    QStringList conditions;
    QVariantList args;
    // Each condition is added together with its arguments, in the same order, because the
    // placeholders are bound by position.
    if (saleId) {
        conditions << QStringLiteral("order_id = ?");
        args << *saleId;
    }
    // The resumed text is matched as a local number only when it is not a whole number; a whole
    // number is a sale id, already covered by the condition above.
    if (!heldSaleId(resumed) && !resumed.isEmpty()) {
        conditions << QStringLiteral("flutter_invoice_no = ?");
        args << resumed;
    }
    if (!otherNumber.isEmpty()) {
        // The offline path passes the stored invoice number and the online path the stored local
        // number, so the value is compared with both columns.
        conditions << QStringLiteral("flutter_invoice_no = ?") << QStringLiteral("invoice_no = ?");
        args << otherNumber << otherNumber;
    }
    // With nothing to identify the order the statement would end in a bare WHERE, so nothing is
    // deleted.
    if (conditions.isEmpty()) {
        co_return;
    }
    // Any one match is enough. Sale id 1042 with other number A7 deletes rows where order_id is
    // 1042, flutter_invoice_no is A7 or invoice_no is A7.
    const QString sql =
        QStringLiteral("DELETE FROM hold_sales_local WHERE ") + conditions.join(QStringLiteral(" OR "));
    const DbResult<DbNothing> r = co_await db.emptyTable(sql, args);
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[SELL] held rows of the paid order not removed (ignored): ") +
                r.error;
    }
}

// Updates each kitchen row stored under this order id and sets is_offline to 1 on it. The caller
// chooses the id: the resumed text when the payment was queued, the sale id when the backend took
// it. A failure is only logged, because the payment is already recorded.
QCoro::Task<void> markKitchenRowsCooked(QString orderId)
{
    LocalDB db;
    const QString now = platform::clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString sql =
        QStringLiteral("UPDATE kds_data SET order_status = ?, updated_at = ?, is_offline = 1 WHERE order_id = ?");
    const QVariantList args{QStringLiteral("cooked"), now, orderId};
    const DbResult<DbNothing> r = co_await db.updateTable(sql, args);
    if (r.failed) {
        qWarning().noquote() << QStringLiteral("[SELL] kitchen rows not marked cooked (ignored): ") + r.error;
    }
}

// Ends the order on this till; call it only once the payment is queued or accepted. It empties the
// cart and overwrites order keys, so whatever is still needed from them has to be read first. The
// stored balance and total are reset only after an online payment.
QCoro::Task<void> closePaidHoldKeys(QString orderId, QString invoiceNo, bool online)
{
    PreferenceStore& prefs = platform::preferences();
    // This blanks resumed_order_id, so the next payment is not taken for this order. The false
    // argument leaves flutter_invoice_no in place.
    co_await sell_common::closeOrderKeys(orderId, invoiceNo, false);
    if (online) {
        co_await prefs.setDouble(QStringLiteral("balance"), 0);
    }
    co_await prefs.setString(QStringLiteral("customer_group_discount"), QString());
    co_await sell_common::emptyCarts();
    if (online) {
        co_await prefs.setString(QStringLiteral("total"), QStringLiteral("0"));
    }
}

// The books' id of the held sale. An order held while offline is named by its local number
// until its hold reaches the books; its row then carries the sale's id.
QCoro::Task<std::optional<qint64>> resolveHeldSale(QString resumed)
{
    // A whole number is taken as the sale's id as it stands, without a look at the database.
    if (const auto id = heldSaleId(resumed)) {
        co_return id;
    }
    if (resumed.isEmpty()) {
        co_return std::nullopt;
    }
    LocalDB db;
    // The order_id > 0 test passes over rows that do not yet carry a sale id.
    const QString sql = QStringLiteral(
        "SELECT order_id FROM hold_sales_local WHERE flutter_invoice_no = ? AND order_id > 0 LIMIT 1");
    const QVariantList args{resumed};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // A failed query is treated like a missing row: the caller gets no id and queues the payment
    // without a target sale.
    if (rows.failed || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    co_return parseIntText(rows.value.first().value(QStringLiteral("order_id")).toString());
}

// The queue row of a paid held order: it names the held sale when there is one, so the uploader
// updates that sale instead of adding another.
QCoro::Task<DbResult<std::optional<qint64>>> queuePayment(OrderedJson record, QString number,
                                                          std::optional<qint64> target, double total)
{
    PreferenceStore& prefs = platform::preferences();
    LocalDB db;
    // Needs at least one entry in sells, which records built by withSale have.
    const OrderedJson& sale = record.value(u"sells").items().front();
    // Without a held sale an invalid QVariant is bound, so target_sale_id is stored as NULL and
    // the row names no sale to update.
    const QVariant targetValue = target ? QVariant(*target) : QVariant();
    // Seven columns take six bound values, since invoice_date is filled by the database's own
    // local clock. The order of args below must follow the placeholders.
    const QString sql =
        QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, sell_json, cashier, invoice_date, "
                       "subtotal, total_amount, target_sale_id) "
                       "VALUES (?, ?, ?, datetime('now','localtime'), ?, ?, ?)");
    const QVariantList args{number, record.toJson(), prefs.getString(LocalInvoiceNo::kNameKey).value_or(QString()),
                            doubleText(PaySellClass::offlineSubtotal(sale.value(u"products"))), doubleText(total),
                            targetValue};
    const DbResult<std::optional<qint64>> r = co_await db.insertToDB(sql, args);
    co_return r;
}

// Returns a copy of the record whose sells list holds just this sale; the record's other keys are
// kept and the input is not changed.
OrderedJson withSale(const OrderedJson& record, const OrderedJson& sale)
{
    OrderedJson sells = OrderedJson::array();
    sells.append(sale);
    OrderedJson out = record;
    out.insert(QStringLiteral("sells"), sells);
    return out;
}

// Hands out a copy of the first sale, so an edit counts only after it is put back with withSale.
// The sells list must not be empty.
OrderedJson saleOf(const OrderedJson& record)
{
    return record.value(u"sells").items().front();
}

// The kitchen tickets of a held order were printed when it was held.
OrderedJson withoutLines(const OrderedJson& record)
{
    // Only the product lines are emptied; the rest of the sale stays available to whoever uses the
    // ticket JSON.
    OrderedJson sale = saleOf(record);
    sale.insert(QStringLiteral("products"), OrderedJson::array());
    return withSale(record, sale);
}

} // namespace

// Has to run before the first resumed order is paid. The hook is a pointer to a static method, so
// no object needs to be kept alive for it.
void ResumedOrderPayment::install()
{
    PaySellClass::setResumedOrderPay(&ResumedOrderPayment::pay);
}

// Only reads the preferences and never writes them, so a refused amount leaves the order as it
// was. The preferences must still describe the resumed order when this is called.
std::optional<OrderedJson> ResumedOrderPayment::buildPaymentRecord(const PreferenceStore& prefs,
                                                                    const SellArgs& args,
                                                                    const SellPayload& payload,
                                                                    std::optional<qint64> serviceId,
                                                                    const CardReading& card)
{
    // Both texts are parsed before the sale is built, so bad input never yields a half-filled
    // record.
    const std::optional<double> amountEntered = PaySellClass::fieldAmount(args.amountText, QStringLiteral("0.0"));
    const std::optional<double> change = PaySellClass::fieldAmount(args.changeText, QStringLiteral("0"));
    if (!amountEntered || !change) {
        return std::nullopt;
    }
    const auto text = [&](const char* key) { return sell_common::storedTextOf(prefs, QString::fromLatin1(key)); };
    OrderedJson sale = OrderedJson::object();
    sale.insert(QStringLiteral("type"), QStringLiteral("sell"));
    sale.insert(QStringLiteral("sub_status"), QString());
    // The optional is passed on without a default, unlike location_id below, which falls back to
    // 1.
    sale.insert(QStringLiteral("table_id"), OrderedJson(sell_common::storedInteger(prefs, QStringLiteral("table_id"))));
    sale.insert(QStringLiteral("flutter_invoice_no"), text("flutter_invoice_no").value_or(QString()));
    sale.insert(QStringLiteral("location_id"), sell_common::storedInteger(prefs, QStringLiteral("location_id")).value_or(1));
    const QString customer = text("customer_id").value_or(QString());
    // An order without a customer is recorded under contact "1"; onlineHoldJson and the hold
    // record in pay use the same fallback.
    sale.insert(QStringLiteral("contact_id"), customer.isEmpty() ? QStringLiteral("1") : customer);
    sale.insert(QStringLiteral("service_staff_id"), OrderedJson(sell_common::storedInteger(prefs, QStringLiteral("selected_waiter_id"))));
    sale.insert(QStringLiteral("discount_amount"), sell_common::storedNumberOr0(prefs, QStringLiteral("Discountt_for_db")));
    sale.insert(QStringLiteral("discount_type"), text("DiscountType").value_or(QString()));
    sale.insert(QStringLiteral("payment_status"), args.paymentStatus);
    sale.insert(QStringLiteral("rp_redeemed"), OrderedJson(sell_common::storedInteger(prefs, QStringLiteral("Redeemed Points"))));
    sale.insert(QStringLiteral("rp_redeemed_amount"), sell_common::storedNumberOr0(prefs, QStringLiteral("Redeemed Points Amount")));
    sale.insert(QStringLiteral("shipping_address"), text("address_line_1").value_or(QString()));
    // This looks at the stored service type, not at the serviceId argument. Only a stored 3 gives
    // "ordered"; an absent value compares unequal and gives "offline".
    sale.insert(QStringLiteral("shipping_status"),
                sell_common::storedInteger(prefs, QStringLiteral("types_of_service_id")) == 3 ? QStringLiteral("ordered")
                                                                          : QStringLiteral("offline"));
    // An absent name is kept apart from a stored empty one: the first is sent as an empty JSON
    // value, the second as an empty text.
    const std::optional<QString> customerName = text("customer_name");
    sale.insert(QStringLiteral("delivered_to"), customerName ? OrderedJson(*customerName) : OrderedJson());
    // Merged after the shipping fields above, so a shipment member with the same name replaces the
    // value set there.
    const OrderedJson shipment = shipment_payload::shipmentPayload(prefs);
    for (const OrderedJson::Member& m : shipment.members()) {
        sale.insert(m.first, m.second);
    }
    sale.insert(QStringLiteral("types_of_service_id"), OrderedJson(serviceId));
    sale.insert(QStringLiteral("is_suspend"), 0);
    sale.insert(QStringLiteral("shipping_charges"), sell_common::storedNumberOr0(prefs, QStringLiteral("Shipping")));
    // The key is left out altogether when no shipping tax is stored, and sale_note below is
    // handled the same way.
    if (const auto shippingTax = text("shipping_tax_id")) {
        sale.insert(QStringLiteral("shipping_tax_id"), *shippingTax);
    }
    sale.insert(QStringLiteral("packing_charge"), sell_common::storedNumberOr0(prefs, QStringLiteral("packing_charge")));
    sale.insert(QStringLiteral("products"), payload.products);
    // The tip typed at the till and the tip added on the card reader are recorded as one sum.
    sale.insert(QStringLiteral("tip"), args.tip + card.cardTip);
    sale.insert(QStringLiteral("surcharge"), card.cardSurcharge);
    if (const auto note = text("doc_sale_note")) {
        sale.insert(QStringLiteral("sale_note"), note->trimmed());
    }
    // The payload may carry the word null as text; it is sent as an empty text instead.
    sale.insert(QStringLiteral("tax_rate_id"),
                payload.taxRateIds == QLatin1String("null") ? QString() : payload.taxRateIds);
    sale.insert(QStringLiteral("change_return"), doubleText(*change));
    // Only the card's own tip and surcharge are added to the balance: 50 with a card tip of 5 and
    // a card surcharge of 1.5 gives 56.5. pay computes the same sum for the queue row, so keep the
    // two in step.
    sale.insert(QStringLiteral("final_total"), money::wire(args.balance + card.cardTip + card.cardSurcharge));

    // Used only for the cloud tender lines further down; the sale's own surcharge field does not
    // take this value.
    const double surcharge = PaySellClass::retailSurcharge(prefs) + card.cardSurcharge;
    const OrderedJson::Array taken =
        safe_json::safeDecodedList(prefs.getString(QStringLiteral("payment_lines")).value_or(QString()));
    // The first source that has something wins: payment lines already stored, then cloud tenders,
    // then one line made from the entered amount. A broken or absent payment_lines text decodes to
    // an empty list and so falls through to the next source.
    OrderedJson payments;
    if (!taken.empty()) {
        payments = OrderedJson::array(taken);
        // Surcharges are added as whole cents so that fractions do not drift: 1.25 and 0.50 make
        // 175 cents, written back as 1.75. A line that is not an object counts as 0.
        qint64 cents = 0;
        for (const OrderedJson& l : taken) {
            cents += CloudTenders::toCents(l.isObject() ? CloudTenders::moneyOf(l.value(u"surcharge")) : 0);
        }
        // Replaces the card surcharge set earlier only when the lines carry one; with a sum of 0
        // the earlier value stays.
        if (cents > 0) {
            sale.insert(QStringLiteral("surcharge"), static_cast<double>(cents) / 100.0);
        }
    } else if (!card.cloudTenders.empty()) {
        payments = OrderedJson::array(CloudTenders::sellPaymentLines(card.cloudTenders, surcharge));
    } else {
        // The entered amount is used in this branch alone, but it must be a valid number in the
        // other two as well because of the check at the top.
        OrderedJson line = PaySellClass::singlePaymentLine(prefs, args, card, *amountEntered);
        // credit_extra must not go out with the payment of a resumed order, so it is taken off the
        // line before it is added.
        line.remove(u"credit_extra");
        payments = OrderedJson::array();
        payments.append(line);
    }
    sale.insert(QStringLiteral("payments"), payments);
    return withSale(OrderedJson::object(), sale);
}

// Describes the order as a hold, read from the preferences as they are at the time of the call.
// The cart total is passed in and becomes the amount of the single payment entry, whatever tenders
// were really used.
OrderedJson ResumedOrderPayment::onlineHoldJson(const PreferenceStore& prefs, const OrderedJson& products,
                                                double cartTotal)
{
    const auto text = [&](const char* key) { return sell_common::storedTextOf(prefs, QString::fromLatin1(key)); };
    const double shipping = sell_common::storedNumberOr0(prefs, QStringLiteral("Shipping"));
    const QString address = text("address_line_1").value_or(QString());
    const QString customer = text("customer_id").value_or(QString());
    OrderedJson hold = OrderedJson::object();
    hold.insert(QStringLiteral("type"), QStringLiteral("sell"));
    hold.insert(QStringLiteral("sub_status"), QStringLiteral("Hold"));
    hold.insert(QStringLiteral("table_id"), sell_common::storedInteger(prefs, QStringLiteral("table_id")).value_or(1));
    hold.insert(QStringLiteral("location_id"), sell_common::storedInteger(prefs, QStringLiteral("location_id")).value_or(1));
    hold.insert(QStringLiteral("service_staff_id"), OrderedJson(sell_common::storedInteger(prefs, QStringLiteral("selected_waiter_id"))));
    // A missing discount type is sent as the text "null" here, whereas buildPaymentRecord sends an
    // empty text.
    hold.insert(QStringLiteral("discount_type"), text("DiscountType").value_or(QStringLiteral("null")));
    const std::optional<double> discount = prefs.getNumber(QStringLiteral("Discountt_for_db"));
    hold.insert(QStringLiteral("discount_amount"), money::wire(discount.value_or(0)));
    hold.insert(QStringLiteral("contact_id"), customer.isEmpty() ? QStringLiteral("1") : customer);
    hold.insert(QStringLiteral("is_suspend"), 0);
    hold.insert(QStringLiteral("tip"), 0);
    hold.insert(QStringLiteral("products"), products);
    OrderedJson paid = OrderedJson::object();
    paid.insert(QStringLiteral("amount"), cartTotal);
    OrderedJson payments = OrderedJson::array();
    payments.append(paid);
    hold.insert(QStringLiteral("payments"), payments);
    hold.insert(QStringLiteral("types_of_service_id"), sell_common::storedInteger(prefs, QStringLiteral("types_of_service_id")).value_or(0));
    // Either sign of delivery is enough: a charge above 0 or an address that is not blank. A
    // charge of 0 with an address of spaces gives false.
    hold.insert(QStringLiteral("is_delivery_mode"), shipping > 0 || !address.trimmed().isEmpty());
    hold.insert(QStringLiteral("shipping_charges"), shipping);
    hold.insert(QStringLiteral("shipping_address"), address);
    return hold;
}

// On each return that sets result.error, this code has not yet touched the cart, order keys or
// held rows, so the order can be paid again. sellType is assigned only on success, as "offline" or
// "online".
QCoro::Task<SellResult> ResumedOrderPayment::pay(SellArgs args, SellPayload payload)
{
    PreferenceStore& prefs = platform::preferences();
    PayStopwatch watch(QStringLiteral("createSell_resumed"));
    SellResult result;
    result.orderID = args.orderId;
    result.kotJson = args.kotJson;
    result.hasInvoice = args.hasInvoice;

    qInfo().noquote() << QStringLiteral("pay hold sale");
    // These values are copied now because closePaidHoldKeys later blanks or overwrites
    // resumed_order_id and invoice_no, while the cleanup still needs the old ones.
    const QString resumed = storedText(prefs, "resumed_order_id").trimmed();
    const QString storedInvoiceNo = storedText(prefs, "invoice_no");
    const QString storedLocalNo = storedText(prefs, "flutter_invoice_no");
    // 0 stands for an order without a table, and the table and kitchen steps below are then
    // skipped.
    const qint64 tableId = sell_common::storedInteger(prefs, QStringLiteral("table_id")).value_or(0);
    const qint64 business = sell_common::storedInteger(prefs, QStringLiteral("bid")).value_or(0);
    // The saved tenders are loaded first because reading the card results takes them as input.
    const CloudTenders::List saved = co_await CloudTenders::load();
    const CardReading card = PaySellClass::readCardResults(prefs, saved);
    const std::optional<qint64> serviceId = co_await ServiceTypeDefaults::effectiveServiceId();
    std::optional<OrderedJson> record = buildPaymentRecord(prefs, args, payload, serviceId, card);
    if (!record) {
        result.error = QStringLiteral("The amount or change is not a number.");
        watch.end();
        co_return result;
    }
    // Goes into the queue row's total_amount; it matches the final_total that buildPaymentRecord
    // has written.
    const double totalAmount = args.balance + card.cardTip + card.cardSurcharge;

    // Resolved before the connection is known, because the queue row needs the id as well: an
    // offline payment can still name the sale it updates.
    const std::optional<qint64> heldSale = co_await resolveHeldSale(resumed);
    // An unknown connection state counts as offline below, so the payment is queued rather than
    // risked on a request.
    const std::optional<bool> online = co_await CheckInternetFunction().checkInternet();
    // A hold that never reached the books has no sale to update: its payment is queued and the
    // uploader posts it as the order's one sale.
    if (!online.value_or(false) || !heldSale) {
        // Only a queued sale gets a transaction_date, so that it keeps the time of payment even
        // when it is uploaded later.
        OrderedJson sale = saleOf(*record);
        sale.insert(QStringLiteral("transaction_date"),
                    PaySellClass::offlineSaleTimestamp(platform::clock().now()));
        record = withSale(*record, sale);
        // The row must be stored before anything is removed: up to this point a failure costs
        // nothing.
        const DbResult<std::optional<qint64>> queued =
            co_await queuePayment(*record, storedLocalNo, heldSale, totalAmount);
        if (queued.failed) {
            // Nothing changed: the order is still the resumed one and can be paid again.
            qWarning().noquote() << QStringLiteral("[SELL_ERROR] offline queue failed: ") + queued.error;
            result.error = QStringLiteral("The sale could not be saved on this till: ") + queued.error;
            watch.end();
            co_return result;
        }
        // Comes after the insert, since the held rows are the till's other record of the order.
        // resolveHeldSale also reads them and has to be done by now.
        co_await removeHeldRows(resumed, heldSale, storedInvoiceNo);
        co_await closePaidHoldKeys(resumed, storedInvoiceNo, false);
        if (tableId != 0) {
            co_await sell_common::freeLocalTable(tableId, business);
            // pay does not await this request, so the cashier is not kept waiting while offline.
            // The table id is captured by value because the work may outlive this call.
            diagnostics::safeRun([tableId] {
                return sell_common::sendTableStatusLogged(
                    tableId, QStringLiteral("[SELL] table-status sync failed (ignored): "));
            });
        }
        // Takes the copy read at the start, like the online path does for a sale that is not a
        // return.
        co_await prefs.setString(QStringLiteral("kds_local_invoice_no"), storedLocalNo);
        if (tableId != 0) {
            co_await markKitchenRowsCooked(resumed);
        }
        CommonFunctions::toastMsg(QStringLiteral("Payment Successful"), args.context);
        const OrderedJson kot = withoutLines(*record);
        // The change captures locals by reference, so a refresh callback has to run it before
        // returning.
        sell_common::applyRefresh(args.refresh, [&] {
            result.hasInvoice = storedInvoiceNo;
            result.kotJson = kot;
        });
        result.sellType = QStringLiteral("offline");
        // The outbox is released only now that the queue row holds the payment; before that it is
        // what a charge would be recovered from.
        co_await PaySellClass::releaseOutbox();
        watch.end();
        co_return result;
    }

    if (args.isReturn) {
        // The returned amount is added back to what this sale records.
        OrderedJson sale = saleOf(*record);
        // A missing or unreadable return_total counts as 0 and leaves the total unchanged.
        const double returned = parseDoubleText(sell_common::storedTextOf(prefs, QStringLiteral("return_total")).value_or(QStringLiteral("0")))
                                    .value_or(0);
        // With a final_total of 20 and a return_total of 5 the sale records 25.
        const double total = sale.value(u"final_total").parseDouble().value_or(0) + returned;
        sale.insert(QStringLiteral("final_total"), doubleText(total));
        OrderedJson payments = sale.value(u"payments");
        // Only the first payment takes the new total; further lines keep their amounts, and an
        // empty list stays empty.
        if (!payments.items().empty() && payments.items().front().isObject()) {
            payments.items().front().insert(QStringLiteral("amount"), doubleText(total));
            sale.insert(QStringLiteral("payments"), payments);
        }
        record = withSale(*record, sale);
    }

    // heldSale has a value here, because the queue branch above returns whenever it is empty.
    const QUrl url = RegisterRequest::urlFor(QStringLiteral("sell/") + QString::number(*heldSale));
    const HttpAnswer answer = co_await RegisterRequest::send("PUT", url, record->toJson().toUtf8());
    if (answer.outcome != HttpAnswer::Outcome::Answered || answer.status < 200 || answer.status > 299) {
        // The held sale is as it was; so are the cart and the order keys. The card charges stay
        // in the outbox for recovery.
        const QString said = refusalText(answer.body);
        // The most specific reason is chosen: the backend's msg if it answered with one, then its
        // status, such as "status 422", then a timeout or the transport error.
        const QString why = answer.outcome == HttpAnswer::Outcome::Answered
            ? (said.isEmpty() ? QStringLiteral("status %1").arg(answer.status) : said)
            : answer.outcome == HttpAnswer::Outcome::TimedOut ? QStringLiteral("timed out") : answer.error;
        qWarning().noquote() << QStringLiteral("[SELL_ERROR] paying the held order failed: ") + why;
        result.error = QStringLiteral("The held order could not be paid: ") + why;
        watch.end();
        co_return result;
    }
    const QString body = QString::fromUtf8(answer.body);
    qInfo().noquote() << body + QStringLiteral("  ");
    // A 2xx answer that is not a JSON object is read as an empty object. It therefore has no
    // success flag and counts as paid, with the missing fields filled by the fallbacks below.
    const std::optional<OrderedJson> parsed = OrderedJson::parse(body);
    const OrderedJson reply = parsed && parsed->isObject() ? *parsed : OrderedJson::object();
    // A 2xx answer whose `success` says no changed nothing: the order stays as it was.
    if (const OrderedJson* flag = reply.find(u"success"); flag && !flag->isNull() && !successSaid(*flag)) {
        const QString said = answerText(reply, u"msg");
        result.error = said.isEmpty() ? QStringLiteral("The server refused the update.") : said;
        qWarning().noquote() << QStringLiteral("[SELL_ERROR] paying the held order refused: ") + *result.error;
        watch.end();
        co_return result;
    }
    // The held sale is paid: from here on the outcome is "online" whatever else fails.
    QString saleId = answerText(reply, u"id");
    // Without an id in the reply the sale keeps the id it was updated under.
    if (saleId.isEmpty()) {
        saleId = QString::number(*heldSale);
    }
    const QString invoiceNo = answerText(reply, u"invoice_no");
    sell_common::applyRefresh(args.refresh, [&] {
        result.orderID = saleId;
        result.hasInvoice = saleId;
    });
    // The backend has the payment, so the outbox is released before the slower hold record
    // request. For a return this waits until the end of the method.
    if (!args.isReturn) {
        co_await PaySellClass::releaseOutbox();
    }
    qInfo().noquote() << invoiceNo;

    if (!args.isReturn) {
        QString recordNo = storedLocalNo;
        // The hold record needs a local number, so a new one is generated when the order has none
        // stored.
        if (recordNo.isEmpty()) {
            recordNo = co_await LocalInvoiceNo().generateInvoiceNo();
        }
        // An invoice number that is not a whole number, such as one with a letter prefix, is
        // logged and stored as 0; the payment itself is unaffected.
        std::optional<qint64> invoiceNumber = parseIntText(invoiceNo);
        if (!invoiceNumber) {
            qWarning().noquote() << QStringLiteral("Error parsing invoice_no from response: ") + body +
                    QStringLiteral(", using 0 as fallback");
            invoiceNumber = 0;
        }
        const std::optional<qint64> table = sell_common::storedInteger(prefs, QStringLiteral("table_id"));
        const QString customer = storedText(prefs, "customer_id");
        OrderedJson store = OrderedJson::object();
        store.insert(QStringLiteral("flutter_invoice_no"), recordNo);
        store.insert(QStringLiteral("order_id"), parseIntText(saleId).value_or(0));
        // The cart total has to be read here, while the cart is still full; closePaidHoldKeys
        // empties it further down.
        store.insert(QStringLiteral("hold_sell_json"),
                     onlineHoldJson(prefs, saleOf(*record).value(u"products"),
                                    LegacyCart::instance().getTotalAmount()));
        store.insert(QStringLiteral("is_suspended"), 0);
        store.insert(QStringLiteral("business_id"), business);
        store.insert(QStringLiteral("is_offline"), 0);
        store.insert(QStringLiteral("offline"), 0);
        store.insert(QStringLiteral("location_id"), sell_common::storedInteger(prefs, QStringLiteral("location_id")).value_or(0));
        store.insert(QStringLiteral("table_id"), table ? QString::number(*table) : QStringLiteral("0"));
        store.insert(QStringLiteral("contact_id"), customer.isEmpty() ? QStringLiteral("1") : customer);
        store.insert(QStringLiteral("invoice_no"), *invoiceNumber);
        store.insert(QStringLiteral("updated_at"), hold_record::storeTimestamp(platform::clock().now()));
        store.insert(QStringLiteral("waiter_name"), storedText(prefs, "selected_waiter"));
        // The sale is already paid, so a failure of this request is only logged and the method
        // goes on.
        const HttpAnswer stored = co_await RegisterRequest::send(
            "POST", RegisterRequest::urlFor(QStringLiteral("store-hold-sell")), store.toJson().toUtf8());
        if (stored.outcome != HttpAnswer::Outcome::Answered || stored.status < 200 || stored.status > 299) {
            qWarning().noquote() << QStringLiteral("[SELL] hold record of the paid order not stored (ignored): ") +
                    (stored.outcome == HttpAnswer::Outcome::Answered ? QStringLiteral("status %1").arg(stored.status)
                                                                     : stored.error);
        } else {
            qInfo().noquote() << QString::fromUtf8(stored.body);
        }
    }
    // The other number is the local one here; the offline path passes the stored invoice number
    // instead.
    co_await removeHeldRows(resumed, heldSale, storedLocalNo);
    if (!args.isReturn) {
        co_await prefs.setString(QStringLiteral("kds_local_invoice_no"), storedLocalNo);
    }
    // Must stay behind the hold record, which reads Shipping, the discount and the cart that this
    // call resets.
    co_await closePaidHoldKeys(saleId, invoiceNo, true);

    if (tableId != 0) {
        co_await sell_common::freeLocalTable(tableId, business);
        qInfo().noquote() << QStringLiteral("Local table status updated to available for table %1").arg(tableId);
        // Awaited, unlike in the offline path, so the request has finished or failed before the
        // success message appears.
        const std::optional<QString> failure = co_await sell_common::sendTableStatus(tableId);
        if (failure) {
            qWarning().noquote() << QStringLiteral("[SELL] table release of the paid order failed (ignored): ") +
                    *failure;
        }
        // Uses the id from the reply, not the resumed text, which may be a local number.
        co_await markKitchenRowsCooked(saleId);
    }
    CommonFunctions::toastMsg(QStringLiteral("Payment Successful"), args.context);
    const OrderedJson kot = withoutLines(*record);
    sell_common::applyRefresh(args.refresh, [&] { result.kotJson = kot; });
    result.sellType = QStringLiteral("online");
    // Runs for every online payment; for a return it is the only release.
    co_await PaySellClass::releaseOutbox();
    watch.end();
    co_return result;
}
