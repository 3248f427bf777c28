// The company letterhead that printed documents head with.
#include "retail/services/retail_api.h"

#include <chrono>
#include <functional>

QCoro::Task<RetailResult<QJsonObject>> RetailApi::qbLetterhead(qint64 locationId)
{
    const std::function<QJsonObject(const QJsonValue&)> parse = &RetailApi::asMap;
    const QString path = QStringLiteral("qb/forms/letterhead");
    // Without a location the books answer the company's own letterhead.
    const std::optional<Query> query =
        locationId > 0 ? std::optional<Query>(Query{{QStringLiteral("location_id"), locationId}})
                       : std::nullopt;
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse, query);
    co_return result;
}
