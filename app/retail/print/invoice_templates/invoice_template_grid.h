#pragma once

// The fully ruled line grid of the paper-style designs: a header row repeated on every page the
// grid reaches and one row of plain texts per invoice line, each cell aligned like its column.

#include "retail/print/pdf_flow.h"

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QStringList>

namespace invoice_design {

struct RuledColumn {
    const char* heading;
    PdfWidth width;
    Qt::Alignment align;
};

struct RuledLook {
    qreal rule = 0.7; // outer border and every line between cells
    QColor ruleColour;
    QMarginsF padding;    // of every cell
    QColor headFill;      // the header row
    QColor headText;      // the header texts (8 pt bold)
    qreal cellSize = 8.3; // the line texts
};

// `rows` hold one text per column each.
PdfTable ruledGrid(const QList<RuledColumn>& columns, const QList<QStringList>& rows,
                   const RuledLook& look);

} // namespace invoice_design
