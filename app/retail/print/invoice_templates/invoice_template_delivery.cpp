// The delivery and packing design: an invoice that travels with the goods as their packing list.
// The ship-to panel comes first and stronger, the packing facts are blank rows to fill in by
// hand, the goods table numbers its lines and has a tick box per line, and a goods-received block
// takes three signatures.

#include "retail/print/invoice_templates/invoice_template_designs.h"

namespace invoice_design {

DesignColumns _cols(const Options& options, const QList<DesignColumn>& columns,
                    const QList<QStringList>& rows)
{
    QList<int> kept;
    for (int i = 0; i < columns.size(); ++i) {
        if (!options || options->column(columns.at(i).key)) {
            kept.append(i);
        }
    }
    DesignColumns out;
    for (int at = 0; at < kept.size(); ++at) {
        const DesignColumn& column = columns.at(kept.at(at));
        out.headers.append(column.header);
        out.widths.append(column.width);
        if (column.align) {
            out.aligns.insert(at, *column.align);
        }
    }
    for (const QStringList& row : rows) {
        QStringList cut;
        for (const int i : kept) {
            cut.append(row.value(i));
        }
        out.rows.append(cut);
    }
    return out;
}

} // namespace invoice_design
