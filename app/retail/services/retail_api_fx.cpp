// Exchange rates by date, open foreign-currency balances and their revaluation.
#include "retail/services/retail_api.h"

namespace {

// Reads and saves dated exchange rates, and reads and records the revaluation of foreign balances.
// Currency codes are trimmed and upper-cased for both reading and saving rates, so " usd " and
// "USD" name the same currency. The rate list is taken from data, with an empty list for any other
// shape, while the object reads go through asMap.
QJsonArray fxDataListOf(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    return data.isArray() ? data.toArray() : QJsonArray();
}

} // namespace

QCoro::Task<RetailResult<QJsonArray>> RetailApi::exchangeRates(QString code)
{
    const Query query{{QStringLiteral("currency"), code.trimmed().toUpper()}};
    return get<QJsonArray>(QStringLiteral("accounting/exchange-rates"), fxDataListOf, query);
}

QCoro::Task<RetailResult<bool>> RetailApi::saveExchangeRate(QString code, QString date, double rate)
{
    QJsonObject body;
    body.insert(QStringLiteral("currency"), code.trimmed().toUpper());
    body.insert(QStringLiteral("date"), date);
    body.insert(QStringLiteral("rate"), rate);
    return postJson(QStringLiteral("accounting/exchange-rates"), body);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::foreignBalances(std::optional<qint64> contactId)
{
    // Without a contact no query is sent at all, so the read is not narrowed to one contact.
    std::optional<Query> query;
    if (contactId) {
        query = Query{{QStringLiteral("contact_id"), QString::number(*contactId)}};
    }
    return get<QJsonObject>(QStringLiteral("accounting/foreign-balances"), asMap, query);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::foreignRevaluation()
{
    return get<QJsonObject>(QStringLiteral("accounting/foreign-revaluation"), asMap);
}

QCoro::Task<RetailResult<QJsonObject>>
RetailApi::recordForeignRevaluation(QString asOf, bool reverseNextDay, QString idempotencyKey)
{
    QJsonObject body;
    body.insert(QStringLiteral("as_of"), asOf);
    body.insert(QStringLiteral("reverse_next_day"), reverseNextDay);
    // The caller supplies the idempotency key, so a retry of the same recording has to bring the
    // same key again.
    return postForMap(QStringLiteral("accounting/foreign-revaluation/record"), body,
                      idempotencyKey);
}
