/*
 * Turns each two-step sign-in request into one JSON exchange with the books server and folds
 * whatever happens into a SecurityResult. The named operations build a body, some of them adding
 * the device's fields, and pass it to `_send`, which checks the address, sets the headers and
 * waits up to the shared timeout. Server answers are judged by `fromAnswer`, while refused
 * addresses, timeouts and network errors are worded by `failure`. Among the named operations only
 * `linkProof` sends the session's token, and a 401 to such a request also reports the end of the
 * session.
 */
#include "security/security_api.h"

#include "helpers/secure_auth_helper.h"
#include "platform/reset_value.h"
#include "retail/services/pooled_http.h"
#include "retail/services/session_expiry.h"
#include "security/device_identity.h"
#include "services/books_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(25);

const QString kUnsafeAddressText =
    QStringLiteral("Network error: the books server address must use https");

// The one timeout that `setTimeout` writes and `timeout` reads, created on first use.
ResetValue<std::chrono::milliseconds>& timeoutSetting()
{
    static ResetValue<std::chrono::milliseconds> value(kDefaultTimeout);
    return value;
}

// For requests that got no usable exchange with the server. Status 200 marks "no answer came", so
// callers must look at `ok` to see the failure. The passkey poll relies on this status to keep
// waiting after a network error.
SecurityResult failure(const QString& message)
{
    SecurityResult r;
    r.ok = false;
    r.message = message;
    r.status = 200;
    return r;
}

// Its own frame holds copies, so the caller need not wait for the sign-out.
QCoro::Task<void> reportEndOfSession(QString body, int status, std::optional<QString> sent)
{
    co_await SessionExpiry::report(body, status, sent);
}

QString valueText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        const qint64 whole = static_cast<qint64>(d);
        return static_cast<double>(whole) == d ? QString::number(whole) : QString::number(d);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

// Takes the body by value and hands it back, so callers can move theirs in. The device's fields
// are inserted after the request's own.
OrderedJson withDevice(OrderedJson body, const DeviceIdentity::Fields& device)
{
    for (const auto& [name, value] : device) {
        body.insert(name, value);
    }
    return body;
}

} // namespace

const QString SecurityApi::kNoAnswerText =
    QStringLiteral("The server did not answer. Check the connection and try again.");

// Tells an absent key from one that holds null: the first gives nullopt, the second a null value.
// Callers that need a real value therefore have to test both.
std::optional<QJsonValue> SecurityResult::operator[](const QString& key) const
{
    const auto it = data.constFind(key);
    if (it == data.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

QStringList SecurityResult::strings(const QString& key) const
{
    QStringList out;
    const QJsonValue v = data.value(key);
    if (!v.isArray()) {
        return out;
    }
    for (const QJsonValue& item : v.toArray()) {
        // An item is never skipped, so the list keeps its length: [12, "ab", true] gives "12",
        // "ab", "true", and a null item gives empty text.
        out.append(valueText(item));
    }
    return out;
}

void SecurityApi::setTimeout(std::chrono::milliseconds timeout)
{
    *timeoutSetting() = timeout;
}

std::chrono::milliseconds SecurityApi::timeout()
{
    return *timeoutSetting();
}

// The two parts are joined as they are, with no slash added between them.
QUrl SecurityApi::_u(const QString& path)
{
    return QUrl(BooksServer::baseUrl() + path);
}

// Judges an answer by its HTTP status, its readability and its "success" field together. A 503
// with an HTML page is unreadable, so data stays empty, ok is false and the message becomes the
// general one with 503 in it.
SecurityResult SecurityApi::fromAnswer(int status, const QByteArray& body)
{
    SecurityResult r;
    r.status = status;
    bool unreadable = false;
    // A blank body is not an error, so a 204 without content counts as success.
    if (!body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError) {
            // A page in place of JSON (a captive portal, a proxy) is no success.
            unreadable = true;
        } else if (doc.isObject()) {
            // A JSON list at the top level is readable but has no keys to look up, so data stays
            // empty and ok is not affected.
            r.data = doc.object();
        }
    }
    const bool twoHundreds = status >= 200 && status <= 299;
    const QJsonValue success = r.data.value(QStringLiteral("success"));
    // Only a boolean false in "success" turns a 2xx answer into a failure. A missing field, or one
    // of another type, leaves the status to decide.
    r.ok = twoHundreds && !unreadable && !(success.isBool() && !success.toBool());
    QJsonValue message = r.data.value(QStringLiteral("msg"));
    if (message.isUndefined() || message.isNull()) {
        message = r.data.value(QStringLiteral("message"));
    }
    r.message = valueText(message);
    // Upholds the rule that a failed result has a message. A successful one may have none.
    if (r.message.isEmpty() && !r.ok) {
        r.message = QStringLiteral("The server could not do that (%1). Please try again.").arg(status);
    }
    return r;
}

QCoro::Task<SecurityResult> SecurityApi::_send(QByteArray verb, QString path,
                                               std::optional<OrderedJson> body, bool auth)
{
    const QUrl address = _u(path);
    // Tested before the token is fetched, so nothing is read or sent for an address that is
    // refused.
    if (!BooksServer::isSafeAddress(address)) {
        co_return failure(kUnsafeAddressText);
    }
    HttpHeaders headers;
    headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    QString sentAuthorization;
    if (auth) {
        const std::optional<QString> token = co_await SecureAuthHelper::getToken();
        // Kept aside because a 401 must be reported together with the token this very request
        // used; by then the stored one may have changed.
        sentAuthorization = token.value_or(QString());
        QByteArray value = sentAuthorization.toUtf8();
        // Without a token the byte array can be null; this makes it an empty but non-null value,
        // and the header is still sent.
        if (value.isNull()) {
            value = QByteArray("", 0);
        }
        headers.append({QByteArrayLiteral("Authorization"), value});
    }
    // Read for each request, so a changed setting applies from the next one on. The limit goes to
    // the HTTP call only; time spent fetching the token is not counted.
    const std::chrono::milliseconds limit = timeout();
    HttpAnswer answer;
    if (verb == "GET") {
        answer = co_await PooledHttp::instance().get(address, headers, limit);
    } else {
        // Whatever verb other than GET was passed, the request goes out as a POST, and a missing
        // body is sent as an empty object.
        const OrderedJson payload = body.value_or(OrderedJson::object());
        HttpCall call;
        call.verb = QByteArrayLiteral("POST");
        call.url = address;
        call.headers = headers;
        call.body = payload.text().toUtf8();
        answer = co_await PooledHttp::instance().send(call, limit);
    }
    switch (answer.outcome) {
    case HttpAnswer::Outcome::TimedOut:
        co_return failure(kNoAnswerText);
    case HttpAnswer::Outcome::Failed:
        co_return failure(QStringLiteral("Network error: ") + answer.error);
    case HttpAnswer::Outcome::Answered:
        break;
    }
    // A 401 to a request without a session, such as a wrong step in signing in, says nothing about
    // a session and is not reported. The caller gets the 401 as a failed result in both cases.
    if (auth && answer.status == 401) {
        reportEndOfSession(QString::fromUtf8(answer.body), 401, sentAuthorization); // not awaited
    }
    co_return fromAnswer(answer.status, answer.body);
}

QCoro::Task<SecurityResult> SecurityApi::verify(QString challenge, QString method, QString code,
                                                bool rememberDevice)
{
    // The device's fields are awaited before the request is built, so this time too falls outside
    // the request's limit.
    const DeviceIdentity::Fields device = co_await DeviceIdentity::signInFields();
    OrderedJson body = OrderedJson::object({{QStringLiteral("challenge"), challenge},
                                            {QStringLiteral("method"), method},
                                            {QStringLiteral("code"), code},
                                            {QStringLiteral("remember_device"), rememberDevice}});
    std::optional<OrderedJson> sent = withDevice(std::move(body), device);
    const QString path = QStringLiteral("two-factor/verify");
    QCoro::Task<SecurityResult> pending = _send(QByteArrayLiteral("POST"), path, sent);
    const SecurityResult r = co_await std::move(pending);
    co_return r;
}

QCoro::Task<SecurityResult> SecurityApi::sendCode(QString challenge, QString method)
{
    std::optional<OrderedJson> sent = OrderedJson::object(
        {{QStringLiteral("challenge"), challenge}, {QStringLiteral("method"), method}});
    const QString path = QStringLiteral("two-factor/send");
    QCoro::Task<SecurityResult> pending = _send(QByteArrayLiteral("POST"), path, sent);
    const SecurityResult r = co_await std::move(pending);
    co_return r;
}

// Sends the proof from the other account with the challenge of this sign-in. Unlike `verify`, it
// adds no device fields.
QCoro::Task<SecurityResult> SecurityApi::link(QString challenge, QString proof,
                                              bool rememberDevice)
{
    std::optional<OrderedJson> sent =
        OrderedJson::object({{QStringLiteral("challenge"), challenge},
                             {QStringLiteral("proof"), proof},
                             {QStringLiteral("remember_device"), rememberDevice}});
    const QString path = QStringLiteral("two-factor/link");
    QCoro::Task<SecurityResult> pending = _send(QByteArrayLiteral("POST"), path, sent);
    const SecurityResult r = co_await std::move(pending);
    co_return r;
}

QCoro::Task<SecurityResult> SecurityApi::passkeyStart(std::optional<QString> challenge)
{
    const DeviceIdentity::Fields device = co_await DeviceIdentity::signInFields();
    OrderedJson body = OrderedJson::object();
    // Without a challenge the key is left out altogether, not sent as null.
    if (challenge) {
        body.insert(QStringLiteral("challenge"), *challenge);
    }
    std::optional<OrderedJson> sent = withDevice(std::move(body), device);
    const QString path = QStringLiteral("two-factor/passkey/start");
    QCoro::Task<SecurityResult> pending = _send(QByteArrayLiteral("POST"), path, sent);
    const SecurityResult r = co_await std::move(pending);
    co_return r;
}

// Called again and again by the waiting dialog with the same poll text. Each call is a full
// request with the device's fields, and "remember_device" goes along every time, since any of them
// may be the one that completes the sign-in.
QCoro::Task<SecurityResult> SecurityApi::passkeyPoll(QString poll, bool rememberDevice)
{
    const DeviceIdentity::Fields device = co_await DeviceIdentity::signInFields();
    OrderedJson body = OrderedJson::object({{QStringLiteral("poll"), poll},
                                            {QStringLiteral("remember_device"), rememberDevice}});
    std::optional<OrderedJson> sent = withDevice(std::move(body), device);
    const QString path = QStringLiteral("two-factor/passkey/poll");
    QCoro::Task<SecurityResult> pending = _send(QByteArrayLiteral("POST"), path, sent);
    const SecurityResult r = co_await std::move(pending);
    co_return r;
}

// Sends the device's key under a name of its own instead of the sign-in fields, and passes true
// for `auth` so that the session's token goes along.
QCoro::Task<SecurityResult> SecurityApi::linkProof()
{
    const QString key = co_await DeviceIdentity::key();
    std::optional<OrderedJson> sent = OrderedJson::object({{QStringLiteral("device_key"), key}});
    const QString path = QStringLiteral("security/link-proof");
    QCoro::Task<SecurityResult> pending = _send(QByteArrayLiteral("POST"), path, sent, true);
    const SecurityResult r = co_await std::move(pending);
    co_return r;
}
