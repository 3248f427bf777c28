#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// What one upload pass did.
struct SaleDrainReport {
    int uploaded = 0;    // accepted and deleted in this pass
    int failed = 0;      // tried in this pass and not accepted
    int remaining = 0;   // unsent rows left after the pass
    int quarantined = 0; // unsent rows that failed 8 times or more
    std::optional<QString> lastError; // the last counted failure of the pass

    // "uploaded=1 failed=0 remaining=0 quarantined=0"
    QString text() const;
};

// Sends the sales queued in `local_invoice_json` while the books backend was out of reach: every
// 20 seconds, once at start, and when a screen asks. One pass at a time; a row is deleted only
// once the backend gave the sale an id, and the sale carries its invoice number as its
// idempotency key, so a retry after a lost answer cannot record it twice.
class SaleSyncService {
public:
    static constexpr std::chrono::seconds kInterval{20};
    static constexpr std::chrono::seconds kRequestTimeout{25};
    static constexpr std::chrono::seconds kParkedWait{1800};
    static constexpr int kBatchSize = 25;
    static constexpr int kQuarantineAttempts = 8;

    // Start-up: on a server or standalone till, the periodic timer and one pass now.
    static QCoro::Task<void> start();
    // One pass; never fails (failures end in the report).
    static QCoro::Task<SaleDrainReport> drain();
    // Unsent rows; 0 when they cannot be counted.
    static QCoro::Task<int> pendingCount();
    // The report of the last finished pass.
    static SaleDrainReport lastReport();

    static bool timerRunning();
    // A pass is under way.
    static bool isBusy();

    // The wait after the n-th counted failure (n as stored before it): 30 s doubling, at most
    // 1,800 s.
    static std::chrono::seconds backoff(qint64 attempts);
};
