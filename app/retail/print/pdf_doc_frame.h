#pragma once

// The frame the purchase and stock documents share: their A4 page, the table cells, the totals
// box and its rows, the titled panels, the notes block, the signature row, the closing sentence
// and the footer. Each document lays its own content out with these.

#include "retail/print/pdf_flow.h"

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pdf_frame {

// A4 portrait with 28 pt margins all round.
PdfFlow documentFlow(const std::optional<PdfTheme>& theme, const QString& title);

// Every page's footer, with `note` between the product line and the page number.
void footerOnEveryPage(PdfFlow& flow, const QString& note);

// A table of `columns` with 0.5 pt rules around and between its cells, cells padded 6 at the
// sides and 5 above and below, and a shaded header row printed once.
PdfTable linesTable(const QList<PdfWidth>& columns, const QList<PdfCell>& header);

// A header cell: 7.5 pt bold muted, aligned as the column's numbers or texts.
PdfText _th(const QString& label, Qt::Alignment align);
// A right-aligned body cell, 9 pt ink.
PdfText _td(const QString& text, bool bold = false);

// One line of the totals box: the label at the left (8.5 pt muted), the value at the right in
// bold (11 pt on the bold final row, else 9 pt), in `colour`.
PdfItem _totalRow(const QString& label, const QString& value, bool bold = false,
                  const QColor& colour = pdfcolour::ink);
// The 8 pt high rule between the amounts and the final row.
PdfItem totalsDivider();
// The shaded box of total rows at the right edge, `width` wide.
PdfItem totalsBox(const QList<PdfItem>& rows, qreal width);

// What a panel does with blank lines.
enum class PanelBlanks {
    separate, // one blank between groups becomes a 5 pt gap; none at the ends, never two
    drop,     // left out
    keep,     // drawn as given
};
// A titled block of lines (7 pt bold muted title unless told, 8.5 pt ink lines), padded 8 all
// round.
PdfItem _panel(const QString& title, const QStringList& lines, bool strongFirst = false,
               PanelBlanks blanks = PanelBlanks::drop, qreal titleSize = 7);

// The supplier panel's lines: company, name, address, mobile, e-mail and "Tax No. " with the tax
// number, each only when it is given.
QStringList supplierLines(const QJsonObject& supplier);

// The lines of a details panel: each label with its value, only when the value is not empty.
struct DetailLines {
    QStringList lines;
    DetailLines& add(const QString& label, const QString& value);
};

// The title and the reference ("DEBIT NOTE DN-9"), or the title alone without one.
QString titled(const QString& title, const QString& reference);

// "NOTES" and the text, 10 pt below what comes before.
PdfItem notesBlock(const QString& text);

// A row of signature boxes sharing the width, `gap` apart; `hint` is the small print under
// each caption.
struct SignatureStyle {
    qreal ruleWidth = 0.7;
    QColor ruleColour = pdfcolour::ink;
    qreal gapAboveCaption = 3;
    qreal captionSize = 7.5;
    qreal gapAboveHint = 8;
    QString hint = QStringLiteral("Name / date");
    qreal hintSize = 6.5;
};
PdfItem _signature(const QString& caption, const SignatureStyle& style = {});
PdfItem signatureRow(const QStringList& captions, qreal gap, const SignatureStyle& style = {});

// A line table's item cell: the name in 9 pt bold ink and, when there is a code, "SKU " and the
// code under it in 7.5 pt muted.
PdfItem itemCell(const QString& name, const QString& sku);

// A full-width notice in a 1 pt bordered box: 8.5 pt muted text, padded 8.
PdfItem noticeBox(const QString& text);

// A full-width stamp: `text` in 9 pt bold and a 1 pt border, both in `colour`, padded 8.
PdfItem stampBox(const QString& text, const QColor& colour);

// The closing sentence, 7 pt muted.
PdfText closingSentence(const QString& text);

// The flow's bytes; throws std::runtime_error when the PDF writer fails.
QByteArray finishOrThrow(PdfFlow& flow);

} // namespace pdf_frame
