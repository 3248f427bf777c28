// The jobs and accounting classes that documents and lines are tagged with.
#include "retail/services/retail_api.h"

// Reads the jobs and the accounting classes, with closed ones on request and, for jobs, narrowed
// to one contact. An option that is not set is left out of the query, and the answer is returned
// as asMap() reads it.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingProjects(std::optional<qint64> contactId,
                                                                     bool includeClosed)
{
    Query query;
    if (includeClosed) {
        query.append({QStringLiteral("include_closed"), QStringLiteral("1")});
    }
    if (contactId) {
        query.append({QStringLiteral("contact_id"), *contactId});
    }
    // With neither option set, get() receives no query at all instead of an empty one.
    std::optional<Query> given;
    if (!query.isEmpty()) {
        given = query;
    }
    const QString path = QStringLiteral("accounting/projects");
    const std::function<QJsonObject(const QJsonValue&)> parse = &RetailApi::asMap;
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse, given);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::accountingClasses(bool includeClosed)
{
    std::optional<Query> given;
    // False sends nothing, which leaves the handling of closed classes to the server's default.
    if (includeClosed) {
        given = Query{{QStringLiteral("include_closed"), QStringLiteral("1")}};
    }
    const QString path = QStringLiteral("accounting/classes");
    const std::function<QJsonObject(const QJsonValue&)> parse = &RetailApi::asMap;
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse, given);
    co_return result;
}
