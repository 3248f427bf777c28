#pragma once

// A plain cart line for tests: product 100 + serial, variation 200 + serial, untaxed unless a
// rate is given.
#include "cart/models/cart_line.h"

#include <QString>

inline CartLine plainCartLine(qint64 serial, double quantity, double price, double taxRate = 0,
                              qint64 taxId = 0)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = 100 + serial;
    l.variationId = 200 + serial;
    l.productName = QStringLiteral("Item %1").arg(serial);
    l.quantity = quantity;
    l.baseUnitPrice = price;
    l.effectiveUnitPrice = price;
    l.taxRate = taxRate;
    l.taxId = taxId;
    l.lineTotal = quantity * price;
    return l;
}
