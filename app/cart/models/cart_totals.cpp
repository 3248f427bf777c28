/*
 * Reads and writes the cart totals under matching keys. Each amount is read on its own and becomes
 * 0 when it does not parse; nothing checks that the amounts agree, so an incomplete map can give a
 * grand total that differs from its parts.
 */
#include "cart/models/cart_totals.h"

#include "cart/models/cart_reading.h"

CartTotals CartTotals::fromMap(const OrderedJson& map)
{
    CartTotals t;
    t.subTotal = cartread::doubleOr0(map.value(u"sub_total"));
    t.taxTotal = cartread::doubleOr0(map.value(u"tax_total"));
    t.discountTotal = cartread::doubleOr0(map.value(u"discount_total"));
    t.modifierTotal = cartread::doubleOr0(map.value(u"modifier_total"));
    t.grandTotal = cartread::doubleOr0(map.value(u"grand_total"));
    return t;
}

OrderedJson CartTotals::toMap() const
{
    return OrderedJson::object({
        {QStringLiteral("sub_total"), subTotal},
        {QStringLiteral("tax_total"), taxTotal},
        {QStringLiteral("discount_total"), discountTotal},
        {QStringLiteral("modifier_total"), modifierTotal},
        {QStringLiteral("grand_total"), grandTotal},
    });
}
