#include "retail/print/invoice_pdf.h"

#include "retail/print/invoice_templates/invoice_template_data.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_pack_document.h"
#include "retail/sales/retail_customer.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/tax_values.h"

#include <QJsonArray>
#include <QLocale>

namespace invoice_pdf {

namespace {

QString cleaned(const QJsonValue& value)
{
    return retail_customer::clean(value.toVariant());
}

QString money(double amount)
{
    return QLocale::c().toString(amount, 'f', 2);
}

// The name a sold line shows: its own product name, else its product's, else "Item".
QString lineName(const QJsonObject& line)
{
    QString name = cleaned(line.value(QStringLiteral("product_name")));
    if (name.isEmpty()) {
        name =
            cleaned(line.value(QStringLiteral("product")).toObject().value(QStringLiteral("name")));
    }
    return name.isEmpty() ? QStringLiteral("Item") : name;
}

} // namespace

QCoro::Task<QByteArray> buildInvoicePdfForTemplate(QJsonObject tx, QString copyLabel,
                                                   PdfPackDocument* into,
                                                   std::optional<QString> hostedUrl)
{
    co_await pdfTheme();
    const PdfBusiness business = co_await PdfBusiness::load();
    const QString customer = co_await resolveTxCustomerName(tx.toVariantMap());
    const QString number = cleaned(tx.value(QStringLiteral("invoice_no")));
    const QString date = cleaned(tx.value(QStringLiteral("transaction_date")));

    std::unique_ptr<PdfPackDocument> own;
    PdfPackDocument* doc = into;
    if (!doc) {
        own = std::make_unique<PdfPackDocument>(QStringLiteral("Invoice ") + number);
        doc = own.get();
    }
    doc->startPage();
    doc->addBlock(*pdfLetterhead(business, QStringLiteral("Invoice"),
                                 QStringLiteral("Invoice ") + number,
                                 PdfLetterheadOptions{date, QString()}));
    if (!copyLabel.isEmpty()) {
        doc->addSpace(6);
        doc->addBlock(*pdfCopyStamp(copyLabel));
    }
    doc->addSpace(10);
    doc->addBlock(*pdfPartyBlock(QStringLiteral("Bill to"), {}, customer));
    doc->addSpace(12);

    const QList<qreal> widths{0.52, 0.12, 0.18, 0.18};
    const QList<bool> right{false, true, true, true};
    doc->addRow({QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Unit price"),
                 QStringLiteral("Amount")},
                widths, right, true);
    double sum = 0;
    for (const QJsonValue& v : tx.value(QStringLiteral("sell_lines")).toArray()) {
        const QJsonObject line = v.toObject();
        const double quantity =
            taxvalues::numberOf(line.value(QStringLiteral("quantity"))).value_or(0);
        const double unit =
            taxvalues::numberOf(line.value(QStringLiteral("unit_price_inc_tax"))).value_or(0);
        sum += quantity * unit;
        doc->addRow({lineName(line), QLocale::c().toString(quantity, 'g', 10), money(unit),
                     money(quantity * unit)},
                    widths, right);
    }
    std::optional<double> total = taxvalues::numberOf(tx.value(QStringLiteral("final_total")));
    if (!total) {
        total = taxvalues::numberOf(tx.value(QStringLiteral("total")));
    }
    doc->addSpace(6);
    doc->addRow({QStringLiteral("Total"), QString(), QString(), money(total.value_or(sum))}, widths,
                right, true);
    if (hostedUrl && !hostedUrl->trimmed().isEmpty()) {
        doc->addSpace(10);
        doc->addRow({QStringLiteral("View or download online: ") + hostedUrl->trimmed()}, {1.0},
                    {false});
    }
    co_return own ? own->bytes() : QByteArray();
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

QString templateForDesign(const std::optional<QString>& name)
{
    const QString key = name.value_or(QString()).trimmed().toLower();
    return key == QLatin1String("classic") || key == QLatin1String("elegant")
               ? QStringLiteral("classic")
               : QStringLiteral("tax_invoice");
}

bool lineNoteIsDescription(const QJsonObject& line)
{
    const QJsonValue product = line.value(QStringLiteral("product"));
    if (!product.isObject()) {
        return true;
    }
    return taxvalues::textOf(product.toObject().value(QStringLiteral("enable_sr_no"))) !=
           QStringLiteral("1");
}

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
    QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    if (!d.isValid()) {
        d = QDateTime::fromString(text, Qt::ISODate).date();
    }
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

QString longDate(const QDate& date)
{
    return QLocale(QLocale::English, QLocale::Canada).toString(date, QStringLiteral("MMM d, yyyy"));
}

// A day past the end of the month rolls into the next one (Jan 31 + 1 month is Mar 3, or Mar 2
// in a leap year), as the warranty terms count it.
QDate rolledDate(int year, int month, int day)
{
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    return QDate(year, month, 1).addDays(day - 1);
}

QString warrantyLine(const QJsonObject& w, const std::optional<QDateTime>& saleDate)
{
    const QString name = taxvalues::textOf(w.value(QStringLiteral("name"))).value_or(QString());
    const qint64 duration = taxvalues::idOf(w.value(QStringLiteral("duration"))).value_or(0);
    const QString type = taxvalues::textOf(w.value(QStringLiteral("duration_type")))
                             .value_or(QStringLiteral("years"));
    QString text = QStringLiteral("Warranty: ") + name + QStringLiteral(" (") +
                   QString::number(duration) + QLatin1Char(' ') + type + QLatin1Char(')');
    if (saleDate && saleDate->isValid() && duration > 0 && duration < 10000) {
        const QDate start = saleDate->date();
        QDate end;
        if (type == QLatin1String("days")) {
            end = saleDate->addSecs(duration * 24 * 3600).date();
        } else if (type == QLatin1String("months")) {
            end = rolledDate(start.year(), start.month() + static_cast<int>(duration), start.day());
        } else {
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
    return lines.isEmpty() ? QString() : QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

} // namespace invoice_pdf
