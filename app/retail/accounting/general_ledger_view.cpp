/*
 * Lays out the backend's general ledger answer as banner texts, table rows and footer strings.
 * Small readers pull fields out of the JSON leniently, row builders turn accounts and lines into
 * cells, and two table functions assemble those rows, one for the period ledger and one for search
 * matches. Totals, balances and line order are taken from the answer; the one amount worked out
 * here is the net of debit less credit in the banner. No state is kept between calls, so the
 * functions can run in any order.
 */
#include "retail/accounting/general_ledger_view.h"

#include "retail/accounting/account_types.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/services/retail_fmt.h"

#include <QColor>

#include <cmath>

namespace {

const QColor kGrey(0x6B, 0x72, 0x80);

QString money(double v)
{
    return RetailFmt::money(v);
}

double num(const QJsonObject& o, const char* key)
{
    return asNum(o.value(QLatin1String(key)));
}

QString text(const QJsonObject& o, const char* key)
{
    return accountFieldText(o.value(QLatin1String(key)));
}

// Only a JSON true counts. A missing field, null, 1 or the text "true" all read as false, so an
// answer without a clear verdict is not taken as balanced.
bool flag(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

// The objects of a list field; a field that is not a list counts as empty.
QList<QJsonObject> objects(const QJsonObject& o, const char* key)
{
    QList<QJsonObject> out;
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray()) {
        return out;
    }
    // Elements that are not objects are dropped silently, so the result can be shorter than the
    // array.
    for (const QJsonValue& e : v.toArray()) {
        if (e.isObject()) {
            out.append(e.toObject());
        }
    }
    return out;
}

// Absent (or null) text shows "—"; a present text shows as it is.
QString orDash(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // An empty string counts as present and shows blank. numText differs here: it puts the dash
    // for empty text too.
    return v.isUndefined() || v.isNull() ? QStringLiteral("—") : accountFieldText(v);
}

// Blanks amounts up to half a cent, negatives included, so a debit line leaves its credit cell
// empty: 0 and 0.005 give no text, 0.01 is printed.
QString amountCell(double v)
{
    return v > 0.005 ? money(v) : QString();
}

// Swaps underscores for spaces, so "sell_return" reads "sell return". A line with no document type
// is labelled Journal.
QString typeText(const QJsonObject& line)
{
    QString t = text(line, "document_type");
    t.replace(QLatin1Char('_'), QLatin1Char(' '));
    return t.isEmpty() ? QStringLiteral("Journal") : t;
}

QString numText(const QJsonObject& line)
{
    const QString n = text(line, "num");
    return n.isEmpty() ? QStringLiteral("—") : n;
}


// Gives a line its open action, or an empty function when the line has no invoice target or the
// caller passed no callback. The closure copies the id and the callback, so it does not depend on
// the line or the caller's function object staying alive.
std::function<void()> opener(const QJsonObject& line, const std::function<void(qint64)>& open)
{
    const std::optional<qint64> id = glInvoiceTarget(line);
    if (!id || !open) {
        return {};
    }
    const qint64 tx = *id;
    return [open, tx] { open(tx); };
}

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

// Picks the banner in a fixed order: scoped or withheld first, then balanced, and out of balance
// for the rest. The scoped case has to come first, because one account's debits and credits need
// not match and would otherwise be reported as an imbalance.
GlBanner glVerdictBanner(const QJsonObject& data)
{
    const double debit = num(data, "total_debit");
    const double credit = num(data, "total_credit");
    const double net = debit - credit;
    // Withheld means the field is there and null. An unscoped answer that lacks the field
    // altogether is not withheld and ends in the problem banner.
    const bool withheld =
        data.contains(QStringLiteral("balanced")) && data.value(QStringLiteral("balanced")).isNull();
    if (flag(data, "scoped") || withheld) {
        const QJsonValue name = data.value(QStringLiteral("account_name"));
        const QString who = name.isUndefined() || name.isNull() ? QStringLiteral("This account")
                                                                : accountFieldText(name);
        // The net is shown without its sign and the side is put in words: 1200 in and 900 out give
        // a net of 300 debit, 900 in and 1200 out a net of 300 credit. A net of zero reads as
        // debit.
        return {GlBanner::Kind::neutral,
                who +
                    QStringLiteral(" on its own — debits and credits are not expected to match "
                                   "inside one account. ") +
                    money(debit) + QStringLiteral(" in, ") + money(credit) +
                    QStringLiteral(" out, a net ") + money(std::abs(net)) + QLatin1Char(' ') +
                    (net >= 0 ? QStringLiteral("debit") : QStringLiteral("credit")) +
                    QStringLiteral(" this period. Clear the account filter to check the whole "
                                   "ledger balances.")};
    }
    if (flag(data, "balanced")) {
        return {GlBanner::Kind::ok,
                QStringLiteral("Balanced — debits equal credits at ") + money(debit)};
    }
    return {GlBanner::Kind::problem, QStringLiteral("OUT OF BALANCE by ") + money(std::abs(net))};
}

// Cuts toward zero, so 12.9 counts as 12.
qint64 glCount(const QJsonValue& value)
{
    return static_cast<qint64>(std::trunc(asNum(value)));
}

// The type must be a JSON string equal to one of the two names, case included; for other types the
// id is not looked at. The sign of the id is not checked.
std::optional<qint64> glInvoiceTarget(const QJsonObject& line)
{
    const QJsonValue type = line.value(QStringLiteral("document_type"));
    if (!type.isString() || (type.toString() != QLatin1String("sell") &&
                             type.toString() != QLatin1String("sell_return"))) {
        return std::nullopt;
    }
    // Read as text: "123" and 123 open; "12a", 12.5 and a missing id do not.
    bool ok = false;
    const qint64 id = accountFieldText(line.value(QStringLiteral("transaction_id"))).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// The order must match the nine columns in glTableOptions, and glMatchRow depends on the date
// being first and the balance last. Debit and credit go through amountCell and may be blank, while
// the balance is printed even at zero.
QList<RCell> glLineCells(const QJsonObject& line)
{
    return {rCellText(text(line, "date")),
            rCellText(typeText(line)),
            rCellCode(numText(line)),
            rCellText(orDash(line, "name")),
            rCellText(text(line, "memo")),
            rCellText(orDash(line, "split")),
            rCellNum(amountCell(num(line, "debit"))),
            rCellNum(amountCell(num(line, "credit"))),
            rCellNum(money(num(line, "balance")))};
}

RRow glLineRow(const QJsonObject& line, const std::function<void(qint64)>& open)
{
    RRow r;
    r.cells = glLineCells(line);
    r.onOpen = opener(line, open);
    return r;
}

// Reuses the ledger cells: nine, less the balance, plus the account at index 1, make nine again in
// the column order of glSearchTableOptions. A cell added to glLineCells shows up here as well, and
// must go before the balance or removeLast drops the wrong one.
RRow glMatchRow(const QJsonObject& match, const std::function<void(qint64)>& open)
{
    QList<RCell> cells = glLineCells(match);
    cells.removeLast(); // no running balance for scattered lines
    cells.insert(1, rCellText(text(match, "account"), true));
    RRow r;
    r.cells = std::move(cells);
    r.onOpen = opener(match, open);
    return r;
}

// An account that does not set `carries_balance` shows its name alone; its opening balance is not
// read.
RRow glAccountHeaderRow(const QJsonObject& entry)
{
    QList<RCell> parts{rCellText(text(entry, "account"), true)};
    if (flag(entry, "carries_balance")) {
        parts.append(rCellText(QStringLiteral("Beginning balance  ")));
        parts.append(rCellNum(money(num(entry, "opening_balance")), std::nullopt, true));
    }
    RRow r;
    r.fullWidth = true;
    r.content = RCell::row(parts);
    return r;
}

// Debit and credit share one grey cell, followed by the closing balance. The figures come from the
// account entry and are not summed from the lines, so they need not equal the sum of the visible
// rows.
RRow glAccountTotalRow(const QJsonObject& entry)
{
    RRow r;
    r.fullWidth = true;
    r.content = RCell::row(
        {rCellText(QStringLiteral("Total for ") + text(entry, "account"), true),
         rCellNum(money(num(entry, "debit")) + QStringLiteral("  /  ") + money(num(entry, "credit")),
                  kGrey),
         rCellNum(money(num(entry, "closing_balance")), std::nullopt, true)});
    return r;
}

// Flattens the accounts into one row list: header, lines in the answer's order, total, then the
// next account. An account with two lines adds four rows, and one without lines still adds its
// header and total, so the list is empty only when there are no accounts.
RDataTableOptions glTableOptions(const QJsonObject& data, const QString& start,
                                 const QString& end, std::function<void(qint64)> open,
                                 std::function<void(const QString&)> onSearch)
{
    RDataTableOptions o;
    // None sortable: the running balance follows the backend's order.
    o.columns = {RColumn::of(QStringLiteral("Date"), 100, 1, false, false),
                 RColumn::of(QStringLiteral("Type"), 110, 1, false, false),
                 RColumn::of(QStringLiteral("Num"), 95, 1, false, false),
                 RColumn::of(QStringLiteral("Name"), std::nullopt, 2, false, false),
                 RColumn::of(QStringLiteral("Memo"), std::nullopt, 2, false, false),
                 RColumn::of(QStringLiteral("Split"), std::nullopt, 2, false, false),
                 RColumn::of(QStringLiteral("Debit"), 110, 1, true, false),
                 RColumn::of(QStringLiteral("Credit"), 110, 1, true, false),
                 RColumn::of(QStringLiteral("Balance"), 120, 1, true, false)};
    for (const QJsonObject& entry : objects(data, "accounts")) {
        o.rows.append(glAccountHeaderRow(entry));
        for (const QJsonObject& line : objects(entry, "rows")) {
            o.rows.append(glLineRow(line, open));
        }
        o.rows.append(glAccountTotalRow(entry));
    }
    o.title = QStringLiteral("General Ledger");
    o.emptyText = QStringLiteral("No journal lines in this period.");
    o.subtitle = start + QStringLiteral(" to ") + end;
    // A cut-off answer says so in the subtitle, for instance 500 of 1200 lines, so a partial table
    // is not read as the whole period.
    if (flag(data, "truncated")) {
        o.subtitle += QStringLiteral("  ·  PARTIAL — ") +
                      QString::number(glCount(data.value(QStringLiteral("rows_shown")))) +
                      QStringLiteral(" of ") +
                      QString::number(glCount(data.value(QStringLiteral("row_count")))) +
                      QStringLiteral(" lines. Filter by account or shorten the period for a "
                                     "complete export.");
    }
    o.onSearch = std::move(onSearch);
    return o;
}

QString glPeriodTotalText(const QJsonObject& data)
{
    return QStringLiteral("Period total  ") + money(num(data, "total_debit")) +
           QStringLiteral("  /  ") + money(num(data, "total_credit"));
}

QString glShownText(const QJsonObject& data)
{
    return QString::number(glCount(data.value(QStringLiteral("rows_shown")))) +
           QStringLiteral(" of ") +
           QString::number(glCount(data.value(QStringLiteral("row_count")))) +
           QStringLiteral(" lines");
}

// The wording follows the two counts: 950 found with 200 shown gives "showing 200 of 950", while
// equal counts give just the number. A `found` of zero or less ends early with the no-match text.
QString glSearchBannerText(const QJsonObject& data, const QString& search)
{
    const qint64 found = glCount(data.value(QStringLiteral("found")));
    const qint64 shown = glCount(data.value(QStringLiteral("shown")));
    if (found <= 0) {
        return QStringLiteral("Nothing anywhere in the books matches ") + quoted(search) +
               QLatin1Char('.');
    }
    const QString count = shown < found ? QStringLiteral("showing ") + QString::number(shown) +
                                              QStringLiteral(" of ") + QString::number(found)
                                        : QString::number(found);
    return QStringLiteral("Searching ALL history for ") + quoted(search) + QStringLiteral(" — ") +
           count +
           QStringLiteral(" match(es). The period above does not apply to a search, and a "
                          "running balance cannot be shown for scattered lines. Clear the search "
                          "to go back to the ledger.");
}

// The columns leave the last RColumn argument at its default where the ledger passes false, as
// matches carry no running balance that depends on their order. Rows come from glMatchRow, so
// these columns and its cells must change together.
RDataTableOptions glSearchTableOptions(const QJsonObject& data, const QString& search,
                                       std::function<void(qint64)> open,
                                       std::function<void(const QString&)> onSearch)
{
    RDataTableOptions o;
    o.columns = {RColumn::of(QStringLiteral("Date"), 100),
                 RColumn::of(QStringLiteral("Account"), std::nullopt, 2),
                 RColumn::of(QStringLiteral("Type"), 105),
                 RColumn::of(QStringLiteral("Num"), 95),
                 RColumn::of(QStringLiteral("Name"), std::nullopt, 2),
                 RColumn::of(QStringLiteral("Memo"), std::nullopt, 2),
                 RColumn::of(QStringLiteral("Split"), std::nullopt, 2),
                 RColumn::of(QStringLiteral("Debit"), 110, 1, true),
                 RColumn::of(QStringLiteral("Credit"), 110, 1, true)};
    for (const QJsonObject& match : objects(data, "matches")) {
        o.rows.append(glMatchRow(match, open));
    }
    o.title = QStringLiteral("General Ledger — search");
    o.subtitle = QStringLiteral("All history · ") + quoted(search) + QStringLiteral(" · ") +
                 QString::number(glCount(data.value(QStringLiteral("found")))) +
                 QStringLiteral(" match(es)");
    o.emptyText = QStringLiteral("No match anywhere in the books.");
    o.alwaysSearch = true;
    o.onSearch = std::move(onSearch);
    return o;
}

QString glMatchTotalText(const QJsonObject& data)
{
    return QStringLiteral("These matches  ") + money(num(data, "match_debit")) +
           QStringLiteral("  /  ") + money(num(data, "match_credit"));
}

// The first matching account wins. An `id` that does not read as a ledger id gives none, which
// cannot equal the set `accountId`, so such an entry is passed over.
std::optional<QString> glAccountName(const QJsonArray& accounts, std::optional<qint64> accountId)
{
    if (!accountId) {
        return std::nullopt;
    }
    for (const QJsonValue& v : accounts) {
        if (v.isObject() && ledgerId(v.toObject().value(QStringLiteral("id"))) == accountId) {
            return accountFieldText(v.toObject().value(QStringLiteral("name")));
        }
    }
    // A filter is set but its account is not in the list; the label still tells the user that the
    // ledger is limited to one account.
    return QStringLiteral("One account");
}
