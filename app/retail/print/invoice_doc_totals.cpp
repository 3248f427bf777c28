// Which tax rate explains a tax amount on a document.
#include "retail/print/invoice_doc_totals.h"

namespace invoice_doc_totals {

std::optional<TaxRateInfo> rateProducing(const QHash<qint64, TaxRateInfo>& rates,
                                         std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount)
{
    Q_UNUSED(rates);
    Q_UNUSED(preferredTaxId);
    Q_UNUSED(lineTaxIds);
    Q_UNUSED(base);
    Q_UNUSED(taxAmount);
    return std::nullopt;
}

std::optional<TaxRateInfo> rateProducing(std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount)
{
    return rateProducing(TaxCatalog::instance().rates(), preferredTaxId, lineTaxIds, base,
                         taxAmount);
}

} // namespace invoice_doc_totals
