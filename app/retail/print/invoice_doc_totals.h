#pragma once

#include "retail/services/tax_catalog.h"

#include <QHash>
#include <QJsonObject>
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

// The money figures of a saved sale, its child lines (modifiers, combo parts) skipped.
struct InvoiceDocTotals {
    double subtotal = 0;    // the lines before tax
    double discount = 0;    // the document discount in money
    double shipping = 0;
    double lineTax = 0;
    double shippingTax = 0; // what the total holds beyond the rest (never below 0)
    double surcharge = 0;   // card surcharges of the payments
    double tip = 0;
    double total = 0;       // `final_total` (the lines' figures when it is missing)
    double paid = 0;        // payments that are not returns
    double returned = 0;    // payments marked `is_return`
    // total − (paid − returned), rounded to 2 decimals.
    double balanceDue() const;
};
InvoiceDocTotals invoiceDocTotals(const QJsonObject& sale);

} // namespace invoice_doc_totals
