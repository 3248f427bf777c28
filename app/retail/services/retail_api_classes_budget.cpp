// Accounting classes kept from the classes screen, budget versus actual, and the report
// catalogue the budget screen asks for the fiscal year's first month.
#include "retail/services/retail_api.h"

namespace {

QString classPath(qint64 id)
{
    return QStringLiteral("accounting/classes/") + QString::number(id);
}

// Passes the answer on unparsed. reportCatalogue needs this because it reads two keys that lie
// side by side, `data` and `fy_start_month`, and a parser returning only the list would lose the
// month.
QJsonValue wholeBody(const QJsonValue& body)
{
    return body;
}

} // namespace

// With an id the class is changed by PUT on its own path; without one a new class is posted to the
// collection.
QCoro::Task<RetailResult<bool>>
RetailApi::saveAccountingClass(QString code, std::optional<qint64> id, QString name, QString note,
                               std::optional<qint64> parentId, QString status)
{
    // An id that is present but not positive is refused. Falling through to the create branch
    // would add a second class instead of changing one.
    if (id && *id <= 0) {
        co_return RetailResult<bool>::failure(QStringLiteral("That class cannot be saved."));
    }
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("status"), status);
    body.insert(QStringLiteral("note"), note);
    // No parent, or one that is not positive, is sent as 0, so the key is in the body every time.
    body.insert(QStringLiteral("parent_id"), parentId && *parentId > 0 ? *parentId : 0);
    if (id) {
        RetailResult<bool> updated = co_await postJson(classPath(*id), body, QStringLiteral("PUT"));
        co_return updated;
    }
    RetailResult<bool> created = co_await postJson(QStringLiteral("accounting/classes"), body);
    co_return created;
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteAccountingClass(qint64 id)
{
    if (id <= 0) {
        co_return RetailResult<bool>::failure(QStringLiteral("That class cannot be deleted."));
    }
    RetailResult<bool> result = co_await deleteRequest(classPath(id));
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>>
RetailApi::accountingBudgetVsActual(QString startDate, QString endDate, int financialYear)
{
    const Query query{{QStringLiteral("start_date"), startDate},
                      {QStringLiteral("end_date"), endDate},
                      {QStringLiteral("financial_year"), QString::number(financialYear)}};
    const std::function<QJsonObject(const QJsonValue&)> parse = &RetailApi::asMap;
    RetailResult<QJsonObject> result =
        co_await get<QJsonObject>(QStringLiteral("accounting/budget-vs-actual"), parse, query);
    co_return result;
}

// Besides returning the report list, this call updates the fiscal year's first month as a side
// effect.
QCoro::Task<RetailResult<QJsonArray>> RetailApi::reportCatalogue()
{
    const std::function<QJsonValue(const QJsonValue&)> parse = &wholeBody;
    const RetailResult<QJsonValue> answer =
        co_await get<QJsonValue>(QStringLiteral("reports/catalogue"), parse);
    if (!answer.ok()) {
        co_return RetailResult<QJsonArray>::failure(answer.msg().value_or(QString()),
                                                    answer.status());
    }
    const QJsonValue body = answer.data().value_or(QJsonValue());
    // A body that is not an object counts as an empty catalogue, not a failure, and leaves the
    // fiscal month alone.
    if (!body.isObject()) {
        co_return RetailResult<QJsonArray>::success(QJsonArray());
    }
    const QJsonObject map = body.toObject();
    const QJsonValue month = map.value(QStringLiteral("fy_start_month"));
    // Awaited before the list is returned, so a caller that then asks fiscalYearStartMonth gets
    // the month from this answer. A missing or invalid value changes nothing.
    co_await adoptFiscalYearStart(month);
    QJsonArray reports;
    for (const QJsonValue& entry : map.value(QStringLiteral("data")).toArray()) {
        // Entries that are not objects are dropped, and a missing `data` gives an empty list.
        if (entry.isObject()) {
            reports.append(entry);
        }
    }
    co_return RetailResult<QJsonArray>::success(reports);
}
