/*
 * Builds the blocks that several sales documents print alike: the page flow with letterhead and
 * footer, the customer's lines, the two-cell party panel and the totals rows. It keeps no state;
 * the functions turn values from the document's JSON maps or the business record into text and PDF
 * items. A document opens its flow with openedFlow, adds the blocks in page order and finishes the
 * flow itself. Figures are printed as the map gives them, not recalculated.
 */
#include "retail/print/sales_doc_pdf_common.h"

#include "retail/print/pdf_doc_frame.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/retail_fmt.h"

namespace sales_doc_pdf {

// The comparison is strict: 0.01 gets a row, while 0.005, zero and negative amounts do not. The
// sales order also applies it to a sum of quantities.
bool worthARow(double amount)
{
    return amount > 0.005;
}

// Three answers, so that contactDisplayName can tell "not stated" from "a person": "TRUE" gives
// true, "0" and "yes" give false, empty text gives none.
std::optional<bool> companyFlag(const QString& text)
{
    const QString flag = text.toLower();
    if (flag.isEmpty()) {
        return std::nullopt;
    }
    return flag == QLatin1String("1") || flag == QLatin1String("true");
}

SalesDocCustomer customerOf(const QJsonObject& customer)
{
    using pdf_read::text;
    const QString name = text(customer.value(QStringLiteral("name")));
    const QString company = text(customer.value(QStringLiteral("company")));
    const std::optional<bool> isCompany =
        companyFlag(text(customer.value(QStringLiteral("is_company"))));
    SalesDocCustomer out;
    out.displayName = contactDisplayName(company, isCompany, name);
    QString second;
    // Takes the first of company and name that is filled and not already shown. With company
    // "Corner Shop" and the person's name as display name, "Corner Shop" becomes the second line;
    // when both are the same text there is no second line.
    for (const QString& candidate : {company, name}) {
        if (!candidate.isEmpty() && candidate != out.displayName) {
            second = candidate;
            break;
        }
    }
    const QString taxNo = text(customer.value(QStringLiteral("tax_no")));
    // The order of this list is the order of printing. Empty entries, an unset second name among
    // them, drop out here and so leave no blank lines in the panel.
    for (const QString& line :
         {out.displayName, second, text(customer.value(QStringLiteral("address"))),
          text(customer.value(QStringLiteral("mobile"))),
          text(customer.value(QStringLiteral("email"))),
          taxNo.isEmpty() ? QString() : QStringLiteral("Tax No. ") + taxNo}) {
        if (!line.isEmpty()) {
            out.lines << line;
        }
    }
    return out;
}

QString businessTaxLine(const PdfBusiness& business)
{
    return business.taxNumber.isEmpty() ? QString()
                                        : business.taxLabel + QLatin1Char(' ') + business.taxNumber;
}

QString forBusinessCaption(const PdfBusiness& business)
{
    return QStringLiteral("For ") +
           (business.name.isEmpty() ? QStringLiteral("us") : business.name);
}

QList<PdfItem> totalsRows(const QJsonObject& totals, const QString& finalLabel,
                          const TotalRowFn& row)
{
    using pdf_read::number;
    // The total is read from the map like the other figures and not worked out from the rows, so
    // the map must hold figures that agree with each other.
    const double discount = number(totals.value(QStringLiteral("discount")));
    const double shipping = number(totals.value(QStringLiteral("shipping")));
    const double tax = number(totals.value(QStringLiteral("tax")));
    QList<PdfItem> rows;
    rows << row(QStringLiteral("Subtotal"),
                RetailFmt::money(number(totals.value(QStringLiteral("subtotal")))), false);
    // The discount is expected as a positive amount and the minus is added here: 5 prints as "-"
    // and the money text for 5. A negative discount gets no row.
    if (worthARow(discount)) {
        rows << row(QStringLiteral("Discount"), QStringLiteral("-") + RetailFmt::money(discount),
                    false);
    }
    if (worthARow(shipping)) {
        rows << row(QStringLiteral("Shipping"), RetailFmt::money(shipping), false);
    }
    if (worthARow(tax)) {
        rows << row(QStringLiteral("Tax"), RetailFmt::money(tax), false);
    }
    rows << pdf_frame::totalsDivider();
    rows << row(finalLabel, RetailFmt::money(number(totals.value(QStringLiteral("total")))), true);
    return rows;
}

PdfFlow openedFlow(const std::optional<PdfTheme>& theme, const PdfBusiness& business,
                   const QString& title, const QString& heading, const QString& when,
                   const QString& ref)
{
    // One text made of title and number serves both the flow and the footer, so the two cannot
    // differ.
    const QString note = pdf_frame::titled(title, ref);
    PdfFlow flow = pdf_frame::documentFlow(theme, note);
    pdf_frame::footerOnEveryPage(flow, note);
    flow.add(pdfLetterhead(business, title, heading, PdfLetterheadOptions{when, ref}));
    // The flow is returned unfinished; the caller adds its blocks below the letterhead and has to
    // finish it.
    return flow;
}

PdfItem partyBlock(const PdfItem& left, const PdfItem& right)
{
    // The left cell gets 1.3 of 2.3 parts, about 57% of the width. Padding is zero, so the space
    // between border and text has to come from the items passed in.
    PdfTable parties({PdfWidth::flex(1.3), PdfWidth::flex(1.0)});
    parties.grid(0.5, pdfcolour::rule).cellPadding(0, 0);
    parties.row(PdfTableRow({left, right}));
    return parties;
}

} // namespace sales_doc_pdf
