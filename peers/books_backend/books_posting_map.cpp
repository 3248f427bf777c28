// GET accounting/posting-map: the accounts a manual journal or a purchase form can post to,
// straight from the books' chart (active accounts, in chart order).
//   200 {"success": 1, "data": {"accounts": [{id, gl_code (text or null), name,
//        account_primary_type, sub_type, detail_type}, …]}}

#include "books_backend/books_accounting.h"
#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

std::optional<Answer> BooksBackend::postingMapAnswer(const QByteArray& method,
                                                     const QString& path) const
{
    if (method != "GET" || path != QStringLiteral("accounting/posting-map")) {
        return std::nullopt;
    }
    QJsonArray accounts;
    for (const Account& a : ledger().accounts()) {
        if (!a.active) {
            continue;
        }
        const std::optional<SubType> sub = subTypeById(a.subTypeId);
        const std::optional<DetailType> detail = detailTypeById(a.detailTypeId);
        accounts.append(QJsonObject{
            {QStringLiteral("id"), a.id},
            {QStringLiteral("gl_code"), a.code.isEmpty() ? QJsonValue() : QJsonValue(a.code)},
            {QStringLiteral("name"), a.name},
            {QStringLiteral("account_primary_type"), a.primaryType},
            {QStringLiteral("sub_type"), sub ? QJsonValue(sub->key) : QJsonValue()},
            {QStringLiteral("detail_type"), detail ? QJsonValue(detail->key) : QJsonValue()},
        });
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("data"),
                                          QJsonObject{{QStringLiteral("accounts"), accounts}}}});
}

} // namespace books
