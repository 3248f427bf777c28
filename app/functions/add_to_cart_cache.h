#pragma once

#include "database_helper/db_result.h"

#include <QCoroTask>
#include <QString>

#include <functional>

// A 60-second memory of the add road's lookups that rarely change between taps (modifier sets,
// category discount, business default tax, customer-group price). Entries are stamped with the
// time their lookup began on the platform clock; a stale one is replaced at its next lookup.
// A failed lookup is never stored, so a passing database fault does not price the next minute
// without its discount, group or tax. Forgotten at sign-out.
class AddToCartCache {
public:
    static constexpr qint64 kLifetimeMs = 60'000;

    using Loader = std::function<QCoro::Task<DbResult<DbRows>>()>;

    // The rows under `key` when younger than 60 s, else the loader's rows (stored unless the
    // lookup failed). A failed lookup answers no rows, with the error in `error`.
    static QCoro::Task<DbResult<DbRows>> get(QString key, Loader loader);

    static void clear();
};
