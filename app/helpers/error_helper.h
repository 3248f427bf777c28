#pragma once

#include <QString>

// Hands failed database reads to the error reporter, leaving out texts that are ordinary API
// answers rather than database faults. Never fails.
class ErrorHelper {
public:
    static void reportDatabaseError(const QString& error, const QString& statement);
    // Queues a report of a failed sign-in step. The sign-in name goes out only as the first 12
    // hex digits of its SHA-256, enough to tell reports of one account apart.
    static void reportAuthError(const QString& error, const QString& operation,
                                const QString& username);
    static QString usernameDigest(const QString& username);
};
