#pragma once

#include "retail/services/http_headers.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrlQuery>

#include <chrono>

// What one register request to the books backend came to.
struct RegisterAnswer {
    enum class Kind {
        Answered,       // the backend answered (any status but a 401)
        TimedOut,       // no full answer within the time limit
        Failed,         // the connection failed; `error` says how
        Refused,        // not sent: the backend's address is neither https nor loopback
        SessionExpired, // a 401: the session was reported to SessionExpiry
    };
    Kind kind = Kind::Failed;
    int status = 0;
    QByteArray body;
    QString error;

    bool answered() const { return kind == Kind::Answered; }
    bool ok() const { return answered() && status >= 200 && status <= 299; }
    // Why it did not succeed, for a log line (never the body).
    QString failure() const;
};

// The register screen's one road to the books backend: the connector base URL, the session
// credential, the https-or-loopback rule, a 401 reported as the end of the session, and a time
// limit on every exchange. Writes go out once on a connection of their own and carry the
// action's Idempotency-Key, so a repeated try of the same action is applied once.
class RegisterRequest {
public:
    static constexpr std::chrono::milliseconds kTimeout{20'000};
    // The sale data of a held order is built on the fly and may take longer.
    static constexpr std::chrono::milliseconds kInvoiceTimeout{30'000};
    static inline const QString kInvoicePath = QStringLiteral("invoice-flutter");

    // The time limit of a path below the base URL.
    static std::chrono::milliseconds timeoutFor(const QString& path);

    // A GET of `path` (below the base URL) with `query`; `extra` headers follow the credential.
    static QCoro::Task<RegisterAnswer> get(QString path, QUrlQuery query, HttpHeaders extra = {});
    // A POST of `body`. `writeKey` is the action's Idempotency-Key: made by the caller once per
    // user action and passed again for each retry of it; an empty key sends none (a check that
    // changes nothing).
    static QCoro::Task<RegisterAnswer> post(QString path, QByteArray body, HttpHeaders headers,
                                            QString writeKey);

    // A new key for one user action.
    static QString newWriteKey();
};
