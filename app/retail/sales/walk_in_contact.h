#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The business's own walk-in customer: the live contact marked as the default one. Kept once
// found, until sign-out or a sign-in to another business.
class WalkInContact {
public:
    // Its id, none when the business has no default contact (or it cannot be read).
    static QCoro::Task<std::optional<qint64>> load();
    // Whether `id` stands for the walk-in customer: an empty (or blank) id always does; any
    // other only when it is the kept walk-in id of this business.
    static bool matches(const QString& id);
    // Forgets the kept id (tests, and a sign-in to another company).
    static void reset();
};
