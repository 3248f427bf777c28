// An item's 360 data: the prices the item grids fill a new line's cost or rate from.
#include "retail/services/retail_api.h"

#include <QJsonObject>

QCoro::Task<RetailResult<QJsonObject>> RetailApi::product360(QString variationId)
{
    bool ok = false;
    // The text is parsed and written out again, so " 42 " asks for product-360/42. Empty text,
    // "42a" and "0" fail here without a request.
    const qint64 id = variationId.trimmed().toLongLong(&ok);
    if (!ok || id < 1) {
        co_return RetailResult<QJsonObject>::failure(QStringLiteral("Not a variation: ") +
                                                     variationId);
    }
    const std::function<QJsonObject(const QJsonValue&)> parse = [](const QJsonValue& body) {
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        // An answer without a data map gives an empty map inside a successful result, so callers
        // have to check for emptiness.
        return data.isObject() ? data.toObject() : QJsonObject();
    };
    const QString path = QStringLiteral("product-360/") + QString::number(id);
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse);
    co_return result;
}
