// The general ledger route, read from the journals of the books.
//
// GET accounting/general-ledger?start_date=yyyy-MM-dd&end_date=yyyy-MM-dd[&account_id=<int>]
//     [&limit=<int>][&search=<text>]
//   Without `search`: every journal line dated inside the period, account by account in chart
//   order, each account's lines by date and then by journal. Journals without a date belong to
//   the start of the books and count only in opening balances.
//   200 {"success": true, "data": {"start_date", "end_date",
//        "accounts": [{"account_id", "account", "carries_balance", "opening_balance",
//                      "rows": [{"date", "document_type", "num", "name", "memo", "split",
//                                "debit", "credit", "balance", "transaction_id"}, …],
//                      "debit", "credit", "closing_balance"}, …],
//        "total_debit", "total_credit", "balanced": bool | null,
//        "scoped": bool, "account_name" (scoped only),
//        "truncated": bool, "row_count": lines that exist, "rows_shown": lines returned}}
//   Balances are in the account's natural sign. At most `limit` lines are returned (2000 when
//   missing; 1 to 50000); the account totals, closing balances and period totals always cover
//   every line. With `account_id` the answer is that account's alone: `scoped` true, `balanced`
//   null. `balanced` is also null while the books are read for one location.
//   `document_type`: `sell` for a sale, `sell_return` for a credit note, the journal's kind for
//   payments, refunds and reversals, "" for a journal; `transaction_id` is the sale's id, or the
//   journal's when it belongs to no sale.
//   With `search` (trimmed, not empty): every line of all history (the period does not apply;
//   `account_id` still does) whose account, type, number, memo, split or amount holds the text,
//   any case: {"search", "matches": [line with "account" and without "balance", …],
//   "found": matches that exist, "shown": matches returned (at most 500 and `limit`),
//   "match_debit", "match_credit": totals of the matches returned}.
//   422 when a date is missing or does not read, the start lies after the end, or `account_id`
//   or `limit` is not a whole number; 404 for an account the chart does not hold.
#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"

#include <QJsonArray>
#include <QHttpServerRequest>
#include <QUrlQuery>

#include <algorithm>

namespace books {

namespace {

constexpr int kDefaultWindow = 2000;
constexpr int kMaxWindow = 50000;
constexpr int kMaxMatches = 500;

Answer glRefused(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("msg"), msg}});
}

double glMoney(qint64 cents)
{
    return double(cents) / 100.0;
}

QString documentType(const Journal& j)
{
    if (j.kind == QLatin1String("sale")) {
        return QStringLiteral("sell");
    }
    if (j.kind == QLatin1String("credit_note")) {
        return QStringLiteral("sell_return");
    }
    if (j.kind == QLatin1String("journal") || j.kind == QLatin1String("opening") ||
        j.kind == QLatin1String("legacy")) {
        return QString();
    }
    return j.kind;
}

// One posting: the journal and the index of its line.
struct Posting {
    const Journal* journal = nullptr;
    int line = 0;
};

QJsonObject lineOf(const Ledger& books, const Posting& p)
{
    const Journal& j = *p.journal;
    const JournalLine& l = j.lines.at(p.line);
    QStringList others;
    for (const JournalLine& o : j.lines) {
        if (o.accountId != l.accountId && (o.debit != 0 || o.credit != 0)) {
            const Account* a = books.account(o.accountId);
            const QString name = a ? a->name : o.account;
            if (!others.contains(name)) {
                others.append(name);
            }
        }
    }
    const qint64 source = j.saleId != 0 ? j.saleId : j.id;
    QJsonObject row{{QStringLiteral("date"), j.date.isValid()
                                                 ? j.date.toString(QStringLiteral("yyyy-MM-dd"))
                                                 : QString()},
                    {QStringLiteral("document_type"), documentType(j)},
                    {QStringLiteral("num"), j.saleId != 0 ? QString::number(j.saleId) : QString()},
                    {QStringLiteral("memo"), j.memo},
                    {QStringLiteral("split"), others.join(QStringLiteral(", "))},
                    {QStringLiteral("debit"), glMoney(l.debit)},
                    {QStringLiteral("credit"), glMoney(l.credit)},
                    {QStringLiteral("transaction_id"), source}};
    if (!l.contactId.isEmpty()) {
        row.insert(QStringLiteral("name"), QStringLiteral("Contact ") + l.contactId);
    }
    return row;
}

} // namespace

std::optional<Answer> BooksBackend::generalLedgerAnswer(const QByteArray& method,
                                                        const QString& path,
                                                        const QHttpServerRequest& request)
{
    if (path != QStringLiteral("accounting/general-ledger") || method != "GET") {
        return std::nullopt;
    }
    const QUrlQuery query = request.query();
    const QString startText = query.queryItemValue(QStringLiteral("start_date"));
    const QString endText = query.queryItemValue(QStringLiteral("end_date"));
    const QDate start = QDate::fromString(startText, QStringLiteral("yyyy-MM-dd"));
    const QDate end = QDate::fromString(endText, QStringLiteral("yyyy-MM-dd"));
    if (!start.isValid() || !end.isValid() || start > end) {
        return glRefused(422, QStringLiteral("Give start_date and end_date as yyyy-MM-dd, the "
                                             "start not after the end."));
    }
    const Ledger& books = ledger();
    std::optional<int> scope;
    if (query.hasQueryItem(QStringLiteral("account_id"))) {
        bool ok = false;
        const int id = query.queryItemValue(QStringLiteral("account_id")).toInt(&ok);
        if (!ok) {
            return glRefused(422, QStringLiteral("account_id is not an id."));
        }
        if (!books.account(id)) {
            return glRefused(404, QStringLiteral("No such account."));
        }
        scope = id;
    }
    int window = kDefaultWindow;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        window = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok) {
            return glRefused(422, QStringLiteral("limit is not a whole number."));
        }
        window = std::clamp(window, 1, kMaxWindow);
    }
    const QString search =
        query.queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded).trimmed();

    // Every posting of each account, journals in the order they were posted.
    QHash<int, QList<Posting>> byAccount;
    for (const Journal& j : books.journals()) {
        for (int i = 0; i < j.lines.size(); ++i) {
            const JournalLine& l = j.lines.at(i);
            if (!scope || l.accountId == *scope) {
                byAccount[l.accountId].append(Posting{&j, i});
            }
        }
    }

    if (!search.isEmpty()) {
        QJsonArray matches;
        qint64 found = 0;
        qint64 debit = 0;
        qint64 credit = 0;
        const int cap = std::min(window, kMaxMatches);
        for (const Account& a : books.accounts()) {
            for (const Posting& p : byAccount.value(a.id)) {
                QJsonObject row = lineOf(books, p);
                const JournalLine& l = p.journal->lines.at(p.line);
                const QString hay =
                    QStringList{a.name, row.value(QStringLiteral("document_type")).toString(),
                                row.value(QStringLiteral("num")).toString(),
                                row.value(QStringLiteral("name")).toString(), p.journal->memo,
                                row.value(QStringLiteral("split")).toString(),
                                QString::number(glMoney(l.debit + l.credit), 'f', 2)}
                        .join(QChar(u'\n'));
                if (!hay.contains(search, Qt::CaseInsensitive)) {
                    continue;
                }
                ++found;
                if (matches.size() < cap) {
                    row.insert(QStringLiteral("account"), a.name);
                    matches.append(row);
                    debit += l.debit;
                    credit += l.credit;
                }
            }
        }
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1},
                             {QStringLiteral("data"),
                              QJsonObject{{QStringLiteral("search"), search},
                                          {QStringLiteral("matches"), matches},
                                          {QStringLiteral("found"), found},
                                          {QStringLiteral("shown"), matches.size()},
                                          {QStringLiteral("match_debit"), glMoney(debit)},
                                          {QStringLiteral("match_credit"), glMoney(credit)}}}});
    }

    QJsonArray entries;
    qint64 totalDebit = 0;
    qint64 totalCredit = 0;
    qint64 rowCount = 0;
    qint64 shown = 0;
    for (const Account& a : books.accounts()) {
        QList<Posting> inside;
        qint64 opening = 0;
        const int sign = a.debitNatural() ? 1 : -1;
        for (const Posting& p : byAccount.value(a.id)) {
            const JournalLine& l = p.journal->lines.at(p.line);
            if (!p.journal->date.isValid() || p.journal->date < start) {
                opening += sign * (l.debit - l.credit);
            } else if (p.journal->date <= end) {
                inside.append(p);
            }
        }
        if (inside.isEmpty()) {
            continue;
        }
        std::stable_sort(inside.begin(), inside.end(), [](const Posting& x, const Posting& y) {
            return x.journal->date < y.journal->date;
        });
        QJsonArray rows;
        qint64 running = opening;
        qint64 debit = 0;
        qint64 credit = 0;
        for (const Posting& p : inside) {
            const JournalLine& l = p.journal->lines.at(p.line);
            running += sign * (l.debit - l.credit);
            debit += l.debit;
            credit += l.credit;
            ++rowCount;
            if (shown < window) {
                QJsonObject row = lineOf(books, p);
                row.insert(QStringLiteral("balance"), glMoney(running));
                rows.append(row);
                ++shown;
            }
        }
        totalDebit += debit;
        totalCredit += credit;
        if (rows.isEmpty()) {
            continue; // past the window: counted, not shown
        }
        entries.append(QJsonObject{{QStringLiteral("account_id"), a.id},
                                   {QStringLiteral("account"), a.name},
                                   {QStringLiteral("carries_balance"), opening != 0},
                                   {QStringLiteral("opening_balance"), glMoney(opening)},
                                   {QStringLiteral("rows"), rows},
                                   {QStringLiteral("debit"), glMoney(debit)},
                                   {QStringLiteral("credit"), glMoney(credit)},
                                   {QStringLiteral("closing_balance"), glMoney(running)}});
    }
    QJsonObject data{{QStringLiteral("start_date"), startText},
                     {QStringLiteral("end_date"), endText},
                     {QStringLiteral("accounts"), entries},
                     {QStringLiteral("total_debit"), glMoney(totalDebit)},
                     {QStringLiteral("total_credit"), glMoney(totalCredit)},
                     {QStringLiteral("scoped"), scope.has_value()},
                     {QStringLiteral("truncated"), rowCount > shown},
                     {QStringLiteral("row_count"), rowCount},
                     {QStringLiteral("rows_shown"), shown}};
    if (scope) {
        data.insert(QStringLiteral("account_name"), books.account(*scope)->name);
    }
    data.insert(QStringLiteral("balanced"), scope || m_booksLocation
                                                ? QJsonValue()
                                                : QJsonValue(totalDebit == totalCredit));
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("data"), data}});
}

} // namespace books
