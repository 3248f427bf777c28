// The `sell` path: the register's sale upload.
#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace books {

void BooksBackend::loseSellAnswers(int count, int delayMs)
{
    m_lostSellAnswers = count;
    m_lostSellDelayMs = delayMs;
}

// A new sale is recorded and answered 201 [{"id": n}]. A sale whose key (its
// `idempotency_key`, else its `flutter_invoice_no`) was recorded before gets the first answer
// again whatever the body: the books keep a till number's first sale, and a queued offline copy
// of it differs from the live one.
Answer BooksBackend::sell(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonArray sells = doc.object().value(QStringLiteral("sells")).toArray();
    if (!doc.isObject() || sells.isEmpty() || !sells.first().isObject()) {
        return Answer::json(422, QJsonObject{{QStringLiteral("msg"),
                                              QStringLiteral("The sale has no sells.")}});
    }
    const QJsonObject sale = sells.first().toObject();
    QString key = sale.value(QStringLiteral("idempotency_key")).toVariant().toString();
    if (key.isEmpty()) {
        key = sale.value(QStringLiteral("flutter_invoice_no")).toVariant().toString();
    }
    if (!key.isEmpty() && m_saleAnswers.contains(key)) {
        return m_saleAnswers.value(key);
    }
    m_sales.append(sale);
    const Answer answer = Answer::json(
        201, QJsonArray{QJsonObject{{QStringLiteral("id"), static_cast<int>(m_sales.size())}}});
    if (!key.isEmpty()) {
        m_saleAnswers.insert(key, answer);
    }
    if (m_lostSellAnswers > 0) {
        --m_lostSellAnswers;
        return m_lostSellDelayMs < 0 ? Answer::dropped() : answer.after(m_lostSellDelayMs);
    }
    return answer;
}

} // namespace books
