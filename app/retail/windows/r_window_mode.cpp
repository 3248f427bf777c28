#include "retail/windows/r_window_mode.h"

namespace {
bool g_multiple = false;
} // namespace

bool RetailWindowMode::multiple()
{
    return g_multiple;
}

void RetailWindowMode::set(bool multiple)
{
    g_multiple = multiple;
}
