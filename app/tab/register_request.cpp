#include "tab/register_request.h"

#include "helpers/secure_auth_helper.h"
#include "retail/services/pooled_http.h"
#include "retail/services/retail_api.h"
#include "retail/services/session_expiry.h"
#include "services/books_server.h"
#include "services/url_controller.h"

#include <QDebug>
#include <QUrl>

namespace {

QCoro::Task<RegisterAnswer> exchangeRegister(QByteArray verb, QString path, QUrlQuery query,
                                             QByteArray body, HttpHeaders extra, QString writeKey)
{
    QUrl url(UrlController().baseUrl + path);
    if (!query.isEmpty()) {
        url.setQuery(query);
    }
    RegisterAnswer out;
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
    headers.append({QByteArrayLiteral("Authorization"), token.value_or(QString()).toUtf8()});
    headers.append(extra);
    if (!writeKey.isEmpty()) {
        headers.append({QByteArrayLiteral("Idempotency-Key"), writeKey.toUtf8()});
    }
    const auto limit = RegisterRequest::timeoutFor(path);
    HttpAnswer answer;
    if (verb == "GET") {
        answer = co_await PooledHttp::instance().get(url, headers, limit);
    } else {
        HttpCall call;
        call.verb = verb;
        call.url = url;
        call.headers = headers;
        call.body = body;
        answer = co_await PooledHttp::instance().send(call, limit);
    }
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
    if (answer.status == 401) {
        out.kind = RegisterAnswer::Kind::SessionExpired;
        co_await SessionExpiry::report(QString::fromUtf8(answer.body), 401, token);
        co_return out;
    }
    out.kind = RegisterAnswer::Kind::Answered;
    co_return out;
}

} // namespace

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
    return path == kInvoicePath ? kInvoiceTimeout : kTimeout;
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

QString RegisterRequest::newWriteKey()
{
    return RetailApi::newWriteKey();
}
