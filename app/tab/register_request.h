#pragma once

#include "retail/services/http_headers.h"
#include "retail/services/pooled_http.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <optional>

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
    // The register's day (cash session, clock, cash out) waits a little longer.
    static constexpr std::chrono::milliseconds kDayTimeout{30'000};

    // The time limit of a path below the base URL.
    static std::chrono::milliseconds timeoutFor(const QString& path);

    // A GET of `path` (below the base URL) with `query`; `extra` headers follow the credential.
    static QCoro::Task<RegisterAnswer> get(QString path, QUrlQuery query, HttpHeaders extra = {});
    // A POST of `body`. `writeKey` is the action's Idempotency-Key: made by the caller once per
    // user action and passed again for each retry of it; an empty key sends none (a check that
    // changes nothing).
    static QCoro::Task<RegisterAnswer> post(QString path, QByteArray body, HttpHeaders headers,
                                            QString writeKey);

    // A POST of a multipart form of text `fields` (the form sets its own content type).
    static QCoro::Task<RegisterAnswer> postForm(QString path, QList<FormPart> fields,
                                                HttpHeaders headers = {});

    // A new key for one user action.
    static QString newWriteKey();

    // The direct requests of sale recording, holds, credit and Paytm: "Application/json" both
    // ways, the session's authorization, the device name and the closing-date password when they
    // have values, the key of the document when given, one deadline over the whole exchange, and
    // at most 5 redirects, each to https (or a loopback address). A 401 goes to the session's
    // end check; the answer is handed back as it came.
    static constexpr std::chrono::seconds kDefaultLimit{30};
    static constexpr int kMaxRedirects = 5;
    static inline const QString kTooManyRedirectsText = QStringLiteral("too many redirects");
    static inline const QString kUnsafeRedirectText =
        QStringLiteral("redirect refused: the backend may only be reached over https");
    static inline const QString kUnsafeUrlText =
        QStringLiteral("the books server address must use https");

    // `path` under the base URL; `publicPath` sends it under "/public/connector/api/".
    static QUrl urlFor(const QString& path, bool publicPath = false);
    static bool isSafeUrl(const QUrl& url);
    static HttpHeaders jsonHeaders(const QString& authorization,
                                   const std::optional<QString>& idempotencyKey = std::nullopt);
    static QCoro::Task<HttpAnswer> send(QByteArray verb, QUrl url, QByteArray body,
                                        std::chrono::milliseconds limit = kDefaultLimit,
                                        std::optional<QString> idempotencyKey = std::nullopt);
};
