/*
 * Carries the register's HTTP requests to the books backend along two routes. The path-based calls
 * all end in exchangeRegister, which picks the time limit from the path and folds the transport
 * outcome into a RegisterAnswer. The other route, send, takes a finished URL, follows redirects
 * itself and returns the raw HttpAnswer. On both routes the address is checked before the session
 * token is read, and a 401 is reported to SessionExpiry. Nothing is remembered between calls.
 */
#include "tab/register_request.h"

#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/closing_password.h"
#include "retail/services/pooled_http.h"
#include "retail/services/retail_api.h"
#include "retail/services/session_expiry.h"
#include "services/books_server.h"
#include "services/url_controller.h"

#include <QDebug>
#include <QUrl>

namespace {

// The parameters are taken by value because this is a coroutine: they move into its frame and
// survive each suspension, where a reference to a caller's temporary would dangle.
QCoro::Task<RegisterAnswer> exchangeRegister(QByteArray verb, QString path, QUrlQuery query,
                                             QByteArray body, HttpHeaders extra, QString writeKey,
                                             QList<FormPart> form = {})
{
    QUrl url(UrlController().baseUrl + path);
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    RegisterAnswer out;
    // This comes before the token is read, so a refused address ends the call with no credential
    // loaded and nothing sent.
    if (!BooksServer::isSafeAddress(url)) {
        qWarning().noquote() << QStringLiteral(
                                    "[REGISTER] %1 not sent: the books server address must use "
                                    "https")
                                    .arg(path);
        out.kind = RegisterAnswer::Kind::Refused;
        out.error = QStringLiteral("the books server address must use https");
        co_return out;
    }
    const std::optional<QString> token = co_await SecureAuthHelper::getToken();
    HttpHeaders headers;
    // With no stored token the header still goes out, with an empty value. The token is used
    // exactly as stored; no scheme word is put in front of it.
    headers.append({QByteArrayLiteral("Authorization"), token.value_or(QString()).toUtf8()});
    headers.append(extra);
    if (!writeKey.isEmpty()) {
        headers.append({QByteArrayLiteral("Idempotency-Key"), writeKey.toUtf8()});
    }
    const auto limit = RegisterRequest::timeoutFor(path);
    HttpAnswer answer;
    // A GET passes on neither body nor form; every other verb goes through the general call with
    // both.
    if (verb == "GET") {
        answer = co_await PooledHttp::instance().get(url, headers, limit);
    } else {
        HttpCall call;
        call.verb = verb;
        call.url = url;
        call.headers = headers;
        call.body = body;
        call.formParts = form;
        answer = co_await PooledHttp::instance().send(call, limit);
    }
    // On a timeout or failure, status stays 0 and body stays empty, so callers must look at kind
    // before reading either.
    switch (answer.outcome) {
    case HttpAnswer::Outcome::TimedOut:
        out.kind = RegisterAnswer::Kind::TimedOut;
        co_return out;
    case HttpAnswer::Outcome::Failed:
        out.kind = RegisterAnswer::Kind::Failed;
        out.error = answer.error;
        co_return out;
    case HttpAnswer::Outcome::Answered:
        break;
    }
    out.status = answer.status;
    out.body = answer.body;
    // Status and body are already filled in, but kind is SessionExpired, so answered() and ok()
    // are both false. The report gets the token this request was sent with, not one read again
    // afterwards.
    if (answer.status == 401) {
        out.kind = RegisterAnswer::Kind::SessionExpired;
        co_await SessionExpiry::report(QString::fromUtf8(answer.body), 401, token);
        co_return out;
    }
    out.kind = RegisterAnswer::Kind::Answered;
    co_return out;
}

} // namespace

// Meant for answers where ok() is false: an answered request falls through to its status, so a 500
// gives "HTTP 500", and a 200 would give "HTTP 200" too.
QString RegisterAnswer::failure() const
{
    switch (kind) {
    case Kind::TimedOut:
        return QStringLiteral("timed out");
    case Kind::Failed:
        return error.isEmpty() ? QStringLiteral("no answer") : error;
    case Kind::Refused:
        return error;
    case Kind::SessionExpired:
        return QStringLiteral("HTTP 401");
    case Kind::Answered:
        break;
    }
    return QStringLiteral("HTTP ") + QString::number(status);
}

std::chrono::milliseconds RegisterRequest::timeoutFor(const QString& path)
{
    // Paths are compared whole: "clock-in" gets 30 seconds, while "clock-in/5" would drop to the
    // 20 second default.
    if (path == kInvoicePath) {
        return kInvoiceTimeout;
    }
    if (path == QLatin1String("cash-register") || path == QLatin1String("clock-in") ||
        path == QLatin1String("clock-out") || path == QLatin1String("expense") ||
        path == QLatin1String("daily-sale-report")) {
        return kDayTimeout;
    }
    return kTimeout;
}

QCoro::Task<RegisterAnswer> RegisterRequest::get(QString path, QUrlQuery query, HttpHeaders extra)
{
    return exchangeRegister(QByteArrayLiteral("GET"), std::move(path), std::move(query), {},
                            std::move(extra), QString());
}

QCoro::Task<RegisterAnswer> RegisterRequest::post(QString path, QByteArray body,
                                                  HttpHeaders headers, QString writeKey)
{
    return exchangeRegister(QByteArrayLiteral("POST"), std::move(path), QUrlQuery(),
                            std::move(body), std::move(headers), std::move(writeKey));
}

QCoro::Task<RegisterAnswer> RegisterRequest::postForm(QString path, QList<FormPart> fields,
                                                      HttpHeaders headers)
{
    // The body stays empty and so does the write key, so a form post carries no Idempotency-Key
    // unless the caller puts one in headers.
    return exchangeRegister(QByteArrayLiteral("POST"), std::move(path), QUrlQuery(), {},
                            std::move(headers), QString(), std::move(fields));
}

QString RegisterRequest::newWriteKey()
{
    return RetailApi::newWriteKey();
}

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
    // The host test turns away relative or unparsable URLs, which have no host to connect to.
    return !url.host().isEmpty() && BooksServer::isSafeAddress(url);
}

HttpHeaders RegisterRequest::jsonHeaders(const QString& authorization,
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
    // A missing key and an empty one are treated alike: no header is sent.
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
    const std::optional<QString> storedToken = co_await SecureAuthHelper::getToken();
    const QString token = storedToken.value_or(QString());
    // One deadline covers all hops, on a monotonic clock that wall-clock changes can't shift. With
    // a 30 second limit, a first hop of 12 seconds leaves 18 for the rest.
    const qint64 deadline = platform::clock().monotonicMs() + limit.count();
    HttpCall call;
    call.verb = verb;
    call.url = url;
    call.headers = jsonHeaders(token, idempotencyKey);
    call.body = body;
    // Redirects are handled here so that each target passes isSafeUrl before the same headers,
    // authorization included, are sent to it.
    call.manualRedirects = true;
    for (int hop = 0;; ++hop) {
        const qint64 left = deadline - platform::clock().monotonicMs();
        if (left <= 0) {
            HttpAnswer late;
            late.outcome = HttpAnswer::Outcome::TimedOut;
            co_return late;
        }
        HttpAnswer answer = co_await PooledHttp::instance().send(call, std::chrono::milliseconds(left));
        if (answer.outcome == HttpAnswer::Outcome::Answered && answer.status == 401) {
            co_await SessionExpiry::report(QString::fromUtf8(answer.body), answer.status, token);
        }
        const bool redirect = answer.outcome == HttpAnswer::Outcome::Answered &&
            (answer.status == 301 || answer.status == 302 || answer.status == 303 ||
             answer.status == 307 || answer.status == 308);
        if (!redirect) {
            co_return answer;
        }
        // A redirect without a Location can't be followed, so the caller gets it as it came.
        if (answer.location.isEmpty()) {
            co_return answer;
        }
        const QUrl next = call.url.resolved(QUrl(QString::fromUtf8(answer.location)));
        // Hops count from 0, so hops 0 to 4 may each follow a redirect; a sixth one, met at hop 5,
        // gives 6 > 5 and fails.
        if (hop + 1 > kMaxRedirects) {
            failed.error = kTooManyRedirectsText;
            co_return failed;
        }
        if (!isSafeUrl(next)) {
            failed.error = kUnsafeRedirectText;
            co_return failed;
        }
        // The change is made in call itself, so hops after a 303 stay GETs. The other redirect
        // codes repeat the verb and body as they were.
        if (answer.status == 303) {
            // "See other": the answer is fetched, the body is not sent again.
            call.verb = QByteArrayLiteral("GET");
            call.body.clear();
        }
        call.url = next;
    }
}
