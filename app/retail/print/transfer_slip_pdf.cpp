/*
 * Lays out the paper that goes with stock moving between two places and returns it as PDF bytes.
 * The builder awaits the business name and the theme, scans the lines once for the unit total and
 * for whether any has a batch, then adds its blocks to one flow from top to bottom. That makes the
 * order of the add calls the order on paper. The helpers above it only return styled pieces and
 * share no state. The batch decision must be applied alike to the column widths, the heading cells
 * and each row's cells, or the cells would stand under the wrong headings.
 */
#include "retail/print/transfer_slip_pdf.h"

#include "retail/print/package_slip_pdf.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/pdf_flow.h"
#include "retail/services/business_name.h"

#include <QPainter>
#include <QPen>

namespace transfer_slip_pdf {

using namespace pdf_frame;

namespace {

// One side of the from/to row.
PdfItem party(const QString& label, const QString& name, const QString& address)
{
    PdfColumn side;
    side.add(PdfText(label).size(8).colour(pdfcolour::muted).letterSpacing(0.6));
    side.space(3);
    side.add(PdfText(name.isEmpty() ? QStringLiteral("-") : name)
                 .size(12)
                 .bold()
                 .colour(pdfcolour::ink));
    // Trimmed first, so an address of blanks counts as none and leaves no gap under the name.
    const QString where = address.trimmed();
    if (!where.isEmpty()) {
        side.space(2);
        side.add(PdfText(where).size(8.5).colour(pdfcolour::muted));
    }
    return side;
}

// Filled by position in the braces further down, as in {false, true, 9.5}, so the order of the
// fields must stay as it is.
struct CellOptions {
    bool head = false;
    bool numeric = false;
    qreal size = 9.5;
};

PdfText cell(const QString& text, const CellOptions& o = {})
{
    return PdfText(text)
        .size(o.size)
        .bold(o.head)
        .colour(o.head ? pdfcolour::muted : pdfcolour::ink)
        .align(o.numeric ? Qt::AlignRight : Qt::AlignLeft);
}

// The receiver's empty tick box, at the right of its cell.
PdfItem tickBox()
{
    // Half of the 0.8 pen falls outside the rectangle it draws. The inset of 0.4 on each side
    // makes the rectangle 13.2 wide, so the box with its line measures 14. Save and restore keep
    // the pen and brush from reaching what is painted next.
    return PdfPaint(14, [](QPainter& p, const QRectF& r) {
        p.save();
        p.setPen(QPen(pdfcolour::rule, 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(r.right() - 14 + 0.4, r.top() + 0.4, 14 - 0.8, 14 - 0.8));
        p.restore();
    });
}

} // namespace

// The arguments are taken by value, so the coroutine's frame owns them across the waits below;
// references could dangle once the caller's temporaries are gone. Each address comes before its
// name, and strings passed in the wrong order would still compile.
QCoro::Task<QByteArray> buildTransferSlipPdf(std::optional<QDateTime> at, QString fromAddress,
                                             QString fromName, QList<TransferSlipLine> lines,
                                             QString notes, QString reference, QString status,
                                             QString toAddress, QString toName)
{
    const QString businessName = co_await localBusinessName();
    const std::optional<PdfTheme> theme = co_await pdfTheme();

    double totalUnits = 0;
    bool batches = false;
    for (const TransferSlipLine& line : lines) {
        totalUnits += line.qty;
        // One line with a real batch is enough to give the whole table the column; a batch of
        // blanks does not count.
        batches = batches || (line.batch && !line.batch->trimmed().isEmpty());
    }

    PdfFlow flow = documentFlow(theme, QStringLiteral("Transfer ") + reference);
    footerOnEveryPage(flow,
                      QStringLiteral("Internal stock movement, not a sale. No prices shown."));

    // Who moves the stock, and which transfer this is.
    PdfColumn left;
    left.add(PdfText(businessName).size(15).bold().colour(pdfcolour::ink));
    left.space(2);
    left.add(PdfText("STOCK TRANSFER SLIP").size(10).colour(pdfcolour::accent).letterSpacing(1.4));
    PdfColumn right;
    right.add(PdfText(reference.isEmpty() ? QStringLiteral("-") : reference)
                  .size(13)
                  .bold()
                  .colour(pdfcolour::ink)
                  .align(Qt::AlignRight));
    right.space(2);
    right.add(PdfText(pdf_read::dateText(at, QStringLiteral("MMM d, yyyy  HH:mm")))
                  .size(9)
                  .colour(pdfcolour::muted)
                  .align(Qt::AlignRight));
    if (!status.isEmpty()) {
        right.space(2);
        right.add(PdfText(status.toUpper())
                      .size(8)
                      .colour(pdfcolour::accent)
                      .letterSpacing(0.8)
                      .align(Qt::AlignRight));
    }
    PdfRow heading;
    heading.flex(1, left).natural(right);
    flow.add(heading);

    flow.space(12);
    flow.add(PdfRule(1, pdfcolour::rule));
    flow.space(12);

    // Both sides have the same flex share, which keeps the arrow's fixed 30 in the middle.
    PdfRow parties;
    parties.flex(1, party(QStringLiteral("FROM"), fromName, fromAddress))
        .fixed(30, PdfText("->").size(14).colour(pdfcolour::accent).align(Qt::AlignHCenter))
        .flex(1, party(QStringLiteral("TO"), toName, toAddress));
    flow.add(parties);
    flow.space(14);

    // The item list: the bar's padding sits in its first and last cells, so every column keeps
    // its width for its content.
    QList<PdfWidth> columns{PdfWidth::fixed(6 + 20), PdfWidth::fixed(78), PdfWidth::flex(5)};
    if (batches) {
        columns << PdfWidth::fixed(78);
    }
    columns << PdfWidth::fixed(52) << PdfWidth::fixed(52 + 6);
    // Taken only after the last width is appended: 4 without the batch column, 5 with it.
    const int last = int(columns.size()) - 1;
    // Works on its own copy of the list and returns it. The side padding of 6 goes to the first
    // and last cells, matching the extra 6 in those two widths.
    auto padded = [last](QList<PdfCell> cells) {
        for (int i = 0; i < cells.size(); ++i) {
            cells[i]
                .padding(QMarginsF(i == 0 ? 6 : 0, 5, i == last ? 6 : 0, 5))
                .valign(Qt::AlignVCenter);
        }
        return cells;
    };
    const CellOptions head{true, false, 9.5};
    const CellOptions headNumber{true, true, 9.5};
    QList<PdfCell> bar{cell(QStringLiteral("#"), head), cell(QStringLiteral("CODE"), head),
                       cell(QStringLiteral("ITEM"), head)};
    if (batches) {
        bar << cell(QStringLiteral("BATCH"), head);
    }
    bar << cell(QStringLiteral("QTY"), headNumber) << cell(QStringLiteral("CHECKED"), headNumber);
    PdfTable table(columns);
    table.header(PdfTableRow(padded(bar)).fill(pdfcolour::shade), /*repeat=*/false);
    for (int i = 0; i < lines.size(); ++i) {
        const TransferSlipLine& line = lines[i];
        QList<PdfCell> cells{cell(QString::number(i + 1), {false, false, 8.5}),
                             cell(line.code, {false, false, 8.5}), cell(line.name)};
        if (batches) {
            // A line without a batch still gets an empty cell here, so its quantity and tick box
            // stay in their own columns.
            cells << cell(line.batch.value_or(QString()), {false, false, 8.5});
        }
        cells << cell(package_slip_pdf::slipQuantityText(line.qty), {false, true, 9.5})
              << PdfCell(tickBox());
        table.row(PdfTableRow(padded(cells)).bottomRule(0.5, pdfcolour::rule));
    }
    flow.add(table);

    flow.space(8);
    // Three spans of one text, so they share a right-aligned line. The first number counts lines
    // and the last adds quantities: lines of 3 and 1.5 make 2 lines and 4.5 units.
    flow.add(PdfText(QString::number(lines.size()) + QStringLiteral(" line(s)   "),
                     PdfStyle{9, false, false, pdfcolour::muted})
                 .span(QStringLiteral("TOTAL UNITS  "), PdfStyle{9, false, false, pdfcolour::muted})
                 .span(package_slip_pdf::slipQuantityText(totalUnits),
                       PdfStyle{12, true, false, pdfcolour::ink})
                 .align(Qt::AlignRight));

    const QString trimmedNotes = notes.trimmed();
    if (!trimmedNotes.isEmpty()) {
        flow.space(12);
        flow.add(PdfText("NOTES").size(8).colour(pdfcolour::muted).letterSpacing(0.6));
        flow.space(3);
        flow.add(PdfText(trimmedNotes).size(9).colour(pdfcolour::ink));
    }

    flow.space(22);
    SignatureStyle signature;
    signature.ruleWidth = 0.8;
    signature.ruleColour = pdfcolour::rule;
    signature.gapAboveCaption = 4;
    signature.captionSize = 8;
    signature.gapAboveHint = 2;
    signature.hint = QStringLiteral("Name \u00B7 Date \u00B7 Signature");
    signature.hintSize = 7.5;
    flow.add(signatureRow(
        {QStringLiteral("Packed / despatched by"), QStringLiteral("Received & checked by")}, 24,
        signature));
    co_return finishOrThrow(flow);
}

} // namespace transfer_slip_pdf
