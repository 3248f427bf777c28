// Sales returns against a recorded sale (POST sell-return): one credit note per request, the
// first answer replayed for a repeated `Idempotency-Key`. The note's lines are reversed against
// the customer's receivable; money paid back with it (`payments`) leaves its deposit account.
#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace books {

namespace {

// Turns a return request into ledger entries: it finds the sale, checks and totals the lines in
// whole cents, posts one credit note, then one refund for each positive payment. All refusals come
// before the first posting, so a refused request leaves nothing in the ledger or the list of
// returns. The answer is stored under the request's key at the very end, so a refused request can
// be corrected and sent again with the same key.
QString textOf(const QJsonValue& v)
{
    return v.toVariant().toString().trimmed();
}

// Takes a JSON number or numeric text such as "12.5". Anything else gives 0, including "inf",
// which parses but is not finite; a quantity of 0 is then refused and a payment of 0 skipped.
double numberOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// Rounds instead of truncating, because 0.29 * 100 comes out just under 29 in binary and would
// lose a cent.
qint64 cents(double amount)
{
    return qint64(std::llround(amount * 100.0));
}

Answer refused(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("msg"), msg}});
}

} // namespace

std::optional<Answer> BooksBackend::sellReturnAnswer(const QByteArray& method, const QString& path,
                                                     const QHttpServerRequest& request)
{
    if (method != "POST" || path != QStringLiteral("sell-return")) {
        return std::nullopt;
    }
    const QString key = QString::fromUtf8(request.value("Idempotency-Key")).trimmed();
    if (!key.isEmpty()) {
        // The lookup precedes any reading of the body, so a repeated key gets the first answer
        // even if the body has changed.
        if (const auto first = m_sellReturnAnswers.find(key); first != m_sellReturnAnswers.end()) {
            return first.value();
        }
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return refused(400, QStringLiteral("The return could not be read."));
    }
    const QJsonObject body = doc.object();
    bool idOk = false;
    const qint64 saleId = textOf(body.value(QStringLiteral("transaction_id"))).toLongLong(&idOk);
    // The id may arrive as 12 or "12". Text that is no whole number skips the lookup and gets the
    // same 404 as an unknown sale.
    const std::optional<QJsonObject> sale = idOk ? saleFor(saleId) : std::nullopt;
    if (!sale) {
        return refused(404, QStringLiteral("Sale not found."));
    }
    const QJsonArray products = body.value(QStringLiteral("products")).toArray();
    if (products.isEmpty()) {
        return refused(422, QStringLiteral("Nothing to return."));
    }
    qint64 total = 0;
    for (const QJsonValue& v : products) {
        const QJsonObject line = v.toObject();
        const double qty = numberOf(line.value(QStringLiteral("quantity")));
        // An entry that is not an object reads as quantity 0 and is refused here too.
        if (qty <= 0) {
            return refused(422, QStringLiteral("Every returned line needs a quantity."));
        }
        // The choice depends on the field being present, not on its value: a tax-inclusive price
        // of 0 is used as it is.
        const QJsonValue price = line.contains(QStringLiteral("unit_price_inc_tax"))
                                     ? line.value(QStringLiteral("unit_price_inc_tax"))
                                     : line.value(QStringLiteral("after_discount_unit_price"));
        // Each line is rounded by itself: three lines of one item at 0.333 give 33 + 33 + 33 = 99
        // cents, not 100.
        total += cents(qty * numberOf(price));
    }
    QString contact = textOf(sale->value(QStringLiteral("contact_id")));
    // A sale without a contact is posted under "1", so the note and its refunds still carry the
    // same contact.
    if (contact.isEmpty()) {
        contact = QStringLiteral("1");
    }

    // The size is read before this return is appended, so the first return is 7001 and the second
    // 7002.
    const qint64 id = 7001 + m_sellReturns.size();
    const QString number = QStringLiteral("CN-%1").arg(id);
    // The note takes back what its lines sold, out of the customer's receivable.
    Journal note;
    note.kind = QStringLiteral("credit_note");
    note.saleId = saleId;
    // The same total stands on opposite sides of the two lines, which keeps the entry balanced.
    note.lines = {JournalLine{accounts::kSales, total, 0, {}},
                  JournalLine{accounts::kReceivable, 0, total, contact}};
    ledger().post(note);
    // Money paid back with the note leaves its deposit account and settles that credit.
    for (const QJsonValue& v : body.value(QStringLiteral("payments")).toArray()) {
        const QJsonObject payment = v.toObject();
        const qint64 amount = cents(numberOf(payment.value(QStringLiteral("amount"))));
        // By now the note is posted, so an unusable payment is skipped and not refused.
        if (amount <= 0) {
            continue;
        }
        const QString depositId = textOf(payment.value(QStringLiteral("deposit_account_id")));
        Journal refund;
        refund.kind = QStringLiteral("refund");
        refund.saleId = saleId;
        // The receivable line runs opposite to the note's: a return of 5000 cents with 2000 paid
        // back leaves 3000 to the customer's credit. Without a deposit account the money comes
        // from kUndeposited.
        refund.lines = {JournalLine{accounts::kReceivable, amount, 0, contact},
                        JournalLine{depositId.isEmpty() ? accounts::kUndeposited
                                                        : accounts::deposit(depositId),
                                    0, amount, {}}};
        ledger().post(refund);
    }

    QJsonObject recorded = body;
    // The record starts as the request body, and these inserts override any id, number or total
    // the client sent. A total of 1999 cents is stored as 19.99.
    recorded.insert(QStringLiteral("id"), id);
    recorded.insert(QStringLiteral("invoice_no"), number);
    recorded.insert(QStringLiteral("final_total"), double(total) / 100.0);
    m_sellReturns.append(recorded);
    const Answer answer = Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1},
                         {QStringLiteral("msg"), QStringLiteral("Return recorded")},
                         {QStringLiteral("data"),
                          QJsonObject{{QStringLiteral("id"), id},
                                      {QStringLiteral("invoice_no"), number}}}});
    if (!key.isEmpty()) {
        m_sellReturnAnswers.insert(key, answer);
    }
    return answer;
}

} // namespace books
