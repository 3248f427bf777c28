// The stand-in's other layouts of the two statements, run like any report (reports/run/<id>):
//   - profit_loss_detail: each income and expense account with the journal lines behind its
//     movement over the period, then the net profit.
//   - income_statement_fs: the same figures presented as Revenue and Expenses, each line with
//     its share of revenue.
//   - balance_sheet_detail: each account's balance at end_date with the lines that make it up.
//   - balance_sheet_by_month: each account's balance at the end of every month of the period
//     (at most 24 months, the last ending at end_date).
#include "books_backend/books_backend.h"
#include "books_backend/books_report_rows.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace books {

namespace {

using reportrows::amountOf;
using reportrows::column;
using reportrows::row;

// Makes a balance positive on the account's usual side. Income credited with 500.00 arrives as
// -50000 and is returned as 50000; an account with a natural debit balance keeps its sign.
qint64 ownSign(const Account& a, qint64 debitsLessCredits)
{
    return a.debitNatural() ? debitsLessCredits : -debitsLessCredits;
}

// The order is relied on: detailLayout picks its section totals by position, so moving or
// inserting a section changes the grand totals.
QList<std::pair<QString, QStringList>> sectionsOf(bool sheet)
{
    if (sheet) {
        return {{QStringLiteral("Assets"), {QStringLiteral("asset")}},
                {QStringLiteral("Liabilities"), {QStringLiteral("liability")}},
                {QStringLiteral("Equity"), {QStringLiteral("equity")}}};
    }
    return {{QStringLiteral("Income"), {QStringLiteral("income")}},
            {QStringLiteral("Expenses"), {QStringLiteral("expenses")}}};
}

// Debits less credits of the account over (after, end]; no `after`: from the start of the books.
qint64 movement(const Ledger& books, int accountId, const QDate& after, const QDate& end)
{
    // The difference of two running balances. An entry counted in both cancels out, which is how
    // everything up to and including `after` drops away.
    return books.balanceOf(accountId, end) -
           (after.isValid() ? books.balanceOf(accountId, after) : 0);
}

// The income less the expenses the books hold up to `end`: the equity not yet closed.
qint64 earningsTo(const Ledger& books, const QDate& end)
{
    qint64 earnings = 0;
    for (const Account& acc : books.accounts()) {
        if (acc.primaryType == QLatin1String("income") ||
            acc.primaryType == QLatin1String("expenses")) {
            // Balances are debits less credits, so subtracting turns both kinds the right way
            // round: income of -50000 and expenses of 30000 give 50000 - 30000 = 20000.
            earnings -= books.balanceOf(acc.id, end);
        }
    }
    return earnings;
}

// The lines of one account, each under its date and memo, then the account's total.
void detailLines(QJsonArray& rows, const Ledger& books, const Account& acc, const QDate& after,
                 const QDate& end)
{
    rows.append(row("section", 1, {acc.name}));
    for (const Journal& j : books.journals()) {
        // A journal without a date belongs to the opening of the books, so it is listed only when
        // there is no lower bound. Otherwise the lower bound is exclusive and the end inclusive,
        // matching movement().
        const bool inPeriod = j.date.isValid()
                                  ? (j.date <= end && (!after.isValid() || j.date > after))
                                  : !after.isValid();
        if (!inPeriod) {
            continue;
        }
        for (const JournalLine& l : j.lines) {
            // Equal debit and credit, both zero included, has no effect on the balance and would
            // only print a zero row.
            if (l.accountId != acc.id || l.debit == l.credit) {
                continue;
            }
            const QString day =
                j.date.isValid() ? j.date.toString(Qt::ISODate) : QStringLiteral("Opening");
            // A journal without a memo is described by its kind, so the text after the date is not
            // left bare.
            const QString memo = j.memo.isEmpty() ? j.kind : j.memo;
            rows.append(row("detail", 2,
                            {day + QStringLiteral(" \u00b7 ") + memo,
                             amountOf(ownSign(acc, l.debit - l.credit))}));
        }
    }
    // The total is taken from the ledger balances and not by adding the printed lines, so the
    // period test above and movement() have to select the same journals.
    rows.append(row("total", 1,
                    {QStringLiteral("Total ") + acc.name,
                     amountOf(ownSign(acc, movement(books, acc.id, after, end)))}));
}

QJsonObject detailLayout(const Ledger& books, bool sheet, const QDate& start, const QDate& end)
{
    // The lower bound is exclusive, hence the day before the start: a start of 1 March 2024 gives
    // 29 February and keeps the entries of 1 March. A balance sheet has no lower bound, as it
    // accumulates from the beginning.
    const QDate after = sheet || !start.isValid() ? QDate() : start.addDays(-1);
    QJsonArray rows;
    QList<qint64> totals;
    for (const auto& [name, types] : sectionsOf(sheet)) {
        rows.append(row("section", 0, {name}));
        qint64 sum = 0;
        for (const Account& acc : books.accounts()) {
            const qint64 moved =
                types.contains(acc.primaryType) ? movement(books, acc.id, after, end) : 0;
            // Covers both accounts of another section and accounts whose movement nets to nothing.
            // An account debited and credited 100.00 in the period is therefore left out along
            // with its lines.
            if (moved == 0) {
                continue;
            }
            detailLines(rows, books, acc, after, end);
            sum += ownSign(acc, moved);
        }
        // Income and expense accounts are in none of the sheet's sections. Their result has to be
        // added to equity, or the assets would differ from liabilities plus equity by exactly that
        // amount.
        if (sheet && name == QLatin1String("Equity")) {
            if (const qint64 earnings = earningsTo(books, end)) {
                rows.append(row("detail", 1, {QStringLiteral("Net Income"), amountOf(earnings)}));
                sum += earnings;
            }
        }
        rows.append(row("total", 0, {QStringLiteral("Total ") + name, amountOf(sum)}));
        totals.append(sum);
    }
    QJsonObject data{{QStringLiteral("columns"), QJsonArray{column("account", "Account"),
                                                            column("amount", "Amount", "money")}}};
    if (sheet) {
        data.insert(QStringLiteral("title"), QStringLiteral("Balance Sheet Detail"));
        // Positions 1 and 2 are Liabilities and Equity, the latter already including the net
        // income added above.
        rows.append(row("grand_total", 0,
                        {QStringLiteral("Total Liabilities and Equity"),
                         amountOf(totals.value(1) + totals.value(2))}));
    } else {
        data.insert(QStringLiteral("title"), QStringLiteral("Profit and Loss Detail"));
        // Here position 0 is Income and 1 is Expenses. Both are in their own sign, so the profit
        // is a plain subtraction and a loss comes out negative.
        rows.append(
            row("grand_total", 0,
                {QStringLiteral("Net Profit"), amountOf(totals.value(0) - totals.value(1))}));
    }
    data.insert(QStringLiteral("rows"), rows);
    return data;
}

QJsonObject financialStatement(const Ledger& books, const QDate& start, const QDate& end)
{
    const QDate after = start.isValid() ? start.addDays(-1) : QDate();
    QList<std::pair<QString, QList<std::pair<QString, qint64>>>> parts{
        {QStringLiteral("Revenue"), {}}, {QStringLiteral("Expenses"), {}}};
    for (const Account& acc : books.accounts()) {
        // The position found here indexes parts. Accounts of other types get -1, which forces
        // moved to 0 below, so the negative index is never used.
        const int part = acc.primaryType == QLatin1String("income")     ? 0
                         : acc.primaryType == QLatin1String("expenses") ? 1
                                                                        : -1;
        const qint64 moved = part < 0 ? 0 : movement(books, acc.id, after, end);
        if (moved != 0) {
            parts[part].second.append({acc.name, ownSign(acc, moved)});
        }
    }
    // Revenue is summed before any row is built, because even the first line needs the whole of it
    // for its share.
    qint64 revenue = 0;
    for (const auto& line : parts.at(0).second) {
        revenue += line.second;
    }
    // Scaling by 1000, rounding and dividing by 10 leaves a percentage with one decimal: 3333 of
    // 10000 cents becomes 333.3, then 333, then 33.3. Without revenue there is no percentage, so
    // the cell is null and the division by zero is avoided.
    const auto share = [revenue](qint64 cents) -> QJsonValue {
        return revenue == 0 ? QJsonValue()
                            : QJsonValue(std::round(double(cents) * 1000.0 / revenue) / 10.0);
    };
    QJsonArray rows;
    QList<qint64> totals;
    for (const auto& [name, lines] : parts) {
        rows.append(row("section", 0, {name}));
        qint64 sum = 0;
        for (const auto& [account, cents] : lines) {
            rows.append(row("detail", 1, {account, amountOf(cents), share(cents)}));
            sum += cents;
        }
        // With any revenue at all, the Total Revenue row has a share of 100, and the other shares
        // read against it.
        rows.append(row("total", 0, {QStringLiteral("Total ") + name, amountOf(sum), share(sum)}));
        totals.append(sum);
    }
    const qint64 net = totals.value(0) - totals.value(1);
    rows.append(row("grand_total", 0, {QStringLiteral("Net Income"), amountOf(net), share(net)}));
    return QJsonObject{
        {QStringLiteral("title"), QStringLiteral("Statement of Income")},
        {QStringLiteral("columns"),
         QJsonArray{column("account", "Account"), column("amount", "Amount", "money"),
                    column("share", "% of revenue", "pct")}},
        {QStringLiteral("rows"), rows}};
}

QJsonObject balancesByMonth(const Ledger& books, const QDate& start, const QDate& end)
{
    // Month ends from the start's month to the end's, the last one the end itself.
    QList<QDate> ends;
    // Months are walked backwards from the end, always on their first day, so stepping by a month
    // never has to shorten a date. Without a valid start, only the end's month is shown.
    QDate month(end.year(), end.month(), 1);
    const QDate first = start.isValid() ? QDate(start.year(), start.month(), 1) : month;
    // Going backwards means the limit of 24 drops the oldest months and keeps the latest.
    while (month >= first && ends.size() < 24) {
        // The first pass stores the end itself, later ones the last day of their month. From 15
        // January to 10 March 2024 this gives 31 January, 29 February and 10 March, oldest first
        // through prepending.
        ends.prepend(ends.isEmpty() ? end : month.addMonths(1).addDays(-1));
        month = month.addMonths(-1);
    }
    QJsonArray columns{column("account", "Account")};
    for (const QDate& d : ends) {
        QJsonObject c = column("m", "", "money");
        // The placeholder key is replaced by the year and month, which gives the columns distinct
        // keys. The C locale keeps the month names in English whatever the machine's settings.
        c.insert(QStringLiteral("key"), d.toString(QStringLiteral("yyyy-MM")));
        c.insert(QStringLiteral("label"), QLocale::c().toString(d, QStringLiteral("MMM yyyy")));
        columns.append(c);
    }
    QJsonArray rows;
    for (const auto& [name, types] : sectionsOf(true)) {
        rows.append(row("section", 0, {name}));
        // One running sum for each month, at the same index as its date in ends, so the total row
        // lines up with the columns.
        QList<qint64> sums(ends.size(), 0);
        for (const Account& acc : books.accounts()) {
            if (!types.contains(acc.primaryType)) {
                continue;
            }
            QJsonArray cells{acc.name};
            // An account stays if even one month has a balance, with zeros in the others. One that
            // is zero throughout is dropped, which cannot alter the sums.
            bool any = false;
            for (qsizetype i = 0; i < ends.size(); ++i) {
                const qint64 own = ownSign(acc, books.balanceOf(acc.id, ends.at(i)));
                any = any || own != 0;
                cells.append(amountOf(own));
                sums[i] += own;
            }
            if (any) {
                rows.append(row("detail", 1, cells));
            }
        }
        // As in the detailed sheet, unclosed earnings complete the equity, here worked out afresh
        // for each month end. This row is added even when all its figures are zero.
        if (name == QLatin1String("Equity")) {
            QJsonArray cells{QStringLiteral("Net Income")};
            for (qsizetype i = 0; i < ends.size(); ++i) {
                const qint64 earnings = earningsTo(books, ends.at(i));
                cells.append(amountOf(earnings));
                sums[i] += earnings;
            }
            rows.append(row("detail", 1, cells));
        }
        QJsonArray totalCells{QStringLiteral("Total ") + name};
        for (const qint64 s : sums) {
            totalCells.append(amountOf(s));
        }
        rows.append(row("total", 0, totalCells));
    }
    return QJsonObject{{QStringLiteral("title"), QStringLiteral("Balance Sheet by Month")},
                       {QStringLiteral("columns"), columns},
                       {QStringLiteral("rows"), rows}};
}

} // namespace

// An id that is none of these four gives an empty optional, not an error, so the caller can tell
// it apart from a report without rows.
std::optional<QJsonObject> BooksBackend::statementLayoutData(const QString& id, const QDate& start,
                                                             const QDate& end) const
{
    const Ledger& books = ledger();
    if (id == QLatin1String("profit_loss_detail")) {
        return detailLayout(books, false, start, end);
    }
    if (id == QLatin1String("balance_sheet_detail")) {
        // The start is deliberately not passed on, since this layout shows a position at the end
        // date and not a movement.
        return detailLayout(books, true, QDate(), end);
    }
    if (id == QLatin1String("income_statement_fs")) {
        return financialStatement(books, start, end);
    }
    if (id == QLatin1String("balance_sheet_by_month")) {
        return balancesByMonth(books, start, end);
    }
    return std::nullopt;
}

} // namespace books
