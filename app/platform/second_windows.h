#pragma once

#include <QString>

// Opens a second window (customer display, a back-office page): the same program started
// again with the arguments `multi_window`, the window id and a JSON text.
class SecondWindows {
public:
    virtual ~SecondWindows() = default;
    // Returns an empty text on success, else why the window could not be started.
    virtual QString open(int windowId, const QString& json) = 0;
};
