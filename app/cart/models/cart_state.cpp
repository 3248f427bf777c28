/*
 * Turns the whole cart into an ordered JSON map and back, leaving each line and the totals to
 * their own fromMap and toMap. Reading stops with no cart at the first structural error, while a
 * missing part keeps its default. A changed cart is made as a copy.
 */
#include "cart/models/cart_state.h"

#include "cart/models/cart_reading.h"

const CartState& CartState::empty()
{
    static const CartState e;
    return e;
}

std::optional<CartState> CartState::fromMap(const OrderedJson& map)
{
    CartState s;
    const OrderedJson& lines = map.value(u"lines");
    if (!lines.isNull()) {
        if (!lines.isArray()) {
            return std::nullopt;
        }
        for (const OrderedJson& l : lines.items()) {
            // A list entry that is not a map is skipped, but a line map that CartLine refuses
            // gives up the whole cart.
            if (!l.isObject()) {
                continue;
            }
            std::optional<CartLine> line = CartLine::fromMap(l);
            if (!line) {
                return std::nullopt;
            }
            s.lines << std::move(*line);
        }
    }
    const OrderedJson& totals = map.value(u"totals");
    if (!totals.isNull()) {
        if (!totals.isObject()) {
            return std::nullopt;
        }
        s.totals = CartTotals::fromMap(totals);
    }
    // Stays empty when it does not parse, so no serial remains distinct from serial 0.
    s.lastCartSerialNumber = cartread::optInt(map.value(u"last_cart_serial_number"));
    return s;
}

OrderedJson CartState::toMap() const
{
    OrderedJson::Array lineMaps;
    lineMaps.reserve(static_cast<size_t>(lines.size()));
    for (const CartLine& l : lines) {
        lineMaps.push_back(l.toMap());
    }
    return OrderedJson::object({
        {QStringLiteral("lines"), OrderedJson::array(std::move(lineMaps))},
        {QStringLiteral("totals"), totals.toMap()},
        {QStringLiteral("last_cart_serial_number"), lastCartSerialNumber},
    });
}

CartState CartState::copyWith(std::optional<QList<CartLine>> newLines,
                              std::optional<CartTotals> newTotals) const
{
    CartState s = *this;
    // An empty list that is passed in removes all lines, whereas nullopt keeps them. Totals are
    // not worked out again here.
    if (newLines) {
        s.lines = std::move(*newLines);
    }
    if (newTotals) {
        s.totals = *newTotals;
    }
    return s;
}
