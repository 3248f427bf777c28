#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The unit (its short name) of products by id, read from the local database once per id and
// kept for the business: a lookup under another business, or a sign-out, starts afresh.
class ProductUnits {
public:
    // Looks up the ids not yet asked (missing ones and ids below 1 are dropped), then calls
    // `done`; with nothing to look up it calls nothing.
    static QCoro::Task<void> ensure(QList<std::optional<qint64>> ids, std::function<void()> done);
    // The unit's short name, or the empty text.
    static QString of(qint64 productId);
    static void clear();
};
