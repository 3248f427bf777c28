// The stand-in's account registers, computed from the journals the books hold. Shapes:
//
// GET accounting/register?account_id=<id>&start_date=yyyy-MM-dd&end_date=yyyy-MM-dd
//     [&group_receipts=1]
//   200 {"success": 1, "data": {"account": {"id", "name", "type" (the primary type)},
//        "opening", "closing" (in the account's natural sign), "home_currency",
//        "rows": [{"id" (journal id × 1000 + the first line's index), "date", "type" ("sell",
//                  "sell_return", "journal", or the journal's kind), "ref", "name", "memo",
//                  "debit" | "credit" (the side the row moves), "balance", "transaction_id",
//                  "mapping_id", "payment_id", "editable_account" (manual journals only)}, …]}}
//   An account kept in another currency adds "currency", "opening_foreign", "closing_foreign",
//   "foreign_estimated", "foreign_unknown", and per row "fc_debit" | "fc_credit", "fc_balance"
//   and "fc_source": "journal" (the journal's own rate), "day_rate" (the rate of the day set by
//   setDayRate) or "none" (no rate: no foreign amounts). With group_receipts=1 the lines one
//   journal posts to the account make one row. 404 for an unknown account (digits only), 422
//   for a missing or unreadable date or a start after the end.
//
// POST accounting/register/reclassify {"row_ids": [id, …], "account_id"?, "class_id"? (an id,
//   or "" to clear), "project_id"? (likewise)}
//   200 {"success": 1, "msg": "Reclassified n of m entries.", "data": {"reclassified": n,
//        "refused": [{"id", "why"}, …]}}. The account moves only on manual journal lines; a
//   document's row keeps its account and is refused with a reason when a move was asked, while
//   its class and job are still set. 422 {"success": false, "msg"} for a body without row ids,
//   with nothing to change, or naming an account the chart does not hold (or holds inactive).

#include "books_backend.h"
#include "books_ledger.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>
#include <optional>

namespace books {

namespace {

constexpr int kRowsPerJournal = 1000;

Answer registerRefusal(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), false},
                                            {QStringLiteral("msg"), msg}});
}

double registerMoney(qint64 cents)
{
    return double(cents) / 100.0;
}

std::optional<QDate> registerDay(const QString& text)
{
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// A whole number given as a number or as digits; none otherwise.
std::optional<qint64> wholeOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15) {
            return qint64(d);
        }
        return std::nullopt;
    }
    if (value.isString()) {
        static const QRegularExpression digits(QStringLiteral("^\\d{1,15}$"));
        const QString text = value.toString().trimmed();
        if (digits.match(text).hasMatch()) {
            return text.toLongLong();
        }
    }
    return std::nullopt;
}

QString registerKind(const Journal& j)
{
    if (j.kind == QLatin1String("sale")) {
        return QStringLiteral("sell");
    }
    if (j.kind == QLatin1String("credit_note")) {
        return QStringLiteral("sell_return");
    }
    return j.kind;
}

// A manual journal's lines may be moved to another account; a document's follow the document.
bool accountEditable(const Journal& j)
{
    return j.kind == QLatin1String("journal") && j.saleId == 0;
}

// One register row: the lines a journal posts to the account (one line when not grouped).
struct RegisterPosting {
    const Journal* journal = nullptr;
    int firstLine = 0;
    qint64 net = 0; // debits less credits, cents
};

QList<RegisterPosting> postingsOf(const Journal& j, int accountId, bool grouped)
{
    QList<RegisterPosting> out;
    for (int i = 0; i < j.lines.size(); ++i) {
        const JournalLine& line = j.lines.at(i);
        if (line.accountId != accountId) {
            continue;
        }
        if (grouped && !out.isEmpty()) {
            out.last().net += line.debit - line.credit;
        } else {
            out.append({&j, i, line.debit - line.credit});
        }
    }
    return out;
}

} // namespace

void BooksBackend::setAccountCurrency(int accountId, const QString& code)
{
    if (Account* a = ledger().account(accountId)) {
        a->currencyCode = code;
    }
}

std::optional<Answer> BooksBackend::accountRegisterAnswer(const QByteArray& method,
                                                          const QString& path,
                                                          const QHttpServerRequest& request)
{
    const bool isRegister = method == "GET" && path == QStringLiteral("accounting/register");
    const bool isReclassify =
        method == "POST" && path == QStringLiteral("accounting/register/reclassify");
    if (!isRegister && !isReclassify) {
        return std::nullopt;
    }
    Ledger& books = ledger();

    if (isReclassify) {
        const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
        m_reclassifications.append(body);
        QList<qint64> rowIds;
        for (const QJsonValue& v : body.value(QStringLiteral("row_ids")).toArray()) {
            if (const auto id = wholeOf(v)) {
                rowIds.append(*id);
            }
        }
        if (rowIds.isEmpty()) {
            return registerRefusal(422, QStringLiteral("Tick the entries to reclassify."));
        }
        std::optional<int> moveTo;
        if (body.contains(QStringLiteral("account_id"))) {
            const auto id = wholeOf(body.value(QStringLiteral("account_id")));
            const Account* target = id ? books.account(int(*id)) : nullptr;
            if (!target || !target->active) {
                return registerRefusal(422, QStringLiteral("No such account."));
            }
            moveTo = target->id;
        }
        // "" clears; an id sets; anything else is refused.
        const auto tagOf = [&body](const char* key, bool& given) -> std::optional<int> {
            given = body.contains(QLatin1String(key));
            const QJsonValue v = body.value(QLatin1String(key));
            if (!given || (v.isString() && v.toString().isEmpty())) {
                return 0;
            }
            const auto id = wholeOf(v);
            return id && *id > 0 ? std::optional<int>(int(*id)) : std::nullopt;
        };
        bool classGiven = false;
        bool projectGiven = false;
        const std::optional<int> classId = tagOf("class_id", classGiven);
        const std::optional<int> projectId = tagOf("project_id", projectGiven);
        if (!classId || !projectId) {
            return registerRefusal(422, QStringLiteral("A class or job is an id, or empty to clear it."));
        }
        if (!moveTo && !classGiven && !projectGiven) {
            return registerRefusal(422, QStringLiteral("Nothing to change."));
        }
        QJsonArray refused;
        int done = 0;
        for (const qint64 rowId : rowIds) {
            Journal* j = books.journal(int(rowId / kRowsPerJournal));
            const int index = int(rowId % kRowsPerJournal);
            if (!j || index >= j->lines.size()) {
                refused.append(QJsonObject{{QStringLiteral("id"), rowId},
                                           {QStringLiteral("why"),
                                            QStringLiteral("Entry %1 is not in these books.").arg(rowId)}});
                continue;
            }
            const int account = j->lines.at(index).accountId;
            const QString ref = j->reference.isEmpty() ? QStringLiteral("JE-%1").arg(j->id) : j->reference;
            if (moveTo && !accountEditable(*j)) {
                refused.append(QJsonObject{
                    {QStringLiteral("id"), rowId},
                    {QStringLiteral("why"), ref + QStringLiteral(": its account comes from the document.")}});
            }
            for (JournalLine& line : j->lines) {
                if (line.accountId != account) {
                    continue;
                }
                if (moveTo && accountEditable(*j)) {
                    line.accountId = *moveTo;
                    line.account = books.account(*moveTo)->name;
                }
                if (classGiven) {
                    line.classId = *classId;
                }
                if (projectGiven) {
                    line.projectId = *projectId;
                }
            }
            if (!moveTo || accountEditable(*j) || classGiven || projectGiven) {
                ++done;
            }
        }
        return Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1},
                             {QStringLiteral("msg"), QStringLiteral("Reclassified %1 of %2 entries.")
                                                         .arg(done)
                                                         .arg(rowIds.size())},
                             {QStringLiteral("data"),
                              QJsonObject{{QStringLiteral("reclassified"), done},
                                          {QStringLiteral("refused"), refused}}}});
    }

    const QUrlQuery query = request.query();
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    const QString idText = query.queryItemValue(QStringLiteral("account_id"));
    const Account* account = digits.match(idText).hasMatch() ? books.account(idText.toInt()) : nullptr;
    if (!account) {
        return registerRefusal(404, QStringLiteral("No such account."));
    }
    const std::optional<QDate> start = registerDay(query.queryItemValue(QStringLiteral("start_date")));
    const std::optional<QDate> end = registerDay(query.queryItemValue(QStringLiteral("end_date")));
    if (!start || !end || *start > *end) {
        return registerRefusal(422, QStringLiteral("Give start_date and end_date as yyyy-MM-dd, "
                                                   "the start not after the end."));
    }
    const bool grouped = query.queryItemValue(QStringLiteral("group_receipts")) == "1";
    const int business = m_credentials.value(QString::fromUtf8(request.value("Authorization"))).value(0, 1);
    const QString home = currencyBook(business).home;
    const QString code = account->currencyCode.trimmed().toUpper();
    const bool foreign = !code.isEmpty() && code != home;
    const int sign = account->debitNatural() ? 1 : -1;

    // The foreign amount of a movement, and how it was found.
    const auto foreignOf = [&](const Journal& j, qint64 cents) -> std::pair<std::optional<double>, QString> {
        if (j.currency.compare(code, Qt::CaseInsensitive) == 0 && j.exchangeRate > 0) {
            return {double(cents) / 100.0 / j.exchangeRate, QStringLiteral("journal")};
        }
        if (const double rate = m_registerDayRates.value(code); rate > 0) {
            return {double(cents) / 100.0 / rate, QStringLiteral("day_rate")};
        }
        return {std::nullopt, QStringLiteral("none")};
    };

    const qint64 opening = sign * books.balanceOf(account->id, start->addDays(-1));
    double openingForeign = 0;
    QList<RegisterPosting> postings;
    for (const Journal& j : books.journals()) {
        const bool before = !j.date.isValid() || j.date < *start;
        if (before && foreign) {
            for (const RegisterPosting& p : postingsOf(j, account->id, true)) {
                openingForeign += foreignOf(j, sign * p.net).first.value_or(0);
            }
        }
        if (!before && j.date <= *end) {
            postings.append(postingsOf(j, account->id, grouped));
        }
    }
    std::stable_sort(postings.begin(), postings.end(),
                     [](const RegisterPosting& a, const RegisterPosting& b) {
                         return a.journal->date < b.journal->date;
                     });

    QJsonArray rows;
    qint64 running = opening;
    double runningForeign = openingForeign;
    int estimated = 0;
    int unknown = 0;
    for (const RegisterPosting& p : postings) {
        const Journal& j = *p.journal;
        running += sign * p.net;
        QString contact;
        for (const JournalLine& line : j.lines) {
            if (!line.contactId.isEmpty()) {
                contact = line.contactId;
            }
        }
        const bool manual = j.saleId == 0;
        QString ref = j.reference;
        if (ref.isEmpty() && !manual) {
            ref = m_saleNumbers.value(int(j.saleId));
        }
        if (ref.isEmpty()) {
            ref = QStringLiteral("JE-%1").arg(j.id);
        }
        const QString memo = j.memo.isEmpty() ? j.lines.at(p.firstLine).note : j.memo;
        QJsonObject row{
            {QStringLiteral("id"), qint64(j.id) * kRowsPerJournal + p.firstLine},
            {QStringLiteral("date"), j.date.toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("type"), registerKind(j)},
            {QStringLiteral("ref"), ref},
            {QStringLiteral("name"),
             contact.isEmpty() ? QJsonValue() : QJsonValue(QStringLiteral("Contact ") + contact)},
            {QStringLiteral("memo"), memo},
            {p.net >= 0 ? QStringLiteral("debit") : QStringLiteral("credit"),
             registerMoney(std::llabs(p.net))},
            {QStringLiteral("balance"), registerMoney(running)},
            {QStringLiteral("transaction_id"), manual ? QJsonValue() : QJsonValue(j.saleId)},
            {QStringLiteral("mapping_id"), manual ? QJsonValue(j.id) : QJsonValue()},
            {QStringLiteral("payment_id"),
             j.kind == QLatin1String("payment") ? QJsonValue(j.id) : QJsonValue()},
            {QStringLiteral("editable_account"), accountEditable(j)},
        };
        if (foreign) {
            const auto [amount, source] = foreignOf(j, std::llabs(p.net));
            row.insert(QStringLiteral("fc_source"), source);
            if (amount) {
                row.insert(p.net >= 0 ? QStringLiteral("fc_debit") : QStringLiteral("fc_credit"),
                           std::round(*amount * 100) / 100);
                runningForeign += (p.net >= 0 ? sign : -sign) * *amount;
            }
            row.insert(QStringLiteral("fc_balance"), std::round(runningForeign * 100) / 100);
            estimated += source == QLatin1String("day_rate") ? 1 : 0;
            unknown += source == QLatin1String("none") ? 1 : 0;
        }
        rows.append(row);
    }
    QJsonObject data{
        {QStringLiteral("account"), QJsonObject{{QStringLiteral("id"), account->id},
                                                {QStringLiteral("name"), account->name},
                                                {QStringLiteral("type"), account->primaryType}}},
        {QStringLiteral("opening"), registerMoney(opening)},
        {QStringLiteral("closing"), registerMoney(running)},
        {QStringLiteral("home_currency"), home},
        {QStringLiteral("rows"), rows},
    };
    if (foreign) {
        data.insert(QStringLiteral("currency"), code);
        data.insert(QStringLiteral("opening_foreign"), std::round(openingForeign * 100) / 100);
        data.insert(QStringLiteral("closing_foreign"), std::round(runningForeign * 100) / 100);
        data.insert(QStringLiteral("foreign_estimated"), estimated);
        data.insert(QStringLiteral("foreign_unknown"), unknown);
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
}

} // namespace books
