#pragma once

// A plain cart line for editor tests: product 100 + serial, variation 200 + serial, untaxed.
#include "cart/models/cart_line.h"

#include <QString>

inline CartLine editorCartLine(qint64 serial, double quantity, double price)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = 100 + serial;
    l.variationId = 200 + serial;
    l.productName = QStringLiteral("Item %1").arg(serial);
    l.quantity = quantity;
    l.baseUnitPrice = price;
    l.effectiveUnitPrice = price;
    l.lineTotal = quantity * price;
    return l;
}
