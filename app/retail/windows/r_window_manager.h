#pragma once

// The in-app windows of the back office.
class RWindowManager {
public:
    // Closes every in-app window; no result.
    static void closeAll();
};
