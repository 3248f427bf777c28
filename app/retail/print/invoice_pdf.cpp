/*
 * Builds the PDF of a saved sale by trying its sources in a fixed order, and supplies the line
 * texts that the page builders print. A form template that answers ends the work at once;
 * otherwise the company's design picks one of two dedicated builders or the general template
 * builder. The same optional target document is handed to whichever source draws the page. The
 * text helpers keep no state and work from the sale line's JSON alone, plus a name map and a sale
 * date where the caller has them.
 */
#include "retail/print/invoice_pdf.h"

#include "retail/print/invoice_templates/classic_trade_pdf.h"
#include "retail/print/invoice_templates/invoice_tax_pdf.h"
#include "retail/print/invoice_templates/invoice_template_designs.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/qb_form_templates.h"
#include "retail/services/tax_values.h"

#include <QDebug>
#include <QJsonArray>
#include <QLocale>

#include <exception>

namespace invoice_pdf {

namespace {

// The document id of a sale: its `id` read as a whole number; none otherwise.
std::optional<qint64> documentIdOf(const QJsonObject& sale)
{
    bool ok = false;
    const qint64 id = taxvalues::textOf(sale.value(QStringLiteral("id")))
                          .value_or(QString())
                          .trimmed()
                          .toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// The company logo of the letterhead, for the two designs that draw everything else
// themselves; making the template data may fail, which only costs the logo.
QCoro::Task<std::optional<QByteArray>> letterheadLogo(QJsonObject sale, QString copyLabel)
{
    try {
        const InvoiceTemplateData data = co_await invoiceTemplateDataFromTx(sale, copyLabel);
        co_return data.company.logo;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[PDF] invoice printed without its logo: ") +
                                    QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<QByteArray> buildInvoicePdfForTemplate(QJsonObject sale, QString copyLabel,
                                                   std::optional<QString> hostedUrl,
                                                   PdfDocument* into,
                                                   std::optional<qint64> qbTemplateId)
{
    // 1. A form template chosen for the document or its customer wins.
    const QString formType = QbFormTemplates::formTypeOfTx(sale);
    // A sale without a whole-number id still gets its invoice; the template lookup is then given
    // no document id and has the sale map itself to work from.
    const std::optional<qint64> documentId = documentIdOf(sale);
    const std::optional<QJsonObject> tx = sale;
    const std::optional<QByteArray> fromTemplate =
        co_await QbFormTemplates::pdfFor(formType, documentId, copyLabel, into, qbTemplateId, tx);
    // The test is whether there is an answer, not whether it holds bytes: with `into` a finished
    // invoice answers with empty bytes, and going on would add it to that document a second time.
    if (fromTemplate) {
        co_return *fromTemplate;
    }
    // 2. The company's design.
    co_await QbPrefs::load();
    // The design, and the colour further down, are asked for only after the awaited preference
    // load has finished.
    const InvoiceDesign design = companyInvoiceDesign();
    // 3. The dedicated builders take only the logo of the template data.
    if (design == InvoiceDesign::taxInvoice || design == InvoiceDesign::classicTrade) {
        // A failure while making the template data is caught in `letterheadLogo` and the invoice
        // prints without its logo. In step 4 the same call is not caught, because there the data
        // is the whole content of the page, and the error reaches the caller.
        const std::optional<QByteArray> logo = co_await letterheadLogo(sale, copyLabel);
        if (design == InvoiceDesign::taxInvoice) {
            const QByteArray bytes = co_await buildTaxInvoicePdf(sale, copyLabel, into, logo);
            co_return bytes;
        }
        const QByteArray bytes =
            co_await buildClassicTradePdf(sale, copyLabel, hostedUrl, into, logo);
        co_return bytes;
    }
    // 4. The template designs.
    const InvoiceTemplateData data = co_await invoiceTemplateDataFromTx(sale, copyLabel);
    const std::optional<PdfTheme> theme = co_await pdfTheme();
    const std::optional<QColor> colour = companyInvoiceColour();
    const QByteArray bytes = co_await buildInvoiceTemplate(design, data, colour, theme, into);
    co_return bytes;
}

QStringList saleVariationIds(const QJsonArray& saleLines)
{
    QStringList ids;
    for (const QJsonValue& v : saleLines) {
        const std::optional<qint64> id =
            taxvalues::idOf(v.toObject().value(QStringLiteral("variation_id")));
        // The text is written from the parsed number, not copied from the line, so `itemsOf` can
        // turn it back into a number without a check.
        if (v.isObject() && id && !ids.contains(QString::number(*id))) {
            ids << QString::number(*id);
        }
    }
    return ids;
}

} // namespace invoice_pdf

namespace invoice_pdf {

QString templateLabel(const QString& key)
{
    if (key == QLatin1String("classic")) {
        return QStringLiteral("Classic Trade");
    }
    if (key == QLatin1String("tax_invoice")) {
        return QStringLiteral("Tax Invoice");
    }
    return QStringLiteral("Modern");
}

// The answer is one of two keys, so passing it to `templateLabel` never gives "Modern".
QString templateForDesign(const std::optional<QString>& name)
{
    const QString key = name.value_or(QString()).trimmed().toLower();
    return key == QLatin1String("classic") || key == QLatin1String("elegant")
               ? QStringLiteral("classic")
               : QStringLiteral("tax_invoice");
}

// Only an explicit "1" marks serials. A missing product, or one without the flag, leaves the note
// to be printed as plain text.
bool lineNoteIsDescription(const QJsonObject& line)
{
    const QJsonValue product = line.value(QStringLiteral("product"));
    if (!product.isObject()) {
        return true;
    }
    return taxvalues::textOf(product.toObject().value(QStringLiteral("enable_sr_no"))) !=
           QStringLiteral("1");
}

// A blank name in the map counts as no name and falls through to the product. An empty variation
// id is ignored even if the map has an entry for the empty text.
QString lineItemName(const QJsonObject& line, const QHash<QString, QString>& variationNames,
                     const QString& fallback)
{
    const QString variationId =
        taxvalues::textOf(line.value(QStringLiteral("variation_id"))).value_or(QString());
    const QString fromMap = variationNames.value(variationId).trimmed();
    if (!variationId.isEmpty() && !fromMap.isEmpty()) {
        return fromMap;
    }
    const QString productName = cleanedText(
        line.value(QStringLiteral("product")).toObject().value(QStringLiteral("name")).toVariant());
    return productName.isEmpty() ? fallback : productName;
}

namespace {

// The trimmed text of a value; absent and "null" give the empty text.
QString textOrEmpty(const QJsonValue& value)
{
    const QString t = taxvalues::textOf(value).value_or(QString()).trimmed();
    return t == QLatin1String("null") ? QString() : t;
}

std::optional<QDate> dateOf(const QString& text)
{
    // The first ten characters cover both "2024-05-05" and "2024-05-05 14:30:00". Only when they
    // are not a date is the whole text tried as an ISO date-time.
    QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    if (!d.isValid()) {
        d = QDateTime::fromString(text, Qt::ISODate).date();
    }
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

QString longDate(const QDate& date)
{
    // The locale is fixed so that month names do not follow the language of the machine:
    // 2024-05-05 prints as "May 5, 2024".
    return QLocale(QLocale::English, QLocale::Canada).toString(date, QStringLiteral("MMM d, yyyy"));
}

// A day past the end of the month rolls into the next one (Jan 31 + 1 month is Mar 3, or Mar 2
// in a leap year), as the warranty terms count it.
QDate rolledDate(int year, int month, int day)
{
    // Brings a month count above 12 back into a year and month: November plus 3 months is month
    // 14, which becomes February of the next year, while month 12 stays December. The month must
    // be at least 1.
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    return QDate(year, month, 1).addDays(day - 1);
}

// The duration and type are always printed; the end date only follows for a valid sale date and a
// usable duration. A duration that cannot be read counts as 0 and prints without an end date.
QString warrantyLine(const QJsonObject& w, const std::optional<QDateTime>& saleDate)
{
    const QString name = taxvalues::textOf(w.value(QStringLiteral("name"))).value_or(QString());
    const qint64 duration = taxvalues::idOf(w.value(QStringLiteral("duration"))).value_or(0);
    const QString type = taxvalues::textOf(w.value(QStringLiteral("duration_type")))
                             .value_or(QStringLiteral("years"));
    QString text = QStringLiteral("Warranty: ") + name + QStringLiteral(" (") +
                   QString::number(duration) + QLatin1Char(' ') + type + QLatin1Char(')');
    // The upper bound keeps the casts to int and the date sums below within range.
    if (saleDate && saleDate->isValid() && duration > 0 && duration < 10000) {
        const QDate start = saleDate->date();
        QDate end;
        if (type == QLatin1String("days")) {
            // Days are added to the sale's date-time as spans of 86,400 seconds, whereas months
            // and years move its calendar date.
            end = saleDate->addSecs(duration * 24 * 3600).date();
        } else if (type == QLatin1String("months")) {
            end = rolledDate(start.year(), start.month() + static_cast<int>(duration), start.day());
        } else {
            // Each type other than "days" and "months" is counted in years, whatever word the line
            // prints.
            end = rolledDate(start.year() + static_cast<int>(duration), start.month(), start.day());
        }
        text += QStringLiteral(" - covered until ") + longDate(end);
    }
    return text;
}

} // namespace

QString traceabilityLinesFor(const QJsonObject& line, const std::optional<QDateTime>& saleDate)
{
    QStringList lines;
    const QJsonValue lot = line.value(QStringLiteral("lot_details"));
    if (lot.isObject()) {
        QStringList parts;
        const QString number = textOrEmpty(lot.toObject().value(QStringLiteral("lot_number")));
        if (!number.isEmpty()) {
            parts << QStringLiteral("Batch ") + number;
        }
        const std::optional<QDate> expiry =
            dateOf(taxvalues::textOf(lot.toObject().value(QStringLiteral("exp_date")))
                       .value_or(QString()));
        if (expiry) {
            parts << QStringLiteral("expires ") + longDate(*expiry);
        }
        // A lot with neither a number nor a readable expiry date adds no line, so no empty row
        // appears under the item.
        if (!parts.isEmpty()) {
            lines << parts.join(QStringLiteral(" | "));
        }
    }
    const QString note = textOrEmpty(line.value(QStringLiteral("sell_line_note")));
    if (!note.isEmpty()) {
        if (lineNoteIsDescription(line)) {
            lines << note;
        } else {
            QString serials = note;
            // Windows line ends are reduced first, or a carriage return would stay in front of
            // each comma. "A1\r\nA2" prints as "Serial: A1, A2".
            serials.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            lines << QStringLiteral("Serial: ") +
                         serials.replace(QLatin1Char('\n'), QStringLiteral(", "));
        }
    }
    const QJsonValue warranties = line.value(QStringLiteral("warranties"));
    if (warranties.isArray()) {
        for (const QJsonValue& w : warranties.toArray()) {
            if (w.isObject()) {
                lines << warrantyLine(w.toObject(), saleDate);
            }
        }
    }
    // The leading newline lets the caller append the result straight to the item name in the same
    // table cell, with no test for the empty case.
    return lines.isEmpty() ? QString() : QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

} // namespace invoice_pdf
