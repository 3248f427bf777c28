// A customer's credit position as the sales editor shows it.
#include "retail/services/retail_api.h"

// Reads the credit position of one contact, optionally asking the server to leave one transaction
// out, and returns the object found under data.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::contactCredit(QString contactId,
                                                                std::optional<qint64> excludeTransactionId)
{
    Query query{{QStringLiteral("contact_id"), contactId}};
    if (excludeTransactionId) {
        query.append({QStringLiteral("exclude_transaction_id"), QString::number(*excludeTransactionId)});
    }
    const std::function<QJsonObject(const QJsonValue&)> parse = [](const QJsonValue& body) {
        // An answer whose data is missing or not an object becomes an empty object, so the parser
        // itself reports no error.
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        return data.isObject() ? data.toObject() : QJsonObject();
    };
    const QString path = QStringLiteral("retail/contact-credit");
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse, query);
    co_return result;
}
