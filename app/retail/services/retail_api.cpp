/*
 * Sends the app's JSON, file and byte requests to the books server and turns each answer into a
 * value or a failure text, with an HTTP status where one applies. The request methods fill an
 * Outgoing and pass it to exchange(), which checks the address, loads the credential, builds the
 * headers, calls PooledHttp and reports a 401. commonFailure() then handles the cases with no
 * usable answer, and the method or judgeWrite() decides from status and envelope whether the rest
 * succeeded. The methods share the singleton's timeouts and the in-memory credential, which must
 * be loaded before headers() reads it. The free functions at the end prepare currency fields, due
 * labels and date text without any network.
 */
#include "retail/services/retail_api.h"

#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/firm/firm_access.h"
#include "retail/services/books_session.h"
#include "retail/services/pooled_http.h"
#include "retail/services/session_expiry.h"
#include "services/books_server.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <cmath>

namespace {

// Shared by commonFailure() and readMigration(), so an expired session reads the same whichever
// way the answer arrived.
const QString kSessionExpiredText = QStringLiteral("Session expired — please log in again.");
const QString kNotHttpsText =
    QStringLiteral("Network error: the books server address must use https");

// Which rule decides whether a 2xx answer is a success.
enum class WriteRule { SuccessTextOne, SuccessFlag };

// Any JSON text, scalars included; none when the text is not exactly one JSON value.
std::optional<QJsonValue> decodeJson(const QByteArray& body, QString* error = nullptr)
{
    QJsonParseError parseError{};
    // The body is parsed inside an added pair of brackets, so a bare scalar such as 5 or "ok"
    // parses as the single element of a list. The element count then tells the cases apart: an
    // empty body becomes [] with size 0, and 1,2 becomes a list of size 2; both are turned away.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArrayLiteral("[") + body + QByteArrayLiteral("]"),
                                &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() ||
        doc.array().size() != 1) {
        if (error) {
            *error = body.trimmed().isEmpty()
                         ? QStringLiteral("the answer was empty, not JSON")
                         : QStringLiteral("the answer is not JSON (%1)")
                               .arg(parseError.error != QJsonParseError::NoError
                                        ? parseError.errorString()
                                        : QStringLiteral("more than one value"));
        }
        return std::nullopt;
    }
    return doc.array().first();
}

// Gives one text form to values the server may send in different types, so 1, 1.0 and "1" all
// become "1" and can be compared as text. A boolean true becomes "true", not "1". A missing value
// gives an empty text, while a JSON null gives the word "null", so callers that must not show that
// word test for null first.
QString textOf(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 1e15 are printed as integers, so 1200000 does not turn into
        // "1.2e+06". Other numbers get 17 significant digits, enough to read back the same double.
        if (std::floor(d) == d && std::abs(d) < 1e15) {
            return QString::number(static_cast<qint64>(d));
        }
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// The envelope's `msg` as text, when the envelope is a map and carries one.
std::optional<QString> envelopeMessage(const std::optional<QJsonValue>& envelope)
{
    if (!envelope || !envelope->isObject()) {
        return std::nullopt;
    }
    const QJsonValue msg = envelope->toObject().value(QStringLiteral("msg"));
    // Only a missing or null `msg` counts as none. An empty text is still a message, so a caller's
    // value_or() fallback does not replace it.
    if (msg.isUndefined() || msg.isNull()) {
        return std::nullopt;
    }
    return textOf(msg);
}

// The strict test: 1 and "1" pass, but true fails because textOf() turns it into "true".
// RetailApi::isSuccessFlag() is the wider test that takes booleans too.
bool successTextIsOne(const QJsonValue& envelope)
{
    return envelope.isObject() &&
           textOf(envelope.toObject().value(QStringLiteral("success"))) == QStringLiteral("1");
}

// Any method text other than exactly "PUT" is sent as POST; the comparison is case-sensitive.
QByteArray writeVerb(const QString& method)
{
    return method == QStringLiteral("PUT") ? QByteArrayLiteral("PUT") : QByteArrayLiteral("POST");
}

bool is2xx(int status)
{
    return status >= 200 && status < 300;
}

QString networkErrorText(const HttpAnswer& answer, std::chrono::milliseconds timeout)
{
    if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
        // The cast to seconds drops the fraction, so a limit of 1500 ms is reported as 1 s.
        return QStringLiteral("Network error: no answer within %1 s")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    }
    return QStringLiteral("Network error: ") + answer.error;
}

// Reads the credential back from the headers that were really sent. The one in memory may have
// changed while the request was waiting, and the expiry report has to name the one the server
// refused. The name is matched in the exact spelling headers() uses.
std::optional<QString> authorizationOf(const HttpHeaders& headers)
{
    for (const auto& [name, value] : headers) {
        if (name == "Authorization") {
            return QString::fromUtf8(value);
        }
    }
    return std::nullopt;
}

// Reads the stored credential once when none is held in memory yet.
QCoro::Task<void> loadCredential()
{
    // The value getToken() returns is not used here; headers() asks memoryToken() again, so this
    // has to finish before the headers are built.
    if (!SecureAuthHelper::memoryToken()) {
        co_await SecureAuthHelper::getToken();
    }
}

// The result of one write whose answer came back: success data or the failure text and status.
struct WriteOutcome {
    bool ok = false;
    std::optional<QJsonValue> envelope;
    QString msg;
    // Set only for an answer outside 2xx. A refusal inside a 2xx answer leaves it empty, so
    // callers can tell the two apart.
    std::optional<int> status;
};

// The shared decision of _postForMap, _postJson and _delete.
WriteOutcome judgeWrite(const HttpAnswer& answer, WriteRule rule, const QString& refusedText,
                        const std::optional<QString>& otherStatusText = std::nullopt)
{
    // Emptiness is tested apart from decoding because decodeJson() gives none for an empty body
    // and for a non-JSON page alike, yet with a 2xx status the first is a success and the second a
    // refusal.
    const bool empty = answer.body.trimmed().isEmpty();
    const std::optional<QJsonValue> envelope = decodeJson(answer.body);
    const std::optional<QString> msg = envelopeMessage(envelope);
    // Outside 2xx the text is chosen in order: the server's `msg`, then the caller's
    // otherStatusText, then a plain "Server error 500".
    if (!is2xx(answer.status)) {
        return {false, envelope,
                msg.value_or(
                    otherStatusText.value_or(QStringLiteral("Server error %1").arg(answer.status))),
                answer.status};
    }
    if (empty) {
        return {true, envelope, {}, {}}; // nothing to refuse
    }
    if (!envelope) {
        return {false, envelope, refusedText, {}}; // a portal page is never a save
    }
    // A list or a scalar has no `success` field to judge, so the 2xx status alone makes it a
    // success.
    if (!envelope->isObject()) {
        return {true, envelope, {}, {}};
    }
    // An object without `success` is refused under both rules: the missing value becomes an empty
    // text for the one and is no accepted type for the other.
    const QJsonValue success = envelope->toObject().value(QStringLiteral("success"));
    const bool ok = rule == WriteRule::SuccessTextOne ? textOf(success) == QStringLiteral("1")
                                                      : RetailApi::isSuccessFlag(success);
    if (ok) {
        return {true, envelope, {}, {}};
    }
    return {false, envelope, msg.value_or(refusedText), {}};
}

QString fixed2(double v)
{
    return QString::number(v, 'f', 2);
}

// Rounds by printing two decimals and reading them back, so the result is the same number that
// fixed2() shows. Ties follow the stored binary value: 1.005 is held slightly below itself and
// gives 1.00.
double round2(double v)
{
    return fixed2(v).toDouble();
}

// Expects a size without a sign: for -123 the minus would count as a digit and give "-,123.00", so
// foreignDueLabel() passes the absolute value and writes the sign itself.
QString groupedAmount(double size)
{
    const QString digits = fixed2(size);
    const qsizetype dot = digits.indexOf(QLatin1Char('.'));
    QString whole = digits.left(dot);
    // Works from the right, so earlier insertions do not shift the later positions. For 1234567.5
    // the whole part has 7 digits; commas go in at 4 and then 1, giving "1,234,567.50". Stopping
    // above 0 keeps "123" from getting a leading comma.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) {
        whole.insert(i, QLatin1Char(','));
    }
    return whole + digits.mid(dot);
}

std::optional<double> decimalOf(const QVariant& v)
{
    bool ok = false;
    double d = 0;
    // Booleans are turned away first because QVariant would convert true to 1 and it would pass as
    // an amount.
    if (v.typeId() == QMetaType::Bool) {
        return std::nullopt;
    }
    if (v.typeId() == QMetaType::QString) {
        d = v.toString().trimmed().toDouble(&ok);
    } else if (v.canConvert<double>() && !v.isNull()) {
        d = v.toDouble(&ok);
    }
    // Text such as "nan" or "inf" parses successfully, so finiteness is tested as well as the
    // parse result.
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

} // namespace

RetailApi::RetailApi()
{
    // The static makes the registration happen once, however many objects are built. The callback
    // puts the default timeouts back on the shared instance, undoing an earlier setTimeouts().
    static const bool hooked = [] {
        platform::onReset([] { RetailApi::instance().m_timeouts = Timeouts{}; });
        return true;
    }();
    (void)hooked;
}

RetailApi& RetailApi::instance()
{
    static RetailApi api;
    return api;
}

void RetailApi::setTimeouts(const Timeouts& timeouts)
{
    m_timeouts = timeouts;
}

QUrl RetailApi::url(const QString& path, const std::optional<Query>& query) const
{
    // The path is appended as it stands, with no slash put in between; paths used here, such as
    // "tax-json", do not start with one.
    QUrl u(BooksServer::baseUrl() + path);
    if (query) {
        QUrlQuery q;
        for (const auto& [key, value] : *query) {
            q.addQueryItem(key, value.toString());
        }
        // Replaces any query the path itself carried, so parameters belong either in the path or
        // in `query`, not in both.
        u.setQuery(q);
    }
    return u;
}

HttpHeaders RetailApi::headers(bool write) const
{
    HttpHeaders h;
    h.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    h.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    // Sent even when empty; a null value would make the HTTP stack drop the header.
    QByteArray credential = SecureAuthHelper::memoryToken().value_or(QString()).toUtf8();
    if (credential.isNull()) {
        credential = QByteArray("", 0);
    }
    h.append({QByteArrayLiteral("Authorization"), credential});
    if (const auto acting = FirmContext::actingBusinessId()) {
        h.append({QByteArrayLiteral("X-Books-Business"), QByteArray::number(*acting)});
    }
    // A location of 0 or below counts as no till chosen, and the header is left out rather than
    // sent as 0.
    if (const qint64 location = BooksSession::tillLocationId(); location > 0) {
        h.append({QByteArrayLiteral("X-Till-Location"), QByteArray::number(location)});
    }
    h.append(DeviceName::header());
    // The closing password goes out with changes only; reads never carry it from here.
    if (write) {
        h.append(ClosingPassword::header());
    }
    return h;
}

// The one path from an Outgoing to the HTTP layer. The result's kind says how far the request got:
// Refused means nothing was sent, Transport that no answer came, SessionExpired that a 401 was
// reported, and Answered covers the remaining statuses, 500 included, which the caller still has
// to judge.
QCoro::Task<RetailApi::Exchanged> RetailApi::exchange(Outgoing out)
{
    const QUrl address = url(out.path, out.query);
    // Checked before the credential is loaded and the headers are built, so a refused address
    // receives neither.
    if (!BooksServer::isSafeAddress(address)) {
        co_return Exchanged{Exchanged::Kind::Refused, {}};
    }
    co_await loadCredential();
    HttpHeaders sent = headers(out.write);
    if (!out.idempotencyKey.isEmpty()) {
        sent.append({QByteArrayLiteral("Idempotency-Key"), out.idempotencyKey.toUtf8()});
    }
    // Files and form parts go out as multipart, whose content type must name the boundary between
    // the parts. The fixed application/json from headers() would contradict the body, so it is
    // removed.
    if (!out.filePaths.isEmpty() || !out.formParts.isEmpty()) {
        sent.removeIf([](const auto& h) { return h.first == "Content-Type"; });
    }
    // Runs after the other headers are in place, so it also strips an Idempotency-Key added above.
    // Anything that must survive a bare request has to be named in this filter.
    if (out.bareHeaders) {
        sent.removeIf([](const auto& h) {
            return h.first != "Authorization" && h.first != "Accept";
        });
    }
    HttpCall call{out.verb, address, sent, out.body, out.fileField, out.filePaths};
    call.formParts = out.formParts;
    HttpAnswer answer;
    // A read uses only the address, headers and limit; verb, body and files in `call` matter for
    // writes alone.
    if (out.write) {
        answer = co_await PooledHttp::instance().send(call, out.timeout);
    } else {
        answer = co_await PooledHttp::instance().get(address, sent, out.timeout);
    }
    // Has to come before the status test, since a status means something only once an answer has
    // arrived.
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        co_return Exchanged{Exchanged::Kind::Transport, answer};
    }
    // With sessionCheck off, a 401 falls through as an ordinary Answered result and the expiry
    // report is skipped.
    if (answer.status == 401 && out.sessionCheck) {
        const QString refusal = QString::fromUtf8(answer.body);
        const std::optional<QString> carried = authorizationOf(sent);
        co_await SessionExpiry::report(refusal, 401, carried);
        co_return Exchanged{Exchanged::Kind::SessionExpired, answer};
    }
    co_return Exchanged{Exchanged::Kind::Answered, answer};
}

// Gives the text and status for outcomes that need no look at the body; none means the server
// answered and the caller must go on to judge it. Only an expired session carries a status here,
// 401, so a caller can tell it from network trouble.
std::optional<std::pair<QString, std::optional<int>>>
RetailApi::commonFailure(const Exchanged& e, std::chrono::milliseconds timeout)
{
    switch (e.kind) {
    case Exchanged::Kind::Refused:
        return std::make_pair(kNotHttpsText, std::nullopt);
    case Exchanged::Kind::Transport:
        return std::make_pair(networkErrorText(e.http, timeout), std::nullopt);
    case Exchanged::Kind::SessionExpired:
        return std::make_pair(kSessionExpiredText, std::optional<int>(401));
    case Exchanged::Kind::Answered:
        break;
    }
    return std::nullopt;
}

// Success here means a 2xx status with a JSON body. The envelope's `success` field is not
// examined, so a caller that depends on it must check it in the returned value.
QCoro::Task<RetailApi::JsonAnswer> RetailApi::getJson(
    QString path, std::optional<Query> query, std::optional<std::chrono::milliseconds> limit)
{
    Outgoing out{QByteArrayLiteral("GET"), path, query, false, limit.value_or(m_timeouts.get)};
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return JsonAnswer{false, {}, f->first, f->second};
    }
    QString decodeError;
    const std::optional<QJsonValue> body = decodeJson(e.http.body, &decodeError);
    if (!is2xx(e.http.status)) {
        const QString fallback =
            QStringLiteral("Server error %1 for %2").arg(e.http.status).arg(path);
        co_return JsonAnswer{false, {}, envelopeMessage(body).value_or(fallback), e.http.status};
    }
    // Unlike a write, a read with an empty 2xx body fails, because there is no value to hand back;
    // the decoder's reason goes into the text.
    if (!body) {
        co_return JsonAnswer{false, {}, QStringLiteral("Network error: ") + decodeError, {}};
    }
    co_return JsonAnswer{true, *body, {}, {}};
}

// Callers can rely on the three keys of a success: `msg` is a text, `data` and `envelope` are
// objects. An empty 2xx answer fills them with an empty text and two empty objects, and a `data`
// that is a list or scalar is reachable only through `envelope`. An empty idempotencyKey sends no
// such header.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::postForMap(QString path, QJsonObject body,
                                                             QString idempotencyKey,
                                                             QString method)
{
    Outgoing out{writeVerb(method), path, std::nullopt, true, m_timeouts.write};
    out.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    out.idempotencyKey = idempotencyKey;
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<QJsonObject>::failure(f->first, f->second);
    }
    const WriteOutcome w = judgeWrite(e.http, WriteRule::SuccessTextOne,
                                      QStringLiteral("The server refused the change."));
    if (!w.ok) {
        co_return RetailResult<QJsonObject>::failure(w.msg, w.status);
    }
    const QJsonObject envelope = w.envelope && w.envelope->isObject() ? w.envelope->toObject()
                                                                      : QJsonObject();
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    QJsonObject result;
    result.insert(QStringLiteral("msg"), envelopeMessage(w.envelope).value_or(QString()));
    result.insert(QStringLiteral("data"), data.isObject() ? data.toObject() : QJsonObject());
    result.insert(QStringLiteral("envelope"), envelope);
    co_return RetailResult<QJsonObject>::success(result);
}

// Judged exactly like postForMap(), but the answer's content is dropped and no idempotency key can
// be given.
QCoro::Task<RetailResult<bool>> RetailApi::postJson(QString path, QJsonObject body,
                                                    QString method)
{
    Outgoing out{writeVerb(method), path, std::nullopt, true, m_timeouts.write};
    out.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<bool>::failure(f->first, f->second);
    }
    const WriteOutcome w = judgeWrite(e.http, WriteRule::SuccessTextOne,
                                      QStringLiteral("The server refused the change."));
    if (!w.ok) {
        co_return RetailResult<bool>::failure(w.msg, w.status);
    }
    co_return RetailResult<bool>::success(true);
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteRequest(QString path)
{
    const Outgoing out{QByteArrayLiteral("DELETE"), path, std::nullopt, true, m_timeouts.write};
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<bool>::failure(f->first, f->second);
    }
    // Deletes use the wider flag rule, so true and "true" count as success as well as 1 and "1".
    // An empty 2xx answer also succeeds.
    const WriteOutcome w = judgeWrite(e.http, WriteRule::SuccessFlag,
                                      QStringLiteral("The server refused the delete."));
    if (!w.ok) {
        co_return RetailResult<bool>::failure(w.msg, w.status);
    }
    co_return RetailResult<bool>::success(true);
}

QCoro::Task<RetailResult<bool>> RetailApi::deleteDocument(QString path, QString fallbackMessage)
{
    Outgoing out{QByteArrayLiteral("DELETE"), path, std::nullopt, true, m_timeouts.write};
    out.sessionCheck = false; // the caller's message stands for every refusal
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<bool>::failure(f->first, f->second);
    }
    const std::optional<QJsonValue> envelope = decodeJson(e.http.body);
    // Stricter than deleteRequest(): the answer must be an object with an accepted `success` flag,
    // so an empty 2xx body ends in failure with the fallback message. No status is attached, not
    // even for a 401, which arrives here because sessionCheck is off.
    if (is2xx(e.http.status) && envelope && envelope->isObject() &&
        isSuccessFlag(envelope->toObject().value(QStringLiteral("success")))) {
        co_return RetailResult<bool>::success(true);
    }
    co_return RetailResult<bool>::failure(envelopeMessage(envelope).value_or(fallbackMessage));
}

// Hands back the whole envelope, not just `data`. Only a `success` of 1 or "1" passes, so an empty
// 2xx answer is a failure here although judgeWrite() would accept it. For DELETE the body argument
// is ignored.
QCoro::Task<RetailResult<QJsonObject>> RetailApi::bankPost(QString path, QJsonObject body,
                                                           QString method)
{
    const bool isDelete = method == QStringLiteral("DELETE");
    Outgoing out{isDelete ? QByteArrayLiteral("DELETE") : QByteArrayLiteral("POST"), path,
                 std::nullopt, true, m_timeouts.bank};
    if (!isDelete) {
        out.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<QJsonObject>::failure(f->first, f->second);
    }
    const std::optional<QJsonValue> envelope = decodeJson(e.http.body);
    if (is2xx(e.http.status) && envelope && successTextIsOne(*envelope)) {
        co_return RetailResult<QJsonObject>::success(envelope->toObject());
    }
    co_return RetailResult<QJsonObject>::failure(
        envelopeMessage(envelope).value_or(QStringLiteral("Server error %1").arg(e.http.status)));
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::postFiles(
    QString path, QString field, QStringList filePaths,
    std::optional<std::chrono::milliseconds> timeout)
{
    Outgoing out{QByteArrayLiteral("POST"), path, std::nullopt, true,
                 timeout.value_or(m_timeouts.upload)};
    out.fileField = field;
    out.filePaths = filePaths;
    const Exchanged e = co_await exchange(out);
    // Taken before commonFailure() because its general timeout text would invite a second upload,
    // while the server may already hold the document.
    if (e.kind == Exchanged::Kind::Transport) {
        if (e.http.outcome == HttpAnswer::Outcome::TimedOut) {
            co_return RetailResult<QJsonObject>::failure(QStringLiteral(
                "No answer in time. The server may still be reading this document and may enter "
                "it: refresh the Bills & Receipts inbox before you enter or upload it again."));
        }
        co_return RetailResult<QJsonObject>::failure(
            QStringLiteral("Network error — nothing was uploaded: ") + e.http.error);
    }
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<QJsonObject>::failure(f->first, f->second);
    }
    const QString refused = QStringLiteral("The upload was refused (%1).").arg(e.http.status);
    // The same text serves for a refusal inside 2xx and for other statuses, so without a server
    // message a 413 reads "The upload was refused (413)."
    const WriteOutcome w = judgeWrite(e.http, WriteRule::SuccessTextOne, refused, refused);
    if (!w.ok) {
        // Uses the HTTP status itself rather than w.status, so a refusal inside a 2xx answer
        // carries its number too.
        co_return RetailResult<QJsonObject>::failure(w.msg, e.http.status);
    }
    const QJsonValue data = w.envelope && w.envelope->isObject()
                                ? w.envelope->toObject().value(QStringLiteral("data"))
                                : QJsonValue();
    co_return RetailResult<QJsonObject>::success(data.isObject() ? data.toObject()
                                                                 : QJsonObject());
}

QCoro::Task<RetailResult<QByteArray>> RetailApi::getBytes(QString path, QString failureLabel,
                                                          std::optional<Query> query)
{
    const Outgoing out{QByteArrayLiteral("GET"), path, query, false, m_timeouts.bytes};
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<QByteArray>::failure(f->first, f->second);
    }
    // The bytes are passed on unexamined, even when there are none; only the body of an error
    // answer is read as JSON, to find a message. Without one the text is the label and status,
    // such as "Download failed (404)."
    if (is2xx(e.http.status)) {
        co_return RetailResult<QByteArray>::success(e.http.body);
    }
    const std::optional<QString> msg = envelopeMessage(decodeJson(e.http.body));
    co_return RetailResult<QByteArray>::failure(
        msg.value_or(QStringLiteral("%1 (%2).").arg(failureLabel).arg(e.http.status)));
}

std::optional<QJsonValue> RetailApi::bodyJson(const QByteArray& body)
{
    return decodeJson(body);
}

std::optional<QString> RetailApi::bodyMessage(const std::optional<QJsonValue>& body)
{
    return envelopeMessage(body);
}

// Judges an answer that was fetched elsewhere, so it does no network work. A 401 gives the session
// text but is not reported to SessionExpiry, and failures carry no status.
RetailResult<QJsonObject> RetailApi::readMigration(int status, const QByteArray& body)
{
    if (status == 401) {
        return RetailResult<QJsonObject>::failure(kSessionExpiredText);
    }
    const std::optional<QJsonValue> envelope = decodeJson(body);
    const std::optional<QString> msg = envelopeMessage(envelope);
    if (is2xx(status) && envelope && successTextIsOne(*envelope)) {
        const QJsonValue data = envelope->toObject().value(QStringLiteral("data"));
        QJsonObject out = data.isObject() ? data.toObject() : QJsonObject();
        // The envelope's message is put in among the data fields and replaces a `msg` that `data`
        // already had.
        if (msg) {
            out.insert(QStringLiteral("msg"), *msg);
        }
        return RetailResult<QJsonObject>::success(out);
    }
    return RetailResult<QJsonObject>::failure(
        msg.value_or(QStringLiteral("Server error %1").arg(status)));
}

QString RetailApi::newWriteKey()
{
    // Four 32-bit words from the system generator make 128 random bits, written as 32 hex digits
    // after the time in milliseconds and a dash. Each call gives a new key, so a repeat of the
    // same write has to pass the key from its first attempt.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QByteArray bytes(reinterpret_cast<const char*>(words), sizeof(words));
    return QString::number(platform::clock().nowMs()) + QLatin1Char('-') +
           QString::fromLatin1(bytes.toHex());
}

// Accepts true, the number 1 and the exact texts "1" and "true". "TRUE", " 1", 2, null and a
// missing value are all false.
bool RetailApi::isSuccessFlag(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        return value.toDouble() == 1.0;
    }
    if (value.isString()) {
        return value.toString() == QStringLiteral("1") || value.toString() == QStringLiteral("true");
    }
    return false;
}

// A missing, list or scalar `data` gives an empty map, the same as a `data` that is an empty
// object. optionalDataMapOf() is the reader that keeps the two apart.
QJsonObject RetailApi::asMap(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    return body.isObject() && data.isObject() ? data.toObject() : QJsonObject();
}

namespace {

// Takes both shapes of the answer: {"result":[a,b]} and [{"result":[a,b]}] give the same list.
// Only the first element of an outer list is read, and an empty one gives no rates.
QJsonArray taxRatesOf(const QJsonValue& body)
{
    QJsonValue first = body;
    if (body.isArray()) {
        if (body.toArray().isEmpty()) {
            return {};
        }
        first = body.toArray().first();
    }
    const QJsonValue result = first.toObject().value(QStringLiteral("result"));
    return result.isArray() ? result.toArray() : QJsonArray();
}

QString customLabelsOf(const QJsonValue& body)
{
    const QJsonValue labels = body.toObject()
                                  .value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("custom_labels"));
    if (labels.isString()) {
        return labels.toString();
    }
    // Tested before textOf(), which would turn a JSON null into the word "null". An object or list
    // of labels goes on to become compact JSON, so the caller gets text in each case.
    if (labels.isUndefined() || labels.isNull()) {
        return {};
    }
    return textOf(labels);
}

// None means the answer held no rate object, which an empty map from asMap() could not express.
std::optional<QJsonObject> optionalDataMapOf(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (data.isObject()) {
        return data.toObject();
    }
    return std::nullopt;
}

QJsonArray dataListOf(const QJsonValue& body)
{
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    return data.isArray() ? data.toArray() : QJsonArray();
}

// The entries of `data` that are objects.
QJsonArray companyObjectsOf(const QJsonValue& body)
{
    QJsonArray companies;
    for (const QJsonValue& entry : dataListOf(body)) {
        if (entry.isObject()) {
            companies.append(entry);
        }
    }
    return companies;
}

} // namespace

// companyObjectsOf() drops entries that are not objects, so callers can read each company as a map
// without testing its type.
QCoro::Task<RetailResult<QJsonArray>> RetailApi::myCompanies()
{
    return get<QJsonArray>(QStringLiteral("my-companies"), companyObjectsOf);
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::taxRates()
{
    return get<QJsonArray>(QStringLiteral("tax-json"), taxRatesOf);
}

QCoro::Task<RetailResult<QString>> RetailApi::businessCustomLabels(
    std::optional<std::chrono::milliseconds> limit)
{
    return get<QString>(QStringLiteral("business-details"), customLabelsOf, std::nullopt, limit);
}

QCoro::Task<RetailResult<std::optional<QJsonObject>>> RetailApi::exchangeRate(QString currency,
                                                                              QDate date)
{
    return get<std::optional<QJsonObject>>(
        QStringLiteral("accounting/exchange-rate"), optionalDataMapOf,
        Query{{QStringLiteral("currency"), currency.toUpper()},
              {QStringLiteral("date"), date.toString(QStringLiteral("yyyy-MM-dd"))}});
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::currencies()
{
    return get<QJsonObject>(QStringLiteral("accounting/currencies"), asMap);
}

// " usd " becomes "USD"; "US", "US1" and "U/D" give none. The range A to Z is compared directly
// instead of asking for letters in general, since accented ones must not reach the path either.
std::optional<QString> RetailApi::currencyPathCode(const QString& code)
{
    const QString c = code.trimmed().toUpper();
    if (c.size() != 3) {
        return std::nullopt;
    }
    for (const QChar ch : c) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z')) {
            return std::nullopt;
        }
    }
    return c;
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::setCurrencyActive(QString code, bool active)
{
    // The code becomes part of the path: nothing but three letters may get there.
    const std::optional<QString> pathCode = currencyPathCode(code);
    if (!pathCode) {
        // An unusable code sends no request and fails with an empty text, just as a refusal
        // without a server message does below.
        co_return RetailResult<QJsonObject>::failure(QString());
    }
    QJsonObject body;
    body.insert(QStringLiteral("active"), active);
    Outgoing out{QByteArrayLiteral("POST"),
                 QStringLiteral("accounting/currencies/") + *pathCode + QStringLiteral("/active"),
                 std::nullopt, true, m_timeouts.write};
    out.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const Exchanged e = co_await exchange(out);
    if (const auto f = commonFailure(e, out.timeout)) {
        co_return RetailResult<QJsonObject>::failure(f->first, f->second);
    }
    // A refusal carries the server's own words only: the picker has its own text for none.
    const QString none;
    const WriteOutcome w = judgeWrite(e.http, WriteRule::SuccessTextOne, none, none);
    if (!w.ok) {
        co_return RetailResult<QJsonObject>::failure(w.msg, w.status);
    }
    const QJsonObject envelope = w.envelope && w.envelope->isObject() ? w.envelope->toObject()
                                                                      : QJsonObject();
    // Returns the whole envelope rather than its `data`; after an empty 2xx answer it is an empty
    // object.
    co_return RetailResult<QJsonObject>::success(envelope);
}

QCoro::Task<RetailResult<QJsonArray>> RetailApi::warranties()
{
    return get<QJsonArray>(QStringLiteral("warranties"), dataListOf);
}

QCoro::Task<RetailResult<QJsonObject>> RetailApi::lotSettings()
{
    return get<QJsonObject>(QStringLiteral("lot-settings"), asMap);
}

// Builds the currency fields of a sale from a total in the books' own currency. No code at all
// gives no fields, a blank code gives an empty `foreign_currency`, and a code without a usable
// rate gives the code alone. The rate is the price of one foreign unit, so the foreign total is
// the total divided by it.
QJsonObject sellCurrencyFields(const std::optional<QString>& currencyCode,
                               const std::optional<QString>& rateText, double total)
{
    QJsonObject out;
    if (!currencyCode) {
        return out;
    }
    const QString code = currencyCode->trimmed().toUpper();
    if (code.isEmpty()) {
        out.insert(QStringLiteral("foreign_currency"), QString());
        return out;
    }
    const QString rateTrimmed = rateText.value_or(QString()).trimmed();
    bool ok = false;
    double rate = rateTrimmed.toDouble(&ok);
    if (!ok || !std::isfinite(rate)) {
        rate = 0;
    }
    out.insert(QStringLiteral("foreign_currency"), code);
    // An unreadable or infinite rate was set to 0 above, so it leaves here together with zero and
    // negative ones, before the division.
    if (rate <= 0) {
        return out;
    }
    const double foreignTotal = round2(total / rate);
    const double difference = std::abs(round2(rate * foreignTotal) - round2(total));
    // The rate is sent only when it leads back to the same total. With 100 at 1.1 the foreign
    // total is 90.91, and 1.1 × 90.91 rounds to 100.00, so it is kept. With 100 at 150 it is 0.67,
    // which gives 100.50, so only the foreign total goes out. Both sides are rounded to cents, so
    // 0.005 merely absorbs binary error.
    if (difference <= 0.005) {
        out.insert(QStringLiteral("exchange_rate"), rateTrimmed);
    }
    out.insert(QStringLiteral("foreign_total"), fixed2(foreignTotal));
    return out;
}

// Entries keep the order given. For "eur" -1234.5, "GBP" 0.004 and "USD" "20" the label is "EUR
// -1,234.50 · USD 20.00".
std::optional<QString> foreignDueLabel(const QList<std::pair<QString, QVariant>>& entries)
{
    QStringList parts;
    for (const auto& [rawCode, rawAmount] : entries) {
        const QString code = rawCode.trimmed().toUpper();
        const std::optional<double> amount = decimalOf(rawAmount);
        // Skips amounts that would print as 0.00, along with unreadable ones and codes not exactly
        // three characters long. When nothing is left the answer is none rather than an empty
        // label.
        if (code.size() != 3 || !amount || std::abs(*amount) < 0.005) {
            continue;
        }
        parts << code + QLatin1Char(' ') + (*amount < 0 ? QStringLiteral("-") : QString()) +
                     groupedAmount(std::abs(*amount));
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> foreignDueLabel(const QJsonValue& map)
{
    if (!map.isObject()) {
        return std::nullopt;
    }
    QList<std::pair<QString, QVariant>> entries;
    const QJsonObject o = map.toObject();
    // QJsonObject iterates in key order, so the label lists currencies by code, not in the order
    // the server wrote them.
    for (auto it = o.begin(); it != o.end(); ++it) {
        entries.append({it.key(), it.value().toVariant()});
    }
    return foreignDueLabel(entries);
}

// Each part is padded with zeros to a fixed width, so 7 March 2024 gives "2024-03-07" whatever the
// locale.
QString stockAdjustmentYmd(const QDate& date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString stockAdjustmentDateTime(const QDate& date)
{
    // Only the time comes from the clock; the day stays the caller's. An adjustment dated
    // 2024-03-07 and entered later at 9:05:03 gives "2024-03-07 09:05:03". Going through
    // platform::clock() keeps it in step with the app's own clock.
    const QTime t = platform::clock().now().time();
    return stockAdjustmentYmd(date) + QLatin1Char(' ') +
           QStringLiteral("%1:%2:%3")
               .arg(t.hour(), 2, 10, QLatin1Char('0'))
               .arg(t.minute(), 2, 10, QLatin1Char('0'))
               .arg(t.second(), 2, 10, QLatin1Char('0'));
}
