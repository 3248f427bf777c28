// The contact search, one contact and one sale, as the sales documents read them.
#include "retail/services/retail_api.h"

#include <QJsonArray>
#include <QJsonObject>

// Finds the one record in answers of different shapes, tried in this order: a map under data, the
// first element of a list under data, the first element of a bare list, and last the body itself.
QJsonObject RetailApi::firstMapOf(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (body.isObject() && data.isObject()) {
        return data.toObject();
    }
    if (body.isObject() && data.isArray()) {
        const QJsonArray list = data.toArray();
        // Only the first element is looked at; if it is not a map, later ones are not tried.
        if (!list.isEmpty() && list.first().isObject()) {
            return list.first().toObject();
        }
    }
    if (body.isArray()) {
        const QJsonArray list = body.toArray();
        if (!list.isEmpty() && list.first().isObject()) {
            return list.first().toObject();
        }
    }
    // An envelope whose `data` holds no map is not the record itself.
    if (body.isObject() && !body.toObject().contains(QStringLiteral("data"))) {
        // A bare {"id": 5} is returned whole, while {"data": []} falls through to the empty map.
        return body.toObject();
    }
    // The empty map stands for no record. contactById and sellById pass it on inside a successful
    // result, so their callers must check for emptiness.
    return {};
}

QJsonArray RetailApi::contactRowsOf(const QJsonValue& body)
{
    QJsonValue data = body.toObject().value(QStringLiteral("data"));
    // A paged answer keeps its rows one level down.
    if (data.isObject()) {
        // The step down happens once. If there is no inner list, the array test below fails and no
        // rows come back.
        data = data.toObject().value(QStringLiteral("data"));
    }
    QJsonArray rows;
    if (body.isObject() && data.isArray()) {
        for (const QJsonValue& row : data.toArray()) {
            if (row.isObject()) {
                rows.append(row);
            }
        }
    }
    return rows;
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::searchContacts(QString query, QString type)
{
    const QString q = query.trimmed();
    // Blank text succeeds with no rows and sends nothing, so clearing a search box is not an
    // error.
    if (q.isEmpty()) {
        co_return RetailResult<QJsonArray>::success(QJsonArray{});
    }
    // The same trimmed text goes out for the name, the business name and the mobile number, and
    // one page of 20 is asked for; further pages are not fetched.
    const Query items{{QStringLiteral("type"), type},
                      {QStringLiteral("name"), q},
                      {QStringLiteral("biz_name"), q},
                      {QStringLiteral("mobile_num"), q},
                      {QStringLiteral("per_page"), 20}};
    const std::function<QJsonArray(const QJsonValue&)> parse = &RetailApi::contactRowsOf;
    const QString path = QStringLiteral("contactapi");
    RetailResult<QJsonArray> result = co_await get<QJsonArray>(path, parse, items);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::contactById(qint64 id)
{
    const std::function<QJsonObject(const QJsonValue&)> parse = &RetailApi::firstMapOf;
    const QString path = QStringLiteral("contactapi/") + QString::number(id);
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse);
    co_return result;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::sellById(qint64 id)
{
    const std::function<QJsonObject(const QJsonValue&)> parse = &RetailApi::firstMapOf;
    const QString path = QStringLiteral("sell/") + QString::number(id);
    RetailResult<QJsonObject> result = co_await get<QJsonObject>(path, parse);
    co_return result;
}
