/*
 * Keeps lookup rows by key in one map shared by all callers; get answers from it while an entry is
 * fresh and otherwise runs the loader and stores what it returns.
 */
#include "functions/add_to_cart_cache.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/reset_value.h"

#include <QHash>

namespace {

struct CacheEntry {
    DbRows rows;
    qint64 stampedMs = 0;
};

QHash<QString, CacheEntry>& entries()
{
    static ResetValue<QHash<QString, CacheEntry>> map;
    return *map;
}

} // namespace

QCoro::Task<DbResult<DbRows>> AddToCartCache::get(QString key, Loader loader)
{
    const qint64 startedMs = platform::clock().nowMs();
    const auto found = entries().constFind(key);
    // Rows stamped at 10000 ms are used up to 69999 ms. The last test makes an entry stale when
    // the clock has been set back to before its stamp.
    if (found != entries().constEnd() && startedMs - found->stampedMs < kLifetimeMs &&
        startedMs >= found->stampedMs) {
        co_return DbResult<DbRows>::success(found->rows);
    }
    DbResult<DbRows> loaded = co_await loader();
    if (loaded.failed || !loaded.error.isEmpty()) {
        loaded.value.clear();
        co_return loaded;
    }
    entries().insert(key, CacheEntry{loaded.value, startedMs});
    co_return loaded;
}

void AddToCartCache::clear()
{
    entries().clear();
}
