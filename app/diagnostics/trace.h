#pragma once

#include <QString>

// A debug trace hook the cart and sale-recording code call at the start and end of operations.
// Off in delivered builds, where a call does nothing.
inline constexpr bool traceEnabled = false;

inline void trace(const QString& label, const QString& detail = QString())
{
    if constexpr (traceEnabled) {
        qDebug("%s %s", qPrintable(label), qPrintable(detail));
    }
}
