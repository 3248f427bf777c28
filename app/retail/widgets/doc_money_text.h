#pragma once

#include <QString>

// The text rules the document dialogs share for typed money and percents.
namespace docmoney {

// Keeps only digits and ".".
QString keepDigitsAndDot(const QString& text);
// A stored value as the field starts with: two decimals with a trailing ".00" dropped
// (12 → "12", 12.5 → "12.50"); empty when the value is 0 or less.
QString editText(double value);
// The trimmed text read as a decimal number; 0 when it does not read.
double read(const QString& text);

} // namespace docmoney
