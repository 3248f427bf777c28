// Which form template prints one document, as the books decide it.
#include "retail/services/retail_api.h"

#include <functional>

// Asks the books which template applies to a form type, given whichever of the transaction,
// contact and template ids the caller has. The limit is handed on to get() unchanged.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::resolveQbFormTemplate(
    QString formType, std::optional<qint64> templateId, std::optional<qint64> contactId,
    std::optional<qint64> transactionId, std::optional<std::chrono::milliseconds> limit)
{
    const std::function<QJsonObject(const QJsonValue&)> parse = [](const QJsonValue& body) {
        // The whole answer is returned, without taking out a data member; anything but an object
        // becomes an empty one.
        return body.isObject() ? body.toObject() : QJsonObject{};
    };
    Query items{{QStringLiteral("form_type"), formType}};
    // An id that is not given is left out of the query, not sent as 0 or blank.
    if (transactionId) {
        items.append({QStringLiteral("transaction_id"), QString::number(*transactionId)});
    }
    if (contactId) {
        items.append({QStringLiteral("contact_id"), QString::number(*contactId)});
    }
    if (templateId) {
        items.append({QStringLiteral("template_id"), QString::number(*templateId)});
    }
    const QString path = QStringLiteral("qb/form-template-resolve");
    const std::optional<Query> query = items;
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse, query, limit);
    co_return result;
}
