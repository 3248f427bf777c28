#pragma once

// Which way the back office shows its pages: each page in a window of its own ("multiple") or one
// page at a time in the shell's workspace. The least form: the mode lives for the process and
// starts as one window until page windows come; screens read it each time they are built.
class RetailWindowMode {
public:
    static bool multiple();
    static void set(bool multiple);
};
