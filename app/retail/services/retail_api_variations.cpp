// The business's variation templates, which teach the size grid its column order.
#include "retail/services/retail_api.h"

#include <QJsonArray>
#include <QJsonObject>

QCoro::Task<RetailResult<QJsonArray>> RetailApi::variationTemplates()
{
    const std::function<QJsonArray(const QJsonValue&)> parse = [](const QJsonValue& body) {
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        return data.isArray() ? data.toArray() : QJsonArray();
    };
    const QString path = QStringLiteral("variation-template");
    RetailResult<QJsonArray> result = co_await get<QJsonArray>(path, parse);
    co_return result;
}
