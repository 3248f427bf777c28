#pragma once

#include "cart/models/cart_line.h"
#include "cart/models/cart_totals.h"
#include "utils/ordered_json.h"

#include <QList>

#include <optional>

// The whole canonical cart: the one record of the order being rung up.
struct CartState {
    QList<CartLine> lines; // in display order
    CartTotals totals;
    // The serial passed by the last writer (the add paths pass the line just added to or opened).
    std::optional<qint64> lastCartSerialNumber;

    // No lines, zero totals, no serial.
    static const CartState& empty();

    // Tolerant; none only when `lines` (or a line's `modifiers`) is present but not a list, or
    // `totals` is present but not a map.
    static std::optional<CartState> fromMap(const OrderedJson& map);
    OrderedJson toMap() const;
    // Replaces only what is given; the serial is always kept.
    CartState copyWith(std::optional<QList<CartLine>> newLines,
                       std::optional<CartTotals> newTotals = std::nullopt) const;

    bool operator==(const CartState&) const = default;
};
