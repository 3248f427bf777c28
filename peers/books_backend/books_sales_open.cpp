// Opening and deleting sales documents: GET documents/<id> (what a transaction is),
// GET expense/<id> and DELETE sell/<id>. Failures other than the closing date are set per path
// with setAnswer/script (a `success` false with or without `msg`, a 401).

#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace books {

namespace {

// The id and type are inserted last, so they replace any `id` or `type` already in the extra
// fields.
QJsonObject demoDocument(qint64 id, const char* type, QJsonObject more = {})
{
    more.insert(QStringLiteral("id"), id);
    more.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return more;
}

// One document of every kind the back office opens, a payment and two credit notes.
const QHash<qint64, QJsonObject>& demoDocuments()
{
    // Built once, on the first call, and shared by reference afterwards, so callers look up copies
    // and the set stays the same for the whole run.
    static const QHash<qint64, QJsonObject> docs = [] {
        QHash<qint64, QJsonObject> d;
        const auto add = [&d](qint64 id, const char* type, QJsonObject more = {}) {
            d.insert(id, demoDocument(id, type, std::move(more)));
        };
        add(9001, "purchase", {{QStringLiteral("ref_no"), QStringLiteral("PO-9001")}});
        add(9002, "purchase_order", {{QStringLiteral("ref_no"), QStringLiteral("PO-9002")}});
        add(9003, "purchase_return", {{QStringLiteral("ref_no"), QStringLiteral("DN-9003")}});
        add(9004, "stock_adjustment", {{QStringLiteral("ref_no"), QStringLiteral("SA-9004")}});
        add(9005, "opening_stock", {{QStringLiteral("ref_no"), QStringLiteral("OS-9005")}});
        add(9006, "journal_entry", {{QStringLiteral("journal_mapping_id"), 31}});
        // Unlike 9006, this entry holds the key with an explicit null, so contains() is true while
        // the value is not a number.
        add(9007, "journal_entry", {{QStringLiteral("journal_mapping_id"), QJsonValue::Null}});
        add(9008, "expense", {{QStringLiteral("ref_no"), QStringLiteral("EXP-9008")}});
        add(9009, "expense_refund", {{QStringLiteral("ref_no"), QStringLiteral("EXP-9009")}});
        add(9010, "payment", {{QStringLiteral("payment_ref_no"), QStringLiteral("SP-9010")}});
        add(9011, "sell_return",
            {{QStringLiteral("invoice_no"), QStringLiteral("CN-9011")},
             {QStringLiteral("status"), QStringLiteral("final")},
             {QStringLiteral("final_total"), QStringLiteral("18.75")},
             {QStringLiteral("sell_lines"),
              QJsonArray{QJsonObject{{QStringLiteral("product_id"), 1},
                                     {QStringLiteral("quantity"), 1},
                                     {QStringLiteral("unit_price"), 18.75}}}}});
        // The credit note applied to the demo invoice INV-1043 (its related transactions).
        add(1050, "sell_return",
            {{QStringLiteral("invoice_no"), QStringLiteral("CN-1050")},
             {QStringLiteral("status"), QStringLiteral("final")},
             {QStringLiteral("final_total"), QStringLiteral("20.00")},
             {QStringLiteral("sell_lines"),
              QJsonArray{QJsonObject{{QStringLiteral("product_name"), QStringLiteral("Returned mug")},
                                     {QStringLiteral("quantity"), 1},
                                     {QStringLiteral("unit_price"), 20}}}}});
        return d;
    }();
    return docs;
}

// The reference follows the id, so 9008 gives "EXP-9008", the same `ref_no` that demoDocuments()
// holds for that id.
QJsonObject demoExpense(qint64 id)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("ref_no"), QStringLiteral("EXP-%1").arg(id)},
                       {QStringLiteral("final_total"), QStringLiteral("42.00")},
                       {QStringLiteral("expense_for"), QStringLiteral("Coastal Foods")}};
}

Answer refusal(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("msg"), msg}});
}

} // namespace

// A document added here is looked up before the demo documents and the sales, so it hides either
// one under the same id. An empty object counts as not found and lets the lookup go on.
void BooksBackend::addOpenableDocument(qint64 id, const QJsonObject& document)
{
    m_openableDocuments.insert(id, document);
}

void BooksBackend::addExpense(qint64 id, const QJsonObject& expense)
{
    m_addedExpenses.insert(id, expense);
}

// The date must be written yyyy-MM-dd, because the delete check compares it as text with the first
// ten characters of the sale's date.
void BooksBackend::setClosingDate(const QString& ymd, const QString& password)
{
    m_closingDate = std::make_pair(ymd, password);
}

// Looks in a fixed order: deleted ids, stored sales, register sales, then the demo list. The
// deleted check comes first because deleting only records the id and leaves the sale where it was
// held. A stored sale wins over a register sale with the same id.
std::optional<QJsonObject> BooksBackend::saleFor(qint64 id) const
{
    if (m_deletedSales.contains(id)) {
        return std::nullopt;
    }
    if (const auto stored = m_storedSales.find(id); stored != m_storedSales.end()) {
        return stored->first;
    }
    // A register sale's id is its position plus one: id 1 is m_sales.at(0), and with three sales
    // id 3 is the last. Taking an entry out of m_sales would therefore renumber all the sales
    // after it.
    if (id >= 1 && id <= m_sales.size()) {
        QJsonObject sale = m_sales.at(int(id - 1));
        sale.insert(QStringLiteral("id"), id);
        return sale;
    }
    if (const auto list = demoListAnswer(QStringLiteral("sell"), {})) {
        for (const QJsonValue& row : list->toObject().value(QStringLiteral("data")).toArray()) {
            if (row.toObject().value(QStringLiteral("id")).toInteger() == id) {
                return row.toObject();
            }
        }
    }
    return std::nullopt;
}

// Returns nullopt for a path or method it does not answer itself. The path is matched first, then
// the method, then the sign-in, so a 401 is given only for requests this function would otherwise
// handle.
std::optional<Answer> BooksBackend::salesOpenAnswer(const QByteArray& method, const QString& path,
                                                    const QHttpServerRequest& request)
{
    // At most twelve digits are accepted, which always fit a qint64, so the conversion below
    // cannot overflow.
    static const QRegularExpression kShape(
        QStringLiteral("^(documents|expense|sell)/([0-9]{1,12})$"));
    const QRegularExpressionMatch m = kShape.match(path);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QString kind = m.captured(1);
    const qint64 id = m.captured(2).toLongLong();
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    // The whole Authorization header is the lookup key. An unknown header falls back to 0 and so
    // counts as not signed in.
    const bool signedIn = m_credentials.value(authorization).value(0, 0) != 0;

    if (kind == QStringLiteral("sell")) {
        if (method == "GET") {
            // A deleted sale is gone; the others are read as before.
            return m_deletedSales.contains(id)
                       ? std::optional<Answer>(refusal(404, QStringLiteral("Sale not found.")))
                       : std::nullopt;
        }
        if (method != "DELETE") {
            return std::nullopt;
        }
        if (!signedIn) {
            return Answer::json(401, QJsonObject{{QStringLiteral("message"),
                                                  QStringLiteral("Unauthenticated.")}});
        }
        // A sale deleted earlier is not found here, so a second DELETE gets 404 and does not
        // reverse the ledger again.
        const std::optional<QJsonObject> sale = saleFor(id);
        if (!sale) {
            return refusal(404, QStringLiteral("Sale not found."));
        }
        // Text in yyyy-MM-dd order sorts by day, so a plain string comparison is enough. A sale
        // dated on the closing day itself needs the password, one dated the day after does not,
        // and a sale without a date is not held back.
        if (m_closingDate) {
            const QString date =
                sale->value(QStringLiteral("transaction_date")).toString().left(10);
            const QString given = QString::fromUtf8(request.value("X-Closing-Password"));
            if (!date.isEmpty() && date <= m_closingDate->first &&
                given != m_closingDate->second) {
                return refusal(403, QStringLiteral("This invoice is dated on or before the "
                                                   "closing date. Enter the closing date "
                                                   "password to change it."));
            }
        }
        // Both changes come after every refusal, so a refused request leaves the sale and the
        // ledger untouched. The recorded id is what makes saleFor() stop finding the sale.
        m_deletedSales.append(id);
        ledger().reverseSale(id);
        // `success` is the string "1" here, while an opened document carries the boolean true.
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), QStringLiteral("1")},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("Sale deleted.")}});
    }
    if (method != "GET") {
        return std::nullopt;
    }
    if (!signedIn) {
        return Answer::json(401, QJsonObject{{QStringLiteral("message"),
                                              QStringLiteral("Unauthenticated.")}});
    }
    if (kind == QStringLiteral("expense")) {
        // An added expense comes first, so one added as 9008 or 9009 replaces the demo expense.
        QJsonObject expense = m_addedExpenses.value(id);
        if (expense.isEmpty() && (id == 9008 || id == 9009)) {
            expense = demoExpense(id);
        }
        if (expense.isEmpty()) {
            return refusal(404, QStringLiteral("Expense not found."));
        }
        // `data` is an array holding the one expense, whereas a document is answered as a plain
        // object.
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), QJsonArray{expense}}});
    }
    // Added documents come first, then the demo documents, then sales, each tried only while the
    // result is still empty. A sale with id 9001 would thus be hidden by the demo purchase.
    QJsonObject document = m_openableDocuments.value(id);
    if (document.isEmpty()) {
        document = demoDocuments().value(id);
    }
    if (document.isEmpty()) {
        if (const std::optional<QJsonObject> sale = saleFor(id)) {
            document = *sale;
            // The type is filled in only when the key is missing, so a sale that names its own
            // type keeps it.
            if (!document.contains(QStringLiteral("type"))) {
                document.insert(QStringLiteral("type"), QStringLiteral("sell"));
            }
        }
    }
    if (document.isEmpty()) {
        return refusal(404, QStringLiteral("Document not found."));
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("data"), document}});
}

} // namespace books
