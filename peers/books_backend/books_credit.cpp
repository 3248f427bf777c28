// Customers' credit positions: `retail/contact-credit?contact_id=…[&exclude_transaction_id=…]`.
// In the demo Avery Chen (2) has a limit of 1000.00, Jordan Singh (3) a limit of 0; the walk-in
// customer (1) has no limit. What is used is what the customer owes in the books.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QHttpServerRequest>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>

namespace books {

namespace {

QJsonObject demoCredit(const QString& contactId)
{
    if (contactId == QLatin1String("1")) {
        return QJsonObject{{"limit", QJsonValue::Null}, {"used", 0}, {"available", QJsonValue::Null},
                           {"is_walk_in", true}};
    }
    if (contactId == QLatin1String("2")) {
        return QJsonObject{{"limit", "1000.00"}, {"is_walk_in", false}};
    }
    if (contactId == QLatin1String("3")) {
        return QJsonObject{{"limit", 0}, {"is_walk_in", false}};
    }
    return QJsonObject{{"is_walk_in", false}};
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
    if (m_contactCredit.contains(contactId)) {
        return Answer::json(200, QJsonObject{{"success", 1}, {"data", m_contactCredit.value(contactId)}});
    }
    // What is used of the limit is what the customer owes in the books, less the sale being
    // corrected when one is named.
    QJsonObject position = demoCredit(contactId);
    if (m_demoCreditLimits.contains(contactId)) {
        position.insert("limit", QString::number(m_demoCreditLimits.value(contactId), 'f', 2));
    }
    bool excluded = false;
    const qint64 exclude =
        request.query().queryItemValue(QStringLiteral("exclude_transaction_id")).toLongLong(&excluded);
    const qint64 owed = std::max<qint64>(
        0, ledger().receivable(contactId, excluded ? std::optional<qint64>(exclude) : std::nullopt));
    const double used = double(owed) / 100.0;
    position.insert("used", QString::number(used, 'f', 2));
    const QJsonValue limit = position.value("limit");
    if (!limit.isNull() && !limit.isUndefined()) {
        const double cap = limit.isString() ? limit.toString().toDouble() : limit.toDouble();
        position.insert("available", QString::number(cap - used, 'f', 2));
    }
    return Answer::json(200, QJsonObject{{"success", 1}, {"data", position}});
}

} // namespace books
