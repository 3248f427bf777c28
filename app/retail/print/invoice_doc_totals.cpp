// Which tax rate explains a tax amount on a document.
#include "retail/print/invoice_doc_totals.h"

#include <algorithm>
#include <cmath>

namespace invoice_doc_totals {

std::optional<TaxRateInfo> rateProducing(const QHash<qint64, TaxRateInfo>& rates,
                                         std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount)
{
    const double tolerance = std::max(0.02, std::abs(base) * 0.002);
    const auto miss = [&](const TaxRateInfo& rate) {
        return std::abs(base * rate.percent / 100 - taxAmount);
    };
    if (preferredTaxId && rates.contains(*preferredTaxId)) {
        const TaxRateInfo& preferred = rates[*preferredTaxId];
        if (miss(preferred) <= tolerance) {
            return preferred;
        }
    }
    std::optional<TaxRateInfo> best;
    for (auto it = rates.cbegin(); it != rates.cend(); ++it) {
        const TaxRateInfo& rate = it.value();
        const double d = miss(rate);
        if (d > tolerance) {
            continue;
        }
        if (!best) {
            best = rate;
            continue;
        }
        const double bestMiss = miss(*best);
        if (d < bestMiss - 1e-9) {
            best = rate;
            continue;
        }
        if (d > bestMiss + 1e-9) {
            continue;
        }
        // As close as the best so far: a rate the lines use wins, then the lower id.
        const bool onLines = lineTaxIds.contains(rate.id);
        const bool bestOnLines = lineTaxIds.contains(best->id);
        if ((onLines && !bestOnLines) || (onLines == bestOnLines && rate.id < best->id)) {
            best = rate;
        }
    }
    return best;
}

std::optional<TaxRateInfo> rateProducing(std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount)
{
    return rateProducing(TaxCatalog::instance().rates(), preferredTaxId, lineTaxIds, base,
                         taxAmount);
}

} // namespace invoice_doc_totals
