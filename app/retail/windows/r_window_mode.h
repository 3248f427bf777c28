#pragma once

#include <QCoroTask>

#include <functional>

// Which way the back office shows its pages: each page in a window of its own ("multiple", the
// default) or one page at a time in the shell's workspace. The mode lives for the process and is
// kept in the preference `retail_multiple_windows` (absent: multiple).
class RetailWindowMode {
public:
    static constexpr const char* kPreference = "retail_multiple_windows";

    // The current mode: true = a window per page.
    static bool multiple();
    // Once per process: reads the preference into the mode (absent or unreadable: multiple).
    static QCoro::Task<void> load();
    static bool loaded();
    // Changes the mode when it differs, notifies the listeners and stores the preference; a
    // failed write keeps the new mode for this run.
    static QCoro::Task<void> set(bool multiple);

    // Called after every change of the mode, in subscription order.
    static int listen(std::function<void()> listener);
    static void unlisten(int id);
};
