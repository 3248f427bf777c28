#pragma once

#include <QString>

// The periodic check that contacts, products and variations were downloaded whole. In this
// version it only announces itself; a nudge asks nothing yet.
class MasterDataCompleteness {
public:
    static void start();
    static void nudge();
    // How many times start and nudge were called since the last reset.
    static int startCount();
    static int nudgeCount();
};
