#pragma once

// Readers of what the exporter writes: the workbook unpacked with libzip and parsed, and the
// outside tools (LibreOffice, poppler) run with a time limit.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct Cell {
    QString type; // "n" number, "s" inline string
    int style = -1;
    QString value;
    bool operator==(const Cell&) const = default;
};

struct Workbook {
    bool ok = false;
    QString error;
    QStringList names; // package parts in order
    QHash<QString, QByteArray> parts;
    QHash<QString, int> compression; // ZIP_CM_* of each part
    QMap<QString, Cell> cells;       // by reference
    QStringList pane;                // ySplit, topLeftCell, activePane, state
    QString autoFilter;
    QString orientation;
    QString oddHeader;
    QString oddFooter;
    QStringList colWidths;
    QString sheetName;
    QString printTitles;
    int styleCount = 0;
};

Workbook readWorkbook(const QByteArray& xlsx);

// Where a tool is found; none when it is missing (the caller skips, or fails under CI=true).
std::optional<QString> findTool(const QString& name);
bool requireTools();

struct ToolRun {
    bool ok = false;
    QString output;
};
// Runs a program with a time limit in seconds; ok when it exits 0 in time.
ToolRun runTool(const QString& program, const QStringList& args, int seconds,
                const QString& workDir = {});
