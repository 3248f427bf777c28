// The dedicated tax invoice of a saved sale.
#include "retail/print/invoice_templates/invoice_tax_pdf.h"

QCoro::Task<QByteArray> buildTaxInvoicePdf(QJsonObject sale, QString copyLabel, PdfDocument* into,
                                           std::optional<QByteArray> logo)
{
    Q_UNUSED(sale);
    Q_UNUSED(copyLabel);
    Q_UNUSED(into);
    Q_UNUSED(logo);
    co_return QByteArray();
}
