/*
 * Drives one card sale or refund against a card terminal: it connects, sends the request, reads
 * the answer frames and works out whether the card was charged. An attempt starts in start() and
 * runs through connectAndSend(); received text is split into frames, and the sale or refund frame
 * handler passes a result on to the verdict code, which saves it, acknowledges it and releases the
 * link. Flags such as m_acked, m_ackSent, m_handled and m_dialogClosed are shared by the handlers,
 * timers and coroutines, so each step after a suspension checks again whether the state still
 * exists and still needs a verdict. When no verdict arrives, the recovery code replays the same
 * request or compares the terminal's batch report with the POS card log. The session has to be
 * released through disposeTerminalSession() before the link is dropped or a new attempt follows an
 * acknowledged one.
 */
#include "dialog/global_pay_state.h"

#include "dialog/card_printouts.h"
#include "functions/global_card_log.h"
#include "functions/payment_outbox.h"
#include "functions/terminal_plus.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/decline_alarm.h"
#include "services/terminal_watchdog.h"
#include "support/diag_counters.h"
#include "utils/ordered_json.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonValue>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <exception>

namespace {

// The verdict texts also steer the flow: saveAndRefresh() compares its argument with kApproved and
// kTransactionDeclined, so a change of wording must keep these three distinct.
const QString kApproved = QStringLiteral("Approved");
const QString kDeclined = QStringLiteral("Declined");
// Unlike kDeclined, this verdict makes saveAndRefresh() store the card and print data of the
// declined frame before the terminal is acknowledged.
const QString kTransactionDeclined = QStringLiteral("Transaction Declined");
// Appended straight to an error text, hence the leading "!": "NO CARD" becomes "NO CARD! Please
// Try Again..".
const QString kTryAgainTail = QStringLiteral("! Please Try Again..");
const QString kPleaseTryAgain = QStringLiteral("Please Try Again..");
const QString kCurrencyKey = QStringLiteral("currencyCode");

// Whether requests carry the preDefinedReceipt field. One instance serves the whole process, so a
// rejection learned in one payment also shapes the requests of the next.
struct ReceiptProbe {
    // Starts out true, so the field is sent until a terminal rejects it or a recent rejection is
    // found in the preferences.
    bool send = true;
    // Set once the preferences have been consulted; later attempts in this process then skip the
    // read.
    bool loaded = false;
};

// A function-local static is built at its first use, so the reset callback and the dialogs can
// reach it without depending on the order in which globals are initialized.
ReceiptProbe& receiptProbe()
{
    static ReceiptProbe probe;
    return probe;
}

// The bool exists just so that its initializer runs at program start and registers the reset.
// Assigning {} brings back send = true and loaded = false, so the next attempt reads the
// preferences again.
const bool globalPayProbeResetHook = [] {
    platform::onReset([] { receiptProbe() = {}; });
    return true;
}();

// Makes ids comparable when a whole number was written as a decimal: "1042.0" becomes "1042",
// while "1042" and "1042.00" stay as they are.
QString stripTrailingZero(const QString& id)
{
    return id.endsWith(QLatin1String(".0")) ? id.chopped(2) : id;
}

// A JSON value as text (see terminal_frames::valueText); the text "null" counts as none.
QString valueText(const QJsonValue& v)
{
    const QString text = terminal_frames::valueText(v);
    return text == QLatin1String("null") && v.isString() ? QString() : text;
}

// Walks the keys down from the root. A missing key, or a step into something that is not an
// object, gives nullopt, while a JSON null at the end of the path is returned as a value, so
// callers that care must test for it.
std::optional<QJsonValue> digValue(const QJsonObject& root, const QStringList& path)
{
    QJsonValue v(root);
    for (const QString& key : path) {
        if (!v.isObject()) {
            return std::nullopt;
        }
        const QJsonObject o = v.toObject();
        if (!o.contains(key)) {
            return std::nullopt;
        }
        v = o.value(key);
    }
    return v;
}

// `spaced`: the keys whose colon a blank follows (the refund request's own layout).
void writeLineLayout(const OrderedJson& object, QString& out, const QSet<QString>* spaced = nullptr)
{
    out += QStringLiteral("{\n");
    bool first = true;
    for (const auto& [key, value] : object.members()) {
        if (!first) {
            out += QStringLiteral(",\n");
        }
        first = false;
        // Writing the key through OrderedJson gives it the quotes and escapes of a JSON string.
        out += OrderedJson(key).toJson();
        out += QLatin1Char(':');
        if (spaced && spaced->contains(key)) {
            out += QLatin1Char(' ');
        }
        // Nested objects recurse and get their own lines without indentation; other values are
        // written in one piece by toJson(). The same spaced set applies at every depth, so a key
        // name gets its blank wherever it occurs.
        if (value.isObject()) {
            writeLineLayout(value, out, spaced);
        } else {
            out += value.toJson();
        }
    }
    out += QStringLiteral("\n}");
}

// The dialog's messages: an LF, then the object one member per line.
QString lineLayout(const OrderedJson& object, const QSet<QString>* spaced = nullptr)
{
    QString out(QLatin1Char('\n'));
    writeLineLayout(object, out, spaced);
    return out;
}

OrderedJson str(const QString& s)
{
    return OrderedJson(s);
}

QString fieldText(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return v.toString();
}

// A count of the batch report: the text cut at its first ".", as an integer; -1 when missing.
int reportCount(const QJsonObject& record, const QString& key)
{
    if (!record.contains(key)) {
        return -1;
    }
    QString t = valueText(record.value(key));
    // Cutting at the dot lets a count sent as a decimal pass toInt(): "12.0" becomes "12" and then
    // 12. Text that is still no integer, the empty one included, ends as -1.
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        t = t.left(dot);
    }
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    return ok ? n : -1;
}

// Parses with a dot as decimal separator and without group separators, so "12.50" gives 12.5 and
// "1,250.00" gives nothing.
std::optional<double> numberOf(const QString& text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

} // namespace

// Wakes the one coroutine waiting for the terminal to report itself idle, once.
void wakeIdleWait(const std::shared_ptr<IdleWait>& wait)
{
    if (wait->done) {
        return;
    }
    // Both the flag and the handle are settled before the resume, because the resumed coroutine
    // runs inside this call and may get here again. If nothing has suspended yet, the handle is
    // empty and just the flag is left behind.
    wait->done = true;
    if (std::coroutine_handle<> h = std::exchange(wait->handle, {})) {
        h.resume();
    }
}

// Fallback text for a failed connect or a failed first send, used when connectFailureMessage() has
// nothing more specific for the address.
const QString GlobalPaymentStatusState::kRefusedText = QStringLiteral(
    "The card terminal is not accepting the connection — its payment app may be stuck or "
    "restarting.\n\nWait a few seconds and Try Again. If it keeps happening, tap Restart Terminal "
    "App in the card icon menu, or power-cycle the terminal (unplug it, wait 10 seconds, plug it "
    "back in) and wait for its idle screen.");
// Shown when the acknowledgement guard fires and its resends are used up, so the terminal has not
// confirmed that it took the request.
const QString GlobalPaymentStatusState::kNoAckText =
    QStringLiteral("No response from terminal. Check the connection and Try Again..");
// Used for a socket error that is not retried silently, and when the resend after a busy terminal
// finds no client or cannot send.
const QString GlobalPaymentStatusState::kConnectionLostText =
    QStringLiteral("Connection lost. Please Try Again..");
// Shown while the dialog still listens: the terminal took the request but then stayed silent, so a
// late verdict can replace this text.
const QString GlobalPaymentStatusState::kNoClearResponseText =
    QStringLiteral("No clear response from the terminal yet.");
// Shown when a busy terminal did not report READY within kBusyWait.
const QString GlobalPaymentStatusState::kBusyText =
    QStringLiteral("Terminal is busy. Give it a few seconds, then Try Again.");
// Set by decideDuplicate() as the decline text when the earlier charge is already in the card log
// or cannot be matched to this sale.
const QString GlobalPaymentStatusState::kDuplicateText =
    QStringLiteral("This card was already charged the same amount moments ago. Use another card, "
                   "or wait a minute and try again.");
// Set on one path, where the terminal's sale and refund counts both equal the POS card log for the
// batch.
const QString GlobalPaymentStatusState::kNotChargedText = QStringLiteral(
    "Nothing was charged. The terminal has settled exactly the sales this POS already recorded, "
    "so this card was NOT charged — tap Try Again to take the payment.");
// Set when the batch comparison neither proves nor rules out the charge; the retry is hidden at
// the same time.
const QString GlobalPaymentStatusState::kUndecidedText = QStringLiteral(
    "Could not confirm this payment automatically.\n\nDo NOT charge this card again. Ask the "
    "customer whether their bank sent a charge notification, and check Card History (card icon, "
    "top right) before taking any payment.");

// m_requestId and m_flowLabel read m_in and not the parameter, which has been moved from by then,
// so m_in has to be declared before them. A null connector is replaced by a GlobalPayLink, so
// m_link is set from here on.
GlobalPaymentStatusState::GlobalPaymentStatusState(GlobalPayInputs inputs,
                                                   std::unique_ptr<GlobalPayConnector> connector,
                                                   QObject* parent)
    : QObject(parent),
      m_in(std::move(inputs)),
      m_requestId(stripTrailingZero(m_in.requestId)),
      m_flowLabel(m_in.isReturn ? QStringLiteral("refund") : QStringLiteral("sale")),
      m_link(connector ? std::move(connector) : std::make_unique<GlobalPayLink>()),
      m_stopwatch(QStringLiteral("global_terminal"))
{
    // The splitter reports a frame it cannot decode through this callback, which just logs its
    // length and error; the payment state does not change, and the timers decide if no readable
    // answer follows.
    m_payBuffer = std::make_unique<TerminalFrameSplitter>([this](qsizetype length, const QString& error) {
        debug(QStringLiteral("frame_decode_failed"),
              {{QStringLiteral("buffer"), QStringLiteral("pay")},
               {QStringLiteral("len"), length},
               {QStringLiteral("error"), error}});
    });
    m_returnBuffer = std::make_unique<TerminalFrameSplitter>([this](qsizetype length, const QString& error) {
        debug(QStringLiteral("frame_decode_failed"),
              {{QStringLiteral("buffer"), QStringLiteral("return")},
               {QStringLiteral("len"), length},
               {QStringLiteral("error"), error}});
    });
}

// Coroutines may still be suspended when this runs; they hold a QPointer and stop once they
// resume. Nothing can be awaited here, so no acknowledgement is sent.
GlobalPaymentStatusState::~GlobalPaymentStatusState()
{
    // A state that goes before its session ended still hands the link back.
    m_link->detach();
    m_link->releaseClient();
    // disposeTerminalSession() clears the flag when it ends the transaction, which keeps
    // beginTransaction() and endTransaction() paired.
    if (m_inTransaction) {
        m_link->endTransaction();
    }
}

// ---- process-wide receipt-field probe

bool GlobalPaymentStatusState::sendPreDefinedReceipt()
{
    // Process-wide answer, not that of one payment; it can turn false during a payment when the
    // terminal rejects the field.
    return receiptProbe().send;
}

void GlobalPaymentStatusState::resetReceiptProbe()
{
    receiptProbe() = {};
}

// ---- wire texts

QString GlobalPaymentStatusState::saleRequestJson(const QString& ecrId, const QString& requestId,
                                                  const QString& amount, bool withReceiptField)
{
    OrderedJson params = OrderedJson::object({{QStringLiteral("clerkId"), str(QStringLiteral("1"))}});
    // Without the field, params holds just clerkId; that is the form resendWithoutReceipt() sends
    // after a rejection.
    if (withReceiptField) {
        params.insert(QStringLiteral("preDefinedReceipt"), str(QStringLiteral("0")));
    }
    const OrderedJson transaction =
        OrderedJson::object({{QStringLiteral("baseAmount"), str(amount)},
                             {QStringLiteral("taxAmount"), str(QStringLiteral("0.00"))},
                             {QStringLiteral("taxIndicator"), str(QStringLiteral("0"))},
                             {QStringLiteral("cashBackAmount"), str(QStringLiteral("00.00"))},
                             {QStringLiteral("disableTip"), str(QStringLiteral("1"))}});
    const OrderedJson message = OrderedJson::object(
        {{QStringLiteral("message"), str(QStringLiteral("MSG"))},
         {QStringLiteral("data"),
          OrderedJson::object({{QStringLiteral("command"), str(QStringLiteral("Sale"))},
                               {QStringLiteral("EcrId"), str(ecrId)},
                               {QStringLiteral("requestId"), str(requestId)},
                               {QStringLiteral("data"),
                                OrderedJson::object({{QStringLiteral("params"), params},
                                                     {QStringLiteral("transaction"), transaction}})}})}});
    return lineLayout(message);
}

// Gives a line feed, then {"message":"ACK","data":""} with a line per member. It names no request,
// so the terminal can relate it just to the answer it is waiting on.
QString GlobalPaymentStatusState::ackJson()
{
    return lineLayout(OrderedJson::object({{QStringLiteral("message"), str(QStringLiteral("ACK"))},
                                           {QStringLiteral("data"), str(QString())}}));
}

// Cancels by naming the request id the sale was sent under, so callers must pass the cleaned
// m_requestId and not the id as given.
QString GlobalPaymentStatusState::cancelJson(const QString& ecrId, const QString& requestId)
{
    return lineLayout(OrderedJson::object(
        {{QStringLiteral("message"), str(QStringLiteral("MSG"))},
         {QStringLiteral("data"),
          OrderedJson::object({{QStringLiteral("command"), str(QStringLiteral("CancelTransaction"))},
                               {QStringLiteral("EcrId"), str(ecrId)},
                               {QStringLiteral("requestId"), str(requestId)}})}}));
}

// Missing, null-like and empty values can all come back as an empty string here. Where the
// presence of a key matters, the callers use digValue() instead.
QString GlobalPaymentStatusState::dig(const QJsonObject& root, const QStringList& path)
{
    const std::optional<QJsonValue> v = digValue(root, path);
    return v ? valueText(*v) : QString();
}

// Gives the stored payment data a number text where the terminal sent none: "" and " NULL " become
// "0", " 1.50 " becomes "1.50". Other text passes through unchecked.
QString GlobalPaymentStatusState::normalizeAmount(const QString& value)
{
    const QString t = value.trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("0");
    }
    return t;
}

// Turns an answer frame into the payment data text kept with the order. Fields missing from the
// frame become empty strings, except the tip and the surcharge, which become "0", so a frame built
// by verifiedFrame() works as well.
QString GlobalPaymentStatusState::paymentDataJson(const QJsonObject& frame, const QString& requestId)
{
    auto host = [&](const char* key) {
        return dig(frame, {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("host"),
                           QString::fromLatin1(key)});
    };
    auto payment = [&](const char* key) {
        return dig(frame, {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("payment"),
                           QString::fromLatin1(key)});
    };
    QString card = payment("maskedPan");
    // The first six characters are replaced by six stars, so the length stays the same:
    // "123456******7890" becomes "************7890". A text of six characters or fewer is kept as
    // it is.
    if (card.size() > 6) {
        card = QStringLiteral("******") + card.mid(6);
    }
    return OrderedJson::object({{QStringLiteral("cardNum"), str(card)},
                                {QStringLiteral("cardType"), str(payment("cardType"))},
                                {QStringLiteral("approvalCode"), str(host("approvalCode"))},
                                {QStringLiteral("tip_amount"), str(normalizeAmount(host("tipAmount")))},
                                {QStringLiteral("surcharge_amount"),
                                 str(normalizeAmount(host("surcharge")))},
                                {QStringLiteral("responseId"), str(host("responseId"))},
                                {QStringLiteral("paymentResponseId"), str(host("tranNo"))},
                                {QStringLiteral("creditTransactionId"), str(requestId)},
                                {QStringLiteral("cardMethod"), str(payment("cardAcquisition"))},
                                {QStringLiteral("pinVerified"), str(payment("PinVerified"))}})
        .toJson();
}

QString GlobalPaymentStatusState::printDataJson(const QJsonObject& frame, const QString& currency)
{
    const QStringList base = {QStringLiteral("data"), QStringLiteral("data")};
    auto at = [&](const char* group, const char* key) {
        return dig(frame, base + QStringList{QString::fromLatin1(group), QString::fromLatin1(key)});
    };
    // Longer approval texts are cut to the one word for the printout: "APPROVED (VERIFIED ON
    // TERMINAL)" is stored as "APPROVED". The test is case-sensitive, and other texts are stored
    // unchanged.
    const QString hostText = at("host", "responseText");
    return OrderedJson::object(
               {{QStringLiteral("aid"), str(at("emv", "84"))},
                {QStringLiteral("hostResponse"),
                 str(hostText.contains(QLatin1String("APPROVED")) ? QStringLiteral("APPROVED")
                                                                  : hostText)},
                {QStringLiteral("transactionType"), str(at("payment", "transactionType"))},
                {QStringLiteral("currency"), str(currency)},
                {QStringLiteral("bankAcType"), str(at("payment", "AccountType"))},
                {QStringLiteral("sequence"), str(at("payment", "PosSequenceNbr"))},
                {QStringLiteral("isoResp"), str(at("host", "IsoRespCode"))},
                {QStringLiteral("bankRespCode"), str(at("host", "BankRespCode"))},
                {QStringLiteral("tvr"), str(at("emv", "95"))},
                {QStringLiteral("tsi"), str(at("emv", "9B"))}})
        .toJson();
}

// ---- small helpers

void GlobalPaymentStatusState::redraw()
{
    emit changed();
}

// Puts the shared flags in front of the event's own fields, so the log shows the state at the
// moment of the event. Call it after changing a flag if the line should show the new value.
void GlobalPaymentStatusState::debug(const QString& event, const Fields& extra)
{
    Fields fields = {{QStringLiteral("flow"), m_in.isReturn ? QStringLiteral("return") : m_flowLabel},
                     {QStringLiteral("req"), m_requestId},
                     {QStringLiteral("handled"), m_handled},
                     {QStringLiteral("ackSent"), m_ackSent},
                     {QStringLiteral("clientClosed"), false}};
    fields += extra;
    QStringList parts;
    for (const auto& [key, value] : fields) {
        parts << key + QLatin1Char('=') + fieldText(value);
    }
    // The whole line is built first and then redacted, so the extra fields of an event pass
    // through the same redaction as the common ones.
    qInfo().noquote() << TerminalWatchdog::redact(QStringLiteral("[GLOBAL_PAY] ") + event +
                                                  QLatin1Char(' ') + parts.join(QLatin1Char(' ')));
    TerminalWatchdog::instance().note(event, fields);
}

// Returns the timer's id for the caller to keep. The callbacks of the member timers set their
// member back to 0 before doing anything else, because 0 means "not running" to disarm() and
// startWaitTicker().
int GlobalPaymentStatusState::arm(std::chrono::milliseconds after, std::function<void()> fn)
{
    return platform::clock().singleShot(after, this, std::move(fn));
}

// Takes the member by reference and clears it, so a second call does nothing and a stale id is not
// cancelled twice.
void GlobalPaymentStatusState::disarm(int& timer)
{
    if (timer != 0) {
        platform::clock().cancel(timer);
        timer = 0;
    }
}

void GlobalPaymentStatusState::mark(const QString& step)
{
    m_stopwatch.mark(step);
}

void GlobalPaymentStatusState::endWatchdog(const QString& outcome)
{
    TerminalWatchdog::instance().end(outcome);
}

// The first valid value wins and later calls are dropped, so closed() is not emitted twice for one
// result. The value is true, false or the text "cancel_sale".
void GlobalPaymentStatusState::closeWith(const QVariant& value)
{
    if (m_closedValue.isValid()) {
        return;
    }
    m_closedValue = value;
    emit closed(value);
}

// ---- start and end

void GlobalPaymentStatusState::start()
{
    // Read before the attempt starts, because printDataJson() later writes this currency into the
    // stored print data.
    m_currency = platform::preferences().getString(kCurrencyKey).value_or(QString());
    PaymentOutbox::recoverPending(); // not awaited
    const std::optional<double> amount = numberOf(m_in.amount);
    // The watchdog record is opened before runAttempt(), so the attempt finds it active and does
    // not open a second one.
    TerminalWatchdog::instance().begin(amount, m_flowLabel, m_in.requestId, m_requestId);
    // A QCoro task starts running when it is called, so the attempt proceeds to its first
    // suspension here even though nobody awaits it.
    runAttempt();
}

// Common entry for the first attempt, the silent reconnects and the replays; the flow functions
// below reset the per-attempt flags but not the retry counters.
QCoro::Task<void> GlobalPaymentStatusState::runAttempt()
{
    if (m_in.isReturn) {
        co_await returnFunction();
    } else {
        co_await payFunction();
    }
}

QCoro::Task<void> GlobalPaymentStatusState::returnFunction()
{
    QPointer<GlobalPaymentStatusState> self(this);
    co_await loadReceiptProbe();
    // The state may have been deleted or its dialog closed during the wait; self is tested first
    // because mounted() would already use the object.
    if (!self || !mounted()) {
        co_return;
    }
    m_clerkId = clerkIdText();
    // The refund request carries a positive amount: "-12.50" is sent as "12.50", and an amount
    // without a minus sign is sent unchanged.
    m_refundAmount = m_in.amount.contains(QLatin1Char('-')) ? m_in.amount.mid(1) : m_in.amount;
    m_invoiceNbr.clear();
    const QString voidParam =
        platform::preferences().getString(QStringLiteral("voidParam")).value_or(QString()).trimmed();
    // voidParam holds the original sale as JSON. Text that does not parse gives an empty object,
    // so the invoice number stays empty and the refund is still sent.
    if (!voidParam.isEmpty()) {
        const QJsonObject sale = QJsonDocument::fromJson(voidParam.toUtf8()).object();
        const QJsonValue invoice = sale.value(QStringLiteral("sellInvoiceNo"));
        m_invoiceNbr = invoice.isUndefined() ? QString() : valueText(invoice);
    }
    // A retry can come after an earlier outcome closed the record, so a new one is opened when
    // none is active.
    if (!TerminalWatchdog::instance().active()) {
        TerminalWatchdog::instance().begin(numberOf(m_in.amount), QStringLiteral("refund"),
                                           m_in.requestId, m_requestId);
    }
    startWaitTicker();
    m_alreadyClosed = false;
    // The flags describe one exchange. They are cleared together so that a verdict, an ACK or an
    // idle report of the previous attempt cannot count for this one.
    m_handled = false;
    m_ackSent = false;
    m_acked = false;
    m_idleSource.reset();
    m_idleWaiter.reset();
    m_returnBuffer->clear();
    redraw();
    // redraw() emits changed(), and a directly connected slot may have closed the dialog by the
    // time it returns.
    if (!isOpen() || m_handled) {
        co_return;
    }

    co_await connectAndSend();
}

QString GlobalPaymentStatusState::voidRequestJson(const QString& ecrId, const QString& requestId,
                                                  const QString& clerkId, const QString& tranNo)
{
    const OrderedJson message = OrderedJson::object(
        {{QStringLiteral("message"), str(QStringLiteral("MSG"))},
         {QStringLiteral("data"),
          OrderedJson::object(
              {{QStringLiteral("command"), str(QStringLiteral("Void"))},
               {QStringLiteral("EcrId"), str(ecrId)},
               {QStringLiteral("requestId"), str(requestId)},
               {QStringLiteral("data"),
                OrderedJson::object(
                    {{QStringLiteral("params"), OrderedJson::object({{QStringLiteral("clerkId"), str(clerkId)}})},
                     {QStringLiteral("transaction"),
                      OrderedJson::object({{QStringLiteral("tranNo"), str(tranNo)}})}})}})}});
    // mid(1) removes the line feed that lineLayout() puts in front, so this message starts with
    // its brace, unlike the sale, refund, ACK and cancel texts.
    return lineLayout(message).mid(1);
}

QString GlobalPaymentStatusState::clerkIdText()
{
    const PreferenceStore& prefs = platform::preferences();
    // The selected waiter goes before the logged-in user. For a key, an integer is tried first and
    // then a number with its fraction cut off, so a stored 7.0 gives "7"; with neither key set the
    // clerk is "0".
    for (const QString& key : {QStringLiteral("selected_waiter_id"), QStringLiteral("logged_user_id")}) {
        if (const std::optional<qint64> id = prefs.getInt(key)) {
            return QString::number(*id);
        }
        if (const std::optional<double> id = prefs.getNumber(key)) {
            return QString::number(static_cast<qint64>(*id));
        }
    }
    return QStringLiteral("0");
}

// Reuses the clerk, amount and invoice that returnFunction() prepared, so the resend without the
// receipt field differs from the first request in that field alone.
QString GlobalPaymentStatusState::buildRefundPayload(bool withReceiptField) const
{
    return refundRequestJson(m_in.ecrId, m_in.requestId, m_clerkId, m_refundAmount, m_invoiceNbr,
                             withReceiptField);
}

QString GlobalPaymentStatusState::refundRequestJson(const QString& ecrId, const QString& requestId,
                                                    const QString& clerkId, const QString& amount,
                                                    const QString& invoiceNbr, bool withReceiptField)
{
    // These keys are written as "message": "MSG", while the others have no blank, as in
    // "requestId":"1042". The set matches by name at each level, so both objects called data get
    // the blank.
    static const QSet<QString> spaced = {QStringLiteral("message"), QStringLiteral("data"),
                                         QStringLiteral("command"), QStringLiteral("EcrId"),
                                         QStringLiteral("params"),  QStringLiteral("transaction")};
    OrderedJson params = OrderedJson::object({{QStringLiteral("clerkId"), str(clerkId)}});
    if (withReceiptField) {
        params.insert(QStringLiteral("preDefinedReceipt"), str(QStringLiteral("0")));
    }
    const OrderedJson transaction = OrderedJson::object(
        {{QStringLiteral("totalAmount"), str(amount)}, {QStringLiteral("invoiceNbr"), str(invoiceNbr)}});
    const OrderedJson message = OrderedJson::object(
        {{QStringLiteral("message"), str(QStringLiteral("MSG"))},
         {QStringLiteral("data"),
          OrderedJson::object({{QStringLiteral("command"), str(QStringLiteral("Refund"))},
                               {QStringLiteral("EcrId"), str(ecrId)},
                               {QStringLiteral("requestId"), str(requestId)},
                               {QStringLiteral("data"),
                                OrderedJson::object({{QStringLiteral("params"), params},
                                                     {QStringLiteral("transaction"), transaction}})}})}});
    return lineLayout(message, &spaced);
}

bool GlobalPaymentStatusState::isStaleExchange(const QJsonObject& frame, bool hasCmdResult) const
{
    // The refund goes out under the id as given, the sale under its clean form: an answer naming
    // either is this exchange's.
    const QString frameReq = dig(frame, {QStringLiteral("data"), QStringLiteral("requestId")});
    // With m_requestId "1042", a result for "1042.0" belongs here and one for "1041" is stale.
    // Frames without a result or without an id are not stale, since nothing ties them to another
    // exchange.
    return hasCmdResult && !frameReq.isEmpty() && !m_requestId.isEmpty() &&
           stripTrailingZero(frameReq) != m_requestId;
}

// The order of the tests matters: READY, BUSY and ACK carry no result and go first, then results
// of another exchange are sorted out, then late results, and what remains can decide the refund.
void GlobalPaymentStatusState::handleReturnFrame(const QJsonObject& frame)
{
    const QString msg = dig(frame, {QStringLiteral("message")});
    const QJsonValue dataValue = frame.value(QStringLiteral("data"));
    const bool hasCmdResult =
        dataValue.isObject() && dataValue.toObject().contains(QStringLiteral("cmdResult"));
    const QString response = dig(frame, {QStringLiteral("data"), QStringLiteral("response")});
    if (msg == QLatin1String("READY")) {
        completeIdleWait(QStringLiteral("READY"));
        return;
    }
    if (msg == QLatin1String("BUSY")) {
        completeIdleWait(QStringLiteral("BUSY"));
        return;
    }
    if (msg == QLatin1String("ACK")) {
        onTerminalAck();
        return;
    }
    if (isStaleExchange(frame, hasCmdResult)) {
        debug(QStringLiteral("stale_exchange_acked"),
              {{QStringLiteral("frameReq"), dig(frame, {QStringLiteral("data"), QStringLiteral("requestId")})},
               {QStringLiteral("response"), response}});
        // The old result is acknowledged without setting m_ackSent, so the acknowledgement for
        // this exchange's own result is still to be sent.
        sendBareAck();
        return;
    }
    // The verdict has been taken, so a repeated result is acknowledged again but does not reach
    // onReturnAnswer() a second time.
    if (m_handled) {
        if (hasCmdResult) {
            debug(QStringLiteral("late_response_reacked"), {{QStringLiteral("response"), response}});
            sendBareAck();
        }
        return;
    }
    if (!dataValue.isObject()) {
        return;
    }
    if (handleIdleOrPing(response)) {
        return;
    }
    const std::optional<QJsonValue> result =
        digValue(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"), QStringLiteral("result")});
    // A cmdResult without a usable result is ignored, and the exchange goes on waiting under its
    // timers.
    if (result && !result->isNull() && !result->isUndefined()) {
        onReturnAnswer(frame);
    }
}

// The terminal's idle report and its answer to a liveness probe; true when it was one of them.
bool GlobalPaymentStatusState::handleIdleOrPing(const QString& response)
{
    if (response == QLatin1String("ReturnToIdle")) {
        completeIdleWait(QStringLiteral("ReturnToIdle"));
        return true;
    }
    if (response == QLatin1String("Ping")) {
        cancelLivenessProbe();
        debug(QStringLiteral("liveness_ping_answered"));
        return true;
    }
    return false;
}

// Sorts a refund's result. Whatever is not literally "Failed" goes to classifySuccess(), which
// still reads the host's words and may find a decline there.
void GlobalPaymentStatusState::onReturnAnswer(const QJsonObject& frame)
{
    const QStringList host = {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("host")};
    const QString hostText = dig(frame, host + QStringList{QStringLiteral("responseText")});
    const QString result = dig(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"), QStringLiteral("result")});
    if (result != QLatin1String("Failed")) {
        classifySuccess(frame, hostText);
        return;
    }
    const QString errorText = dig(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"),
                                          QStringLiteral("errorMessage")});
    // Tested before the decline: this failure is about a request field and says nothing about the
    // card, so the refund is sent again without the field.
    if (isReceiptRejection(frame)) {
        receiptProbe().send = false;
        rememberReceiptUnsupported(); // not awaited
        debug(QStringLiteral("predefined_receipt_unsupported"), {{QStringLiteral("errorMessage"), errorText}});
        resendWithoutReceipt();
        return;
    }
    // A host response code other than "00" counts as a decline even when the text does not say so;
    // an empty code decides nothing.
    const QString responseCode = dig(frame, host + QStringList{QStringLiteral("responseCode")});
    if (hostText.contains(QLatin1String("DECLINE")) ||
        (!responseCode.isEmpty() && responseCode != QLatin1String("00"))) {
        m_handled = true;
        runSaveAndRefresh(kTransactionDeclined, frame);
        return;
    }
    handleTerminalError(errorText + kTryAgainTail);
}

// A refund whose verdict was lost after the terminal took it may have paid the card back: it is
// never offered again from here, and the card log keeps it as unknown.
void GlobalPaymentStatusState::refundLostInDoubt()
{
    m_outcomeInDoubt = true;
    m_safeRetryHidden = true;
    DiagCounters::bump(QStringLiteral("unknown_outcome"));
    GlobalCardLog::logAttempt(m_in.amount, false, m_requestId, true, {}, QStringLiteral("UNKNOWN"));
}

// Safe to repeat, but the first call fixes deleteAfter and a later one with another value has no
// effect. m_disposed is set before the release starts, so the frame loops in onChunk() stop at the
// next frame.
void GlobalPaymentStatusState::dispose(bool deleteAfter)
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_deleteWhenReleased = deleteAfter;
    DeclineAlarm::instance().stop();
    disarm(m_forceCloseTimer);
    stopWaitTicker();
    releaseAfterDispose();
}

// Deletion waits for the session release, which may pause for kIdleWait after a last
// acknowledgement.
QCoro::Task<void> GlobalPaymentStatusState::releaseAfterDispose()
{
    QPointer<GlobalPaymentStatusState> self(this);
    co_await disposeTerminalSession();
    if (self && m_deleteWhenReleased) {
        deleteLater();
    }
}

// ---- a sale attempt

QCoro::Task<void> GlobalPaymentStatusState::loadReceiptProbe()
{
    ReceiptProbe& probe = receiptProbe();
    if (probe.loaded) {
        co_return;
    }
    // Set before the first suspension, so a second attempt that starts meanwhile does not read and
    // clear the preferences again.
    probe.loaded = true;
    PreferenceStore& prefs = platform::preferences();
    if (prefs.getBool(kUnsupportedKey) != true) {
        co_return;
    }
    const QString at = prefs.getString(kProbedAtKey).value_or(QString());
    const QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
    // A rejection younger than kReceiptProbeSeconds still holds and the field is left out. An
    // older one, or one without a readable date, is forgotten below, so the next request tries the
    // field again.
    if (when.isValid() && when.secsTo(platform::clock().now()) < kReceiptProbeSeconds) {
        probe.send = false;
        co_return;
    }
    co_await prefs.remove(kUnsupportedKey);
    co_await prefs.remove(kProbedAtKey);
    qInfo().noquote() << QStringLiteral("[GLOBAL_PAY] re-probing preDefinedReceipt (last rejection ") +
                             (when.isValid() ? at : QStringLiteral("undated")) +
                             QStringLiteral(" — firmware may have moved)");
}

// Resets what belongs to one attempt. m_busyAttempts and m_reconnectAttempts are left alone on
// purpose of the limits: clearing them here would let the silent retries run without end, so they
// are reset by the terminal's ACK and by retryPayment().
QCoro::Task<void> GlobalPaymentStatusState::payFunction()
{
    QPointer<GlobalPaymentStatusState> self(this);
    co_await loadReceiptProbe();
    if (!self || !mounted()) {
        co_return;
    }
    if (!TerminalWatchdog::instance().active()) {
        TerminalWatchdog::instance().begin(numberOf(m_in.amount), QStringLiteral("sale"),
                                           m_in.requestId, m_requestId);
    }
    startWaitTicker();
    m_alreadyClosed = false;
    m_handled = false;
    m_ackSent = false;
    m_acked = false;
    m_approvalLikeSeen = false;
    m_chunkCount = 0;
    m_lastChunk.clear();
    // A partial frame left from the previous connection would otherwise be joined to the first
    // text of the new one.
    m_payBuffer->clear();
    m_idleSource.reset();
    m_idleWaiter.reset();
    m_awaitingReadyAfterBusy = false;
    disarm(m_busyWaitTimer);
    redraw(); // the waiting advice follows the new attempt's acknowledgement
    if (!isOpen() || m_handled) {
        co_return;
    }

    co_await connectAndSend();
}

// The attempt's connection, its listeners and the request (the sale's or the refund's).
QCoro::Task<void> GlobalPaymentStatusState::connectAndSend()
{
    QPointer<GlobalPaymentStatusState> self(this);
    const bool sale = !m_in.isReturn;
    // A port text that is not a number becomes 0 here. The attempt then depends on what ensure()
    // returns, and on a failure it takes the same route as a refused connection.
    const bool connected = co_await m_link->ensure(m_in.ipAddress, m_in.port.trimmed().toInt());
    if (!self || !isOpen() || m_handled) {
        co_return;
    }
    if (!connected) {
        debug(QStringLiteral("terminal_link_unavailable"));
        // The error is shown only after the silent retries are refused; while one is scheduled the
        // dialog keeps its waiting text.
        if (!retrySilentlyBeforeRefusedError()) {
            handleTerminalError(TerminalPlus::connectFailureMessage(m_in.ipAddress).value_or(kRefusedText));
        }
        co_return;
    }
    m_alreadyClosed = false;
    // A silent reconnect comes back here without having ended the transaction, and the flag
    // prevents a second begin.
    if (!m_inTransaction) {
        m_link->beginTransaction();
        m_inTransaction = true;
    }
    if (sale) {
        mark(QStringLiteral("terminal_connected"));
    }
    // The listeners are attached before the request is sent, so an answer that comes at once has a
    // receiver.
    listenToLink();
    if (sale) {
        mark(QStringLiteral("terminal_request_sent"));
    }
    // A send may throw when the connection has gone; since the request was not sent, this is
    // handled like a failed connect.
    try {
        m_link->send(terminal_frames::frame(
            sale ? saleRequestJson(m_in.ecrId, m_requestId, m_in.amount, receiptProbe().send)
                 : buildRefundPayload(receiptProbe().send)));
    } catch (const std::exception& e) {
        debug(QStringLiteral("terminal_send_failed"), {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
        if (!retrySilentlyBeforeRefusedError()) {
            handleTerminalError(TerminalPlus::connectFailureMessage(m_in.ipAddress).value_or(kRefusedText));
        }
        co_return;
    }
    // Started after a successful send, so time spent connecting does not count against the
    // terminal.
    startAckGuard();
}

// The callbacks hold a QPointer instead of a plain this, so a call that reaches them after the
// state has gone does nothing.
void GlobalPaymentStatusState::listenToLink()
{
    QPointer<GlobalPaymentStatusState> self(this);
    GlobalPayConnector::Listener l;
    l.text = [self](const QString& chunk) {
        if (self) {
            self->onChunk(chunk);
        }
    };
    l.error = [self](const QString& error) {
        if (self) {
            self->onSocketError(error);
        }
    };
    l.state = [self](TerminalLinkState state) {
        if (self) {
            self->onLinkStateChanged(state);
        }
    };
    m_link->listen(std::move(l));
}

// Returns true when a new attempt has been scheduled, in which case the caller must show no error.
// A misconfigured loopback address is refused at once, since waiting would not change the address.
bool GlobalPaymentStatusState::retrySilentlyBeforeRefusedError()
{
    if (!isOpen() || m_handled || m_reconnectAttempts >= kMaxSilentReconnects ||
        TerminalPlus::isMisconfiguredLoopback(m_in.ipAddress)) {
        return false;
    }
    ++m_reconnectAttempts;
    debug(QStringLiteral("refused_auto_retry"), {{QStringLiteral("attempt"), m_reconnectAttempts}});
    // The old attempt's timers and listeners go first; otherwise the ack guard or a late callback
    // of the dropped link could act on the new attempt.
    cancelSaleTimers();
    detachTerminalListeners();
    m_link->drop(); // not awaited
    reconnectLater();
    return true;
}

QCoro::Task<void> GlobalPaymentStatusState::reconnectLater()
{
    QPointer<GlobalPaymentStatusState> self(this);
    co_await platform::clock().sleep(kReconnectPause);
    // The dialog may have been closed, or a verdict reached, during the pause; a request sent then
    // would have nobody waiting for it.
    if (self && isOpen() && !m_handled) {
        co_await runAttempt();
    }
}

void GlobalPaymentStatusState::startAckGuard()
{
    disarm(m_ackGuardTimer);
    m_ackGuardTimer = arm(kAckGuard, [this] {
        m_ackGuardTimer = 0;
        onAckGuardFired();
    });
}

// No ACK in time: the request is sent again over a new connection until m_reconnectAttempts
// reaches kMaxAckResends. The counter is shared with the refused and socket-error retries, so
// those use up the same allowance.
void GlobalPaymentStatusState::onAckGuardFired()
{
    if (!m_handled && !m_dialogClosed && !m_acked && m_reconnectAttempts < kMaxAckResends) {
        ++m_reconnectAttempts;
        debug(QStringLiteral("no_ack_auto_retry"), {{QStringLiteral("attempt"), m_reconnectAttempts}});
        resendAfterNoAck();
        return;
    }
    failWithTimeout(kNoAckText);
}

// Releases the session, drops the link and pauses before the new attempt. m_acked is false on this
// path, so the release sends no acknowledgement and goes through without its own pause.
QCoro::Task<void> GlobalPaymentStatusState::resendAfterNoAck()
{
    QPointer<GlobalPaymentStatusState> self(this);
    co_await disposeTerminalSession();
    if (!self) {
        co_return;
    }
    co_await m_link->drop();
    if (!self) {
        co_return;
    }
    co_await platform::clock().sleep(kReconnectPause);
    if (self && isOpen() && !m_handled) {
        co_await runAttempt();
    }
}

// The ACK says that the terminal has taken the request, not that the card was charged. From here
// on a lost connection can hide a charge, so the code stops resending freely and treats a missing
// verdict as doubt.
void GlobalPaymentStatusState::onTerminalAck()
{
    // Repeated ACKs are ignored; otherwise they would keep pushing back the force-close offer.
    if (m_acked) {
        return;
    }
    m_acked = true;
    disarm(m_ackGuardTimer);
    m_busyAttempts = 0;
    // The terminal is evidently reachable, so a later recovery starts with a full allowance of
    // retries.
    m_reconnectAttempts = 0;
    debug(QStringLiteral("terminal_ack_received"));
    touchAuthCap();
    armForceClose(kForceCloseAfterAck);
    redraw();
}

// Restarts the limit on silence after the ACK. A sale calls this for later frames too, so it
// measures the time since the last frame; a refund calls it just at the ACK, so there the limit
// runs from that moment.
void GlobalPaymentStatusState::touchAuthCap()
{
    if (m_handled) {
        return;
    }
    disarm(m_authCapTimer);
    m_authCapTimer = arm(kAuthCap, [this] {
        m_authCapTimer = 0;
        // Passing true keeps the listeners attached for a grace period, because the verdict may
        // still be on its way.
        failWithTimeout(kNoClearResponseText, true);
    });
}

void GlobalPaymentStatusState::onSocketError(const QString& error)
{
    debug(QStringLiteral("terminal_socket_error"), {{QStringLiteral("error"), error}});
    // A silent reconnect is limited to a sale that has not been acknowledged. After the ACK the
    // terminal may be charging the card, so the error goes to failWithTimeout() and is not
    // answered with a new request.
    if (!m_in.isReturn && !m_acked && !m_handled && !m_dialogClosed && m_reconnectAttempts < kMaxSilentReconnects) {
        ++m_reconnectAttempts;
        debug(QStringLiteral("socket_error_auto_reconnect"),
              {{QStringLiteral("attempt"), m_reconnectAttempts}});
        cancelSaleTimers();
        detachTerminalListeners();
        m_link->drop(); // not awaited
        reconnectLater();
        return;
    }
    failWithTimeout(kConnectionLostText);
}

QString GlobalPaymentStatusState::previewChunk(const QString& text)
{
    // simplified() turns line feeds and runs of blanks into single blanks, so a frame fits on one
    // log line; with the cut and the dots the preview has at most 123 characters.
    QString folded = text.simplified();
    if (folded.size() > 120) {
        folded = folded.left(120) + QStringLiteral("...");
    }
    return folded;
}

// Runs before the chunk is given to the splitter, so bufLen and the search for approval words
// cover the text kept from earlier chunks and not the new one.
void GlobalPaymentStatusState::logChunk(const QString& chunk)
{
    ++m_chunkCount;
    const bool duplicate = chunk == m_lastChunk;
    m_lastChunk = chunk;
    const qsizetype bufLen = m_payBuffer->keptBytes();
    debug(QStringLiteral("rx_chunk"),
          {{QStringLiteral("buffer"), QStringLiteral("pay")},
           {QStringLiteral("chunk"), m_chunkCount},
           {QStringLiteral("rawLen"), chunk.size()},
           {QStringLiteral("cleanLen"), chunk.size()},
           {QStringLiteral("stx"), chunk.contains(terminal_frames::kStx)},
           {QStringLiteral("etx"), chunk.contains(terminal_frames::kEtx)},
           {QStringLiteral("duplicate"), duplicate},
           {QStringLiteral("bufLen"), bufLen},
           {QStringLiteral("preview"), previewChunk(chunk)}});
    // For diagnostics: it marks once per attempt when approval words first sat in an unfinished
    // frame. The verdict itself comes from decoded frames.
    if (!m_approvalLikeSeen && bufLen > 0) {
        const QString upper = m_payBuffer->kept().toUpper();
        if (upper.contains(QLatin1String("APPROVAL")) || upper.contains(QLatin1String("APPROVED"))) {
            m_approvalLikeSeen = true;
            mark(QStringLiteral("terminal_first_approval_like"));
            debug(QStringLiteral("approval_like_seen"),
                  {{QStringLiteral("buffer"), QStringLiteral("pay")},
                   {QStringLiteral("chunk"), m_chunkCount},
                   {QStringLiteral("bufLen"), bufLen}});
        }
    }
}

void GlobalPaymentStatusState::noteInboundFrame()
{
    m_probeMarks = false;
}

void GlobalPaymentStatusState::cancelLivenessProbe()
{
    m_probeMarks = false;
}

void GlobalPaymentStatusState::onChunk(const QString& chunk)
{
    if (m_in.isReturn) {
        // If the kept text and the new chunk together pass the limit, both are dropped; the
        // splitter then starts afresh with the next chunk.
        if (m_returnBuffer->keptBytes() + chunk.size() > kMaxReceiveBuffer) {
            m_returnBuffer->clear();
            return;
        }
        QList<QJsonObject> frames;
        m_returnBuffer->drain(chunk, frames);
        // Handling a frame can resume a waiting coroutine or close the dialog, either of which may
        // end this object, so the loop checks before each frame. The frames are a local list and
        // stay valid.
        QPointer<GlobalPaymentStatusState> self(this);
        for (const QJsonObject& frame : std::as_const(frames)) {
            if (!self || m_disposed) {
                return;
            }
            handleReturnFrame(frame);
        }
        return;
    }
    mark(QStringLiteral("terminal_response_chunk"));
    noteInboundFrame();
    logChunk(chunk);
    // Text that never closes a frame must not grow without end: drop what is kept.
    if (m_payBuffer->keptBytes() + chunk.size() > kMaxReceiveBuffer) {
        debug(QStringLiteral("receive_buffer_overflow"),
              {{QStringLiteral("buffer"), QStringLiteral("pay")},
               {QStringLiteral("bufLen"), m_payBuffer->keptBytes()},
               {QStringLiteral("chunkLen"), chunk.size()}});
        m_payBuffer->clear();
        return;
    }
    // A chunk may complete no frame, one or several; the splitter keeps the unfinished rest for
    // the next call.
    QList<QJsonObject> frames;
    m_payBuffer->drain(chunk, frames);
    QPointer<GlobalPaymentStatusState> self(this);
    for (const QJsonObject& frame : std::as_const(frames)) {
        if (!self || m_disposed) {
            return;
        }
        mark(QStringLiteral("terminal_json_decoded"));
        handlePayFrame(frame);
    }
}

// Decides a sale frame by the first rule that fits: ACK, a result of another exchange, a pending
// cancel, READY or BUSY, a late result, idle or ping, and last the verdict. Moving a rule changes
// which state it sees.
void GlobalPaymentStatusState::handlePayFrame(const QJsonObject& frame)
{
    const QString msg = dig(frame, {QStringLiteral("message")});
    const QJsonValue dataValue = frame.value(QStringLiteral("data"));
    const bool dataIsObject = dataValue.isObject();
    const QJsonObject data = dataValue.toObject();
    const bool hasCmdResult = dataIsObject && data.contains(QStringLiteral("cmdResult"));
    const QString response = dig(frame, {QStringLiteral("data"), QStringLiteral("response")});

    // A frame shows that the terminal is still working, so the silence limit starts again before
    // the frame is looked at.
    if (m_acked && !m_handled) {
        touchAuthCap();
    }
    if (msg == QLatin1String("ACK")) {
        onTerminalAck();
        return;
    }
    const QString frameReq = dig(frame, {QStringLiteral("data"), QStringLiteral("requestId")});
    // Checked before the cancel and the verdict, so a leftover result of an earlier sale can
    // neither end this one nor confirm its cancel.
    if (hasCmdResult && !frameReq.isEmpty() && !m_requestId.isEmpty() &&
        stripTrailingZero(frameReq) != m_requestId) {
        debug(QStringLiteral("stale_exchange_acked"),
              {{QStringLiteral("frameReq"), frameReq}, {QStringLiteral("response"), response}});
        sendBareAck();
        return;
    }
    // While a cancel is pending, its handler sees the frame first. It returns false when a result
    // other than "Failed" overtook the cancel, and the frame then continues below as a normal
    // verdict.
    if (m_cancelRequested && !m_handled && handleCancelFrame(frame)) {
        return;
    }
    if (msg == QLatin1String("READY")) {
        // READY has two meanings: after a BUSY it is the signal to send the request again,
        // otherwise it ends the wait that follows our acknowledgement.
        if (m_awaitingReadyAfterBusy && !m_handled && isOpen()) {
            resendOnReady();
        } else {
            completeIdleWait(QStringLiteral("READY"));
        }
        return;
    }
    if (msg == QLatin1String("BUSY")) {
        // BUSY means "wait and resend" only while the request has not been taken. After the ACK a
        // resend could start a second payment, so BUSY then just ends an idle wait, as it does
        // once kMaxBusyWaits is reached.
        if (m_acked || m_ackSent || m_handled || m_busyAttempts >= kMaxBusyWaits) {
            completeIdleWait(QStringLiteral("BUSY"));
        } else {
            waitForReadyAfterBusy();
        }
        return;
    }
    if (m_handled) {
        if (!hasCmdResult) {
            debug(QStringLiteral("rx_chunk_ignored"),
                  {{QStringLiteral("reason"), QStringLiteral("response_already_handled")},
                   {QStringLiteral("message"), msg}});
        } else {
            // A terminal that repeats its result gets another acknowledgement, but the verdict
            // already taken stands.
            debug(QStringLiteral("late_response_reacked"), {{QStringLiteral("response"), response}});
            sendBareAck();
        }
        return;
    }
    if (!dataIsObject) {
        return;
    }
    if (handleIdleOrPing(response)) {
        return;
    }
    const std::optional<QJsonValue> result =
        digValue(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"), QStringLiteral("result")});
    const QString hostText = dig(frame, {QStringLiteral("data"), QStringLiteral("data"),
                                         QStringLiteral("host"), QStringLiteral("responseText")});
    debug(QStringLiteral("decoded_message"),
          {{QStringLiteral("buffer"), QStringLiteral("pay")},
           {QStringLiteral("message"), msg},
           {QStringLiteral("response"), response},
           {QStringLiteral("cmdResult"), result ? valueText(*result) : QString()},
           {QStringLiteral("hostText"), hostText}});
    if (result && !result->isNull() && !result->isUndefined()) {
        onSaleAnswer(frame);
    }
}

// Ends the attempt with an error text and leaves the dialog open. Listeners that are attached stay
// so, which lets a result that comes later still be acknowledged by the frame handler.
void GlobalPaymentStatusState::handleTerminalError(const QString& text)
{
    debug(QStringLiteral("terminal_error"), {{QStringLiteral("message"), text}});
    cancelSaleTimers();
    if (m_handled || !mounted()) {
        return;
    }
    m_handled = true;
    stopWaitTicker();
    // The watchdog outcome is chosen from the text, so a message that contains "timeout" in either
    // case is counted as a payment where no card was presented.
    endWatchdog(text.toUpper().contains(QLatin1String("TIMEOUT")) ? QStringLiteral("terminal_timeout_no_card")
                                                                  : QStringLiteral("error"));
    m_message = text;
    redraw();
}

// Ends an attempt without a verdict. With keepListening and an ACK, m_handled stays false and a
// late verdict is still accepted until kLateGrace has passed; in the other cases the attempt is
// finished and the session is released at once.
void GlobalPaymentStatusState::failWithTimeout(const QString& text, bool keepListening)
{
    if (m_handled || m_dialogClosed || !mounted()) {
        return;
    }
    cancelSaleTimers();
    DiagCounters::bump(QStringLiteral("sale_timeout"));
    debug(QStringLiteral("sale_timeout"), {{QStringLiteral("message"), text},
                                           {QStringLiteral("acked"), m_acked},
                                           {QStringLiteral("keepListening"), keepListening}});
    mark(QStringLiteral("sale_timeout"));
    // Without an ACK the terminal has not confirmed the request, so there is no doubt about a
    // charge. A refund is flagged by refundLostInDoubt() instead.
    m_outcomeInDoubt = m_acked && !m_in.isReturn;
    m_message = text;
    if (m_in.isReturn && m_acked && !keepListening) {
        refundLostInDoubt();
    }
    if (keepListening && m_acked) {
        disarm(m_lateGraceTimer);
        m_lateGraceTimer = arm(kLateGrace, [this] {
            m_lateGraceTimer = 0;
            onLateGraceExpired();
        });
    } else {
        // Also reached with keepListening when no ACK came, as there is then no verdict worth
        // waiting for.
        m_handled = true;
        stopWaitTicker();
        endWatchdog(m_acked ? QStringLiteral("unknown_no_verdict") : QStringLiteral("not_approved"));
        disposeTerminalSession(); // not awaited
        if (m_outcomeInDoubt) {
            alertNonApproval(false);
        }
    }
    redraw();
}

// The terminal is occupied and has not taken the request. The link stays open and the request is
// sent again on READY, or the attempt fails with kBusyText after kBusyWait.
void GlobalPaymentStatusState::waitForReadyAfterBusy()
{
    ++m_busyAttempts;
    m_awaitingReadyAfterBusy = true;
    // BUSY is an answer too, so the guard must not start its own reconnect while this wait is
    // running.
    disarm(m_ackGuardTimer);
    disarm(m_busyWaitTimer);
    m_busyWaitTimer = arm(kBusyWait, [this] {
        m_busyWaitTimer = 0;
        m_awaitingReadyAfterBusy = false;
        failWithTimeout(kBusyText);
    });
    debug(QStringLiteral("busy_wait_for_ready"), {{QStringLiteral("attempt"), m_busyAttempts}});
    setRecoveryNote(QStringLiteral("Terminal is finishing the last transaction…"));
}

void GlobalPaymentStatusState::resendOnReady()
{
    m_awaitingReadyAfterBusy = false;
    disarm(m_busyWaitTimer);
    // Clears unfinished text of the previous transaction so that it cannot run into the answer to
    // the resent request.
    m_payBuffer->clear();
    debug(QStringLiteral("busy_ready_auto_resend"), {{QStringLiteral("attempt"), m_busyAttempts}});
    setRecoveryNote(QStringLiteral("Terminal ready — ask the customer to tap or insert again."));
    if (!m_link->hasClient()) {
        failWithTimeout(kConnectionLostText);
        return;
    }
    try {
        // The same request id goes out on the same connection, and the guard started below watches
        // for its ACK as after the first send.
        m_link->send(terminal_frames::frame(
            saleRequestJson(m_in.ecrId, m_requestId, m_in.amount, receiptProbe().send)));
    } catch (const std::exception& e) {
        debug(QStringLiteral("busy_ready_resend_failed"), {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
        failWithTimeout(kConnectionLostText);
        return;
    }
    startAckGuard();
}

// Sends an ACK without waiting for READY and without touching m_ackSent. Callers that acknowledge
// this exchange's own result set the flag themselves, or the session release would send one more.
void GlobalPaymentStatusState::sendBareAck()
{
    if (!m_link->hasClient()) {
        return;
    }
    try {
        m_link->send(terminal_frames::frame(ackJson()));
        debug(QStringLiteral("bare_ack_sent"));
    } catch (const std::exception& e) {
        debug(QStringLiteral("bare_ack_failed"), {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    }
}

// Acknowledges the result and waits until the terminal reports READY, BUSY or idle, at most
// kIdleWait. The reason is left in m_idleSource, which resendWithoutReceipt() reads to learn
// whether it may send again.
QCoro::Task<void> GlobalPaymentStatusState::sendAckAndAwaitReady()
{
    QPointer<GlobalPaymentStatusState> self(this);
    // One acknowledgement per exchange: with no client, or when one was already sent, the call
    // returns at once and m_idleSource keeps its old value.
    if (!m_link->hasClient() || m_ackSent) {
        debug(QStringLiteral("ack_skip"), {{QStringLiteral("clientNull"), !m_link->hasClient()},
                                           {QStringLiteral("alreadyClosed"), m_alreadyClosed},
                                           {QStringLiteral("alreadySent"), m_ackSent}});
        co_return;
    }
    m_ackSent = true;
    m_idleSource.reset();
    auto waiter = std::make_shared<IdleWait>();
    // The waiter is in place before the send, so a reply that arrives immediately is not lost.
    m_idleWaiter = waiter;
    debug(QStringLiteral("ack_send"), {{QStringLiteral("payloadPreview"), previewChunk(ackJson())}});
    mark(QStringLiteral("terminal_ack_sent"));
    try {
        m_link->send(terminal_frames::frame(ackJson()));
    } catch (const std::exception& e) {
        // The flag is taken back because nothing was sent; the session release may then try the
        // acknowledgement again.
        m_ackSent = false;
        debug(QStringLiteral("ack_send_failed"), {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
        co_return;
    }
    debug(QStringLiteral("ack_wait_start"));
    // The timer's lambda shares ownership of the waiter, so it can fire without harm after this
    // coroutine or the state has gone. Whichever comes first, reply or timer, wakes the wait, and
    // the other finds it done.
    const int limit = arm(kIdleWait, [waiter] { wakeIdleWait(waiter); });
    IdleAwaiter awaiter{waiter.get()};
    co_await awaiter;
    if (!self) {
        co_return;
    }
    platform::clock().cancel(limit);
    if (m_idleSource == QLatin1String("READY")) {
        mark(QStringLiteral("terminal_ready_received"));
        debug(QStringLiteral("ack_released"), {{QStringLiteral("source"), QStringLiteral("READY")}});
    } else if (m_idleSource == QLatin1String("BUSY")) {
        mark(QStringLiteral("terminal_ack_busy"));
        debug(QStringLiteral("ack_busy"),
              {{QStringLiteral("note"),
                QStringLiteral("terminal accepted ACK but returned BUSY without READY (firmware "
                               "ACK->READY defect)")}});
    } else if (!m_idleSource) {
        m_idleSource = QStringLiteral("timeout");
        mark(QStringLiteral("terminal_ack_timeout"));
        debug(QStringLiteral("ack_timeout"), {{QStringLiteral("waitedMs"), 800}});
    }
    debug(QStringLiteral("ack_wait_end"), {{QStringLiteral("source"), m_idleSource.value_or(QStringLiteral("unknown"))}});
}

void GlobalPaymentStatusState::completeIdleWait(const QString& source)
{
    m_idleSource = source;
    debug(QStringLiteral("return_to_idle_complete"), {{QStringLiteral("source"), source}});
    // The waiter is taken out of the member first, because waking it runs the suspended coroutine
    // inside this call and that code may install a new waiter. Keep the wake as the last step: the
    // resumed code can change the state's flags.
    if (std::shared_ptr<IdleWait> waiter = std::exchange(m_idleWaiter, nullptr)) {
        wakeIdleWait(waiter);
    }
}

QCoro::Task<void> GlobalPaymentStatusState::rememberReceiptUnsupported()
{
    PreferenceStore& prefs = platform::preferences();
    co_await prefs.setBool(kUnsupportedKey, true);
    co_await prefs.setString(kProbedAtKey, platform::clock().now().toString(Qt::ISODateWithMs));
}

QCoro::Task<void> GlobalPaymentStatusState::resendWithoutReceipt()
{
    QPointer<GlobalPaymentStatusState> self(this);
    cancelSaleTimers();
    co_await sendAckAndAwaitReady();
    if (!self || !isOpen()) {
        co_return;
    }
    // The second request may go out only when the terminal said READY. After BUSY, an idle report
    // or a timeout the attempt ends with an error instead.
    if (m_idleSource == QLatin1String("READY") && m_link->hasClient()) {
        // The resend is a new exchange, so the ACK flags are cleared; with m_ackSent left true its
        // result would not get the full acknowledgement.
        m_ackSent = false;
        m_acked = false;
        m_idleSource.reset();
        m_idleWaiter.reset();
        m_payBuffer->clear();
        debug(QStringLiteral("resend_without_receipt"));
        mark(QStringLiteral("terminal_resend_without_receipt"));
        try {
            m_link->send(terminal_frames::frame(
                m_in.isReturn ? buildRefundPayload(false)
                              : saleRequestJson(m_in.ecrId, m_requestId, m_in.amount, false)));
        } catch (const std::exception& e) {
            debug(QStringLiteral("resend_send_failed"), {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
            handleTerminalError(kPleaseTryAgain);
            co_return;
        }
        if (!m_in.isReturn) {
            startAckGuard();
        }
        co_return;
    }
    handleTerminalError(kPleaseTryAgain);
}

// Hands the link back: stops the timers, sends a last acknowledgement if one is due, detaches the
// listeners, releases the client and ends the transaction. A second call finds the flags settled
// and changes nothing more. It does not drop the link; callers that want a new connection do that
// afterwards.
QCoro::Task<void> GlobalPaymentStatusState::disposeTerminalSession()
{
    QPointer<GlobalPaymentStatusState> self(this);
    debug(QStringLiteral("dispose_session_start"),
          {{QStringLiteral("hasConnSub"), m_link->listening()},
           {QStringLiteral("hasStrSub"), m_link->listening()},
           {QStringLiteral("clientNull"), !m_link->hasClient()}});
    cancelSaleTimers();
    // The terminal took the request but got no acknowledgement for its result yet. One is sent now
    // and the listeners stay for kIdleWait, so a frame can still arrive and settle the payment
    // during this pause.
    if (m_link->hasClient() && m_acked && !m_ackSent) {
        m_ackSent = true;
        debug(QStringLiteral("dispose_release_sweep"));
        sendBareAck();
        co_await platform::clock().sleep(kIdleWait);
        if (!self) {
            co_return; // the destructor hands the link back
        }
    }
    detachTerminalListeners();
    m_link->releaseClient();
    if (m_inTransaction) {
        m_inTransaction = false;
        m_link->endTransaction();
    }
    debug(QStringLiteral("dispose_session_done"), {{QStringLiteral("socketKeptOpen"), true}});
}

void GlobalPaymentStatusState::detachTerminalListeners()
{
    m_link->detach();
}

// Stops the six timers that can end or replay an attempt. The force-close timer and the wait
// ticker are left running, so a stuck dialog can still be closed; dispose() stops those two.
void GlobalPaymentStatusState::cancelSaleTimers()
{
    cancelLivenessProbe();
    disarm(m_ackGuardTimer);
    disarm(m_authCapTimer);
    disarm(m_lateGraceTimer);
    disarm(m_busyWaitTimer);
    disarm(m_cancelConfirmTimer);
    disarm(m_cancelDrainCapTimer);
    m_awaitingReadyAfterBusy = false;
}

QCoro::Task<void> GlobalPaymentStatusState::finishWithResult(bool approved)
{
    QPointer<GlobalPaymentStatusState> self(this);
    debug(QStringLiteral("finish_with_result"),
          {{QStringLiteral("result"), approved},
           {QStringLiteral("dialogClosed"), m_dialogClosed},
           {QStringLiteral("idleSource"), m_idleSource.value_or(QStringLiteral("none"))},
           {QStringLiteral("resultMsg"), m_resultMsg},
           {QStringLiteral("hasError"), !m_message.isEmpty()}});
    // Several routes may end the dialog, such as a verdict, a cancel and a force close; the first
    // one sets the flag and the rest return here.
    if (m_dialogClosed) {
        co_return;
    }
    m_dialogClosed = true;
    stopWaitTicker();
    QString outcome;
    // The first match names the outcome: an approval, then a decline, then doubt. A payment with
    // an ACK and an error text is therefore logged as unknown and not as an error.
    if (approved) {
        outcome = QStringLiteral("approved");
    } else if (m_declined) {
        outcome = QStringLiteral("declined");
    } else if (m_terminalHolding || m_acked) {
        outcome = QStringLiteral("unknown_no_verdict");
    } else if (!m_message.isEmpty()) {
        outcome = QStringLiteral("error");
    } else {
        outcome = QStringLiteral("not_approved");
    }
    endWatchdog(outcome);
    DeclineAlarm::instance().stop();
    // closed() is emitted after the release, so the owner does not start another payment while
    // this one still holds the link.
    co_await disposeTerminalSession();
    if (!self || !mounted()) {
        co_return;
    }
    debug(QStringLiteral("navigator_pop"), {{QStringLiteral("result"), approved}});
    closeWith(approved);
}

// Like finishWithResult(), but it closes with the text "cancel_sale", which lets the owner tell a
// cancelled sale from a payment that failed and keeps its order.
QCoro::Task<void> GlobalPaymentStatusState::finishCancelSale()
{
    QPointer<GlobalPaymentStatusState> self(this);
    debug(QStringLiteral("finish_cancel_sale"), {{QStringLiteral("dialogClosed"), m_dialogClosed}});
    if (m_dialogClosed) {
        co_return;
    }
    m_dialogClosed = true;
    endWatchdog(QStringLiteral("cancelled"));
    DeclineAlarm::instance().stop();
    co_await disposeTerminalSession();
    if (self && mounted()) {
        closeWith(QStringLiteral("cancel_sale"));
    }
}

void GlobalPaymentStatusState::closeKeepOrder()
{
    finishWithResult(false);
}

// Starts over in the same dialog with the same request id. The old session is released before the
// flags are cleared, because the release still needs m_acked and m_ackSent to decide on a last
// acknowledgement.
QCoro::Task<void> GlobalPaymentStatusState::retryPayment()
{
    QPointer<GlobalPaymentStatusState> self(this);
    DeclineAlarm::instance().stop();
    co_await disposeTerminalSession();
    if (!self || !mounted() || m_dialogClosed) {
        co_return;
    }
    m_declined = false;
    m_declineText.clear();
    m_resultMsg.clear();
    m_message.clear();
    m_recoveryNote.clear();
    // m_autoReplayDone is not among the flags reset here. onLateGraceExpired() replays through
    // this method, and clearing it would allow one automatic replay after another.
    m_outcomeInDoubt = false;
    m_verifying = false;
    m_safeRetryHidden = false;
    m_alertRaised = false;
    m_linkLossHandled = false;
    m_terminalHolding = false;
    m_busyAttempts = 0;
    m_reconnectAttempts = 0;
    // The waiting time starts again at zero, whereas silent reconnects keep the first start time
    // because startWaitTicker() does not overwrite it.
    m_waitStartedAt = platform::clock().monotonicMs();
    m_waitSeconds = 0;
    redraw();
    cancelLivenessProbe();
    co_await runAttempt();
}

// Called at the start of each attempt; a ticker that already runs and a start time that is already
// set are kept.
void GlobalPaymentStatusState::startWaitTicker()
{
    if (!m_waitStartedAt) {
        m_waitStartedAt = platform::clock().monotonicMs();
    }
    if (m_waitTicker == 0) {
        m_waitTicker = arm(std::chrono::seconds(1), [this] { onWaitTick(); });
    }
}

void GlobalPaymentStatusState::onWaitTick()
{
    m_waitTicker = 0;
    if (!isOpen()) {
        return;
    }
    // The seconds come from the clock and not from counting ticks, so late ticks do not add up to
    // an error: 61,999 ms gives 61.
    const int seconds =
        static_cast<int>((platform::clock().monotonicMs() - m_waitStartedAt.value_or(0)) / 1000);
    m_waitTicker = arm(std::chrono::seconds(1), [this] { onWaitTick(); });
    if (seconds != m_waitSeconds) {
        m_waitSeconds = seconds;
        redraw();
    }
}

void GlobalPaymentStatusState::stopWaitTicker()
{
    disarm(m_waitTicker);
}

void GlobalPaymentStatusState::setRecoveryNote(const QString& text)
{
    // Equal text causes no redraw. Once set, a note takes precedence over the timed hints in
    // waitGuidance() until another note replaces it or retryPayment() clears it.
    if (mounted() && !m_dialogClosed && m_recoveryNote != text) {
        m_recoveryNote = text;
        redraw();
    }
}

void GlobalPaymentStatusState::alertNonApproval(bool printReceipt)
{
    // One alarm per payment; retryPayment() clears the flag so the next attempt may raise it
    // again.
    if (m_alertRaised) {
        return;
    }
    m_alertRaised = true;
    DeclineAlarm::instance().start();
    if (printReceipt) {
        CardPrintouts::printLatestCardReceiptAuto(); // not awaited
    }
}

// ---- verdicts

bool GlobalPaymentStatusState::isReceiptRejection(const QJsonObject& frame) const
{
    // If the field is no longer sent, the same error cannot be about it. This also stops a loop in
    // which each rejection would trigger another resend.
    if (!receiptProbe().send) {
        return false;
    }
    const QString error = dig(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"),
                                      QStringLiteral("errorMessage")});
    return error.toLower().contains(QLatin1String("predefinedreceipt")) &&
           error.toUpper().contains(QLatin1String("UNKNOWN FIELD"));
}

void GlobalPaymentStatusState::onSaleAnswer(const QJsonObject& frame)
{
    // Duplicates go first because the host code for them is not "00" and would otherwise be taken
    // for an ordinary decline below.
    if (maybeHandleDuplicate(frame)) {
        return;
    }
    const QStringList host = {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("host")};
    const QString hostText = dig(frame, host + QStringList{QStringLiteral("responseText")});
    const QString result = dig(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"), QStringLiteral("result")});
    if (result != QLatin1String("Failed")) {
        classifySuccess(frame, hostText);
        return;
    }
    const QString errorText = dig(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"),
                                          QStringLiteral("errorMessage")});
    const QString responseCode = dig(frame, host + QStringList{QStringLiteral("responseCode")});
    if (isReceiptRejection(frame)) {
        receiptProbe().send = false;
        rememberReceiptUnsupported(); // not awaited
        debug(QStringLiteral("predefined_receipt_unsupported"), {{QStringLiteral("errorMessage"), errorText}});
        resendWithoutReceipt();
        return;
    }
    // A receipt rejection has been sorted out above, so a code other than "00" here is the host's
    // own refusal of the card.
    if (hostText.contains(QLatin1String("DECLINE")) ||
        (!responseCode.isEmpty() && responseCode != QLatin1String("00"))) {
        m_handled = true;
        debug(QStringLiteral("classify_result"),
              {{QStringLiteral("result"), QStringLiteral("transaction_declined")},
               {QStringLiteral("hostText"), hostText},
               {QStringLiteral("respCode"), responseCode}});
        runSaveAndRefresh(kTransactionDeclined, frame);
        return;
    }
    // The remaining failures have code "00" or none. If the host nevertheless approved, the
    // terminal failed after the charge, and the payment must not be offered again as a plain
    // error.
    if (hostApprovedInsideFailure(frame, hostText)) {
        hostApprovedInFailure(frame, hostText);
        return;
    }
    sendBareAck();
    // Marks the bare ACK as this exchange's acknowledgement, so the session release does not send
    // a second one.
    m_ackSent = true;
    const QString trimmed = hostText.trimmed();
    debug(QStringLiteral("classify_result"), {{QStringLiteral("result"), QStringLiteral("failed_host_error")},
                                              {QStringLiteral("hostText"), trimmed}});
    // The host's text is preferred, and the terminal's own error message is used when that is
    // blank.
    handleTerminalError((trimmed.isEmpty() ? errorText : trimmed) + kTryAgainTail);
}

// All three signs are required: code "00", an approval code and "APPROV" in the text. One of them
// alone does not outweigh the terminal's "Failed".
bool GlobalPaymentStatusState::hostApprovedInsideFailure(const QJsonObject& frame, const QString& hostText)
{
    const QStringList host = {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("host")};
    return dig(frame, host + QStringList{QStringLiteral("responseCode")}) == QLatin1String("00") &&
           !dig(frame, host + QStringList{QStringLiteral("approvalCode")}).isEmpty() &&
           hostText.toUpper().contains(QLatin1String("APPROV"));
}

// The charge is logged as approved and, for a sale, queued in the outbox, but the dialog does not
// close as paid. It warns against charging again, hides the retry and leaves the decision to the
// check on the terminal.
QCoro::Task<void> GlobalPaymentStatusState::hostApprovedInFailure(QJsonObject frame, QString hostText)
{
    const QStringList host = {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("host")};
    m_handled = true;
    sendBareAck();
    m_ackSent = true;
    const QString errorText = dig(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"),
                                          QStringLiteral("errorMessage")});
    debug(QStringLiteral("classify_result"),
          {{QStringLiteral("result"), QStringLiteral("failed_but_host_approved")},
           {QStringLiteral("hostText"), hostText},
           {QStringLiteral("respCode"), dig(frame, host + QStringList{QStringLiteral("responseCode")})},
           {QStringLiteral("approvalCode"), dig(frame, host + QStringList{QStringLiteral("approvalCode")})},
           {QStringLiteral("errorCode"), dig(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"),
                                                     QStringLiteral("errorCode")})}});
    GlobalCardLog::logAttempt(m_in.amount, true, m_requestId, m_in.isReturn, frame.toVariantMap());
    if (!m_in.isReturn) {
        // This frame's own card, never what the preferences still hold from an earlier sale.
        OutboxApproval approval;
        approval.cardJson = paymentDataJson(frame, m_in.requestId);
        approval.printJson = printDataJson(frame, m_currency);
        approval.isSplitLeg = m_in.isSplitLeg;
        PaymentOutbox::recordApproved(m_in.amount, false, m_requestId, approval);
    }
    m_outcomeInDoubt = !m_in.isReturn;
    m_safeRetryHidden = true;
    cancelSaleTimers();
    if (mounted() && !m_dialogClosed) {
        m_message = QStringLiteral("The card was APPROVED but the terminal did not finish (") + errorText +
                    QStringLiteral("). DO NOT charge again — use Verify With Terminal to confirm "
                                   "whether the payment went through.");
        redraw();
    }
    co_return;
}

void GlobalPaymentStatusState::classifySuccess(const QJsonObject& frame, const QString& hostText)
{
    const QStringList host = {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("host")};
    const QString upper = hostText.toUpper();
    const QString approvalCode = dig(frame, host + QStringList{QStringLiteral("approvalCode")});
    const QString respCode = dig(frame, host + QStringList{QStringLiteral("responseCode")});
    const QString isoResp = dig(frame, host + QStringList{QStringLiteral("IsoRespCode")});
    // Decline words are looked for first because "NOT APPROVED" also contains "APPROV". With that
    // text and code "00" the result is declined, while an empty text with code "00" is approved.
    const bool declined = upper.contains(QLatin1String("DECLIN")) || upper.contains(QLatin1String("UNAUTH")) ||
                          upper.contains(QLatin1String("DENIED")) ||
                          upper.contains(QLatin1String("NOT APPROVED"));
    const bool approved = !declined && (upper.contains(QLatin1String("APPROV")) ||
                                        upper.contains(QLatin1String("ACCEPTED")) ||
                                        !approvalCode.isEmpty() || respCode == QLatin1String("00") ||
                                        isoResp == QLatin1String("00"));
    debug(QStringLiteral("classify_result"), {{QStringLiteral("hostText"), hostText},
                                              {QStringLiteral("approvalCode"), approvalCode},
                                              {QStringLiteral("respCode"), respCode},
                                              {QStringLiteral("isoResp"), isoResp},
                                              {QStringLiteral("approved"), approved},
                                              {QStringLiteral("declined"), declined}});
    if (approved || declined) {
        m_handled = true;
        runSaveAndRefresh(approved ? kApproved : kDeclined, frame);
        return;
    }
    // Neither approved nor declined, for example the text "PENDING" without codes. The result is
    // acknowledged and shown as a possible charge, so the cashier checks before trying again.
    m_handled = true;
    cancelSaleTimers();
    sendBareAck();
    m_ackSent = true;
    m_outcomeInDoubt = !m_in.isReturn;
    m_message = QStringLiteral("Unrecognized terminal response");
    if (!hostText.isEmpty()) {
        m_message += QStringLiteral(" (") + hostText + QLatin1Char(')');
    }
    m_message += QStringLiteral(".\n\nThe card MAY have been charged. Tap Verify on Terminal before retrying.");
    disposeTerminalSession(); // not awaited
    if (mounted()) {
        redraw();
    }
}

// Runs saveAndRefresh() for callers that do not await it. If saving throws, the dialog still
// closes with the verdict, so an approved card is not reported as unpaid because of a storage
// error.
QCoro::Task<void> GlobalPaymentStatusState::runSaveAndRefresh(QString verdict, QJsonObject frame)
{
    QPointer<GlobalPaymentStatusState> self(this);
    QString failure;
    try {
        co_await saveAndRefresh(verdict, frame);
    } catch (const std::exception& e) {
        // Just the text is kept here, since C++ does not allow co_await inside a catch block; the
        // closing follows after it.
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty() || !self) {
        co_return;
    }
    debug(QStringLiteral("save_and_refresh_crashed"), {{QStringLiteral("error"), failure}});
    co_await finishWithResult(verdict == kApproved);
}

// For an approval the order is card log, card data, outbox, acknowledgement, release, pause and
// close. The charge is written down before the terminal is acknowledged, so trouble on the link
// cannot lose the record. Both objects are taken by value because they must outlive the
// suspensions.
QCoro::Task<void> GlobalPaymentStatusState::saveAndRefresh(QString verdict, QJsonObject frame)
{
    QPointer<GlobalPaymentStatusState> self(this);
    cancelSaleTimers();
    const bool approved = verdict == kApproved;
    DiagCounters::bump(approved ? QStringLiteral("card_approved") : QStringLiteral("card_declined"));
    co_await GlobalCardLog::logAttempt(m_in.amount, approved, m_in.requestId, m_in.isReturn,
                                       frame.toVariantMap());
    if (!self) {
        co_return;
    }
    if (approved) {
        DeclineAlarm::instance().stop();
        m_resultMsg = kApproved;
        m_message.clear();
        if (mounted()) {
            redraw();
        }
        // Stored before the outbox entry, because that approval carries no card or print text of
        // its own, unlike the one in hostApprovedInFailure().
        co_await storeCardData(frame);
        if (!self) {
            co_return;
        }
        OutboxApproval approval;
        approval.isSplitLeg = m_in.isSplitLeg;
        co_await PaymentOutbox::recordApproved(m_in.amount, m_in.isReturn, m_in.requestId, approval);
        if (!self) {
            co_return;
        }
        co_await sendAckAndAwaitReady();
        if (!self) {
            co_return;
        }
        co_await disposeTerminalSession();
        if (!self) {
            co_return;
        }
        mark(QStringLiteral("terminal_approved"));
        // The approved screen stays for a moment before closing; a charge found by recovery uses
        // its own duration.
        co_await platform::clock().sleep(m_recoveredCharge ? kRecoveredClose : kApprovedClose);
        if (!self) {
            co_return;
        }
        mark(QStringLiteral("dialog_closing"));
        m_stopwatch.end();
        co_await finishWithResult(true);
        co_return;
    }
    // A decline does not close the dialog: after the release it stays open with the decline text
    // so the cashier can choose what to do next.
    m_resultMsg = verdict;
    m_message.clear();
    if (mounted()) {
        redraw();
    }
    if (verdict == kTransactionDeclined) {
        co_await storeCardData(frame);
        if (!self) {
            co_return;
        }
    }
    co_await sendAckAndAwaitReady();
    if (!self) {
        co_return;
    }
    co_await disposeTerminalSession();
    if (!self) {
        co_return;
    }
    mark(QStringLiteral("terminal_declined"));
    m_stopwatch.end();
    showDeclined(frame);
}

QCoro::Task<void> GlobalPaymentStatusState::storeCardData(QJsonObject frame)
{
    QPointer<GlobalPaymentStatusState> self(this);
    // Both texts are built before the first suspension, while the state surely exists. The two
    // writes are both attempted, and a failed one is logged without stopping the payment.
    const QString print = printDataJson(frame, m_currency);
    const QString payment = paymentDataJson(frame, m_in.requestId);
    PreferenceStore& prefs = platform::preferences();
    const bool printed = co_await prefs.setString(kPrintDataKey, print);
    const bool paid = co_await prefs.setString(kPaymentDataKey, payment);
    if (self && (!printed || !paid)) {
        debug(QStringLiteral("card_data_extract_failed"),
              {{QStringLiteral("error"), QStringLiteral("the preference store could not write")}});
    }
}

void GlobalPaymentStatusState::showDeclined(const QJsonObject& frame)
{
    const QString text = dig(frame, {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("host"),
                                     QStringLiteral("responseText")})
                             .simplified();
    m_declined = true;
    endWatchdog(QStringLiteral("declined"));
    // A text set earlier is kept; decideDuplicate() uses this to show its own explanation instead
    // of the host's wording.
    if (m_declineText.isEmpty()) {
        m_declineText = text;
    }
    if (mounted()) {
        redraw();
    }
    // A true decline is the one case here that also prints the card receipt; the alerts for an
    // unknown outcome pass false.
    alertNonApproval(true);
}

// ---- recovery

QCoro::Task<void> GlobalPaymentStatusState::onLateGraceExpired()
{
    QPointer<GlobalPaymentStatusState> self(this);
    debug(QStringLiteral("late_grace_expired"));
    co_await disposeTerminalSession();
    if (!self || m_dialogClosed || m_disposed) {
        co_return;
    }
    if (!m_autoReplayDone && m_outcomeInDoubt && !m_in.isReturn) {
        // Set before the replay starts, because that replay can end in this method again.
        m_autoReplayDone = true;
        redraw();
        DiagCounters::bump(QStringLiteral("auto_replay"));
        debug(QStringLiteral("auto_replay_start"));
        replayForVerdict(); // not awaited
        co_return;
    }
    if (m_in.isReturn && m_acked) {
        refundLostInDoubt();
    } else if (m_outcomeInDoubt) {
        DiagCounters::bump(QStringLiteral("unknown_outcome"));
        alertNonApproval(false);
    }
    redraw();
}

void GlobalPaymentStatusState::onLinkStateChanged(TerminalLinkState state)
{
    const QString name = terminalLinkStateName(state);
    debug(QStringLiteral("connection_event"), {{QStringLiteral("state"), name}});
    if (state == TerminalLinkState::connected) {
        return;
    }
    // Only a sale that was acknowledged and still has no verdict needs recovery. Before the ACK,
    // the ack guard and the socket error handler deal with a lost link.
    if (!m_acked || m_handled || !isOpen() || m_linkLossHandled || m_in.isReturn) {
        return;
    }
    debug(QStringLiteral("link_lost_mid_sale"), {{QStringLiteral("state"), name},
                                                 {QStringLiteral("linkLive"), m_link->linkLive()},
                                                 {QStringLiteral("cancelRequested"), m_cancelRequested}});
    if (m_cancelRequested) {
        finishCancelledAfterLinkLoss();
    } else {
        onLinkProvenDead(QStringLiteral("link reported ") + name);
    }
}

// Recovers a sale whose link died after the ACK: release, drop, pause, then send the same request
// again to learn the verdict. If the terminal reports it as a duplicate, decideDuplicate() settles
// whether the first charge went through.
QCoro::Task<void> GlobalPaymentStatusState::onLinkProvenDead(QString why)
{
    QPointer<GlobalPaymentStatusState> self(this);
    if (m_handled || !isOpen() || m_linkLossHandled) {
        co_return;
    }
    if (m_cancelRequested) {
        debug(QStringLiteral("link_dead_during_cancel"), {{QStringLiteral("why"), why}});
        co_await finishCancelledAfterLinkLoss();
        co_return;
    }
    // Set before the first suspension, so further state changes of the dying link do not start a
    // second recovery; retryPayment() clears it for the new attempt.
    m_linkLossHandled = true;
    cancelLivenessProbe();
    debug(QStringLiteral("link_proven_dead"), {{QStringLiteral("why"), why}});
    DiagCounters::bump(QStringLiteral("auto_replay"));
    setRecoveryNote(QStringLiteral("Terminal connection dropped — reconnecting…"));
    co_await disposeTerminalSession();
    if (!self) {
        co_return;
    }
    co_await m_link->drop();
    if (!self) {
        co_return;
    }
    debug(QStringLiteral("link_dropped_for_recovery"));
    // The release may have waited with the listeners still attached, so a verdict can have arrived
    // in the meantime; replaying would then be wrong.
    if (m_handled || !isOpen()) {
        co_return;
    }
    co_await platform::clock().sleep(kReconnectPause);
    if (!self || m_handled || !isOpen()) {
        co_return;
    }
    co_await replayForVerdict();
}

// The link died while a cancel was pending. Sending the sale again would contradict the cashier,
// so an acknowledged sale is checked against the terminal's batch instead, and the rest simply
// closes as unpaid.
QCoro::Task<void> GlobalPaymentStatusState::finishCancelledAfterLinkLoss()
{
    QPointer<GlobalPaymentStatusState> self(this);
    if (m_handled || !isOpen()) {
        co_return;
    }
    // Blocks the other recovery paths and late frames while this one releases and drops the link.
    m_handled = true;
    m_linkLossHandled = true;
    debug(QStringLiteral("cancel_closed_after_link_loss"));
    DiagCounters::bump(QStringLiteral("unknown_outcome"));
    cancelSaleTimers();
    co_await disposeTerminalSession();
    if (!self) {
        co_return;
    }
    co_await m_link->drop();
    if (!self) {
        co_return;
    }
    if (!m_acked || m_in.isReturn) {
        endWatchdog(QStringLiteral("cancelled_link_lost"));
        co_await finishWithResult(false);
        co_return;
    }
    if (!isOpen()) {
        co_return;
    }
    debug(QStringLiteral("cancel_link_loss_verifying"), {{QStringLiteral("req"), m_requestId}});
    setRecoveryNote(QStringLiteral("Connection dropped — checking the terminal…"));
    co_await platform::clock().sleep(kReconnectPause);
    if (self && isOpen()) {
        co_await verifyOnTerminal();
    }
}

// The replay is an ordinary retry under the same request id; that id is what lets stale answers
// and the batch details be matched to this payment.
QCoro::Task<void> GlobalPaymentStatusState::replayForVerdict()
{
    debug(QStringLiteral("replay_for_verdict"), {{QStringLiteral("req"), m_requestId}});
    mark(QStringLiteral("replay_for_verdict"));
    co_await retryPayment();
}

// Builds an approved answer for a charge proven by the batch report, so it can take the same
// saving path as a real one. It has no card number or approval code, so those fields are stored
// empty.
QJsonObject GlobalPaymentStatusState::verifiedFrame(const QString& amount) const
{
    return QJsonObject{
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("cmdResult"), QJsonObject{{QStringLiteral("result"), QStringLiteral("Success")}}},
                     {QStringLiteral("data"),
                      QJsonObject{{QStringLiteral("payment"),
                                   QJsonObject{{QStringLiteral("transactionType"), QStringLiteral("CREDIT SALE")}}},
                                  {QStringLiteral("host"),
                                   QJsonObject{{QStringLiteral("responseText"),
                                                QStringLiteral("APPROVED (VERIFIED ON TERMINAL)")},
                                               {QStringLiteral("totalAmount"), amount}}}}}}}};
}

// Compares the terminal's open batch with the POS card log to find out whether this payment went
// through. There are three ends: not charged, charged and then saved as approved, or undecided
// with the retry hidden.
QCoro::Task<void> GlobalPaymentStatusState::verifyOnTerminal()
{
    QPointer<GlobalPaymentStatusState> self(this);
    if (m_verifying || !isOpen()) {
        co_return;
    }
    DeclineAlarm::instance().stop();
    // Frames that still arrive during the check are acknowledged but cannot reach a verdict of
    // their own beside the comparison.
    m_handled = true;
    cancelSaleTimers();
    // The sale's session is released before the batch report is requested over the same link.
    co_await disposeTerminalSession();
    if (!self || !isOpen()) {
        co_return;
    }
    m_verifying = true;
    redraw();
    debug(QStringLiteral("verify_on_terminal_start"));

    const GlobalTerminalResult report = co_await m_link->batchReport();
    if (!self || !isOpen()) {
        co_return;
    }
    mark(QStringLiteral("verify_summary_read"));
    // An unread report proves nothing, so the sale stays in doubt and the text warns against a
    // retry.
    if (!report.success) {
        debug(QStringLiteral("verify_summary_failed"));
        endWatchdog(QStringLiteral("unknown_no_verdict"));
        m_verifying = false;
        m_outcomeInDoubt = !m_in.isReturn;
        m_message = QStringLiteral("Could not read the terminal (") +
                    report.errorMessage.value_or(QStringLiteral("no response")) +
                    QStringLiteral(").\n\nThe card MAY still have been charged — do NOT retry yet. "
                                   "Check Card History (card icon, top right) first.");
        redraw();
        co_return;
    }
    const QJsonObject record = report.data.value(QStringLiteral("batchRecord")).toObject();
    const int termSaleCnt = reportCount(record, QStringLiteral("saleCnt"));
    const int termReturnCnt = reportCount(record, QStringLiteral("returnCnt"));
    // The total may come under either of two names; if both are missing it is -1 and the
    // consistency test below skips it.
    const int termTotalCnt = record.contains(QStringLiteral("totalCnt"))
                                 ? reportCount(record, QStringLiteral("totalCnt"))
                                 : reportCount(record, QStringLiteral("totalCount"));
    const double termSaleAmt =
        numberOf(valueText(record.value(QStringLiteral("saleAmt")))).value_or(-1);
    std::optional<QDateTime> since;
    const QString opened = valueText(record.value(QStringLiteral("openUtcDateTime")));
    if (!opened.isEmpty()) {
        QDateTime t = QDateTime::fromString(opened, Qt::ISODateWithMs);
        if (t.isValid()) {
            // A time without a zone is parsed as local, but the field is in UTC, so its digits are
            // kept and relabelled. "14:00" becomes 14:00 UTC, and the log is then read from 13:55
            // UTC, five minutes early, in local time.
            if (t.timeSpec() == Qt::LocalTime) {
                t.setTimeSpec(Qt::UTC);
            }
            since = t.toLocalTime().addSecs(-300);
        }
    }
    // Without a readable opening time, since is empty and no lower limit is passed to the card
    // log.
    const QVariantMap totals = co_await GlobalCardLog::totals(since);
    if (!self || !isOpen()) {
        co_return;
    }
    const qint64 saleCount = totals.value(QStringLiteral("saleCount")).toLongLong();
    const qint64 refundCount = totals.value(QStringLiteral("refundCount")).toLongLong();
    const double saleAmount = totals.value(QStringLiteral("saleAmount")).toDouble();
    const double requested = numberOf(m_in.amount).value_or(-1);

    // The report must agree with itself before it is trusted: 12 sales and 1 return need a total
    // of 13. A missing total or return count, stored as -1, skips the test.
    const bool consistent =
        termTotalCnt < 0 || termReturnCnt < 0 || termSaleCnt + termReturnCnt == termTotalCnt;
    const qint64 saleDelta = termSaleCnt - saleCount;
    // A missing return count is taken as 0 for the difference, so it matches a POS log without
    // refunds.
    const qint64 returnDelta = (termReturnCnt < 0 ? 0 : termReturnCnt) - refundCount;
    const double amtDelta = termSaleAmt - saleAmount;
    debug(QStringLiteral("verify_fast_compare"), {{QStringLiteral("termSaleCnt"), termSaleCnt},
                                                  {QStringLiteral("termReturnCnt"), termReturnCnt},
                                                  {QStringLiteral("termTotalCnt"), termTotalCnt},
                                                  {QStringLiteral("posSaleCnt"), saleCount},
                                                  {QStringLiteral("posRefundCnt"), refundCount},
                                                  {QStringLiteral("saleDelta"), saleDelta},
                                                  {QStringLiteral("returnDelta"), returnDelta},
                                                  {QStringLiteral("amtDelta"), amtDelta},
                                                  {QStringLiteral("reportConsistent"), consistent}});

    // Both sides know the same payments, for example 12 sales and 1 refund each, so the batch
    // holds nothing extra and this sale was not charged. It was not in the log, so a charge would
    // have shown as a difference of 1.
    if (termSaleCnt >= 0 && consistent && saleDelta == 0 && returnDelta == 0) {
        DiagCounters::bump(QStringLiteral("verify_not_charged"));
        mark(QStringLiteral("verify_fast_not_charged"));
        endWatchdog(QStringLiteral("not_approved"));
        m_verifying = false;
        m_outcomeInDoubt = false;
        m_message = kNotChargedText;
        redraw();
        co_return;
    }

    // Counts alone could take another till's charge on a shared terminal: the batch must also
    // name this request with its amount.
    std::optional<double> detailAmount;
    QJsonArray details = record.value(QStringLiteral("batchDetailRecords")).toArray();
    if (details.isEmpty()) {
        details = report.data.value(QStringLiteral("batchDetailRecords")).toArray();
    }
    for (const QJsonValue& v : std::as_const(details)) {
        const QJsonObject d = v.toObject();
        // Both ids are compared without a trailing ".0", as the terminal may return the number in
        // either form.
        if (stripTrailingZero(valueText(d.value(QStringLiteral("requestId")))) != m_requestId) {
            continue;
        }
        QString amountText = valueText(d.value(QStringLiteral("totalAmount")));
        if (amountText.isEmpty()) {
            amountText = valueText(d.value(QStringLiteral("baseAmount")));
        }
        const std::optional<double> amount = numberOf(amountText);
        // Half a cent of tolerance absorbs floating-point error: 25.00 and 25.004 match, 25.00 and
        // 25.01 do not. The amount has to match as well, not just the id.
        if (amount && requested > 0 && std::abs(*amount - requested) <= 0.005) {
            detailAmount = amount;
            break;
        }
    }
    // With 13 sales of 325.00 on the terminal, 12 of 300.00 in the log and 25.00 requested, the
    // differences are 1 and 25.00, which is at least 24.995, so the counts speak for a charge. A
    // missing count or a change in refunds rules this out.
    const bool countsSayCharged = termSaleCnt >= 0 && consistent && saleDelta == 1 &&
                                  returnDelta == 0 && requested > 0 &&
                                  amtDelta >= requested - 0.005;
    // Counts and the matching detail record are both needed. m_recoveredCharge is set before
    // saving because saveAndRefresh() picks the closing pause by it.
    if (countsSayCharged && detailAmount) {
        DiagCounters::bump(QStringLiteral("verify_charged"));
        mark(QStringLiteral("verify_fast_charged"));
        m_recoveredCharge = true;
        debug(QStringLiteral("verify_fast_recorded"), {{QStringLiteral("charged"), amtDelta}});
        m_verifying = false;
        m_outcomeInDoubt = false;
        m_message.clear();
        redraw();
        co_await runSaveAndRefresh(kApproved, verifiedFrame(QString::number(*detailAmount, 'f', 2)));
        co_return;
    }
    // The reason is just for the log, and the first match names it. With 11 sales on the terminal
    // and 12 in the log the difference is -1, which is reported as a void made on the terminal
    // side.
    QString reason;
    if (!consistent) {
        reason = QStringLiteral("report_inconsistent");
    } else if (termSaleCnt < 0) {
        reason = QStringLiteral("saleCnt_missing");
    } else if (saleDelta < 0) {
        reason = QStringLiteral("terminal_side_void");
    } else if (saleCount == 0 && termSaleCnt >= 2) {
        reason = QStringLiteral("pos_log_blind_fresh_install");
    } else if (returnDelta != 0) {
        reason = QStringLiteral("refund_books_drift");
    } else if (countsSayCharged) {
        reason = QStringLiteral("detail_missing");
    } else if (saleDelta == 1) {
        reason = QStringLiteral("amount_veto_failed");
    } else {
        reason = QStringLiteral("books_drift_bug");
    }
    DiagCounters::bump(QStringLiteral("verify_undecided"));
    debug(QStringLiteral("verify_fast_undecided"), {{QStringLiteral("reason"), reason}});
    endWatchdog(QStringLiteral("unknown_no_verdict"));
    m_verifying = false;
    // Nothing was proven, so the retry is hidden: another attempt could charge the card a second
    // time.
    m_safeRetryHidden = true;
    m_outcomeInDoubt = !m_in.isReturn;
    m_message = kUndecidedText;
    redraw();
}

// ---- the duplicate guard

bool GlobalPaymentStatusState::maybeHandleDuplicate(const QJsonObject& frame)
{
    const QStringList host = {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("host")};
    // The duplicate code may stand in either of two host fields; one is enough. Returning true
    // tells the caller that the frame is taken, even though the decision may still be waiting for
    // the card log.
    if (dig(frame, host + QStringList{QStringLiteral("gatewayResponseCode")}) != QLatin1String("2") &&
        dig(frame, host + QStringList{QStringLiteral("responseCode")}) != QLatin1String("2")) {
        return false;
    }
    // Set before the coroutine starts, so a repeated answer that arrives while it reads the card
    // log is just acknowledged.
    m_handled = true;
    decideDuplicate(frame); // not awaited
    return true;
}

// Builds an approved answer from the duplicate's card details and the reference of the first
// charge. Storing that reference as responseId lets a later duplicate of the same charge be found
// in the card log.
QJsonObject GlobalPaymentStatusState::recoveredFrame(const QJsonObject& duplicate, const QString& ref)
{
    const QStringList base = {QStringLiteral("data"), QStringLiteral("data")};
    auto at = [&](const char* group, const char* key) {
        return dig(duplicate, base + QStringList{QString::fromLatin1(group), QString::fromLatin1(key)});
    };
    return QJsonObject{
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("data"),
                      QJsonObject{{QStringLiteral("payment"),
                                   QJsonObject{{QStringLiteral("maskedPan"), at("payment", "maskedPan")},
                                               {QStringLiteral("cardType"), at("payment", "cardType")},
                                               {QStringLiteral("cardAcquisition"), at("payment", "cardAcquisition")},
                                               {QStringLiteral("transactionType"), QStringLiteral("CREDIT SALE")}}},
                                  {QStringLiteral("host"),
                                   QJsonObject{{QStringLiteral("responseId"), ref},
                                               {QStringLiteral("referenceNumber"), ref},
                                               {QStringLiteral("responseText"),
                                                QStringLiteral("APPROVED (ORIGINAL CHARGE — RECOVERED)")},
                                               {QStringLiteral("totalAmount"), at("host", "totalAmount")}}}}}}}};
}

// Tells a repeat of a recorded payment from a lost verdict of this one. A reference that is not in
// the log, with the same amount, means the first charge went through unrecorded and is saved as
// approved; everything else is a decline.
QCoro::Task<void> GlobalPaymentStatusState::decideDuplicate(QJsonObject frame)
{
    QPointer<GlobalPaymentStatusState> self(this);
    const QStringList host = {QStringLiteral("data"), QStringLiteral("data"), QStringLiteral("host")};
    const QString hostText = dig(frame, host + QStringList{QStringLiteral("responseText")});
    static const QRegularExpression subject(QStringLiteral("Subject\\s*'?(\\d+)"));
    // Takes the digits after "Subject", with or without a quote: "Subject '4821'" gives "4821".
    // Without a match the reference is empty, and the payment cannot be recovered.
    const QRegularExpressionMatch m = subject.match(hostText);
    const QString ref = m.hasMatch() ? m.captured(1) : QString();
    const std::optional<double> theirs = numberOf(dig(frame, host + QStringList{QStringLiteral("totalAmount")}));
    // The sign is removed before comparing, so "-12.50" equals the host's 12.50. If either amount
    // is unreadable, amountOk is false.
    const std::optional<double> ours = numberOf(QString(m_in.amount).remove(QLatin1Char('-')));
    const bool amountOk = theirs && ours && std::abs(*theirs - *ours) < 0.005;
    bool inBooks = false;
    if (!ref.isEmpty()) {
        // The gateway's reference may be the host's response id or its transaction number.
        const CardLogEntries entries = co_await GlobalCardLog::all();
        if (!self) {
            co_return;
        }
        for (const CardLogEntry& e : entries) {
            // Only approved log entries count. An entry written as UNKNOWN for a lost outcome must
            // not pass for a recorded payment, or its charge would be turned into a decline.
            if (GlobalCardLog::text(e.value(QStringLiteral("status"))) == QLatin1String("APPROVED") &&
                (GlobalCardLog::text(e.value(QStringLiteral("responseId"))) == ref ||
                 GlobalCardLog::text(e.value(QStringLiteral("tranNo"))) == ref)) {
                inBooks = true;
                break;
            }
        }
    }
    debug(QStringLiteral("duplicate_decision"), {{QStringLiteral("originalRef"), ref},
                                                 {QStringLiteral("originalInBooks"), inBooks},
                                                 {QStringLiteral("amountOk"), amountOk}});
    if (!inBooks && amountOk && !ref.isEmpty()) {
        m_recoveredCharge = true;
        debug(QStringLiteral("duplicate_recovered_lost_verdict"), {{QStringLiteral("originalRef"), ref}});
        co_await runSaveAndRefresh(kApproved, recoveredFrame(frame, ref));
        co_return;
    }
    debug(QStringLiteral("duplicate_treated_as_decline"),
          {{QStringLiteral("reason"), inBooks ? QStringLiteral("original_already_recorded")
                                              : QStringLiteral("unverifiable")}});
    if (m_declineText.isEmpty()) {
        m_declineText = kDuplicateText;
    }
    co_await runSaveAndRefresh(kTransactionDeclined, frame);
}

// ---- the cashier's cancel and a terminal still finishing

void GlobalPaymentStatusState::noteTerminalStillHolding()
{
    m_terminalHolding = true;
    disarm(m_ackGuardTimer);
    disarm(m_busyWaitTimer);
    // The terminal has answered the cancel: waiting for its confirmation would only end in a
    // replay of a payment it is still finishing.
    disarm(m_cancelConfirmTimer);
    debug(QStringLiteral("terminal_still_holding"), {{QStringLiteral("req"), m_requestId},
                                                     {QStringLiteral("cancelRequested"), m_cancelRequested},
                                                     {QStringLiteral("acked"), m_acked}});
    setRecoveryNote(QStringLiteral("The terminal is still finishing this payment — do not cancel or charge again."));
    // An offer made earlier is withdrawn and timed anew; without this reset armForceClose() would
    // return at once.
    m_forceCloseOffered = false;
    armForceClose(kForceCloseHolding);
    if (isOpen()) {
        redraw();
    }
}

// A new call replaces the running timer, so the delay of the latest event counts: the ACK, the
// cancel or the holding terminal. The timer just offers the button; the payment goes on until the
// cashier uses it.
void GlobalPaymentStatusState::armForceClose(std::chrono::milliseconds after)
{
    if (m_forceCloseOffered) {
        return;
    }
    disarm(m_forceCloseTimer);
    m_forceCloseTimer = arm(after, [this, after] {
        m_forceCloseTimer = 0;
        if (!isOpen()) {
            return;
        }
        debug(QStringLiteral("force_close_offered"), {{QStringLiteral("afterMs"), qint64(after.count())}});
        DiagCounters::bump(QStringLiteral("sale_stuck"));
        m_forceCloseOffered = true;
        redraw();
    });
}

// Lets the cashier out of a payment that does not end. If the terminal took the request, the
// attempt is logged as UNKNOWN and not as declined, because the card may have been charged.
void GlobalPaymentStatusState::forceCloseStuckSale()
{
    if (!isOpen()) {
        return;
    }
    debug(QStringLiteral("force_close_stuck_sale"), {{QStringLiteral("acked"), m_acked},
                                                     {QStringLiteral("cancelRequested"), m_cancelRequested},
                                                     {QStringLiteral("handled"), m_handled},
                                                     {QStringLiteral("terminalHolding"), m_terminalHolding}});
    DiagCounters::bump(QStringLiteral("sale_force_closed"));
    const bool unknown = m_terminalHolding || m_acked;
    if (unknown) {
        m_outcomeInDoubt = !m_in.isReturn;
        DiagCounters::bump(QStringLiteral("unknown_outcome"));
        debug(QStringLiteral("force_close_outcome_unknown"),
              {{QStringLiteral("reason"), m_terminalHolding ? QStringLiteral("terminal_busy")
                                                            : QStringLiteral("acked_no_verdict")}});
        GlobalCardLog::logAttempt(m_in.amount, false, m_requestId, m_in.isReturn, {},
                                  QStringLiteral("UNKNOWN"));
    }
    // Set before the session release inside finishWithResult(), so a result that arrives during
    // its pause is acknowledged without starting a new verdict.
    m_handled = true;
    stopWaitTicker();
    cancelSaleTimers();
    endWatchdog(unknown ? QStringLiteral("unknown_no_verdict") : QStringLiteral("force_closed"));
    finishWithResult(false);
}

// Before the ACK, or without a client, the dialog closes directly. After it the terminal is asked
// to cancel and the dialog waits for the answer, because the card may already be in process.
void GlobalPaymentStatusState::userCancelSale()
{
    if (m_handled || !isOpen() || m_cancelRequested) {
        return;
    }
    debug(QStringLiteral("user_cancel_requested"), {{QStringLiteral("acked"), m_acked}});
    if (m_acked && m_link->hasClient()) {
        // Set before the send, so the reply is routed to handleCancelFrame() even if it arrives at
        // once.
        m_cancelRequested = true;
        redraw();
        armForceClose(kForceCloseAfterCancel);
        try {
            m_link->send(terminal_frames::frame(cancelJson(m_in.ecrId, m_requestId)));
        } catch (const std::exception& e) {
            debug(QStringLiteral("cancel_transaction_send_failed"), {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
            // No cancel is under way, so the following frames must take the normal route; the
            // listeners stay for the grace period and can still bring a verdict.
            m_cancelRequested = false;
            failWithTimeout(QStringLiteral("Couldn't reach the terminal to cancel. If it is showing a "
                                           "card prompt, cancel it there."),
                            true);
            return;
        }
        debug(QStringLiteral("cancel_transaction_sent"));
        disarm(m_cancelConfirmTimer);
        m_cancelConfirmTimer = arm(kCancelConfirm, [this] {
            m_cancelConfirmTimer = 0;
            onCancelConfirmTimeout();
        });
        return;
    }
    debug(QStringLiteral("user_cancel_fast_close"), {{QStringLiteral("acked"), m_acked}});
    finishWithResult(false);
}

// The terminal said nothing about the cancel. Clearing m_cancelRequested lets a late result decide
// the sale normally while failWithTimeout() keeps listening.
void GlobalPaymentStatusState::onCancelConfirmTimeout()
{
    if (m_handled || !isOpen()) {
        return;
    }
    debug(QStringLiteral("cancel_no_confirm_timeout"));
    m_cancelRequested = false;
    failWithTimeout(QStringLiteral("The terminal didn't confirm the cancel. Check the terminal, then "
                                   "use Check on Terminal to be sure this card was not charged."),
                    true);
}

// Returns true when the frame was used up by the cancel. The one false is for a sale result other
// than "Failed", which the caller must then handle as a verdict.
bool GlobalPaymentStatusState::handleCancelFrame(const QJsonObject& frame)
{
    const QString msg = dig(frame, {QStringLiteral("message")});
    const QJsonValue dataValue = frame.value(QStringLiteral("data"));
    const QString response = dig(frame, {QStringLiteral("data"), QStringLiteral("response")});
    const std::optional<QJsonValue> resultValue =
        digValue(frame, {QStringLiteral("data"), QStringLiteral("cmdResult"), QStringLiteral("result")});
    const bool hasResult = resultValue && !resultValue->isNull();
    const QString result = hasResult ? valueText(*resultValue) : QString();

    if (msg == QLatin1String("BUSY")) {
        noteTerminalStillHolding();
        return true;
    }
    if (msg == QLatin1String("READY") || response == QLatin1String("ReturnToIdle")) {
        disarm(m_cancelConfirmTimer);
        debug(QStringLiteral("user_cancel_idle"), {{QStringLiteral("message"), msg}});
        // The terminal is already idle, so there is nothing left to acknowledge; the flag keeps
        // the session release from sending an ACK and pausing.
        m_ackSent = true;
        finishWithResult(false);
        return true;
    }
    if (response == QLatin1String("CancelTransaction")) {
        disarm(m_cancelConfirmTimer);
        // The terminal can no longer cancel. Its reply is acknowledged, the sale goes back to
        // normal frame handling, and the dialog waits for the real verdict.
        if (result == QLatin1String("Failed")) {
            debug(QStringLiteral("user_cancel_too_late"), {{QStringLiteral("result"), result}});
            sendBareAck();
            m_cancelRequested = false;
            noteTerminalStillHolding();
        } else {
            debug(QStringLiteral("user_cancel_txn_success"));
            finishCancelAfterAck();
        }
        return true;
    }
    // A frame without a result says nothing about the cancel or the sale, so it is swallowed and
    // the confirmation timer goes on.
    if (!dataValue.isObject() || !hasResult) {
        return true;
    }
    if (result == QLatin1String("Failed")) {
        // A duplicate answer can mean that an earlier charge went through, so it is examined even
        // though the cashier asked to cancel. Other failures mean the sale did not go through and
        // are acknowledged.
        if (maybeHandleDuplicate(frame)) {
            disarm(m_cancelConfirmTimer);
        } else {
            disarm(m_cancelConfirmTimer);
            debug(QStringLiteral("user_cancel_sale_verdict_acked"));
            sendBareAck();
            armCancelDrainCap();
        }
        return true;
    }
    // The result overtook the cancel. The flag is cleared so the sale is saved by its verdict
    // instead of being closed as cancelled.
    disarm(m_cancelConfirmTimer);
    m_cancelRequested = false;
    debug(QStringLiteral("user_cancel_raced_approval"));
    return false;
}

// m_handled is set first so that frames arriving during the wait for READY are not read as another
// reply to the cancel.
QCoro::Task<void> GlobalPaymentStatusState::finishCancelAfterAck()
{
    QPointer<GlobalPaymentStatusState> self(this);
    m_handled = true;
    disarm(m_cancelDrainCapTimer);
    co_await sendAckAndAwaitReady();
    if (!self) {
        co_return;
    }
    co_await finishWithResult(false);
}

// After the failed sale was acknowledged, READY or an idle report normally closes the dialog
// through handleCancelFrame(). This timer closes it if neither comes.
void GlobalPaymentStatusState::armCancelDrainCap()
{
    disarm(m_cancelDrainCapTimer);
    m_cancelDrainCapTimer = arm(kCancelDrainCap, [this] {
        m_cancelDrainCapTimer = 0;
        if (!m_handled && isOpen()) {
            debug(QStringLiteral("user_cancel_drain_cap"));
            finishCancelAfterAck();
        }
    });
}

// ---- the waiting texts

void GlobalPaymentStatusState::presentSample(const Sample& sample)
{
    m_acked = sample.acked;
    m_waitSeconds = sample.waitSeconds;
    m_outcomeInDoubt = sample.outcomeInDoubt;
    m_message = sample.message;
    m_handled = !sample.message.isEmpty();
    redraw();
}

// 59 gives "Waiting 59s", 60 gives "Waiting 1:00" and 125 gives "Waiting 2:05"; the seconds are
// padded to two digits.
QString GlobalPaymentStatusState::elapsedLabel(int seconds)
{
    if (seconds < 60) {
        return QStringLiteral("Waiting %1s").arg(seconds);
    }
    return QStringLiteral("Waiting %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString GlobalPaymentStatusState::waitElapsedLabel() const
{
    // The label appears after 45 seconds, the same point at which waitGuidance() changes its hint,
    // and not before the terminal has taken the request.
    if (m_waitSeconds < 45 || !m_acked) {
        return QString();
    }
    return elapsedLabel(m_waitSeconds);
}

// Picks the waiting text by urgency: a terminal that is still finishing, then a cancel, then a
// recovery note, then the stage of the wait. After the ACK the stages are 0 to 44 seconds, 45 to
// 89, and 90 or more.
QString GlobalPaymentStatusState::waitGuidance() const
{
    const QString money = m_in.symbol + m_in.amount;
    if (m_terminalHolding) {
        return QStringLiteral("The terminal is finishing this payment.\nDo not cancel and do not "
                              "charge again — it will complete on its own.");
    }
    if (m_cancelRequested) {
        return QStringLiteral("Cancelling — releasing the terminal…");
    }
    if (!m_recoveryNote.isEmpty()) {
        return m_recoveryNote;
    }
    if (!m_acked) {
        return QStringLiteral("Sending ") + money + QStringLiteral(" to the terminal…");
    }
    if (m_waitSeconds < 45) {
        return QStringLiteral("Ask the customer to tap, insert or swipe on the terminal.");
    }
    if (m_waitSeconds >= 90) {
        return QStringLiteral("The terminal has not reported a card yet.\nIf its screen is not "
                              "showing ") +
               money + QStringLiteral(", close this and charge the same order again.");
    }
    return QStringLiteral("Still waiting for a card.\nCheck the terminal — it should be showing ") + money +
           QLatin1Char('.');
}
