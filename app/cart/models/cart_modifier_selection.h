#pragma once

#include "utils/ordered_json.h"

#include <QString>

// One modifier chosen for a cart line. Its quantity is per unit of the line.
struct CartModifierSelection {
    qint64 modifierVariationId = 0;
    qint64 modifierProductId = 0;
    qint64 modifierSetProductId = 0;
    QString name;
    double unitPrice = 0;
    double quantity = 1;

    static CartModifierSelection fromMap(const OrderedJson& map);
    OrderedJson toMap() const;

    bool operator==(const CartModifierSelection&) const = default;
};
