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

// A new sale is recorded and answered 201 [{"id": n, "invoice_no": ...}]. A sale whose key (the
// request's Idempotency-Key, else its `idempotency_key`, else its `flutter_invoice_no`) was
// recorded before gets the first answer again whatever the body: the books keep a till number's
// first sale, and a queued offline copy of it differs from the live one.
Answer BooksBackend::sell(const QByteArray& body, const QString& headerKey)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonArray sells = doc.object().value(QStringLiteral("sells")).toArray();
    if (!doc.isObject() || sells.isEmpty() || !sells.first().isObject()) {
        return Answer::json(422, QJsonObject{{QStringLiteral("msg"),
                                              QStringLiteral("The sale has no sells.")}});
    }
    const QJsonObject sale = sells.first().toObject();
    QString key = headerKey;
    if (key.isEmpty()) {
        key = sale.value(QStringLiteral("idempotency_key")).toVariant().toString();
    }
    if (key.isEmpty()) {
        key = sale.value(QStringLiteral("flutter_invoice_no")).toVariant().toString();
    }
    if (!key.isEmpty() && m_saleAnswers.contains(key)) {
        return m_saleAnswers.value(key);
    }
    m_sales.append(sale);
    const int id = static_cast<int>(m_sales.size());
    const QString number = saleNumberFor(sale, id);
    m_saleNumbers.insert(id, number);
    ledger().postSale(id, sale);
    // A held sale is answered 200, as the register's hold expects; other sales 201.
    const bool held = sale.value(QStringLiteral("sub_status")).toString() == QLatin1String("Hold");
    if (!held && !isDraftSale(sale)) {
        billBillables(sale);
    }
    const Answer answer =
        isDraftSale(sale)
            ? draftAnswer(id, sale)
            : Answer::json(held ? 200 : 201,
                           QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                                  {QStringLiteral("invoice_no"), number}}});
    if (!key.isEmpty()) {
        m_saleAnswers.insert(key, answer);
    }
    if (m_lostSellAnswers > 0) {
        --m_lostSellAnswers;
        return m_lostSellDelayMs < 0 ? answer.lost() : answer.after(m_lostSellDelayMs);
    }
    return answer;
}

// PUT `sell/<id>`: the recorded sale is replaced; an unknown id is 404.
std::optional<Answer> BooksBackend::saleUpdate(const QByteArray& method, const QString& path,
                                               const QByteArray& body)
{
    if (method != "PUT" || !path.startsWith(QStringLiteral("sell/"))) {
        return std::nullopt;
    }
    bool ok = false;
    const int id = path.mid(5).toInt(&ok);
    if (!ok || id < 1 || id > m_sales.size()) {
        return Answer::json(
            404, QJsonObject{{QStringLiteral("msg"), QStringLiteral("Sale not found.")}});
    }
    const QJsonArray sells =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("sells")).toArray();
    if (sells.isEmpty() || !sells.first().isObject()) {
        return Answer::json(
            422, QJsonObject{{QStringLiteral("msg"), QStringLiteral("The sale has no sells.")}});
    }
    m_sales[id - 1] = sells.first().toObject();
    ledger().repostSale(id, m_sales[id - 1]);
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("msg"), QStringLiteral("Sale updated.")},
                                         {QStringLiteral("id"), id},
                                         {QStringLiteral("invoice_no"), m_saleNumbers.value(id)}});
}

} // namespace books
