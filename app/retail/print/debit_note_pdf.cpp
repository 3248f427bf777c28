/*
 * Turns the JSON record of a supplier return into a PDF debit note. The fields are first read out
 * of the payload with the pdf_read helpers, then laid out on one PdfFlow from the letterhead to
 * the closing text. The shape of the `lines` value decides the middle block: a table of items,
 * with reasonCell filling the reason column, or a notice that the detail is not available. Amounts
 * print as the payload records them; none is worked out here from the others.
 */
#include "retail/print/debit_note_pdf.h"

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/pdf_flow.h"
#include "retail/services/retail_fmt.h"

namespace debit_note_pdf {

using namespace pdf_read;
using namespace pdf_frame;

namespace {

// Amounts of half a cent or less are not worth a row.
constexpr double kShown = 0.005;

// Stacks the reason over an optional smaller note in one table cell. It always adds the reason
// line, so the column is never blank even when the record gives no reason.
PdfItem reasonCell(const QJsonObject& line)
{
    PdfColumn cell;
    const QString reason = text(line.value(QStringLiteral("reason")));
    if (reason.isEmpty()) {
        // The muted colour sets this filler apart from a reason that was really recorded, which
        // prints in ink.
        cell.add(PdfText("Not stated").size(8.5).bold().colour(pdfcolour::muted));
    } else {
        cell.add(PdfText(reason).size(8.5).bold().colour(pdfcolour::ink));
    }
    const QString note = text(line.value(QStringLiteral("note")));
    if (!note.isEmpty()) {
        cell.add(PdfText(note).size(7.5).colour(pdfcolour::muted));
    }
    return cell;
}

} // namespace

// The payload is taken by value because it is read after two awaits, so it has to live as long as
// the coroutine does.
QCoro::Task<QByteArray> buildDebitNotePdf(QJsonObject payload)
{
    const PdfBusiness business = co_await PdfBusiness::load();
    const std::optional<PdfTheme> theme = co_await pdfTheme();

    const QString ref = text(payload.value(QStringLiteral("ref_no")));
    const QString when =
        dateText(date(payload.value(QStringLiteral("date"))), QStringLiteral("MMM d, yyyy"));
    const QString by = text(payload.value(QStringLiteral("by")));
    const QString againstBill = text(payload.value(QStringLiteral("against_bill")));
    const QJsonObject supplier = map(payload.value(QStringLiteral("supplier")));
    // The raw value is kept beside the parsed list because the two answer different questions:
    // whether a list was recorded at all, and which entries in it can be printed.
    const QJsonValue linesValue = payload.value(QStringLiteral("lines"));
    const QList<QJsonObject> lines = maps(linesValue);
    const QJsonObject totals = map(payload.value(QStringLiteral("totals")));
    const QString company = text(supplier.value(QStringLiteral("company")));
    // The company name wins over the contact's name; with neither, the heading falls back to a
    // plain phrase without a supplier.
    const QString supplierName =
        company.isEmpty() ? text(supplier.value(QStringLiteral("name"))) : company;

    const QString title = QStringLiteral("DEBIT NOTE");
    // One string serves both the document and its footer, so the two cannot disagree about the
    // number.
    const QString note = titled(title, ref);
    PdfFlow flow = documentFlow(theme, note);
    footerOnEveryPage(flow, note);

    flow.add(pdfLetterhead(business, title,
                           supplierName.isEmpty() ? QStringLiteral("Goods returned")
                                                  : QStringLiteral("Returned to ") + supplierName,
                           PdfLetterheadOptions{when, ref}));

    const QStringList returnedTo = supplierLines(supplier);
    DetailLines details;
    details.add(QStringLiteral("Debit note: "), ref);
    details.add(QStringLiteral("Returned: "), when);
    details.add(QStringLiteral("Recorded by: "), by);
    details.add(QStringLiteral("Against bill: "), againstBill);
    // Without this check a business with no tax number would get a line holding just the label and
    // a space.
    if (!business.taxNumber.isEmpty()) {
        details.lines << business.taxLabel + QLatin1Char(' ') + business.taxNumber;
    }
    // Both panels sit in one row of a two-column table, which gives them a shared frame. The
    // table's own cell padding is zero, so it adds no space around the panels.
    PdfTable parties({PdfWidth::flex(1.3), PdfWidth::flex(1.0)});
    parties.grid(0.5, pdfcolour::rule).cellPadding(0, 0);
    parties.row(PdfTableRow({_panel(QStringLiteral("RETURNED TO"), returnedTo, true),
                             _panel(QStringLiteral("DETAILS"), details.lines)}));
    flow.add(parties);

    flow.space(12);
    // A return recorded before item-level detail was kept has no list at all; a list of
    // unreadable entries still gets its (empty) table.
    if (!linesValue.isArray() || linesValue.toArray().isEmpty()) {
        flow.add(noticeBox(
            QStringLiteral("This return was recorded before item-level detail was kept, so the "
                           "individual items and reasons are not available. The amount claimed "
                           "is shown below.")));
    } else {
        PdfTable table = linesTable({PdfWidth::flex(3.0), PdfWidth::flex(2.6), PdfWidth::flex(0.8),
                                     PdfWidth::flex(1.0), PdfWidth::flex(1.1)},
                                    {_th(QStringLiteral("ITEM"), Qt::AlignLeft),
                                     _th(QStringLiteral("REASON RETURNED"), Qt::AlignLeft),
                                     _th(QStringLiteral("QTY"), Qt::AlignRight),
                                     _th(QStringLiteral("UNIT"), Qt::AlignRight),
                                     _th(QStringLiteral("CREDIT DUE"), Qt::AlignRight)});
        // The unit price and the line total are separate fields of the record. The total is not
        // computed as qty times price, so a recorded difference between them shows up on paper.
        for (const QJsonObject& line : lines) {
            table.row(PdfTableRow(
                {itemCell(text(line.value(QStringLiteral("name"))),
                          text(line.value(QStringLiteral("sku")))),
                 reasonCell(line), _td(RetailFmt::qty(number(line.value(QStringLiteral("qty"))))),
                 _td(RetailFmt::money(number(line.value(QStringLiteral("unit_price"))))),
                 _td(RetailFmt::money(number(line.value(QStringLiteral("line_total")))), true)}));
        }
        flow.add(table);
    }

    flow.space(10);
    const double subtotal = number(totals.value(QStringLiteral("subtotal")));
    const double discount = number(totals.value(QStringLiteral("discount")));
    const double shipping = number(totals.value(QStringLiteral("shipping")));
    const double tax = number(totals.value(QStringLiteral("tax")));
    QList<PdfItem> rows;
    // The comparison is strict: 0.005 and 0 give no row, 0.01 does. A negative amount is also left
    // out.
    if (subtotal > kShown) {
        rows << _totalRow(QStringLiteral("Goods returned"), RetailFmt::money(subtotal));
    }
    // The discount is expected as a positive number and the minus sign is added as text, so a
    // discount of 5 prints as a deduction of 5.
    if (discount > kShown) {
        rows << _totalRow(QStringLiteral("Less bill discount"),
                          QStringLiteral("- ") + RetailFmt::money(discount));
    }
    if (shipping > kShown) {
        rows << _totalRow(QStringLiteral("Freight"), RetailFmt::money(shipping));
    }
    if (tax > kShown) {
        rows << _totalRow(QStringLiteral("Tax"), RetailFmt::money(tax));
    }
    // The line that sets off the total is drawn when goods or tax printed above it.
    if (subtotal > kShown || tax > kShown) {
        rows << totalsDivider();
    }
    // The claimed total is taken from the payload and always printed, even when the rows above
    // were left out. The notice for returns without item detail refers the reader to this amount.
    rows << _totalRow(QStringLiteral("CREDIT DUE"),
                      RetailFmt::money(number(totals.value(QStringLiteral("total")))), true);
    flow.add(totalsBox(rows, 250));

    flow.space(26);
    flow.add(signatureRow(
        {QStringLiteral("Returned by"), QStringLiteral("Supplier acknowledgement")}, 22));
    flow.space(8);
    flow.add(closingSentence(QStringLiteral(
        "The goods listed above have been returned and are no longer held by us. Please issue a "
        "credit for the amount shown and quote this debit note number on it.")));
    // A writer failure leaves here as an exception, so a caller that gets bytes back has a
    // finished document.
    co_return finishOrThrow(flow);
}

} // namespace debit_note_pdf
