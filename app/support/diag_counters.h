#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One day of diagnostic counters: the local date "yyyy-MM-dd" and counter name → count.
struct DiagCounterDay {
    QString day;
    QJsonObject counters;
};

// Small local evidence of how the till has been doing: per-day counts of notable events (the
// last 7 days) and the time of the last occurrence of a few marks, kept in the preferences.
// Nothing here raises; a store that cannot be read or written loses the count, never the till.
class DiagCounters {
public:
    static const QString countersKey;   // "diag_counters_v1": JSON text, day → {name: count}
    static const QString markKeyPrefix; // "diag_mark_" + name: local ISO-8601 time
    static constexpr int daysKept = 7;

    // Adds 1 to today's counter `name`.
    static QCoro::Task<void> bump(QString name);
    // Stores now as the last time of `name`.
    static QCoro::Task<void> mark(QString name);
    static std::optional<QString> readMark(const QString& name);
    // Every stored day with its counters, newest day first; empty on any failure.
    static QList<DiagCounterDay> all();
};
