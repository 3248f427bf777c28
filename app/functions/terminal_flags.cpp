/*
 * Answers from one process-wide copy of the preference, read again when nothing is cached yet or
 * the copy has reached its age limit; a platform reset empties the cache, so the next call reads
 * afresh.
 */
#include "functions/terminal_flags.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <optional>

namespace {

struct CachedFlag {
    bool value = false;
    std::optional<qint64> readAt;
};

CachedFlag& globalFlag()
{
    static CachedFlag f;
    return f;
}

const bool terminalFlagsResetHook = [] {
    platform::onReset([] {
        globalFlag() = {};
    });
    return true;
}();

bool readCached(CachedFlag& flag, const QString& key)
{
    const qint64 now = platform::clock().monotonicMs();
    // A copy aged exactly 30000 ms is already read again. A missing key is cached as false for
    // just as long.
    if (!flag.readAt || now - *flag.readAt >= GlobalTerminalService::kCacheFor.count()) {
        flag.value = platform::preferences().getBool(key).value_or(false);
        flag.readAt = now;
    }
    return flag.value;
}

} // namespace

QCoro::Task<bool> GlobalTerminalService::isEnabled()
{
    co_return readCached(globalFlag(), kEnabledKey);
}
