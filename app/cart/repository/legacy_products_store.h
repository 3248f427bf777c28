#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// Whether two stored texts (none: the key is missing) are the same value.
bool sameStoredText(const std::optional<QString>& a, const std::optional<QString>& b);

// The legacy products list under the `products` preference. Every add and every save rewrites
// the whole list, so the text this process last wrote is kept beside its value: reading back
// one's own write is then a comparison, not a parse.
class LegacyProductsStore {
public:
    // The stored list; an empty list when the key is missing or empty, or its text is not JSON or
    // not a list (then `error`, when given, says why).
    static OrderedJson read(QString* error = nullptr);
    // Writes the list as JSON text; true once it is on disk. While writes are held, the list is
    // kept in memory instead (read() answers it) and the answer is true at once.
    static QCoro::Task<bool> write(OrderedJson list);

    // From hold() on, writes stay in memory until release(), which answers the last list written
    // meanwhile (none when nothing was) for the caller to store. A list held is given up when
    // the stored list is replaced from outside meanwhile (another document's cart put in): the
    // store's list is then the one read. rebase() takes the stored list as it is now as the one
    // the held list stands on (after the holder itself changed the store).
    static void hold();
    static std::optional<OrderedJson> release();
    static bool holding();
    static void rebase();
    // The index of the first line map whose `product_sr_no` reads as the serial; -1 when none
    // (or when `list` is not a list).
    static int indexOfSerial(const OrderedJson& list, qint64 serial);
};
