/*
 * Turns a saved sales transaction held as JSON into PDF bytes, choosing the route by the form type
 * that QbFormTemplates derives from it. documentPdf drives the flow: an invoice goes straight to
 * the invoice builder, while the other kinds first ask for a form template's PDF and fall back to
 * a layout of their own when none comes back. For that fallback, quotationDocument and
 * salesOrderDocument extend one shared map of customer, totals and header fields, and
 * creditNoteLines builds typed lines instead. The input is never changed, and the one thing kept
 * between calls is a compiled pattern.
 */
#include "retail/sales/sales_document_pdf.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/print/invoice_pdf.h"
#include "retail/print/invoice_templates/invoice_template_data.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/quotation_pdf.h"
#include "retail/print/sales_order_pdf.h"
#include "retail/services/qb_form_templates.h"
#include "utils/money.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace sales_document_pdf {

using pdf_read::number;
using pdf_read::text;

namespace {

QJsonObject contactOf(const QJsonObject& tx)
{
    return pdf_read::map(tx.value(QStringLiteral("contact")));
}

QJsonObject customerMap(const QJsonObject& tx)
{
    const RetailContact c = RetailContact::fromRow(contactOf(tx).toVariantMap());
    // The name falls back to the transaction's own contact_name when the embedded contact has
    // none; the other fields have no second source.
    QJsonObject customer{
        {QStringLiteral("name"),
         c.name.isEmpty() ? text(tx.value(QStringLiteral("contact_name"))) : c.name},
        {QStringLiteral("company"), c.businessName},
        {QStringLiteral("address"),
         pdf_read::joinNonEmpty({c.addressLine1, c.city, c.state, c.zipCode},
                                QStringLiteral(", "))},
        {QStringLiteral("mobile"), c.mobile},
        {QStringLiteral("email"), c.email},
        {QStringLiteral("tax_no"), c.taxNumber}};
    // The key is added only when the flag is known, so a reader can tell "not known" (no key) from
    // "0" (known not to be a company).
    if (c.isCompany) {
        customer.insert(QStringLiteral("is_company"),
                        *c.isCompany ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return customer;
}

// The line's own sub_sku wins; the one in its embedded variation is read only when the first is
// empty.
QString skuOf(const QJsonObject& line)
{
    const QString own = text(line.value(QStringLiteral("sub_sku")));
    return own.isEmpty() ? text(pdf_read::map(line.value(QStringLiteral("variations")))
                                    .value(QStringLiteral("sub_sku")))
                         : own;
}

// The lines both maps share: name, code, quantity, unit price and the line's amount.
QJsonObject lineMap(const QJsonObject& line)
{
    const double qty = number(line.value(QStringLiteral("quantity")));
    const double unit = number(line.value(QStringLiteral("unit_price")));
    // line_total is computed from unit price and quantity, not read from the saved line. The
    // product is rounded once, after multiplying: 3 at 0.333 gives 0.999, which becomes 1.00.
    return QJsonObject{{QStringLiteral("name"), invoice_pdf::lineItemName(line)},
                       {QStringLiteral("sku"), skuOf(line)},
                       {QStringLiteral("qty"), qty},
                       {QStringLiteral("unit_price"), unit},
                       {QStringLiteral("line_total"), money::roundCents(unit * qty)}};
}

// These are the transaction's stored figures, not sums over the lines, so a change to how lineMap
// works out line_total does not move the totals.
QJsonObject totalsMap(const QJsonObject& tx)
{
    const double beforeTax = number(tx.value(QStringLiteral("total_before_tax")));
    double discount = number(tx.value(QStringLiteral("discount_amount")));
    // A percentage discount is stored as the rate and has to become money here: 10 on 200.00
    // before tax gives 200 * 10 / 100 = 20.00. With any other discount_type the stored number is
    // already the amount.
    if (text(tx.value(QStringLiteral("discount_type"))) == QLatin1String("percentage")) {
        discount = money::roundCents(beforeTax * discount / 100);
    }
    return QJsonObject{
        {QStringLiteral("subtotal"), beforeTax},
        {QStringLiteral("discount"), discount > 0 ? discount : 0},
        {QStringLiteral("shipping"), number(tx.value(QStringLiteral("shipping_charges")))},
        {QStringLiteral("tax"), number(tx.value(QStringLiteral("tax_amount")))},
        {QStringLiteral("total"), number(tx.value(QStringLiteral("final_total")))}};
}

QList<QJsonObject> saleLines(const QJsonObject& tx)
{
    return pdf_read::maps(tx.value(QStringLiteral("sell_lines")));
}

QJsonObject commonDocument(const QJsonObject& tx, const QString& ref)
{
    // The date is handed on exactly as stored, without parsing. Terms stays in the map as an empty
    // text, so the key is present for both kinds of document.
    return QJsonObject{
        {QStringLiteral("customer"), customerMap(tx)},
        {QStringLiteral("totals"), totalsMap(tx)},
        {QStringLiteral("ref_no"), ref},
        {QStringLiteral("date"), tx.value(QStringLiteral("transaction_date"))},
        {QStringLiteral("terms"), QString()},
        {QStringLiteral("notes"), text(tx.value(QStringLiteral("additional_notes")))}};
}

// The order of the two keys is the preference, and the callers differ: an estimate shows
// invoice_no before ref_no, a sales order ref_no before invoice_no.
QString firstOf(const QJsonObject& tx, const char* first, const char* second)
{
    const QString a = text(tx.value(QLatin1String(first)));
    return a.isEmpty() ? text(tx.value(QLatin1String(second))) : a;
}

} // namespace

QJsonObject quotationDocument(const QJsonObject& tx)
{
    QJsonObject doc = commonDocument(tx, firstOf(tx, "invoice_no", "ref_no"));
    QJsonArray lines;
    for (const QJsonObject& line : saleLines(tx)) {
        QJsonObject l = lineMap(line);
        // A saved line gives no tax name here, so the key is present but empty on each line.
        l.insert(QStringLiteral("tax_name"), QString());
        lines.append(l);
    }
    doc.insert(QStringLiteral("lines"), lines);
    return doc;
}

QJsonObject salesOrderDocument(const QJsonObject& tx)
{
    QJsonObject doc = commonDocument(tx, firstOf(tx, "ref_no", "invoice_no"));
    QJsonArray lines;
    for (const QJsonObject& line : saleLines(tx)) {
        QJsonObject l = lineMap(line);
        const double delivered = number(line.value(QStringLiteral("so_quantity_invoiced")));
        l.insert(QStringLiteral("delivered"), delivered);
        // What is left is ordered minus already invoiced, read back from the map so that it uses
        // the same parsed quantity as the printed one: 10 ordered and 4 invoiced leaves 6.
        l.insert(QStringLiteral("outstanding"),
                 l.value(QStringLiteral("qty")).toDouble() - delivered);
        lines.append(l);
    }
    doc.insert(QStringLiteral("lines"), lines);
    doc.insert(QStringLiteral("status"), text(tx.value(QStringLiteral("status"))));
    const QString notes = text(tx.value(QStringLiteral("additional_notes")));
    // The ship date lives only in the free notes text. The pattern wants the words "Ship by" in
    // this exact case, then nothing but non-digits up to a group of four, two and two digits; only
    // that shape is tested, not whether it is a real date. Being static, it is compiled once.
    static const QRegularExpression shipBy(QStringLiteral("Ship by\\D*?(\\d{4}-\\d{2}-\\d{2})"));
    const QRegularExpressionMatch found = shipBy.match(notes);
    // When nothing matches, ship_by is left out rather than set empty. The channel below follows
    // the same rule.
    if (found.hasMatch()) {
        doc.insert(QStringLiteral("ship_by"), found.captured(1));
    }
    if (notes.contains(QStringLiteral("SPS Commerce"))) {
        doc.insert(QStringLiteral("channel"), QStringLiteral("SPS Commerce"));
    }
    return doc;
}

QList<credit_note_pdf::CreditNoteLine> creditNoteLines(const QJsonObject& tx)
{
    QList<credit_note_pdf::CreditNoteLine> lines;
    for (const QJsonObject& line : saleLines(tx)) {
        credit_note_pdf::CreditNoteLine l;
        l.name = invoice_pdf::lineItemName(line);
        // The presence of the key decides, not its value: a quantity_returned of 0 stays 0 and
        // does not fall back to the quantity sold. The price below is chosen in the same way,
        // tax-inclusive first.
        l.qty = number(line.contains(QStringLiteral("quantity_returned"))
                           ? line.value(QStringLiteral("quantity_returned"))
                           : line.value(QStringLiteral("quantity")));
        l.sku = skuOf(line);
        l.unitInc = number(line.contains(QStringLiteral("unit_price_inc_tax"))
                               ? line.value(QStringLiteral("unit_price_inc_tax"))
                               : line.value(QStringLiteral("unit_price")));
        l.unitTax = number(line.value(QStringLiteral("item_tax")));
        lines.append(l);
    }
    return lines;
}

QString documentName(const QJsonObject& tx)
{
    const QString formType = QbFormTemplates::formTypeOfTx(tx);
    if (formType == QLatin1String("estimate")) {
        return QStringLiteral("Estimate");
    }
    if (formType == QLatin1String("sales_order")) {
        return QStringLiteral("Sales order");
    }
    if (formType == QLatin1String("credit_memo")) {
        return QStringLiteral("Credit note");
    }
    // Any form type not named above is called an invoice. documentPdf ends differently, with the
    // credit note layout as its last case, so a new form type needs a branch in both.
    return QStringLiteral("Invoice");
}

// The arguments are taken by value because the coroutine can suspend, and a reference to a
// caller's temporary could dangle by the time it resumes. hostedUrl matters only for an invoice,
// while templateId is passed on for every kind.
QCoro::Task<QByteArray> documentPdf(QJsonObject tx, QString copyLabel,
                                    std::optional<QString> hostedUrl,
                                    std::optional<qint64> templateId)
{
    const QString formType = QbFormTemplates::formTypeOfTx(tx);
    if (formType == QLatin1String("invoice")) {
        PdfDocument* ownDocument = nullptr;
        const QByteArray bytes = co_await invoice_pdf::buildInvoicePdfForTemplate(
            tx, copyLabel, hostedUrl, ownDocument, templateId);
        co_return bytes;
    }
    bool whole = false;
    const qint64 id = text(tx.value(QStringLiteral("id"))).toLongLong(&whole);
    // toLongLong gives 0 for a missing or non-numeric id, so the flag is what separates a real id
    // from none; without it an unsaved document would be looked up as number 0.
    const std::optional<qint64> documentId = whole ? std::optional<qint64>(id) : std::nullopt;
    PdfDocument* ownDocument = nullptr;
    const std::optional<QJsonObject> given = tx;
    const std::optional<QByteArray> fromTemplate = co_await QbFormTemplates::pdfFor(
        formType, documentId, copyLabel, ownDocument, templateId, given);
    // An empty optional means no template answered, and only then do the built-in layouts below
    // run.
    if (fromTemplate) {
        co_return *fromTemplate;
    }
    if (formType == QLatin1String("estimate")) {
        const QJsonObject document = quotationDocument(tx);
        const QByteArray bytes = co_await quotation_pdf::buildQuotationPdf(document);
        co_return bytes;
    }
    if (formType == QLatin1String("sales_order")) {
        const QJsonObject document = salesOrderDocument(tx);
        const QByteArray bytes = co_await sales_order_pdf::buildSalesOrderPdf(document);
        co_return bytes;
    }
    // A credit note.
    const QJsonObject contact = contactOf(tx);
    const RetailContact c = RetailContact::fromRow(contact.toVariantMap());
    // The dash is printed wherever the credit note lacks its own number, the number of the invoice
    // it goes against, or the customer's name.
    const QString noNumber = QStringLiteral("\u2014");
    // The invoice the goods came back from, as the books embed it.
    const QString against = text(pdf_read::map(tx.value(QStringLiteral("return_parent_sell")))
                                     .value(QStringLiteral("invoice_no")));
    // This local hides the imported number() function for the rest of the body, which is why the
    // amounts below call pdf_read::number by its full name.
    const QString number = text(tx.value(QStringLiteral("invoice_no")));
    const QString name = c.name.isEmpty() ? text(tx.value(QStringLiteral("contact_name"))) : c.name;
    const std::optional<QDateTime> when =
        pdf_read::date(tx.value(QStringLiteral("transaction_date")));
    const QString againstText = against.isEmpty() ? noNumber : against;
    const QString numberText = number.isEmpty() ? noNumber : number;
    const QString nameText = name.isEmpty() ? noNumber : name;
    const double total = pdf_read::number(tx.value(QStringLiteral("final_total")));
    const double goods = pdf_read::number(tx.value(QStringLiteral("total_before_tax")));
    const double tax = pdf_read::number(tx.value(QStringLiteral("tax_amount")));
    // A missing or unreadable transaction date falls back to the current time, so such a note
    // shows a different moment each time it is built.
    const QDateTime issued = when.value_or(platform::clock().now());
    const QList<credit_note_pdf::CreditNoteLine> lines = creditNoteLines(tx);
    const QByteArray bytes = co_await credit_note_pdf::buildCreditNotePdf(
        againstText, numberText, c.businessName, c.email, nameText, c.mobile, total, goods, tax,
        issued, lines, c.isCompany);
    co_return bytes;
}

} // namespace sales_document_pdf
