// The serial and batch reads of the books backend.
#include "retail/services/retail_api.h"

namespace {

// A body that is not an object, or whose `data` is not a list, gives an empty array, so callers of
// lots cannot tell a wrong shape from no lots.
QJsonArray dataList(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    return data.isArray() ? data.toArray() : QJsonArray();
}

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::serialAvailability(
    QString serial, std::optional<qint64> locationId)
{
    Query query{{QStringLiteral("serial"), serial}};
    // No location means no location_id item in the query.
    if (locationId) {
        query.append({QStringLiteral("location_id"), *locationId});
    }
    return get<QJsonObject>(QStringLiteral("serial-availability"), asMap, query);
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::lots(qint64 variationId,
                                                      std::optional<qint64> locationId,
                                                      bool includeExpired)
{
    Query query{{QStringLiteral("variation_id"), variationId}};
    if (locationId) {
        query.append({QStringLiteral("location_id"), *locationId});
    }
    // The flag is sent as 1 or not at all, never as 0.
    if (includeExpired) {
        query.append({QStringLiteral("include_expired"), 1});
    }
    return get<QJsonArray>(QStringLiteral("lots"), dataList, query);
}
