// Billable time and costs waiting to be charged to a customer.
#include "retail/services/retail_api.h"

namespace {

// Keeps the answer's `data` object as it is, with one exception for a backend that reports
// `migrated` as false. A missing or malformed `data` gives an empty object.
QJsonObject billablesOf(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (!body.isObject() || !data.isObject()) {
        return {};
    }
    const QJsonObject map = data.toObject();
    const QJsonValue migrated = map.value(QStringLiteral("migrated"));
    // Only a real JSON false takes this branch. The result then has an empty `billables` array, so
    // a reader of that key finds a list. Without `migrated`, the map passes through unchanged.
    if (migrated.isBool() && !migrated.toBool()) {
        return QJsonObject{{QStringLiteral("migrated"), false},
                           {QStringLiteral("billables"), QJsonArray()}};
    }
    return map;
}

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingBillables(std::optional<qint64> contactId,
                                                                      QString status)
{
    Query query{{QStringLiteral("status"), status}};
    // A contact id of zero or less is treated like no contact, and the request carries the status
    // alone.
    if (contactId && *contactId > 0) {
        query.append({QStringLiteral("contact_id"), *contactId});
    }
    const std::optional<Query> given = query;
    const QString path = QStringLiteral("accounting/billables");
    const std::function<QJsonObject(const QJsonValue&)> parse = &billablesOf;
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse, given);
    co_return result;
}
