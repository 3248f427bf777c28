#include "retail/accounting/qb_forms/qb_form_parts.h"

#include "platform/clock.h"
#include "retail/accounting/account_types.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "retail/services/shared_flight.h"

#include <algorithm>
#include <chrono>

namespace {

// Longer than the REST core's GET limit, so a joined caller never gives up before the read.
constexpr std::chrono::seconds kJoinLimit{60};

// One read of the chart; callers that arrive while it runs wait for its answer.
struct ChartFetch {
    SharedFlight flight;
    QJsonArray answer;
};

std::optional<qint64> idOf(const QJsonObject& row)
{
    bool ok = false;
    const qint64 id = accountFieldText(row.value(QStringLiteral("id"))).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QString primaryTypeOf(const QJsonObject& row)
{
    const QJsonValue t = row.value(QStringLiteral("account_primary_type"));
    return t.isString() ? t.toString().toLower() : QString();
}

// The text form of `name`, a missing one reading "null"; compared by character code, no locale.
QString nameOf(const QJsonObject& row)
{
    const QJsonValue n = row.value(QStringLiteral("name"));
    if (n.isString()) {
        return n.toString();
    }
    if (n.isDouble()) {
        return QString::number(n.toDouble(), 'g', 17);
    }
    if (n.isBool()) {
        return n.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return QStringLiteral("null");
}

QJsonArray rankedRows(const QJsonArray& rows, const std::function<bool(const QJsonObject&)>& keep,
                      int (*rank)(const QJsonObject&))
{
    struct Entry {
        int rank;
        QString name;
        QJsonObject row;
    };
    std::vector<Entry> entries;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        if (keep(row)) {
            entries.push_back({rank(row), nameOf(row), row});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
    });
    QJsonArray out;
    for (const Entry& e : entries) {
        out.append(e.row);
    }
    return out;
}

} // namespace

struct ChartForPicking::State {
    std::optional<QJsonArray> rows;
    std::shared_ptr<ChartFetch> inFlight;
    std::optional<qint64> fetchedAt; // monotonic ms of the last successful read
    quint64 generation = 0;
};

ChartForPicking::ChartForPicking() : m_state(std::make_shared<State>()) {}

ChartForPicking::~ChartForPicking() = default;

ChartForPicking& ChartForPicking::shared()
{
    static ChartForPicking chart;
    static const bool hooked = [] {
        platform::onReset([] { chart.m_state = std::make_shared<State>(); });
        return true;
    }();
    (void)hooked;
    return chart;
}

bool ChartForPicking::_isOld() const
{
    return !m_state->fetchedAt || platform::clock().monotonicMs() - *m_state->fetchedAt > kFreshMs;
}

QCoro::Task<QJsonArray> ChartForPicking::_fetch()
{
    // Only the state is touched once the read is away: the instance may be gone by its answer.
    const std::shared_ptr<State> st = m_state;
    if (const std::shared_ptr<ChartFetch> running = st->inFlight) {
        co_await running->flight.wait(kJoinLimit);
        const QJsonArray joined = running->answer;
        co_return joined;
    }
    const auto fetch = std::make_shared<ChartFetch>();
    fetch->flight.begin();
    st->inFlight = fetch;
    const quint64 generation = st->generation;
    RetailAccountsQuery query;
    query.onlyActive = true;
    query.noBalances = true;
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().accountingAccounts(query);
    QJsonArray received;
    if (r.ok() && r.data()) {
        for (const QJsonValue& v : *r.data()) {
            if (v.isObject()) {
                received.append(v);
            }
        }
    }
    if (generation != st->generation) {
        // Forgotten meanwhile: keep nothing, and leave the slot to any read begun since.
        fetch->answer = st->rows ? *st->rows : received;
    } else {
        st->inFlight.reset();
        if (r.ok() || !st->rows) {
            st->rows = received;
            st->fetchedAt =
                r.ok() ? std::optional<qint64>(platform::clock().monotonicMs()) : std::nullopt;
        }
        fetch->answer = *st->rows;
    }
    fetch->flight.end();
    const QJsonArray answer = fetch->answer;
    co_return answer;
}

QCoro::Task<QJsonArray> ChartForPicking::load()
{
    if (!m_state->rows) {
        const QJsonArray rows = co_await _fetch();
        co_return rows;
    }
    const QJsonArray kept = *m_state->rows;
    if (_isOld()) {
        _fetch().then([](const QJsonArray&) {});
    }
    co_return kept;
}

QCoro::Task<QJsonArray> ChartForPicking::fresh()
{
    if (m_state->rows && !_isOld()) {
        const QJsonArray kept = *m_state->rows;
        co_return kept;
    }
    const QJsonArray rows = co_await _fetch();
    co_return rows;
}

void ChartForPicking::forget()
{
    m_state->fetchedAt.reset();
    m_state->inFlight.reset();
    ++m_state->generation;
}

std::optional<QJsonObject> ChartForPicking::rowFor(qint64 id) const
{
    if (!m_state->rows) {
        return std::nullopt;
    }
    const QString wanted = QString::number(id);
    for (const QJsonValue& v : *m_state->rows) {
        const QJsonObject row = v.toObject();
        if (accountFieldText(row.value(QStringLiteral("id"))) == wanted) {
            return row;
        }
    }
    return std::nullopt;
}

int ChartForPicking::depositRank(const QJsonObject& row)
{
    const QString t = primaryTypeOf(row);
    if (t.contains(QStringLiteral("income")) || t.contains(QStringLiteral("revenue"))) {
        return 0;
    }
    return t.startsWith(QStringLiteral("expense")) ? 1 : 2;
}

int ChartForPicking::_rank(const QJsonObject& row)
{
    const QString t = primaryTypeOf(row);
    if (t.startsWith(QStringLiteral("expense"))) {
        return 0;
    }
    if (t.contains(QStringLiteral("cost"))) {
        return 1;
    }
    return t.startsWith(QStringLiteral("asset")) ? 2 : 3;
}

QJsonArray ChartForPicking::depositRows(const QJsonArray& rows, const QSet<qint64>& exclude)
{
    return rankedRows(
        rows,
        [&exclude](const QJsonObject& row) {
            const std::optional<qint64> id = idOf(row);
            return !id || !exclude.contains(*id);
        },
        &ChartForPicking::depositRank);
}

QJsonArray ChartForPicking::expenseRows(const QJsonArray& rows, std::optional<qint64> excludeId)
{
    return rankedRows(
        rows, [excludeId](const QJsonObject& row) { return idOf(row) != excludeId; },
        &ChartForPicking::_rank);
}

QCoro::Task<QJsonArray> ChartForPicking::forDeposits(QSet<qint64> exclude)
{
    const QJsonArray rows = co_await load();
    const QJsonArray ordered = depositRows(rows, exclude);
    co_return ordered;
}

QCoro::Task<QJsonArray> ChartForPicking::forExpenses(std::optional<qint64> excludeId)
{
    const QJsonArray rows = co_await load();
    const QJsonArray ordered = expenseRows(rows, excludeId);
    co_return ordered;
}
