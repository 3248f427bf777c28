// The stand-in's budget versus actual and report catalogue.
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>

namespace books {

void BooksBackend::setBudget(int fiscalYear, const QMap<int, double>& annual)
{
    m_budgets.insert(fiscalYear, annual);
}

std::optional<Answer> BooksBackend::budgetAnswer(const QByteArray&, const QString&,
                                                 const QHttpServerRequest&)
{
    return std::nullopt;
}

std::optional<Answer> BooksBackend::reportCatalogueAnswer(const QByteArray&, const QString&)
{
    return std::nullopt;
}

} // namespace books
