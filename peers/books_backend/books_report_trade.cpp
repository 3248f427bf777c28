// The stand-in's report runs worked out from the trade it holds rather than from the ledger:
//
// - payables_by_due_date: every received bill of the bill book dated on or before end_date that
//   still owes something, by its due date (the bill's date plus the supplier's payment terms) in
//   the windows "Overdue", "Due today", "Due within 7 days" and "Due later" (empty ones left
//   out): a section row per window, a detail row per bill {date, due date, ref, supplier, owed}
//   drilling to the bill, a subtotal per window and a grand total. Goods receipts are not bills
//   and are left out.
// - daily_takings_by_method: the money taken by payment method, day by day over the period: the
//   register's recorded sales (their payments, less the change given back in the first method)
//   and the stored sales' payment lines (a refund line taken off), each on its payment day. A
//   section row per day, a detail row per method {method, payments, amount}, a subtotal per day
//   and a grand total. location_id narrows it to one location's sales.
// - sales_by_customer: the final sales dated in the period, register and stored alike, one row
//   per customer {customer, sales, total} drilling to the customer, with a total. Returns,
//   drafts, quotations and held sales are not sales.
#include "books_backend/books_backend.h"
#include "books_backend/books_pay_bills.h"
#include "books_backend/books_report_rows.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QUrlQuery>

#include <cmath>

namespace books {

namespace {

using reportrows::amountOf;
using reportrows::column;
using reportrows::row;

QString textOf(const QJsonValue& v)
{
    return v.isString() ? v.toString() : v.toVariant().toString();
}

qint64 centsOf(const QJsonValue& v)
{
    return std::llround(textOf(v).toDouble() * 100.0);
}

QDate dayOf(const QJsonValue& v)
{
    return QDate::fromString(textOf(v).left(10), QStringLiteral("yyyy-MM-dd"));
}

bool truthy(const QJsonValue& v)
{
    return v.isBool() ? v.toBool() : textOf(v) == QLatin1String("1");
}

// "bank_transfer" reads "Bank transfer"; a payment without a method is "Other".
QString methodName(const QString& method)
{
    QString name = method.trimmed();
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (name.isEmpty()) {
        return QStringLiteral("Other");
    }
    name[0] = name.at(0).toUpper();
    return name;
}

// The bill's due date: its date plus the supplier's terms (days unless they say months).
QDate dueDateOf(const QJsonObject& bill)
{
    const QDate date = dayOf(bill.value(QStringLiteral("transaction_date")));
    const QJsonObject contact = bill.value(QStringLiteral("contact")).toObject();
    const int terms = int(textOf(contact.value(QStringLiteral("pay_term_number"))).toLongLong());
    if (terms <= 0) {
        return date;
    }
    return textOf(contact.value(QStringLiteral("pay_term_type"))) == QLatin1String("months")
               ? date.addMonths(terms)
               : date.addDays(terms);
}

QJsonObject report(const char* title, const QJsonArray& columns, const QJsonArray& rows)
{
    return QJsonObject{{QStringLiteral("title"), QString::fromUtf8(title)},
                       {QStringLiteral("columns"), columns},
                       {QStringLiteral("rows"), rows}};
}

} // namespace

QList<BooksBackend::TakenSale> BooksBackend::takenSales() const
{
    QList<TakenSale> sales;
    for (qsizetype i = 0; i < m_sales.size(); ++i) {
        const QJsonObject& sale = m_sales.at(i);
        if (!Ledger::posts(sale)) {
            continue;
        }
        TakenSale taken{sale, {}};
        const QDate day = dayOf(sale.value(QStringLiteral("transaction_date")));
        qint64 change = centsOf(sale.value(QStringLiteral("change_return")));
        for (const QJsonValue& v : sale.value(QStringLiteral("payments")).toArray()) {
            const QJsonObject p = v.toObject();
            qint64 cents = centsOf(p.value(QStringLiteral("amount")));
            if (cents == 0) {
                continue;
            }
            // The change leaves the first payment's method, as the ledger posts it.
            cents -= change;
            change = 0;
            taken.payments.append(
                {methodName(textOf(p.value(QStringLiteral("method")))), day, cents});
        }
        sales.append(taken);
    }
    for (const auto& [sale, form] : m_storedSales) {
        if (textOf(sale.value(QStringLiteral("type"))) != QLatin1String("sell") ||
            !Ledger::posts(sale)) {
            continue;
        }
        TakenSale taken{sale, {}};
        const QDate saleDay = dayOf(sale.value(QStringLiteral("transaction_date")));
        for (const QJsonValue& v : sale.value(QStringLiteral("payment_lines")).toArray()) {
            const QJsonObject p = v.toObject();
            const qint64 cents = centsOf(p.value(QStringLiteral("amount")));
            const QDate paidOn = dayOf(p.value(QStringLiteral("paid_on")));
            taken.payments.append({methodName(textOf(p.value(QStringLiteral("method")))),
                                   paidOn.isValid() ? paidOn : saleDay,
                                   truthy(p.value(QStringLiteral("is_return"))) ? -cents : cents});
        }
        sales.append(taken);
    }
    return sales;
}

std::optional<QJsonObject> BooksBackend::tradeReportData(const QString& id, const QDate& start,
                                                         const QDate& end, const QUrlQuery& query)
{
    const auto inPeriod = [&start, &end](const QDate& day) {
        return day.isValid() && day <= end && (!start.isValid() || day >= start);
    };
    if (id == QLatin1String("payables_by_due_date")) {
        const QDate asOf = end.year() >= 9999 ? QDate::currentDate() : end;
        const QStringList windows{QStringLiteral("Overdue"), QStringLiteral("Due today"),
                                  QStringLiteral("Due within 7 days"), QStringLiteral("Due later")};
        QList<QJsonArray> inWindow(windows.size());
        QList<qint64> windowCents(windows.size(), 0);
        const BillBook& book = billBook();
        const QString contact = query.queryItemValue(QStringLiteral("contact_id"));
        QMap<QString, QString> asked;
        if (!contact.isEmpty()) {
            asked.insert(QStringLiteral("contact_id"), contact);
        }
        for (const QJsonValue& v : book.purchasesPage(asked)) {
            const QJsonObject bill = v.toObject();
            const qint64 billId = bill.value(QStringLiteral("id")).toInteger();
            const qint64 owed = book.owedCents(billId);
            const QDate date = dayOf(bill.value(QStringLiteral("transaction_date")));
            if (owed <= 0 || !date.isValid() || date > asOf ||
                textOf(bill.value(QStringLiteral("sub_status"))) == QLatin1String("item_receipt")) {
                continue;
            }
            const QDate due = dueDateOf(bill);
            const int w = due < asOf ? 0 : due == asOf ? 1 : due <= asOf.addDays(7) ? 2 : 3;
            const QString supplier = bill.value(QStringLiteral("contact"))
                                         .toObject()
                                         .value(QStringLiteral("name"))
                                         .toString();
            QJsonObject line =
                row("detail", 1,
                    {date.toString(Qt::ISODate), due.toString(Qt::ISODate),
                     textOf(bill.value(QStringLiteral("ref_no"))), supplier, amountOf(owed)});
            line.insert(QStringLiteral("drill"),
                        QJsonObject{{QStringLiteral("document"), billId},
                                    {QStringLiteral("contact"),
                                     textOf(bill.value(QStringLiteral("contact_id")))}});
            inWindow[w].append(line);
            windowCents[w] += owed;
        }
        QJsonArray rows;
        qint64 total = 0;
        for (qsizetype w = 0; w < windows.size(); ++w) {
            if (inWindow.at(w).isEmpty()) {
                continue;
            }
            rows.append(row("section", 0, {windows.at(w)}));
            for (const QJsonValue& line : inWindow.at(w)) {
                rows.append(line);
            }
            rows.append(row("subtotal", 0,
                            {QStringLiteral("Total ") + windows.at(w), QJsonValue(), QJsonValue(),
                             QJsonValue(), amountOf(windowCents.at(w))}));
            total += windowCents.at(w);
        }
        rows.append(row(
            "grand_total", 0,
            {QStringLiteral("Total"), QJsonValue(), QJsonValue(), QJsonValue(), amountOf(total)}));
        return report("Bills to Pay by Due Date",
                      {column("date", "Date", "date"), column("due_date", "Due date", "date"),
                       column("ref", "Ref"), column("supplier", "Supplier"),
                       column("owed", "Owed", "money")},
                      rows);
    }
    const QString location = query.queryItemValue(QStringLiteral("location_id"));
    const auto atLocation = [&location](const QJsonObject& sale) {
        return location.isEmpty() || textOf(sale.value(QStringLiteral("location_id"))) == location;
    };
    if (id == QLatin1String("daily_takings_by_method")) {
        // Day → method → (payments, cents).
        QMap<QDate, QMap<QString, std::pair<int, qint64>>> days;
        for (const TakenSale& sale : takenSales()) {
            if (!atLocation(sale.sale)) {
                continue;
            }
            for (const TakenPayment& p : sale.payments) {
                if (inPeriod(p.day)) {
                    auto& [count, cents] = days[p.day][p.method];
                    ++count;
                    cents += p.cents;
                }
            }
        }
        QJsonArray rows;
        qint64 total = 0;
        int payments = 0;
        for (auto day = days.cbegin(); day != days.cend(); ++day) {
            rows.append(row("section", 0, {day.key().toString(Qt::ISODate)}));
            qint64 dayCents = 0;
            int dayCount = 0;
            for (auto m = day->cbegin(); m != day->cend(); ++m) {
                rows.append(row("detail", 1, {m.key(), m->first, amountOf(m->second)}));
                dayCents += m->second;
                dayCount += m->first;
            }
            rows.append(row("subtotal", 0,
                            {QStringLiteral("Total ") + day.key().toString(Qt::ISODate), dayCount,
                             amountOf(dayCents)}));
            total += dayCents;
            payments += dayCount;
        }
        rows.append(row("grand_total", 0, {QStringLiteral("Total"), payments, amountOf(total)}));
        return report("Daily Takings by Method",
                      {column("method", "Method"), column("payments", "Payments", "int"),
                       column("amount", "Amount", "money")},
                      rows);
    }
    if (id == QLatin1String("sales_by_customer")) {
        // Contact id → (name, sales, cents).
        struct Bought {
            QString name;
            int sales = 0;
            qint64 cents = 0;
        };
        QMap<QString, Bought> customers;
        for (const TakenSale& taken : takenSales()) {
            const QJsonObject& sale = taken.sale;
            if (!atLocation(sale) ||
                !inPeriod(dayOf(sale.value(QStringLiteral("transaction_date"))))) {
                continue;
            }
            QString contact = textOf(sale.value(QStringLiteral("contact_id")));
            if (contact.isEmpty()) {
                contact = QStringLiteral("1"); // the walk-in customer, as the ledger keeps it
            }
            Bought& b = customers[contact];
            const QString name = sale.value(QStringLiteral("contact"))
                                     .toObject()
                                     .value(QStringLiteral("name"))
                                     .toString();
            if (b.name.isEmpty()) {
                b.name = name.isEmpty() ? QStringLiteral("Customer ") + contact : name;
            }
            ++b.sales;
            b.cents += centsOf(sale.value(QStringLiteral("final_total")));
        }
        QJsonArray rows;
        qint64 total = 0;
        int count = 0;
        for (auto it = customers.cbegin(); it != customers.cend(); ++it) {
            QJsonObject line = row("detail", 0, {it->name, it->sales, amountOf(it->cents)});
            line.insert(QStringLiteral("drill"),
                        QJsonObject{{QStringLiteral("contact"), it.key()}});
            rows.append(line);
            total += it->cents;
            count += it->sales;
        }
        rows.append(row("total", 0, {QStringLiteral("Total"), count, amountOf(total)}));
        return report("Sales by Customer",
                      {column("customer", "Customer"), column("sales", "Sales", "int"),
                       column("total", "Total", "money")},
                      rows);
    }
    return std::nullopt;
}

} // namespace books
