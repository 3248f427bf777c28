/*
 * Keeps the switches in one shared value that starts all false, so a getter called before
 * initialize() answers false. initialized() tells that state apart from a switch that is off.
 */
#include "config/build_config.h"

#include "platform/reset_value.h"

namespace {

struct BuildSwitches {
    bool initialized = false;
    bool cloudMessaging = false;
    bool errorReporting = false;
    bool serverStartup = false;
};

BuildSwitches& buildSwitches()
{
    static ResetValue<BuildSwitches> s;
    return *s;
}

} // namespace

void BuildConfig::initialize()
{
    BuildSwitches& s = buildSwitches();
    // This flag turns every call after the first into a plain return.
    if (s.initialized) {
        return;
    }
    s.cloudMessaging = true;
    s.errorReporting = true;
    s.serverStartup = true;
    s.initialized = true;
}

bool BuildConfig::initialized()
{
    return buildSwitches().initialized;
}
bool BuildConfig::cloudMessaging()
{
    return buildSwitches().cloudMessaging;
}
bool BuildConfig::errorReporting()
{
    return buildSwitches().errorReporting;
}
bool BuildConfig::serverStartup()
{
    return buildSwitches().serverStartup;
}
