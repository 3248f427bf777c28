// Money paid on bills: supplier credits set against bills, early-payment discounts taken on
// them, the replacement of a recorded bill payment and the next cheque number of an account.
#include "retail/services/retail_api.h"

#include "retail/payments/open_items.h"

#include <QJsonArray>
#include <QJsonObject>

// Sends the supplier-side money writes and reads one number for the payment form. The credit path
// hands over to applyCreditAt, which the customer side uses too, while the discount and the
// replacement build a JSON body here and send it through postForMap with the caller's write key.
// Once a write has succeeded the ledger change is announced, so a refused replacement announces
// nothing. nextCheckNumber only reads and announces nothing.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::applyCreditNote(QString documentId,
                                                                  QString creditId,
                                                                  std::optional<double> amount,
                                                                  QString writeKey)
{
    // Not a coroutine itself: the strings are moved into applyCreditAt, whose by-value parameters
    // keep them alive after this call has returned its task.
    return applyCreditAt(QStringLiteral("purchase-returns"), std::move(documentId),
                         std::move(creditId), amount, std::move(writeKey));
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::qbBillDiscount(qint64 accountId, double amount,
                                                                 qint64 billId, QString date,
                                                                 QString writeKey)
{
    QJsonObject body;
    body.insert(QStringLiteral("bill_id"), billId);
    // Goes as text with two decimals, so 12.5 is sent as "12.50".
    body.insert(QStringLiteral("amount"), QString::number(amount, 'f', 2));
    body.insert(QStringLiteral("account_id"), accountId);
    body.insert(QStringLiteral("date"), date);
    const QString path = QStringLiteral("qb/pay-bills/discount");
    const RetailResult<QJsonObject> r = co_await postForMap(path, body, writeKey);
    co_return moved(r);
}

QJsonObject RetailApi::replaceBillPaymentBody(const std::optional<QString>& cardReference,
                                              const std::optional<QString>& chequeNumber,
                                              std::optional<qint64> accountId,
                                              const QJsonArray& lines, const QString& method,
                                              const QString& note, const QString& paidOn)
{
    // Lines, method, date and note go out even when empty, so a cleared note reaches the books as
    // empty text. The account, cheque number and card reference are left out when there is none.
    QJsonObject body;
    body.insert(QStringLiteral("lines"), lines);
    body.insert(QStringLiteral("method"), method);
    body.insert(QStringLiteral("paid_on"), paidOn);
    if (accountId) {
        body.insert(QStringLiteral("deposit_account_id"), *accountId);
    }
    body.insert(QStringLiteral("note"), note);
    // No value and an empty text mean the same here: the key is absent.
    if (chequeNumber && !chequeNumber->isEmpty()) {
        body.insert(QStringLiteral("cheque_number"), *chequeNumber);
    }
    if (cardReference && !cardReference->isEmpty()) {
        body.insert(QStringLiteral("card_transaction_number"), *cardReference);
    }
    return body;
}

QCoro::Task<RetailResult<QJsonObject>>
RetailApi::replaceBillPayment(qint64 paymentId, std::optional<QString> cardReference,
                              std::optional<QString> chequeNumber, std::optional<qint64> accountId,
                              QString writeKey, QJsonArray lines, QString method, QString note,
                              QString paidOn)
{
    using Result = RetailResult<QJsonObject>;
    // An id of 0 or below ends here, before a request is made.
    if (paymentId <= 0) {
        co_return Result::failure(QStringLiteral("The payment could not be changed."));
    }
    const QString path = QStringLiteral("payments/%1/bill-payment").arg(paymentId);
    const QJsonObject body =
        replaceBillPaymentBody(cardReference, chequeNumber, accountId, lines, method, note, paidOn);
    const QString verb = QStringLiteral("PUT");
    const Result r = co_await postForMap(path, body, writeKey, verb);
    // The refusal goes back unchanged, and before the announcement below.
    if (!r.ok()) {
        co_return r;
    }
    LedgerChanges::moved();
    // A missing "data", or one that is not an object, becomes an empty object and still counts as
    // success.
    co_return Result::success(r.data()->value(QStringLiteral("data")).toObject());
}

QCoro::Task<RetailResult<std::optional<QString>>> RetailApi::nextCheckNumber(qint64 accountId)
{
    const Query query{{QStringLiteral("account_id"), accountId}};
    return get<std::optional<QString>>(
        QStringLiteral("accounting/next-check-number"),
        [](const QJsonValue& body) -> std::optional<QString> {
            // The number stays text, so leading zeros survive: " 00123 " gives "00123". A blank
            // one gives a successful result holding no value, which callers must tell apart from a
            // failed request.
            const QString next = openrow::text(body.toObject().value(QStringLiteral("next")));
            return next.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(next.trimmed());
        },
        query);
}
