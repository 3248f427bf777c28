// The ledger routes: the chart of accounts and its maintenance, the account types, the trial
// balance and the ledger health (shapes in books_accounting.h).
#include "books_backend/books_accounting.h"
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>

namespace books {

void BooksBackend::loseAccountAnswers(int count, int delayMs)
{
    m_lostAccountAnswers = count;
    m_lostAccountDelayMs = delayMs;
}

void BooksBackend::addDemoBooks(const QDate& today)
{
    Q_UNUSED(today);
}

std::optional<Answer> BooksBackend::accountingAnswer(const QByteArray& method, const QString& path,
                                                     const QHttpServerRequest& request)
{
    Q_UNUSED(method);
    Q_UNUSED(path);
    Q_UNUSED(request);
    return std::nullopt;
}

} // namespace books
