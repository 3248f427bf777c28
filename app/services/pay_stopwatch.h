#pragma once

#include <QString>

// The timing trace of one payment path: its start, each named step with the time since the step
// before and since the start, and its end, logged under "[PAY_TIMING]" and left as crumbs for
// the hang watchdog.
class PayStopwatch {
public:
    explicit PayStopwatch(QString label);

    void mark(const QString& step);
    // Logs the total; the watch keeps running, so a later mark still counts from the start.
    void end();

    const QString& label() const { return m_label; }

private:
    qint64 elapsedMs() const;

    QString m_label;
    qint64 m_startMs = 0;
    qint64 m_lastMarkMs = 0;
};
