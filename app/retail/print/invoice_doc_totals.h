#pragma once

#include "retail/services/tax_catalog.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace invoice_doc_totals {

// The tax rate whose percentage of `base` comes within 0.2 % of the base (at least 0.02) of
// `taxAmount`: the preferred rate when it fits, else the closest, preferring rates used on the
// lines and then the lower id; none when nothing fits.
std::optional<TaxRateInfo> rateProducing(const QHash<qint64, TaxRateInfo>& rates,
                                         std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount);
// The same over the loaded `TaxCatalog`.
std::optional<TaxRateInfo> rateProducing(std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount);

} // namespace invoice_doc_totals
