#pragma once

#include <QString>
#include <QVariant>

// Quantities are kept to 4 decimals, halves away from zero; a whole quantity goes on the wire
// as an integer.
double qtyNormalise(double x);
bool qtyIsWhole(double x);
QVariant qtyForWire(double x);
QString qtyToString(double x);
bool qtyIsSellable(double x);
// Null gives `fallback`; a number is normalised; a text is trimmed and parsed; anything else, or
// text that does not parse, gives `fallback` unchanged.
double qtyParse(const QVariant& value, double fallback = 0);
