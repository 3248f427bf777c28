#pragma once

#include "retail/reports/report_period.h"

#include <QHash>
#include <QString>
#include <QVariantList>

#include <optional>

// What a back-office table shows when it is opened again during the sign-in.
struct TableMemory {
    QString search;
    QVariantList filters; // a copy of the table's active filters
};

// The search texts, filters and periods the back-office screens chose during this sign-in.
// Kept in memory only.
class ScreenMemory {
public:
    // By a table's memory key.
    static QHash<QString, TableMemory>& tables();
    // By a period bar's key; none when the bar's period was cleared.
    static QHash<QString, std::optional<ReportPeriod>>& periods();

    // A table closing stores its search and filters; one without a memory key stores nothing.
    static void rememberTable(const QString& memoryKey, const TableMemory& memory);
    // What a table opening takes back; none without a memory key or without a stored memory.
    static std::optional<TableMemory> recallTable(const QString& memoryKey);

    // Empties both maps and forgets the cached payment accounts, so a new sign-in or a client's
    // books load them afresh.
    static void clear();
};
