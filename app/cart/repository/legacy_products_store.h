#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QString>

// The legacy products list under the `products` preference. Every add and every save rewrites
// the whole list, so the text this process last wrote is kept beside its value: reading back
// one's own write is then a comparison, not a parse.
class LegacyProductsStore {
public:
    // The stored list; an empty list when the key is missing or empty, or its text is not JSON or
    // not a list (then `error`, when given, says why).
    static OrderedJson read(QString* error = nullptr);
    // Writes the list as JSON text; true once it is on disk.
    static QCoro::Task<bool> write(OrderedJson list);
    // The index of the first line map whose `product_sr_no` reads as the serial; -1 when none
    // (or when `list` is not a list).
    static int indexOfSerial(const OrderedJson& list, qint64 serial);
};
