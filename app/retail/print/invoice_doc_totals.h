#pragma once

#include "retail/sales/tax_breakdown.h"
#include "retail/services/tax_catalog.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <optional>

namespace invoice_doc_totals {

// A payment's `is_return` marks a refund: true, 1, "1" or "true" (the backend and the till
// write it each way).
bool isRefundFlag(const QJsonValue& isReturn);

// The tax rate whose percentage of `base` comes within 0.2 % of the base (at least 0.02) of
// `taxAmount`: the preferred rate when it fits, else the closest single rate, else the closest
// group; ties go to a rate used on the lines, then the lower id. None for a base of 0 or less or
// when nothing fits.
std::optional<TaxRateInfo> rateProducing(const QHash<qint64, TaxRateInfo>& rates,
                                         std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount);
// The same over the loaded `TaxCatalog`.
std::optional<TaxRateInfo> rateProducing(std::optional<qint64> preferredTaxId,
                                         const QSet<qint64>& lineTaxIds, double base,
                                         double taxAmount);

// The money figures of a saved sale from the sale map alone, its child lines (modifiers, combo
// parts) skipped. The shipping tax is inferred from what the other figures leave of the total.
struct InvoiceDocTotals {
    double subtotal = 0; // the lines' unit price × quantity
    double discount = 0; // the document discount in money
    double shipping = 0;
    double lineTax = 0;
    double shippingTax = 0; // the leftover taken as tax on shipping
    double surcharge = 0;   // card surcharges of the payments (refunds too)
    double tip = 0;
    double adjustment = 0;          // the leftover that is not shipping tax (may be negative)
    double total = 0;               // `final_total`
    double paid = 0;                // payments that are not refunds
    double returned = 0;            // refund payments (`is_return` true, 1, "1" or "true")
    QList<TaxBreakdownRow> taxRows; // by rate, reconciled with the tax charged when they agree
    // total − (paid − returned), to cents.
    double balanceDue() const;
    // The rows add up to the tax charged (line tax plus shipping tax) within half a cent.
    bool canSplitTax() const;
};
// Over the loaded `TaxCatalog`: callers load it first when the shipping tax and the rows are to
// be exact; nothing here waits or loads.
InvoiceDocTotals invoiceDocTotals(const QJsonObject& sale);
// The same over the given rates.
InvoiceDocTotals invoiceDocTotals(const QJsonObject& sale, const QHash<qint64, TaxRateInfo>& rates);

} // namespace invoice_doc_totals
