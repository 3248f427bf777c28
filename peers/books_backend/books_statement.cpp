// A customer's statement of account (GET accounting/statement), in the two shapes the program
// asks for: every transaction of a period with its running balance ("balance_forward"), or
// what is still open document by document ("open_item"). Amounts are added in whole cents.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_open_items.h"

#include <QDate>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <cmath>

namespace books {

namespace {

// Takes a number or a numeric string; null and unreadable text give 0. Rounding matters because a
// decimal amount is rarely exact in binary: 19.99 * 100.0 comes out just under 1999, and a plain
// cast would lose a cent.
qint64 stCents(const QJsonValue& v)
{
    const double d = v.isString() ? v.toString().toDouble() : v.toDouble();
    return std::llround(d * 100.0);
}

// Brings ids and flags to one form, so 1 and "1" both compare equal to "1". A JSON null and the
// word "null" both become the empty string.
QString stText(const QJsonValue& v)
{
    if (v.isDouble()) {
        return QString::number(v.toInteger());
    }
    const QString t = v.toString().trimmed();
    return t == QLatin1String("null") ? QString() : t;
}

// Used only when a figure is written to the answer; sums and comparisons stay in whole cents and
// therefore exact.
double stMoney(qint64 cents)
{
    return double(cents) / 100.0;
}

// Keeps the first ten characters, so "2024-03-05 14:20:00" reads as 5 March 2024. Text that does
// not read gives an invalid date, which callers must allow for.
QDate stDay(const QJsonValue& v)
{
    return QDate::fromString(v.toString().left(10), QStringLiteral("yyyy-MM-dd"));
}

// One movement on the customer's account.
struct Movement {
    QDate date;
    int order = 0; // documents before the payments of the same day
    QString label;
    QString reference;
    QString method;
    // A charge raises what the customer owes and a credit lowers it. Both are in cents, and a
    // movement fills one of them and leaves the other 0.
    qint64 charge = 0;
    qint64 credit = 0;
};

// One document with something still open.
struct Open {
    QDate date;
    QString label;
    QString reference;
    qint64 total = 0;
    qint64 paid = 0;
    // Signed: total less paid for invoices and charges, negative for a credit, so adding up due
    // nets the credits against the debts.
    qint64 due = 0;
    bool ages = true; // credits count as current
};

// Olivia Martin's invoice settled by cheque, shown by the statement only (it leaves nothing
// open, so the payment screens never see it).
constexpr qint64 kChequeInvoiceCents = 8000;
// Both ages count back from today, and the invoice must stay the older one so that the balance
// rises by 80.00 before the cheque brings it down again.
constexpr int kChequeInvoiceDaysAgo = 50;
constexpr int kChequePaidDaysAgo = 40;

// The pair goes into the movements and not into the open documents. It nets to zero, so it leaves
// the closing balance unchanged once both dates are on or before the end date.
QList<Movement> demoSettled(int contact)
{
    if (contact != openitems::kAgedCustomer) {
        return {};
    }
    const QDate today = QDate::currentDate();
    return {Movement{today.addDays(-kChequeInvoiceDaysAgo), 0, QStringLiteral("Invoice"),
                     QStringLiteral("INV-8108"), QString(), kChequeInvoiceCents, 0},
            Movement{today.addDays(-kChequePaidDaysAgo), 1, QStringLiteral("Payment"),
                     QStringLiteral("1042"), QStringLiteral("cheque"), 0, kChequeInvoiceCents}};
}

Answer stRefused(const QString& msg)
{
    return Answer::json(
        422, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}});
}

} // namespace

std::optional<Answer> BooksBackend::statementAnswer(const QByteArray& method, const QString& path,
                                                    const QHttpServerRequest& request)
{
    if (method != "GET" || path != QStringLiteral("accounting/statement")) {
        return std::nullopt;
    }
    const QUrlQuery query = request.query();
    bool whole = false;
    // A missing or non-numeric value leaves whole false, so it is refused in the same way as zero
    // or a negative id.
    const int contact = query.queryItemValue(QStringLiteral("contact_id")).toInt(&whole);
    if (!whole || contact <= 0) {
        return stRefused(QStringLiteral("contact_id is required"));
    }
    const QString shape = query.queryItemValue(QStringLiteral("shape"));
    // The shape only picks which result is sent. Both sets of rows are worked out below, because
    // the ageing is part of either answer and is compared with the running balance.
    const bool forward = shape == QLatin1String("balance_forward");
    if (!forward && shape != QLatin1String("open_item")) {
        return stRefused(QStringLiteral("shape must be balance_forward or open_item"));
    }
    const QDate end = QDate::fromString(query.queryItemValue(QStringLiteral("end_date")),
                                        QStringLiteral("yyyy-MM-dd"));
    // The end must be known to be valid before the start is read, since a missing or unreadable
    // start is not refused but set to one year before the end.
    if (!end.isValid()) {
        return stRefused(QStringLiteral("end_date must be yyyy-MM-dd"));
    }
    QDate start = QDate::fromString(query.queryItemValue(QStringLiteral("start_date")),
                                    QStringLiteral("yyyy-MM-dd"));
    if (!start.isValid()) {
        start = end.addYears(-1);
    }

    const QString contactText = QString::number(contact);
    OpenItems& book = openItems();
    QList<Movement> moves = demoSettled(contact);
    QList<Open> open;
    for (const QJsonValue& v : book.salesPage({{QStringLiteral("contact_id"), contactText}})) {
        const QJsonObject sale = v.toObject();
        // Drafts and suspended sales are not owed. Skipping here also leaves out their payment
        // lines, so neither side of such a sale reaches the balance.
        if (sale.value(QStringLiteral("status")).toString() == QLatin1String("draft") ||
            stText(sale.value(QStringLiteral("is_suspend"))) == QLatin1String("1")) {
            continue;
        }
        const QDate date = stDay(sale.value(QStringLiteral("transaction_date")));
        const QString number = stText(sale.value(QStringLiteral("invoice_no")));
        const qint64 total = stCents(sale.value(QStringLiteral("final_total")));
        // The invoice enters at its full total; each payment line is a movement of its own, so
        // subtracting payments here would count them twice.
        moves.append({date, 0, QStringLiteral("Invoice"), number, QString(), total, 0});
        qint64 settled = 0;
        for (const QJsonValue& l : sale.value(QStringLiteral("payment_lines")).toArray()) {
            const QJsonObject line = l.toObject();
            const qint64 amount = stCents(line.value(QStringLiteral("amount")));
            // A refund hands money back, so it is a charge on the account and reduces what is
            // settled. An invoice of 100.00 with 60.00 paid and 10.00 refunded has 5000 cents
            // settled and 5000 still due.
            const bool refund =
                stText(line.value(QStringLiteral("is_return"))) == QLatin1String("1");
            const QDate paidOn = stDay(line.value(QStringLiteral("paid_on")));
            // A payment with no readable date falls on the invoice's day, and its order of 1 still
            // places it after the invoice.
            moves.append({paidOn.isValid() ? paidOn : date, 1,
                          refund ? QStringLiteral("Refund") : QStringLiteral("Payment"),
                          stText(line.value(QStringLiteral("cheque_number"))),
                          stText(line.value(QStringLiteral("method"))), refund ? amount : 0,
                          refund ? 0 : amount});
            settled += refund ? -amount : amount;
        }
        // Fully paid and overpaid invoices are left out of the open list, though their movements
        // remain.
        if (total - settled > 0 && date <= end) {
            open.append({date, QStringLiteral("Invoice"), number, total, settled, total - settled});
        }
    }
    for (const QJsonValue& v : book.journalCharges(contactText, QStringLiteral("customer"))) {
        const QJsonObject c = v.toObject();
        const QDate date = stDay(c.value(QStringLiteral("date")));
        const QString ref = stText(c.value(QStringLiteral("ref_no")));
        const qint64 total = stCents(c.value(QStringLiteral("total")));
        const qint64 applied = stCents(c.value(QStringLiteral("applied")));
        // Only the unapplied part moves the balance, as no separate payment row is added for the
        // rest: a 50.00 charge with 20.00 applied counts as 30.00. The open row still shows total
        // and applied apart.
        moves.append({date, 0, QStringLiteral("Charge"), ref, QString(), total - applied, 0});
        if (date <= end) {
            open.append({date, QStringLiteral("Charge"), ref, total, applied, total - applied});
        }
    }
    for (const QJsonValue& v : book.openCredits(contactText)) {
        const QJsonObject c = v.toObject();
        const QDate date = stDay(c.value(QStringLiteral("date")));
        const QString ref = stText(c.value(QStringLiteral("ref_no")));
        const qint64 remaining = stCents(c.value(QStringLiteral("remaining")));
        const QString label =
            c.value(QStringLiteral("kind")).toString() == QLatin1String("credit_note")
                ? QStringLiteral("Credit note")
                : QStringLiteral("Credit");
        // Just what remains of the credit is entered, as a credit here and as a negative amount in
        // the open list. The final false keeps it out of the overdue buckets.
        moves.append({date, 0, label, ref, QString(), 0, remaining});
        if (date <= end) {
            open.append({date, label, ref, -remaining, 0, -remaining, false});
        }
    }

    // Ageing of what is open at the end date, by days past the document date.
    std::array<qint64, 5> buckets{0, 0, 0, 0, 0};
    QJsonArray openRows;
    // The open rows carry no running balance, so the order of documents sharing a date does not
    // matter to the figures.
    std::sort(open.begin(), open.end(),
              [](const Open& a, const Open& b) { return a.date < b.date; });
    for (const Open& o : open) {
        const qint64 days = o.ages ? o.date.daysTo(end) : 0;
        // The upper edges belong to the younger bucket: 30 days is 1_30, 31 is 31_60, 90 is 61_90
        // and 91 is over_90. A credit has 0 days and so reduces the current bucket.
        const int bucket = days <= 0 ? 0 : days <= 30 ? 1 : days <= 60 ? 2 : days <= 90 ? 3 : 4;
        buckets[bucket] += o.due;
        openRows.append(QJsonObject{{QStringLiteral("date"), o.date.toString(Qt::ISODate)},
                                    {QStringLiteral("due_date"), o.date.toString(Qt::ISODate)},
                                    {QStringLiteral("label"), o.label},
                                    {QStringLiteral("reference"), o.reference},
                                    {QStringLiteral("total"), stMoney(o.total)},
                                    {QStringLiteral("paid"), stMoney(o.paid)},
                                    {QStringLiteral("amount"), stMoney(o.due)},
                                    {QStringLiteral("days_overdue"), double(days)}});
    }
    qint64 ageingSum = 0;
    for (const qint64 b : buckets) {
        ageingSum += b;
    }

    // The balance is accumulated in this order, so it must be settled before the loop below.
    // Within a day, documents precede payments; remaining ties keep the order in which they were
    // gathered.
    std::stable_sort(moves.begin(), moves.end(), [](const Movement& a, const Movement& b) {
        return a.date != b.date ? a.date < b.date : a.order < b.order;
    });
    qint64 opening = 0;
    qint64 running = 0;
    QJsonArray forwardRows;
    for (const Movement& m : moves) {
        if (m.date > end) {
            continue;
        }
        // Earlier movements get no row and are folded into the opening balance. Because the list
        // is sorted, they have all passed before the first row of the period, so running starts
        // from the finished opening: 80.00 charged and 30.00 paid earlier gives 50.00.
        if (m.date < start) {
            opening += m.charge - m.credit;
            running = opening;
            continue;
        }
        running += m.charge - m.credit;
        forwardRows.append(QJsonObject{{QStringLiteral("date"), m.date.toString(Qt::ISODate)},
                                       {QStringLiteral("label"), m.label},
                                       {QStringLiteral("reference"), m.reference},
                                       {QStringLiteral("method"), m.method},
                                       {QStringLiteral("charge"), stMoney(m.charge)},
                                       {QStringLiteral("credit"), stMoney(m.credit)},
                                       {QStringLiteral("balance"), stMoney(running)},
                                       {QStringLiteral("memo"), QString()}});
    }
    // For open items the closing balance is the ageing sum itself, so the difference is 0 by
    // construction. For the running balance the comparison is a real cross-check between two
    // separately built totals.
    const qint64 closing = forward ? running : ageingSum;
    // An unknown contact does not stop the statement; its name is simply sent as null.
    const std::optional<QJsonObject> person = catalogue().contactById(contact);
    const QJsonObject data{
        {QStringLiteral("rows"), forward ? forwardRows : openRows},
        {QStringLiteral("opening_balance"), stMoney(forward ? opening : 0)},
        {QStringLiteral("closing_balance"), stMoney(closing)},
        {QStringLiteral("ageing"), QJsonObject{{QStringLiteral("current"), stMoney(buckets[0])},
                                               {QStringLiteral("1_30"), stMoney(buckets[1])},
                                               {QStringLiteral("31_60"), stMoney(buckets[2])},
                                               {QStringLiteral("61_90"), stMoney(buckets[3])},
                                               {QStringLiteral("over_90"), stMoney(buckets[4])}}},
        {QStringLiteral("contact"),
         QJsonObject{{QStringLiteral("id"), contact},
                     {QStringLiteral("name"),
                      person ? person->value(QStringLiteral("name")) : QJsonValue()}}},
        {QStringLiteral("ties"), ageingSum == closing},
        {QStringLiteral("difference"), stMoney(closing - ageingSum)}};
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
}

} // namespace books
