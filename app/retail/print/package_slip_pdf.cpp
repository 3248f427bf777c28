/*
 * Lays out a packing slip as a flow of blocks: title row, ship-to, heading band, one block for
 * each line, total and signatures. The coroutine awaits the business name and the font theme
 * before it creates the flow, then adds the blocks in reading order. Small helpers make the cells
 * and rows, and the rows and the total share one quantity format. At the end the flow goes either
 * into the caller's document or into bytes of its own.
 */
#include "retail/print/package_slip_pdf.h"

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_flow.h"
#include "retail/services/business_name.h"

#include <QLocale>
#include <QPainter>

#include <cmath>

namespace package_slip_pdf {

namespace {

const QColor kBand{0xF4, 0xF6, 0xFB};

// Every row is a table of its own, so this shared list is what lines the columns up. The fixed
// widths take 20 + 78 + 52 + 52 = 202 points and the item column gets the rest.
const QList<PdfWidth> kColumns{PdfWidth::fixed(20), PdfWidth::fixed(78), PdfWidth::flex(1),
                               PdfWidth::fixed(52), PdfWidth::fixed(52)};

PdfText muted(const QString& text, qreal size)
{
    return PdfText(text).size(size).colour(pdfcolour::muted);
}

// The empty square the packer ticks, at the right edge of its cell.
PdfItem tickBox()
{
    return PdfPaint(14, [](QPainter& painter, const QRectF& rect) {
        painter.save();
        painter.setPen(QPen(pdfcolour::muted, 0.8));
        painter.setBrush(Qt::NoBrush);
        // The 0.8 pen is centred on the path, so the square is inset by half of it: 0.4 + 13.2 +
        // 0.4 = 14, and the outline stays inside the item.
        painter.drawRect(QRectF(rect.right() - 14 + 0.4, rect.top() + 0.4, 13.2, 13.2));
        painter.restore();
    });
}

// One row of the column layout, padded like the heading band.
PdfTable slipRow(const QList<PdfCell>& cells, bool band)
{
    PdfTable row(kColumns);
    row.cellPadding(QMarginsF(6, 5, 6, 5));
    PdfTableRow r(cells);
    // The heading is set off by its fill; the other rows are parted by a thin rule below.
    if (band) {
        r.fill(kBand);
    } else {
        r.bottomRule(0.5, pdfcolour::rule);
    }
    row.row(r);
    return row;
}

PdfItem signatureBlock(const QString& caption)
{
    // The 26 points above the rule are the room to sign in.
    return PdfColumn({PdfSpace(26), PdfRule(0.8, pdfcolour::rule), PdfSpace(4), muted(caption, 8),
                      PdfSpace(2),
                      muted(QStringLiteral("Name \u00B7 Date \u00B7 Signature"), 7.5)});
}

} // namespace

QString slipQuantityText(double quantity)
{
    // Rounding comes before the whole-number test, so the test sees what will be printed: 2.999
    // becomes 3 and prints as "3", not "3.00".
    const double rounded = std::round(quantity * 100) / 100;
    const bool whole = rounded == std::floor(rounded);
    QString text = QLocale(QLocale::English).toString(rounded, 'f', whole ? 0 : 2);
    // A value that is not whole has at most one closing zero among its two decimals, so one chop
    // is enough: 1234.5 is first "1,234.50", then "1,234.5".
    if (!whole && text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    return text;
}

// The values are copied into the coroutine and outlast its awaits, but `into` is a bare pointer:
// the caller must keep that document alive until the task is done.
QCoro::Task<QByteArray> buildPackageSlipPdf(QString customerName, std::optional<QDateTime> date,
                                            PdfDocument* into, QString number,
                                            QList<PackageSlipLine> lines, QString shipTo)
{
    const QString businessName = co_await localBusinessName();
    const std::optional<PdfTheme> theme = co_await pdfTheme();
    // Summed from the unrounded quantities, so it can differ from the sum of the printed ones:
    // three lines of 0.004 each print "0", yet the total prints "0.01".
    double totalQuantity = 0;
    for (const PackageSlipLine& line : lines) {
        totalQuantity += line.quantity;
    }

    // Always A4, whatever paper the business prints its invoices on.
    PdfFlow flow(theme, PdfPage::a4(28));
    const QString note = QStringLiteral("Package slip \u2014 no prices shown. Invoice ") + number +
                         QStringLiteral(" travels separately.");
    pdf_frame::footerOnEveryPage(flow, note);

    // Title row.
    const QString when =
        date ? QLocale::c().toString(*date, QStringLiteral("MMM d, yyyy  HH:mm")) : QString();
    PdfRow title;
    title.flex(1,
               PdfColumn({PdfText(businessName).size(15).bold().colour(pdfcolour::ink), PdfSpace(2),
                          PdfText(QStringLiteral("PACKAGE SLIP"))
                              .size(10)
                              .colour(pdfcolour::accent)
                              .letterSpacing(1.4)}));
    // A missing number shows as "-" and a missing date as a space, so neither text is ever empty.
    title.natural(
        PdfColumn({PdfText(number.isEmpty() ? QStringLiteral("-") : number)
                       .size(13)
                       .bold()
                       .colour(pdfcolour::ink)
                       .align(Qt::AlignRight),
                   PdfSpace(2),
                   muted(when.isEmpty() ? QStringLiteral(" ") : when, 9).align(Qt::AlignRight)}));
    flow.add(title);
    flow.space(12);
    flow.add(PdfRule(1, pdfcolour::rule));
    flow.space(12);

    // Ship-to block.
    PdfColumn shipToBlock;
    shipToBlock.add(muted(QStringLiteral("SHIP TO"), 8).letterSpacing(0.6));
    shipToBlock.space(3);
    shipToBlock.add(PdfText(customerName.isEmpty() ? QStringLiteral("-") : customerName)
                        .size(12)
                        .bold()
                        .colour(pdfcolour::ink));
    // Trimmed first, so an address of nothing but spaces adds neither a line nor its gap.
    const QString address = shipTo.trimmed();
    if (!address.isEmpty()) {
        shipToBlock.space(2);
        shipToBlock.add(muted(address, 8.5));
    }
    flow.add(shipToBlock);
    flow.space(14);

    // The heading band, once; then each line a block of its own, so rows move page by page.
    const auto heading = [](const char* text, Qt::Alignment align = Qt::AlignLeft) {
        return PdfCell(muted(QString::fromLatin1(text), 9.5).bold().align(align))
            .valign(Qt::AlignVCenter);
    };
    flow.add(slipRow({heading("#"), heading("CODE"), heading("ITEM / WAREHOUSE LOCATION"),
                      heading("QTY", Qt::AlignRight), heading("PACKED", Qt::AlignRight)},
                     true));
    int rowNumber = 0;
    for (const PackageSlipLine& line : lines) {
        ++rowNumber;
        PdfColumn item;
        item.add(PdfText(line.name).size(9.5).colour(pdfcolour::ink));
        // The bins go under the name in the same cell, so they stay with their item; a line
        // without bins shows its name alone.
        for (const QString& bin : line.bins) {
            item.space(1.5);
            item.add(PdfText(bin).size(8).bold().colour(pdfcolour::accent));
        }
        flow.add(slipRow({PdfText(QString::number(rowNumber)).size(8.5).colour(pdfcolour::ink),
                          PdfText(line.sku).size(8.5).colour(pdfcolour::ink), item,
                          PdfText(slipQuantityText(line.quantity))
                              .size(9.5)
                              .colour(pdfcolour::ink)
                              .align(Qt::AlignRight),
                          tickBox()},
                         false));
    }

    flow.space(8);
    flow.add(
        PdfText(QStringLiteral("Total quantity:  "), PdfStyle{9, false, false, pdfcolour::muted})
            .span(slipQuantityText(totalQuantity), PdfStyle{10.5, true, false, pdfcolour::ink})
            .align(Qt::AlignRight));

    flow.space(26);
    PdfRow signatures;
    signatures.flex(1, signatureBlock(QStringLiteral("PACKED BY")));
    signatures.gap(40);
    signatures.flex(1, signatureBlock(QStringLiteral("CHECKED BY")));
    flow.add(signatures);

    if (into) {
        flow.into(*into);
        co_return QByteArray();
    }
    co_return pdf_frame::finishOrThrow(flow);
}

} // namespace package_slip_pdf
