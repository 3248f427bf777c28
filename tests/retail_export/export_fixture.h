#pragma once

// Readers of what the exporter writes: the workbook unpacked with libzip and parsed, and the
// outside tools (LibreOffice, poppler) run with a time limit.

#include "harness.h"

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

using kbtest::findTool;
using kbtest::requireTools;
using kbtest::runTool;
using kbtest::ToolRun;
