#pragma once

#include "retail/services/retail_result.h"

#include <QCoroTask>
#include <QJsonObject>

#include <functional>
#include <optional>

// The books' ledger health check, read from the backend and kept for the sign-in.
class LedgerHealthService {
public:
    static constexpr qint64 kStaleAfterMs = 180'000;

    // Reads the check again unless a read is running or, without `force`, the last result is
    // not stale. Success with the result kept (an empty map when none); a failed read comes back
    // as it is and keeps the last result.
    static QCoro::Task<RetailResult<QJsonObject>> refresh(bool force = false);
    // Drops the result and its time; a read still running keeps nothing.
    static void clear();

    static std::optional<QJsonObject> result();
    // When the result was read, ms since the epoch; none without a result.
    static std::optional<qint64> checkedAtMs();
    static bool busy();

    // Called after every kept result.
    static int subscribe(std::function<void()> listener);
    static void unsubscribe(int id);
};
