#pragma once

// Build switches, set once by initialize(); later calls do nothing.
class BuildConfig {
public:
    static void initialize();
    static bool initialized();
    static bool cloudMessaging();
    static bool errorReporting();
    static bool serverStartup();
};
