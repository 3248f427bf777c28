/*
 * Takes a Paytm payment from order to finished sale. Both entry points refuse a resumed order,
 * build a suspended sale from the stored preferences and the order lines, post it, then request a
 * payment link or a QR code carrying the new sale's id. A poll then asks for the payment status
 * until the paid message arrives, and the finishing step stores the sale id, empties the cart and
 * frees the table. Two pieces of state are shared: the timer slot, whose timer marks the current
 * poll, and the set of sales whose finishing has begun.
 */
#include "functions/paytm.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "functions/common_functions.h"
#include "functions/local_invoice_no.h"
#include "functions/paytm_status.h"
#include "functions/safe_json.h"
#include "functions/sign_out_hooks.h"
#include "helpers/legacy_cart.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/register_hold_print.h"
#include "tab/register_request.h"
#include "tab/waiter_picker.h"
#include "utils/money.h"

#include <QDebug>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace sell_common;

namespace {

// The sales whose finishing has started: a second paid answer must not finish one again, or
// the old sale's identity would be written into the next order.
QSet<QString>& finishingSales()
{
    // Function-local, so the set exists by its first use, whichever static initialiser or hook
    // gets here first.
    static QSet<QString> sales;
    return sales;
}

// The value is of no interest: initialising it runs the lambda, which registers both hooks without
// a call from elsewhere.
const bool kPaytmResetHook = [] {
    // A reset forgets the finished sales as well as the poll, so a sale id seen before the reset
    // could be finished again after it.
    platform::onReset([] {
        PayTmClass::stopStatusPoll();
        finishingSales().clear();
    });
    // Signing out stops the poll but keeps the set, so a late paid answer for a sale already being
    // finished is still turned away.
    sign_out_hooks::add(sign_out_hooks::Step::Timers, []() -> QCoro::Task<void> {
        PayTmClass::stopStatusPoll();
        co_return;
    });
    return true;
}();

// One poll: its order, its sale and whether a status request is still on its way.
struct PollState {
    QString paytmOrderId;
    QString saleId;
    PayTmClass::Refresh onRefresh;
    // Becomes null when the screen is destroyed, since the poll can outlive the widget that
    // started it.
    QPointer<QWidget> context;
    // Set by pollTick before a check starts and cleared by runStatusCheck when it ends.
    bool inFlight = false;
};

// Either `error` says why there is no usable answer, or `json` holds the parsed body. A set
// `error` does not cover a refusal by the backend, which arrives as ordinary JSON.
struct PaytmAnswer {
    OrderedJson json;
    std::optional<QString> error;
};

// A GET of a Paytm path with every query value encoded; the answer read as JSON whatever its
// status. The address is not logged: it carries the customer's name and mobile.
QCoro::Task<PaytmAnswer> paytmGet(QString path, QList<QPair<QString, QString>> items)
{
    QStringList pairs;
    // Only the values are encoded, so keys must be plain. A name such as "A&B" goes out as
    // "A%26B"; unencoded, the ampersand would end the value and begin another parameter.
    for (const auto& item : items) {
        pairs << item.first + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    QUrl url = RegisterRequest::urlFor(path);
    // StrictMode takes the string as already encoded, so the escapes made above are kept as they
    // are.
    url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    const QByteArray noBody;
    const HttpAnswer a = co_await RegisterRequest::send("GET", url, noBody);
    if (a.outcome == HttpAnswer::Outcome::TimedOut) {
        co_return PaytmAnswer{{}, QStringLiteral("timed out")};
    }
    if (a.outcome != HttpAnswer::Outcome::Answered) {
        co_return PaytmAnswer{{}, a.error};
    }
    // The HTTP status is not a failure here: an error page in JSON goes back to the caller, who
    // must test it with errorIsZero. The status is mentioned only when the body cannot be parsed.
    const std::optional<OrderedJson> parsed = OrderedJson::parse(QString::fromUtf8(a.body));
    if (!parsed) {
        co_return PaytmAnswer{
            {}, QStringLiteral("the answer of %1 is not JSON (status %2)").arg(path).arg(a.status)};
    }
    co_return PaytmAnswer{*parsed, std::nullopt};
}

// Success needs a value that parses to exactly 0. One that does not parse gives an empty optional,
// which is unequal to 0 and so counts as failure.
bool errorIsZero(const OrderedJson& answer)
{
    return answer.value(u"error").parseInt() == std::optional<qint64>(0);
}

// Turns JSON null into an empty string here, so callers can compare and pass on the text without a
// null check of their own.
QString textOf(const OrderedJson& v)
{
    return v.isNull() ? QString() : v.text();
}

// Has three outcomes: `error` set means not recorded, a non-null `saleId` means recorded, and
// neither means the post succeeded but no id could be read. Callers have to check both fields.
struct RecordedPaytmSale {
    OrderedJson saleId; // null when the answer names none
    std::optional<QString> error;
};

// POST sell of the suspended sale.
QCoro::Task<RecordedPaytmSale> postPaytmSale(OrderedJson record)
{
    qInfo().noquote() << QStringLiteral("test 1");
    const QUrl url = RegisterRequest::urlFor(QStringLiteral("sell"));
    const QByteArray payload = record.toJson().toUtf8();
    const HttpAnswer a = co_await RegisterRequest::send("POST", url, payload);
    // Unlike paytmGet, this insists on a 2xx status, because the callers treat a result without
    // `error` as a recorded sale.
    if (a.outcome != HttpAnswer::Outcome::Answered || a.status < 200 || a.status > 299) {
        // Picks the reason by outcome: a timeout, else the status of an answer that was not 2xx (a
        // 500 reads "status 500"), else the transport's own error text.
        const QString why = a.outcome == HttpAnswer::Outcome::TimedOut ? QStringLiteral("timed out")
                            : a.outcome == HttpAnswer::Outcome::Answered
                                ? QStringLiteral("status %1").arg(a.status)
                                : a.error;
        qWarning().noquote() << QStringLiteral("[SELL_ERROR] Paytm sale not recorded: ") + why;
        co_return RecordedPaytmSale{nullptr,
                                    QStringLiteral("The sale could not be recorded: ") + why};
    }
    const QString answer = QString::fromUtf8(a.body);
    qInfo().noquote() << answer + QStringLiteral("  ");
    const std::optional<OrderedJson> parsed = OrderedJson::parse(answer);
    // The id is taken from the first element of a JSON array. A body that is not JSON, not an
    // array or an empty array falls back to an empty value and is not reported as an error.
    const OrderedJson first = parsed && parsed->isArray() && !parsed->items().empty()
                                  ? parsed->items().front()
                                  : OrderedJson();
    co_return RecordedPaytmSale{first.value(u"id"), std::nullopt};
}

QCoro::Task<void> tableStatusAtStart(qint64 tableId, QString status)
{
    // Callers pass 0 when no table is stored, so an order without a table sends no status.
    if (tableId == 0) {
        co_return;
    }
    co_await sendTableStatusLogged(
        tableId, QStringLiteral("[SELL] table-status sync failed (ignored): "), status);
}

QCoro::Task<void> showResumedRefusal(QPointer<QWidget> context)
{
    qWarning().noquote() << QStringLiteral("[SELL] ") + PayTmClass::kResumedOrderText;
    co_await register_actions::showAlertDialog(context, PayTmClass::kAlertTitle,
                                               PayTmClass::kResumedOrderText, QStringLiteral("Ok"));
}

// Blank text and the literal word "null" both count as no resumed order. A stored " 42 " is
// trimmed to "42" and makes the Paytm sale stop before anything is sent.
bool resumedOrderOnRegister(const PreferenceStore& prefs)
{
    const QString id =
        storedTextOf(prefs, LocalInvoiceNo::kResumedOrderIdKey).value_or(QString()).trimmed();
    return !id.isEmpty() && id != QLatin1String("null");
}

// Falls back to customer "1" when none is stored. The sale record and the mobile lookup both use
// this, so the link goes to the same customer the sale names.
QString customerOf(const PreferenceStore& prefs)
{
    const QString customer =
        storedTextOf(prefs, QStringLiteral("customer_id")).value_or(QString()).trimmed();
    return customer.isEmpty() ? QStringLiteral("1") : customer;
}

// Declared ahead because scheduleTick and pollTick call each other.
void pollTick(QPointer<QTimer> timer, std::shared_ptr<PollState> state);

// Arms a single tick, so the poll goes on only as long as pollTick arms the next one. The lambda
// holds the timer through a QPointer, which reads null once the timer is deleted, and shares
// ownership of the state.
void scheduleTick(QPointer<QTimer> timer, std::shared_ptr<PollState> state)
{
    platform::clock().singleShot(PayTmClass::kPollInterval, timer.data(),
                                 [timer, state] { pollTick(timer, state); });
}

QCoro::Task<void> runStatusCheck(std::shared_ptr<PollState> state)
{
    // Clears the flag on every way out, an exception included. If it stayed set after a failed
    // check, every later tick of this poll would be skipped.
    struct Done {
        std::shared_ptr<PollState> s;
        ~Done() { s->inFlight = false; }
    } done{state};
    PayTmClass paytm;
    // The returned bool is not needed: checkPaytmStatus stops the poll itself once the payment is
    // confirmed.
    co_await paytm.checkPaytmStatus(state->paytmOrderId, state->saleId, state->onRefresh,
                                    state->context);
}

void pollTick(QPointer<QTimer> timer, std::shared_ptr<PollState> state)
{
    // Stopped or replaced meanwhile: this poll is over.
    if (!timer || paytm::paytmStatusTimer() != timer) {
        // A stopped timer can still be alive here, as deleteLater waits for the event loop. Asking
        // again for its deletion does no harm.
        if (timer) {
            timer->deleteLater();
        }
        return;
    }
    // The next tick is armed before the check, so a slow or failed check cannot end or delay the
    // poll. If the check begun at 20 s takes 50 s, the ticks at 40 s and 60 s pass and the one at
    // 80 s asks again.
    scheduleTick(timer, state);
    // One status request at a time: a slow answer lets this tick pass.
    if (state->inFlight) {
        return;
    }
    // Must be set before the check starts: a check that finished at once would clear the flag
    // first, and setting it afterwards would block the poll.
    state->inFlight = true;
    diagnostics::safeRun([state] { return runStatusCheck(state); });
}

} // namespace

void PayTmClass::stopStatusPoll()
{
    // Taken by reference, so that the assignment at the end empties the shared slot and not a
    // local copy.
    QPointer<QTimer>& slot = paytm::paytmStatusTimer();
    if (slot) {
        slot->stop();
        slot->deleteLater();
    }
    // Emptied at once because deleteLater leaves the timer alive for a while; a tick arriving in
    // between would otherwise still find its timer in the slot and carry on.
    slot = nullptr;
}

// There is one slot, so starting a poll for a new sale ends the polling of the previous one. The
// first check comes one full interval after the start, not immediately.
void PayTmClass::startStatusPoll(QString paytmOrderId, QString saleId, Refresh onRefresh,
                                 QPointer<QWidget> context)
{
    stopStatusPoll();
    // The slot's timer is the poll's handle; its ticks come from the platform clock.
    auto* timer = new QTimer;
    timer->setInterval(kPollInterval);
    // The timer has no parent and a QPointer does not own it; stopStatusPoll or a tick that finds
    // itself replaced has to delete it.
    paytm::paytmStatusTimer() = timer;
    auto state = std::make_shared<PollState>();
    state->paytmOrderId = std::move(paytmOrderId);
    state->saleId = std::move(saleId);
    state->onRefresh = std::move(onRefresh);
    state->context = context;
    scheduleTick(timer, state);
}

// Builds one of two shapes. The link form adds the waiter and sends payment amount and tip as
// text; the QR form adds an empty invoice number and sends them as numbers. A missing discount
// type is JSON null for a link but the word "null" for a QR code. Keep these differences when
// changing a field for one of them.
std::optional<OrderedJson> PayTmClass::paytmSellRecord(bool link, const PreferenceStore& prefs,
                                                       const OrderLines& lines,
                                                       const QString& amountText,
                                                       const QString& tipText, double tip,
                                                       const QString& changeText, double amountDue)
{
    // Blank text counts as zero for both amount and change, so an untouched field does not block
    // the sale. Text that does not parse ends here, before anything is posted.
    const std::optional<double> amount = parseDoubleText(
        amountText.trimmed().isEmpty() ? QStringLiteral("0.0") : amountText.trimmed());
    const std::optional<double> change = parseDoubleText(
        changeText.trimmed().isEmpty() ? QStringLiteral("0") : changeText.trimmed());
    if (!amount || !change) {
        return std::nullopt;
    }
    // The word "null" becomes empty for `tax_rate_id` only; `order_tax_modal` further down gets
    // the text unchanged.
    const QString taxIds =
        lines.payload.taxRateIds == QLatin1String("null") ? QString() : lines.payload.taxRateIds;
    const std::optional<qint64> location = storedInteger(prefs, QStringLiteral("location_id"));
    const std::optional<qint64> table = storedInteger(prefs, QStringLiteral("table_id"));
    const std::optional<QString> discountType = storedTextOf(prefs, QStringLiteral("DiscountType"));
    const double shipping = storedNumberOr0(prefs, QStringLiteral("Shipping"));

    OrderedJson sale = OrderedJson::object();
    sale.insert(QStringLiteral("contact_id"), customerOf(prefs));
    sale.insert(QStringLiteral("is_enabled_stock"), nullptr);
    if (!link) {
        sale.insert(QStringLiteral("flutter_invoice_no"), QString());
    }
    // The till's own location: the business id is not a location.
    sale.insert(QStringLiteral("location_id"),
                location ? QString::number(*location) : QStringLiteral("1"));
    sale.insert(QStringLiteral("sub_type"), nullptr);
    sale.insert(QStringLiteral("price_group"), nullptr);
    sale.insert(QStringLiteral("table_id"), table ? QString::number(*table) : QStringLiteral("1"));
    sale.insert(QStringLiteral("res_waiter_id"), nullptr);
    if (link) {
        sale.insert(QStringLiteral("service_staff_id"),
                    OrderedJson(storedInteger(prefs, QStringLiteral("selected_waiter_id"))));
    }
    sale.insert(QStringLiteral("sell_price_tax"), QStringLiteral("includes"));
    sale.insert(QStringLiteral("products"), lines.payload.products);
    sale.insert(QStringLiteral("discount_type"),
                discountType ? OrderedJson(*discountType)
                             : (link ? OrderedJson(nullptr) : OrderedJson(QStringLiteral("null"))));
    sale.insert(QStringLiteral("discount_amount"),
                doubleText(storedNumberOr0(prefs, QStringLiteral("Discountt_for_db"))));
    sale.insert(QStringLiteral("rp_redeemed"),
                storedTextOf(prefs, QStringLiteral("Redeemed Points")).value_or(QString()));
    sale.insert(QStringLiteral("rp_redeemed_amount"),
                doubleText(storedNumberOr0(prefs, QStringLiteral("Redeemed Points Amount"))));
    sale.insert(QStringLiteral("tax_rate_id"), taxIds);
    sale.insert(QStringLiteral("types_of_service_id"), OrderedJson(lines.serviceId));
    for (const char* key :
         {"shipping_details", "shipping_address", "shipping_status", "delivered_to"}) {
        sale.insert(QString::fromLatin1(key), nullptr);
    }
    // The stored shipping value is sent twice: here as its stored text, or "0.00" when missing,
    // and in `shipping_charges_modal` as a number put through doubleText.
    sale.insert(QStringLiteral("shipping_charges"),
                storedTextOf(prefs, QStringLiteral("Shipping")).value_or(QStringLiteral("0.00")));
    sale.insert(QStringLiteral("packing_charge"),
                storedNumberOr0(prefs, QStringLiteral("packing_charge")));
    sale.insert(QStringLiteral("advance_balance"), QStringLiteral("0.0000"));
    sale.insert(QStringLiteral("payment_status"), QStringLiteral("due"));

    OrderedJson payments = OrderedJson::array();
    // Only a stored false gives the single payment line built from the amount and method. A stored
    // true and a missing value both use the saved payment list, and then `amount` does not enter
    // the payments.
    const std::optional<bool> split = prefs.getBool(QStringLiteral("split"));
    if (split && !*split) {
        OrderedJson line = OrderedJson::object();
        line.insert(QStringLiteral("amount"),
                    link ? OrderedJson(doubleText(*amount)) : OrderedJson(*amount));
        line.insert(QStringLiteral("method"),
                    prefs.getString(QStringLiteral("method")).value_or(QString()));
        payments.append(line);
    } else {
        payments = OrderedJson::array(safe_json::safeDecodedList(
            prefs.getString(QStringLiteral("list_of_payment")).value_or(QString())));
    }
    sale.insert(QStringLiteral("payments"), payments);
    sale.insert(QStringLiteral("tip"), link ? OrderedJson(tipText) : OrderedJson(tip));
    if (!link) {
        // The tip is added on top of the due amount: 250 due with a tip of 20 gives 270. The QR
        // form passes the sum through money::wire, whereas the link form inserts the bare number
        // further down.
        sale.insert(QStringLiteral("final_total"), money::wire(amountDue + tip));
    }
    sale.insert(QStringLiteral("sale_note"), nullptr);
    sale.insert(QStringLiteral("staff_note"), nullptr);
    sale.insert(QStringLiteral("change_return"), doubleText(*change));
    sale.insert(QStringLiteral("additional_notes"), nullptr);
    sale.insert(QStringLiteral("is_suspend"), QStringLiteral("1"));
    sale.insert(QStringLiteral("recur_interval"), nullptr);
    sale.insert(QStringLiteral("recur_interval_type"), QStringLiteral("days"));
    sale.insert(QStringLiteral("recur_repetitions"), nullptr);
    sale.insert(QStringLiteral("subscription_repeat_on"), nullptr);
    sale.insert(QStringLiteral("is_credit_sale"), QStringLiteral("0"));
    if (link) {
        sale.insert(QStringLiteral("final_total"), amountDue + tip);
    }
    // The lines' own tax ids, as the sale lines give them.
    sale.insert(QStringLiteral("order_tax_modal"), lines.payload.taxRateIds);
    sale.insert(QStringLiteral("shipping_details_modal"), nullptr);
    sale.insert(QStringLiteral("shipping_address_modal"), nullptr);
    sale.insert(QStringLiteral("shipping_charges_modal"), doubleText(shipping));
    sale.insert(QStringLiteral("shipping_status_modal"), nullptr);
    sale.insert(QStringLiteral("delivered_to_modal"), nullptr);
    return sellsBody(sale);
}

// Reports nothing back to its caller: the refusal and the missing mobile raise an alert, and the
// failures after them are at most logged. The checks that show an alert come before the post, so
// stopping at one leaves no sale behind.
QCoro::Task<void> PayTmClass::createSellPaytmLink(QString amountText, QString tipText,
                                                  QString changeText, Refresh onRefresh,
                                                  QPointer<QWidget> context, double amountDue,
                                                  double tip)
{
    PreferenceStore& prefs = platform::preferences();
    if (resumedOrderOnRegister(prefs)) {
        co_await showResumedRefusal(context);
        co_return;
    }
    const qint64 tableId = storedInteger(prefs, QStringLiteral("table_id")).value_or(0);
    const qint64 business = storedInteger(prefs, QStringLiteral("bid")).value_or(0);

    // The customer's mobile first: without one no link can be sent, and no sale is left
    // suspended for nothing.
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT id, name, mobile FROM contacts WHERE id = ? AND business_id = ? LIMIT 1");
    const QVariantList args{customerOf(prefs), business};
    const DbResult<DbRows> contact = co_await db.getDataTable(sql, args);
    // A failed query and an unknown contact both become an empty row, so both end in the same
    // alert as a contact without a mobile.
    const DbRow row = !contact.failed && !contact.value.isEmpty() ? contact.value.first() : DbRow();
    const QString mobile = row.value(QStringLiteral("mobile")).toString().trimmed();
    if (row.isEmpty() || mobile.isEmpty()) {
        co_await register_actions::showAlertDialog(context, kAlertTitle, kMobileMissingText,
                                                   QStringLiteral("Ok"));
        co_return;
    }

    // A link sale reports its table as available at the start, while the QR sale reports it as
    // occupied.
    const QString released = QStringLiteral("available");
    co_await tableStatusAtStart(tableId, released);
    const OrderLines lines = co_await currentOrderLines();
    const std::optional<OrderedJson> record =
        paytmSellRecord(true, prefs, lines, amountText, tipText, tip, changeText, amountDue);
    if (!record) {
        qWarning().noquote() << QStringLiteral(
            "[SELL_ERROR] Paytm link: the amount or change is not a number");
        co_return;
    }
    const RecordedPaytmSale sale = co_await postPaytmSale(*record);
    // Without an id there is nothing to put in `transaction_id` and nothing for the poll to
    // finish. A failed post has already been logged by postPaytmSale.
    if (sale.error || sale.saleId.isNull()) {
        co_return;
    }
    const QString saleId = sale.saleId.text();
    // Parsed again from the same text as the sale record, so blank text gives zero in both places.
    // The link asks for this amount, whereas the QR request uses `amountDue`.
    const QString amount = doubleText(parseDoubleText(amountText.trimmed()).value_or(0.0));
    const QString linkPath = QStringLiteral("paytm-link");
    const QList<QPair<QString, QString>> linkItems = {
        {QStringLiteral("business_id"), QString::number(business)},
        {QStringLiteral("name"), row.value(QStringLiteral("name")).toString()},
        {QStringLiteral("mobile"), mobile},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("transaction_id"), saleId}};
    const PaytmAnswer link = co_await paytmGet(linkPath, linkItems);
    if (link.error) {
        qWarning().noquote() << QStringLiteral("[SELL] Paytm link failed: ") + *link.error;
        co_return;
    }
    // Polling needs both a zero error and the exact message text; with any other answer no poll
    // starts.
    if (errorIsZero(link.json) && textOf(link.json.value(u"msg")) == kLinkCreatedMessage) {
        startStatusPoll(textOf(link.json.value(u"paytm_order_id")), saleId, onRefresh, context);
    }
}

// `error` tells the screen that the sale was refused or not recorded. Trouble after the post, such
// as a failed QR request, is only logged and leaves `error` empty.
QCoro::Task<PaytmQrResult> PayTmClass::createSellPaytm(QString amountText, QString changeText,
                                                       QString currentQr, Refresh onRefresh,
                                                       QPointer<QWidget> context, double tip,
                                                       double amountDue)
{
    PreferenceStore& prefs = platform::preferences();
    PaytmQrResult result;
    // Set first so that every early return hands back the code already on the screen.
    result.qrText = currentQr;
    if (resumedOrderOnRegister(prefs)) {
        co_await showResumedRefusal(context);
        result.error = kResumedOrderText;
        co_return result;
    }
    const qint64 tableId = storedInteger(prefs, QStringLiteral("table_id")).value_or(0);
    const qint64 business = storedInteger(prefs, QStringLiteral("bid")).value_or(0);
    const QString occupied = QStringLiteral("occupied");
    co_await tableStatusAtStart(tableId, occupied);
    const OrderLines lines = co_await currentOrderLines();
    const std::optional<OrderedJson> record =
        paytmSellRecord(false, prefs, lines, amountText, QString(), tip, changeText, amountDue);
    if (!record) {
        result.error = QStringLiteral("The amount or change is not a number.");
        co_return result;
    }
    const RecordedPaytmSale sale = co_await postPaytmSale(*record);
    if (sale.error) {
        result.error = sale.error;
        co_return result;
    }
    // The post succeeded but gave no id, so neither a QR code nor a poll can be tied to the sale;
    // the caller gets the current code and no error.
    if (sale.saleId.isNull()) {
        co_return result;
    }
    const QString saleId = sale.saleId.text();
    const QString qrPath = QStringLiteral("paytm-qr-code");
    const QList<QPair<QString, QString>> qrItems = {
        {QStringLiteral("business_id"), QString::number(business)},
        {QStringLiteral("amount"), doubleText(amountDue)},
        {QStringLiteral("transaction_id"), saleId}};
    const PaytmAnswer qr = co_await paytmGet(qrPath, qrItems);
    if (qr.error) {
        qWarning().noquote() << QStringLiteral("[SELL] Paytm QR code failed: ") + *qr.error;
    } else if (errorIsZero(qr.json)) {
        result.qrText = textOf(qr.json.value(u"qrcode"));
    }
    // The poll runs whatever the answer: the sale is recorded and may still be paid.
    startStatusPoll(textOf(qr.json.value(u"paytm_order_id")), saleId, onRefresh, context);
    co_return result;
}

// Can be called apart from the poll, but a paid answer stops whichever poll is in the slot at that
// moment.
QCoro::Task<bool> PayTmClass::checkPaytmStatus(QString paytmOrderId, QString saleId,
                                               Refresh onRefresh, QPointer<QWidget> context)
{
    const QString statusPath = QStringLiteral("get-paytm-order_status");
    const QList<QPair<QString, QString>> statusItems = {
        {QStringLiteral("paytm_order_id"), paytmOrderId}};
    const PaytmAnswer status = co_await paytmGet(statusPath, statusItems);
    // Holds the failure reason or the backend's message, so one log line serves both. The
    // condition below tests `status.error` first, which keeps a failure text from being taken for
    // the paid message.
    const QString said = status.error ? *status.error : textOf(status.json.value(u"msg"));
    qInfo().noquote() << QStringLiteral("[SELL] Paytm order %1: %2").arg(paytmOrderId, said);
    if (status.error || !errorIsZero(status.json) || said != kPaidMessage) {
        co_return false;
    }
    if (finishingSales().contains(saleId)) {
        co_return true;
    }
    // Marked before refreshApp starts, because that waits five seconds and a second paid answer
    // could arrive in the meantime.
    finishingSales().insert(saleId);
    // Paid: this poll has done its work.
    stopStatusPoll();
    // Not awaited, so the check returns while the finishing goes on. The temporary object is gone
    // once the call has returned its task, so refreshApp must not rely on instance fields;
    // everything it needs is passed by value.
    diagnostics::safeRun([saleId, onRefresh, context] {
        return PayTmClass().refreshApp(saleId, onRefresh, context);
    });
    co_return true;
}

QCoro::Task<void> PayTmClass::refreshApp(QString saleId, Refresh onRefresh,
                                         QPointer<QWidget> context)
{
    // Nothing stored changes until the delay is over, so the finished order's keys and cart stay
    // as they were for those five seconds.
    co_await platform::clock().sleep(kFinishDelay);
    PreferenceStore& prefs = platform::preferences();
    co_await prefs.setString(QStringLiteral("order_id"), saleId);
    co_await prefs.setString(QStringLiteral("kds_invoice_no"), saleId);
    co_await prefs.setString(QStringLiteral("invoice_no"), saleId);
    // Emptied so that the next Paytm payment is not refused by resumedOrderOnRegister.
    co_await prefs.setString(LocalInvoiceNo::kResumedOrderIdKey, QString());
    co_await prefs.setInt(QStringLiteral("PAY_HOLD"), 1);
    // paytmSellRecord reads shipping and packing from these keys, so values left here would be
    // charged to the next order.
    co_await prefs.setDouble(QStringLiteral("Shipping"), 0);
    co_await prefs.setDouble(QStringLiteral("packing_charge"), 0);
    co_await prefs.setDouble(QStringLiteral("Discountt"), 0);
    LegacyCart::instance().deleteAllCart();
    co_await prefs.setString(QStringLiteral("total"), QStringLiteral("0"));

    const qint64 tableId = storedInteger(prefs, QStringLiteral("table_id")).value_or(0);
    if (tableId != 0) {
        // The sale is paid: a table that cannot be released is logged, the order still closes.
        co_await freeLocalTable(tableId, storedInteger(prefs, QStringLiteral("bid")).value_or(1));
        qInfo().noquote()
            << QStringLiteral("Local table status updated to available for table %1").arg(tableId);
        co_await sendTableStatusLogged(
            tableId, QStringLiteral("[SELL] table-status sync failed (ignored): "));
    }
    // The screen may have closed during the delay, in which case `context` is null by now.
    CommonFunctions::toastMsg(kPaidToast + saleId, context);
    applyRefresh(onRefresh, [] { WaiterPickerState::instance().setWaiterChosen(false); });
    co_await CommonFunctions::refreshApp(context, onRefresh);
}
