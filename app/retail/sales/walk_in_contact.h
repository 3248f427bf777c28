#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The business's own walk-in customer: the live contact marked as the default one. Read once
// and kept for the run.
class WalkInContact {
public:
    // Its id, none when the business has no default contact (or it cannot be read).
    static QCoro::Task<std::optional<qint64>> load();
    // Forgets the kept id (tests, and a sign-in to another company).
    static void reset();
};
