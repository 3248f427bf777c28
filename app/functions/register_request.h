#pragma once

#include "retail/services/pooled_http.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// The register side's direct requests to the books backend (sales, tables, holds, credit,
// Paytm): "Application/json" both ways, the session's authorization, the device name and the
// closing-date password when they have values, a deadline over the whole exchange, and at most 5
// redirects, each to https (or to a loopback address). A 401 goes to the session's end check.
class RegisterRequest {
public:
    static constexpr std::chrono::seconds kDefaultLimit{30};
    static constexpr int kMaxRedirects = 5;

    static inline const QString kTooManyRedirectsText = QStringLiteral("too many redirects");
    static inline const QString kUnsafeRedirectText =
        QStringLiteral("redirect refused: the backend may only be reached over https");
    static inline const QString kUnsafeUrlText =
        QStringLiteral("the books backend may only be reached over https");

    // `path` under the register's base URL; `publicPath` sends it under "/public/connector/api/".
    static QUrl urlFor(const QString& path, bool publicPath = false);

    // https, or a loopback address.
    static bool isSafeUrl(const QUrl& url);

    static HttpHeaders headers(const QString& authorization,
                               const std::optional<QString>& idempotencyKey = std::nullopt);

    // One request; redirects are followed within the same deadline. A 3xx that cannot be
    // followed is a failure.
    static QCoro::Task<HttpAnswer> send(QByteArray verb, QUrl url, QByteArray body,
                                        std::chrono::milliseconds limit = kDefaultLimit,
                                        std::optional<QString> idempotencyKey = std::nullopt);
};
