// Exchange rates and foreign-currency revaluation.

#include "books_backend/books_backend.h"

namespace books {

struct BooksBackend::FxBook {};

BooksBackend::FxBook& BooksBackend::fxBook()
{
    if (!m_fxBook) {
        m_fxBook = std::make_shared<FxBook>();
    }
    return *m_fxBook;
}

void BooksBackend::setPublishedRate(const QString&, std::optional<double>) {}
void BooksBackend::setForeignDocuments(int, const QJsonArray&) {}
void BooksBackend::loseRevaluationAnswers(int, int) {}

std::optional<Answer> BooksBackend::fxAnswer(const QByteArray&, const QString&,
                                             const QHttpServerRequest&, int)
{
    return std::nullopt;
}

} // namespace books
