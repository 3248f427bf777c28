// Stored sales read back whole, and the payment terms saved on a document.

#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace books {

// The id may be a JSON number or digits in a string. A second sale with the same id replaces the
// first.
void BooksBackend::addStoredSale(const QJsonObject& sale, SaleBodyForm form)
{
    const qint64 id = sale.value(QStringLiteral("id")).toVariant().toLongLong();
    m_storedSales.insert(id, {sale, form});
}

void BooksBackend::addStoredSalePayment(qint64 saleId, const QJsonObject& payment)
{
    auto it = m_storedSales.find(saleId);
    if (it == m_storedSales.end()) {
        return;
    }
    // The array read here is a copy, so it has to be put back after the append. A sale without
    // payment_lines gets a new list, and an unknown sale id changes nothing.
    QJsonArray payments = it->first.value(QStringLiteral("payment_lines")).toArray();
    payments.append(payment);
    it->first.insert(QStringLiteral("payment_lines"), payments);
}

void BooksBackend::setDocumentTerms(qint64 transactionId, const QJsonObject& terms)
{
    m_documentTerms.insert(transactionId, terms);
}

// An empty optional means the request was not answered here, unlike a 422, which is a finished
// answer.
std::optional<Answer> BooksBackend::storedSaleAnswer(const QByteArray& method, const QString& path,
                                                     const QUrlQuery& query)
{
    if (method != "GET") {
        return std::nullopt;
    }
    if (path == QStringLiteral("qb/document-terms")) {
        bool ok = false;
        const qint64 id = query.queryItemValue(QStringLiteral("transaction_id")).toLongLong(&ok);
        // A missing parameter reads as empty text and fails the conversion too. A valid id with no
        // saved terms gets an empty object as data.
        if (!ok) {
            return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                                 {QStringLiteral("msg"),
                                                  QStringLiteral("transaction_id is required")}});
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), m_documentTerms.value(id)}});
    }
    // Anchored at both ends, so "sell/12" matches and "sell/12/edit" does not.
    static const QRegularExpression kSale(QStringLiteral("^sell/([0-9]+)$"));
    const QRegularExpressionMatch m = kSale.match(path);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const auto it = m_storedSales.constFind(m.captured(1).toLongLong());
    if (it == m_storedSales.cend()) {
        return std::nullopt; // the register's recorded sales answer it
    }
    const QJsonObject& sale = it->first;
    // The same sale goes out as a list under data, as a bare list, or, after the switch, as a
    // single object under data.
    switch (it->second) {
    case SaleBodyForm::dataList:
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), QJsonArray{sale}}});
    case SaleBodyForm::bareList:
        return Answer::json(200, QJsonArray{sale});
    case SaleBodyForm::dataMap:
        break;
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("data"), sale}});
}

} // namespace books
