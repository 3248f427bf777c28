// Changes to an item's record: its active flag and its deletion.
#include "retail/services/retail_api.h"

namespace {

std::optional<QString> productPath(qint64 productId, const QString& tail,
                                   const QString& prefix = QStringLiteral("update-product/"))
{
    if (productId < 1) {
        return std::nullopt;
    }
    return prefix + QString::number(productId) + tail;
}

} // namespace

QCoro::Task<RetailResult<bool>> RetailApi::setProductInactive(qint64 productId, bool inactive)
{
    const std::optional<QString> path = productPath(productId, QString());
    if (!path) {
        co_return RetailResult<bool>::failure(QStringLiteral("Not a product: ") +
                                              QString::number(productId));
    }
    const QJsonObject body{{QStringLiteral("is_inactive"), inactive}};
    const QString where = *path;
    RetailResult<bool> result = co_await postJson(where, body);
    co_return result;
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteProductRecord(qint64 productId)
{
    const std::optional<QString> path =
        productPath(productId, QStringLiteral("/delete"), QStringLiteral("qb/records/product/"));
    if (!path) {
        co_return RetailResult<bool>::failure(QStringLiteral("Not a product: ") +
                                              QString::number(productId));
    }
    const QJsonObject body;
    const QString where = *path;
    RetailResult<bool> result = co_await postJson(where, body);
    co_return result;
}
