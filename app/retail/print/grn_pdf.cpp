/*
 * Turns one JSON payload into the PDF bytes of a goods received note. The builder first reads the
 * header, lines, totals and purchase order references, then adds blocks to a single flow in the
 * order they appear on paper: heading, three-panel strip, lines table, totals, an optional
 * rejection notice and notes, signatures and a closing sentence. The file-local helpers turn one
 * line object into table cells or supply the pieces of the strip. The totals are printed as the
 * payload gives them and are not summed from the lines, so the two agree only if the caller made
 * them agree.
 */
#include "retail/print/grn_pdf.h"

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/pdf_flow.h"
#include "retail/print/purchase_order_pdf.h"
#include "retail/services/business_name.h"
#include "retail/services/retail_fmt.h"

#include <QJsonArray>
#include <QPainter>

namespace grn_pdf {

using namespace pdf_read;
using namespace pdf_frame;

namespace {

// Green marks the accepted total; red marks rejected and short quantities, the reject reason and
// the rejection notice.
const QColor kGreen(0x0B, 0x8A, 0x5C);
const QColor kRed(0xC2, 0x2F, 0x2F);

// The header's texts are taken as they come (no trimming, "null" is a word); an absent value
// gives the default.
QString headerText(const QJsonObject& header, const char* key, const QString& fallback = {})
{
    // A missing key reads as undefined and a JSON null as null, and both take the fallback. An
    // empty string takes neither path, so a "ref_no" of "" does not become "-".
    const QJsonValue v = header.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? fallback : plain(v);
}

// Tells a missing or null value from a stored 0, which counts as present.
bool present(const QJsonObject& line, const char* key)
{
    const QJsonValue v = line.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

// Stacks the item name and its optional small lines. Each optional line has its own check, so an
// absent value adds no blank line to the cell.
PdfItem itemCell(const QJsonObject& line)
{
    PdfColumn cell;
    cell.add(PdfText(purchase_order_pdf::_itemName(line, QStringLiteral(" \u2014 ")))
                 .size(9)
                 .bold()
                 .colour(pdfcolour::ink));
    const QString sku = headerText(line, "sku");
    if (!sku.isEmpty()) {
        cell.add(PdfText(QStringLiteral("SKU ") + sku).size(7.5).colour(pdfcolour::muted));
    }
    const QString lot = headerText(line, "lot_number");
    if (!lot.isEmpty()) {
        // The expiry is read only inside the lot check, so a line with an expiry but no lot number
        // shows neither. It is printed as sent: lot "A1" with expiry "2030-01" gives "Batch A1  ·
        // exp 2030-01".
        const QString expiry = headerText(line, "exp_date");
        cell.add(PdfText(QStringLiteral("Batch ") + lot +
                         (expiry.isEmpty() ? QString() : QStringLiteral("  \u00B7  exp ") + expiry))
                     .size(7.5)
                     .colour(pdfcolour::muted));
    }
    QStringList serials;
    // toArray() gives an empty array when the value is missing or is not an array, so the loop is
    // skipped and no serials line appears.
    for (const QJsonValue& s : line.value(QStringLiteral("serials")).toArray()) {
        serials << plain(s);
    }
    if (!serials.isEmpty()) {
        cell.space(2);
        cell.add(PdfText(QStringLiteral("Serials: ") + serials.join(QStringLiteral(", ")))
                     .size(7)
                     .colour(pdfcolour::muted));
    }
    // Shown whenever a reason is present, whatever the rejected quantity of the line.
    const QString reason = headerText(line, "reject_reason");
    if (!reason.isEmpty()) {
        cell.space(2);
        cell.add(PdfText(QStringLiteral("Rejected: ") + reason).size(7.5).colour(kRed));
    }
    const QString into = headerText(line, "line_location_name");
    if (!into.isEmpty()) {
        cell.add(PdfText(QStringLiteral("Into ") + into).size(7).colour(pdfcolour::muted));
    }
    return cell;
}

PdfText numberCell(const QString& text, const QColor& colour = pdfcolour::ink, bool bold = false)
{
    return PdfText(text).size(9).bold(bold).colour(colour).align(Qt::AlignRight);
}

// A quantity that reads "-" when it is missing (or, for `zeroIsDash`, 0), red above 0.
PdfText shortfallCell(const QJsonObject& line, const char* key, bool zeroIsDash, bool redAbove0)
{
    // Checked before the number is read, because a missing quantity prints "-" even for columns
    // where a real 0 must show as a number.
    if (!present(line, key)) {
        return numberCell(QStringLiteral("-"));
    }
    const double q = number(line.value(QLatin1String(key)));
    if (zeroIsDash && q == 0) {
        return numberCell(QStringLiteral("-"));
    }
    // With both flags set, as for "short_by", 3 prints in red, 0 has already become "-" above, and
    // -2 prints in ordinary ink.
    return numberCell(RetailFmt::qty(q), redAbove0 && q > 0 ? kRed : pdfcolour::ink);
}

PdfItem stripPanel(const QString& title, const QStringList& lines)
{
    return _panel(title, lines, false, PanelBlanks::keep);
}

// Fills whatever rectangle it is handed; the strip puts it in a column of fixed width 1, which
// makes it a thin vertical line.
PdfItem stripDivider()
{
    return PdfPaint(
        54, [](QPainter& p, const QRectF& r) { p.fillRect(r, pdfcolour::rule); }, 1);
}

} // namespace

// A non-empty "address" wins outright and the separate parts are then ignored. Otherwise the parts
// are joined in this order, so a header with only a city "Pune" and a state "MH" gives "Pune, MH".
QString _addressOf(const QJsonObject& header)
{
    const QString address = text(header.value(QStringLiteral("address")));
    if (!address.isEmpty()) {
        return address;
    }
    return joinNonEmpty({text(header.value(QStringLiteral("landmark"))),
                         text(header.value(QStringLiteral("city"))),
                         text(header.value(QStringLiteral("state"))),
                         text(header.value(QStringLiteral("zip_code")))},
                        QStringLiteral(", "));
}

// The payload is taken by value so that the coroutine keeps its own copy across the awaits below;
// a reference could outlive the caller's object.
QCoro::Task<QByteArray> buildGrnPdf(QJsonObject payload)
{
    const QString businessName = co_await localBusinessName();

    const QJsonObject grn = map(payload.value(QStringLiteral("grn")));
    const QList<QJsonObject> lines = maps(payload.value(QStringLiteral("lines")));
    const QJsonObject totals = map(payload.value(QStringLiteral("totals")));
    QStringList poRefs;
    for (const QJsonValue& ref : payload.value(QStringLiteral("po_refs")).toArray()) {
        poRefs << plain(ref);
    }
    // Taken from the totals, not from the lines. The one flag controls both the "Units rejected"
    // row and the red notice, so they appear or vanish together.
    const double rejected = number(totals.value(QStringLiteral("rejected")));
    const bool showRejections = rejected > 0;

    const QString grnNo = headerText(grn, "grn_no");
    const QString location = headerText(grn, "location_name");
    const QString address = _addressOf(grn);
    const QString received = dateText(date(grn.value(QStringLiteral("transaction_date"))),
                                      QStringLiteral("MMM d, yyyy  HH:mm"));
    const QString firstName = headerText(grn, "first_name");
    const QString notes = headerText(grn, "additional_notes");

    const std::optional<PdfTheme> theme = co_await pdfTheme();
    PdfFlow flow = documentFlow(theme, QStringLiteral("GRN ") + grnNo);
    footerOnEveryPage(flow, QStringLiteral("GRN ") + grnNo);

    // The heading: the business at the left, the badge and the number at the right.
    PdfColumn left;
    left.add(PdfText(businessName.isEmpty() ? QStringLiteral("Goods Received") : businessName)
                 .size(15)
                 .bold()
                 .colour(pdfcolour::ink));
    if (!location.isEmpty()) {
        left.add(PdfText(location).size(9).colour(pdfcolour::muted));
    }
    if (!address.isEmpty()) {
        left.add(PdfText(address).size(8).colour(pdfcolour::muted));
    }
    PdfColumn right;
    right.add(PdfBox(PdfText("GOODS RECEIVED NOTE").size(10).bold().colour(Qt::white))
                  .fill(pdfcolour::accent)
                  .padding(10, 5)
                  .shrink()
                  .align(Qt::AlignRight));
    right.space(6);
    right.add(PdfText(grnNo).size(13).bold().colour(pdfcolour::ink).align(Qt::AlignRight));
    if (!received.isEmpty()) {
        right.add(PdfText(received).size(8.5).colour(pdfcolour::muted).align(Qt::AlignRight));
    }
    PdfRow heading;
    heading.flex(1, left).natural(right);
    flow.add(heading);

    // Supplier, what it was received against, and where it went.
    QStringList supplier{headerText(grn, "supplier", QStringLiteral("-"))};
    // Contacts are added only when they have text, while the supplier's name falls back to "-"
    // when absent.
    for (const char* key : {"supplier_mobile", "supplier_email"}) {
        const QString contact = headerText(grn, key);
        if (!contact.isEmpty()) {
            supplier << contact;
        }
    }
    // The prefix is written once for all references: "12" and "15" give "PO 12, 15".
    const QStringList against{
        poRefs.isEmpty() ? QStringLiteral("No purchase order")
                         : QStringLiteral("PO ") + poRefs.join(QStringLiteral(", ")),
        QStringLiteral("Supplier ref: ") + headerText(grn, "ref_no", QStringLiteral("-"))};
    // The location is read again with a "-" fallback because the heading drops an absent location,
    // while this panel still needs a first entry.
    QStringList into{headerText(grn, "location_name", QStringLiteral("-"))};
    if (!firstName.isEmpty()) {
        // Trimming removes the space left behind when there is no last name. A last name without a
        // first name is not printed.
        into << (QStringLiteral("Posted by ") + firstName + QLatin1Char(' ') +
                 headerText(grn, "last_name"))
                    .trimmed();
    }
    PdfRow strip;
    strip.flex(1, stripPanel(QStringLiteral("SUPPLIER"), supplier))
        .fixed(1, stripDivider())
        .flex(1, stripPanel(QStringLiteral("AGAINST"), against))
        .fixed(1, stripDivider())
        .flex(1, stripPanel(QStringLiteral("RECEIVED INTO"), into));
    flow.space(14);
    flow.add(PdfBox(strip).border(1, pdfcolour::rule));

    flow.space(12);
    // Widths, headings and the cells of each row below are matched by position, so a new column
    // must be added in all three places. The weights add up to 8.15, of which the item column has
    // 3.6.
    PdfTable table = linesTable({PdfWidth::flex(3.6), PdfWidth::flex(0.85), PdfWidth::flex(0.85),
                                 PdfWidth::flex(0.85), PdfWidth::flex(0.9), PdfWidth::flex(1.1)},
                                {_th(QStringLiteral("ITEM"), Qt::AlignLeft),
                                 _th(QStringLiteral("ORDERED"), Qt::AlignRight),
                                 _th(QStringLiteral("ACCEPTED"), Qt::AlignRight),
                                 _th(QStringLiteral("REJECTED"), Qt::AlignRight),
                                 _th(QStringLiteral("SHORT"), Qt::AlignRight),
                                 _th(QStringLiteral("VALUE"), Qt::AlignRight)});
    for (const QJsonObject& line : lines) {
        // Here 0 prints "-", 2 prints in red, and a negative quantity prints in ordinary ink.
        const double rejectedHere = number(line.value(QStringLiteral("qty_rejected")));
        table.row(PdfTableRow(
            {itemCell(line), shortfallCell(line, "ordered", false, false),
             numberCell(RetailFmt::qty(number(line.value(QStringLiteral("accepted")))),
                        pdfcolour::ink, true),
             rejectedHere == 0 ? numberCell(QStringLiteral("-"))
                               : numberCell(RetailFmt::qty(rejectedHere),
                                            rejectedHere > 0 ? kRed : pdfcolour::ink),
             shortfallCell(line, "short_by", true, true),
             numberCell(RetailFmt::money(number(line.value(QStringLiteral("line_total")))))}));
    }
    flow.add(table);

    flow.space(10);
    // The list holds three entries, or four with rejections; the divider comes just before the
    // value in both cases.
    QList<PdfItem> rows{_totalRow(QStringLiteral("Units accepted"),
                                  RetailFmt::qty(number(totals.value(QStringLiteral("accepted")))),
                                  false, kGreen)};
    if (showRejections) {
        rows << _totalRow(QStringLiteral("Units rejected"), RetailFmt::qty(rejected), false, kRed);
    }
    rows << totalsDivider()
         << _totalRow(QStringLiteral("Value received"),
                      RetailFmt::money(number(totals.value(QStringLiteral("value")))), true);
    flow.add(totalsBox(rows, 240));

    if (showRejections) {
        flow.space(10);
        flow.add(PdfBox(PdfText(QStringLiteral(
                                    "Rejected goods were NOT taken into stock. The purchase order "
                                    "remains open for them and they are subject to a debit note "
                                    "or replacement delivery."))
                            .size(8)
                            .colour(kRed))
                     .border(1, kRed)
                     .padding(8));
    }
    // The notes are not trimmed, so text made only of spaces still adds the block.
    if (!notes.isEmpty()) {
        flow.add(notesBlock(notes));
    }
    flow.space(26);
    flow.add(signatureRow({QStringLiteral("Received & checked by"),
                           QStringLiteral("Delivered by (driver)"),
                           QStringLiteral("Store / warehouse manager")},
                          22));
    flow.space(8);
    flow.add(closingSentence(
        QStringLiteral("This note records the physical condition and count of the goods at the "
                       "point of delivery. Retain for stock and supplier reconciliation.")));
    // An exception thrown while finishing reaches whoever awaits the task, so callers must be
    // ready for one.
    co_return finishOrThrow(flow);
}

} // namespace grn_pdf
