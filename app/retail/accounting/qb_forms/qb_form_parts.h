#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The active accounts of the chart, kept in memory for the controls that let a user choose an
// account. Rows are the backend's `accounting/accounts` objects exactly as decoded (no balances).
// One request at a time; rows are served from memory for 30 seconds, after which the kept rows
// are answered at once while a background read refreshes them. Each instance caches on its own.
class ChartForPicking {
public:
    static constexpr qint64 kFreshMs = 30'000;

    ChartForPicking();
    virtual ~ChartForPicking();
    ChartForPicking(const ChartForPicking&) = delete;
    ChartForPicking& operator=(const ChartForPicking&) = delete;

    // The instance the register screen shares, kept until the program ends.
    static ChartForPicking& shared();

    // Nothing kept: waits for a read (joining the one running). Kept but stale: starts a read
    // and answers the kept rows at once. Kept and fresh: the kept rows.
    QCoro::Task<QJsonArray> load();
    // The kept rows while fresh, else waits for a read.
    QCoro::Task<QJsonArray> fresh();
    // Makes the kept rows stale and a running read keep nothing; the rows still answer `load`.
    void forget();
    // The first kept row whose `id`, as text, is `id`; never reads.
    std::optional<QJsonObject> rowFor(qint64 id) const;

    // Rows for deposit lines: income first, then expenses, then the rest, each by name; rows
    // whose id is in `exclude` left out.
    QCoro::Task<QJsonArray> forDeposits(QSet<qint64> exclude = {});
    // Rows for expense lines: expenses, cost of sales, assets, then the rest, each by name; the
    // row of `excludeId` left out (and a row whose id is not an integer when none is given).
    virtual QCoro::Task<QJsonArray> forExpenses(std::optional<qint64> excludeId = std::nullopt);

    // The orderings above on given rows.
    static QJsonArray depositRows(const QJsonArray& rows, const QSet<qint64>& exclude);
    static QJsonArray expenseRows(const QJsonArray& rows, std::optional<qint64> excludeId);
    // 0 income or revenue, 1 expense, 2 the rest.
    static int depositRank(const QJsonObject& row);
    // 0 expense, 1 cost of sales, 2 asset, 3 the rest.
    static int _rank(const QJsonObject& row);

protected:
    bool _isOld() const;
    QCoro::Task<QJsonArray> _fetch();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// ---------------------------------------------------------------------------------------------
// Expense and item lines of the classic transaction forms, and their money helpers.
//
// Lines are plain objects: the amount, memo, quantity and cost boxes are the text members
// below, which the editors' widgets keep in sync (an editor calls `markTyped` on every change of
// the amount box and `commitTyped` when it loses focus or is submitted). The owning form holds
// its lines by shared pointer, gives them to the editors, and calls `dispose` once on each line
// when it leaves the list or the form closes.
// ---------------------------------------------------------------------------------------------

// A (net, tax) pair, each already in cents.
struct NetTax {
    double net = 0;
    double tax = 0;
    bool operator==(const NetTax&) const = default;
};

// Typed money: every comma and dollar sign dropped, trimmed, read as a decimal; 0 when it does
// not read ("12%", "(12)", letters, the empty text).
double _num(const QString& text);

// A tax-included amount split at `pct` percent so that net + tax is the amount to the cent:
// 105 at 5 gives (100.00, 5.00), 100 at 13 gives (88.50, 11.50).
NetTax splitTaxIncluded(double amount, double pct);

// The named values of an expense line's constructor; all optional.
struct ExpenseLineParams {
    std::optional<qint64> accountId;
    QString accountLabel;
    std::optional<double> amount;
    // The amount is a net already (the box starts committed, not typed).
    bool amountIsNet = false;
    bool billable = false;
    std::optional<qint64> classId;
    std::optional<qint64> contactId;
    QString contactName;
    std::optional<double> gross;
    QString memo;
    bool taxChosen = false;
    std::optional<qint64> taxId;
    QString taxName;
    double taxPct = 0;
};

class ExpenseLine {
public:
    using Params = ExpenseLineParams;

    explicit ExpenseLine(bool taxIncluded, const Params& params = {});

    std::optional<qint64> accountId;
    QString accountLabel;
    // The amount box: empty for no amount or 0, else two decimals.
    QString amountText;
    QString memoText;
    std::optional<qint64> taxId;
    QString taxName;
    double taxPct = 0;
    std::optional<qint64> contactId;
    QString contactName;
    std::optional<qint64> classId;
    bool billable = false;
    // An amount typed in the box includes the tax.
    bool taxIncluded = false;
    // The box holds text typed since the last commit (read as a gross on a tax-included line).
    bool typedGross = false;
    // The gross a committed tax-included line keeps while its box shows the net.
    std::optional<double> keptGross;
    // The tax was chosen by hand: an account's default tax no longer replaces it.
    bool taxChosen = false;

    // In cents.
    double amount() const;
    double tax() const;
    double gross() const;
    // The box parsed by `_num`, unrounded.
    double typed() const;
    // The net of a tax-included line to four decimals, else `amount`.
    double unitNet() const;

    // `name` given wins; else the catalogue's name of the rate (empty when none or unknown).
    void setTax(std::optional<qint64> taxId, double taxPct,
                std::optional<QString> name = std::nullopt);
    void setTaxIncluded(bool value);
    // Every change of the amount box.
    void markTyped();
    // The box lost focus or was submitted; true when the box's text was rewritten.
    bool commitTyped();
    // Rewrites the box to the net of the kept gross; true when it changed.
    bool _showNet();

    // The line as the backend takes it, keys in a fixed order (owners compare these texts).
    OrderedJson toJson() const;
    static std::shared_ptr<ExpenseLine> fromJson(const QJsonObject& stored,
                                                 bool defaultTaxIncluded = false);

    void dispose() { m_disposed = true; }
    bool disposed() const { return m_disposed; }

private:
    // The gross the amount is read from, when there is one (typed tax-included, or kept).
    std::optional<double> splitGross() const;
    bool m_disposed = false;
};

// The named values of an item line's constructor.
struct ItemLineParams {
    QString sku;
    bool tracksStock = true;
    double qty = 1;
    double cost = 0;
    std::optional<qint64> taxId;
    QString taxName;
    double taxPct = 0;
    std::optional<qint64> purchaseLineId;
};

class ItemLine {
public:
    using Params = ItemLineParams;

    ItemLine(const QString& name, qint64 productId, qint64 variationId, const Params& params = {});

    QString name;
    qint64 productId = 0;
    qint64 variationId = 0;
    QString sku;
    bool tracksStock = true;
    // The quantity box ("1", "2.5": up to four decimals, no grouping).
    QString qtyText;
    // The unit cost (rate) box: empty for 0, else two decimals.
    QString costText;
    std::optional<qint64> taxId;
    QString taxName;
    double taxPct = 0;
    std::optional<qint64> purchaseLineId;

    // The boxes parsed by `_num`, unrounded.
    double qty() const;
    double cost() const;
    // In cents: quantity × cost, and the tax on the unrounded product.
    double net() const;
    double tax() const;
    NetTax split(bool taxIncluded = false) const;
    OrderedJson toJson() const;

    void dispose() { m_disposed = true; }
    bool disposed() const { return m_disposed; }

private:
    bool m_disposed = false;
};

using ExpenseLines = QList<std::shared_ptr<ExpenseLine>>;
using ItemLines = QList<std::shared_ptr<ItemLine>>;

// The (net, tax) totals of the lines that count: those with an account or a non-zero amount.
NetTax expenseTotals(const ExpenseLines& lines);
// The (net, tax) totals of every line, split tax-included when `taxIncluded`.
NetTax itemTotals(const ItemLines& lines, bool taxIncluded = false);
// "5100 · Rent" for a chart row with a code, the bare name without one (or with "null").
QString accountLabelOf(const QJsonObject& row);
