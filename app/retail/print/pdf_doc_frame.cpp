/*
 * Assembles ready-styled pieces of a printed document from the flow, table, row, column and box
 * builders. A caller opens a flow with documentFlow(), adds the tables, panels and boxes made
 * here, sets the footer and ends with finishOrThrow(). Nothing is kept between calls;
 * footerOnEveryPage() and finishOrThrow() act on the caller's flow, the rest return new pieces or
 * text. Fonts, paddings and colours are set here, so documents built from these pieces look alike.
 */
#include "retail/print/pdf_doc_frame.h"

#include "retail/print/pdf_doc_read.h"

#include <QPainter>

#include <stdexcept>

namespace pdf_frame {

PdfFlow documentFlow(const std::optional<PdfTheme>& theme, const QString& title)
{
    PdfFlow flow(theme, PdfPage::a4(28));
    flow.title(title);
    return flow;
}

void footerOnEveryPage(PdfFlow& flow, const QString& note)
{
    // The function runs later, during finish(), so `note` is captured by value. The number and
    // count are those of the whole document, not of this flow.
    flow.footer([note](const PdfPageInfo& page) {
        return PdfItem(pdfFooter(PdfPageContext{page.number, page.count}, note));
    });
}

PdfTable linesTable(const QList<PdfWidth>& columns, const QList<PdfCell>& header)
{
    PdfTable table(columns);
    table.grid(0.5, pdfcolour::rule).cellPadding(6, 5);
    table.header(PdfTableRow(header).fill(pdfcolour::shade), /*repeat=*/false);
    return table;
}

PdfText _th(const QString& label, Qt::Alignment align)
{
    return PdfText(label).size(7.5).bold().colour(pdfcolour::muted).align(align);
}

PdfText _td(const QString& text, bool bold)
{
    return PdfText(text).size(9).bold(bold).colour(pdfcolour::ink).align(Qt::AlignRight);
}

PdfItem _totalRow(const QString& label, const QString& value, bool bold, const QColor& colour)
{
    PdfRow row;
    row.align(Qt::AlignBottom);
    row.flex(1, PdfText(label).size(8.5).bold(bold).colour(pdfcolour::muted));
    // The natural slot is measured first and the label gets what is left, so a long label wraps
    // instead of squeezing the amount. `bold` changes the label's weight and the value's size; the
    // value itself is bold either way.
    row.natural(PdfText(value).size(bold ? 11 : 9).bold().colour(colour).align(Qt::AlignRight));
    return PdfBox(row).padding(0, 1.5);
}

PdfItem totalsDivider()
{
    return PdfColumn({PdfSpace(3.75), PdfRule(0.5, pdfcolour::rule), PdfSpace(3.75)});
}

PdfItem totalsBox(const QList<PdfItem>& rows, qreal width)
{
    // The width includes the padding: a box 200 wide leaves 184 for the rows.
    return PdfBox(PdfColumn(rows))
        .width(width)
        .align(Qt::AlignRight)
        .fill(pdfcolour::shade)
        .padding(8);
}

PdfItem _panel(const QString& title, const QStringList& lines, bool strongFirst, PanelBlanks blanks,
               qreal titleSize)
{
    // Entries: a line, or a blank (empty) that becomes a gap.
    QStringList entries;
    for (const QString& raw : lines) {
        const QString line = blanks == PanelBlanks::keep ? raw : raw.trimmed();
        if (!line.isEmpty() || blanks == PanelBlanks::keep) {
            // A blank is noted only after a line with text, so leading blanks vanish and several
            // in a row count once. With `separate`, the lines "", "A", "", " ", "B", "" become A,
            // a gap and B.
            entries << line;
        } else if (blanks == PanelBlanks::separate && !entries.isEmpty() &&
                   !entries.last().isEmpty()) {
            entries << QString();
        }
    }
    if (blanks == PanelBlanks::separate) {
        // The loop above can still leave one blank at the end, which would add a gap under the
        // last line.
        while (!entries.isEmpty() && entries.last().isEmpty()) {
            entries.removeLast();
        }
    }
    PdfColumn column;
    column.add(PdfText(title).size(titleSize).bold().colour(pdfcolour::muted));
    column.space(3);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].isEmpty() && blanks == PanelBlanks::separate) {
            column.space(5);
            continue;
        }
        column.add(
            PdfText(entries[i]).size(8.5).colour(pdfcolour::ink).bold(strongFirst && i == 0));
    }
    return PdfBox(column).padding(8);
}

QStringList supplierLines(const QJsonObject& supplier)
{
    QStringList lines;
    for (const char* key : {"company", "name", "address", "mobile", "email"}) {
        // text() also turns a number into digits, so a mobile number stored as a JSON number is
        // printed too.
        const QString line = pdf_read::text(supplier.value(QLatin1String(key)));
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    const QString taxNo = pdf_read::text(supplier.value(QStringLiteral("tax_no")));
    if (!taxNo.isEmpty()) {
        lines << QStringLiteral("Tax No. ") + taxNo;
    }
    return lines;
}

DetailLines& DetailLines::add(const QString& label, const QString& value)
{
    if (!value.isEmpty()) {
        // Nothing is put between the two, so the label brings its own colon and space.
        lines << label + value;
    }
    return *this;
}

QString titled(const QString& title, const QString& reference)
{
    return reference.isEmpty() ? title : title + QLatin1Char(' ') + reference;
}

PdfItem notesBlock(const QString& text)
{
    // The 10 pt space is part of the block and stays even when the block starts a page.
    return PdfColumn({PdfSpace(10), PdfText("NOTES").size(7.5).bold().colour(pdfcolour::muted),
                      PdfSpace(2), PdfText(text).size(8.5).colour(pdfcolour::ink)});
}

PdfItem _signature(const QString& caption, const SignatureStyle& style)
{
    return PdfColumn({PdfSpace(26), PdfRule(style.ruleWidth, style.ruleColour),
                      PdfSpace(style.gapAboveCaption),
                      PdfText(caption).size(style.captionSize).colour(pdfcolour::muted),
                      PdfSpace(style.gapAboveHint),
                      PdfText(style.hint).size(style.hintSize).colour(pdfcolour::muted)});
}

PdfItem signatureRow(const QStringList& captions, qreal gap, const SignatureStyle& style)
{
    PdfRow row;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (i > 0) {
            // Gaps go between the boxes and not at the ends: in 539 pt, three captions with a gap
            // of 20 get 166.3 pt each.
            row.gap(gap);
        }
        row.flex(1, _signature(captions[i], style));
    }
    return row;
}

PdfItem itemCell(const QString& name, const QString& sku)
{
    PdfColumn cell;
    cell.add(PdfText(name).size(9).bold().colour(pdfcolour::ink));
    if (!sku.isEmpty()) {
        cell.add(PdfText(QStringLiteral("SKU ") + sku).size(7.5).colour(pdfcolour::muted));
    }
    return cell;
}

PdfItem noticeBox(const QString& text)
{
    return PdfBox(PdfText(text).size(8.5).colour(pdfcolour::muted))
        .border(1, pdfcolour::rule)
        .padding(8);
}

PdfItem stampBox(const QString& text, const QColor& colour)
{
    return PdfBox(PdfText(text).size(9).bold().colour(colour)).border(1, colour).padding(8);
}

PdfText closingSentence(const QString& text)
{
    return PdfText(text).size(7).colour(pdfcolour::muted);
}

QByteArray finishOrThrow(PdfFlow& flow)
{
    // Empty bytes are how finish() reports failure. It also moves the content out of the flow, so
    // a flow is finished once.
    QByteArray bytes = flow.finish();
    if (bytes.isEmpty()) {
        throw std::runtime_error("the PDF could not be written");
    }
    return bytes;
}

} // namespace pdf_frame
