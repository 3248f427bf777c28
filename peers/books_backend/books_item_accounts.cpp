// An item's own income and cost-of-goods accounts, kept per product:
//   GET qb/item-accounts/<product id>  200 {"success": 1, "data": {available, income_account_id,
//                                      cogs_account_id}}
//   PUT qb/item-accounts/<product id>  {income_account_id?, cogs_account_id?} → the same answer;
//                                      only the keys sent change, 0 clears one; 422 with `msg`.

#include "books_backend/books_backend.h"

#include <QJsonDocument>

namespace books {

namespace {

// Reads and changes a product's two account ids, which are held as optionals in m_itemAccounts. A
// request passes from the path check to the product id, then for a PUT through validation into a
// local copy that is stored once all keys have passed; GET and PUT then build the same answer from
// that copy. The product is not looked up elsewhere, so a positive id without an entry is answered
// too.
const QString kItemAccountsPrefix = QStringLiteral("qb/item-accounts/");

Answer refusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// A whole number of 0 or more, as a JSON number or its text; none otherwise.
std::optional<int> accountId(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The round trip through int drops fractions: 12.5 becomes 12, which no longer equals it.
        if (d >= 0 && d == double(int(d))) {
            return int(d);
        }
        return std::nullopt;
    }
    if (v.isString()) {
        bool ok = false;
        // " 42 " is read as 42, while an empty text fails and gives none.
        const int id = v.toString().trimmed().toInt(&ok);
        if (ok && id >= 0) {
            return id;
        }
    }
    return std::nullopt;
}

// Unset and 0 both appear as null, so a cleared account looks like one that was never set.
QJsonValue idValue(const std::optional<int>& id)
{
    return id && *id > 0 ? QJsonValue(*id) : QJsonValue(QJsonValue::Null);
}

} // namespace

void BooksBackend::setItemAccounts(int productId, std::optional<int> income,
                                   std::optional<int> cogs)
{
    // Both accounts are replaced, so passing nullopt for one unsets it.
    m_itemAccounts.insert(productId, OwnAccounts{income, cogs});
}

std::optional<Answer> BooksBackend::itemAccountsAnswer(const QByteArray& method,
                                                       const QString& path, const QByteArray& body)
{
    if (!path.startsWith(kItemAccountsPrefix) || (method != "GET" && method != "PUT")) {
        return std::nullopt;
    }
    bool ok = false;
    // The whole remainder must be a number; "12/x" ends in the 404.
    const int productId = path.mid(kItemAccountsPrefix.size()).toInt(&ok);
    if (!ok || productId < 1) {
        return refusal(404, QStringLiteral("Product not found."));
    }
    OwnAccounts own = m_itemAccounts.value(productId);
    if (method == "PUT") {
        const QJsonObject sent = QJsonDocument::fromJson(body).object();
        for (const char* key : {"income_account_id", "cogs_account_id"}) {
            const QString name = QString::fromLatin1(key);
            if (!sent.contains(name)) {
                continue;
            }
            const std::optional<int> id = accountId(sent.value(name));
            // Returning here drops the local copy, so a bad second key leaves the first unsaved as
            // well. A null is refused too; clearing takes 0.
            if (!id) {
                return refusal(422, QStringLiteral("The %1 must be an account id.").arg(name));
            }
            (name == QLatin1String("income_account_id") ? own.income : own.cogs) = id;
        }
        m_itemAccounts.insert(productId, own);
    }
    const QJsonObject data{{QStringLiteral("available"), m_itemAccountsAvailable},
                           {QStringLiteral("income_account_id"), idValue(own.income)},
                           {QStringLiteral("cogs_account_id"), idValue(own.cogs)}};
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1},
                         {QStringLiteral("msg"),
                          method == "PUT" ? QStringLiteral("Item accounts saved") : QString()},
                         {QStringLiteral("data"), data}});
}

} // namespace books
