/*
 * Keeps the ids of products with enable_weight set in memory, so isWeighed can answer at once
 * without a query. The first load runs the query, and callers that arrive meanwhile are suspended
 * until it ends. Before a load has filled the set, isWeighed answers false. invalidate empties the
 * set and raises the epoch, which makes the next load read again. The shared state has no lock, so
 * the calls belong on one thread.
 */
#include "functions/weighed_products.h"

#include "Local_db/local_db.h"
#include "diagnostics/trace.h"
#include "platform/reset_value.h"

#include <QSet>

#include <coroutine>
#include <vector>

namespace {

struct WeighedState {
    QSet<qint64> ids;
    bool loaded = false;
    bool loading = false;
    // Callers waiting for the read in progress.
    std::vector<std::coroutine_handle<>> waiting;
    // Raised by invalidate(), so a read that was overtaken does not mark a fresh set loaded.
    quint64 epoch = 0;
};

WeighedState& state()
{
    static ResetValue<WeighedState> s;
    return *s;
}

std::optional<qint64> integerOf(const QVariant& v)
{
    // Going through text lets numeric and textual ids meet: 42 and " 42 " both give 42, while
    // "4.5" and an empty value give none.
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

struct LoadWaiter {
    bool await_ready() const noexcept { return !state().loading; }
    void await_suspend(std::coroutine_handle<> h) { state().waiting.push_back(h); }
    void await_resume() const noexcept {}
};

void resumeWaiters()
{
    // The list is swapped out first because a resumed caller may call load again and append to the
    // shared list, which would invalidate the iterators of this loop.
    std::vector<std::coroutine_handle<>> waiting;
    waiting.swap(state().waiting);
    for (std::coroutine_handle<> h : waiting) {
        h.resume();
    }
}

QCoro::Task<void> readSet()
{
    // Taken before the query so an overtaken read shows: started at epoch 3, with invalidate
    // raising it to 4, its rows are dropped and loaded stays false.
    const quint64 epoch = state().epoch;
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT id FROM products WHERE enable_weight = 1 OR enable_weight = '1'");
    const QVariantList noArgs;
    const DbResult<DbRows> r = co_await db.getDataTable(sql, noArgs);
    if (epoch != state().epoch) {
        co_return; // invalidated meanwhile: the next load reads again
    }
    WeighedState& s = state();
    s.ids.clear();
    if (r.failed || !r.error.isEmpty()) {
        trace(QStringLiteral("[WEIGH]"),
              QStringLiteral("enable_weight lookup unavailable, weighing stays off: ") + r.error);
    } else {
        for (const DbRow& row : r.value) {
            if (const std::optional<qint64> id = integerOf(row.value(QStringLiteral("id")))) {
                s.ids.insert(*id);
            }
        }
        trace(QStringLiteral("[WEIGH]"),
              QStringLiteral("weighed products loaded: %1").arg(s.ids.size()));
    }
    // Set after a failed query too: the set stays empty and load does not query again until
    // invalidate.
    s.loaded = true;
}

} // namespace

QCoro::Task<void> WeighedProducts::load()
{
    if (state().loaded) {
        co_return;
    }
    if (state().loading) {
        co_await LoadWaiter{};
        co_return;
    }
    state().loading = true;
    co_await readSet();
    // Lowered before the waiters run; otherwise a waiter calling load again would queue itself
    // after this load had already taken its list.
    state().loading = false;
    resumeWaiters();
}

bool WeighedProducts::isWeighed(const QVariant& productId)
{
    if (state().ids.isEmpty()) {
        return false;
    }
    const std::optional<qint64> id = integerOf(productId);
    return id && state().ids.contains(*id);
}

void WeighedProducts::invalidate()
{
    WeighedState& s = state();
    s.loaded = false;
    s.ids.clear();
    ++s.epoch;
    // A read still running finishes for its waiters but marks nothing loaded.
}
