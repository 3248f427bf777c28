/*
 * Builds a customer credit note as PDF bytes in one pass from top to bottom. The business details
 * and theme are awaited first, then the arguments are trimmed and the blocks go onto a single
 * PdfFlow: heading, party panels, returned lines, totals, signatures and closing text. The order
 * of the add and space calls is the order on paper, so moving a call moves its block.
 */
#include "retail/print/credit_note_pdf.h"

#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/pdf_flow.h"
#include "retail/print/sales_doc_pdf_common.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/retail_fmt.h"

namespace credit_note_pdf {

using namespace pdf_frame;
using namespace sales_doc_pdf;

// The arguments are taken by value because they are read after the awaits below, when a caller's
// temporaries could already be gone.
QCoro::Task<QByteArray> buildCreditNotePdf(QString againstInvoice, QString creditNoteNo,
                                           QString companyName, QString email, QString name,
                                           QString mobile, double creditTotal, double goods,
                                           double tax, QDateTime issued,
                                           QList<CreditNoteLine> lines,
                                           std::optional<bool> customerIsCompany)
{
    const PdfBusiness business = co_await PdfBusiness::load();
    const std::optional<PdfTheme> theme = co_await pdfTheme();

    // Trimming comes first so that a name or number of nothing but spaces counts as empty in the
    // checks that follow.
    const QString number = creditNoteNo.trimmed();
    const QString invoice = againstInvoice.trimmed();
    const QString company = companyName.trimmed();
    const QString person = name.trimmed();
    const QString when = pdf_read::dateText(issued, QStringLiteral("MMM d, yyyy"));
    const QString displayName = contactDisplayName(company, customerIsCompany, person);

    PdfFlow flow = openedFlow(theme, business, QStringLiteral("CREDIT NOTE"),
                              displayName.isEmpty() ? QStringLiteral("Goods returned by customer")
                                                    : QStringLiteral("Credited to ") + displayName,
                              when, number);

    // Both names show when both are given, the company first (and bold).
    QStringList creditedTo;
    // The list order is the print order, and blank entries are dropped so the panel has no gaps.
    for (const QString& line : {company, person, mobile.trimmed(), email.trimmed()}) {
        if (!line.isEmpty()) {
            creditedTo << line;
        }
    }
    DetailLines details;
    details.add(QStringLiteral("Credit note: "), number);
    details.add(QStringLiteral("Issued: "), when);
    details.add(QStringLiteral("Against invoice: "), invoice);
    details.add(QString(), businessTaxLine(business));
    // The flag is true only with a company, because then the first line of the panel is the
    // company name; a person alone does not get it.
    flow.add(partyBlock(_panel(QStringLiteral("CREDITED TO"), creditedTo, !company.isEmpty()),
                        _panel(QStringLiteral("DETAILS"), details.lines)));

    flow.space(12);
    // The widths, the headings and the cells of each row below are matched by position, so a new
    // column has to be added in all three places.
    PdfTable table = linesTable({PdfWidth::flex(3.4), PdfWidth::flex(0.8), PdfWidth::flex(1.0),
                                 PdfWidth::flex(1.0), PdfWidth::flex(1.1)},
                                {_th(QStringLiteral("ITEM RETURNED"), Qt::AlignLeft),
                                 _th(QStringLiteral("QTY"), Qt::AlignRight),
                                 _th(QStringLiteral("UNIT PRICE"), Qt::AlignRight),
                                 _th(QStringLiteral("UNIT TAX"), Qt::AlignRight),
                                 _th(QStringLiteral("LINE TOTAL"), Qt::AlignRight)});
    for (const CreditNoteLine& line : lines) {
        // The price without tax is derived, the rest is given. With qty 3, unitInc 12 and unitTax
        // 2 the row shows 10 as price, 2 as tax and 3 * 12 = 36 as total, so the line total
        // includes tax.
        table.row(PdfTableRow({itemCell(line.name.trimmed(), line.sku.trimmed()),
                               _td(RetailFmt::qty(line.qty)),
                               _td(RetailFmt::money(line.unitInc - line.unitTax)),
                               _td(RetailFmt::money(line.unitTax)),
                               _td(RetailFmt::money(line.qty * line.unitInc), true)}));
    }
    flow.add(table);

    flow.space(10);
    QList<PdfItem> rows;
    if (worthARow(goods)) {
        rows << _totalRow(QStringLiteral("Goods returned"), RetailFmt::money(goods));
    }
    if (worthARow(tax)) {
        rows << _totalRow(QStringLiteral("Tax"), RetailFmt::money(tax));
    }
    // The divider needs a row above it, so it appears only when at least one of the two rows was
    // added.
    if (worthARow(goods) || worthARow(tax)) {
        rows << totalsDivider();
    }
    // This row has no condition: a credit of zero still prints, and the box is never empty.
    rows << _totalRow(QStringLiteral("CREDIT ISSUED"), RetailFmt::money(creditTotal), true);
    flow.add(totalsBox(rows, 250));

    flow.space(26);
    flow.add(signatureRow({QStringLiteral("Issued by"), QStringLiteral("Customer acknowledgement")},
                          22));
    flow.space(8);
    flow.add(closingSentence(QStringLiteral(
        "The goods listed above have been received back into stock. The amount shown is credited "
        "to the customer's account against the referenced invoice; please quote this credit note "
        "number in any correspondence.")));
    co_return finishOrThrow(flow);
}

} // namespace credit_note_pdf
