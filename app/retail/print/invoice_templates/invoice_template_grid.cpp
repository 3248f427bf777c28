/*
 * Turns column descriptions and plain text rows into one PdfTable: the columns set widths,
 * headings and cell count, while the look sets rules, colours and text sizes.
 */
#include "retail/print/invoice_templates/invoice_template_grid.h"

namespace invoice_design {

PdfTable ruledGrid(const QList<RuledColumn>& columns, const QList<QStringList>& rows,
                   const RuledLook& look)
{
    QList<PdfWidth> widths;
    PdfTableRow header;
    for (const RuledColumn& c : columns) {
        widths.append(c.width);
        header.cell(
            PdfText(QLatin1String(c.heading)).size(8).bold().colour(look.headText).align(c.align));
    }
    header.fill(look.headFill);

    PdfTable grid(widths);
    grid.grid(look.rule, look.ruleColour).cellPadding(look.padding);
    grid.header(header, /*repeat=*/true);
    for (const QStringList& cells : rows) {
        PdfTableRow row;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // value(i) gives an empty text past the end, so 3 texts under 5 columns still make 5
            // cells.
            row.cell(PdfText(cells.value(i)).size(look.cellSize).align(columns[i].align));
        }
        grid.row(row);
    }
    return grid;
}

} // namespace invoice_design
