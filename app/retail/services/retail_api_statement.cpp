/*
 * Fetches one contact's accounting statement as a map, passing the period and the shape as query
 * items.
 */
#include "retail/services/retail_api.h"

QCoro::Task<RetailResult<QJsonObject>>
RetailApi::accountingStatement(qint64 contactId, QString endDate, QString shape,
                               std::optional<QString> startDate)
{
    Query items{{QStringLiteral("contact_id"), QString::number(contactId)}};
    // Without a start date the item is left out altogether instead of being sent empty.
    if (startDate) {
        items.append({QStringLiteral("start_date"), *startDate});
    }
    items.append({QStringLiteral("end_date"), endDate});
    items.append({QStringLiteral("shape"), shape});
    const std::optional<Query> query = items;
    RetailResult<QJsonObject> result =
        co_await get<QJsonObject>(QStringLiteral("accounting/statement"), asMap, query);
    co_return result;
}
