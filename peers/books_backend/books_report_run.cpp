// The stand-in's report runs. Shape:
//
// GET reports/run/<id>?start_date=yyyy-MM-dd&end_date=yyyy-MM-dd&location_id=N&<params>
//   200 {"success": 1, "data": {"id", "title", "subtitle", "columns": [{"key", "label",
//        "format", "align"}, …], "rows": [{"kind", "depth", "cells", "drill", "cell_drills"}, …],
//        "meta": {"notes", "truncated", "balances", "basis", "generated_at", "alerts",
//        "alerts_in_notes", "subject", "signed_totals"}}}
//   Reports, for the dates asked (end_date alone for an as-of report):
//   - profit_loss: each income and expense account's movement over the period, under the
//     sections Income and Expenses with their totals and the net profit; `basis` is echoed.
//   - balance_sheet: each account's balance at end_date under Assets, Liabilities and Equity
//     (with the earnings not yet closed); `balances` false when the books do not balance.
//   - the statements' other layouts: books_statement_layouts.cpp.
//   - abc_analysis: the demo items ranked by sales, classes A, B and C (a ranking report).
//   - transaction_history: every journal dated in the period, narrowed to references holding
//     `ref` when given; a row drills to its sale.
//   - receivables_ageing: each customer's balance, with two alerts repeated as the first two of
//     four notes (`alerts_in_notes`, "2" unless told).
//   - sales_detail: the first 50 of more lines, `truncated` true.
//   - large_ledger: `rows` detail lines (20,000 unless fewer are asked, never more) in sections
//     and subsections with subtotals and a grand total.
//   - sales_by_category and daily_sales: figures worked out from the dates alone
//     (books_report_dated.cpp); sales_by_category asks for a chart (`meta.chart`).
//   stock_on_hand and payments_and_journals: books_report_drills.cpp.
//   Unknown ids 404 {"success": false, "msg": "No such report."}; a date that does not read 422.
//   Faults (setReportRunFault): 401, 500 with `msg`, 503 with an HTML body, `data` a list,
//   `rows` an object, or no answer for ten minutes.
#include "books_backend/books_backend.h"
#include "books_backend/books_report_rows.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace books {

namespace {

using reportrows::amountOf;
using reportrows::column;
using reportrows::row;

// The account's balance in its own sign.
qint64 ownSign(const Account& a, qint64 debitsLessCredits)
{
    // The input is debits less credits, so an income account at -50000 comes out as 50000, while a
    // debit-natural account keeps its sign.
    return a.debitNatural() ? debitsLessCredits : -debitsLessCredits;
}

// Wraps the data of a finished report. Success is the number 1 here, while a refusal sends the
// boolean false.
Answer reportOk(const QJsonObject& data)
{
    return Answer::json(
        200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
}

// A refusal has a message and no "data" key, so the status and "msg" are all a caller has to go
// by.
Answer reportRefusal(int status, const QString& msg)
{
    return Answer::json(
        status, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("msg"), msg}});
}

// An invalid start selects the "As of" wording, which callers use on purpose by passing QDate().
// The C locale keeps the month names English whatever the system's language: "1 Jan 2026 – 31 Jan
// 2026" or "As of 31 Jan 2026".
QString periodSubtitle(const QDate& start, const QDate& end)
{
    const QLocale c = QLocale::c();
    return start.isValid()
               ? c.toString(start, QStringLiteral("d MMM yyyy")) + QStringLiteral(" \u2013 ") +
                     c.toString(end, QStringLiteral("d MMM yyyy"))
               : QStringLiteral("As of ") + c.toString(end, QStringLiteral("d MMM yyyy"));
}

} // namespace

// Builds a ledger of a chosen length. Each department has up to four weeks of 250 lines, so 1,000
// lines fill one department and 20,000 fill twenty. The values follow from the running line number
// alone, so the same count gives the same report each time. Section, subtotal, total and blank
// rows come on top of the count.
QJsonObject BooksBackend::largeReportData(int detailRows)
{
    // The upper limit also keeps the int products below in range: 19999 * 7919 is about 158
    // million. A negative count becomes 0, which leaves just the grand total row.
    const int wanted = std::clamp(detailRows, 0, 20000);
    static const char* const departments[] = {"Bakery", "Dairy", "Produce", "Deli", "Frozen"};
    static const char* const customers[] = {"Acme Ltd",   "Beta Foods", "Cedar Hardware",
                                            "Delta Cafe", "Echo Books", "Fern Florists"};
    QJsonArray rows;
    qint64 grandCents = 0;
    qint64 grandQty = 0;
    int made = 0;
    const QDate first(2026, 1, 1);
    // The number of lines made ends this loop, not a number of departments. A pass starts only
    // while a line is still wanted and then makes at least one, so the loop ends and no department
    // is empty.
    for (int d = 0; made < wanted; ++d) {
        // The five names repeat with a number from the sixth department on: d = 7 gives "Produce"
        // and 7 / 5 + 1 = 2, so "Produce 2".
        const QString department = QString::fromUtf8(departments[d % 5]) +
                                   (d >= 5 ? QStringLiteral(" %1").arg(d / 5 + 1) : QString());
        rows.append(row("section", 0, {department}));
        qint64 deptCents = 0;
        // Testing made here as well avoids a week without lines: 300 wanted lines give 250 in Week
        // 1, 50 in Week 2 and no Week 3.
        for (int s = 0; s < 4 && made < wanted; ++s) {
            rows.append(row("section", 1, {QStringLiteral("Week %1").arg(s + 1)}));
            qint64 weekCents = 0;
            // n counts within the week and made across the whole report; both have to move
            // together, since made drives the values and the end of all three loops.
            for (int n = 0; n < 250 && made < wanted; ++n, ++made) {
                const qint64 cents = 100 + (made * 7919) % 90000;
                const int qty = 1 + made % 12;
                // Adds 0 to 359 days to 1 January, so the day stays within 2026. The step of 13
                // days starts over after 360, so the dates do not rise through the whole report,
                // nor do they follow the week headings.
                const QDate day = first.addDays((made * 13) % 360);
                rows.append(
                    row("detail", 2,
                        {day.toString(Qt::ISODate), QStringLiteral("INV-%1").arg(100000 + made),
                         QString::fromUtf8(customers[made % 6]),
                         QStringLiteral("Order %1 for %2").arg(made * 3).arg(department), qty,
                         amountOf(cents)}));
                weekCents += cents;
                grandQty += qty;
            }
            // The null cells keep the sum in the sixth cell, under Amount. The Qty cell is null
            // too, because quantities are summed for the whole report alone.
            rows.append(row("subtotal", 2,
                            {QStringLiteral("Total Week %1").arg(s + 1), QJsonValue(), QJsonValue(),
                             QJsonValue(), QJsonValue(), amountOf(weekCents)}));
            deptCents += weekCents;
        }
        rows.append(row("total", 1,
                        {QStringLiteral("Total ") + department, QJsonValue(), QJsonValue(),
                         QJsonValue(), QJsonValue(), amountOf(deptCents)}));
        // A row without cells separates one department from what follows; it also comes before the
        // grand total.
        rows.append(row("blank", 0, {}));
        grandCents += deptCents;
    }
    rows.append(row("grand_total", 0,
                    {QStringLiteral("TOTAL"), QJsonValue(), QJsonValue(), QJsonValue(), grandQty,
                     amountOf(grandCents)}));
    const QJsonArray columns{column("date", "Date", "date"), column("ref", "Ref"),
                             column("customer", "Customer"), column("memo", "Memo"),
                             column("qty", "Qty", "int"),    column("amount", "Amount", "money")};
    // The id, title and subtitle are set here because reportRunAnswer returns this object directly
    // and does not add them. It does replace the meta.
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("large_ledger")},
        {QStringLiteral("title"), QStringLiteral("Sales Ledger")},
        {QStringLiteral("subtitle"), QStringLiteral("%1 lines").arg(wanted)},
        {QStringLiteral("columns"), columns},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("meta"), QJsonObject{{QStringLiteral("notes"), QJsonArray()}}}};
}

// Answers a report run, or gives nullopt for another method or path so that the request can be
// tried elsewhere. A set fault comes first, then the dates are checked, then the first branch or
// helper that knows the id supplies columns and rows. Shared fields and meta are prepared before
// that choice and joined with the result at the end.
std::optional<Answer> BooksBackend::reportRunAnswer(const QByteArray& method, const QString& path,
                                                    const QHttpServerRequest& request)
{
    static const QString prefix = QStringLiteral("reports/run/");
    if (method != "GET" || !path.startsWith(prefix)) {
        return std::nullopt;
    }
    // The fault is looked at before the id and the dates, so it also meets requests that would
    // otherwise get a 404 or 422. Nothing in this method clears it, so it applies to each run
    // until it is set otherwise.
    switch (m_reportRunFault) {
    case ReportRunFault::None:
        break;
    case ReportRunFault::Unauthorized:
        return Answer::json(
            401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthenticated.")}});
    case ReportRunFault::ServerMessage:
        return reportRefusal(500, QStringLiteral("The report engine is restarting."));
    case ReportRunFault::HtmlUnavailable:
        return Answer::text(503, "<html><body><h1>503 Service Unavailable</h1></body></html>",
                            "text/html");
    // Status and success look normal here; only the type of "data" is wrong, a list in place of an
    // object.
    case ReportRunFault::DataList:
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("data"), QJsonArray{1, 2}}});
    // One level deeper than the list fault: data is an object with an id and columns, and only
    // "rows" has the wrong type.
    case ReportRunFault::RowsObject:
        return reportOk(
            QJsonObject{{QStringLiteral("id"), path.mid(prefix.size())},
                        {QStringLiteral("columns"), QJsonArray()},
                        {QStringLiteral("rows"), QJsonObject{{QStringLiteral("0"), 1}}}});
    // The delay is in milliseconds, 600,000 for ten minutes, after which an empty but successful
    // report is sent.
    case ReportRunFault::Hang:
        return reportOk(QJsonObject{}).after(10 * 60 * 1000);
    }
    const QString id = path.mid(prefix.size());
    const QUrlQuery query = request.query();
    // Decodes percent escapes in full, so "A%2F1" reads as "A/1". A parameter that is absent gives
    // an empty string, the same as one given without a value.
    const auto param = [&query](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    // A report without dates (one transaction by its reference) runs over the whole ledger.
    const bool undated = !query.hasQueryItem(QStringLiteral("end_date"))
                         && !query.hasQueryItem(QStringLiteral("start_date"));
    // The far date lies after any real entry, so the comparisons with end need no special case;
    // datedReportData takes the year 9999 to mean no end was asked and uses today. A start without
    // an end is not undated: the end then fails to read and the request gets a 422.
    const QDate end = undated ? QDate(9999, 12, 31)
                              : QDate::fromString(param("end_date"), QStringLiteral("yyyy-MM-dd"));
    // The text is kept beside the date to tell a missing start, which is allowed, from one that
    // does not read, which is refused.
    const QString startText = param("start_date");
    const QDate start = QDate::fromString(startText, QStringLiteral("yyyy-MM-dd"));
    // A start equal to the end passes and gives a period of one day. A start such as 2026-13-01 is
    // refused and not treated as missing.
    if (!end.isValid() || (!startText.isEmpty() && (!start.isValid() || start > end))) {
        return reportRefusal(422, QStringLiteral("Give end_date (and start_date) as yyyy-MM-dd, "
                                                 "the start not after the end."));
    }
    // The basis is echoed as given, without a check against known values; the profit and loss and
    // balance sheet branch does not use it for its figures.
    const QString basis = param("basis").isEmpty() ? QStringLiteral("accrual") : param("basis");
    // These are defaults. insert() replaces a key that exists, so a report can set its own notes
    // and keep the other keys. The time is fixed, so it does not change from one run to the next.
    QJsonObject meta{{QStringLiteral("notes"), QJsonArray()},
                     {QStringLiteral("basis"), basis},
                     {QStringLiteral("generated_at"), QStringLiteral("2026-12-10T09:00:00")}};
    // The subtitle is a default too, and branches below replace it where a report states a single
    // day.
    QJsonObject data{{QStringLiteral("id"), id},
                     {QStringLiteral("subtitle"), undated ? QString() : periodSubtitle(start, end)}};
    QJsonArray rows;
    const Ledger& books = ledger();
    if (id == QLatin1String("profit_loss") || id == QLatin1String("balance_sheet")) {
        const bool sheet = id == QLatin1String("balance_sheet");
        data.insert(QStringLiteral("title"),
                    sheet ? QStringLiteral("Balance Sheet") : QStringLiteral("Profit and Loss"));
        data.insert(QStringLiteral("columns"),
                    QJsonArray{column("account", "Account"), column("amount", "Amount", "money")});
        // The day before the period, so that taking its balance from the end's balance leaves the
        // start day's own entries in the movement.
        const QDate before = start.isValid() ? start.addDays(-1) : QDate();
        // The order matters: the totals are later read by position, assets 0, liabilities 1,
        // equity 2, or income 0 and expenses 1. The names are used again for the total rows, and
        // "Equity" is compared with below.
        const QList<std::pair<QString, QStringList>> sections =
            sheet ? QList<std::pair<QString, QStringList>>{{QStringLiteral("Assets"), {"asset"}},
                                                           {QStringLiteral("Liabilities"),
                                                            {"liability"}},
                                                           {QStringLiteral("Equity"), {"equity"}}}
                  : QList<std::pair<QString, QStringList>>{
                        {QStringLiteral("Income"), {"income"}},
                        {QStringLiteral("Expenses"), {"expenses"}}};
        QList<qint64> totals;
        for (const auto& [name, types] : sections) {
            rows.append(row("section", 0, {name}));
            qint64 sum = 0;
            for (const Account& acc : books.accounts()) {
                if (!types.contains(acc.primaryType)) {
                    continue;
                }
                // A sheet takes the whole balance at the end, profit and loss the movement. For
                // March, 50000 at 31 March less 20000 at 28 February is 30000. Without a start
                // nothing is taken off, so the movement is all there is up to the end.
                const qint64 moved =
                    sheet ? books.balanceOf(acc.id, end)
                          : books.balanceOf(acc.id, end) -
                                (before.isValid() ? books.balanceOf(acc.id, before) : 0);
                // Accounts that net to zero are left out; as they add nothing, the section's total
                // still agrees with the lines shown.
                if (moved == 0) {
                    continue;
                }
                // The change of sign comes after the subtraction, since both balances have to be
                // debits less credits when they are compared.
                const qint64 own = ownSign(acc, moved);
                QJsonObject line = row("detail", 1, {acc.name, amountOf(own)});
                line.insert(
                    QStringLiteral("drill"),
                    QJsonObject{{QStringLiteral("report"), QStringLiteral("transaction_history")},
                                {QStringLiteral("params"),
                                 QJsonObject{{QStringLiteral("account_id"), acc.id}}}});
                rows.append(line);
                sum += own;
            }
            // Profit that has not been closed into an equity account still sits in the income and
            // expense accounts, which have no section on a balance sheet. Without this line the
            // two sides would differ by that profit.
            if (sheet && name == QLatin1String("Equity")) {
                qint64 earnings = 0;
                for (const Account& acc : books.accounts()) {
                    if (acc.primaryType == QLatin1String("income") ||
                        acc.primaryType == QLatin1String("expenses")) {
                        // Subtracting debits less credits turns profit positive: income at -80000
                        // and expenses at 50000 give 80000 - 50000 = 30000. A loss comes out
                        // negative.
                        earnings -= books.balanceOf(acc.id, end);
                    }
                }
                if (earnings != 0) {
                    rows.append(
                        row("detail", 1, {QStringLiteral("Net Income"), amountOf(earnings)}));
                    // Added before the total row is made, so Total Equity and the balance check
                    // both include the earnings.
                    sum += earnings;
                }
            }
            rows.append(row("total", 0, {QStringLiteral("Total ") + name, amountOf(sum)}));
            totals.append(sum);
        }
        if (sheet) {
            // The totals are in their own signs, so a sheet that balances has assets equal to the
            // other two: 150000 against 90000 + 60000. They are whole cents, so the test for
            // exactly 0 has no rounding to allow for.
            const qint64 difference = totals.value(0) - (totals.value(1) + totals.value(2));
            meta.insert(QStringLiteral("balances"), difference == 0);
            rows.append(row("grand_total", 0,
                            {QStringLiteral("Total Liabilities and Equity"),
                             amountOf(totals.value(1) + totals.value(2))}));
            // A balance sheet states one day, so a start that was given is dropped from the
            // subtitle, just as it is not used for the balances.
            data.insert(QStringLiteral("subtitle"), periodSubtitle(QDate(), end));
        } else {
            // Expenses are positive in their own sign, so they are taken off: income 80000 less
            // expenses 50000 shows 300.00.
            rows.append(
                row("grand_total", 0,
                    {QStringLiteral("Net Profit"), amountOf(totals.value(0) - totals.value(1))}));
        }
    } else if (id == QLatin1String("abc_analysis")) {
        data.insert(QStringLiteral("title"), QStringLiteral("ABC Analysis"));
        data.insert(QStringLiteral("columns"),
                    QJsonArray{column("item", "Item"), column("class", "Class"),
                               column("sales", "Sales excl. tax", "money"),
                               column("share", "Share", "pct")});
        // Fixed figures, so neither the ledger nor the dates change this report. The rows come out
        // in the order of this list.
        const QList<std::pair<QString, double>> items{{QStringLiteral("Croissant"), 420.50},
                                                      {QStringLiteral("Baguette"), 1250.00},
                                                      {QStringLiteral("Whole Milk 2L"), 310.25},
                                                      {QStringLiteral("Sourdough Loaf"), 980.00},
                                                      {QStringLiteral("Espresso Beans"), 75.40}};
        double total = 0;
        for (const auto& item : items) {
            total += item.second;
        }
        // The class follows from the item's own share, not from a running sum. The total is
        // 3036.15, so 1250.00 is 41.2 % and class A, 420.50 is 13.8 % and B, and 75.40 is 2.5 %
        // and C.
        for (const auto& [name, sales] : items) {
            const double share = sales / total * 100.0;
            const QString cls = share >= 30
                                    ? QStringLiteral("A")
                                    : (share >= 10 ? QStringLiteral("B") : QStringLiteral("C"));
            // Only the share shown is rounded to one decimal; the class was chosen from the
            // unrounded one, so 9.96 would show as 10 and still be C.
            rows.append(row("detail", 0, {name, cls, sales, std::round(share * 10) / 10}));
        }
        rows.append(row("total", 0, {QStringLiteral("Total"), QJsonValue(), total, 100}));
    } else if (id == QLatin1String("transaction_history")) {
        data.insert(QStringLiteral("title"), QStringLiteral("Transaction History"));
        data.insert(QStringLiteral("columns"),
                    QJsonArray{column("date", "Date", "date"), column("type", "Type"),
                               column("ref", "Ref"), column("memo", "Memo"),
                               column("amount", "Amount", "money")});
        const QString ref = param("ref");
        qint64 sum = 0;
        for (const Journal& j : books.journals()) {
            // A journal without a valid date skips the period test and is listed for any dates.
            // The reference test applies to it all the same, and ignores case: "inv-10" finds
            // "INV-1043".
            if ((j.date.isValid() && (j.date > end || (start.isValid() && j.date < start))) ||
                (!ref.isEmpty() && !j.reference.contains(ref, Qt::CaseInsensitive))) {
                continue;
            }
            // Adds one side of the entry only, since in a balanced entry the credits come to the
            // same amount.
            qint64 debits = 0;
            for (const JournalLine& l : j.lines) {
                debits += l.debit;
            }
            // An undated journal gets a null in the date cell, not empty text.
            QJsonObject line =
                row("detail", 0,
                    {j.date.isValid() ? QJsonValue(j.date.toString(Qt::ISODate)) : QJsonValue(),
                     j.kind, j.reference, j.memo, amountOf(debits)});
            // A sale id of 0 means the journal has no sale, and its row then has no drill. The id
            // is sent as text here, while payments_and_journals sends the same key as a number.
            if (j.saleId != 0) {
                line.insert(QStringLiteral("drill"),
                            QJsonObject{{QStringLiteral("document"), QString::number(j.saleId)}});
            }
            rows.append(line);
            sum += debits;
        }
        rows.append(row(
            "total", 0,
            {QStringLiteral("Total"), QJsonValue(), QJsonValue(), QJsonValue(), amountOf(sum)}));
    } else if (id == QLatin1String("receivables_ageing")
               || id == QLatin1String("receivables_by_due_date")) {
        // Both ids of this branch give the same title, columns and figures; only the id echoed in
        // the data differs.
        data.insert(QStringLiteral("title"), QStringLiteral("Receivables Ageing"));
        data.insert(QStringLiteral("columns"), QJsonArray{column("customer", "Customer"),
                                                          column("balance", "Balance", "money")});
        // receivables() takes no dates, so the period changes the subtitle and not the balances.
        // The map is sorted by its key, which also serves as the contact to drill to.
        const QMap<QString, qint64> owed = books.receivables();
        qint64 sum = 0;
        for (auto it = owed.begin(); it != owed.end(); ++it) {
            QJsonObject line =
                row("detail", 0, {QStringLiteral("Customer ") + it.key(), amountOf(it.value())});
            line.insert(QStringLiteral("drill"),
                        QJsonObject{{QStringLiteral("contact"), it.key()}});
            rows.append(line);
            sum += it.value();
        }
        rows.append(row("total", 0, {QStringLiteral("Total"), amountOf(sum)}));
        // The alerts are fixed text and do not depend on the balances above, so they appear even
        // when no customer owes anything.
        const QJsonArray alerts{
            QJsonObject{
                {QStringLiteral("level"), QStringLiteral("error")},
                {QStringLiteral("title"), QStringLiteral("Invoices over 90 days")},
                {QStringLiteral("body"),
                 QStringLiteral("Two customers owe for more than 90 days.")},
                {QStringLiteral("items"),
                 QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("INV-1043")},
                                        {QStringLiteral("amount"), QStringLiteral("120.50")}}}}},
            QJsonObject{{QStringLiteral("level"), QStringLiteral("warning")},
                        {QStringLiteral("title"), QStringLiteral("Credit limit passed")}}};
        meta.insert(QStringLiteral("alerts"), alerts);
        meta.insert(QStringLiteral("alerts_in_notes"), m_ageingAlertsInNotes);
        // The first two notes repeat the titles of the two alerts, word for word and in the same
        // order; a change to an alert's title has to be made here as well.
        meta.insert(QStringLiteral("notes"),
                    QJsonArray{QStringLiteral("Invoices over 90 days"),
                               QStringLiteral("Credit limit passed"),
                               QStringLiteral("Balances include opening receivables."),
                               QStringLiteral("Ageing by invoice date.")});
    } else if (id == QLatin1String("sales_detail")) {
        data.insert(QStringLiteral("title"), QStringLiteral("Sales Detail"));
        data.insert(QStringLiteral("columns"),
                    QJsonArray{column("ref", "Ref"), column("amount", "Amount", "money")});
        // Gives INV-2000 to INV-2049 with amounts from 10.00 to 59.00. No total row follows, as
        // the list is marked as cut short.
        for (int i = 0; i < 50; ++i) {
            rows.append(row("detail", 0, {QStringLiteral("INV-%1").arg(2000 + i), 10.0 + i}));
        }
        meta.insert(QStringLiteral("truncated"), true);
        meta.insert(QStringLiteral("notes"),
                    QJsonArray{QStringLiteral("Only the first 50 lines are shown.")});
    } else if (id == QLatin1String("large_ledger")) {
        bool read = false;
        // The flag tells an unreadable count from a real 0: "rows=0" gives no detail lines, while
        // "rows=abc" or no rows at all gives 20,000. Limits are applied in largeReportData.
        const int asked = param("rows").toInt(&read);
        QJsonObject large = largeReportData(read ? asked : 20000);
        // Replaces the short meta of largeReportData with the request's own, which adds the basis
        // and the time. The early return then skips the joining at the end, because this object
        // already has its rows and id.
        large.insert(QStringLiteral("meta"), meta);
        return reportOk(large);
    } else if (const auto layout = statementLayoutData(id, start, end)) {
        // Copies title, columns and other keys over the defaults, so a layout with its own
        // subtitle wins. A "meta" key copied here would not last, as the shared meta is put in its
        // place at the end.
        for (auto it = layout->begin(); it != layout->end(); ++it) {
            data.insert(it.key(), it.value());
        }
        // The local list has to be filled as well: it is inserted last, and left empty it would
        // wipe out the rows just copied.
        rows = layout->value(QStringLiteral("rows")).toArray();
        // The prefix covers the balance sheet's variants, which state one day; the one by month
        // spans several and keeps the period.
        if (id.startsWith(QLatin1String("balance_sheet")) &&
            id != QLatin1String("balance_sheet_by_month")) {
            data.insert(QStringLiteral("subtitle"), periodSubtitle(QDate(), end));
        }
    } else if (const auto trade = tradeReportData(id, start, end, query)) {
        for (auto it = trade->begin(); it != trade->end(); ++it) {
            data.insert(it.key(), it.value());
        }
        rows = trade->value(QStringLiteral("rows")).toArray();
        // This report also states one day, but an undated request keeps the empty subtitle and
        // does not name the year 9999.
        if (id == QLatin1String("payables_by_due_date") && !undated) {
            data.insert(QStringLiteral("subtitle"), periodSubtitle(QDate(), end));
        }
    } else if (const auto dated = datedReportData(id, start, end, query)) {
        for (auto it = dated->begin(); it != dated->end(); ++it) {
            // The meta is merged key by key and not copied whole, so a report that adds "chart"
            // keeps the notes, basis and time set above.
            if (it.key() == QLatin1String("meta")) {
                const QJsonObject own = it.value().toObject();
                for (auto m = own.begin(); m != own.end(); ++m) {
                    meta.insert(m.key(), m.value());
                }
            } else {
                data.insert(it.key(), it.value());
            }
        }
        rows = dated->value(QStringLiteral("rows")).toArray();
    } else if (const auto drills = drillReportData(id, start, end, query)) {
        // This copies "meta" too, which does no harm: the merged meta replaces it at the end. The
        // merge itself is done from the separate read below.
        for (auto it = drills->begin(); it != drills->end(); ++it) {
            data.insert(it.key(), it.value());
        }
        rows = drills->value(QStringLiteral("rows")).toArray();
        const QJsonObject more = drills->value(QStringLiteral("meta")).toObject();
        // Keys of the report win over the defaults, so its notes take the place of the empty list
        // while basis and generated_at stay.
        for (auto it = more.begin(); it != more.end(); ++it) {
            meta.insert(it.key(), it.value());
        }
    } else {
        // Reached when no branch matched and each helper gave nullopt, so a new report needs a
        // branch or a helper that knows its id.
        return reportRefusal(404, QStringLiteral("No such report."));
    }
    // These two come last because insert() replaces what the loops above copied under the same
    // keys, which makes the local rows and the merged meta the ones sent.
    data.insert(QStringLiteral("rows"), rows);
    data.insert(QStringLiteral("meta"), meta);
    return reportOk(data);
}

} // namespace books
