// Printing the cheque of a recorded bill payment: the books number it and answer what to draw.
#include "retail/services/closing_password.h"
#include "retail/services/retail_api.h"

namespace {

QCoro::Task<RetailResult<QJsonObject>> chequePost(RetailApi* api, qint64 paymentId, QString action,
                                                  QJsonObject body)
{
    using Result = RetailResult<QJsonObject>;
    if (paymentId <= 0) {
        co_return Result::failure(QStringLiteral("The cheque was not printed."));
    }
    const QString path = QStringLiteral("payments/%1/cheque/").arg(paymentId) + action;
    const Result r = co_await api->postForMap(path, body);
    if (!r.ok()) {
        // A refusal that asks for the closing-date password brings up its dialog.
        ClosingPassword::offer(r.msg().value_or(QString()));
        co_return r;
    }
    const QJsonValue data = r.data()->value(QStringLiteral("data"));
    co_return Result::success(data.isObject() ? data.toObject() : QJsonObject());
}

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::printBillPaymentCheque(qint64 paymentId,
                                                                         QString chequeNumber)
{
    QJsonObject body;
    if (!chequeNumber.isEmpty()) {
        body.insert(QStringLiteral("cheque_number"), chequeNumber);
    }
    return chequePost(this, paymentId, QStringLiteral("print"), body);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::reprintBillPaymentCheque(qint64 paymentId)
{
    return chequePost(this, paymentId, QStringLiteral("reprint"), QJsonObject());
}
