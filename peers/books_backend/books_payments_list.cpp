// The recorded payments of business 1 as lists: GET payments (money received and paid in a
// period, with the period's totals in `meta`), DELETE payments/<id> (the payment goes, what it
// paid goes back on its documents and its journals are reversed) and GET retail/cheques (the
// payments made or taken by cheque, with the demo's post-dated cheques).

#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"
#include "books_backend/books_pay_bills.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace books {

namespace {

// Numbers are written with up to 15 significant digits, so 5001 gives "5001" and 149.5 gives
// "149.5". Null and missing values give an empty string, which the row code tests for when it
// looks for a name.
QString plText(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined()) {
        return {};
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble(), 'g', 15);
    }
    return v.toVariant().toString().trimmed();
}

// Writes cents as text with two decimals, so 7550 gives "75.50". The list answers read that text
// back into cents when they add up their totals.
QString plMoney(qint64 cents)
{
    return QString::number(double(cents) / 100.0, 'f', 2);
}

// Here success is the JSON value false, where the receipt routes send 0.
Answer plRefusal(int status, const QString& msg)
{
    return Answer::json(
        status, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}});
}

// The payment's day falls inside [start, end]; an empty bound leaves that side open.
bool inPeriod(const QString& paidOn, const QString& start, const QString& end)
{
    // Only the first ten characters are compared, so a payment taken at 10:00:00 on the last day
    // still falls inside. Comparing as text works because yyyy-MM-dd sorts in the order of the
    // days.
    const QString day = paidOn.left(10);
    return (start.isEmpty() || day >= start) && (end.isEmpty() || day <= end);
}

// Adds the part left as credit to what went on documents: a credit of 2000 with allocations of
// 5000 and 3000 gives 10000. A surcharge is not part of it.
qint64 allocatedCents(const ReceivedPayment& p)
{
    qint64 cents = p.creditCents;
    for (const auto& [doc, c] : p.allocations) {
        cents += c;
    }
    return cents;
}

} // namespace

// One list row of a payment; `in` for money received.
QJsonObject BooksBackend::paymentListRow(const ReceivedPayment& p, bool in)
{
    // The document reference comes from the first allocation alone, so a payment on three invoices
    // shows the number of one. It stays empty when there is no allocation or the document is not
    // found.
    QString docRef;
    QString party;
    if (!p.allocations.isEmpty()) {
        const qint64 doc = p.allocations.first().first;
        if (in) {
            // Open items is asked first and saleFor second, the same order the receipt page uses.
            std::optional<QJsonObject> sale = openItems().sale(doc);
            if (!sale) {
                sale = saleFor(doc);
            }
            if (sale) {
                docRef = plText(sale->value(QStringLiteral("invoice_no")));
                party = plText(sale->value(QStringLiteral("contact_name")));
                // A sale may carry the name directly or inside a contact object; the nested one is
                // used only when the direct one is empty.
                if (party.isEmpty()) {
                    party = plText(sale->value(QStringLiteral("contact"))
                                       .toObject()
                                       .value(QStringLiteral("name")));
                }
            }
        } else if (const auto bill = billBook().bill(doc)) {
            docRef = plText(bill->value(QStringLiteral("ref_no")));
        }
    }
    // A supplier's name comes from the payment's own contact id, so it does not depend on finding
    // the bill.
    if (!in) {
        party = billBook().supplierName(p.contactId.toInt());
    }
    // Only a payment held wholly as credit counts as on account. One with 100.00 on an invoice and
    // 20.00 left over is sent as "0".
    const bool onAccount = p.allocations.isEmpty() && p.creditCents > 0;
    // The cheque reference falls back to the card reference when there is no cheque number, so
    // other methods can show one too.
    return QJsonObject{
        {QStringLiteral("id"), p.id},
        {QStringLiteral("contact_id"), p.contactId},
        {QStringLiteral("contact_name"), party},
        {QStringLiteral("direction"), in ? QStringLiteral("in") : QStringLiteral("out")},
        {QStringLiteral("paid_on"), p.paidOn},
        {QStringLiteral("doc_ref"), docRef},
        {QStringLiteral("on_account"), onAccount ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("method"), p.method},
        {QStringLiteral("cheque_ref"), p.chequeNumber.isEmpty() ? p.cardReference : p.chequeNumber},
        {QStringLiteral("reference"), p.refNo},
        {QStringLiteral("note"), p.note},
        {QStringLiteral("amount"), plMoney(allocatedCents(p))}};
}

// These cheques are kept apart from the recorded payments, so they appear in retail/cheques but
// never in GET payments or its totals. The list is assigned whole, so calling this again replaces
// the cheques instead of doubling them.
void BooksBackend::addDemoPostDatedCheques()
{
    const QDate today = QDate::currentDate();
    const auto cheque = [&](const QString& number, int days, const QString& party,
                            const QString& ref, const QString& direction, const QString& amount) {
        return QJsonObject{
            {QStringLiteral("cheque_number"), number},
            {QStringLiteral("paid_on"), today.addDays(days).toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("party"), party},
            {QStringLiteral("ref_no"), ref},
            {QStringLiteral("location_name"), QStringLiteral("Main Street")},
            {QStringLiteral("direction"), direction},
            {QStringLiteral("amount"), amount}};
    };
    // The day counts run from today: two cheques fall 12 and 20 days ahead, and the third was
    // dated 6 days ago.
    m_demoCheques = {
        cheque(QStringLiteral("4410"), 12, QStringLiteral("Harbour Cafe"),
               QStringLiteral("INV-1042"), QStringLiteral("in"), QStringLiteral("100.00")),
        cheque(QStringLiteral("1003"), 20, QStringLiteral("Coastal Foods"),
               QStringLiteral("B-9103"), QStringLiteral("out"), QStringLiteral("40.00")),
        cheque(QStringLiteral("4388"), -6, QStringLiteral("Harbour Cafe"),
               QStringLiteral("INV-1031"), QStringLiteral("in"), QStringLiteral("75.50")),
    };
}

// Returns nullopt for a method and path it does not handle. Both GET lists are built from the same
// rows, already filtered by period and sorted, while DELETE ignores those rows and works on the
// stored payments by id.
std::optional<Answer> BooksBackend::paymentsListAnswer(const QByteArray& method,
                                                       const QString& path,
                                                       const QHttpServerRequest& request)
{
    static const QRegularExpression kRecord(QStringLiteral("^payments/(\\d+)$"));
    const QRegularExpressionMatch record = kRecord.match(path);
    const bool known = (method == "GET" && (path == QStringLiteral("payments") ||
                                            path == QStringLiteral("retail/cheques"))) ||
                       (method == "DELETE" && record.hasMatch());
    if (!known) {
        return std::nullopt;
    }
    const QUrlQuery query = request.query();
    const QString start = query.queryItemValue(QStringLiteral("start_date"));
    const QString end = query.queryItemValue(QStringLiteral("end_date"));
    // The page size is held between 1 and 200: 500 becomes 200, and a missing or unreadable value
    // reads as 0 and becomes 1.
    const int perPage = qBound(1, query.queryItemValue(QStringLiteral("per_page")).toInt(), 200);

    // Every live payment, newest first: received ones, then bill payments, by date.
    QList<QJsonObject> rows;
    // Replaced payments are skipped, so a voided or deleted one leaves both the list and the
    // totals.
    for (const ReceivedPayment& p : m_receivedPayments) {
        if (!p.replaced && inPeriod(p.paidOn, start, end)) {
            rows.append(paymentListRow(p, true));
        }
    }
    for (const BillPayment& p : m_billPayments) {
        if (!p.replaced && inPeriod(p.paidOn, start, end)) {
            rows.append(paymentListRow(p, false));
        }
    }
    // The sort is stable, so payments with the same paid_on keep the order they were added in,
    // received ones ahead of bill payments. The values compare as text, time of day included.
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return plText(a.value(QStringLiteral("paid_on"))) >
               plText(b.value(QStringLiteral("paid_on")));
    });

    if (method == "GET" && path == QStringLiteral("payments")) {
        qint64 received = 0;
        qint64 paid = 0;
        QJsonArray data;
        // Every row counts towards the totals, even after the page is full. With per_page 1 and
        // receipts of 100.00 and 40.00, one row is sent but received is "140.00".
        for (const QJsonObject& row : rows) {
            const qint64 cents =
                qint64(std::llround(plText(row.value(QStringLiteral("amount"))).toDouble() * 100));
            (row.value(QStringLiteral("direction")).toString() == QStringLiteral("in") ? received
                                                                                       : paid) +=
                cents;
            if (data.size() < perPage) {
                data.append(row);
            }
        }
        return Answer::json(
            200, QJsonObject{{QStringLiteral("data"), data},
                             {QStringLiteral("meta"),
                              QJsonObject{{QStringLiteral("received"), plMoney(received)},
                                          {QStringLiteral("paid"), plMoney(paid)}}}});
    }

    if (method == "GET") {
        // retail/cheques: cheque payments of the window, optionally of one direction.
        const QString direction = query.queryItemValue(QStringLiteral("direction"));
        QList<QJsonObject> cheques;
        for (const QJsonObject& row : rows) {
            // The method has to be exactly "cheque". The period was already applied when the rows
            // were built, so only the demo cheques below need their own check.
            if (row.value(QStringLiteral("method")).toString() == QStringLiteral("cheque")) {
                cheques.append(QJsonObject{
                    {QStringLiteral("cheque_number"), row.value(QStringLiteral("cheque_ref"))},
                    {QStringLiteral("paid_on"), row.value(QStringLiteral("paid_on"))},
                    {QStringLiteral("party"), row.value(QStringLiteral("contact_name"))},
                    {QStringLiteral("invoice_no"), row.value(QStringLiteral("doc_ref"))},
                    {QStringLiteral("location_name"), QStringLiteral("Main Street")},
                    {QStringLiteral("direction"), row.value(QStringLiteral("direction"))},
                    {QStringLiteral("amount"), row.value(QStringLiteral("amount"))}});
            }
        }
        // Demo cheques are added after the sorted payments and not merged by date, so a small page
        // fills with recorded payments first.
        for (const QJsonObject& c : m_demoCheques) {
            if (inPeriod(c.value(QStringLiteral("paid_on")).toString(), start, end)) {
                cheques.append(c);
            }
        }
        qint64 in = 0;
        qint64 out = 0;
        QJsonArray data;
        for (const QJsonObject& c : cheques) {
            const bool received = c.value(QStringLiteral("direction")).toString() == "in";
            // An empty direction keeps both sides, "in" keeps money received, and any other text
            // keeps money paid. Skipped cheques do not reach the totals, so asking for "in" leaves
            // the out total at "0.00".
            if (!direction.isEmpty() && (direction == QStringLiteral("in")) != received) {
                continue;
            }
            const qint64 cents =
                qint64(std::llround(plText(c.value(QStringLiteral("amount"))).toDouble() * 100));
            (received ? in : out) += cents;
            // The cap limits the rows sent but not the sums, as in the payments list.
            if (data.size() < perPage) {
                data.append(c);
            }
        }
        return Answer::json(200, QJsonObject{{QStringLiteral("data"), data},
                                             {QStringLiteral("totals"),
                                              QJsonObject{{QStringLiteral("in"), plMoney(in)},
                                                          {QStringLiteral("out"), plMoney(out)}}}});
    }

    // DELETE payments/<id>: what the payment paid goes back on its documents.
    const qint64 id = record.captured(1).toLongLong();
    // Received payments are searched before bill payments, as the receipt page does, so the same
    // id leads both to the same payment.
    for (ReceivedPayment& p : m_receivedPayments) {
        if (p.id == id && !p.replaced) {
            // What it paid on an open-items sale goes back on it as a returned line; elsewhere a
            // replaced payment no longer counts on its documents' payment lines.
            for (const auto& [doc, cents] : p.allocations) {
                if (openItems().sale(doc)) {
                    openItems().addPayment(doc,
                                           QJsonObject{{QStringLiteral("amount"), plMoney(cents)},
                                                       {QStringLiteral("is_return"), 1},
                                                       {QStringLiteral("method"), p.method},
                                                       {QStringLiteral("payment_id"), p.id}});
                }
            }
            // The flag keeps the payment in its list but hides it from later searches, so a second
            // DELETE ends in the 404 below and gives nothing back twice.
            p.replaced = true;
            // The journals are reversed with today's date under the payment's own reference.
            reversePaymentJournals(ledger(), p.journalIds, p.refNo, QDate::currentDate());
            return Answer::json(
                200, QJsonObject{{QStringLiteral("success"), true},
                                 {QStringLiteral("msg"), QStringLiteral("Payment deleted.")}});
        }
    }
    for (BillPayment& p : m_billPayments) {
        if (p.id == id && !p.replaced) {
            for (const auto& [billId, cents] : p.allocations) {
                // The bill owes the paid cents again: one of 250.00 with 100.00 paid goes from
                // owing 150.00 back to 250.00.
                billBook().restore(billId, cents);
            }
            p.replaced = true;
            reversePaymentJournals(ledger(), p.journalIds, p.refNo, QDate::currentDate());
            return Answer::json(
                200, QJsonObject{{QStringLiteral("success"), true},
                                 {QStringLiteral("msg"), QStringLiteral("Payment deleted.")}});
        }
    }
    // Reached when neither list has a live payment of that id, whether it was never recorded or
    // has already been voided or deleted.
    return plRefusal(404, QStringLiteral("Payment not found."));
}

} // namespace books
