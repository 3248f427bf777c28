#pragma once

#include <QCoroTask>

// The printer download of the register. In this version it downloads nothing: the printers a
// till uses are the ones set up on it.
class SyncPrinters {
public:
    // Returns at once.
    QCoro::Task<void> getPrinter();
    // The upload of printers edited here; until the printer administration exists there are
    // none, so it returns at once.
    QCoro::Task<void> sendPrinter();
};
