#include "books_backend.h"

namespace books {

void BooksBackend::setAccountCurrency(int accountId, const QString& code)
{
    if (Account* a = ledger().account(accountId)) {
        a->currencyCode = code;
    }
}

std::optional<Answer> BooksBackend::accountRegisterAnswer(const QByteArray& method,
                                                          const QString& path,
                                                          const QHttpServerRequest& request)
{
    Q_UNUSED(method);
    Q_UNUSED(path);
    Q_UNUSED(request);
    return std::nullopt;
}

} // namespace books
