// The business's saved label designs on the books.
#include "retail/services/retail_api.h"

namespace {

// Rows that are not maps are dropped. A body that is no map, or whose data is no list, converts to
// an empty value on the way, so it gives an empty array and not a failure.
QJsonArray objectElements(const QJsonValue& answer)
{
    QJsonArray out;
    const QJsonValue data = answer.toObject().value(QStringLiteral("data"));
    for (const QJsonValue& row : data.toArray()) {
        if (row.isObject()) {
            out.append(row);
        }
    }
    return out;
}

} // namespace

QCoro::Task<RetailResult<QJsonArray>> RetailApi::labelTemplates()
{
    RetailResult<QJsonArray> result =
        co_await get<QJsonArray>(QStringLiteral("label-templates"), objectElements);
    co_return result;
}

// On success the bool says whether an earlier template was replaced, not whether the save worked.
// A new design that was saved gives ok with false, so callers must look at ok() for the outcome.
QCoro::Task<RetailResult<bool>> RetailApi::saveLabelTemplate(QString name, QJsonObject stock,
                                                             QJsonObject design)
{
    const QJsonObject body{{QStringLiteral("name"), name},
                           {QStringLiteral("stock"), stock},
                           {QStringLiteral("template"), design}};
    const RetailResult<QJsonObject> sent =
        co_await postForMap(QStringLiteral("label-templates"), body);
    if (!sent.ok()) {
        co_return RetailResult<bool>::failure(sent.msg().value_or(QString()), sent.status());
    }
    // The failure return above has to stay ahead of this dereference, which takes the data as
    // present.
    const QJsonObject& answer = *sent.data();
    // The replaced flag may sit under data or under envelope, and one of the two being set is
    // enough.
    const bool replaced =
        isSuccessFlag(
            answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("replaced"))) ||
        isSuccessFlag(
            answer.value(QStringLiteral("envelope")).toObject().value(QStringLiteral("replaced")));
    co_return RetailResult<bool>::success(replaced);
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteLabelTemplate(qint64 id)
{
    const QString path = QStringLiteral("label-templates/") + QString::number(id);
    RetailResult<bool> result = co_await deleteRequest(path);
    co_return result;
}
