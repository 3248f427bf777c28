#pragma once

#include <QCoroTask>

// Removes a deleted line's legacy modifier keys (the phone cart's delete flow). Runs as a turn of
// the cart's write queue.
class ModifierCleanupService {
public:
    static ModifierCleanupService& instance();

    QCoro::Task<void> cleanupModifiersForProduct(qint64 serial);

private:
    ModifierCleanupService() = default;
};
