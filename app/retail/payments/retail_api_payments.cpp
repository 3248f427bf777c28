// Money received or paid on documents: one payment per document, the money a customer leaves
// on account, credits used on invoices, write-offs and the replacement of a recorded receipt.
#include "retail/services/retail_api.h"

#include "retail/payments/open_items.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Builds and sends the customer-side money writes, and holds the credit routine that supplier
// bills share. Payments and credits go through sendKeyedJson, then writeFailure, and only then is
// the HTTP status or body judged; write-offs and receipt replacements leave that to postForMap.
// The rules for success differ: a payment is recorded on a 2xx status alone, while a credit also
// needs a success flag in the answer. The ledger change is announced only after success, so a
// failed write announces nothing.
QString money2(double v)
{
    // Fixed two-decimal text keeps binary fractions out of the body: 0.1 + 0.2 goes as "0.30", not
    // 0.30000000000000004.
    return QString::number(v, 'f', 2);
}

QJsonArray labelsOf(const QStringList& labels)
{
    QJsonArray out;
    for (const QString& label : labels) {
        out.append(label);
    }
    return out;
}

// Both texts end in a colon and a space because writeFailure, or the non-JSON case in
// applyCreditAt, puts the detail straight after them.
const QString kNotRecordedNetwork = QStringLiteral("Network error — payment NOT recorded: ");
const QString kNothingAppliedNetwork = QStringLiteral("Network error — nothing was applied: ");

} // namespace

// Returns the raw exchange without judging it; callers must run writeFailure on it before they
// read the status.
QCoro::Task<RetailApi::Exchanged> RetailApi::sendKeyedJson(QString path, QJsonObject body,
                                                           QString writeKey)
{
    // The timeout set here is the one the callers pass to writeFailure, so the two have to change
    // together.
    Outgoing out{QByteArrayLiteral("POST"), path, std::nullopt, true, m_timeouts.write};
    out.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The caller's key is passed on as it is and none is made here, so a repeat of the same write
    // has to bring the same key to be recognisable as one.
    out.idempotencyKey = writeKey;
    const Exchanged e = co_await exchange(out);
    co_return e;
}

// An empty result means commonFailure found nothing wrong with the exchange, not that the write
// was accepted: the caller still has to judge the status. Only transport failures are reworded;
// other failures keep their text, and the optional number beside it is left alone in both cases.
std::optional<std::pair<QString, std::optional<int>>>
RetailApi::writeFailure(const Exchanged& e, std::chrono::milliseconds timeout,
                        const QString& networkText)
{
    std::optional<std::pair<QString, std::optional<int>>> f = commonFailure(e, timeout);
    if (f && e.kind == Exchanged::Kind::Transport) {
        // The shared text is "Network error: <what>"; these writes say what did not happen.
        static const QString kShared = QStringLiteral("Network error: ");
        // "Network error: timed out" becomes "Network error — payment NOT recorded: timed out". A
        // text without the shared opening is kept whole after the new one.
        const QString what = f->first.startsWith(kShared) ? f->first.mid(kShared.size()) : f->first;
        f->first = networkText + what;
    }
    return f;
}

QJsonObject RetailApi::payTransactionBody(std::optional<qint64> accountId, const QString& method,
                                          const QString& note, double amount,
                                          const PayTransactionArgs& named)
{
    // Amount and method are always present. The other keys appear only when they carry something,
    // so an absent key means "not given" rather than empty or zero.
    QJsonObject body;
    body.insert(QStringLiteral("amount"), money2(amount));
    body.insert(QStringLiteral("method"), method);
    if (named.foreignAmount) {
        body.insert(QStringLiteral("foreign_amount"), money2(*named.foreignAmount));
    }
    // The rate goes as an unrounded JSON number, unlike the amounts: two decimals would turn
    // 0.0036 into "0.00".
    if (named.exchangeRate) {
        body.insert(QStringLiteral("exchange_rate"), *named.exchangeRate);
    }
    if (!named.paidOn.isEmpty()) {
        body.insert(QStringLiteral("paid_on"), named.paidOn);
    }
    if (!note.isEmpty()) {
        body.insert(QStringLiteral("note"), note);
    }
    if (!named.chequeNumber.isEmpty()) {
        body.insert(QStringLiteral("cheque_number"), named.chequeNumber);
    }
    if (!named.cardReference.isEmpty()) {
        body.insert(QStringLiteral("card_transaction_number"), named.cardReference);
    }
    if (accountId) {
        body.insert(QStringLiteral("deposit_account_id"), *accountId);
    }
    if (named.refund) {
        body.insert(QStringLiteral("refund"), true);
    }
    // Below half a cent there is no surcharge to send: 0.001 would print as "0.00". The
    // percentage, base and labels depend on this test too, so they are not sent without a
    // surcharge.
    if (named.surcharge > 0.004) {
        body.insert(QStringLiteral("surcharge"), money2(named.surcharge));
        body.insert(QStringLiteral("surcharge_pct"), named.surchargePct);
        if (named.surchargeOn) {
            body.insert(QStringLiteral("surcharge_on"), money2(*named.surchargeOn));
        }
        if (!named.surchargeAgainst.isEmpty()) {
            body.insert(QStringLiteral("surcharge_against"), labelsOf(named.surchargeAgainst));
        }
    }
    if (!named.paymentRefNo.isEmpty()) {
        body.insert(QStringLiteral("payment_ref_no"), named.paymentRefNo);
    }
    if (named.printLater) {
        body.insert(QStringLiteral("print_later"), true);
    }
    return body;
}

QCoro::Task<RetailResult<QJsonObject>>
RetailApi::payTransaction(std::optional<qint64> accountId, QString writeKey, QString method,
                          QString note, qint64 documentId, double amount, PayTransactionArgs named)
{
    using Result = RetailResult<QJsonObject>;
    if (documentId <= 0) {
        co_return Result::failure(QStringLiteral("That document cannot take a payment."));
    }
    const QString path = QStringLiteral("retail/transaction/%1/payment").arg(documentId);
    const QJsonObject body = payTransactionBody(accountId, method, note, amount, named);
    const Exchanged e = co_await sendKeyedJson(path, body, writeKey);
    // Must come before the status is read, since a transport failure leaves no HTTP answer to
    // judge.
    if (const auto f = writeFailure(e, m_timeouts.write, kNotRecordedNetwork)) {
        co_return Result::failure(f->first, f->second);
    }
    // Parsed ahead of the status test because both outcomes use it: a refusal for its message, a
    // success for its content.
    const std::optional<QJsonValue> answer = bodyJson(e.http.body);
    const int status = e.http.status;
    if (status < 200 || status > 299) {
        // The server's own message wins; without one, a 500 reads "Server error 500 — payment NOT
        // recorded."
        co_return Result::failure(
            bodyMessage(answer).value_or(
                QStringLiteral("Server error %1 — payment NOT recorded.").arg(status)),
            status);
    }
    LedgerChanges::moved();
    // A 2xx answer that cannot be parsed still counts as recorded, with a null value handed to
    // asMap. Reporting it as a failure would invite the user to enter the same payment twice.
    co_return Result::success(asMap(answer.value_or(QJsonValue())));
}

QCoro::Task<RetailResult<bool>>
RetailApi::receiveContactPayment(QString contactId, std::optional<qint64> depositAccountId,
                                 QString method, QString note, double amount,
                                 ContactPaymentArgs named, QString writeKey)
{
    using Result = RetailResult<bool>;
    // The contact travels in the body rather than the path, so its id is sent as given, without
    // the check that payTransaction makes on its document id.
    QJsonObject body;
    body.insert(QStringLiteral("contact_id"), contactId);
    body.insert(QStringLiteral("amount"), money2(amount));
    body.insert(QStringLiteral("method"), method);
    if (!note.isEmpty()) {
        body.insert(QStringLiteral("note"), note);
    }
    if (depositAccountId) {
        body.insert(QStringLiteral("deposit_account_id"), *depositAccountId);
    }
    if (!named.paidOn.isEmpty()) {
        body.insert(QStringLiteral("paid_on"), named.paidOn);
    }
    if (named.leaveAsCredit) {
        body.insert(QStringLiteral("leave_as_credit"), true);
    }
    if (!named.chequeNumber.isEmpty()) {
        body.insert(QStringLiteral("cheque_number"), named.chequeNumber);
    }
    if (!named.cardReference.isEmpty()) {
        body.insert(QStringLiteral("card_transaction_number"), named.cardReference);
    }
    if (!named.paymentRefNo.isEmpty()) {
        body.insert(QStringLiteral("payment_ref_no"), named.paymentRefNo);
    }
    const QString path = QStringLiteral("contactapi-payment");
    const Exchanged e = co_await sendKeyedJson(path, body, writeKey);
    if (const auto f = writeFailure(e, m_timeouts.write, kNotRecordedNetwork)) {
        co_return Result::failure(f->first, f->second);
    }
    const int status = e.http.status;
    // The status alone decides. The body of a success is not parsed, as the caller gets only true.
    if (status >= 200 && status <= 299) {
        LedgerChanges::moved();
        co_return Result::success(true);
    }
    const std::optional<QJsonValue> answer = bodyJson(e.http.body);
    QString text;
    if (answer && answer->isObject()) {
        const QJsonObject o = answer->toObject();
        // The first key with text wins, in this order: an empty "msg" beside an "error" of "Period
        // closed" gives "Period closed".
        for (const char* key : {"msg", "error", "message"}) {
            text = openrow::text(o.value(QLatin1String(key)));
            if (!text.isEmpty()) {
                break;
            }
        }
    }
    // Reached with no text when the body is not JSON, is not an object, or has nothing under the
    // three keys.
    if (text.isEmpty()) {
        text = QStringLiteral("Server error %1 — payment NOT recorded.").arg(status);
    }
    co_return Result::failure(text, status);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::applyCustomerCredit(QString documentId,
                                                                      QString creditId,
                                                                      std::optional<double> amount,
                                                                      QString writeKey)
{
    // Differs from applyCreditNote only in the path prefix: credit 77 is posted to
    // sell-return/77/apply.
    return applyCreditAt(QStringLiteral("sell-return"), std::move(documentId), std::move(creditId),
                         amount, std::move(writeKey));
}

QCoro::Task<RetailResult<QJsonObject>>
RetailApi::applyCreditAt(QString pathPrefix, QString documentId, QString creditId,
                         std::optional<double> amount, QString writeKey)
{
    using Result = RetailResult<QJsonObject>;
    // The credit id becomes a path segment, so a slash, question mark or space inside it is
    // refused: "12/5" never reaches the path. Trimming first matters as well, because $ also
    // matches just before a final line break.
    static const QRegularExpression kPlainId(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const QString credit = creditId.trimmed();
    if (!kPlainId.match(credit).hasMatch()) {
        co_return Result::failure(QStringLiteral("That credit cannot be applied."));
    }
    QJsonObject body;
    body.insert(QStringLiteral("transaction_id"), documentId);
    // Without an amount the key is left out, which is not the same as sending "0.00".
    if (amount) {
        body.insert(QStringLiteral("amount"), money2(*amount));
    }
    const QString path = pathPrefix + QStringLiteral("/%1/apply").arg(credit);
    const Exchanged e = co_await sendKeyedJson(path, body, writeKey);
    if (const auto f = writeFailure(e, m_timeouts.write, kNothingAppliedNetwork)) {
        co_return Result::failure(f->first, f->second);
    }
    const std::optional<QJsonValue> answer = bodyJson(e.http.body);
    const int status = e.http.status;
    const bool is2xx = status >= 200 && status <= 299;
    // A 2xx status is not enough here: an unreadable answer cannot show the success flag, so it is
    // reported as a failure, without a status and without announcing a ledger change.
    if (is2xx && !answer) {
        co_return Result::failure(kNothingAppliedNetwork +
                                  QStringLiteral("the answer is not JSON"));
    }
    // The check above guarantees that a 2xx answer holds a value by now; without it, answer->
    // would read an empty optional.
    if (is2xx && answer->isObject() &&
        isSuccessFlagText(answer->toObject().value(QStringLiteral("success")))) {
        LedgerChanges::moved();
        co_return Result::success(asMap(*answer));
    }
    // Only an object is searched for a message; an array or a bare value leads to the fallback
    // text.
    const std::optional<QString> msg =
        answer && answer->isObject() ? bodyMessage(answer) : std::nullopt;
    // A refusal inside a 2xx answer carries no status, so callers do not see a failure marked 200.
    // A 422 keeps its 422.
    co_return Result::failure(
        msg.value_or(QStringLiteral("Server error %1 — nothing was applied.").arg(status)),
        is2xx ? std::nullopt : std::optional<int>(status));
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::qbWriteOff(qint64 accountId, double amount,
                                                             QString date, qint64 documentId,
                                                             QString writeKey)
{
    QJsonObject body;
    // The document written off goes under "invoice_id", so documentId has to be that of an
    // invoice.
    body.insert(QStringLiteral("invoice_id"), documentId);
    body.insert(QStringLiteral("amount"), money2(amount));
    body.insert(QStringLiteral("account_id"), accountId);
    body.insert(QStringLiteral("date"), date);
    const QString path = QStringLiteral("qb/receive-payments/write-off");
    const RetailResult<QJsonObject> r = co_await postForMap(path, body, writeKey);
    co_return moved(r);
}

QJsonObject RetailApi::replaceReceiptBody(const ReplaceReceiptArgs& a)
{
    // Lines, credit, method, date and note are always sent, even when empty or zero. In
    // payTransactionBody an empty note is dropped; here it is sent, so clearing the note of a
    // recorded receipt is visible to the server.
    QJsonObject body;
    body.insert(QStringLiteral("lines"), a.lines);
    body.insert(QStringLiteral("credit"), money2(a.credit));
    body.insert(QStringLiteral("method"), a.method);
    body.insert(QStringLiteral("paid_on"), a.paidOn);
    if (a.depositAccountId) {
        body.insert(QStringLiteral("deposit_account_id"), *a.depositAccountId);
    }
    body.insert(QStringLiteral("note"), a.note);
    if (!a.chequeNumber.isEmpty()) {
        body.insert(QStringLiteral("cheque_number"), a.chequeNumber);
    }
    if (!a.cardReference.isEmpty()) {
        body.insert(QStringLiteral("card_transaction_number"), a.cardReference);
    }
    // Same half-cent threshold as in payTransactionBody, but the base is always sent with the
    // surcharge here, taken from netAmount.
    if (a.surcharge > 0.004) {
        body.insert(QStringLiteral("surcharge"), money2(a.surcharge));
        body.insert(QStringLiteral("surcharge_pct"), a.surchargePct);
        body.insert(QStringLiteral("surcharge_on"), money2(a.netAmount));
        if (!a.surchargeAgainst.isEmpty()) {
            body.insert(QStringLiteral("surcharge_against"), labelsOf(a.surchargeAgainst));
        }
    }
    // Sent as the number 1, not as true, the same form changePaymentDepositTo uses.
    if (a.confirmDeposited) {
        body.insert(QStringLiteral("confirm_deposited"), 1);
    }
    return body;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::replaceReceipt(ReplaceReceiptArgs args)
{
    using Result = RetailResult<QJsonObject>;
    if (args.paymentId <= 0) {
        co_return Result::failure(QStringLiteral("The payment was not changed."));
    }
    const QString path = QStringLiteral("payments/%1/receipt").arg(args.paymentId);
    const QJsonObject body = replaceReceiptBody(args);
    const QString method = QStringLiteral("PUT");
    // args was taken by value and lives in the coroutine frame, so its write key stays valid while
    // the request is pending.
    const Result r = co_await postForMap(path, body, args.writeKey, method);
    if (!r.ok()) {
        co_return r;
    }
    LedgerChanges::moved();
    // Only the "data" part is handed on; if it is missing the caller gets an empty object with a
    // success.
    co_return Result::success(r.data()->value(QStringLiteral("data")).toObject());
}
