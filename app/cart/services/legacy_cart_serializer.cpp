/*
 * Turns the canonical cart into four legacy forms: a products array, a list of variation ids,
 * per-line modifier preferences and one flat modifier array. It keeps no state and works from the
 * lines alone. The products entries put a line's modifiers into comma-joined text, while the other
 * two modifier forms keep each one as a separate value. Keys are inserted in a fixed order that
 * readers depend on, so a new key belongs where it leaves the others in place.
 */
#include "cart/services/legacy_cart_serializer.h"

#include "cart/repository/cart_keys.h"

namespace {

// The seven modifier fields of a products entry.
void appendModifierFields(OrderedJson& entry, const CartLine& line)
{
    const LegacyCartSerializer::ModifierFields f = LegacyCartSerializer::joinModifierFields(line);
    // These two repeat the entry's pid and product_sr_no under the names that go with the modifier
    // fields.
    entry.insert(QStringLiteral("item_id"), line.productId);
    entry.insert(QStringLiteral("item_sr_no"), line.cartLineId);
    entry.insert(QStringLiteral("modifier_name"), f.names);
    entry.insert(QStringLiteral("modifier"), f.variationIds);
    entry.insert(QStringLiteral("modifier_set_id"), f.setIds);
    entry.insert(QStringLiteral("modifier_price"), f.prices);
    entry.insert(QStringLiteral("modifier_quantity"), f.quantities);
}

} // namespace

// One loop fills all five lists, so part n of each field belongs to modifier n. "Cheese, extra" at
// 1.5 and "Bacon" at 2, once each, give names "Cheese; extra,Bacon", prices "1.5,2.0" and
// quantities "1.0,1.0". A line without modifiers gives five empty strings. The returned values
// follow the order in which the struct declares its fields.
LegacyCartSerializer::ModifierFields LegacyCartSerializer::joinModifierFields(const CartLine& line)
{
    QStringList names, variationIds, setIds, prices, quantities;
    for (const CartModifierSelection& m : line.modifiers) {
        names << joinableName(m.name);
        variationIds << QString::number(m.modifierVariationId);
        setIds << QString::number(m.modifierSetProductId);
        prices << doubleText(m.unitPrice);
        quantities << doubleText(m.quantity);
    }
    const QString comma = QStringLiteral(",");
    return {names.join(comma), variationIds.join(comma), setIds.join(comma), prices.join(comma),
            quantities.join(comma)};
}

QString LegacyCartSerializer::joinableName(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char(','), QLatin1Char(';'));
    return n;
}

OrderedJson LegacyCartSerializer::serializeLine(const CartLine& line)
{
    OrderedJson entry = OrderedJson::object({
        {QStringLiteral("pid"), line.productId},
        {QStringLiteral("product_name"), line.productName},
        {QStringLiteral("product_sr_no"), line.cartLineId},
        {QStringLiteral("tax_id"), line.taxId},
        {QStringLiteral("var_id"), line.variationId},
        {QStringLiteral("for_inline_discount_calculation"), line.baseUnitPrice},
        {QStringLiteral("unit_price"), line.effectiveUnitPrice},
        // The effective price again, not a tax-inclusive price: readers rely on that.
        {QStringLiteral("price_inc_tax"), line.effectiveUnitPrice},
        {QStringLiteral("product_tax"), line.taxRate},
        {QStringLiteral("tax_type"), line.taxType},
        {QStringLiteral("note"), line.note},
        {QStringLiteral("variation_name"), line.variationName},
        {QStringLiteral("total"), line.lineTotal},
        {QStringLiteral("warranty_id"), line.warrantyId},
        {QStringLiteral("enable_weight"), line.weighed},
    });
    // From here on a key is written only when the line has a value for it, so readers must take a
    // missing key as "not set". An optional that holds 0 still gets its key, because the test is
    // for presence and not for the number.
    if (line.lineLocationId) {
        entry.insert(QStringLiteral("line_location_id"), *line.lineLocationId);
    }
    // The sales-order line an invoice line fulfils: kept, or the next save would drop the link.
    if (line.soLineId) {
        entry.insert(QStringLiteral("so_line_id"), *line.soLineId);
    }
    // The line's class, kept for the same reason.
    if (line.classId) {
        entry.insert(QStringLiteral("class_id"), *line.classId);
    }
    // Left out when false, so 0 is not written for this key.
    if (line.noTax) {
        entry.insert(QStringLiteral("no_tax"), 1);
    }
    if (line.lotNoLineId) {
        entry.insert(QStringLiteral("lot_no_line_id"), *line.lotNoLineId);
    }
    if (line.paidProduct) {
        entry.insert(QStringLiteral("paid_product"), *line.paidProduct);
    }
    if (!line.discountType.isEmpty()) {
        entry.insert(QStringLiteral("discount_type"), line.discountType);
    }
    if (!line.discountAmount.isEmpty()) {
        entry.insert(QStringLiteral("discount_amount"), line.discountAmount);
    }
    if (line.isReturn) {
        entry.insert(QStringLiteral("isReturn"), true);
    }
    if (line.holdQty) {
        entry.insert(QStringLiteral("holdQty"), *line.holdQty);
    }
    // Modifier fields go in last and only for lines that have modifiers; the sell payload, by
    // contrast, writes its modifier keys for plain lines too.
    if (!line.modifiers.isEmpty()) {
        appendModifierFields(entry, line);
    }
    return entry;
}

OrderedJson LegacyCartSerializer::buildProductsPayload(const CartState& state) const
{
    OrderedJson::Array entries;
    entries.reserve(static_cast<size_t>(state.lines.size()));
    for (const CartLine& line : state.lines) {
        entries.push_back(serializeLine(line));
    }
    return OrderedJson::array(std::move(entries));
}

// Repeated ids stay in the list: lines with variations 4, 4 and 9 give "4", "4", "9". Removing
// doubles would break the match between list position and cart line.
QStringList LegacyCartSerializer::buildVariationList(const CartState& state) const
{
    QStringList ids;
    ids.reserve(state.lines.size());
    for (const CartLine& line : state.lines) {
        ids << QString::number(line.variationId);
    }
    return ids;
}

// Lines without modifiers add nothing here. A line with serial 7 adds two lists, under "7" and
// "7price", filled in the same order so a name and its price share an index. Names keep their
// commas because they are list items and not joined text.
LegacyModifierPrefs
LegacyCartSerializer::buildModifierPreferencePayload(const CartState& state) const
{
    LegacyModifierPrefs prefs;
    for (const CartLine& line : state.lines) {
        if (line.modifiers.isEmpty()) {
            continue;
        }
        QStringList names, prices;
        for (const CartModifierSelection& m : line.modifiers) {
            names << m.name;
            prices << doubleText(m.unitPrice);
        }
        prefs.append({CartKeys::serialKey(line.cartLineId), names});
        prefs.append({CartKeys::serialPriceKey(line.cartLineId), prices});
    }
    return prefs;
}

// Modifiers of all lines go into one flat array in line order: two lines with 2 and 1 modifiers
// give three objects. Each carries its line's product id but no serial, so two lines of the same
// product cannot be told apart here. A cart without modifiers gives an empty array.
OrderedJson LegacyCartSerializer::buildGlobalModifiersPayload(const CartState& state) const
{
    OrderedJson::Array entries;
    for (const CartLine& line : state.lines) {
        for (const CartModifierSelection& m : line.modifiers) {
            entries.push_back(OrderedJson::object({
                {QStringLiteral("pid"), line.productId},
                {QStringLiteral("name"), m.name},
                {QStringLiteral("product_id"), m.modifierProductId},
                {QStringLiteral("variation_id"), m.modifierVariationId},
                {QStringLiteral("quantity"), m.quantity},
                {QStringLiteral("unit_price"), m.unitPrice},
                {QStringLiteral("children_type"), QStringLiteral("modifier")},
            }));
        }
    }
    return OrderedJson::array(std::move(entries));
}
