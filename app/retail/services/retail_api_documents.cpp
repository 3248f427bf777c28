// The document dialogs' reads of the books backend.
#include "retail/services/retail_api.h"

#include <QRegularExpression>

namespace {

QJsonArray qbListData(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    return data.isArray() ? data.toArray() : QJsonArray();
}

} // namespace

QCoro::Task<RetailResult<QJsonArray>> RetailApi::qbList(QString kind, bool includeInactive)
{
    // The kind becomes part of the path: only a plain list name may get there.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9_-]+$"));
    if (!plain.match(kind).hasMatch()) {
        const RetailResult<QJsonArray> refused =
            RetailResult<QJsonArray>::failure(QStringLiteral("Unknown list"));
        co_return refused;
    }
    std::optional<Query> query;
    if (includeInactive) {
        query = Query{{QStringLiteral("include_inactive"), 1}};
    }
    const QString path = QStringLiteral("qb-lists/") + kind;
    const std::function<QJsonArray(const QJsonValue&)> parse = qbListData;
    RetailResult<QJsonArray> result = co_await get<QJsonArray>(path, parse, query);
    co_return result;
}
