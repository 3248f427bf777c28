// The warehouse pick list of a sale: GET warehouse/pick-list?transaction_id=<id> answers
// {success: true, data: [items]}, each item with its SKU, names, the quantity needed and the bins
// reserved for it.

#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>

namespace books {

std::optional<Answer> BooksBackend::pickListAnswer(const QByteArray& method, const QString& path,
                                                   const QHttpServerRequest& request) const
{
    if (method != "GET" || path != QStringLiteral("warehouse/pick-list")) {
        return std::nullopt;
    }
    if (m_pickListFails) {
        return Answer::json(500, QJsonObject{{QStringLiteral("success"), false},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("Pick list unavailable")}});
    }
    const QString id = request.query().queryItemValue(QStringLiteral("transaction_id"));
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("data"), m_pickLists.value(id)},
                                         {QStringLiteral("msg"), QString()}});
}

} // namespace books
