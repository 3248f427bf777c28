// The two financial statements, computed from the journals of the books:
//
// GET accounting/balance-sheet?start_date=yyyy-MM-dd&end_date=yyyy-MM-dd
//   The position as at end_date (every journal dated on or before it).
//   200 {"success": 1, "data": {"start_date", "end_date",
//        "assets": [row, …], "liabilities": [row, …], "equity": [row, …],
//        "assets_total", "liabilities_total", "equity_total": number,
//        "balanced": true | false | null, "difference": assets − (liabilities + equity),
//        "fy_start_month": 1..12}}
//   A row: {"id", "name", "balance" (natural sign), "sub_type", "detail_type",
//   "account_primary_type"}, accounts with a balance only, in chart order. Equity ends with the
//   earnings not yet closed: {"id": "net_income", "name": "Net Income", "sub_type":
//   "retained_earnings"}, income less expenses to end_date. `balanced` is null while the books
//   are read for one location.
// GET accounting/profit-loss?start_date=…&end_date=…
//   The result over the period: {"start_date", "end_date", "income": [row, …],
//   "expense": [row, …], "income_total", "expense_total", "net_profit" (income less expense),
//   "fy_start_month"}; a row's balance is the account's movement in the period.
// Both: 422 when a date is missing or does not read, or the start lies after the end.
#include "books_backend/books_accounting.h"
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QUrlQuery>

namespace books {

namespace {

std::optional<QDate> dayOf(const QString& text)
{
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

double money(qint64 cents)
{
    return double(cents) / 100.0;
}

// The balance in the account's own sign: debits less credits for asset and expense accounts,
// credits less debits for the others.
qint64 natural(const Account& a, qint64 debitsLessCredits)
{
    return a.debitNatural() ? debitsLessCredits : -debitsLessCredits;
}

QJsonObject rowOf(const Account& a, qint64 cents)
{
    const std::optional<SubType> sub = subTypeById(a.subTypeId);
    const std::optional<DetailType> detail =
        a.detailTypeId != 0 ? detailTypeById(a.detailTypeId) : std::nullopt;
    return QJsonObject{{QStringLiteral("id"), a.id},
                       {QStringLiteral("name"), a.name},
                       {QStringLiteral("balance"), money(cents)},
                       {QStringLiteral("sub_type"), sub ? QJsonValue(sub->key) : QJsonValue()},
                       {QStringLiteral("detail_type"),
                        detail ? QJsonValue(detail->key) : QJsonValue()},
                       {QStringLiteral("account_primary_type"), a.primaryType}};
}

Answer refusedDates()
{
    return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                         {QStringLiteral("msg"),
                                          QStringLiteral("Give start_date and end_date as "
                                                         "yyyy-MM-dd, the start not after the "
                                                         "end.")}});
}

} // namespace

std::optional<Answer> BooksBackend::statementsAnswer(const QByteArray& method, const QString& path,
                                                     const QHttpServerRequest& request)
{
    const bool sheet = path == QStringLiteral("accounting/balance-sheet");
    if (method != "GET" || (!sheet && path != QStringLiteral("accounting/profit-loss"))) {
        return std::nullopt;
    }
    const QUrlQuery query = request.query();
    const QString startText = query.queryItemValue(QStringLiteral("start_date"));
    const QString endText = query.queryItemValue(QStringLiteral("end_date"));
    const std::optional<QDate> start = dayOf(startText);
    const std::optional<QDate> end = dayOf(endText);
    if (!start || !end || *start > *end) {
        return refusedDates();
    }
    const Ledger& books = ledger();
    QJsonObject data{{QStringLiteral("start_date"), startText},
                     {QStringLiteral("end_date"), endText},
                     {QStringLiteral("fy_start_month"), m_fyStartMonth}};
    if (sheet) {
        QJsonArray assets;
        QJsonArray liabilities;
        QJsonArray equity;
        qint64 a = 0;
        qint64 l = 0;
        qint64 e = 0;
        qint64 earnings = 0; // income less expenses to the end, credits less debits
        for (const Account& acc : books.accounts()) {
            const qint64 raw = books.balanceOf(acc.id, *end);
            if (acc.primaryType == QStringLiteral("income") ||
                acc.primaryType == QStringLiteral("expenses")) {
                earnings -= raw;
                continue;
            }
            if (raw == 0) {
                continue;
            }
            const qint64 b = natural(acc, raw);
            if (acc.primaryType == QStringLiteral("asset")) {
                assets.append(rowOf(acc, b));
                a += b;
            } else if (acc.primaryType == QStringLiteral("liability")) {
                liabilities.append(rowOf(acc, b));
                l += b;
            } else {
                equity.append(rowOf(acc, b));
                e += b;
            }
        }
        if (earnings != 0) {
            equity.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("net_income")},
                                      {QStringLiteral("name"), QStringLiteral("Net Income")},
                                      {QStringLiteral("balance"), money(earnings)},
                                      {QStringLiteral("sub_type"),
                                       QStringLiteral("retained_earnings")},
                                      {QStringLiteral("detail_type"), QJsonValue()},
                                      {QStringLiteral("account_primary_type"),
                                       QStringLiteral("equity")}});
            e += earnings;
        }
        data.insert(QStringLiteral("assets"), assets);
        data.insert(QStringLiteral("liabilities"), liabilities);
        data.insert(QStringLiteral("equity"), equity);
        data.insert(QStringLiteral("assets_total"), money(a));
        data.insert(QStringLiteral("liabilities_total"), money(l));
        data.insert(QStringLiteral("equity_total"), money(e));
        data.insert(QStringLiteral("difference"), money(a - (l + e)));
        // One location's books need not balance: an inter-store movement has a leg in each.
        data.insert(QStringLiteral("balanced"),
                    m_booksLocation ? QJsonValue() : QJsonValue(a == l + e));
        return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                             {QStringLiteral("data"), data}});
    }
    QJsonArray income;
    QJsonArray expense;
    qint64 in = 0;
    qint64 out = 0;
    const QDate before = start->addDays(-1);
    for (const Account& acc : books.accounts()) {
        const bool isIncome = acc.primaryType == QStringLiteral("income");
        if (!isIncome && acc.primaryType != QStringLiteral("expenses")) {
            continue;
        }
        // The period's movement: journals from the start of the books count on both sides.
        const qint64 moved = books.balanceOf(acc.id, *end) - books.balanceOf(acc.id, before);
        if (moved == 0) {
            continue;
        }
        const qint64 b = natural(acc, moved);
        if (isIncome) {
            income.append(rowOf(acc, b));
            in += b;
        } else {
            expense.append(rowOf(acc, b));
            out += b;
        }
    }
    data.insert(QStringLiteral("income"), income);
    data.insert(QStringLiteral("expense"), expense);
    data.insert(QStringLiteral("income_total"), money(in));
    data.insert(QStringLiteral("expense_total"), money(out));
    data.insert(QStringLiteral("net_profit"), money(in - out));
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("data"), data}});
}

} // namespace books
