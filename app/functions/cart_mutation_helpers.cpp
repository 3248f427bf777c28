/*
 * Maps the legacy line format onto a canonical cart line. parseModifiers splits five parallel
 * comma-joined fields and pairs them by index; updateLineFromLegacyItem uses that list unless the
 * caller supplies its own, prices the line from it, and passes a set of changes to copyWith. An
 * override wins over the map, and for the unit price the map wins over the existing line. The line
 * passed in is not modified; the caller gets the result as a new value.
 */
#include "functions/cart_mutation_helpers.h"

#include "cart/models/cart_reading.h"

#include <algorithm>

namespace {

QStringList splitModifierField(const OrderedJson& v)
{
    const QString text = v.isNull() ? QString() : v.text();
    if (text.isEmpty() || text == QLatin1String("null")) {
        return {};
    }
    QStringList parts = text.split(QLatin1Char(','));
    for (QString& p : parts) {
        p = p.trimmed();
    }
    return parts;
}

// The five fields may differ in length, so a position past the end reads as empty and the number
// parsers fall back to their defaults.
QString partAt(const QStringList& parts, qsizetype i)
{
    return i < parts.size() ? parts.at(i) : QString();
}

} // namespace

QList<CartModifierSelection> CartMutationHelpers::parseModifiers(const OrderedJson& legacy)
{
    const QStringList names = splitModifierField(legacy.value(u"modifier_name"));
    const QStringList variationIds = splitModifierField(legacy.value(u"modifier"));
    const QStringList setIds = splitModifierField(legacy.value(u"modifier_set_id"));
    const QStringList prices = splitModifierField(legacy.value(u"modifier_price"));
    const QStringList quantities = splitModifierField(legacy.value(u"modifier_quantity"));
    const qsizetype count = std::max(
        {names.size(), variationIds.size(), setIds.size(), prices.size(), quantities.size()});
    QList<CartModifierSelection> selections;
    // With names "Cheese,,Bacon" and prices "1.00,0.50,2.00", index 1 is skipped together with its
    // 0.50, so Bacon still gets 2.00.
    for (qsizetype i = 0; i < count; ++i) {
        CartModifierSelection m;
        m.name = partAt(names, i);
        if (m.name.isEmpty()) {
            continue;
        }
        m.modifierVariationId = parseIntText(partAt(variationIds, i)).value_or(0);
        m.modifierProductId = parseIntText(partAt(setIds, i)).value_or(0);
        m.modifierSetProductId = m.modifierProductId;
        m.unitPrice = parseDoubleText(partAt(prices, i)).value_or(0.0);
        // A missing or unreadable quantity counts as one, whereas a missing price or id becomes 0.
        m.quantity = parseDoubleText(partAt(quantities, i)).value_or(1.0);
        selections << m;
    }
    return selections;
}

CartLine CartMutationHelpers::updateLineFromLegacyItem(const CartLine& line,
                                                       const OrderedJson& legacy,
                                                       const LegacyItemOverrides& overrides)
{
    using namespace cartread;
    CartLineChanges c;
    const double q = overrides.quantity.value_or(line.quantity);
    const double effective =
        overrides.effectiveUnitPrice
            ? *overrides.effectiveUnitPrice
            : optDouble(legacy.value(u"unit_price")).value_or(line.effectiveUnitPrice);
    const QList<CartModifierSelection> modifiers =
        overrides.modifiers ? *overrides.modifiers : parseModifiers(legacy);
    // Modifier quantities are per unit of the product, hence the factor q. An effective price of
    // 10.00, q of 2 and one modifier at 1.50 give 20.00 + 3.00 = 23.00. An effective price that
    // already contained the modifiers would count them twice.
    double modifierSum = 0;
    for (const CartModifierSelection& m : modifiers) {
        modifierSum += m.unitPrice * m.quantity * q;
    }
    c.quantity = q;
    c.effectiveUnitPrice = effective;
    c.baseUnitPrice = overrides.baseUnitPrice.value_or(line.baseUnitPrice);
    c.modifiers = modifiers;
    c.lineTotal = effective * q + modifierSum;

    const auto textIfSet = [&legacy](QStringView key) -> std::optional<QString> {
        const OrderedJson& v = legacy.value(key);
        return v.isNull() ? std::nullopt : std::optional<QString>(v.text());
    };
    c.note = textIfSet(u"note");
    c.discountType = textIfSet(u"discount_type");
    c.discountAmount = textIfSet(u"discount_amount");
    c.taxId = optInt(legacy.value(u"tax_id"));
    c.taxRate = optDouble(legacy.value(u"product_tax"));

    // A boolean true or the text "1" means no tax. Without the key, a present tax_id sets the flag
    // to false; with neither key the change stays unset.
    if (legacy.contains(u"no_tax")) {
        const OrderedJson& v = legacy.value(u"no_tax");
        c.noTax = (v.isBool() && v.toBool()) || (!v.isBool() && v.text() == QLatin1String("1"));
    } else if (legacy.contains(u"tax_id")) {
        c.noTax = false;
    }
    c.soLineId = optInt(legacy.value(u"so_line_id"));
    // An absent key leaves the location out of the changes, while a key that is present but yields
    // no integer asks for it to be cleared. The lot number below follows the same rule.
    if (legacy.contains(u"line_location_id")) {
        c.lineLocationId = optInt(legacy.value(u"line_location_id"));
        c.clearLineLocation = !c.lineLocationId;
    }
    if (legacy.contains(u"lot_no_line_id")) {
        c.lotNoLineId = optInt(legacy.value(u"lot_no_line_id"));
        c.clearLotNoLine = !c.lotNoLineId;
    }
    const OrderedJson& ret = legacy.value(u"isReturn");
    c.isReturn = overrides.isReturn.value_or(ret.isBool() && ret.toBool());
    return line.copyWith(c);
}
