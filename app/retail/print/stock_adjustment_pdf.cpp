/*
 * Turns a JSON payload describing one stock adjustment into the bytes of a PDF sheet. The business
 * details and the theme are awaited first, then the payload is read into locals, and blocks are
 * added to a single flow in reading order: letterhead, details beside the reason, item lines,
 * totals, signatures, closing sentence. The adjustment kind, worked out once from the payload's
 * direction and type, decides the wording, the signs and the colour of quantities. Figures come
 * from the payload and are only formatted here.
 */
#include "retail/print/stock_adjustment_pdf.h"

#include "retail/inventory/adjustment_kind.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/pdf_flow.h"
#include "retail/services/retail_fmt.h"

namespace stock_adjustment_pdf {

using namespace pdf_read;
using namespace pdf_frame;

namespace {

// Marks quantities that leave stock; incoming ones stay in the ordinary ink colour.
const QColor kRed(0xC2, 0x2F, 0x2F);

// The three texts make different claims about the books: found says Inventory was increased,
// damage says a loss was charged, and correction speaks of the quantity alone. Keep each in step
// with what is really posted for that kind.
QString closingStatement(AdjustmentKind kind)
{
    switch (kind) {
    case AdjustmentKind::found:
        return QStringLiteral(
            "The quantities above were counted on the shelf and have been added to stock at the "
            "cost shown, and Inventory has been increased by the value shown. This sheet is the "
            "supporting record for that entry.");
    case AdjustmentKind::damage:
        return QStringLiteral("The quantities above have been removed from sellable stock and the "
                              "value shown has been charged as a loss. This sheet is the "
                              "supporting record for that entry.");
    case AdjustmentKind::correction:
        return QStringLiteral("The quantities above have been removed from sellable stock as a "
                              "correction to the recorded count. This sheet is the supporting "
                              "record for that entry.");
    }
    // Reached only when the kind matches none of the cases; the closing sentence then gets an
    // empty text.
    return {};
}

} // namespace

// The payload is taken by value because the coroutine can suspend before reading it; a reference
// could outlive the caller's object.
QCoro::Task<QByteArray> buildStockAdjustmentPdf(QJsonObject payload)
{
    const PdfBusiness business = co_await PdfBusiness::load();
    const std::optional<PdfTheme> theme = co_await pdfTheme();

    const QString ref = text(payload.value(QStringLiteral("ref_no")));
    const QString when =
        dateText(date(payload.value(QStringLiteral("date"))), QStringLiteral("MMM d, yyyy"));
    const AdjustmentKind kind = AdjustmentKind::of(payload.value(QStringLiteral("direction")),
                                                   payload.value(QStringLiteral("type")));
    // Only found adds stock. Damage and correction share the outgoing wording below and differ
    // only in the heading, the type label and the closing sentence.
    const bool adds = kind == AdjustmentKind::found;
    const QString reason = text(payload.value(QStringLiteral("note")));
    const QString location = text(payload.value(QStringLiteral("location")));
    const QString recordedBy = text(payload.value(QStringLiteral("recorded_by")));
    const QList<QJsonObject> lines = maps(payload.value(QStringLiteral("lines")));
    // Totals are printed as sent, not summed from the lines: lines of 2 and 3 with a total qty of
    // 6 print 6. Whoever builds the payload must keep them in agreement.
    const QJsonObject totals = map(payload.value(QStringLiteral("totals")));

    const QString title = QStringLiteral("STOCK ADJUSTMENT");
    const QString note = titled(title, ref);
    PdfFlow flow = documentFlow(theme, note);
    footerOnEveryPage(flow, note);

    flow.add(pdfLetterhead(business, title, kind.heading(), PdfLetterheadOptions{when, ref}));

    DetailLines details;
    details.add(QStringLiteral("Reference: "), ref);
    details.add(QStringLiteral("Recorded: "), when);
    details.add(QStringLiteral("Type: "), kind.capsLabel());
    details.add(QStringLiteral("Location: "), location);
    details.add(QStringLiteral("Recorded by: "), recordedBy);
    PdfTable about({PdfWidth::flex(1), PdfWidth::flex(1.3)});
    about.grid(0.5, pdfcolour::rule).cellPadding(0, 0);
    about.row(PdfTableRow(
        {_panel(QStringLiteral("DETAILS"), details.lines),
         _panel(QStringLiteral("REASON GIVEN"),
                {reason.isEmpty() ? QStringLiteral("No reason was recorded.") : reason}, true)}));
    flow.add(about);

    flow.space(12);
    // Without lines a boxed sentence replaces the table, while the totals, signatures and closing
    // sentence still follow.
    if (lines.isEmpty()) {
        flow.add(PdfBox(PdfText("No items were recorded against this adjustment.")
                            .size(8.5)
                            .colour(pdfcolour::muted))
                     .border(1, pdfcolour::rule)
                     .padding(8));
    } else {
        PdfTable table = linesTable(
            {PdfWidth::flex(3.4), PdfWidth::flex(1), PdfWidth::flex(1), PdfWidth::flex(1.2)},
            {_th(QStringLiteral("ITEM"), Qt::AlignLeft),
             _th(adds ? QStringLiteral("QTY IN") : QStringLiteral("QTY OUT"), Qt::AlignRight),
             _th(QStringLiteral("UNIT COST"), Qt::AlignRight),
             _th(adds ? QStringLiteral("VALUE ADDED") : QStringLiteral("VALUE LOST"),
                 Qt::AlignRight)});
        for (const QJsonObject& line : lines) {
            PdfColumn item;
            item.add(PdfText(text(line.value(QStringLiteral("name"))))
                         .size(9)
                         .bold()
                         .colour(pdfcolour::ink));
            const QString sku = text(line.value(QStringLiteral("sku")));
            // Skipped when empty so that no bare "SKU" label is left under the name.
            if (!sku.isEmpty()) {
                item.add(PdfText(QStringLiteral("SKU ") + sku).size(7.5).colour(pdfcolour::muted));
            }
            const QString qty = RetailFmt::qty(number(line.value(QStringLiteral("qty"))));
            // The sign comes from the kind, not from the number, so the payload must carry
            // quantities as magnitudes: 3 reads "+ 3" when found and "- 3" otherwise, while -3
            // would get a second sign.
            table.row(PdfTableRow(
                {item,
                 PdfText((adds ? QStringLiteral("+ ") : QStringLiteral("- ")) + qty)
                     .size(9)
                     .colour(adds ? pdfcolour::ink : kRed)
                     .align(Qt::AlignRight),
                 _td(RetailFmt::money(number(line.value(QStringLiteral("unit_cost"))))),
                 _td(RetailFmt::money(number(line.value(QStringLiteral("line_total")))), true)}));
        }
        flow.add(table);
    }

    flow.space(10);
    flow.add(totalsBox(
        {_totalRow(adds ? QStringLiteral("Units added") : QStringLiteral("Units removed"),
                   RetailFmt::qty(number(totals.value(QStringLiteral("qty"))))),
         totalsDivider(),
         _totalRow(adds ? QStringLiteral("VALUE ADDED") : QStringLiteral("VALUE WRITTEN OFF"),
                   RetailFmt::money(number(totals.value(QStringLiteral("value")))), true)},
        250));

    flow.space(26);
    flow.add(signatureRow({QStringLiteral("Recorded by"), QStringLiteral("Authorised by")}, 22));
    flow.space(8);
    flow.add(closingSentence(closingStatement(kind)));
    // An exception thrown here or earlier in the coroutine is held by the task and rethrown to the
    // caller that awaits it.
    co_return finishOrThrow(flow);
}

} // namespace stock_adjustment_pdf
