// Money paid back to customers: the credit a customer holds on account, and the credit left on
// a credit note. Both go through the core verbs, so an expired session ends here as everywhere.
#include "retail/services/retail_api.h"

#include "retail/payments/open_items.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// Reads the credit a customer holds and posts the refunds that pay credit back. Both refunds build
// a body with a two-decimal amount and send it through postForMap with the caller's write key. The
// ledger change is announced after a success. The refund of a credit note also checks its id
// first, because that id becomes part of the path, and it reduces the answer to true or a failure.
double creditBalanceOf(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    // A balance that is missing or unreadable counts as 0, so such an answer looks the same as a
    // customer without credit. A failed request stays a failure in qbCustomerCredit.
    if (!data.isObject()) {
        return 0;
    }
    bool ok = false;
    const double balance =
        openrow::text(data.toObject().value(QStringLiteral("balance"))).toDouble(&ok);
    return ok && std::isfinite(balance) ? balance : 0;
}

} // namespace

QCoro::Task<RetailResult<double>> RetailApi::qbCustomerCredit(QString contactId)
{
    const QString path = QStringLiteral("qb/customer-credit");
    const Query query{{QStringLiteral("contact_id"), contactId}};
    const std::function<double(const QJsonValue&)> read = &creditBalanceOf;
    const RetailResult<double> r = co_await get<double>(path, read, query);
    co_return r;
}

QCoro::Task<RetailResult<QJsonObject>>
RetailApi::qbRefundCustomerCredit(QString chequeNumber, QString contactId, QString method,
                                  QString dateText, double amount, QString writeKey)
{
    QJsonObject body;
    body.insert(QStringLiteral("contact_id"), contactId);
    body.insert(QStringLiteral("amount"), QString::number(amount, 'f', 2));
    body.insert(QStringLiteral("method"), method);
    // Trimmed before the test, so a number of blanks only is left out instead of being sent.
    const QString cheque = chequeNumber.trimmed();
    if (!cheque.isEmpty()) {
        body.insert(QStringLiteral("cheque_number"), cheque);
    }
    body.insert(QStringLiteral("paid_on"), dateText);
    const QString path = QStringLiteral("qb/customer-credit/refund");
    const RetailResult<QJsonObject> r = co_await postForMap(path, body, writeKey);
    co_return moved(r);
}

QCoro::Task<RetailResult<bool>> RetailApi::recordSellReturnPayment(std::optional<qint64> accountId,
                                                                   QString method, QString memo,
                                                                   QString creditNoteId,
                                                                   double amount, QString writeKey)
{
    using Result = RetailResult<bool>;
    // The id becomes a path segment: only a plain number may go there.
    static const QRegularExpression kPlainId(QStringLiteral("^[0-9]+$"));
    // Only digits pass, so "12a" and "-3" are refused before a request is made. The id stays text:
    // " 0042 " goes into the path as 0042, where deletePayment would write 42.
    const QString id = creditNoteId.trimmed();
    if (!kPlainId.match(id).hasMatch()) {
        co_return Result::failure(QStringLiteral("That credit note cannot be refunded."));
    }
    QJsonObject body;
    body.insert(QStringLiteral("amount"), QString::number(amount, 'f', 2));
    body.insert(QStringLiteral("method"), method);
    // A memo of blanks only counts as none.
    const QString note = memo.trimmed();
    if (!note.isEmpty()) {
        body.insert(QStringLiteral("note"), note);
    }
    if (accountId) {
        body.insert(QStringLiteral("deposit_account_id"), *accountId);
    }
    const QString path = QStringLiteral("sell-return/%1/payment").arg(id);
    const RetailResult<QJsonObject> r = co_await postForMap(path, body, writeKey);
    if (!r.ok()) {
        // The failure is rebuilt because the result type changes from a JSON object to bool;
        // message and status are both carried over.
        co_return Result::failure(r.msg().value_or(QString()), r.status());
    }
    LedgerChanges::moved();
    co_return Result::success(true);
}
