#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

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
