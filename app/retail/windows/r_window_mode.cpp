#include "retail/windows/r_window_mode.h"

#include "platform/platform_services.h"

namespace {
bool g_multiple = false;
} // namespace

bool RetailWindowMode::multiple()
{
    static const bool hooked = [] {
        platform::onReset([] { g_multiple = false; });
        return true;
    }();
    (void)hooked;
    return g_multiple;
}

void RetailWindowMode::set(bool multiple)
{
    (void)RetailWindowMode::multiple();
    g_multiple = multiple;
}
