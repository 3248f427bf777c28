#pragma once

// The general ledger laid out from the backend's answer: the verdict or scope banner, the table
// of accounts with their lines and totals, the footer's texts, and the search view's banner and
// table. Pure functions of the answer, so the screen and its tests build the same rows.

#include "retail/widgets/r_data_table.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// The banner above the ledger: neutral (primary tint, filter icon) for an answer scoped to one
// account or whose verdict is withheld; otherwise ok (green) or out of balance (amber).
struct GlBanner {
    enum class Kind { neutral, ok, problem };
    Kind kind = Kind::problem;
    QString text;
};
GlBanner glVerdictBanner(const QJsonObject& data);

// Counts (`row_count`, `rows_shown`, `found`, `shown`): the parsed value, truncated.
qint64 glCount(const QJsonValue& value);

// The transaction a line opens: its `transaction_id` as a whole number, only for `sell` and
// `sell_return` lines; none for every other line.
std::optional<qint64> glInvoiceTarget(const QJsonObject& line);

// The cells of one ledger line (Date, Type, Num, Name, Memo, Split, Debit, Credit, Balance).
QList<RCell> glLineCells(const QJsonObject& line);
// One line's row, and one search match's row (Account after Date, no balance); `open` receives
// the transaction id when the line opens.
RRow glLineRow(const QJsonObject& line, const std::function<void(qint64)>& open);
RRow glMatchRow(const QJsonObject& match, const std::function<void(qint64)>& open);
// The full-width rows of an account entry: its header and its total.
RRow glAccountHeaderRow(const QJsonObject& entry);
RRow glAccountTotalRow(const QJsonObject& entry);

// The ledger's table; `open` receives the transaction id of a line that opens.
RDataTableOptions glTableOptions(const QJsonObject& data, const QString& start,
                                 const QString& end, std::function<void(qint64)> open,
                                 std::function<void(const QString&)> onSearch);
// "Period total  " + debit + "  /  " + credit.
QString glPeriodTotalText(const QJsonObject& data);
// `rows_shown` + " of " + `row_count` + " lines".
QString glShownText(const QJsonObject& data);

// The search view: its banner text, its table and the footer's total text.
QString glSearchBannerText(const QJsonObject& data, const QString& search);
RDataTableOptions glSearchTableOptions(const QJsonObject& data, const QString& search,
                                       std::function<void(qint64)> open,
                                       std::function<void(const QString&)> onSearch);
QString glMatchTotalText(const QJsonObject& data);

// The account button's label source: none without a filter; the name of the account in
// `accounts` whose `id` is `accountId` (empty when it has no name); "One account" when none is.
std::optional<QString> glAccountName(const QJsonArray& accounts, std::optional<qint64> accountId);
