// How late the contact search answers: one delay for every search, or its own for a name.

#include "books_backend/books_backend.h"

namespace books {

void BooksBackend::setContactSearchDelayFor(const QString& name, int delayMs)
{
    m_contactSearchDelays.insert(name.trimmed().toLower(), delayMs);
}

int BooksBackend::contactSearchDelayFor(const QString& name) const
{
    return m_contactSearchDelays.value(name.trimmed().toLower(), m_contactSearchDelayMs);
}

} // namespace books
