// Ledger accounts: the types the account form offers, and creating and editing an account.
#include "retail/services/retail_api.h"

namespace {

// This is a coroutine of its own so that updateAccount can stay a plain function: one body may not
// mix return with co_return.
QCoro::Task<RetailResult<bool>> unknownAccount()
{
    co_return RetailResult<bool>::failure(QStringLiteral("The account has no valid id."));
}

} // namespace

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingTypes(
    std::optional<QString> primaryType, std::optional<qint64> subTypeId)
{
    Query q;
    if (primaryType) {
        q.append({QStringLiteral("primary_type"), *primaryType});
    }
    if (subTypeId) {
        q.append({QStringLiteral("sub_type_id"), QString::number(*subTypeId)});
    }
    // `sent` stays unset when neither filter was given, so get receives no query at all instead of
    // an empty list.
    std::optional<Query> sent;
    if (!q.isEmpty()) {
        sent = q;
    }
    return get<QJsonObject>(QStringLiteral("accounting/account-types"), asMap, sent);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::createAccount(QJsonObject body,
                                                                QString idempotencyKey)
{
    return postForMap(QStringLiteral("accounting/accounts"), std::move(body),
                      std::move(idempotencyKey));
}

QCoro::Task<RetailResult<bool>> RetailApi::updateAccount(qint64 accountId, QJsonObject body)
{
    // Zero or a negative id is answered with a failure here, before a path is built, so no request
    // goes out for an account that has not been saved yet.
    if (accountId <= 0) {
        return unknownAccount();
    }
    // Only the id's digits enter the path.
    return postJson(QStringLiteral("accounting/accounts/%1").arg(accountId), std::move(body),
                    QStringLiteral("PUT"));
}
