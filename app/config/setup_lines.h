#pragma once

#include <QList>
#include <QString>

// One `key=value` line of a set-up text read on standard input.
struct SetupLine {
    int number = 0;   // 1-based
    QString key;      // trimmed
    QString value;    // trimmed
    QString rawValue; // as written after the first '=' (only a line break removed)
};

struct SetupLines {
    QList<SetupLine> lines; // up to the first line that is not one
    QString error;          // "line N: expected key=value" for that line; callers report it
                            // after the problems of the lines before it
};

// The `key=value` lines of a set-up text; blank lines and lines starting with '#' are skipped.
SetupLines parseSetupLines(const QString& input);
