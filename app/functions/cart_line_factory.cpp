/*
 * Reads a loosely typed line map into a CartLine, with fallbacks for missing prices and optional
 * overrides for the line id and the unit price.
 */
#include "functions/cart_line_factory.h"

#include "cart/models/cart_reading.h"
#include "functions/cart_mutation_helpers.h"

CartLine
CartLineFactory::fromLegacyProductMap(const OrderedJson& map, double quantity,
                                      std::optional<qint64> overrideCartLineId,
                                      std::optional<double> overrideEffectiveUnitPrice) const
{
    using namespace cartread;
    // The base price is the one kept for inline discounts, else unit_price, else 0. The effective
    // price is the override, else unit_price, else the base. With 10 for discounts, unit_price 8
    // and quantity 3, the base is 10, the effective price 8, and the line total 24 plus the
    // modifiers.
    const double base = optDouble(map.value(u"for_inline_discount_calculation"))
                            .value_or(optDouble(map.value(u"unit_price")).value_or(0.0));
    const double effective = overrideEffectiveUnitPrice
                                 ? *overrideEffectiveUnitPrice
                                 : optDouble(map.value(u"unit_price")).value_or(base);

    CartLine l;
    l.cartLineId =
        overrideCartLineId ? *overrideCartLineId : optInt(map.value(u"product_sr_no")).value_or(0);
    l.modifiers = CartMutationHelpers::parseModifiers(map);
    l.productId = intOr0(map.value(u"pid"));
    l.variationId = intOr0(map.value(u"var_id"));
    l.taxId = intOr0(map.value(u"tax_id"));
    l.readSharedTexts(map);
    l.taxRate = doubleOr0(map.value(u"product_tax"));
    l.quantity = quantity;
    l.baseUnitPrice = base;
    l.effectiveUnitPrice = effective;
    // The modifiers are counted once here, not per unit: the line total of a fresh line.
    l.lineTotal = effective * quantity + l.modifierSumPerUnit();
    l.warrantyId = optInt(map.value(u"warranty_id"));
    l.holdQty = optInt(map.value(u"holdQty"));
    const OrderedJson& ret = map.value(u"isReturn");
    // Only a JSON true marks a return; a text "true" or a number 1 does not, unlike the looser
    // truthy test for weighed.
    l.isReturn = ret.isBool() && ret.toBool();
    l.weighed = truthy(either(map, u"enable_weight", u"weighed"));
    l.paidProduct = optDouble(map.value(u"paid_product"));
    return l;
}
