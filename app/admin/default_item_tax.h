#pragma once

#include <QCoroTask>

#include <optional>

// The tax rate new items start with: the company preference `default_item_tax_id` of the books,
// with this machine's copy (`default_tax_id`) for when the company preferences cannot be read.
class DefaultItemTax {
public:
    // When the company preferences are loaded and hold `default_item_tax_id`: that value as a
    // whole number above 0, or none (the machine's copy is not asked then). Otherwise the
    // machine's `default_tax_id`, or none.
    static QCoro::Task<std::optional<qint64>> get();
};
