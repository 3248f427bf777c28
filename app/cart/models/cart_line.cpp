/*
 * Converts a cart line to and from its JSON map and derives changed copies of it. fromMap() reads
 * leniently, taking older or alternative key spellings for some fields, while toMap() writes one
 * spelling per field. Both must name the same fields, or a value is lost when a line is stored and
 * read back. copyWith() leaves the original line untouched, and no method here recalculates a
 * price or total.
 */
#include "cart/models/cart_line.h"

#include "cart/models/cart_reading.h"
#include "cart/qty.h"

// Gives no line only when "modifiers" is present but not an array; other fields go through the
// reading helpers and cannot reject the line.
std::optional<CartLine> CartLine::fromMap(const OrderedJson& map)
{
    using namespace cartread;
    CartLine l;
    l.cartLineId = intOr0(map.value(u"cart_line_id"));
    l.productId = intOr0(map.value(u"product_id"));
    l.variationId = intOr0(map.value(u"variation_id"));
    l.readSharedTexts(map);
    l.quantity = qtyParse(map.value(u"quantity").toVariant(), 0);
    l.baseUnitPrice = doubleOr0(map.value(u"base_unit_price"));
    l.effectiveUnitPrice = doubleOr0(map.value(u"effective_unit_price"));
    l.taxId = intOr0(map.value(u"tax_id"));
    l.taxRate = doubleOr0(map.value(u"tax_rate"));
    l.lineTotal = doubleOr0(map.value(u"line_total"));
    l.warrantyId = optInt(map.value(u"warranty_id"));
    // Only the JSON boolean true marks a return.
    l.isReturn = map.value(u"is_return").isBool() && map.value(u"is_return").toBool();
    l.holdQty = optInt(map.value(u"hold_qty"));
    // Either key may mark the line as weighed, but toMap() writes only "weighed".
    l.weighed = truthy(map.value(u"weighed")) || truthy(map.value(u"enable_weight"));
    // The fields read through either() accept a snake_case and a camelCase key. toMap() writes the
    // snake_case one.
    l.lineLocationId = optInt(either(map, u"line_location_id", u"lineLocationId"));
    l.soLineId = optInt(either(map, u"so_line_id", u"soLineId"));
    l.noTax = truthy(map.value(u"no_tax")) || truthy(map.value(u"noTax"));
    l.lotNoLineId = optInt(either(map, u"lot_no_line_id", u"lotNoLineId"));
    l.paidProduct = optDouble(either(map, u"paid_product", u"paidProduct"));
    l.classId = optInt(either(map, u"class_id", u"classId"));

    const OrderedJson& mods = map.value(u"modifiers");
    // A null value leaves the list empty and the line valid. Inside an array, entries that are not
    // objects are skipped without a message.
    if (!mods.isNull()) {
        if (!mods.isArray()) {
            return std::nullopt;
        }
        for (const OrderedJson& m : mods.items()) {
            if (m.isObject()) {
                l.modifiers << CartModifierSelection::fromMap(m);
            }
        }
    }
    return l;
}

// Each key written here is one that fromMap() reads, so a new field has to be added in both
// places.
OrderedJson CartLine::toMap() const
{
    OrderedJson::Array mods;
    mods.reserve(static_cast<size_t>(modifiers.size()));
    for (const CartModifierSelection& m : modifiers) {
        mods.push_back(m.toMap());
    }
    return OrderedJson::object({
        {QStringLiteral("cart_line_id"), cartLineId},
        {QStringLiteral("product_id"), productId},
        {QStringLiteral("variation_id"), variationId},
        {QStringLiteral("product_name"), productName},
        {QStringLiteral("variation_name"), variationName},
        {QStringLiteral("quantity"), OrderedJson::fromVariant(qtyForWire(quantity))},
        {QStringLiteral("base_unit_price"), baseUnitPrice},
        {QStringLiteral("effective_unit_price"), effectiveUnitPrice},
        {QStringLiteral("tax_id"), taxId},
        {QStringLiteral("tax_type"), taxType},
        {QStringLiteral("tax_rate"), taxRate},
        {QStringLiteral("note"), note},
        {QStringLiteral("discount_type"), discountType},
        {QStringLiteral("discount_amount"), discountAmount},
        {QStringLiteral("line_total"), lineTotal},
        {QStringLiteral("warranty_id"), warrantyId},
        {QStringLiteral("is_return"), isReturn},
        {QStringLiteral("hold_qty"), holdQty},
        {QStringLiteral("weighed"), weighed},
        {QStringLiteral("line_location_id"), lineLocationId},
        {QStringLiteral("so_line_id"), soLineId},
        {QStringLiteral("no_tax"), noTax},
        {QStringLiteral("lot_no_line_id"), lotNoLineId},
        {QStringLiteral("paid_product"), paidProduct},
        {QStringLiteral("class_id"), classId},
        {QStringLiteral("modifiers"), OrderedJson::array(std::move(mods))},
    });
}

CartLine CartLine::copyWith(const CartLineChanges& c) const
{
    // Starts from a full copy, so fields that have no entry among the changes, such as holdQty or
    // warrantyId, carry over. The conditions test whether a change is present, not its value: a
    // quantity of 0 or an isReturn of false is applied. A new quantity does not adjust lineTotal;
    // the caller has to pass the matching total.
    CartLine l = *this;
    if (c.quantity) {
        l.quantity = *c.quantity;
    }
    if (c.baseUnitPrice) {
        l.baseUnitPrice = *c.baseUnitPrice;
    }
    if (c.effectiveUnitPrice) {
        l.effectiveUnitPrice = *c.effectiveUnitPrice;
    }
    if (c.taxId) {
        l.taxId = *c.taxId;
    }
    if (c.taxType) {
        l.taxType = *c.taxType;
    }
    if (c.taxRate) {
        l.taxRate = *c.taxRate;
    }
    if (c.note) {
        l.note = *c.note;
    }
    if (c.discountType) {
        l.discountType = *c.discountType;
    }
    if (c.discountAmount) {
        l.discountAmount = *c.discountAmount;
    }
    if (c.lineTotal) {
        l.lineTotal = *c.lineTotal;
    }
    if (c.isReturn) {
        l.isReturn = *c.isReturn;
    }
    // An empty optional already means "leave unchanged", so removing the location needs a flag of
    // its own. The flag wins when a new location is given as well.
    if (c.clearLineLocation) {
        l.lineLocationId.reset();
    } else if (c.lineLocationId) {
        l.lineLocationId = c.lineLocationId;
    }
    // There is no clearing flag here, so a copy can replace this id but not remove it; the same
    // goes for classId.
    if (c.soLineId) {
        l.soLineId = c.soLineId;
    }
    if (c.noTax) {
        l.noTax = *c.noTax;
    }
    // Follows the same rule as the location: the flag removes the lot line, even when a new id is
    // given too.
    if (c.clearLotNoLine) {
        l.lotNoLineId.reset();
    } else if (c.lotNoLineId) {
        l.lotNoLineId = c.lotNoLineId;
    }
    if (c.modifiers) {
        l.modifiers = *c.modifiers;
    }
    if (c.classId) {
        l.classId = c.classId;
    }
    return l;
}

// Overwrites these six text fields on the line itself. discountAmount stays text here, unlike the
// prices, and the tax type has "exclusive" as its fallback.
void CartLine::readSharedTexts(const OrderedJson& map)
{
    productName = cartread::textOr(map.value(u"product_name"));
    variationName = cartread::textOr(map.value(u"variation_name"));
    note = cartread::textOr(map.value(u"note"));
    discountType = cartread::textOr(map.value(u"discount_type"));
    discountAmount = cartread::textOr(map.value(u"discount_amount"));
    taxType = cartread::textOr(map.value(u"tax_type"), QStringLiteral("exclusive"));
}

double CartLine::modifierSumPerUnit() const
{
    double sum = 0;
    for (const CartModifierSelection& m : modifiers) {
        sum += m.unitPrice * m.quantity;
    }
    return sum;
}
