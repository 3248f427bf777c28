#pragma once

#include <QString>

// Hands failed database reads to the error reporter, leaving out texts that are ordinary API
// answers rather than database faults. Never fails.
class ErrorHelper {
public:
    static void reportDatabaseError(const QString& error, const QString& statement);
};
