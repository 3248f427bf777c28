#pragma once

#include "retail/sales/retail_line.h"
#include "retail/sales/tax_breakdown.h"

#include <QList>
#include <QVariant>

#include <functional>
#include <optional>

// The totals of a sales document. Every amount is rounded to cents except `quantity`.
struct RetailTotals {
    double subtotal = 0;
    double discount1 = 0;
    double discount2 = 0;
    double net = 0;
    double tax = 0;
    double surcharge = 0;
    double roundOff = 0;
    double total = 0;
    int lineCount = 0;
    double quantity = 0;
    double shipping = 0;
    double shippingTax = 0;
    QList<TaxBreakdownRow> taxRows;
};

using RetailRounding = std::function<double(double)>;

// The document's totals from its lines, the two document discounts, the shipping charge and its
// tax, and the surcharge. Pure but for the tax catalogue lookups of the tax rows. Discount
// percentages are clamped to 0..100 (an unreadable one is 0).
RetailTotals retailComputeFrom(const QList<RetailLine>& lines, const RetailRounding& round,
                               std::optional<qint64> shippingTaxId, const QVariant& discount1Pct,
                               const QVariant& discount2Pct, double shipping,
                               double shippingTaxPct, double surchargePct);

// The cash rounding of a business: `step` is the stored rounding method ("" is "0").
RetailRounding retailCashRounding(const QString& step);

// Money rounded to cents through 2-decimal fixed-point text.
double retailR2(double x);
