// One recorded payment: its record, a void of one of its rows, a change in place and a change
// of the account the money went to or came from.
#include "retail/services/ledger_changes.h"
#include "retail/services/retail_api.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Reads one recorded payment and sends the changes made to it. The void goes through postJson,
// while the two PUT requests are built here, sent with exchange and passed through writeFailure
// before their answer is read. Those two judge the "success" flag differently: updatePayment
// refuses only on a numeric 0, changePaymentDepositTo accepts only a numeric 1. An accepted change
// announces the ledger change before its result is returned.
QJsonObject objectOf(const std::optional<QJsonValue>& v)
{
    // A missing, array or scalar answer becomes an empty object, so the lookups that follow find
    // nothing instead of each needing its own check.
    return v && v->isObject() ? v->toObject() : QJsonObject();
}

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::payment(qint64 paymentId)
{
    const std::function<QJsonObject(const QJsonValue&)> parse = [](const QJsonValue& body) {
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        // An answer without a "data" object is still a successful read, so callers have to treat
        // an empty object as no record found.
        return data.isObject() ? data.toObject() : QJsonObject();
    };
    const QString path = QStringLiteral("payments/") + QString::number(paymentId);
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse);
    co_return result;
}

QCoro::Task<RetailResult<bool>> RetailApi::qbVoid(QString kind, qint64 id)
{
    const QJsonObject body{{QStringLiteral("kind"), kind}, {QStringLiteral("id"), id}};
    const RetailResult<bool> r = co_await postJson(QStringLiteral("qb/void"), body);
    // A refused void announces nothing, as nothing in the books has moved.
    if (r.ok()) {
        LedgerChanges::moved();
    }
    co_return r;
}

QJsonObject RetailApi::updatePaymentBody(const std::optional<QString>& method,
                                         const QString& paidOn,
                                         const std::optional<QString>& reference, double amount)
{
    // Amount and date are always sent. For method and reference only a missing value drops the
    // key; an empty text is sent, unlike in replaceBillPaymentBody, so a caller who wants a field
    // left alone must pass no value.
    QJsonObject body;
    body.insert(QStringLiteral("amount"), QString::number(amount, 'f', 2));
    body.insert(QStringLiteral("paid_on"), paidOn);
    if (method) {
        body.insert(QStringLiteral("method"), *method);
    }
    if (reference) {
        body.insert(QStringLiteral("reference"), *reference);
    }
    return body;
}

QCoro::Task<RetailResult<QJsonObject>>
RetailApi::updatePayment(qint64 paymentId, std::optional<QString> method, QString paidOn,
                         std::optional<QString> reference, double amount)
{
    using Result = RetailResult<QJsonObject>;
    Outgoing out{QByteArrayLiteral("PUT"), QStringLiteral("payments/") + QString::number(paymentId),
                 std::nullopt, true, m_timeouts.write};
    out.body = QJsonDocument(updatePaymentBody(method, paidOn, reference, amount))
                   .toJson(QJsonDocument::Compact);
    out.sessionCheck = false; // a 401 is one more refusal here
    const Exchanged e = co_await exchange(out);
    // Reads the timeout from the request itself, so the failure check uses the same limit the
    // request was sent with.
    if (const auto f = writeFailure(
            e, out.timeout, QStringLiteral("Network error — the payment was not changed: "))) {
        // Only the text is passed on. None of the failures built in this method carries a status,
        // unlike those of changePaymentDepositTo.
        co_return Result::failure(f->first);
    }
    const std::optional<QJsonValue> decoded = bodyJson(e.http.body);
    const QJsonObject answer = objectOf(decoded);
    const QJsonValue success = answer.value(QStringLiteral("success"));
    // Only a numeric 0 is a refusal. An answer without the flag, or one that is not JSON, is
    // judged by its status alone.
    const bool refused = success.isDouble() && success.toDouble() == 0;
    if (e.http.status >= 200 && e.http.status <= 299 && !refused) {
        LedgerChanges::moved();
        const QJsonValue data = answer.value(QStringLiteral("data"));
        // The change stands even when no record comes back; the caller then gets an empty object.
        co_return Result::success(data.isObject() ? data.toObject() : QJsonObject());
    }
    // A "msg" that is not a string reads as empty, so the fallback is used: "The payment was not
    // changed (422)."
    const QString msg = answer.value(QStringLiteral("msg")).toString();
    co_return Result::failure(
        !msg.isEmpty() ? msg
                       : QStringLiteral("The payment was not changed (%1).").arg(e.http.status));
}

QCoro::Task<RetailResult<QJsonObject>>
RetailApi::changePaymentDepositTo(qint64 paymentId, qint64 accountId, bool confirmDeposited)
{
    using Result = RetailResult<QJsonObject>;
    QJsonObject body{{QStringLiteral("deposit_account_id"), accountId}};
    if (confirmDeposited) {
        body.insert(QStringLiteral("confirm_deposited"), 1);
    }
    Outgoing out{QByteArrayLiteral("PUT"), QStringLiteral("payments/%1/deposit-to").arg(paymentId),
                 std::nullopt, true, m_timeouts.write};
    out.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    static const QString kNetwork = QStringLiteral("Network error — nothing was changed: ");
    const Exchanged e = co_await exchange(out);
    if (const auto f = writeFailure(e, out.timeout, kNetwork)) {
        co_return Result::failure(f->first, f->second);
    }
    const std::optional<QJsonValue> decoded = bodyJson(e.http.body);
    // Tested before the status, so a 500 with an HTML page also ends here, with this text and no
    // status.
    if (!decoded) {
        co_return Result::failure(kNetwork + QStringLiteral("the answer is not JSON"));
    }
    const QJsonObject answer = objectOf(decoded);
    const QJsonValue success = answer.value(QStringLiteral("success"));
    // The flag must be the number 1: true, "1" or no flag at all leads to the refusal below, even
    // with a 2xx status.
    if (e.http.status >= 200 && e.http.status <= 299 && success.isDouble() &&
        success.toDouble() == 1) {
        LedgerChanges::moved();
        // Hands back the whole answer, where updatePayment returns only its "data".
        co_return Result::success(answer);
    }
    const QJsonValue msg = answer.value(QStringLiteral("msg"));
    // A numeric message is turned into text; a boolean, list or object is ignored in favour of the
    // fallback.
    const QString text = msg.isString() || msg.isDouble() ? msg.toVariant().toString() : QString();
    // The status is kept even when it is 2xx, so a 200 with success 0 becomes a failure with
    // status 200.
    co_return Result::failure(
        !text.isEmpty() ? text : QStringLiteral("That payment could not be changed."),
        e.http.status);
}
