// The demo company's sales and purchase lists, statements and banking (the chart of accounts,
// the trial balance and the ledger health are computed in books_accounting.cpp).
#include "books_backend/books_backend.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace books {

namespace {

// Builds one sale row from its few varying figures; the invoice number and date derive from the
// id, so id 7 gives INV-1007 dated 2026-01-08. `1 + id % 28` stays within 1 to 28 for ids from
// zero up, and the padding to two digits keeps the date in yyyy-MM-dd form. `final_total` and
// `is_suspend` go out as strings ("42.50", "0") while `is_quotation` stays a number. A suspended
// sale still has the status "final", so only `is_suspend` tells it apart.
QJsonObject demoSale(int id, const char* customer, double total, int quotation, int suspended)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("invoice_no"), QStringLiteral("INV-%1").arg(1000 + id)},
                       {QStringLiteral("customer"), QString::fromUtf8(customer)},
                       {QStringLiteral("final_total"), QString::number(total, 'f', 2)},
                       {QStringLiteral("transaction_date"),
                        QStringLiteral("2026-01-%1").arg(1 + id % 28, 2, 10, QLatin1Char('0'))},
                       {QStringLiteral("is_quotation"), quotation},
                       {QStringLiteral("status"),
                        quotation ? QStringLiteral("draft") : QStringLiteral("final")},
                       {QStringLiteral("is_suspend"), QString::number(suspended)}};
}

// Highest id first, the order demoPage slices. Sale 5 is the one quotation and sale 4 the one
// suspended sale, so both cases appear in the list.
QJsonArray demoSales()
{
    return QJsonArray{
        demoSale(7, "Walk-In Customer", 42.5, 0, 0), demoSale(6, "Harbour Cafe", 310.0, 0, 0),
        demoSale(5, "Harbour Cafe", 99.0, 1, 0),     demoSale(4, "Lena Ortiz", 18.75, 0, 1),
        demoSale(3, "North Pier Ltd", 1250.0, 0, 0), demoSale(2, "Walk-In Customer", 7.2, 0, 0),
        demoSale(1, "Lena Ortiz", 64.0, 0, 0)};
}

QJsonArray demoPurchases()
{
    const auto purchase = [](int id, const char* supplier, double total, const char* status) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("ref_no"), QStringLiteral("PO-%1").arg(500 + id)},
                           {QStringLiteral("supplier"), QString::fromUtf8(supplier)},
                           {QStringLiteral("final_total"), QString::number(total, 'f', 2)},
                           {QStringLiteral("status"), QString::fromUtf8(status)}};
    };
    return QJsonArray{purchase(3, "Coastal Foods", 860.0, "received"),
                      purchase(2, "Island Paper Co", 120.4, "ordered"),
                      purchase(1, "Coastal Foods", 402.0, "received")};
}

// One page of `rows` as `page` and `per_page` ask (defaults 1 and all).
QJsonArray demoPage(const QJsonArray& rows, const QMap<QString, QString>& query)
{
    // A missing, unreadable, zero or negative page becomes page 1, since toInt gives 0 for text it
    // can't read.
    const int page = std::max(1, query.value(QStringLiteral("page"), QStringLiteral("1")).toInt());
    const int perPage = query.value(QStringLiteral("per_page")).toInt();
    // Without a usable `per_page` the whole list comes back, whatever page was asked for.
    if (perPage <= 0) {
        return rows;
    }
    QJsonArray out;
    // The start is worked out as qsizetype so that a large page number isn't multiplied as int.
    // With seven rows and `per_page` 3, page 2 starts at index 3, page 3 holds the single row at
    // index 6, and page 4 starts at 9 and comes back empty.
    for (qsizetype i = qsizetype(page - 1) * perPage; i < rows.size() && out.size() < perPage;
         ++i) {
        out.append(rows.at(i));
    }
    return out;
}

// The dates are echoed as sent, unparsed, and don't affect the figures, which are fixed. A kind
// other than the two below gets just the heading fields.
QJsonObject demoStatement(const QString& kind, const QMap<QString, QString>& query, bool fiscal)
{
    QJsonObject data{{QStringLiteral("statement"), kind},
                     {QStringLiteral("start_date"), query.value(QStringLiteral("start_date"))},
                     {QStringLiteral("end_date"), query.value(QStringLiteral("end_date"))}};
    if (kind == QStringLiteral("balance-sheet")) {
        // Assets equal liabilities plus equity: 12040.10 + 36170.45 = 48210.55. Change these three
        // together.
        data.insert(QStringLiteral("assets"), 48210.55);
        data.insert(QStringLiteral("liabilities"), 12040.1);
        data.insert(QStringLiteral("equity"), 36170.45);
    } else if (kind == QStringLiteral("profit-loss")) {
        data.insert(QStringLiteral("income"), 91500.0);
        data.insert(QStringLiteral("expenses"), 60320.75);
        // Income less expenses: 91500.00 - 60320.75.
        data.insert(QStringLiteral("net"), 31179.25);
    }
    if (fiscal) {
        data.insert(QStringLiteral("fy_start_month"), 4);
    }
    return data;
}

QJsonObject dataOf(const QJsonValue& value)
{
    return QJsonObject{{QStringLiteral("data"), value}};
}

} // namespace

// Puts the recorded sales ahead of the demo ones and pages the joined list, so a page can span
// both: with two recorded sales and `per_page` 3, page 1 ends with demo sale 7.
QJsonArray demoSalesPage(const QJsonArray& recorded, const QMap<QString, QString>& query)
{
    QJsonArray rows = recorded;
    for (const QJsonValue& row : demoSales()) {
        rows.append(row);
    }
    return demoPage(rows, query);
}

// Paths are matched whole, and none means the path isn't one of these lists, which differs from a
// list whose page is empty.
std::optional<QJsonValue> demoListAnswer(const QString& path, const QMap<QString, QString>& query)
{
    if (path == QStringLiteral("sell")) {
        return dataOf(demoPage(demoSales(), query));
    }
    if (path == QStringLiteral("purchases")) {
        // Wrapped twice, so the rows sit at data.data, one level deeper than the sales rows.
        return dataOf(dataOf(demoPage(demoPurchases(), query)));
    }
    if (path == QStringLiteral("accounting/balance-sheet")) {
        return dataOf(demoStatement(QStringLiteral("balance-sheet"), query, true));
    }
    if (path == QStringLiteral("accounting/profit-loss")) {
        return dataOf(demoStatement(QStringLiteral("profit-loss"), query, true));
    }
    if (path == QStringLiteral("bank/accounts")) {
        return dataOf(QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                             {QStringLiteral("name"), QStringLiteral("Operating")},
                                             {QStringLiteral("balance"), 15230.4}},
                                 QJsonObject{{QStringLiteral("id"), 2},
                                             {QStringLiteral("name"), QStringLiteral("Savings")},
                                             {QStringLiteral("balance"), 40000.0}}});
    }
    if (path == QStringLiteral("bank/feeds")) {
        // Each `bank_account_id` names an account id from the bank/accounts answer above, so keep
        // the two in step.
        return dataOf(
            QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                   {QStringLiteral("bank_account_id"), 1},
                                   {QStringLiteral("status"), QStringLiteral("active")}},
                       QJsonObject{{QStringLiteral("id"), 2},
                                   {QStringLiteral("bank_account_id"), 2},
                                   {QStringLiteral("status"), QStringLiteral("disconnected")}}});
    }
    return std::nullopt;
}

} // namespace books
