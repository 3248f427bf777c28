// The payment terms saved on one document.
#include "retail/services/retail_api.h"

#include <QJsonObject>

// Fetches the terms object for one transaction id, which is sent as given without a range check
// here.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::documentTerms(qint64 transactionId)
{
    const std::function<QJsonObject(const QJsonValue&)> parse = [](const QJsonValue& body) {
        // Any other shape under data, such as a list or null, becomes an empty object.
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        return data.isObject() ? data.toObject() : QJsonObject{};
    };
    const Query items{{QStringLiteral("transaction_id"), QString::number(transactionId)}};
    const QString path = QStringLiteral("qb/document-terms");
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse, items);
    co_return result;
}
