#include "utils/cart_activity.h"

#include "platform/clock.h"
#include "platform/reset_value.h"

#include <optional>

namespace {

std::optional<qint64>& lastInteractionMs()
{
    static ResetValue<std::optional<qint64>> stamp;
    return *stamp;
}

} // namespace

void CartActivity::markInteraction()
{
    // Monotonic: a change of the wall clock never makes the register look busy for hours.
    lastInteractionMs() = platform::clock().monotonicMs();
}

bool CartActivity::isBusy()
{
    const std::optional<qint64> last = lastInteractionMs();
    if (!last) {
        return false;
    }
    return platform::clock().monotonicMs() - *last < kBusyFor.count();
}
