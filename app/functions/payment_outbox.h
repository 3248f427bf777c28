#pragma once

#include <QCoroTask>

// The durable record of approved card charges whose sale is not recorded yet. This form holds
// the process-wide split mark and the recovery entry the register starts; the outbox file, its
// writes and the replay arrive with the sale recording work.
class PaymentOutbox {
public:
    // Set while a split payment is open: recovery replays nothing meanwhile.
    static bool splitInProgress;

    // Replays approved charges whose sale was never recorded. Never fails its caller.
    static QCoro::Task<void> recoverPending();
};
