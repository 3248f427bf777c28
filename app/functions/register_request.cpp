/*
 * Sends authorised requests to the configured server and follows redirects itself instead of
 * leaving them to the HTTP layer. Each address, the first and every redirect target, is checked
 * before the token goes to it. One time limit covers the whole chain. Refusals and timeouts come
 * back as an answer with the matching outcome, so callers read a single result type.
 */
#include "functions/register_request.h"

#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/closing_password.h"
#include "retail/services/session_expiry.h"
#include "services/books_server.h"
#include "services/url_controller.h"


// For a public path only the first "/connector/api/" in the base is changed; a base without it is
// used as it stands. The path is appended directly, with no slash put in between.
QUrl RegisterRequest::urlFor(const QString& path, bool publicPath)
{
    QString base = UrlController().baseUrl;
    if (publicPath) {
        const QString plain = QStringLiteral("/connector/api/");
        const int at = base.indexOf(plain);
        if (at >= 0) {
            base.replace(at, plain.size(), QStringLiteral("/public/connector/api/"));
        }
    }
    return QUrl(base + path);
}

bool RegisterRequest::isSafeUrl(const QUrl& url)
{
    return !url.host().isEmpty() && BooksServer::isSafeAddress(url);
}

HttpHeaders RegisterRequest::headers(const QString& authorization,
                                     const std::optional<QString>& idempotencyKey)
{
    const QByteArray json = QByteArrayLiteral("Application/json");
    HttpHeaders h{{QByteArrayLiteral("Content-Type"), json},
                  {QByteArrayLiteral("Accept"), json},
                  {QByteArrayLiteral("Authorization"), authorization.toUtf8()}};
    if (!DeviceName::value().isEmpty()) {
        h.append(DeviceName::header());
    }
    h.append(ClosingPassword::header());
    // An empty key is treated like none, so the header is never sent blank.
    if (idempotencyKey && !idempotencyKey->isEmpty()) {
        h.append({QByteArrayLiteral("Idempotency-Key"), idempotencyKey->toUtf8()});
    }
    return h;
}

QCoro::Task<HttpAnswer> RegisterRequest::send(QByteArray verb, QUrl url, QByteArray body,
                                              std::chrono::milliseconds limit,
                                              std::optional<QString> idempotencyKey)
{
    HttpAnswer failed;
    failed.outcome = HttpAnswer::Outcome::Failed;
    if (!isSafeUrl(url)) {
        failed.error = kUnsafeUrlText;
        co_return failed;
    }
    // Read once, so all hops and the 401 report use the same token even if another one is stored
    // during the request.
    const QString token = SecureAuthHelper::memoryToken().value_or(QString());
    // The deadline is shared by the hops: with a limit of 10 s and a first hop of 4 s, the second
    // gets 6 s. The monotonic clock keeps a changed system time from stretching or cutting it.
    const qint64 deadline = platform::clock().monotonicMs() + limit.count();
    HttpCall call;
    call.verb = verb;
    call.url = url;
    call.headers = headers(token, idempotencyKey);
    call.body = body;
    // Redirects must come back here unfollowed, or their targets would escape the address check
    // below.
    call.manualRedirects = true;
    for (int hop = 0;; ++hop) {
        const qint64 left = deadline - platform::clock().monotonicMs();
        if (left <= 0) {
            HttpAnswer late;
            late.outcome = HttpAnswer::Outcome::TimedOut;
            co_return late;
        }
        HttpAnswer answer = co_await PooledHttp::instance().send(call, std::chrono::milliseconds(left));
        // The report is awaited before the caller gets the answer; the 401 itself is still
        // returned.
        if (answer.outcome == HttpAnswer::Outcome::Answered && answer.status == 401) {
            co_await SessionExpiry::report(QString::fromUtf8(answer.body), answer.status, token);
        }
        const bool redirect = answer.outcome == HttpAnswer::Outcome::Answered &&
            (answer.status == 301 || answer.status == 302 || answer.status == 303 ||
             answer.status == 307 || answer.status == 308);
        if (!redirect) {
            co_return answer;
        }
        // A redirect that names no target can't be followed, so the caller gets it as the final
        // answer.
        if (answer.location.isEmpty()) {
            co_return answer;
        }
        // A relative target is resolved against the address of the current hop, not the first one.
        const QUrl next = call.url.resolved(QUrl(QString::fromUtf8(answer.location)));
        // Hops count from 0, so a limit of 3 would follow the redirects of hops 0, 1 and 2 and
        // fail on that of hop 3.
        if (hop + 1 > kMaxRedirects) {
            failed.error = kTooManyRedirectsText;
            co_return failed;
        }
        if (!isSafeUrl(next)) {
            failed.error = kUnsafeRedirectText;
            co_return failed;
        }
        // The other four codes repeat the verb and body unchanged. The headers stay the same on
        // every hop, including the idempotency key.
        if (answer.status == 303) {
            // "See other": the answer is fetched, the body is not sent again.
            call.verb = QByteArrayLiteral("GET");
            call.body.clear();
        }
        call.url = next;
    }
}
