/*
 * Reads and writes one modifier selection as an ordered JSON map. Both directions spell out the
 * same six keys by hand, so a key renamed in one must be renamed in the other.
 */
#include "cart/models/cart_modifier_selection.h"

#include "cart/models/cart_reading.h"

CartModifierSelection CartModifierSelection::fromMap(const OrderedJson& map)
{
    CartModifierSelection m;
    m.modifierVariationId = cartread::intOr0(map.value(u"modifier_variation_id"));
    m.modifierProductId = cartread::intOr0(map.value(u"modifier_product_id"));
    m.modifierSetProductId = cartread::intOr0(map.value(u"modifier_set_product_id"));
    m.name = cartread::textOr(map.value(u"name"));
    m.unitPrice = cartread::doubleOr0(map.value(u"unit_price"));
    // Missing or unparsable means one per unit, while a stored 0 stays 0; doubleOr0 would turn
    // both into 0.
    m.quantity = cartread::optDouble(map.value(u"quantity")).value_or(1.0);
    return m;
}

OrderedJson CartModifierSelection::toMap() const
{
    return OrderedJson::object({
        {QStringLiteral("modifier_variation_id"), modifierVariationId},
        {QStringLiteral("modifier_product_id"), modifierProductId},
        {QStringLiteral("modifier_set_product_id"), modifierSetProductId},
        {QStringLiteral("name"), name},
        {QStringLiteral("unit_price"), unitPrice},
        {QStringLiteral("quantity"), quantity},
    });
}
