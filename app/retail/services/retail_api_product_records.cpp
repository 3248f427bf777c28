// Changes to an item's record: its active flag and its deletion.
#include "retail/services/retail_api.h"

namespace {

// With the default prefix and no tail, id 7 gives update-product/7; the deletion passes its own
// prefix and tail and gets qb/records/product/7/delete. An id below 1 gives no path, so neither
// caller sends a request for it.
std::optional<QString> productPath(qint64 productId, const QString& tail,
                                   const QString& prefix = QStringLiteral("update-product/"))
{
    if (productId < 1) {
        return std::nullopt;
    }
    return prefix + QString::number(productId) + tail;
}

// A refusal that names no reason carries no text, so the screen can say what stayed as it was.
RetailResult<bool> withoutGenericRefusal(const RetailResult<bool>& result)
{
    // The match is on the exact wording. If that text changes where it is produced, the generic
    // message passes through to the screen again. Other refusals keep their text, and the status
    // is kept in both cases.
    if (!result.ok() && result.msg() == QStringLiteral("The server refused the change.")) {
        return RetailResult<bool>::failure(QString(), result.status());
    }
    return result;
}

} // namespace

// One request serves both directions: true marks the item inactive and false makes it active
// again.
QCoro::Task<RetailResult<bool>> RetailApi::setProductInactive(qint64 productId, bool inactive)
{
    const std::optional<QString> path = productPath(productId, QString());
    if (!path) {
        co_return RetailResult<bool>::failure(QStringLiteral("Not a product: ") +
                                              QString::number(productId));
    }
    const QJsonObject body{{QStringLiteral("is_inactive"), inactive}};
    const QString where = *path;
    const RetailResult<bool> result = co_await postJson(where, body);
    const RetailResult<bool> judged = withoutGenericRefusal(result);
    co_return judged;
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteProductRecord(qint64 productId)
{
    const std::optional<QString> path =
        productPath(productId, QStringLiteral("/delete"), QStringLiteral("qb/records/product/"));
    if (!path) {
        co_return RetailResult<bool>::failure(QStringLiteral("Not a product: ") +
                                              QString::number(productId));
    }
    // The path alone names the deletion, so the POST carries an empty map.
    const QJsonObject body;
    const QString where = *path;
    const RetailResult<bool> result = co_await postJson(where, body);
    const RetailResult<bool> judged = withoutGenericRefusal(result);
    co_return judged;
}
