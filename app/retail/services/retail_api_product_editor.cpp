// The product editor's requests and an item's own income and cost-of-goods accounts.
#include "retail/services/retail_api.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Shared by the reading and the writing of item accounts, which refuse ids below 1 before any
// request goes out. The refusal carries no HTTP status, since no server was asked.
RetailResult<QJsonObject> notAProduct(qint64 id)
{
    return RetailResult<QJsonObject>::failure(QStringLiteral("Not a product: ") +
                                              QString::number(id));
}

} // namespace

QCoro::Task<RetailResult<QJsonArray>> RetailApi::retailVariationTemplates()
{
    RetailResult<QJsonArray> result = co_await variationTemplates();
    co_return result;
}

// The body goes out as the caller built it; nothing is checked or added here.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::retailCreateProduct(QJsonObject body)
{
    const QString path = QStringLiteral("create-product-v2");
    RetailResult<QJsonObject> result = co_await bankPost(path, body);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::itemAccounts(qint64 productId)
{
    if (productId < 1) {
        co_return notAProduct(productId);
    }
    const std::function<QJsonObject(const QJsonValue&)> parse = [](const QJsonValue& body) {
        return asMap(body);
    };
    const QString path = QStringLiteral("qb/item-accounts/") + QString::number(productId);
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse);
    co_return result;
}

// The cost-of-goods account comes before the income account. Both have the same type, so swapped
// arguments compile and would set each account to the other's id.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::setItemAccounts(qint64 productId,
                                                                  std::optional<qint64> cogs,
                                                                  std::optional<qint64> income)
{
    if (productId < 1) {
        co_return notAProduct(productId);
    }
    // Only the accounts that were given enter the body, so a missing one is not sent as null or
    // zero. With neither given, the request still goes out with an empty map.
    QJsonObject body;
    if (income) {
        body.insert(QStringLiteral("income_account_id"), *income);
    }
    if (cogs) {
        body.insert(QStringLiteral("cogs_account_id"), *cogs);
    }
    const QString path = QStringLiteral("qb/item-accounts/") + QString::number(productId);
    // The write goes to the same path that itemAccounts reads, told apart by the PUT verb.
    RetailResult<QJsonObject> result =
        co_await postForMap(path, body, QString(), QStringLiteral("PUT"));
    co_return result;
}
