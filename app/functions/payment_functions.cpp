/*
 * Turns a paid cart into one sale record and gets it to the books, or into this till's offline
 * queue when the books cannot be reached. createSell leads: it takes the cart's lines, draws one
 * invoice number, reads the card results left in the preferences, builds the body and posts it.
 * The answer is then sorted into recorded, refused or unclear, and an unclear one is queued under
 * the same number. The preference store is the shared state, so values needed later are read
 * before the carts are emptied. Outbox rows are released only for a sale that was recorded or
 * queued.
 */
#include "functions/payment_functions.h"

#include "Local_db/local_db.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "cart/services/sell_payload_builder.h"
#include "diagnostics/safe_run.h"
#include "functions/check_internet.h"
#include "functions/common_functions.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_outbox.h"
#include "tab/register_request.h"
#include "functions/safe_json.h"
#include "functions/sell_common.h"
#include "functions/service_type_defaults.h"
#include "helpers/legacy_cart.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/shipment_payload.h"
#include "retail/services/retail_api.h"
#include "services/pay_stopwatch.h"
#include "utils/money.h"

#include <QDebug>
#include <QJsonObject>

#include <cmath>

namespace {

using namespace sell_common;

// The one slot for the resumed-order handler, written by setResumedOrderPay and read by
// createSell. Being a function-local static, it is built on first use, so it is ready whatever
// order the static initialisers run in.
PaySellClass::ResumedOrderPay& resumedOrderPay()
{
    static PaySellClass::ResumedOrderPay pay;
    return pay;
}

// The constant exists for its initialiser, which registers a reset callback before main runs.
// After a platform reset the slot is empty, and createSell answers resumed orders with an error
// until a handler is installed again.
const bool kSellResetHook = [] {
    platform::onReset([] { resumedOrderPay() = nullptr; });
    return true;
}();

// An absent member and a JSON null both read as empty text, so callers can test with isEmpty()
// alone. Numbers and flags come back in their text form.
QString fieldText(const OrderedJson& object, QStringView key)
{
    const OrderedJson* v = object.find(key);
    return v == nullptr || v->isNull() ? QString() : v->text();
}

// Gives a value only when the preference holds a JSON object; a missing, blank or undecodable
// entry, or a list, gives none. readCardResults relies on this to tell whether a provider left a
// result at all.
std::optional<OrderedJson> storedObject(const PreferenceStore& prefs, const QString& key)
{
    const QString text = prefs.getString(key).value_or(QString());
    if (text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const OrderedJson decoded = safe_json::safeDecodedJson(text);
    if (!decoded.isObject()) {
        return std::nullopt;
    }
    return decoded;
}

std::optional<double> fieldNumber(const QString& text, const QString& emptyAs)
{
    return PaySellClass::fieldAmount(text, emptyAs);
}

} // namespace

// A blank field takes `emptyAs` before parsing, so an untouched box counts as a number: "  " with
// "0.0" gives 0. Text that does not parse gives none instead of 0, which lets buildSellRecord
// refuse to build a sale from a mistyped amount.
std::optional<double> PaySellClass::fieldAmount(const QString& text, const QString& emptyAs)
{
    const QString t = text.trimmed().isEmpty() ? emptyAs : text.trimmed();
    return parseDoubleText(t);
}

// ---- result ----

OrderedJson SellResult::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m.insert(QStringLiteral("sellType"), sellType);
    m.insert(QStringLiteral("orderID"), orderID);
    m.insert(QStringLiteral("kotJson"), kotJson);
    m.insert(QStringLiteral("hasInvoice"), hasInvoice);
    // The key appears only for a refused sale, so a reader must expect it to be absent.
    if (refusedMessage) {
        m.insert(QStringLiteral("refusedMessage"), *refusedMessage);
    }
    return m;
}

// A later call replaces the earlier handler. Passing an empty function switches resumed orders
// off, because createSell tests the slot before calling it.
void PaySellClass::setResumedOrderPay(ResumedOrderPay pay)
{
    resumedOrderPay() = std::move(pay);
}

// ---- payment keys of the sales editor and terminal amounts ----

QString PaySellClass::retailRef(const PreferenceStore& prefs)
{
    return storedTextOf(prefs, QStringLiteral("retail_payment_reference")).value_or(QString()).trimmed();
}

// The stored reference belongs to the method that was selected when it was typed. With "cheque"
// stored, asking for "cheque" returns the reference and asking for "cash" returns empty text, so
// one method's reference does not end up on another's line.
QString PaySellClass::retailRefFor(const PreferenceStore& prefs, const QString& method)
{
    return prefs.getString(QStringLiteral("method")).value_or(QString()) == method ? retailRef(prefs)
                                                                                  : QString();
}

std::optional<qint64> PaySellClass::retailDepositTo(const PreferenceStore& prefs)
{
    return storedInteger(prefs, QStringLiteral("retail_deposit_account_id"));
}

double PaySellClass::retailSurcharge(const PreferenceStore& prefs)
{
    return storedNumberOr0(prefs, QStringLiteral("retail_surcharge_recorded"));
}

// Absent, null, blank, the text "null" in any case and unreadable text all count as 0. The result
// is added straight into totals, so a provider that reports no tip or surcharge leaves them
// unchanged.
double PaySellClass::parseTerminalAmount(const OrderedJson& value)
{
    if (value.isNull()) {
        return 0;
    }
    const QString t = value.text().trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
        return 0;
    }
    return parseDoubleText(t).value_or(0);
}

// For providers that report whole cents: "1250" gives 12.5, and a missing value still gives 0.
double PaySellClass::parseTerminalCents(const OrderedJson& value)
{
    return parseTerminalAmount(value) / 100.0;
}

// ---- card results ----

CardReading PaySellClass::readCardResults(const PreferenceStore& prefs,
                                          const CloudTenders::List& savedTenders)
{
    // The stored results are read in the order Gravity, Global, Moneris, and each one found
    // overwrites the fields it shares with the one before. If two are present, the later in that
    // order describes the card.
    CardReading c;
    if (const auto gravity = storedObject(prefs, QStringLiteral("Gravity_payment_data"))) {
        const OrderedJson& t = gravity->value(u"transactionResponse");
        c.cardNumber = fieldText(t, u"maskedAccount");
        c.cardType = fieldText(t, u"accountCardType");
        c.approvalCode = fieldText(t, u"approvalNumberResult");
        c.transactionId = fieldText(t, u"externalTransactionId");
        c.paymentResponseId = fieldText(t, u"uniqueTransId");
        c.cardTip = parseTerminalAmount(t.value(u"amountTipped"));
        c.pinFlag = fieldText(t, u"accountEntryMethod") == QLatin1String("PinpadKeyed") ? 1 : 0;
        c.provider = QStringLiteral("Gravity");
    }
    const auto global = storedObject(prefs, QStringLiteral("Global_payment_data"));
    if (global) {
        c.cardNumber = fieldText(*global, u"cardNum");
        c.cardType = fieldText(*global, u"cardType");
        c.approvalCode = fieldText(*global, u"approvalCode");
        c.transactionId = fieldText(*global, u"paymentResponseId");
        c.paymentResponseId = fieldText(*global, u"responseId");
        // The same id is kept twice: as the response id written on the payment line, and below as
        // the request id that selects the matching cloud tenders. releaseOutbox marks the charge
        // as recorded by this id too.
        c.responseId = fieldText(*global, u"creditTransactionId");
        c.cardTip = parseTerminalAmount(global->value(u"tip_amount"));
        c.cardSurcharge = parseTerminalAmount(global->value(u"surcharge_amount"));
        c.cardMethod = fieldText(*global, u"cardMethod");
        c.pinFlag = parseIntText(fieldText(*global, u"pinVerified")).value_or(0);
        c.provider = QStringLiteral("Global");
        c.globalRequestId = fieldText(*global, u"creditTransactionId");
    }
    // This must follow the Global block, which fills the request id. Without a Global result the
    // id passed is empty.
    c.cloudTenders = CloudTenders::forCard(savedTenders, c.globalRequestId);
    const double extraTips = CloudTenders::extraTips(c.cloudTenders);

    if (const auto moneris = storedObject(prefs, QStringLiteral("Moneris_payment_data"))) {
        const OrderedJson& receipt = moneris->value(u"data").value(u"api_response").value(u"receipt");
        const OrderedJson& responses = receipt.value(u"data").value(u"response");
        // A copy of the first response, or an empty object when the list is missing or empty. The
        // reads below then find absent members instead of touching the front of an empty list.
        const OrderedJson t = responses.isArray() && !responses.items().empty()
            ? responses.items().front()
            : OrderedJson::object();
        const auto asText = [](const OrderedJson& v) { return v.text(); }; // absent → "null"
        c.cardNumber = asText(t.value(u"maskedPan"));
        c.cardType = asText(t.value(u"cardName"));
        c.approvalCode = asText(t.value(u"authCode"));
        c.transactionId = asText(t.value(u"orderId"));
        c.paymentResponseId = asText(t.value(u"transactionId"));
        c.responseId = asText(receipt.value(u"CloudTicket"));
        c.cardTip = parseTerminalCents(t.value(u"tipAmount"));
        // The till's own surcharge is stored as an amount in whole currency units, while the
        // terminal's figures are in cents. Only the terminal's figure is divided by 100: "150"
        // from the terminal and "0.35" from the till give 1.50 + 0.35 = 1.85.
        const double posSurcharge =
            parseDoubleText(prefs.getString(QStringLiteral("Moneris_pos_surcharge")).value_or(QString()))
                .value_or(0);
        c.cardSurcharge = parseTerminalCents(t.value(u"surcharge")) + posSurcharge;
        c.cardMethod = fieldText(t, u"tenderType");
        const QString printed = fieldText(t, u"receipt");
        // The PIN flag is read from the printed receipt text, in English or in French (NIP). The
        // match is case-sensitive, and a receipt without either word gives 0.
        c.pinFlag = printed.contains(QLatin1String("PIN")) || printed.contains(QLatin1String("NIP")) ? 1 : 0;
        c.provider = QStringLiteral("Moneris");
    } else {
        // Tips on the cloud tenders are added to the tip of the Gravity or Global result, or to 0
        // when neither is stored. With a Moneris result the tip is the one from its receipt alone.
        c.cardTip += extraTips;
    }
    return c;
}

// ---- refusal rule ----

std::optional<QString> PaySellClass::serverRefusal(const QString& body)
{
    // Finds a refusal inside the body whatever the HTTP status was, because the books can answer a
    // refused sale with a success status. The body may be an object or a list, of which only the
    // first entry is looked at. Text that is not JSON, or an empty list, is no refusal.
    const std::optional<OrderedJson> parsed = OrderedJson::parse(body);
    if (!parsed) {
        return std::nullopt;
    }
    OrderedJson subject = *parsed;
    if (subject.isArray()) {
        if (subject.items().empty()) {
            return std::nullopt;
        }
        // A copy first: assigning an element of its own list would free it mid-copy.
        const OrderedJson first = subject.items().front();
        subject = first;
    }
    if (!subject.isObject()) {
        return std::nullopt;
    }
    // A nested `original` object is searched before the outer one. For
    // {"original":{"error":{"message":"Closed"}}} the first pass returns "Closed". When `original`
    // is absent the pointer is null and the loop moves on to the object itself.
    for (const OrderedJson* candidate : {subject.find(u"original"), &subject}) {
        if (candidate == nullptr || !candidate->isObject()) {
            continue;
        }
        const OrderedJson& error = candidate->value(u"error");
        // Only an `error` object counts here. An `error` that is plain text is passed over, and
        // statusRefusal picks it up later when the status is a refusing one.
        if (!error.isObject()) {
            continue;
        }
        const OrderedJson& message = error.value(u"message");
        if (message.isNull()) {
            continue;
        }
        const QString text = message.text().trimmed();
        // A blank message does not end the search, so the outer object still gets its turn after
        // an empty `original` message.
        if (!text.isEmpty()) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<QString> PaySellClass::statusRefusal(const HttpAnswer& answer)
{
    // A timeout or a failed connection says nothing about what the books decided, so it is no
    // refusal and createSell goes on to queue the sale.
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        return std::nullopt;
    }
    const int status = answer.status;
    // Only 4xx answers are final. 408 (request timeout) and 429 (too many requests) are passing
    // conditions, so like a 503 they give none and the sale is queued. A 403 or 404 is a refusal,
    // and the sale is not queued.
    if (status < 400 || status > 499 || status == 408 || status == 429) {
        return std::nullopt;
    }
    const QString body = QString::fromUtf8(answer.body);
    if (const auto m = serverRefusal(body); m && !m->isEmpty()) {
        return m;
    }
    // Next come the plain top-level texts, tried in this order. Values that are not strings are
    // skipped, so an `error` object without a usable message does not reach the screen as raw
    // JSON.
    if (const auto parsed = OrderedJson::parse(body); parsed && parsed->isObject()) {
        for (const QStringView key : {u"msg", u"message", u"error"}) {
            const OrderedJson& v = parsed->value(key);
            if (v.isString() && !v.toString().trimmed().isEmpty()) {
                return v.toString().trimmed();
            }
        }
    }
    // The fixed texts are used only when the body gave no wording of its own, so the server's
    // explanation wins over the general one.
    if (status == 401) {
        return kSignedOutText;
    }
    if (status == 422) {
        return kRefused422Text;
    }
    return QStringLiteral("The server refused this sale (error %1). Nothing has been saved.").arg(status);
}

// ---- outbox release ----

QCoro::Task<void> PaySellClass::releaseOutbox()
{
    // Serves callers whose split lines are still stored. Once the carts have been emptied the list
    // must be handed in instead, as createSell does with the copy it took at its start.
    const OrderedJson::Array lines = safe_json::safeDecodedList(
        platform::preferences().getString(QStringLiteral("payment_lines")).value_or(QString()));
    co_await releaseOutbox(lines);
}

// Marks the charges behind this sale as recorded, from four places: the Global result, its cloud
// tenders, the active request id and the split's lines. The same id can turn up in several of
// them, and createSell runs this twice for an online sale, so marking an id again has to be
// harmless. The list is taken by value so that it stays alive in the coroutine across the waits.
QCoro::Task<void> PaySellClass::releaseOutbox(OrderedJson::Array paidLines)
{
    PreferenceStore& prefs = platform::preferences();
    QString globalId;
    if (const auto global = storedObject(prefs, QStringLiteral("Global_payment_data"))) {
        globalId = fieldText(*global, u"creditTransactionId");
        if (!globalId.isEmpty()) {
            co_await PaymentOutbox::markRecorded(globalId);
        }
    }
    const CloudTenders::List saved = co_await CloudTenders::load();
    for (const OrderedJson& t : CloudTenders::forCard(saved, globalId)) {
        const QString reqId = fieldText(t, u"req_id");
        // Tenders that are not cards, and card tenders without a request id, are left out because
        // there is no outbox id to mark for them.
        if (CloudTenders::isCard(t) && !reqId.isEmpty()) {
            co_await PaymentOutbox::markRecorded(reqId);
        }
    }
    CloudTenders::resume();
    // The active id is marked before its key is removed. In the other order, an interruption
    // between the two steps would lose the id while its row was still open.
    const QString active = prefs.getString(PaymentOutbox::kActiveReqIdKey).value_or(QString());
    if (!active.isEmpty()) {
        co_await PaymentOutbox::markRecorded(active);
        co_await prefs.remove(PaymentOutbox::kActiveReqIdKey);
    }
    for (const OrderedJson& line : paidLines) {
        if (!line.isObject()) {
            continue;
        }
        // These are the ids of the card charges taken during a split. Lines without one are
        // skipped.
        const QString id = fieldText(line, u"response_id");
        if (!id.isEmpty()) {
            co_await PaymentOutbox::markRecorded(id);
        }
    }
}

// ---- the sale record ----

QString PaySellClass::offlineSaleTimestamp(const QDateTime& now)
{
    // The text has whole seconds and no time zone, so it is whatever local time the caller's clock
    // gives.
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

double PaySellClass::offlineSubtotal(const OrderedJson& products)
{
    // Each line is turned into cents before adding, so floating-point error does not build up over
    // a long cart. Three at 1.10 and two at 0.25 give 330 + 50 = 380 cents, or 3.80. A price or
    // quantity that cannot be read makes its line count as 0.
    qint64 cents = 0;
    for (const OrderedJson& line : products.items()) {
        const double price = line.value(u"unit_price").parseDouble().value_or(0);
        const double quantity = line.value(u"quantity").parseDouble().value_or(0);
        cents += CloudTenders::toCents(price * quantity);
    }
    return static_cast<double>(cents) / 100.0;
}

OrderedJson PaySellClass::singlePaymentLine(const PreferenceStore& prefs, const SellArgs& args,
                                            const CardReading& card, double amountEntered)
{
    const QString method = prefs.getString(QStringLiteral("method")).value_or(QString());
    const QString ref = retailRef(prefs);
    const double recordedSurcharge = retailSurcharge(prefs);
    OrderedJson line = OrderedJson::object();
    // The line carries what the card was charged, not just what was typed: 20.00 entered with a
    // 3.00 tip and a 0.60 card surcharge gives 23.60.
    line.insert(QStringLiteral("amount"), money::wire(amountEntered + card.cardTip + card.cardSurcharge));
    line.insert(QStringLiteral("method"), method);
    line.insert(QStringLiteral("credit_card_no"), card.cardNumber);
    line.insert(QStringLiteral("credit_card_type"), card.cardType);
    line.insert(QStringLiteral("account_type"), args.accountType);
    // The typed reference stands in only when the card gave no approval code. The two lines below
    // also copy it to the field that suits the method, so a cheque fills cheque_number and leaves
    // transaction_no_1 empty.
    line.insert(QStringLiteral("approval_code"), card.approvalCode.isEmpty() ? ref : card.approvalCode);
    line.insert(QStringLiteral("cheque_number"), method == QLatin1String("cheque") ? ref : QString());
    line.insert(QStringLiteral("transaction_no_1"), method == QLatin1String("bank_transfer") ? ref : QString());
    if (const auto deposit = retailDepositTo(prefs)) {
        line.insert(QStringLiteral("deposit_account_id"), *deposit);
    }
    line.insert(QStringLiteral("credit_transaction_id"), card.transactionId);
    line.insert(QStringLiteral("response_id"), card.responseId);
    line.insert(QStringLiteral("payment_response_id"), card.paymentResponseId);
    line.insert(QStringLiteral("bank_account_number"), card.provider);
    line.insert(QStringLiteral("credit_method"), card.cardMethod);
    line.insert(QStringLiteral("credit_pin"), QString::number(card.pinFlag));
    // The surcharge recorded by the sales editor is reported here together with the card's, while
    // `amount` above takes in only the card's.
    line.insert(QStringLiteral("surcharge"), money::wire(recordedSurcharge + card.cardSurcharge));
    line.insert(QStringLiteral("credit_extra"), prefs.getString(QStringLiteral("Global_print_data")).value_or(QString()));
    return line;
}

std::optional<OrderedJson> PaySellClass::buildSellRecord(const PreferenceStore& prefs,
                                                         const SellArgs& args,
                                                         const SellPayload& payload,
                                                         std::optional<qint64> serviceId,
                                                         const QString& invoiceNo,
                                                         const CardReading& card,
                                                         const QDateTime& now)
{
    // Blank boxes count as 0, but text that is not a number stops the build. createSell then ends
    // with an error before anything is posted, queued or cleared.
    const std::optional<double> amountEntered = fieldNumber(args.amountText, QStringLiteral("0.0"));
    const std::optional<double> change = fieldNumber(args.changeText, QStringLiteral("0"));
    if (!amountEntered || !change) {
        return std::nullopt;
    }
    const auto text = [&](const char* key) { return storedTextOf(prefs, QString::fromLatin1(key)); };
    const double shipping = storedNumberOr0(prefs, QStringLiteral("Shipping"));
    const QString method = prefs.getString(QStringLiteral("method")).value_or(QString());
    const QString ref = retailRef(prefs);
    const double recordedSurcharge = retailSurcharge(prefs);

    OrderedJson sale = OrderedJson::object();
    const QString customer = text("customer_id").value_or(QString());
    // A sale without a chosen customer goes to contact "1", so contact_id is not sent empty.
    sale.insert(QStringLiteral("contact_id"), customer.isEmpty() ? QStringLiteral("1") : customer);
    sale.insert(QStringLiteral("is_enabled_stock"), nullptr);
    sale.insert(QStringLiteral("flutter_invoice_no"), invoiceNo);
    const std::optional<qint64> location = storedInteger(prefs, QStringLiteral("location_id"));
    sale.insert(QStringLiteral("location_id"),
                location ? QString::number(*location) : QStringLiteral("null"));
    sale.insert(QStringLiteral("sub_type"), nullptr);
    sale.insert(QStringLiteral("sub_status"), QString());
    sale.insert(QStringLiteral("price_group"), nullptr);
    const std::optional<qint64> table = storedInteger(prefs, QStringLiteral("table_id"));
    sale.insert(QStringLiteral("table_id"), table ? QString::number(*table) : QStringLiteral("1"));
    sale.insert(QStringLiteral("res_waiter_id"), nullptr);
    sale.insert(QStringLiteral("sell_price_tax"), QStringLiteral("includes"));
    sale.insert(QStringLiteral("payment_status"), args.paymentStatus);
    sale.insert(QStringLiteral("products"), payload.products);
    sale.insert(QStringLiteral("service_staff_id"),
                OrderedJson(storedInteger(prefs, QStringLiteral("selected_waiter_id"))));
    sale.insert(QStringLiteral("discount_type"), text("DiscountType").value_or(QStringLiteral("null")));
    sale.insert(QStringLiteral("discount_amount"),
                money::wire(storedNumberOr0(prefs, QStringLiteral("Discountt_for_db"))));
    const std::optional<qint64> points = storedInteger(prefs, QStringLiteral("Redeemed Points"));
    sale.insert(QStringLiteral("rp_redeemed"), points ? QString::number(*points) : QStringLiteral("null"));
    sale.insert(QStringLiteral("rp_redeemed_amount"),
                storedNumberOr0(prefs, QStringLiteral("Redeemed Points Amount")));
    // The payload can hold the word "null" for no tax, which is sent as empty text. The cleaned
    // value is used again for order_tax_modal, so both keys agree.
    const QString taxIds = payload.taxRateIds == QLatin1String("null") ? QString() : payload.taxRateIds;
    sale.insert(QStringLiteral("tax_rate_id"), taxIds);
    sale.insert(QStringLiteral("types_of_service_id"), OrderedJson(serviceId));
    sale.insert(QStringLiteral("shipping_details"), nullptr);
    sale.insert(QStringLiteral("shipping_address"), nullptr);
    sale.insert(QStringLiteral("shipping_status"), nullptr);
    sale.insert(QStringLiteral("delivered_to"), nullptr);
    // The shipment's members are laid over the null defaults above, so a real address or status
    // replaces them. shipping_charges is written after this and therefore comes from the stored
    // "Shipping" amount in any case.
    const OrderedJson shipment = shipment_payload::shipmentPayload(prefs);
    for (const OrderedJson::Member& m : shipment.members()) {
        sale.insert(m.first, m.second);
    }
    sale.insert(QStringLiteral("shipping_charges"), shipping);
    if (const auto shippingTax = storedInteger(prefs, QStringLiteral("shipping_tax_id"))) {
        sale.insert(QStringLiteral("shipping_tax_id"), *shippingTax);
    }
    sale.insert(QStringLiteral("packing_charge"), storedNumberOr0(prefs, QStringLiteral("packing_charge")));
    sale.insert(QStringLiteral("advance_balance"), QStringLiteral("0.0000"));
    // The total for a sale paid in one go: a balance of 20.00 with a 3.00 card tip and a 0.60 card
    // surcharge gives 23.60. A split replaces it further down.
    sale.insert(QStringLiteral("final_total"), money::wire(args.balance + card.cardTip + card.cardSurcharge));
    // Empty for now. The lines are chosen near the end, after the possible sources have been
    // compared.
    sale.insert(QStringLiteral("payments"), OrderedJson::array());
    sale.insert(QStringLiteral("tip"), args.tip + card.cardTip);
    sale.insert(QStringLiteral("surcharge"), card.cardSurcharge);
    const QString note = text("doc_sale_note").value_or(QString()).trimmed();
    sale.insert(QStringLiteral("sale_note"), note.isEmpty() ? OrderedJson(nullptr) : OrderedJson(note));
    const QString typed = text("doc_invoice_no").value_or(QString()).trimmed();
    // A number typed by the user travels beside the till's own, with a marker that it was typed.
    // flutter_invoice_no and the idempotency key keep the till's number, so recognising a repeat
    // does not depend on what was typed.
    if (!typed.isEmpty()) {
        sale.insert(QStringLiteral("invoice_no"), typed);
        sale.insert(QStringLiteral("invoice_no_typed"), 1);
    }
    if (const auto project = storedInteger(prefs, QStringLiteral("doc_project_id"))) {
        sale.insert(QStringLiteral("project_id"), *project);
    }
    if (const auto cls = storedInteger(prefs, QStringLiteral("doc_class_id"))) {
        sale.insert(QStringLiteral("class_id"), *cls);
    }
    const QString billable = text("doc_billable_ids").value_or(QString());
    if (!billable.isEmpty()) {
        // Entries that are not whole numbers are dropped: "12, x, 15" becomes [12, 15]. If none
        // can be read, an empty list is still sent.
        OrderedJson ids = OrderedJson::array();
        for (const QString& item : billable.split(QLatin1Char(','))) {
            if (const auto id = parseIntText(item.trimmed())) {
                ids.append(*id);
            }
        }
        sale.insert(QStringLiteral("billable_ids"), ids);
    }
    const qint64 termNumber = storedInteger(prefs, QStringLiteral("doc_pay_term_number")).value_or(0);
    // Zero, negative and missing terms all mean no payment term, and then neither key is sent. A
    // positive number without a type counts as days.
    if (termNumber > 0) {
        sale.insert(QStringLiteral("pay_term_number"), termNumber);
        const QString termType = text("doc_pay_term_type").value_or(QString());
        sale.insert(QStringLiteral("pay_term_type"), termType.isEmpty() ? QStringLiteral("days") : termType);
    }
    // Sent whenever a value is stored, zero included; only a missing one leaves the key out.
    if (const auto roundOff = prefs.getNumber(QStringLiteral("retail_round_off"))) {
        sale.insert(QStringLiteral("round_off_amount"), money::wire(*roundOff));
    }
    sale.insert(QStringLiteral("staff_note"), nullptr);
    sale.insert(QStringLiteral("change_return"), doubleText(*change));
    sale.insert(QStringLiteral("additional_notes"), nullptr);
    sale.insert(QStringLiteral("is_suspend"), QStringLiteral("0"));
    const QString orders = text("sales_order_ids").value_or(QString());
    if (!orders.isEmpty()) {
        // The stored text becomes a list with a single entry: a number when the whole text reads
        // as one, as "41" gives [41], and otherwise the text as it stands.
        OrderedJson list = OrderedJson::array();
        const std::optional<qint64> asInt = parseIntText(orders);
        list.append(asInt ? OrderedJson(*asInt) : OrderedJson(orders));
        sale.insert(QStringLiteral("sales_order_ids"), list);
    }
    sale.insert(QStringLiteral("recur_interval"), nullptr);
    sale.insert(QStringLiteral("recur_interval_type"), QStringLiteral("days"));
    sale.insert(QStringLiteral("recur_repetitions"), nullptr);
    sale.insert(QStringLiteral("subscription_repeat_on"), nullptr);
    sale.insert(QStringLiteral("is_credit_sale"), QStringLiteral("0"));
    sale.insert(QStringLiteral("rp_redeemed_modal"), QStringLiteral("0"));
    sale.insert(QStringLiteral("order_tax_modal"), taxIds);
    sale.insert(QStringLiteral("shipping_details_modal"), nullptr);
    sale.insert(QStringLiteral("shipping_address_modal"), nullptr);
    sale.insert(QStringLiteral("shipping_charges_modal"), doubleText(shipping));
    sale.insert(QStringLiteral("shipping_status_modal"), nullptr);
    sale.insert(QStringLiteral("delivered_to_modal"), nullptr);

    const OrderedJson line = singlePaymentLine(prefs, args, card, *amountEntered);

    OrderedJson payments = OrderedJson::array();
    // The flag has three states, and unset differs from false. False means one payment even if a
    // list is stored. Unset means one payment only when the list is empty. True takes the list as
    // it is. Cloud tenders come before all of these.
    const std::optional<bool> split = prefs.getBool(QStringLiteral("split"));
    const OrderedJson::Array listed =
        safe_json::safeDecodedList(prefs.getString(QStringLiteral("list_of_payment")).value_or(QString()));
    if (!card.cloudTenders.empty()) {
        payments = OrderedJson::array(
            CloudTenders::sellPaymentLines(card.cloudTenders, recordedSurcharge + card.cardSurcharge));
    } else if ((split && !*split) || (!split && listed.empty())) {
        // With no split list to read, the one line stands: a paid sale always carries its payment.
        payments.append(line);
    } else {
        payments = OrderedJson::array(listed);
    }
    sale.insert(QStringLiteral("payments"), payments);

    const OrderedJson::Array splitLines =
        safe_json::safeDecodedList(prefs.getString(QStringLiteral("payment_lines")).value_or(QString()));
    // Stored split lines override the choice above, whichever source it took, and replace the
    // sub-status, total and payments together. This block must stay after that choice, or its
    // values would be overwritten.
    if (!splitLines.empty()) {
        sale.insert(QStringLiteral("sub_status"), QStringLiteral("Split"));
        // The split's total is the balance less the tip, so a balance of 50.00 with a 5.00 tip
        // gives 45.00. The card tip and surcharge from the single-payment total are not part of
        // it.
        sale.insert(QStringLiteral("final_total"), money::wire(args.balance - args.tip));
        sale.insert(QStringLiteral("payments"), OrderedJson::array(splitLines));
        // Surcharges are added in cents: 0.35 and 0.40 give 75, or 0.75. A line that is not an
        // object adds nothing. If the lines carry none, the recorded surcharge is used, and if
        // that is 0 as well, the card surcharge set earlier stays.
        qint64 cents = 0;
        for (const OrderedJson& l : splitLines) {
            cents += CloudTenders::toCents(l.isObject() ? CloudTenders::moneyOf(l.value(u"surcharge")) : 0);
        }
        double total = static_cast<double>(cents) / 100.0;
        if (total <= 0) {
            total = recordedSurcharge;
        }
        if (total > 0) {
            sale.insert(QStringLiteral("surcharge"), total);
        }
    }

    // The total is read back from the record, not worked out again, so the foreign-currency fields
    // follow the split's total when there is one. Moving this above the split block would convert
    // the wrong figure.
    const double finalTotal = sale.value(u"final_total").parseDouble().value_or(0);
    const std::optional<QString> currency = prefs.getString(QStringLiteral("doc_fc_currency"));
    const QJsonObject fc =
        sellCurrencyFields(currency, prefs.getString(QStringLiteral("doc_fc_rate")), finalTotal);
    for (const char* key : {"foreign_currency", "exchange_rate", "foreign_total"}) {
        const QString k = QString::fromLatin1(key);
        if (fc.contains(k)) {
            sale.insert(k, fc.value(k).toString());
        }
    }
    // The document date is joined with the current time of day. Without a document date the key is
    // left out here, and createSell adds a full timestamp only if the sale goes to the offline
    // queue.
    const QString docDate = text("doc_date").value_or(QString());
    if (!docDate.isEmpty()) {
        sale.insert(QStringLiteral("transaction_date"),
                    docDate + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss")));
    }
    // The one key of this order on the books: a retry or the uploader's copy is recognised.
    sale.insert(QStringLiteral("idempotency_key"), invoiceNo);
    return sellsBody(sale);
}

// ---- createSell ----

QCoro::Task<SellResult> PaySellClass::createSell(SellArgs args)
{
    // There are three recorded outcomes: "online", "offline" and "refused". The early returns set
    // `error` instead and leave sellType alone, so a caller has to check both. The arguments are
    // taken by value because the coroutine outlives the call that started it.
    PreferenceStore& prefs = platform::preferences();
    PayStopwatch watch(QStringLiteral("createSell"));
    SellResult result;
    result.orderID = args.orderId;
    result.kotJson = args.kotJson;
    result.hasInvoice = args.hasInvoice;
    // The split's lines name the card charges to release once the sale is recorded; the cart's
    // clearing empties the stored ones before that.
    const OrderedJson::Array paidLines =
        safe_json::safeDecodedList(prefs.getString(QStringLiteral("payment_lines")).value_or(QString()));

    const auto stored = [&](const char* key) {
        return storedTextOf(prefs, QString::fromLatin1(key)).value_or(QString());
    };
    qInfo().noquote() << QStringLiteral("[QSR_HOLD_DEBUG] entry resumed_order_id=") + stored("resumed_order_id") +
            QStringLiteral(" order_id=") + stored("order_id") + QStringLiteral(" flutter_invoice_no=") +
            stored("flutter_invoice_no") + QStringLiteral(" invoice_no=") + stored("invoice_no") +
            QStringLiteral(" isQsr=") + (prefs.getBool(QStringLiteral("isQsrMode")).value_or(false)
                                             ? QStringLiteral("true")
                                             : QStringLiteral("false")) +
            QStringLiteral(" service_id=") + stored("types_of_service_id") + QStringLiteral(" shipping=") +
            stored("Shipping") + QStringLiteral(" address=") + stored("address_line_1");

    // The canonical cart and its sale lines.
    const OrderLines lines = co_await currentOrderLines();
    // A reference into `lines`, which therefore has to stay in scope until the record has been
    // built.
    const SellPayload& payload = lines.payload;
    const std::optional<qint64> serviceId = lines.serviceId;
    watch.mark(QStringLiteral("payload_built lines=%1").arg(payload.products.size()));

    // Resumed orders branch off before an invoice number is drawn or any card result is read, so
    // this path uses up no new number.
    if (!prefs.getString(QStringLiteral("resumed_order_id")).value_or(QString()).trimmed().isEmpty()) {
        if (resumedOrderPay()) {
            // The handler is copied before the wait. A reset or a new handler arriving meanwhile
            // would otherwise destroy the function while its coroutine was still running.
            const ResumedOrderPay pay = resumedOrderPay();
            SellResult resumed = co_await pay(args, payload);
            watch.end();
            co_return resumed;
        }
        result.error = kResumedUnavailableText;
        qWarning().noquote() << QStringLiteral("[SELL_ERROR] ") + kResumedUnavailableText;
        watch.end();
        co_return result;
    }

    // A new sale: its one number and the card result.
    const QString invoiceNo = co_await LocalInvoiceNo().orderInvoiceNo();
    // The number is also the idempotency key, so a sale without one could not be recognised on a
    // retry. Nothing has been sent or cleared at this point.
    if (invoiceNo.isEmpty()) {
        result.error = QStringLiteral("This till could not number the sale. Nothing has been saved.");
        watch.end();
        co_return result;
    }
    const CloudTenders::List saved = co_await CloudTenders::load();
    // Read once and used for both the record and the total, so the two work from the same tip and
    // surcharge.
    const CardReading card = readCardResults(prefs, saved);
    // Shipping and packing are read here for the log line below; they are not added to the total.
    const double shipping = storedNumberOr0(prefs, QStringLiteral("Shipping"));
    const double packing = storedNumberOr0(prefs, QStringLiteral("packing_charge"));
    const double totalAmount = args.balance + card.cardTip + card.cardSurcharge;
    qInfo().noquote() << QStringLiteral("[FINAL_TOTAL_DEBUG] balance=%1 tipped=%2 surcharge=%3 shipping=%4 "
                                        "packing=%5 => final_total=%6")
                             .arg(doubleText(args.balance), doubleText(card.cardTip),
                                  doubleText(card.cardSurcharge), doubleText(shipping),
                                  doubleText(packing), money::wire(totalAmount));

    std::optional<OrderedJson> record =
        buildSellRecord(prefs, args, payload, serviceId, invoiceNo, card, platform::clock().now());
    if (!record) {
        result.error = QStringLiteral("The amount or change is not a number.");
        watch.end();
        co_return result;
    }
    watch.mark(QStringLiteral("api_payload_built"));

    const std::optional<bool> online = co_await CheckInternetFunction().checkInternet();
    // An unknown answer counts as offline, which sends the sale to the queue instead of risking a
    // long wait on the post.
    const bool isOnline = online.value_or(false);
    watch.mark(QStringLiteral("internet_checked (DNS lookup) online=") +
               (isOnline ? QStringLiteral("true") : QStringLiteral("false")));

    // A till that knew it was offline shows the normal success text. The text changes to "Payment
    // Saved (Offline)" only after a post was tried and did not end clearly.
    QString offlineToast = QStringLiteral("Payment Successful");
    bool goOffline = !isOnline;
    if (isOnline) {
        const QUrl url = RegisterRequest::urlFor(QStringLiteral("sell"), true);
        qInfo().noquote() << QStringLiteral("[SELL_DEBUG] Posting sell to ") + url.toString();
        watch.mark(QStringLiteral("sell_POST_start"));
        const HttpAnswer answer = co_await RegisterRequest::send(
            "POST", url, record->toJson().toUtf8(), kSellLimit, invoiceNo);
        // Redirect statuses are let through as well. The status only admits the body to the checks
        // below; a sale counts as recorded when its first entry has an id.
        const bool answered = answer.outcome == HttpAnswer::Outcome::Answered && answer.status >= 200 &&
            answer.status <= 399;
        if (answered) {
            watch.mark(QStringLiteral("sell_POST_done (server create sale)"));
            const QString body = QString::fromUtf8(answer.body);
            qInfo().noquote() << body + QStringLiteral("  ");
            const std::optional<OrderedJson> parsed = OrderedJson::parse(body);
            const OrderedJson first = parsed && parsed->isArray() && !parsed->items().empty()
                ? parsed->items().front()
                : OrderedJson();
            // Checked before the id, so an error message in a success answer stops the sale from
            // being treated as recorded.
            if (const auto refusal = serverRefusal(body)) {
                qWarning().noquote() << QStringLiteral("[SELL_REFUSED] ") + *refusal;
                watch.mark(QStringLiteral("createSell_refused"));
                result.sellType = QStringLiteral("refused");
                result.refusedMessage = *refusal;
            } else if (first.isObject() && !first.value(u"id").isNull()) {
                // Online recording. Nothing after this turns the sale into an offline one.
                const QString saleId = first.value(u"id").text();
                const OrderedJson& backendNo = first.value(u"invoice_no");
                // The books' number is the one shown when they return one; otherwise the till's
                // own number stands.
                const QString number = backendNo.isNull() ? invoiceNo : backendNo.text();
                applyRefresh(args.refresh, [&] {
                    result.orderID = saleId;
                    result.hasInvoice = number;
                });
                qInfo().noquote() << QStringLiteral("[SELL] recorded sale id ") + saleId;
                co_await closeOrderKeys(saleId, number, false);
                co_await emptyCarts();
                // The list taken at the start is passed because the stored lines may be gone once
                // the carts are emptied.
                co_await releaseOutbox(paidLines);
                // The table is looked up after the order keys were closed and the carts emptied,
                // so those steps have to leave `table_id` and `bid` in place for the table to be
                // freed.
                const qint64 tableId = storedInteger(prefs, QStringLiteral("table_id")).value_or(0);
                if (tableId != 0) {
                    co_await freeLocalTable(tableId, storedInteger(prefs, QStringLiteral("bid")).value_or(0));
                    qInfo().noquote() << QStringLiteral("Local table status updated to available for table %1").arg(tableId);
                    const std::optional<QString> failure = co_await sendTableStatus(tableId);
                    // The sale is already on the books, so a failed table update is only logged
                    // and does not change the result.
                    if (failure) {
                        qWarning().noquote()
                            << QStringLiteral("[SELL] post-record table release failed (ignored): ") + *failure;
                    } else {
                        watch.mark(QStringLiteral("table_status_synced (server POST)"));
                    }
                }
                CommonFunctions::toastMsg(QStringLiteral("Payment Successful"), args.context);
                const OrderedJson recorded = *record;
                applyRefresh(args.refresh, [&] { result.kotJson = recorded; });
                result.sellType = QStringLiteral("online");
            } else {
                // A success status with neither a refusal nor an id leaves it open whether the
                // sale was stored. It is queued with the same idempotency key, by which the books
                // can recognise a second copy.
                qWarning().noquote() << QStringLiteral("[SELL_ERROR] Invalid server response: ") + body;
                goOffline = true;
                offlineToast = QStringLiteral("Payment Saved (Offline)");
            }
        } else if (const auto refusal = statusRefusal(answer)) {
            qWarning().noquote() << QStringLiteral("[SELL_REFUSED] ") + *refusal;
            watch.mark(QStringLiteral("createSell_refused_status"));
            result.sellType = QStringLiteral("refused");
            result.refusedMessage = *refusal;
        } else {
            // What remains is a timeout, a connection error, a 5xx, a 408 or a 429. The post may
            // still have arrived, so the queued copy keeps its invoice number.
            const QString why = answer.outcome == HttpAnswer::Outcome::TimedOut
                ? QStringLiteral("timed out")
                : answer.outcome == HttpAnswer::Outcome::Answered ? QStringLiteral("status %1").arg(answer.status)
                                                                  : answer.error;
            qWarning().noquote() << QStringLiteral("[SELL_ERROR] Online sell failed, falling back to offline: ") + why;
            goOffline = true;
            offlineToast = QStringLiteral("Payment Saved (Offline)");
        }
    }

    if (goOffline) {
        // With a document date the record already has its transaction date. Otherwise the time of
        // sale is stamped now, so a later upload does not lose it. The sale is copied out of
        // `sells`, changed and put back in a new list, which relies on buildSellRecord having
        // placed one entry there.
        if (prefs.getString(QStringLiteral("doc_date")).value_or(QString()).isEmpty()) {
            OrderedJson sale = record->value(u"sells").items().front();
            sale.insert(QStringLiteral("transaction_date"), offlineSaleTimestamp(platform::clock().now()));
            OrderedJson sells = OrderedJson::array();
            sells.append(sale);
            record->insert(QStringLiteral("sells"), sells);
        }
        // Queueing comes before the order keys are closed and the carts emptied, since until it
        // succeeds the cart is the only full copy of the order.
        const OfflineQueueing queued = co_await queueOffline(*record, invoiceNo, totalAmount);
        if (!queued.ok) {
            // The order stays as it was, its number kept, so a retry cannot record it twice.
            qWarning().noquote() << QStringLiteral("[SELL_ERROR] offline queue failed: ") + queued.error;
            result.error = QStringLiteral("The sale could not be saved on this till: ") + queued.error;
            watch.end();
            co_return result;
        }
        applyRefresh(args.refresh, [&] { result.hasInvoice = invoiceNo; });
        // There is no sale id from the books yet, so it is passed empty and the till's number
        // identifies the order.
        co_await closeOrderKeys(QString(), invoiceNo, true);
        co_await emptyCarts();
        const qint64 tableId = storedInteger(prefs, QStringLiteral("table_id")).value_or(0);
        if (tableId != 0) {
            co_await freeLocalTable(tableId, storedInteger(prefs, QStringLiteral("bid")).value_or(0));
            // Unlike the online branch, this does not wait for the table call, so a till without a
            // connection can finish the sale at once. The table number is captured by value
            // because the call may outlast this scope.
            diagnostics::safeRun([tableId] {
                return sendTableStatusLogged(tableId,
                                             QStringLiteral("[SELL] table-status sync failed (ignored): "));
            });
        }
        CommonFunctions::toastMsg(offlineToast, args.context);
        const OrderedJson queuedRecord = *record;
        applyRefresh(args.refresh, [&] { result.kotJson = queuedRecord; });
        result.sellType = QStringLiteral("offline");
    }

    // A refused order keeps its outbox rows and its table.
    if (result.sellType != QLatin1String("refused")) {
        // For an offline sale this is the first release; for an online one it repeats the release
        // made straight after recording. In both cases it uses the list taken at the start.
        co_await releaseOutbox(paidLines);
    }
    watch.mark(QStringLiteral("createSell_return sellType=") + result.sellType);
    watch.end();
    co_return result;
}
