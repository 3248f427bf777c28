// The recovery of approved card charges whose sale was never recorded, and the outbox's
// compaction.
#include "functions/payment_outbox.h"

#include "Local_db/local_db.h"
#include "cart/models/cart_state.h"
#include "cart/services/sell_payload_builder.h"
#include "diagnostics/safe_run.h"
#include "functions/local_invoice_no.h"
#include "functions/sell_common.h"
#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/pay_stopwatch.h"
#include "tab/register_request.h"
#include "utils/money.h"

#include <QDebug>
#include <QObject>

#include <cmath>
#include <memory>

namespace {

// Turns approved card charges left without a sale into sales, and later empties the settled rows.
// A timer tick or a direct call enters recoverPending, which lets one pass run at a time; the pass
// selects the due rows and replays them one after another. A replay first checks the open order
// and the offline queue, then posts the sale, and queues it offline if the post brings no sale id.
// The key from saleKeyOf goes into the queue check, the request and the sale itself, so every copy
// of a sale carries the same one. This struct holds the state that outlives a single call.
struct RecoveryState {
    bool running = false;
    // The owner of the periodic timer's ticks; none until the timer is started.
    std::unique_ptr<QObject> timerOwner;
    int timerId = 0;
};

RecoveryState& recovery()
{
    // Built on first use, so neither the reset hook nor a caller can reach it before it exists.
    static RecoveryState state;
    return state;
}

// The value itself is not used: initialising it registers the reset callback while the program's
// statics are set up.
const bool kRecoveryResetHook = [] {
    platform::onReset([] {
        RecoveryState& s = recovery();
        // The cancel has to come before the assignment below, which drops the timer's owner and
        // its id. An id of 0 means that no tick was scheduled.
        if (s.timerOwner && s.timerId != 0) {
            platform::clock().cancel(s.timerId);
        }
        // Clears the running flag and the owner too, so startPeriodicRecovery can start a new
        // chain of ticks after a reset.
        s = RecoveryState();
    });
    return true;
}();

// A JSON column as an object: empty when the column is empty, not JSON or not an object.
OrderedJson decodeMap(const QVariant& column)
{
    // A NULL column, as compact leaves it, reads as empty text and takes the empty-object path.
    const QString text = column.toString();
    if (text.trimmed().isEmpty()) {
        return OrderedJson::object();
    }
    const std::optional<OrderedJson> parsed = OrderedJson::parse(text);
    // An array or a bare value also becomes an empty object, so callers can look up keys without
    // checking the type first.
    return parsed && parsed->isObject() ? *parsed : OrderedJson::object();
}

// A card or context number; 0 when missing or not a number.
double numberIn(const OrderedJson& object, QStringView key)
{
    const OrderedJson* v = object.find(key);
    if (v == nullptr || v->isNull()) {
        return 0;
    }
    const std::optional<double> n = v->parseDouble();
    // NaN and infinity count as 0, which keeps the sums built from these numbers finite.
    return n && std::isfinite(*n) ? *n : 0;
}

// A value as text; `missing` when absent or null.
OrderedJson textIn(const OrderedJson& object, QStringView key, const QString& missing)
{
    const OrderedJson* v = object.find(key);
    return v == nullptr || v->isNull() ? OrderedJson(missing) : OrderedJson(v->text());
}

// A value as it is stored; `missing` when absent.
OrderedJson valueIn(const OrderedJson& object, QStringView key, const OrderedJson& missing)
{
    const OrderedJson* v = object.find(key);
    // Unlike textIn, this keeps the stored type and passes a stored null on as null; `missing`
    // stands in for an absent key only.
    return v == nullptr ? missing : *v;
}

// The approval time: the first "T" made a space, cut before the first ".".
QString approvalTime(const QString& createdAt)
{
    QString w = createdAt;
    const qsizetype t = w.indexOf(QLatin1Char('T'));
    if (t >= 0) {
        // For example, a time part of "T13:45:10.123" ends up as " 13:45:10"; with the date in
        // front that makes 19 characters, the length recoverySale looks for.
        w[t] = QLatin1Char(' ');
    }
    const qsizetype dot = w.indexOf(QLatin1Char('.'));
    return dot >= 0 ? w.left(dot) : w;
}

// The numbers of the order still on the register, without making one: a resumed order's, and
// the one kept for a new order.
QStringList openOrderNumbers(const PreferenceStore& prefs)
{
    QStringList numbers;
    // The resumed order's number counts only while a resumed order id is stored; without one, a
    // leftover number does not hold back a charge.
    if (!prefs.getString(LocalInvoiceNo::kResumedOrderIdKey)
             .value_or(QString())
             .trimmed()
             .isEmpty()) {
        numbers
            << prefs.getString(LocalInvoiceNo::kFlutterInvoiceNoKey).value_or(QString()).trimmed();
    }
    numbers << prefs.getString(LocalInvoiceNo::kOrderInvoiceNoKey).value_or(QString()).trimmed();
    // Blank numbers are dropped, so the result may be empty, and then no row is taken for the open
    // order's.
    numbers.removeAll(QString());
    return numbers;
}

// Settles a row; false when the status could not be written.
QCoro::Task<bool> settleRow(qint64 id, QString status)
{
    // The row is matched by id alone, whatever its status is at that moment.
    const QString sql =
        QStringLiteral("UPDATE payment_outbox SET status = ?, updated_at = ? WHERE id = ?");
    QVariantList args;
    args << status << PaymentOutbox::timestamp() << id;
    const DbResult<PaymentOutbox::StatementOutcome> r =
        co_await PaymentOutbox::statement(sql, args);
    if (!r.ok()) {
        qWarning().noquote()
            << QStringLiteral(
                   "[PAY_OUTBOX] status write failed for row %1 (settled by the next pass): ")
                       .arg(id) +
                   r.error;
        // The row keeps its old status, so the next pass meets it again. A sale already queued is
        // then found in the queue, and one already posted is sent again under the same key.
        co_return false;
    }
    co_return true;
}

// Leaves the status alone, so the next pass selects the row again. The pass does not look at
// `attempts`, so the count is a record and sets no limit on retries. COALESCE makes the first
// failure 1 even when the column is NULL.
QCoro::Task<void> countFailedAttempt(qint64 id, QString reqId, QString error)
{
    const QString sql = QStringLiteral("UPDATE payment_outbox SET attempts = COALESCE(attempts, 0) "
                                       "+ 1, last_error = ?, updated_at = ? "
                                       "WHERE id = ?");
    QVariantList args;
    args << error << PaymentOutbox::timestamp() << id;
    const DbResult<PaymentOutbox::StatementOutcome> r =
        co_await PaymentOutbox::statement(sql, args);
    (void)r; // a failure here is ignored: the row is still pending either way
    qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] replay failed req=") + reqId +
                                QStringLiteral(" (stays pending): ") + error;
}

// Whether a sale of one of these numbers waits in the offline queue; none when unknown.
QCoro::Task<std::optional<bool>> queuedAlready(QStringList numbers)
{
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT 1 AS seen FROM local_invoice_json WHERE invoice_token_no IN (?, ?) LIMIT 1");
    // The statement has two placeholders, so a single number is bound twice: "A7" gives IN ("A7",
    // "A7"), while a split leg gives its own key and the order's number.
    const QVariantList args{numbers.value(0), numbers.value(1, numbers.value(0))};
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    if (r.failed) {
        // Unknown is kept apart from "not queued": reading a failed query as false could send a
        // sale that already waits in the queue.
        co_return std::nullopt;
    }
    co_return !r.value.isEmpty();
}

// Settles one row: its sale posted, or queued offline; or left pending with the error.
QCoro::Task<void> replay(DbRow row)
{
    PreferenceStore& prefs = platform::preferences();
    const qint64 id = row.value(QStringLiteral("id")).toLongLong();
    const QString reqId = row.value(QStringLiteral("req_id")).toString();
    const OrderedJson context = decodeMap(row.value(QStringLiteral("context_json")));
    const QString orderNo = context.value(u"invoice_no").isNull()
                                ? QString()
                                : context.value(u"invoice_no").text().trimmed();

    // The order is still on the register: its own recording settles the row.
    if (!orderNo.isEmpty() && openOrderNumbers(prefs).contains(orderNo)) {
        qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] left for the open order req=") + reqId;
        // Nothing is written, not even an attempt; a later pass looks at the row again once the
        // register has moved on.
        co_return;
    }

    // Worked out once and used for the queue check, the request, the sale body and the queue
    // entry; these must agree for a repeated sale to be recognised.
    const QString saleKey = PaymentOutbox::saleKeyOf(row);
    QStringList numbers{saleKey};
    // Differs only for a split leg, whose key is the order number plus the request id. The plain
    // order number is then looked up as well, so a queued sale under either number stops the
    // replay.
    if (!orderNo.isEmpty() && orderNo != saleKey) {
        numbers << orderNo;
    }
    const std::optional<bool> queued = co_await queuedAlready(numbers);
    if (!queued) {
        const QString unreadable = QStringLiteral("the offline queue cannot be read");
        // Without an answer from the queue nothing is sent; the row stays pending with this error.
        co_await countFailedAttempt(id, reqId, unreadable);
        co_return;
    }
    if (*queued) {
        // Its sale waits for the uploader already: sending it again would book it twice.
        const bool settled = co_await settleRow(id, PaymentOutbox::kRecoveredOffline);
        // If the status write failed, the row is still pending, and the next pass finds the queued
        // sale and tries the write again.
        if (settled) {
            qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] recovered OFFLINE req=") + reqId +
                                     QStringLiteral(" (its sale was already queued)");
        }
        co_return;
    }

    PayStopwatch watch(QStringLiteral("outboxReplay"));
    const OrderedJson cartMap = decodeMap(row.value(QStringLiteral("cart_json")));
    // An unreadable cart becomes an empty one and does not stop the replay. The total does not
    // depend on the cart: recoverySale takes it from the row's amount, tip and surcharge.
    const CartState cart = CartState::fromMap(cartMap).value_or(CartState::empty());
    SellPayloadBuilder builder;
    const SellPayload payload = co_await builder.build(cart);
    const OrderedJson body =
        PaymentOutbox::recoverySale(row, payload.products, payload.taxRateIds, saleKey);
    const OrderedJson& sale = body.value(u"sells").items().front();
    const QString total = sale.value(u"final_total").text();
    watch.mark(QStringLiteral("replay_built"));

    // Online attempt.
    const QUrl url = RegisterRequest::urlFor(QStringLiteral("sell"), true);
    // The same body goes to the server here and into the offline queue below, so both copies
    // describe one sale under one key.
    const QByteArray wireBody = body.toJson().toUtf8();
    const HttpAnswer answer =
        co_await RegisterRequest::send("POST", url, wireBody, PaymentOutbox::kReplayLimit, saleKey);
    QString failure;
    if (answer.outcome == HttpAnswer::Outcome::Answered && answer.status >= 200 &&
        answer.status <= 299) {
        const std::optional<OrderedJson> parsed =
            OrderedJson::parse(QString::fromUtf8(answer.body));
        const OrderedJson first = parsed && parsed->isArray() && !parsed->items().empty()
                                      ? parsed->items().front()
                                      : OrderedJson();
        // A 2xx status alone does not settle the row: the answer must be an array whose first item
        // is an object with an id. `[{"id": 412}]` settles it, while `[]` or `{"id": 412}` counts
        // as a failure and leads to the offline queue.
        if (first.isObject() && !first.value(u"id").isNull()) {
            const QString saleId = first.value(u"id").text();
            watch.mark(QStringLiteral("replay_recorded sale=") + saleId);
            // Written only after the server has named the sale. If this write fails the sale
            // exists while the row stays pending, and the next replay repeats it under the same
            // key.
            const bool settled = co_await settleRow(id, PaymentOutbox::kRecoveredOnline);
            if (settled) {
                qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] recovered ONLINE req=") + reqId +
                                         QStringLiteral(" -> sale ") + saleId;
            }
            watch.end();
            co_return;
        }
        failure = QStringLiteral("unexpected /sell response: ") + QString::fromUtf8(answer.body);
    } else if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        // The server may have booked the sale even though no answer came in time, so the copy
        // queued below has to carry the same key.
        failure = QStringLiteral("timed out");
    } else if (answer.outcome == HttpAnswer::Outcome::Answered) {
        failure = QStringLiteral("status %1").arg(answer.status);
    } else {
        failure = answer.error;
    }
    // The online failure is only logged. Should the queue insert fail too, `last_error` receives
    // the insert's error, not this one.
    qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] online replay failed req=") + reqId +
                                QStringLiteral(": ") + failure +
                                QStringLiteral(" — trying offline queue");

    // The offline queue, under the same key, so the uploader's copy is recognised.
    LocalDB db;
    const QString sql = QStringLiteral("INSERT INTO local_invoice_json (invoice_token_no, "
                                       "sell_json, cashier, invoice_date, subtotal, "
                                       "total_amount) VALUES (?, ?, ?, ?, ?, ?)");
    // Values follow the column order above. `invoice_token_no` must be the sale key, since
    // queuedAlready searches that column. The date is the moment of queueing, whereas the approval
    // time travels inside the body, and the charged total fills both money columns.
    const QVariantList args{saleKey,
                            body.toJson(),
                            textIn(context, u"cashier", QString()).text(),
                            platform::clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            total,
                            total};
    const DbResult<std::optional<qint64>> inserted = co_await db.insertToDB(sql, args);
    if (inserted.failed) {
        // Neither posted nor queued: the row stays pending for the next pass.
        co_await countFailedAttempt(id, reqId, inserted.error);
        watch.end();
        co_return;
    }
    watch.mark(QStringLiteral("replay_queued"));
    // Settled only after the insert succeeded. If the app stops between the two steps, the row is
    // still pending and queuedAlready finds the sale on the next pass, so it is not queued twice.
    const bool settled = co_await settleRow(id, PaymentOutbox::kRecoveredOffline);
    if (settled) {
        qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] recovered OFFLINE req=") + reqId +
                                 QStringLiteral(" (queued for sync)");
    }
    watch.end();
}

// Ends quietly when no business id or session token is stored, leaving the rows as they are. A
// failed replay counts its error and the loop goes on, but an exception leaves the pass, and the
// remaining rows wait for the next one.
QCoro::Task<void> runPass()
{
    PreferenceStore& prefs = platform::preferences();
    // Only the signed-in business's charges, and only under its session.
    const std::optional<qint64> business = sell_common::storedInteger(prefs, QStringLiteral("bid"));
    const std::optional<QString> token = co_await SecureAuthHelper::getToken();
    if (!business || token.value_or(QString()).isEmpty()) {
        co_return;
    }
    // Rows younger than 90 s are left out. With ticks at 12:02:00 and 12:04:00, a charge approved
    // at 12:00:31 is 89 s old at the first and skipped, then 209 s old at the second and taken.
    const QDateTime cutoff = platform::clock().now().addSecs(
        -std::chrono::duration_cast<std::chrono::seconds>(PaymentOutbox::kRecoveryAge).count());
    // json_extract raises an error on malformed JSON, which would fail the query for every row;
    // the CASE yields NULL instead. A NULL business matches, so a row that names none is recovered
    // under whichever business is signed in. Times are compared as text, which works because
    // ISO-8601 text in one format sorts by time.
    const QString sql = QStringLiteral(
        "SELECT * FROM payment_outbox WHERE status = ? AND created_at <= ? AND "
        "(CASE WHEN json_valid(context_json) THEN json_extract(context_json, '$.bid') END IS NULL "
        "OR "
        "CASE WHEN json_valid(context_json) THEN json_extract(context_json, '$.bid') END = ?) "
        "ORDER BY id ASC");
    QVariantList args;
    args << PaymentOutbox::kApprovedUnrecorded << PaymentOutbox::timeText(cutoff) << *business;
    const DbResult<PaymentOutbox::StatementOutcome> r =
        co_await PaymentOutbox::statement(sql, args);
    if (!r.ok()) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] recoverPending failed: ") + r.error;
        co_return;
    }
    if (r.value.rows.isEmpty()) {
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] recovering %1 unrecorded approved charge(s)")
                             .arg(r.value.rows.size());
    for (const DbRow& row : r.value.rows) {
        // Awaited one by one, oldest first, so a sale queued for one row is already visible to the
        // queue check of the next.
        co_await replay(row);
    }
}

// Each tick is a single shot that schedules its successor, and the stored id is always that of the
// latest one. Without an owner, as after a reset, the chain stops here.
void scheduleNextTick()
{
    RecoveryState& s = recovery();
    if (!s.timerOwner) {
        return;
    }
    s.timerId =
        platform::clock().singleShot(PaymentOutbox::kRecoveryInterval, s.timerOwner.get(), [] {
            // The next tick is set before the pass starts, so a slow or failing pass cannot break
            // the chain. A tick that comes while a pass still runs is turned away by the running
            // flag.
            scheduleNextTick();
            diagnostics::safeRun([] { return PaymentOutbox::recoverPending(); });
        });
}

} // namespace

// Depends on the row alone, so a pending row gets the same key on every pass. With order "A7" and
// request "r1" the key is "A7", or "A7-r1" for a split leg; without an order number it is "r1" in
// both cases.
QString PaymentOutbox::saleKeyOf(const DbRow& row)
{
    const OrderedJson context = decodeMap(row.value(QStringLiteral("context_json")));
    const QString reqId = row.value(QStringLiteral("req_id")).toString();
    const OrderedJson& number = context.value(u"invoice_no");
    const QString orderNo = number.isNull() ? QString() : number.text().trimmed();
    if (orderNo.isEmpty()) {
        return reqId;
    }
    // Only a real JSON true marks a split leg; a missing key, a number or a text does not.
    const bool splitLeg =
        context.value(u"split_leg").isBool() && context.value(u"split_leg").toBool();
    return splitLeg ? orderNo + QLatin1Char('-') + reqId : orderNo;
}

// Builds the sale from its arguments alone and writes nothing. Missing or unreadable columns fall
// back to defaults, so even a row with no usable context yields a complete body.
OrderedJson PaymentOutbox::recoverySale(const DbRow& row, const OrderedJson& products,
                                        const QString& taxRateIds, const QString& saleKey)
{
    const OrderedJson context = decodeMap(row.value(QStringLiteral("context_json")));
    const OrderedJson card = decodeMap(row.value(QStringLiteral("card_json")));
    // An amount that cannot be parsed counts as 0.
    const double a =
        parseDoubleText(row.value(QStringLiteral("amount")).toString().trimmed()).value_or(0);
    // With an amount of 20, a tip of 3 and a surcharge of 0.5, both `final_total` and the single
    // payment line carry 23.5, so the sale is paid exactly.
    const double tip = numberIn(card, u"tip_amount");
    const double surcharge = numberIn(card, u"surcharge_amount");
    const bool splitLeg =
        context.value(u"split_leg").isBool() && context.value(u"split_leg").toBool();
    const QString w = approvalTime(row.value(QStringLiteral("created_at")).toString());
    // What the card took: the amount, its tip and its surcharge.
    const QString charged = money::wire(a + tip + surcharge);

    OrderedJson sale = OrderedJson::object();
    sale.insert(QStringLiteral("contact_id"), textIn(context, u"customer_id", QStringLiteral("1")));
    sale.insert(QStringLiteral("is_enabled_stock"), nullptr);
    sale.insert(QStringLiteral("flutter_invoice_no"), saleKey);
    // 19 characters is the length of `yyyy-MM-dd HH:mm:ss`. With any other length the key is left
    // out, so no partial time is sent.
    if (w.size() == 19) {
        sale.insert(QStringLiteral("transaction_date"), w);
    }
    sale.insert(QStringLiteral("location_id"), textIn(context, u"location_id", QString()));
    sale.insert(QStringLiteral("sub_type"), nullptr);
    sale.insert(QStringLiteral("sub_status"), QString());
    sale.insert(QStringLiteral("price_group"), nullptr);
    sale.insert(QStringLiteral("table_id"), textIn(context, u"table_id", QStringLiteral("1")));
    sale.insert(QStringLiteral("res_waiter_id"), nullptr);
    sale.insert(QStringLiteral("sell_price_tax"), QStringLiteral("includes"));
    sale.insert(QStringLiteral("payment_status"), QStringLiteral("paid"));
    // A split leg is sent without products, and likewise without discount, redeemed points or tax
    // rate: these belong to the whole order and would be repeated by each of its legs.
    sale.insert(QStringLiteral("products"), splitLeg ? OrderedJson::array() : products);
    sale.insert(QStringLiteral("service_staff_id"), valueIn(context, u"waiter_id", nullptr));
    sale.insert(QStringLiteral("discount_type"),
                splitLeg ? OrderedJson(QString()) : textIn(context, u"discount_type", QString()));
    sale.insert(QStringLiteral("discount_amount"),
                splitLeg ? QStringLiteral("0.00")
                         : money::wire(numberIn(context, u"discount_amount")));
    sale.insert(QStringLiteral("rp_redeemed"),
                splitLeg ? OrderedJson(QString()) : textIn(context, u"rp_redeemed", QString()));
    sale.insert(QStringLiteral("rp_redeemed_amount"),
                splitLeg ? OrderedJson(QStringLiteral("0"))
                         : OrderedJson(doubleText(numberIn(context, u"rp_redeemed_amount"))));
    // The tax ids may arrive as the literal text "null", which is sent as an empty text.
    const QString taxIds = taxRateIds == QLatin1String("null") ? QString() : taxRateIds;
    sale.insert(QStringLiteral("tax_rate_id"), splitLeg ? QString() : taxIds);
    sale.insert(QStringLiteral("types_of_service_id"),
                valueIn(context, u"types_of_service_id", nullptr));
    sale.insert(QStringLiteral("shipping_charges"), numberIn(context, u"shipping"));
    sale.insert(QStringLiteral("packing_charge"), numberIn(context, u"packing"));
    sale.insert(QStringLiteral("advance_balance"), QStringLiteral("0.0000"));
    sale.insert(QStringLiteral("final_total"), charged);

    // An absent key and a stored null are treated alike, and the caller picks the fallback for
    // each field: null, an empty text or "0".
    const auto cardText = [&](QStringView key, const OrderedJson& missing) {
        const OrderedJson* v = card.find(key);
        return v == nullptr || v->isNull() ? missing : OrderedJson(v->text());
    };
    OrderedJson line = OrderedJson::object();
    line.insert(QStringLiteral("amount"), charged);
    line.insert(QStringLiteral("method"), valueIn(context, u"method", nullptr));
    line.insert(QStringLiteral("credit_card_no"), cardText(u"cardNum", nullptr));
    line.insert(QStringLiteral("credit_card_type"), cardText(u"cardType", QString()));
    line.insert(QStringLiteral("account_type"), valueIn(context, u"method", nullptr));
    line.insert(QStringLiteral("approval_code"), cardText(u"approvalCode", nullptr));
    // The three ids below do not pair up by name: `paymentResponseId` fills
    // `credit_transaction_id`, `creditTransactionId` fills `response_id`, and `responseId` fills
    // `payment_response_id`. Renaming a key on either side changes what is sent.
    line.insert(QStringLiteral("credit_transaction_id"), cardText(u"paymentResponseId", QString()));
    line.insert(QStringLiteral("response_id"), cardText(u"creditTransactionId", QString()));
    line.insert(QStringLiteral("payment_response_id"), cardText(u"responseId", QString()));
    line.insert(QStringLiteral("bank_account_number"),
                textIn(context, u"provider", QStringLiteral("Global")));
    line.insert(QStringLiteral("credit_method"), cardText(u"cardMethod", nullptr));
    line.insert(QStringLiteral("credit_pin"), cardText(u"pinVerified", QStringLiteral("0")));
    line.insert(QStringLiteral("surcharge"), money::wire(surcharge));
    // The stored print data goes in as raw text, without being parsed; a NULL column gives an
    // empty text.
    line.insert(QStringLiteral("credit_extra"), row.value(QStringLiteral("print_json")).toString());
    OrderedJson payments = OrderedJson::array();
    payments.append(line);
    sale.insert(QStringLiteral("payments"), payments);
    // Tip and surcharge are also sent on their own, as numbers; both are already contained in
    // `final_total`.
    sale.insert(QStringLiteral("tip"), tip);
    sale.insert(QStringLiteral("surcharge"), surcharge);
    const QString note =
        splitLeg
            ? QStringLiteral("Auto-recovered SPLIT card leg: the app was interrupted mid-split, so "
                             "ONLY this card "
                             "leg (") +
                  charged +
                  QStringLiteral(
                      ") is recorded — the rest of the order was not completed. Card approved ") +
                  w + QStringLiteral(".")
            : QStringLiteral("Auto-recovered by DirarIZI: card approved ") + w +
                  QStringLiteral(", original save interrupted.");
    sale.insert(QStringLiteral("sale_note"), note);
    sale.insert(QStringLiteral("staff_note"), nullptr);
    sale.insert(QStringLiteral("change_return"), QStringLiteral("0.0"));
    sale.insert(QStringLiteral("additional_notes"), nullptr);
    sale.insert(QStringLiteral("is_suspend"), QStringLiteral("0"));
    sale.insert(QStringLiteral("is_credit_sale"), QStringLiteral("0"));
    // The one key of this charge's sale: a second replay, or the uploader's copy, is recognised.
    sale.insert(QStringLiteral("idempotency_key"), saleKey);

    // Gives the {"sells": [sale]} form, from which replay reads the first item back for its total.
    return sell_common::sellsBody(sale);
}

QCoro::Task<void> PaymentOutbox::recoverPending()
{
    // Checked before the running flag is touched, so a suspended call changes no state.
    if (splitInProgress) {
        qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] recovery suspended (split in progress)");
        co_return;
    }
    RecoveryState& s = recovery();
    // A second caller returns at once and does not wait for the pass under way.
    if (s.running) {
        co_return;
    }
    // Set before the first co_await: the coroutine can be suspended for as long as a pass takes,
    // and another call may arrive meanwhile.
    s.running = true;
    // Clears the flag however the coroutine ends, including when it is destroyed while suspended;
    // a flag left set would block every later pass.
    struct ClearRunning {
        ~ClearRunning() { recovery().running = false; }
    } clear;
    // Exceptions end here as log lines; rows that were not settled are still pending for the next
    // pass.
    try {
        co_await runPass();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] recoverPending failed: ") +
                                    QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] recoverPending failed: unknown error");
    }
}

void PaymentOutbox::startPeriodicRecovery()
{
    RecoveryState& s = recovery();
    // The owner doubles as the mark that the timer was started.
    if (s.timerOwner) {
        return;
    }
    // Must exist before scheduleNextTick, which does nothing without it. The first pass comes one
    // interval later, not at once.
    s.timerOwner = std::make_unique<QObject>();
    scheduleNextTick();
}

// Keeps the rows themselves and empties only their four payload columns. Pending rows are excluded
// because replay and saleKeyOf still need that data.
QCoro::Task<void> PaymentOutbox::compact()
{
    const QDateTime cutoff = platform::clock().now().addDays(-kCompactionDays);
    // The last condition skips rows emptied earlier, so the change count covers only what this run
    // released. Age is measured from `created_at`.
    const QString sql = QStringLiteral("UPDATE payment_outbox SET cart_json = NULL, context_json = "
                                       "NULL, card_json = NULL, print_json = NULL "
                                       "WHERE status NOT IN (?, ?) AND created_at < ? AND "
                                       "(cart_json IS NOT NULL OR context_json IS NOT NULL "
                                       "OR card_json IS NOT NULL OR print_json IS NOT NULL)");
    QVariantList args;
    // A held row keeps its payload: its order may still be paid, or voided, and then replayed.
    args << kApprovedUnrecorded << kHeld << PaymentOutbox::timeText(cutoff);
    const DbResult<StatementOutcome> r = co_await statement(sql, args);
    if (!r.ok()) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] compact failed (ignored): ") + r.error;
        co_return;
    }
    const int n = r.value.changed;
    if (n > 0) {
        qInfo().noquote() << QStringLiteral(
                                 "[PAY_OUTBOX] compacted: released replay payload for %1 settled "
                                 "row(s) older than %2 days")
                                 .arg(n)
                                 .arg(kCompactionDays);
    }
    // Each run counts for itself: 499 emptied rows leave the file as it is, 500 lead to a VACUUM,
    // and two runs of 300 do not add up.
    if (n < kVacuumThreshold) {
        co_return;
    }
    // VACUUM rewrites the whole file and locks it meanwhile, which would hold up the write of a
    // charge just approved. A missing flag counts as no payment.
    if (platform::preferences().getBool(kPaymentInProgressKey).value_or(false)) {
        qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] VACUUM skipped — payment in progress");
        co_return;
    }
    // Setting columns to NULL only frees space inside the SQLite file; VACUUM gives it back to the
    // disk. SQLite refuses it inside an open transaction, so it has to run as a statement of its
    // own.
    const QString vacuumSql = QStringLiteral("VACUUM");
    const DbResult<StatementOutcome> vacuum = co_await statement(vacuumSql, {});
    if (!vacuum.ok()) {
        qWarning().noquote() << QStringLiteral("[PAY_OUTBOX] compact failed (ignored): ") +
                                    vacuum.error;
        co_return;
    }
    qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] VACUUM done — file shrunk on disk");
}
