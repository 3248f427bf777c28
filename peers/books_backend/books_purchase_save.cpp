// Supplier documents written by the purchase editor: bills and purchase orders made and changed,
// and the orders listed back.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <cmath>

namespace books {

namespace {

// Creates and updates bills and purchase orders in the map behind purchaseDocuments(), and lists
// the orders page by page. purchaseSaveAnswer routes a request by method and path; creates and
// updates both pass the body to applyPurchaseBody, which recomputes lines, tax and total, and then
// stamp the document. Creates can be replayed under an idempotency key, and their answers can be
// delayed or dropped on request. The counters for document ids, line ids and stamps are members,
// so they carry on from one request to the next.
const QString kBill = QStringLiteral("purchase");
const QString kOrder = QStringLiteral("purchase_order");

// Accepts a JSON number or a numeric string, since the demo documents hold money as text such as
// "1.1000". Missing, null, unreadable and non-finite text all count as 0, so callers need no error
// path.
double numberOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool ok = false;
    const double d = v.toVariant().toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// Ids may arrive as 12 or "12". A missing or unreadable one becomes 0, which the tax code below
// treats as no rate. The value passes through a double, so it is exact up to 2^53.
qint64 idOf(const QJsonValue& v)
{
    return qint64(std::llround(numberOf(v)));
}

// Rounds to the nearest cent, halves away from zero: 12.346 becomes 12.35.
double cents(double v)
{
    return std::round(v * 100) / 100;
}

Answer refusal(int status, const QString& msg)
{
    return Answer::json(status,
                        QJsonObject{{QStringLiteral("success"), 0}, {QStringLiteral("msg"), msg}});
}

// The overpaid key appears at the top level just when a value is passed, so its presence alone
// signals an overpayment.
Answer saved(const QJsonObject& data, const QString& msg, std::optional<double> overpaid = {})
{
    QJsonObject body{{QStringLiteral("success"), 1},
                     {QStringLiteral("msg"), msg},
                     {QStringLiteral("data"), data}};
    if (overpaid) {
        body.insert(QStringLiteral("overpaid"), *overpaid);
    }
    return Answer::json(200, body);
}

// The tax rates of the catalogue by id: their percentages.
QHash<qint64, double> taxPercents(const Catalogue& catalogue)
{
    QHash<qint64, double> out;
    const std::optional<QJsonValue> answer = catalogue.json(QStringLiteral("tax"), {}, 1);
    QJsonArray rows;
    // The catalogue's answer is read in two shapes: an object with the rows under data, or an
    // array whose first element has them under result. With neither, the map stays empty and each
    // tax works out at 0 percent.
    if (answer && answer->isObject()) {
        rows = answer->toObject().value(QStringLiteral("data")).toArray();
    } else if (answer) {
        rows = answer->toArray().first().toObject().value(QStringLiteral("result")).toArray();
    }
    for (const QJsonValue& v : rows) {
        out.insert(idOf(v[QStringLiteral("id")]), numberOf(v[QStringLiteral("amount")]));
    }
    return out;
}

} // namespace

// Affects the next count stored creates. A negative delay drops the answer; zero or more sends it
// that many milliseconds late. The document is saved in both cases, which lets a client's retry be
// exercised.
void BooksBackend::losePurchaseCreateAnswers(int count, int delayMs)
{
    m_lostPurchaseCreates = count;
    m_lostPurchaseDelayMs = delayMs;
}

// Returns copies in ascending id order, as the map is sorted by key. To change a stored document,
// use the overload without arguments, which hands out the map itself.
QList<QJsonObject> BooksBackend::purchaseDocuments(const QString& type)
{
    QList<QJsonObject> out;
    for (const QJsonObject& doc : purchaseDocuments()) {
        if (doc.value(QStringLiteral("type")).toString() == type) {
            out.append(doc);
        }
    }
    return out;
}

std::optional<QJsonObject> BooksBackend::purchaseDocument(qint64 id)
{
    const QMap<qint64, QJsonObject>& docs = purchaseDocuments();
    const auto it = docs.find(id);
    return it == docs.end() ? std::nullopt : std::optional<QJsonObject>(*it);
}

// Stores the document under its own id, replacing one already there, and keeps an updated_at that
// the caller supplied. The next id is raised past it, so adding 90000 makes later creates start at
// 90001 or higher.
void BooksBackend::addPurchaseDocument(QJsonObject doc)
{
    const qint64 id = idOf(doc.value(QStringLiteral("id")));
    if (!doc.contains(QStringLiteral("updated_at"))) {
        doc.insert(QStringLiteral("updated_at"), nextPurchaseStamp());
    }
    purchaseDocuments().insert(id, doc);
    m_nextPurchaseId = qMax(m_nextPurchaseId, id + 1);
}

QString BooksBackend::nextPurchaseStamp()
{
    // Each write gets a later stamp, however quickly writes follow one another.
    static const QDateTime base(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    // The counter goes up before use, so from 0 the first stamp is 2026-01-01 08:00:01. Stamps
    // count writes and do not follow the clock; purchaseUpdate compares them to notice a change in
    // between.
    return base.addSecs(++m_purchaseStamps).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The request's lines and money applied to a stored document: its `purchase_lines`, goods,
// tax, discount, shipping, expense lines and `final_total`.
void BooksBackend::applyPurchaseBody(QJsonObject& doc, const QJsonObject& body)
{
    static const QStringList kHeader{QStringLiteral("contact_id"),
                                     QStringLiteral("transaction_date"),
                                     QStringLiteral("ref_no"),
                                     QStringLiteral("additional_notes"),
                                     QStringLiteral("status"),
                                     QStringLiteral("shipping_details"),
                                     QStringLiteral("project_id"),
                                     QStringLiteral("class_id"),
                                     QStringLiteral("pay_term_number"),
                                     QStringLiteral("pay_term_type"),
                                     QStringLiteral("expected_delivery_date"),
                                     QStringLiteral("location_id"),
                                     QStringLiteral("discount_type")};
    // A header key missing from the body keeps its stored value. Lines, expense lines, discount
    // amount and shipping below work the other way: they are replaced on each call, and leaving
    // them out empties or zeroes them.
    for (const QString& key : kHeader) {
        if (body.contains(key)) {
            doc.insert(key, body.value(key));
        }
    }
    const QHash<qint64, double> pct = taxPercents(*m_catalogue);
    QJsonArray lines;
    double goods = 0;
    double tax = 0;
    for (const QJsonValue& v : body.value(QStringLiteral("products")).toArray()) {
        const QJsonObject p = v.toObject();
        const double qty = numberOf(p.value(QStringLiteral("quantity")));
        const double list = numberOf(p.value(QStringLiteral("purchase_price")));
        const double off = numberOf(p.value(QStringLiteral("discount_amount")));
        const bool percentOff =
            p.value(QStringLiteral("discount_type")).toString() == QLatin1String("percentage");
        double net = list;
        if (off > 0 && list > 0) {
            // A percentage is held between 0 and 100, and a fixed discount cannot take the price
            // below zero. 10 percent off 1.10 gives 0.99; 1.01 off 10.00 gives 8.99; 12.00 off
            // 10.00 gives 0.
            net = percentOff ? list * (100 - qBound(0.0, off, 100.0)) / 100 : qMax(0.0, list - off);
        }
        const qint64 taxId = idOf(p.value(QStringLiteral("tax_rate_id")));
        // This is the tax on one unit, left unrounded; the quantity is applied when it is added to
        // the document's tax. At 12 percent, 0.99 carries 0.1188, and 24 units add 2.8512.
        const double lineTax = net * pct.value(taxId, 0) / 100;
        goods += qty * net;
        tax += qty * lineTax;
        // A line sent with its id keeps it, so it stays the same line across an update. One
        // without takes the next number from the counter.
        const qint64 lineId = p.contains(QStringLiteral("purchase_line_id"))
                                  ? idOf(p.value(QStringLiteral("purchase_line_id")))
                                  : ++m_nextPurchaseLineId;
        // Starting from the request's line keeps keys this method does not handle. The meaning of
        // purchase_price changes on the way: the request sends the list price, while the stored
        // line holds the net price there and the list price in pp_without_discount.
        QJsonObject line = p;
        line.insert(QStringLiteral("id"), lineId);
        line.insert(QStringLiteral("purchase_price"), net);
        line.insert(QStringLiteral("pp_without_discount"), list);
        // Worked out from the two prices, so a fixed discount also gets a percentage: 10.00 down
        // to 8.99 is 10.1. The guard avoids dividing by a zero list price.
        line.insert(QStringLiteral("discount_percent"),
                    list > 0 ? cents((list - net) / list * 100) : 0.0);
        line.insert(QStringLiteral("tax_id"), taxId > 0 ? QJsonValue(taxId) : QJsonValue());
        line.insert(QStringLiteral("item_tax"), lineTax);
        lines.append(line);
    }
    QJsonArray accountLines;
    double expenses = 0;
    // Expense lines are stored as received. Their amounts are summed apart from the goods, because
    // the document discount below is measured against goods alone.
    for (const QJsonValue& v : body.value(QStringLiteral("account_lines")).toArray()) {
        const QJsonObject a = v.toObject();
        const double amount = numberOf(a.value(QStringLiteral("amount")));
        expenses += amount;
        tax += amount * pct.value(idOf(a.value(QStringLiteral("tax_rate_id"))), 0) / 100;
        accountLines.append(a);
    }
    const double entered = numberOf(body.value(QStringLiteral("discount_amount")));
    // A percentage is taken of the goods and rounded to cents. A fixed discount is capped at the
    // goods when there are some, so 60 off goods of 50 takes 50; without goods it counts in full
    // against the other charges.
    const double discount =
        body.value(QStringLiteral("discount_type")).toString() == QLatin1String("percentage")
            ? cents(goods * qBound(0.0, entered, 100.0) / 100)
            : qMin(entered, goods > 0 ? goods : entered);
    const double shipping = numberOf(body.value(QStringLiteral("shipping_charges")));
    tax += shipping * pct.value(idOf(body.value(QStringLiteral("shipping_tax_rate_id"))), 0) / 100;
    doc.insert(QStringLiteral("purchase_lines"), lines);
    doc.insert(QStringLiteral("account_lines"), accountLines);
    // Keeps the discount as entered, not the money it took off, so 10 percent is stored as 10 and
    // can be shown in the editor again.
    doc.insert(QStringLiteral("discount_amount"), entered);
    doc.insert(QStringLiteral("shipping_charges"), shipping);
    doc.insert(QStringLiteral("shipping_tax_id"),
               body.value(QStringLiteral("shipping_tax_rate_id")));
    doc.insert(QStringLiteral("tax_amount"), cents(tax));
    // Uses the unrounded tax and rounds once at the end. Goods 50, discount 5, shipping 10, tax 6
    // and expenses 4 give 65. A sum below zero is stored as 0.
    doc.insert(QStringLiteral("final_total"),
               cents(qMax(0.0, goods - discount + shipping + tax + expenses)));
    // An empty code clears both currency and rate, while a body without the key leaves the stored
    // pair alone.
    if (body.contains(QStringLiteral("foreign_currency"))) {
        const QString code = body.value(QStringLiteral("foreign_currency")).toString();
        doc.insert(QStringLiteral("fc_currency"), code.isEmpty() ? QJsonValue() : QJsonValue(code));
        doc.insert(QStringLiteral("fc_rate"),
                   code.isEmpty() ? QJsonValue() : body.value(QStringLiteral("exchange_rate")));
    }
}

// Adds up payments whether their amounts are numbers or text. A document without payment_lines
// counts as 0 paid.
double BooksBackend::paidOn(const QJsonObject& doc)
{
    double paid = 0;
    for (const QJsonValue& v : doc.value(QStringLiteral("payment_lines")).toArray()) {
        paid += numberOf(v[QStringLiteral("amount")]);
    }
    return cents(paid);
}

std::optional<Answer> BooksBackend::purchaseSaveAnswer(const QByteArray& method,
                                                       const QString& path,
                                                       const QHttpServerRequest& request)
{
    const bool createBill = path == QStringLiteral("purchases");
    const bool createOrder = path == QStringLiteral("purchase-orders");
    const QStringList parts = path.split(QLatin1Char('/'));
    // Matches exactly three parts, such as purchases/12/update; the first part later decides
    // between bill and order.
    const bool update =
        parts.size() == 3 && parts[2] == QStringLiteral("update") &&
        (parts[0] == QStringLiteral("purchases") || parts[0] == QStringLiteral("purchase-orders"));
    if (method == "GET" && createOrder) {
        return purchaseOrderList(request.query());
    }
    if (method != "POST" || !(createBill || createOrder || update)) {
        return std::nullopt;
    }
    const QJsonDocument parsed = QJsonDocument::fromJson(request.body());
    if (!parsed.isObject()) {
        return refusal(422, QStringLiteral("The request is not a JSON object."));
    }
    const QJsonObject body = parsed.object();
    if (update) {
        // An id that is not a number becomes 0 through idOf and is looked up like the rest.
        // Updates leave here, so idempotency keys and lost answers concern creates alone.
        return purchaseUpdate(parts[0] == QStringLiteral("purchases") ? kBill : kOrder,
                              idOf(QJsonValue(parts[1])), body);
    }
    // A create's key stands for its first recorded answer, whatever comes under it again.
    const QString key =
        path + QLatin1Char('|') + QString::fromUtf8(request.value("Idempotency-Key"));
    // The path is part of the key, so one key used for a bill and for an order does not clash. The
    // lookup comes before validation: otherwise a repeated bill would meet its own first copy in
    // the duplicate check and get a 409.
    const bool keyed = !request.value("Idempotency-Key").isEmpty();
    if (keyed && m_purchaseKeys.contains(key)) {
        return m_purchaseKeys.value(key);
    }
    const QString contact = body.value(QStringLiteral("contact_id")).toVariant().toString();
    if (contact.trimmed().isEmpty()) {
        return refusal(422, QStringLiteral("A vendor is required."));
    }
    const QString ref = body.value(QStringLiteral("ref_no")).toString().trimmed();
    // A bill is a duplicate when the same vendor has one with the same number, ignoring case.
    // Blank numbers, orders and requests with allow_duplicate_ref skip the check. Contacts are
    // compared as text, so 5 and "5" are the same vendor.
    if (createBill && !ref.isEmpty() &&
        !body.value(QStringLiteral("allow_duplicate_ref")).toBool()) {
        for (const QJsonObject& doc : purchaseDocuments(kBill)) {
            if (doc.value(QStringLiteral("ref_no")).toString().compare(ref, Qt::CaseInsensitive) ==
                    0 &&
                doc.value(QStringLiteral("contact_id")).toVariant().toString() == contact) {
                return refusal(409, QStringLiteral("Bill ") + ref +
                                        QStringLiteral(" was already entered for this vendor."));
            }
        }
    }
    // Documents can be in the map without having moved the counter, as the demo ones are, so it is
    // raised past the highest key. lastKey must not be called on an empty map.
    if (!purchaseDocuments().isEmpty()) {
        m_nextPurchaseId = qMax(m_nextPurchaseId, purchaseDocuments().lastKey() + 1);
    }
    const qint64 id = m_nextPurchaseId++;
    QJsonObject doc{{QStringLiteral("id"), id},
                    {QStringLiteral("type"), createBill ? kBill : kOrder},
                    {QStringLiteral("status"),
                     createBill ? QStringLiteral("received") : QStringLiteral("ordered")}};
    applyPurchaseBody(doc, body);
    // Has to follow applyPurchaseBody, which copies the raw ref_no from the body. This puts the
    // trimmed number over it or, when blank, one made from the id, such as B-120 or PO-120.
    doc.insert(QStringLiteral("ref_no"),
               !ref.isEmpty() ? ref
                              : (createBill ? QStringLiteral("B-") : QStringLiteral("PO-")) +
                                    QString::number(id));
    QJsonArray payments;
    for (const QJsonValue& v : body.value(QStringLiteral("payment")).toArray()) {
        payments.append(v);
    }
    // Payments are taken from the body on create alone. applyPurchaseBody does not touch them, so
    // an update keeps what was paid.
    doc.insert(QStringLiteral("payment_lines"), payments);
    doc.insert(QStringLiteral("updated_at"), nextPurchaseStamp());
    purchaseDocuments().insert(id, doc);
    const Answer answer =
        saved(QJsonObject{{QStringLiteral("id"), id},
                          {QStringLiteral("ref_no"), doc.value(QStringLiteral("ref_no"))}},
              createBill ? QStringLiteral("Purchase recorded") : QStringLiteral("PO created"));
    // Recorded before the answer may be lost below, so a retry under the same key gets the plain
    // answer and no second document. Refusals return earlier and are not recorded, which lets a
    // corrected request reuse its key.
    if (keyed) {
        m_purchaseKeys.insert(key, answer);
    }
    if (m_lostPurchaseCreates > 0) {
        --m_lostPurchaseCreates;
        return m_lostPurchaseDelayMs < 0 ? answer.lost() : answer.after(m_lostPurchaseDelayMs);
    }
    return answer;
}

Answer BooksBackend::purchaseUpdate(const QString& type, qint64 id, const QJsonObject& body)
{
    QMap<qint64, QJsonObject>& docs = purchaseDocuments();
    auto it = docs.find(id);
    // The type must match the path, so an order's id sent to the bill route is answered as not
    // found.
    if (it == docs.end() || it->value(QStringLiteral("type")).toString() != type) {
        return refusal(404, type == kBill ? QStringLiteral("Bill not found.")
                                          : QStringLiteral("Purchase order not found."));
    }
    const QString expected = body.value(QStringLiteral("expected_updated_at")).toString();
    // The caller sends back the stamp it read, and a different stored stamp means another write
    // came between. Without an expected stamp the check is skipped. It has to come before
    // applyPurchaseBody, which alters the stored document directly.
    if (!expected.isEmpty() && expected != it->value(QStringLiteral("updated_at")).toString()) {
        return refusal(409, QStringLiteral("This bill was changed by someone else since you "
                                           "opened it — open it again to see the changes."));
    }
    applyPurchaseBody(*it, body);
    it->insert(QStringLiteral("updated_at"), nextPurchaseStamp());
    const QJsonObject data{
        {QStringLiteral("id"), id},
        {QStringLiteral("ref_no"), it->value(QStringLiteral("ref_no"))},
        {QStringLiteral("final_total"), it->value(QStringLiteral("final_total"))}};
    if (type == kBill) {
        // A paid bill now below its payments leaves the difference as the vendor's credit.
        const double over = paidOn(*it) - it->value(QStringLiteral("final_total")).toDouble();
        // The half cent absorbs floating-point noise. With 100 paid and a new total of 80, 20 is
        // reported both inside data and beside it.
        if (over > 0.005) {
            QJsonObject withOver = data;
            withOver.insert(QStringLiteral("overpaid"), cents(over));
            return saved(withOver, QStringLiteral("Purchase updated"), cents(over));
        }
        return saved(data, QStringLiteral("Purchase updated"));
    }
    return saved(data, QStringLiteral("PO updated"));
}

Answer BooksBackend::purchaseOrderList(const QUrlQuery& query)
{
    const QString start = query.queryItemValue(QStringLiteral("start_date"));
    const QString end = query.queryItemValue(QStringLiteral("end_date"));
    const QString status = query.queryItemValue(QStringLiteral("status"));
    // A missing or unreadable number converts to 0 and is raised to 1, so a request without
    // per_page gets one row per page.
    const int perPage = qMax(1, query.queryItemValue(QStringLiteral("per_page")).toInt());
    const int page = qMax(1, query.queryItemValue(QStringLiteral("page")).toInt());
    QJsonArray matching;
    for (const QJsonObject& doc : purchaseDocuments(kOrder)) {
        // The first ten characters are the yyyy-MM-dd date, which sorts correctly as text.
        // Dropping the time makes the end date inclusive.
        const QString day = doc.value(QStringLiteral("transaction_date")).toString().left(10);
        if ((!start.isEmpty() && day < start) || (!end.isEmpty() && day > end) ||
            (!status.isEmpty() && doc.value(QStringLiteral("status")).toString() != status)) {
            continue;
        }
        matching.append(doc);
    }
    QJsonArray rows;
    // Page 3 at 10 per page starts at index 20. A page past the end gives no rows, while total
    // still counts every match.
    for (int i = (page - 1) * perPage; i < matching.size() && rows.size() < perPage; ++i) {
        rows.append(matching.at(i));
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("data"),
                                          QJsonObject{{QStringLiteral("data"), rows},
                                                      {QStringLiteral("total"), matching.size()},
                                                      {QStringLiteral("current_page"), page}}}});
}

} // namespace books
