// Corrections of saved invoices: PUT sell/<id> of a stored sale, and the stock write-off of
// items removed as damaged (POST stock-adjustments).
#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace books {

// Keeps corrections of stored sales and stock adjustments in memory. A sale must first be put
// there with addStoredSale, as the demo invoice is; a PUT then replaces its payments, may change
// its total, and has the ledger post it again. Each accepted update or adjustment is also recorded
// as it was sent. Refusals set beforehand are used up by PUTs to stored sales, before their bodies
// are read.
void BooksBackend::addDemoCorrectionInvoice()
{
    addStoredSale(QJsonObject{
        {"id", 9203},
        {"type", "sell"},
        {"status", "final"},
        {"invoice_no", "INV-9203"},
        {"contact_id", 2},
        {"contact", QJsonObject{{"id", 2}, {"name", "Avery Chen"}}},
        {"transaction_date", "2026-12-03 11:15:00"},
        {"final_total", "100.00"},
        {"sell_lines",
         QJsonArray{QJsonObject{{"id", 92031}, {"variation_id", 1}, {"quantity", "10.0000"},
                                {"unit_price", "10.00"}, {"unit_price_before_discount", "10.00"}}}},
        {"payment_lines",
         QJsonArray{QJsonObject{{"id", 1}, {"method", "card"}, {"card_type", "credit"},
                                {"amount", "30.00"}, {"is_return", 0}},
                    QJsonObject{{"id", 2}, {"method", "cash"}, {"amount", "70.00"},
                                {"is_return", 0}}}},
    });
}

// The next `count` updates of stored sales get a 422 with this message. A new call replaces what
// is left of the earlier count, and 0 ends the refusals.
void BooksBackend::refuseSaleUpdates(int count, const QString& msg)
{
    m_refusedSaleUpdates = count;
    m_saleUpdateRefusal = msg;
}

std::optional<Answer> BooksBackend::correctionAnswer(const QByteArray& method, const QString& path,
                                                     const QByteArray& body)
{
    if (method == "POST" && path == QStringLiteral("stock-adjustments")) {
        const QJsonObject adjustment = QJsonDocument::fromJson(body).object();
        // A body that isn't valid JSON ends here too, because it parses to an object without
        // products.
        if (adjustment.value(QStringLiteral("products")).toArray().isEmpty()) {
            return Answer::json(422, QJsonObject{{QStringLiteral("success"), 0},
                                                 {QStringLiteral("msg"),
                                                  QStringLiteral("No products to adjust.")}});
        }
        m_stockAdjustments.append(adjustment);
        // The number is the list's size after the append, so the first adjustment is SA-0001.
        const QString ref = QStringLiteral("SA-%1").arg(m_stockAdjustments.size(), 4, 10,
                                                        QLatin1Char('0'));
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("Stock adjustment added.")},
                                             {QStringLiteral("data"),
                                              QJsonObject{{QStringLiteral("ref_no"), ref}}}});
    }
    static const QRegularExpression kSale(QStringLiteral("^sell/([0-9]+)$"));
    const QRegularExpressionMatch m = kSale.match(path);
    if (method != "PUT" || !m.hasMatch()) {
        return std::nullopt;
    }
    const qint64 id = m.captured(1).toLongLong();
    auto stored = m_storedSales.find(id);
    if (stored == m_storedSales.end()) {
        return std::nullopt; // a sale recorded here: the register's update
    }
    // A refused attempt leaves the sale, the ledger and `m_saleUpdates` untouched, so the same
    // request can succeed once the count reaches 0.
    if (m_refusedSaleUpdates > 0) {
        --m_refusedSaleUpdates;
        return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                             {QStringLiteral("msg"), m_saleUpdateRefusal}});
    }
    const QJsonArray sells =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("sells")).toArray();
    if (sells.isEmpty() || !sells.first().isObject()) {
        return Answer::json(
            422, QJsonObject{{QStringLiteral("msg"), QStringLiteral("The sale has no sells.")}});
    }
    // Only the first entry of `sells` is applied.
    const QJsonObject update = sells.first().toObject();
    m_saleUpdates.append(update);
    // This is a reference into `m_storedSales`, so the inserts below change the stored sale
    // itself.
    QJsonObject& sale = stored->first;
    QJsonArray payments;
    qint64 nextId = 1;
    for (const QJsonValue& p : sale.value(QStringLiteral("payment_lines")).toArray()) {
        nextId = std::max(nextId, p.toObject().value(QStringLiteral("id")).toVariant().toLongLong() + 1);
    }
    // The update's payments become the whole list, so a stored line it doesn't name is dropped. A
    // line with its own `id` stays as sent, one with `payment_id` 2 gets id 2, and one with
    // neither takes the next free number.
    for (const QJsonValue& v : update.value(QStringLiteral("payments")).toArray()) {
        QJsonObject line = v.toObject();
        if (!line.contains(QStringLiteral("id"))) {
            const QJsonValue kept = line.value(QStringLiteral("payment_id"));
            line.insert(QStringLiteral("id"), kept.isUndefined() || kept.isNull() ? QJsonValue(nextId++) : kept);
        }
        payments.append(line);
    }
    sale.insert(QStringLiteral("payment_lines"), payments);
    // Without a `final_total` in the update, the stored total stays.
    if (update.contains(QStringLiteral("final_total"))) {
        sale.insert(QStringLiteral("final_total"), update.value(QStringLiteral("final_total")));
    }
    // The ledger gets the update as sent, not the merged sale, so it sees only the fields the
    // request carried.
    ledger().repostSale(id, update);
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("msg"), QStringLiteral("Sale updated.")},
                                         {QStringLiteral("id"), id},
                                         {QStringLiteral("invoice_no"),
                                          sale.value(QStringLiteral("invoice_no"))}});
}

} // namespace books
