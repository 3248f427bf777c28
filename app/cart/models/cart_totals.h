#pragma once

#include "utils/ordered_json.h"

// Totals of a cart's lines. Stored totals are informative: the cart service works them out again
// from the lines on every save.
struct CartTotals {
    double subTotal = 0;
    double taxTotal = 0;
    double discountTotal = 0;
    double modifierTotal = 0;
    double grandTotal = 0;

    static CartTotals fromMap(const OrderedJson& map);
    OrderedJson toMap() const;

    bool operator==(const CartTotals&) const = default;
};
