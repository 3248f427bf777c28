#pragma once

#include <QString>

// The discount arithmetic of supplier documents: a line's discount off its unit cost, and the
// bill discount off the goods. Plain values in, plain values out.
namespace purchase_discount {

// A typed number of the purchase editor: every "," dropped (thousands), trimmed, read as a
// decimal; 0 when it does not read.
double typedNumber(const QString& text);

// The unit cost after a line discount. A cost or discount not above 0 leaves the cost; a
// "percentage" takes the amount held to 0..100 off; any other type takes the amount off every
// unit, never below 0. Not rounded.
double netUnitCost(const QString& type, double amount, double cost);

// The bill discount in money. Nothing when `entered` is not above 0; a "percentage" of `base`
// (the entered value held to 0..100), rounded to cents; otherwise the entered amount, capped at
// a positive base (with no goods to cap it, a fixed discount is taken whole, unrounded).
double billDiscountMoney(const QString& type, double entered, double base);

} // namespace purchase_discount
