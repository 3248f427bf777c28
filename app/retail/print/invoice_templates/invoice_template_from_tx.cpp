#include "retail/print/invoice_templates/invoice_template_from_tx.h"

#include "retail/qb/qb_prefs.h"

namespace {

struct DesignInfo {
    InvoiceDesign design;
    const char* key;
    const char* label;
    const char* description;
};

constexpr DesignInfo kDesigns[] = {
    {InvoiceDesign::taxInvoice, "taxInvoice", "Tax Invoice",
     "Boxed, every figure in a grid; Bill To and Ship To side by side. Today's default."},
    {InvoiceDesign::classicTrade, "classicTrade", "Classic Trade",
     "Ruled like a trade book: serial numbers, item codes, amount in words, bank details."},
    {InvoiceDesign::modern, "modern", "Modern",
     "Open and light: one accent colour, no grid lines, totals in a panel."},
    {InvoiceDesign::professional, "professional", "Professional",
     "Logo and a coloured title, a date box, taxes per line and a highlighted total."},
    {InvoiceDesign::deliveryPacking, "deliveryPacking", "Delivery & Packing",
     "Ship To first, packing and transport details, and the receiver's acknowledgement."},
};

const DesignInfo& infoOf(InvoiceDesign design)
{
    return kDesigns[static_cast<int>(design)];
}

} // namespace

QList<InvoiceDesign> invoiceDesigns()
{
    QList<InvoiceDesign> all;
    for (const DesignInfo& d : kDesigns) {
        all.append(d.design);
    }
    return all;
}

QString invoiceDesignKey(InvoiceDesign design)
{
    return QString::fromLatin1(infoOf(design).key);
}

QString invoiceDesignLabel(InvoiceDesign design)
{
    return QString::fromUtf8(infoOf(design).label);
}

QString invoiceDesignDescription(InvoiceDesign design)
{
    return QString::fromUtf8(infoOf(design).description);
}

InvoiceDesign invoiceDesignFromKey(const QString& key)
{
    for (const DesignInfo& d : kDesigns) {
        if (key == QLatin1String(d.key)) {
            return d.design;
        }
    }
    return InvoiceDesign::professional;
}

InvoiceDesign companyInvoiceDesign()
{
    return invoiceDesignFromKey(QbPrefs::str(QStringLiteral("invoice_template")));
}
