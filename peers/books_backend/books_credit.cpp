// Customers' credit positions: `retail/contact-credit?contact_id=…[&exclude_transaction_id=…]`.
// In the demo Avery Chen (2) has a limit of 1000.00 with 125.00 used, Jordan Singh (3) a limit of
// 0 with nothing used; the walk-in customer (1) has no limit.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QHttpServerRequest>
#include <QJsonObject>
#include <QUrlQuery>

namespace books {

namespace {

QJsonObject demoCredit(const QString& contactId)
{
    if (contactId == QLatin1String("1")) {
        return QJsonObject{{"limit", QJsonValue::Null}, {"used", 0}, {"available", QJsonValue::Null},
                           {"is_walk_in", true}};
    }
    if (contactId == QLatin1String("2")) {
        return QJsonObject{{"limit", "1000.00"}, {"used", "125.00"}, {"available", "875.00"},
                           {"is_walk_in", false}};
    }
    if (contactId == QLatin1String("3")) {
        return QJsonObject{{"limit", 0}, {"used", 0}, {"available", 0}, {"is_walk_in", false}};
    }
    return QJsonObject{{"used", 0}, {"is_walk_in", false}};
}

} // namespace

void BooksBackend::setContactCredit(const QString& contactId, const QJsonObject& position)
{
    m_contactCredit.insert(contactId, position);
}

std::optional<Answer> BooksBackend::contactCreditAnswer(const QByteArray& method, const QString& path,
                                                        const QHttpServerRequest& request) const
{
    if (method != "GET" || path != QStringLiteral("retail/contact-credit")) {
        return std::nullopt;
    }
    const QString contactId = request.query().queryItemValue(QStringLiteral("contact_id")).trimmed();
    if (contactId.isEmpty()) {
        return Answer::json(422, QJsonObject{{"success", false}, {"msg", "contact_id is required."}});
    }
    const QJsonObject position =
        m_contactCredit.contains(contactId) ? m_contactCredit.value(contactId) : demoCredit(contactId);
    return Answer::json(200, QJsonObject{{"success", 1}, {"data", position}});
}

} // namespace books
