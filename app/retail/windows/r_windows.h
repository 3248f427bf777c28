#pragma once

#include <QString>

class QWidget;

// One in-app window of the back office.
struct RWindowEntry {
    QString id;
};

class RWindows {
public:
    // The in-app window holding `context`, or null outside windows. Only reads.
    static RWindowEntry* of(const QWidget* context);
};
