#pragma once

#include <QString>

// One tax row of a document: the tax, its percent, the amount it was charged on and the tax.
struct TaxBreakdownRow {
    QString name;
    double percent = 0;
    double base = 0; // 2 decimals
    double tax = 0;  // whole cents
};
