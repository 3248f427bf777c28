// The item catalogue's services, units, categories, marketplace stock and business locations.
#include "retail/services/retail_api.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Reads the catalogue lists and business locations, and creates or updates their entries. The list
// reads share itemsDataList(), which takes the array under data and gives an empty one for any
// other shape. Units, categories and services are written through bankPost(), locations through
// postForMap(). The two updates put an id in the path and check it with itemsPathId() first, so a
// zero or negative id is refused before anything is sent.
QJsonArray itemsDataList(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    return data.isArray() ? data.toArray() : QJsonArray();
}

// A path id: only a whole number above 0 is sent.
bool itemsPathId(qint64 id)
{
    return id > 0;
}

} // namespace

QCoro::Task<RetailResult<QJsonArray>> RetailApi::retailServices()
{
    const std::function<QJsonArray(const QJsonValue&)> parse = itemsDataList;
    const QString path = QStringLiteral("services");
    RetailResult<QJsonArray> result = co_await get<QJsonArray>(path, parse);
    co_return result;
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::retailUnits()
{
    const std::function<QJsonArray(const QJsonValue&)> parse = itemsDataList;
    const QString path = QStringLiteral("unit");
    RetailResult<QJsonArray> result = co_await get<QJsonArray>(path, parse);
    co_return result;
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::retailCategories()
{
    const std::function<QJsonArray(const QJsonValue&)> parse = itemsDataList;
    const QString path = QStringLiteral("taxonomy");
    // The taxonomy path is asked for one type only, so entries of other types are not requested.
    const Query query{{QStringLiteral("type"), QStringLiteral("product")}};
    RetailResult<QJsonArray> result = co_await get<QJsonArray>(path, parse, query);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::retailCreateUnit(QString name, bool allowDecimal)
{
    // The caller gives a single name, which fills both the long and the short field.
    const QJsonObject body{{QStringLiteral("actual_name"), name},
                           {QStringLiteral("short_name"), name},
                           {QStringLiteral("allow_decimal"), allowDecimal}};
    const QString path = QStringLiteral("unit");
    RetailResult<QJsonObject> result = co_await bankPost(path, body);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::retailCreateCategory(QString name)
{
    // The parent is fixed at 0, so this call offers no way to place a category under another one.
    const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("parent_id"), 0}};
    const QString path = QStringLiteral("taxonomy");
    RetailResult<QJsonObject> result = co_await bankPost(path, body);
    co_return result;
}

// The caller builds the whole body; it is passed on with no field added or checked here.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::retailCreateService(QJsonObject body)
{
    const QString path = QStringLiteral("create-product-v2");
    RetailResult<QJsonObject> result = co_await bankPost(path, body);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::retailUpdateService(qint64 id, QJsonObject body)
{
    // The refusal shows the id it was given, for example "Not a product: 0".
    if (!itemsPathId(id)) {
        co_return RetailResult<QJsonObject>::failure(QStringLiteral("Not a product: ") +
                                                     QString::number(id));
    }
    const QString path = QStringLiteral("update-product/") + QString::number(id);
    RetailResult<QJsonObject> result = co_await bankPost(path, body);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::amazonFbaByVariation()
{
    const std::function<QJsonObject(const QJsonValue&)> parse = [](const QJsonValue& body) {
        // The whole body goes to asMap(), without taking data out first as the list reads do.
        return asMap(body);
    };
    const QString path = QStringLiteral("amazon-accounting/fba-by-variation");
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse);
    co_return result;
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::businessLocations()
{
    const std::function<QJsonArray(const QJsonValue&)> parse = [](const QJsonValue& body) {
        QJsonArray maps;
        // Elements that are not objects are dropped, so callers can treat each entry as a map: a
        // list of one object, a null and a 5 comes back with one entry.
        for (const QJsonValue& v : itemsDataList(body)) {
            if (v.isObject()) {
                maps.append(v);
            }
        }
        return maps;
    };
    const QString path = QStringLiteral("business-location");
    RetailResult<QJsonArray> result = co_await get<QJsonArray>(path, parse);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::createLocation(QJsonObject location)
{
    // Creating uses the same path that businessLocations() reads, and there is no id to check yet.
    const QString path = QStringLiteral("business-location");
    RetailResult<QJsonObject> result = co_await postForMap(path, location);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::updateLocation(qint64 id, QJsonObject location)
{
    if (!itemsPathId(id)) {
        co_return RetailResult<QJsonObject>::failure(
            QStringLiteral("The location could not be saved."));
    }
    // The id goes between the base path and the update suffix, as in business-location/7/update.
    const QString path =
        QStringLiteral("business-location/") + QString::number(id) + QStringLiteral("/update");
    RetailResult<QJsonObject> result = co_await postForMap(path, location);
    co_return result;
}
