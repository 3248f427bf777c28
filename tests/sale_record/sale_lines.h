#pragma once

#include "cart/models/cart_line.h"
#include "cart/models/cart_state.h"

#include <QString>

namespace saletest {

// A plain cart line: one product and variation numbered `serial`, at `price` each.
inline CartLine saleLine(qint64 serial, double price, double quantity)
{
    CartLine l;
    l.cartLineId = serial;
    l.productId = serial;
    l.variationId = serial;
    l.productName = QStringLiteral("Item %1").arg(serial);
    l.quantity = quantity;
    l.baseUnitPrice = price;
    l.effectiveUnitPrice = price;
    l.lineTotal = price * quantity;
    return l;
}

// 2.50 × 3 and 4.00 × 1.
inline CartState twoLineCart()
{
    CartState s;
    s.lines = {saleLine(1, 2.5, 3), saleLine(2, 4.0, 1)};
    return s;
}

} // namespace saletest
