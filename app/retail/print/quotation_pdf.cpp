/*
 * Turns a quotation payload into a PDF and returns its bytes. The business details and theme are
 * awaited first, then the payload is read into local values and the sections are added to one
 * PdfFlow from top to bottom. Optional parts, such as the answer stamp, the notes and the approval
 * link, are added only when the payload has something for them. Line amounts and totals are taken
 * from the payload, not recomputed.
 */
#include "retail/print/quotation_pdf.h"

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/pdf_flow.h"
#include "retail/print/sales_doc_pdf_common.h"
#include "retail/services/retail_fmt.h"

namespace quotation_pdf {

using namespace pdf_read;
using namespace pdf_frame;
using namespace sales_doc_pdf;

namespace {

// Shared by the quotation date, the validity date and the date of the answer, so they read alike
// throughout the document.
const QString kDateFormat = QStringLiteral("MMM d, yyyy");

// The customer's answer: "ACCEPTED" or "DECLINED", by whom and when; none for any other status.
std::optional<PdfItem> answerStamp(const QJsonObject& document)
{
    // Lower-casing makes the test ignore case: "Approved" gives ACCEPTED and "REJECTED" gives
    // DECLINED, while a status such as "sent" gives no stamp.
    const QString status = text(document.value(QStringLiteral("status"))).toLower();
    const bool approved = status == QLatin1String("approved");
    if (!approved && status != QLatin1String("rejected")) {
        return std::nullopt;
    }
    QStringList words{approved ? QStringLiteral("ACCEPTED") : QStringLiteral("DECLINED")};
    // The approved_by and approved_at fields are read for a declined quotation as well. Either may
    // be missing, in which case the stamp shortens, down to the single word ACCEPTED or DECLINED.
    const QString by = text(document.value(QStringLiteral("approved_by")));
    if (!by.isEmpty()) {
        words << QStringLiteral("by ") + by;
    }
    const QString at = dateText(date(document.value(QStringLiteral("approved_at"))), kDateFormat);
    if (!at.isEmpty()) {
        words << QStringLiteral("on ") + at;
    }
    return stampBox(words.join(QLatin1Char(' ')), approved ? kAccepted : kDeclined);
}

} // namespace

// The document is taken by value because the coroutine suspends before reading it, and a reference
// could be dangling by then.
QCoro::Task<QByteArray> buildQuotationPdf(QJsonObject document)
{
    const PdfBusiness business = co_await PdfBusiness::load();
    const std::optional<PdfTheme> theme = co_await pdfTheme();

    const QJsonObject customerMap = map(document.value(QStringLiteral("customer")));
    // The raw value is kept beside the converted list, since the check for an empty quotation
    // below is made on the JSON itself.
    const QJsonValue linesValue = document.value(QStringLiteral("lines"));
    const QList<QJsonObject> lines = maps(linesValue);
    const QJsonObject totals = map(document.value(QStringLiteral("totals")));
    const QString ref = text(document.value(QStringLiteral("ref_no")));
    const QString when = dateText(date(document.value(QStringLiteral("date"))), kDateFormat);
    const QString validUntil =
        dateText(date(document.value(QStringLiteral("valid_until"))), kDateFormat);
    const QString terms = text(document.value(QStringLiteral("terms")));
    const QString notes = text(document.value(QStringLiteral("notes")));
    const QString approvalUrl = text(document.value(QStringLiteral("approval_url")));
    const SalesDocCustomer customer = customerOf(customerMap);

    PdfFlow flow = openedFlow(theme, business, QStringLiteral("QUOTATION"),
                              customer.displayName.isEmpty()
                                  ? QStringLiteral("Quotation")
                                  : QStringLiteral("Prepared for ") + customer.displayName,
                              when, ref);

    DetailLines details;
    details.add(QStringLiteral("Quotation: "), ref);
    details.add(QStringLiteral("Date: "), when);
    details.add(QStringLiteral("Valid until: "), validUntil);
    details.add(QStringLiteral("Terms: "), terms);
    // The empty label lets the tax line stand by itself, as its text comes complete from
    // businessTaxLine().
    details.add(QString(), businessTaxLine(business));
    flow.add(partyBlock(_panel(QStringLiteral("QUOTATION FOR"), customer.lines, true),
                        _panel(QStringLiteral("DETAILS"), details.lines)));

    flow.space(12);
    // A missing, non-array or empty lines value puts a notice in place of the table. The rest,
    // totals and signatures included, is still printed.
    if (!linesValue.isArray() || linesValue.toArray().isEmpty()) {
        flow.add(noticeBox(QStringLiteral("This quotation has no items.")));
    } else {
        PdfTable table = linesTable({PdfWidth::flex(3.4), PdfWidth::flex(0.8), PdfWidth::flex(1.0),
                                     PdfWidth::flex(0.7), PdfWidth::flex(1.1)},
                                    {_th(QStringLiteral("ITEM"), Qt::AlignLeft),
                                     _th(QStringLiteral("QTY"), Qt::AlignRight),
                                     _th(QStringLiteral("UNIT"), Qt::AlignRight),
                                     _th(QStringLiteral("TAX"), Qt::AlignRight),
                                     _th(QStringLiteral("AMOUNT"), Qt::AlignRight)});
        for (const QJsonObject& line : lines) {
            const QString taxName = text(line.value(QStringLiteral("tax_name")));
            table.row(PdfTableRow(
                {itemCell(text(line.value(QStringLiteral("name"))),
                          text(line.value(QStringLiteral("sku")))),
                 _td(RetailFmt::qty(number(line.value(QStringLiteral("qty"))))),
                 _td(RetailFmt::money(number(line.value(QStringLiteral("unit_price"))))),
                 _td(taxName.isEmpty() ? QStringLiteral("-") : taxName),
                 _td(RetailFmt::money(number(line.value(QStringLiteral("line_total")))), true)}));
        }
        flow.add(table);
    }

    flow.space(10);
    // totalsRows() is given the function that draws a row, so the rows match this document's
    // frame. The lambda passes on all three arguments, including the bold flag.
    const QList<PdfItem> rows =
        totalsRows(totals, QStringLiteral("QUOTED TOTAL"),
                   [](const QString& label, const QString& value, bool bold) {
                       return pdf_frame::_totalRow(label, value, bold);
                   });
    flow.add(totalsBox(rows, 250));

    // The condition tests whether the optional holds a stamp, so an unanswered quotation gets
    // neither the stamp nor the gap before it.
    if (const std::optional<PdfItem> stamp = answerStamp(document)) {
        flow.space(10);
        flow.add(*stamp);
    }
    if (!notes.isEmpty()) {
        flow.add(notesBlock(notes));
    }

    flow.space(26);
    flow.add(signatureRow({QStringLiteral("Accepted by"), forBusinessCaption(business)}, 22));
    flow.space(8);
    // The closing is collected in parts and joined with spaces, so leaving out the validity
    // sentence leaves no double space: two parts without a valid_until date, three with one.
    QStringList closing{
        QStringLiteral("This is a quotation, not a tax invoice. No payment is due on this "
                       "document and no goods are reserved by it.")};
    if (!validUntil.isEmpty()) {
        closing << QStringLiteral("Prices hold until ") + validUntil + QLatin1Char('.');
    }
    closing << QStringLiteral("On acceptance an invoice will be issued for the amount above.");
    flow.add(closingSentence(closing.join(QLatin1Char(' '))));
    // The link gets a paragraph of its own after the closing text, and the gap is added only
    // together with it.
    if (!approvalUrl.isEmpty()) {
        flow.space(4);
        flow.add(closingSentence(QStringLiteral("To accept or decline online: ") + approvalUrl));
    }
    // The flow is finished only after the last section has been added; a failure surfaces as an
    // exception from this call instead of as returned bytes.
    co_return finishOrThrow(flow);
}

} // namespace quotation_pdf
