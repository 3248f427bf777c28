// The stand-in's account ledger and cash-flow statement, computed from the journals the books
// hold. Shapes:
//
// GET accounting/ledger/<id>?start_date=yyyy-MM-dd&end_date=yyyy-MM-dd[&group_receipts=1]
//   200 {"success": 1, "data": {"account_id", "account_name", "start_date", "end_date",
//        "opening_balance": number, "closing_balance": number,
//        "rows": [{"operation_date": "yyyy-MM-dd", "type": "debit" | "credit", "amount",
//                  "running_balance", "journal_ref": "JE-<journal id>", "sub_type": the
//                  journal's kind, "memo", "contact_name", "transaction_id" (the sale, or
//                  null), "mapping_id" (the journal of a manual entry, or null), "payment_id"
//                  (the payment's journal, or null)}, …]}}
//   Balances are in the account's natural sign (debits less credits for asset and expense
//   accounts, credits less debits otherwise); journals without a date count before the period.
//   With group_receipts=1 the lines one journal posts to the account make one row (their net);
//   otherwise one row per line. 404 for an unknown account (the id is digits only), 422 for a
//   missing or unreadable date or a start after the end.
//
// GET accounting/cash-flow?start_date=yyyy-MM-dd&end_date=yyyy-MM-dd
//   200 {"success": 1, "data": {"start_date", "end_date", "net_income",
//        "operating" | "investing" | "financing": {"lines": [{"account_id", "name", "amount",
//        "classified"}], "total"}, "net_change", "cash_movement", "difference",
//        "ties": bool | null, "ties_note" (with null), "opening_cash", "closing_cash",
//        "vacuous", "cash_accounts", "cash_rows"}}
//   The indirect method: net income (income less expenses over the period), then the cash
//   effect (credits less debits) of every other account's change, by sub-type: receivables,
//   current assets and current liabilities in operating, fixed and non-current assets in
//   investing, non-current liabilities and equity in financing; an account with no sub-type is
//   counted in operating as not classified. Cash is the accounts sub-typed
//   cash_and_cash_equivalents; `ties` holds when the sections come to their movement. `ties` is
//   null while the books are read for one location or BooksBackend::setCashFlowTies says so,
//   and left out when it says missing.

#include "books_backend.h"
#include "books_ledger.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>
#include <optional>

namespace books {

namespace {

constexpr int kCashSubType = 1;

Answer refusedWith(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("msg"), msg}});
}

Answer okWith(const QJsonObject& data)
{
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("data"), data}});
}

double asMoney(qint64 cents)
{
    return double(cents) / 100.0;
}

std::optional<QDate> ymd(const QString& text)
{
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// Debits less credits posted to the account in [start, end] (undated journals fall before).
qint64 movement(const Ledger& books, int accountId, const QDate& start, const QDate& end)
{
    return books.balanceOf(accountId, end) - books.balanceOf(accountId, start.addDays(-1));
}

// The section of a sub-type; none for income and expenses (they make the net income).
QString sectionOf(const Account& a)
{
    switch (a.subTypeId) {
    case 4:
    case 5:
        return QStringLiteral("investing");
    case 9:
    case 10:
        return QStringLiteral("financing");
    default:
        break;
    }
    return QStringLiteral("operating");
}

QJsonObject ledgerOf(const Ledger& books, const Account& account, const QDate& start,
                     const QDate& end, bool groupReceipts)
{
    const int sign = account.debitNatural() ? 1 : -1;
    const qint64 opening = sign * books.balanceOf(account.id, start.addDays(-1));
    struct Posting {
        const Journal* journal;
        qint64 net; // debits less credits
    };
    QList<Posting> postings;
    for (const Journal& j : books.journals()) {
        if (!j.date.isValid() || j.date < start || j.date > end) {
            continue;
        }
        if (groupReceipts) {
            qint64 net = 0;
            bool touches = false;
            for (const JournalLine& line : j.lines) {
                if (line.accountId == account.id) {
                    net += line.debit - line.credit;
                    touches = true;
                }
            }
            if (touches) {
                postings.append({&j, net});
            }
        } else {
            for (const JournalLine& line : j.lines) {
                if (line.accountId == account.id) {
                    postings.append({&j, line.debit - line.credit});
                }
            }
        }
    }
    std::stable_sort(postings.begin(), postings.end(), [](const Posting& a, const Posting& b) {
        return a.journal->date < b.journal->date;
    });
    QJsonArray rows;
    qint64 running = opening;
    for (const Posting& p : postings) {
        running += sign * p.net;
        const Journal& j = *p.journal;
        const bool manual = j.saleId == 0;
        QString contact;
        for (const JournalLine& line : j.lines) {
            if (!line.contactId.isEmpty()) {
                contact = line.contactId;
            }
        }
        rows.append(QJsonObject{
            {QStringLiteral("operation_date"), j.date.toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("type"), p.net >= 0 ? QStringLiteral("debit") : QStringLiteral("credit")},
            {QStringLiteral("amount"), asMoney(std::llabs(p.net))},
            {QStringLiteral("running_balance"), asMoney(running)},
            {QStringLiteral("journal_ref"), QStringLiteral("JE-") + QString::number(j.id)},
            {QStringLiteral("sub_type"), j.kind},
            {QStringLiteral("memo"), j.memo},
            {QStringLiteral("contact_name"),
             contact.isEmpty() ? QJsonValue() : QJsonValue(QStringLiteral("Contact ") + contact)},
            {QStringLiteral("transaction_id"), manual ? QJsonValue() : QJsonValue(j.saleId)},
            {QStringLiteral("mapping_id"), manual ? QJsonValue(j.id) : QJsonValue()},
            {QStringLiteral("payment_id"),
             j.kind == QLatin1String("payment") ? QJsonValue(j.id) : QJsonValue()},
        });
    }
    return QJsonObject{{QStringLiteral("account_id"), account.id},
                       {QStringLiteral("account_name"), account.name},
                       {QStringLiteral("start_date"), start.toString(QStringLiteral("yyyy-MM-dd"))},
                       {QStringLiteral("end_date"), end.toString(QStringLiteral("yyyy-MM-dd"))},
                       {QStringLiteral("opening_balance"), asMoney(opening)},
                       {QStringLiteral("closing_balance"), asMoney(running)},
                       {QStringLiteral("rows"), rows}};
}

} // namespace

static QJsonObject cashFlowOf(const Ledger& books, const QDate& start, const QDate& end)
{
    qint64 netIncome = 0;
    qint64 cashMove = 0;
    qint64 openingCash = 0;
    qint64 closingCash = 0;
    int cashAccounts = 0;
    QHash<QString, QJsonArray> lines;
    QHash<QString, qint64> totals;
    for (const Account& a : books.accounts()) {
        const qint64 moved = movement(books, a.id, start, end);
        if (a.subTypeId == kCashSubType) {
            ++cashAccounts;
            cashMove += moved;
            openingCash += books.balanceOf(a.id, start.addDays(-1));
            closingCash += books.balanceOf(a.id, end);
            continue;
        }
        if (a.primaryType == QLatin1String("income") || a.primaryType == QLatin1String("expenses")) {
            netIncome -= moved; // income less expenses: credits less debits
            continue;
        }
        if (moved == 0) {
            continue;
        }
        const QString section = sectionOf(a);
        lines[section].append(QJsonObject{{QStringLiteral("account_id"), a.id},
                                          {QStringLiteral("name"), a.name},
                                          {QStringLiteral("amount"), asMoney(-moved)},
                                          {QStringLiteral("classified"), a.subTypeId != 0}});
        totals[section] += -moved;
    }
    totals[QStringLiteral("operating")] += netIncome;
    int cashRows = 0;
    for (const Journal& j : books.journals()) {
        for (const JournalLine& line : j.lines) {
            const Account* a = books.account(line.accountId);
            if (a && a->subTypeId == kCashSubType) {
                ++cashRows;
            }
        }
    }
    QJsonObject data{{QStringLiteral("start_date"), start.toString(QStringLiteral("yyyy-MM-dd"))},
                     {QStringLiteral("end_date"), end.toString(QStringLiteral("yyyy-MM-dd"))},
                     {QStringLiteral("net_income"), asMoney(netIncome)}};
    qint64 netChange = 0;
    for (const QString& section :
         {QStringLiteral("operating"), QStringLiteral("investing"), QStringLiteral("financing")}) {
        netChange += totals.value(section);
        data.insert(section, QJsonObject{{QStringLiteral("lines"), lines.value(section)},
                                         {QStringLiteral("total"), asMoney(totals.value(section))}});
    }
    data.insert(QStringLiteral("net_change"), asMoney(netChange));
    data.insert(QStringLiteral("cash_movement"), asMoney(cashMove));
    data.insert(QStringLiteral("difference"), asMoney(netChange - cashMove));
    data.insert(QStringLiteral("ties"), netChange == cashMove);
    data.insert(QStringLiteral("opening_cash"), asMoney(openingCash));
    data.insert(QStringLiteral("closing_cash"), asMoney(closingCash));
    data.insert(QStringLiteral("vacuous"),
                cashAccounts == 0 || (cashRows == 0 && !books.journals().isEmpty()));
    data.insert(QStringLiteral("cash_accounts"), cashAccounts);
    data.insert(QStringLiteral("cash_rows"), cashRows);
    return data;
}

std::optional<Answer> BooksBackend::ledgerPagesAnswer(const QByteArray& method,
                                                      const QString& path,
                                                      const QHttpServerRequest& request)
{
    static const QRegularExpression ledgerPath(QStringLiteral("^accounting/ledger/([^/]*)$"));
    const bool isLedger = ledgerPath.match(path).hasMatch();
    const bool isCashFlow = path == QStringLiteral("accounting/cash-flow");
    if (method != "GET" || (!isLedger && !isCashFlow)) {
        return std::nullopt;
    }
    const QUrlQuery query = request.query();
    const std::optional<QDate> start = ymd(query.queryItemValue(QStringLiteral("start_date")));
    const std::optional<QDate> end = ymd(query.queryItemValue(QStringLiteral("end_date")));
    const Ledger& books = ledger();
    if (isLedger) {
        static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
        const QString id = ledgerPath.match(path).captured(1);
        const Account* account = digits.match(id).hasMatch() ? books.account(id.toInt()) : nullptr;
        if (!account) {
            return refusedWith(404, QStringLiteral("No such account."));
        }
        if (!start || !end || *start > *end) {
            return refusedWith(422, QStringLiteral("Give start_date and end_date as yyyy-MM-dd, "
                                                   "the start not after the end."));
        }
        const bool grouped = query.queryItemValue(QStringLiteral("group_receipts")) == "1";
        return okWith(ledgerOf(books, *account, *start, *end, grouped));
    }
    if (!start || !end || *start > *end) {
        return refusedWith(422, QStringLiteral("Give start_date and end_date as yyyy-MM-dd, the "
                                               "start not after the end."));
    }
    QJsonObject data = cashFlowOf(books, *start, *end);
    if (m_cashFlowTies == CashFlowTies::missing) {
        data.remove(QStringLiteral("ties"));
    } else if (m_cashFlowTies == CashFlowTies::null || m_booksLocation) {
        // One location's cash need not tie: a transfer between stores has a leg in each.
        data.insert(QStringLiteral("ties"), QJsonValue());
        data.insert(QStringLiteral("ties_note"),
                    QStringLiteral("This statement covers one location, so it need not tie on its "
                                   "own."));
    }
    return okWith(data);
}

} // namespace books
