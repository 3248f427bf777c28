#pragma once

#include <QString>

// The one set of money helpers: amounts are doubles rounded to cents through fixed-point text,
// sent and shown as two-decimal strings, and rounded to the business's cash step when asked.
namespace money {

// `v` to cents through its two-decimal text; never gives -0.
double roundCents(double v);

// `v` to four decimals through its four-decimal text (unit prices); never gives -0.
double roundFour(double v);

// The two-decimal text of `v` ("12.50", "-1.00"); a value that rounds to zero reads "0.00".
QString wire(double v);

// A loose decimal: the trimmed text as a number, 0 when empty or unreadable (or not finite).
double parseOrZero(const QString& text);

// `amount` to the nearest multiple of `step` (each taken to whole cents, halves away from zero),
// two decimals. An unreadable amount is 0; an empty, unreadable or non-positive step, or one
// below half a cent, leaves the amount as it is (to cents).
double roundToStep(const QString& amount, const QString& step);

// The business's rounding step ready for roundToStep: trimmed, and "0" when empty, any casing of
// "null" or not a number.
QString normalizedStep(const QString& raw);

// `v` in whole cents, read as the shortest decimal that gives `v` back and rounded half away
// from zero (1.005 is 101, -0.125 is -13); 0 when not finite. For sharing amounts out by cents.
qint64 cents(double v);

} // namespace money
