// The stand-in's accounting classes.
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>

namespace books {

struct BooksBackend::ClassBook {};

BooksBackend::ClassBook& BooksBackend::classBook() const
{
    static ClassBook book;
    return book;
}

void BooksBackend::setClassFigures(int, int, double, double) {}

QList<QJsonObject> BooksBackend::classRecords(int) const
{
    return {};
}

std::optional<Answer> BooksBackend::classesAnswer(const QByteArray&, const QString&,
                                                  const QHttpServerRequest&, int)
{
    return std::nullopt;
}

} // namespace books
