#include "retail/print/invoice_pdf.h"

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
        name = cleaned(line.value(QStringLiteral("product")).toObject().value(QStringLiteral("name")));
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
        const double quantity = taxvalues::numberOf(line.value(QStringLiteral("quantity"))).value_or(0);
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
