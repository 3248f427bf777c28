// How late the contact search answers: one delay for every search, or its own for a name; and
// the contact the books have that no till has synced yet.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QJsonObject>

namespace books {

void BooksBackend::setContactSearchDelayFor(const QString& name, int delayMs)
{
    m_contactSearchDelays.insert(name.trimmed().toLower(), delayMs);
}

int BooksBackend::contactSearchDelayFor(const QString& name) const
{
    return m_contactSearchDelays.value(name.trimmed().toLower(), m_contactSearchDelayMs);
}

QJsonObject BooksBackend::unsyncedContact()
{
    // Not on the paged contact list the sync reads: only a search finds it.
    return QJsonObject{
        {QStringLiteral("id"), 9001},
        {QStringLiteral("business_id"), Catalogue::kBusinessId},
        {QStringLiteral("type"), QStringLiteral("both")},
        {QStringLiteral("name"), QStringLiteral("Zephyr Quay Traders")},
        {QStringLiteral("supplier_business_name"), QStringLiteral("Zephyr Quay Traders Ltd")},
        {QStringLiteral("mobile"), QStringLiteral("604-555-0199")},
        {QStringLiteral("deleted_at"), QJsonValue::Null}};
}

} // namespace books
