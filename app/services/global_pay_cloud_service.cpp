/*
 * Talks to the card terminal relay on the books server and remembers which terminal this till
 * uses. Commands such as a sale or refund go through startCommand, which adds the bound device
 * reference and asks again when an answer is lost; callers then follow the command with
 * pollResult. Reads share relayRead, and every request ends in relayExchange, which checks the
 * address before it fetches the session token. The device reference and the on/off switches live
 * in the preference store, while isEnabled keeps its computed answer for 30 seconds. Code here
 * that changes those preferences calls forgetKeptAnswer afterwards, so the next isEnabled reads
 * them again.
 */
#include "services/global_pay_cloud_service.h"

#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/books_session.h"
#include "retail/services/pooled_http.h"
#include "services/books_server.h"
#include "services/terminal_identity.h"
#include "services/url_controller.h"

#include <QDebug>
#include <QUrl>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Each request's own limits. The pooled client runs one deadline over the whole exchange, so the
// receive limit is the one that bounds it: a loopback or LAN connect takes no noticeable time.
struct CloudLimits {
    std::chrono::seconds connect{8};
    std::chrono::seconds receive{20};
};

constexpr CloudLimits kDefaultLimits{};
// The receive limit must stay above kPollWaitSeconds, the wait the relay is asked for. With 17 s
// against 2 s, a poll that simply has no news is not cut off as a timeout.
constexpr CloudLimits kPollLimits{8s, 17s};
// Used by restoreFromServer, which makes two requests in a row, so the two exchanges together are
// bounded by about 20 s.
constexpr CloudLimits kSettingsLimits{6s, 10s};
constexpr CloudLimits kClaimLimits{8s, 40s};
constexpr int kPollWaitSeconds = 2;
// Shortest time a pollResult without a result may take, counted from the question.
constexpr auto kNoNewsFloor = 1s;
// A start whose request went out but whose answer was lost is asked again this many times.
constexpr int kLostAnswerRetries = 2;
// With two retries a start makes at most three requests, with this pause before the second and
// third. At 20 s each, the worst case is about 64 s before the cashier is told that no answer
// came.
constexpr auto kLostAnswerPause = 2s;
constexpr auto kEnabledReuse = 30s;
constexpr int kPreviewChars = 300;

// The answer and its age are separate so that the age can be dropped while the answer stays
// readable: isEnabled looks at both, lastAnswer only at the answer.
struct EnabledState {
    bool answer = false;
    std::optional<qint64> computedAtMs; // monotonic
};

// The one process-wide copy, built on first use. The static `hooked` registers the reset handler a
// single time, however often this is called, and that handler puts the state back to "no answer,
// never computed".
EnabledState& enabledState()
{
    static EnabledState state;
    static const bool hooked = [] {
        platform::onReset([] { enabledState() = EnabledState{}; });
        return true;
    }();
    (void)hooked;
    return state;
}

// noquote keeps QDebug from wrapping the line in quotes and escaping the ones inside, so JSON
// previews stay readable in the log.
void cloudLog(const QString& line)
{
    qInfo().noquote() << QStringLiteral("[GP_CLOUD] ") + line;
}

// The two parts are joined as they are, so baseUrl has to end with a slash for the path to come
// out right.
QString relayBase()
{
    return UrlController().baseUrl + QStringLiteral("gp-uci/");
}

// A missing token does not stop the request here: the Authorization header is then present but
// empty. restoreFromServer relies on that to tell whether anyone is signed in.
QCoro::Task<HttpHeaders> relayHeaders()
{
    const std::optional<QString> token = co_await SecureAuthHelper::getToken();
    const QByteArray json = QByteArrayLiteral("application/json");
    HttpHeaders headers{{QByteArrayLiteral("Authorization"), token.value_or(QString()).toUtf8()},
                        {QByteArrayLiteral("Content-Type"), json},
                        {QByteArrayLiteral("Accept"), json}};
    co_return headers;
}

// Matches the header name with exact case, which works because relayHeaders writes it with this
// spelling. An absent header and an empty one both give an empty string.
QString authorizationOf(const HttpHeaders& headers)
{
    for (const auto& [name, value] : headers) {
        if (name == "Authorization") {
            return QString::fromUtf8(value);
        }
    }
    return {};
}

// A map stays a map, a text holding a JSON object becomes that object, anything else is empty.
OrderedJson asMap(const OrderedJson& value)
{
    if (value.isObject()) {
        return value;
    }
    if (value.isString() && !value.toString().isEmpty()) {
        // Parsing alone is not enough: a text such as "[1,2]" is valid JSON but no object, so it
        // falls through to the empty map.
        if (const auto parsed = OrderedJson::parse(value.toString()); parsed && parsed->isObject()) {
            return *parsed;
        }
    }
    return OrderedJson::object();
}

// An empty, malformed or non-object body becomes an empty map, so callers can look up `success`,
// `msg` and `data` without a separate parse check. Such a reply then fails isSuccess because it
// has no `success` value.
OrderedJson bodyMap(const QByteArray& body)
{
    if (body.isEmpty()) {
        return OrderedJson::object();
    }
    const auto parsed = OrderedJson::parse(QString::fromUtf8(body));
    return parsed && parsed->isObject() ? *parsed : OrderedJson::object();
}

// Both levels must agree: the HTTP status is exactly 200 and the body says success. A 200 carrying
// `success` 0 is a refusal, and so is a 500 page that claims success. The flag is compared as
// text.
bool isSuccess(const HttpAnswer& answer, const OrderedJson& map)
{
    return answer.outcome == HttpAnswer::Outcome::Answered && answer.status == 200 &&
           map.value(u"success").text() == QLatin1String("1");
}

// Meant for answers that are not a success. An exchange that did get a reply is described by its
// status, for example "HTTP 502".
QString failureText(const HttpAnswer& answer)
{
    switch (answer.outcome) {
    case HttpAnswer::Outcome::TimedOut:
        return QStringLiteral("timed out");
    case HttpAnswer::Outcome::Failed:
        return answer.error.isEmpty() ? QStringLiteral("no answer") : answer.error;
    case HttpAnswer::Outcome::Answered:
        break;
    }
    return QStringLiteral("HTTP ") + QString::number(answer.status);
}

// Shaped like a failed exchange, so callers log and report it along the same path as a network
// failure.
HttpAnswer refusedAddress()
{
    HttpAnswer a;
    a.outcome = HttpAnswer::Outcome::Failed;
    a.error = QStringLiteral("the books server address must use https");
    return a;
}

// One exchange with the relay; the session credential goes only to a safe address.
QCoro::Task<HttpAnswer> relayExchange(QByteArray verb, QString path, QByteArray body,
                                      CloudLimits limits)
{
    const QUrl url(relayBase() + path);
    // This check has to come before relayHeaders, so that the token is not even fetched for an
    // address that is refused.
    if (!BooksServer::isSafeAddress(url)) {
        co_return refusedAddress();
    }
    const HttpHeaders headers = co_await relayHeaders();
    HttpCall call;
    call.verb = verb;
    call.url = url;
    call.headers = headers;
    call.body = body;
    // Relay answers are small; a raw terminal record is the largest.
    call.maxAnswerBytes = qint64(4) * 1024 * 1024;
    // Only the receive limit is passed on, as the deadline for the whole exchange.
    const std::chrono::milliseconds deadline = limits.receive;
    HttpAnswer answer;
    if (verb == "GET") {
        answer = co_await PooledHttp::instance().fetch(call, deadline);
    } else {
        answer = co_await PooledHttp::instance().send(call, deadline);
    }
    co_return answer;
}

// Not a coroutine itself: it hands on relayExchange's task. That is sound because relayExchange
// takes its arguments by value, so they live in its own frame after this function has returned.
QCoro::Task<HttpAnswer> relayGet(QString path, CloudLimits limits = kDefaultLimits)
{
    return relayExchange(QByteArrayLiteral("GET"), std::move(path), {}, limits);
}

QCoro::Task<HttpAnswer> relayPost(QString path, OrderedJson body,
                                  CloudLimits limits = kDefaultLimits)
{
    return relayExchange(QByteArrayLiteral("POST"), std::move(path), body.toJson().toUtf8(),
                         limits);
}

// A read's reply; none (after the "<name> EXCEPTION: " line) when no reply came.
struct RelayReply {
    OrderedJson map;
    bool success = false;
    // Returns a reference, so the reply has to stay alive while the data is in use; callers keep
    // the reply in a local variable for that reason.
    const OrderedJson& data() const { return map.value(u"data"); }
};

// None means the exchange itself failed. An error status such as 500 still yields a reply, with
// `success` false, and each caller decides whether that is good enough.
QCoro::Task<std::optional<RelayReply>> relayRead(QString path, QString name)
{
    const HttpAnswer answer = co_await relayGet(std::move(path));
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        cloudLog(name + QStringLiteral(" EXCEPTION: ") + failureText(answer));
        co_return std::nullopt;
    }
    RelayReply reply;
    reply.map = bodyMap(answer.body);
    reply.success = isSuccess(answer, reply.map);
    co_return reply;
}

QCoro::Task<GpCloudStart> startCommand(QString kind, OrderedJson body)
{
    // Read once before the loop, so every attempt names the same terminal even if the binding
    // changes during a pause. Without a binding nothing is sent.
    const QString reference = GlobalPayCloudService::deviceReference();
    if (reference.isEmpty()) {
        co_return GpCloudStart::rejected(GlobalPayCloudService::kNoTerminalText);
    }
    body.insert(QStringLiteral("device_reference"), reference);
    bool anySent = false;
    for (int attempt = 0; attempt <= kLostAnswerRetries; ++attempt) {
        if (attempt > 0) {
            co_await platform::clock().sleep(kLostAnswerPause);
        }
        const HttpAnswer answer = co_await relayPost(kind, body);
        if (answer.outcome != HttpAnswer::Outcome::Answered) {
            cloudLog(kind + QStringLiteral(" EXCEPTION: ") + failureText(answer));
            // Remembers across attempts whether any request may have arrived. Once true it stays
            // true, because a later attempt that never left does not undo an earlier one that did.
            anySent = anySent || answer.sent;
            // A request that never left cannot have reached the terminal: say so at once. One
            // that left is asked again under the same idempotency key, so the relay names the
            // command it already started instead of starting another.
            if (!answer.sent) {
                // If attempt 0 was sent and lost and attempt 1 could not leave, the terminal may
                // still hold the command. Saying "unreachable, no card charged" would then be
                // false, so the loop goes on.
                if (anySent) {
                    continue;
                }
                co_return GpCloudStart::rejected(GlobalPayCloudService::kUnreachableText);
            }
            continue;
        }
        const QString text = QString::fromUtf8(answer.body);
        cloudLog(QStringLiteral("→ ") + kind + QStringLiteral(" status=") +
                 QString::number(answer.status) + QStringLiteral(" body=") +
                 GlobalPayCloudService::preview(text));
        const OrderedJson map = bodyMap(answer.body);
        // Decoded before success is known, because a refusal also passes the relay's `data` on to
        // the caller.
        const GpCloudResult result = GpCloudResult::fromMap(asMap(map.value(u"data")));
        if (isSuccess(answer, map)) {
            co_return GpCloudStart::accepted(result);
        }
        QString message = map.contains(u"msg") && !map.value(u"msg").isNull()
                              ? map.value(u"msg").text()
                              : QString();
        if (message.isEmpty()) {
            message = QStringLiteral("Global Pay Cloud could not start the transaction (HTTP %1).")
                          .arg(answer.status);
        }
        // A refusal the relay actually answered ends the loop at once and leaves `sent` false: the
        // outcome is known, so there is nothing to ask again.
        co_return GpCloudStart::rejected(message, result);
    }
    // Reached only when no attempt was answered and at least one was sent, since an unsent first
    // request returns earlier. The final true sets `sent`, which tells the caller that the charge
    // is in doubt.
    co_return GpCloudStart::rejected(GlobalPayCloudService::kNoAnswerText, std::nullopt, true);
}

// Only a missing or null `msg` gives the fallback; an empty text is returned as it is. Callers of
// saveSettings and claimDevice must therefore test whether a value is present, not whether the
// text is empty.
QString msgOr(const OrderedJson& map, const QString& fallback)
{
    const OrderedJson* msg = map.find(u"msg");
    if (msg == nullptr || msg->isNull()) {
        return fallback;
    }
    return msg->text();
}

} // namespace

// Leaves `sent` false although the request did arrive: that flag marks only a lost answer, not a
// delivered request.
GpCloudStart GpCloudStart::accepted(GpCloudResult result)
{
    GpCloudStart s;
    s.ok = true;
    s.result = std::move(result);
    return s;
}

GpCloudStart GpCloudStart::rejected(QString message, std::optional<GpCloudResult> result,
                                    bool sent)
{
    GpCloudStart s;
    s.message = std::move(message);
    s.result = std::move(result);
    s.sent = sent;
    return s;
}

// The limit counts UTF-16 units and the cut mark comes on top, so a 450-unit text gives 301.
QString GlobalPayCloudService::preview(const QString& text)
{
    return text.size() <= kPreviewChars ? text : text.left(kPreviewChars) + QStringLiteral("…");
}

// Uses the clock where it can and otherwise counts up from the last key. If the last value was
// 1000 and the clock still reads 1000, or was set back to 900, the next value is 1001. The order
// holds only within this process; a restart begins again from the clock.
QString GlobalPayCloudService::newIdempotencyKey(const QString& prefix)
{
    static std::atomic<qint64> last{0};
    qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    qint64 previous = last.load();
    while (true) {
        const qint64 next = now > previous ? now : previous + 1;
        // On failure the exchange loads the current value into `previous`, so the next round works
        // from what another thread has just stored. Two threads can therefore not take the same
        // number.
        if (last.compare_exchange_weak(previous, next)) {
            now = next;
            break;
        }
    }
    return prefix + QLatin1Char('_') + QString::number(now);
}

QString GlobalPayCloudService::deviceReference()
{
    return platform::preferences().getString(kDeviceReferenceKey).value_or(QString()).trimmed();
}

// The caller supplies the key, so it can repeat the same sale under the same key. The retries
// inside startCommand reuse it too, as they resend one body.
QCoro::Task<GpCloudStart> GlobalPayCloudService::startSale(QString amount, QString idempotencyKey,
                                                           QString invoiceNo)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("idempotency_key"), idempotencyKey);
    body.insert(QStringLiteral("amount"), amount);
    body.insert(QStringLiteral("invoice_no"), invoiceNo);
    const GpCloudStart start = co_await startCommand(QStringLiteral("sale"), body);
    co_return start;
}

QCoro::Task<GpCloudStart> GlobalPayCloudService::startRefund(QString amount,
                                                             QString idempotencyKey,
                                                             QString invoiceNo,
                                                             QString originalInvoiceNo,
                                                             QString originalTrnId)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("idempotency_key"), idempotencyKey);
    body.insert(QStringLiteral("amount"), amount);
    // The references to the original sale are left out when empty instead of being sent as blanks;
    // `invoice_no` is sent either way.
    if (!originalTrnId.isEmpty()) {
        body.insert(QStringLiteral("original_trn_id"), originalTrnId);
    }
    if (!originalInvoiceNo.isEmpty()) {
        body.insert(QStringLiteral("original_invoice_no"), originalInvoiceNo);
    }
    body.insert(QStringLiteral("invoice_no"), invoiceNo);
    const GpCloudStart start = co_await startCommand(QStringLiteral("refund"), body);
    co_return start;
}

QCoro::Task<GpCloudStart> GlobalPayCloudService::startReverse(QString idempotencyKey,
                                                              QString invoiceNo,
                                                              QString originalTrnId)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("idempotency_key"), idempotencyKey);
    body.insert(QStringLiteral("original_trn_id"), originalTrnId);
    body.insert(QStringLiteral("invoice_no"), invoiceNo);
    const GpCloudStart start = co_await startCommand(QStringLiteral("reverse"), body);
    co_return start;
}

// A fresh key per call: retries inside startCommand share it, but calling this again asks for a
// new batch close.
QCoro::Task<GpCloudStart> GlobalPayCloudService::closeBatch()
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("idempotency_key"), newIdempotencyKey(QStringLiteral("batch")));
    const GpCloudStart start = co_await startCommand(QStringLiteral("batch-close"), body);
    co_return start;
}

QCoro::Task<GpCloudStart> GlobalPayCloudService::ping()
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("idempotency_key"), newIdempotencyKey(QStringLiteral("ping")));
    const GpCloudStart start = co_await startCommand(QStringLiteral("ping"), body);
    co_return start;
}

QCoro::Task<std::optional<GpCloudResult>> GlobalPayCloudService::pollResult(QString dvcId)
{
    // Taken from the monotonic clock, so a change of the wall clock during the poll cannot distort
    // the pause below.
    const qint64 askedAt = platform::clock().monotonicMs();
    const QString path = QStringLiteral("result/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(dvcId)) + QStringLiteral("?wait=") +
                         QString::number(kPollWaitSeconds);
    const HttpAnswer answer = co_await relayGet(path, kPollLimits);
    std::optional<GpCloudResult> out;
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        cloudLog(QStringLiteral("poll ") + dvcId + QStringLiteral(" EXCEPTION: ") +
                 failureText(answer));
    } else if (answer.status != 200) {
        cloudLog(QStringLiteral("poll ") + dvcId + QStringLiteral(" status=") +
                 QString::number(answer.status));
    } else {
        const OrderedJson map = bodyMap(answer.body);
        if (isSuccess(answer, map)) {
            out = GpCloudResult::fromMap(asMap(map.value(u"data")));
        }
    }
    // No result covers a lost exchange, a status other than 200 and a reply without success. If
    // that took 200 ms, the remaining 800 ms are slept; a poll that already lasted over a second
    // returns immediately.
    if (!out) {
        const qint64 elapsed = platform::clock().monotonicMs() - askedAt;
        const qint64 floor = std::chrono::milliseconds(kNoNewsFloor).count();
        if (elapsed < floor) {
            co_await platform::clock().sleep(std::chrono::milliseconds(floor - elapsed));
        }
    }
    co_return out;
}

QCoro::Task<std::optional<OrderedJson>> GlobalPayCloudService::rawFor(QString dvcId)
{
    const QString id = dvcId.trimmed();
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    // Percent-encoding keeps the id a single path segment: "A/1" is sent as "A%2F1".
    const QString path = QStringLiteral("raw/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    const std::optional<RelayReply> reply = co_await relayRead(path, QStringLiteral("rawFor"));
    if (!reply || !reply->success || !reply->data().isObject()) {
        co_return std::nullopt;
    }
    co_return reply->data();
}

QCoro::Task<std::optional<OrderedJson>> GlobalPayCloudService::batchSummary()
{
    const QString reference = deviceReference();
    QString path = QStringLiteral("batch-summary");
    // Without a bound terminal the query is left off and the request still goes out.
    if (!reference.isEmpty()) {
        path += QStringLiteral("?device_reference=") +
                QString::fromLatin1(QUrl::toPercentEncoding(reference));
    }
    const std::optional<RelayReply> reply = co_await relayRead(path, QStringLiteral("batchSummary"));
    // Only a successful answer is a batch: an error page's `data` would let a batch close count
    // (and settle) charges from figures the relay did not stand behind.
    if (!reply || !reply->success || !reply->data().isObject()) {
        co_return std::nullopt;
    }
    co_return reply->data();
}

QCoro::Task<std::optional<GpCloudResult>> GlobalPayCloudService::originalFor(QString invoiceNo)
{
    const QString invoice = invoiceNo.trimmed();
    if (invoice.isEmpty()) {
        co_return std::nullopt;
    }
    const QString path =
        QStringLiteral("original/") + QString::fromLatin1(QUrl::toPercentEncoding(invoice));
    const std::optional<RelayReply> reply = co_await relayRead(path, QStringLiteral("originalFor"));
    if (!reply || !reply->success) {
        co_return std::nullopt;
    }
    // Unlike rawFor, a successful reply whose `data` is no object still yields a result, built
    // from an empty map.
    co_return GpCloudResult::fromMap(asMap(reply->data()));
}

QCoro::Task<QList<GpCloudResult>> GlobalPayCloudService::commands()
{
    QList<GpCloudResult> out;
    const std::optional<RelayReply> reply =
        co_await relayRead(QStringLiteral("commands?limit=100"), QStringLiteral("commands"));
    if (reply) {
        for (const OrderedJson& item : reply->data().items()) {
            // asMap turns an odd entry into an empty map, so one bad entry does not cost the rest
            // of the list. devices is stricter.
            out.append(GpCloudResult::fromMap(asMap(item)));
        }
    }
    co_return out;
}

QCoro::Task<std::optional<OrderedJson>> GlobalPayCloudService::loadSettings()
{
    const std::optional<RelayReply> reply =
        co_await relayRead(QStringLiteral("settings"), QStringLiteral("loadSettings"));
    if (!reply || !reply->data().isObject()) {
        co_return std::nullopt;
    }
    co_return reply->data();
}

QCoro::Task<QList<OrderedJson>> GlobalPayCloudService::devices()
{
    QList<OrderedJson> out;
    const std::optional<RelayReply> reply =
        co_await relayRead(QStringLiteral("devices"), QStringLiteral("devices"));
    if (!reply) {
        co_return out;
    }
    for (const OrderedJson& item : reply->data().items()) {
        if (!item.isObject()) {
            cloudLog(QStringLiteral("devices EXCEPTION: a device entry is not an object: ") +
                     preview(item.toJson()));
            // One malformed entry discards those already collected, so an empty list can mean no
            // devices, no answer or a bad reply.
            co_return QList<OrderedJson>();
        }
        out.append(item);
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> GlobalPayCloudService::saveSettings(OrderedJson settings)
{
    const HttpAnswer answer = co_await relayPost(QStringLiteral("settings"), settings);
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        // The settings carry the terminal's key: the log gets the failure, never the body.
        const QString error = failureText(answer);
        cloudLog(QStringLiteral("saveSettings EXCEPTION: ") + error);
        co_return QStringLiteral("Could not reach the server: ") + error;
    }
    const OrderedJson map = bodyMap(answer.body);
    if (isSuccess(answer, map)) {
        forgetKeptAnswer();
        co_return std::nullopt;
    }
    co_return msgOr(map, QStringLiteral("Could not save (HTTP %1).").arg(answer.status));
}

// The reference is stored on this till only after the relay accepts the claim, so a refused or
// unanswered claim leaves the previous binding in place. The till's identity is required, while
// its label may be missing and is then sent empty.
QCoro::Task<std::optional<QString>> GlobalPayCloudService::claimDevice(QString deviceReference)
{
    const QString reference = deviceReference.trimmed();
    const std::optional<QString> tillId = co_await TerminalIdentity::id();
    if (!tillId) {
        co_return QStringLiteral("Could not read this till's identity.");
    }
    const std::optional<QString> tillLabel = co_await TerminalIdentity::displayName();
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("device_reference"), reference);
    body.insert(QStringLiteral("till_id"), *tillId);
    body.insert(QStringLiteral("till_label"), tillLabel.value_or(QString()));
    body.insert(QStringLiteral("verify"), true);
    const HttpAnswer answer = co_await relayPost(QStringLiteral("device/claim"), body, kClaimLimits);
    if (answer.outcome != HttpAnswer::Outcome::Answered) {
        const QString error = failureText(answer);
        cloudLog(QStringLiteral("claimDevice EXCEPTION: ") + error);
        co_return QStringLiteral("Could not reach the server: ") + error;
    }
    const OrderedJson map = bodyMap(answer.body);
    if (isSuccess(answer, map)) {
        co_await setDeviceReference(reference);
        co_return std::nullopt;
    }
    co_return msgOr(map, QStringLiteral("Could not bind the terminal (HTTP %1).").arg(answer.status));
}

QCoro::Task<void> GlobalPayCloudService::setDeviceReference(QString deviceReference)
{
    const QString reference = deviceReference.trimmed();
    // Stored before the kept answer is dropped, so the next isEnabled works from the new
    // reference. Storing an empty reference unbinds the till, which makes isEnabled false and
    // startCommand refuse.
    co_await platform::preferences().setString(kDeviceReferenceKey, reference);
    forgetKeptAnswer();
}

// Fills a gap only: a till that already has a reference returns at once and is never rebound here.
// True means that a reference was found and saved; each other outcome is false and leaves the
// stored value alone.
QCoro::Task<bool> GlobalPayCloudService::restoreFromServer()
{
    if (!deviceReference().isEmpty()) {
        co_return false;
    }
    // Fetched only to see whether there is a token; relayGet builds its own headers. Without a
    // token neither request is made.
    const HttpHeaders headers = co_await relayHeaders();
    if (authorizationOf(headers).isEmpty()) {
        co_return false;
    }
    const HttpAnswer settingsAnswer = co_await relayGet(QStringLiteral("settings"), kSettingsLimits);
    if (settingsAnswer.outcome != HttpAnswer::Outcome::Answered) {
        cloudLog(QStringLiteral("restoreFromServer failed: ") + failureText(settingsAnswer));
        co_return false;
    }
    const OrderedJson settings = asMap(bodyMap(settingsAnswer.body).value(u"data"));
    if (settings.size() == 0) {
        co_return false;
    }
    const OrderedJson& active = settings.value(u"is_active");
    // Accepts JSON true or the integer 1; the text "1" does not count as active. `usable` is
    // stricter and must be JSON true.
    const bool isActive =
        active == OrderedJson(true) || (active.isInt() && active.text() == QLatin1String("1"));
    if (!(settings.value(u"usable") == OrderedJson(true)) || !isActive) {
        co_return false;
    }
    // The account-wide default is only the starting point. A device entry carrying this till's id
    // replaces it below, and if the device list or the till id is unavailable, the default stands.
    QString candidate = settings.value(u"default_device_reference").isNull()
                            ? QString()
                            : settings.value(u"default_device_reference").text().trimmed();

    const std::optional<QString> tillId = co_await TerminalIdentity::id();
    const HttpAnswer devicesAnswer = co_await relayGet(QStringLiteral("devices"), kSettingsLimits);
    if (tillId && devicesAnswer.outcome == HttpAnswer::Outcome::Answered) {
        const OrderedJson devicesReply = bodyMap(devicesAnswer.body);
        for (const OrderedJson& entry : devicesReply.value(u"data").items()) {
            if (entry.value(u"till_id").text() != *tillId) {
                continue;
            }
            const OrderedJson& own = entry.value(u"device_reference");
            const QString ownReference = own.isNull() ? QString() : own.text().trimmed();
            if (!ownReference.isEmpty()) {
                candidate = ownReference;
            }
            // Stops at the first entry for this till even when its reference is blank, in which
            // case the default is kept.
            break;
        }
    }
    if (candidate.isEmpty()) {
        co_return false;
    }
    const bool stored = co_await platform::preferences().setString(kDeviceReferenceKey, candidate);
    if (!stored) {
        cloudLog(QStringLiteral("restoreFromServer failed: the device reference was not saved"));
        co_return false;
    }
    forgetKeptAnswer();
    cloudLog(QStringLiteral("settings restored from server, device=") + candidate);
    co_return true;
}

// Copies the user's own switch into the shared one that isEnabled reads. For user 7 that is
// "isGlobalCloudEnabled:u7". It has to run when the signed-in user changes, or the previous user's
// choice stays in force.
QCoro::Task<void> GlobalPayCloudService::applyForSignedInUser()
{
    PreferenceStore& prefs = platform::preferences();
    const qint64 userId = BooksSession::userId().value_or(0);
    bool enabled = false;
    if (userId >= 1) {
        enabled = prefs.getBool(kUserSwitchPrefix + QString::number(userId)).value_or(false);
    }
    co_await prefs.setBool(kEnabledKey, enabled);
    forgetKeptAnswer();
}

QCoro::Task<void> GlobalPayCloudService::setForSignedInUser(bool on)
{
    PreferenceStore& prefs = platform::preferences();
    const qint64 userId = BooksSession::userId().value_or(0);
    // With nobody signed in only the shared switch is written, and the next applyForSignedInUser
    // replaces it.
    if (userId > 0) {
        co_await prefs.setBool(kUserSwitchPrefix + QString::number(userId), on);
    }
    co_await prefs.setBool(kEnabledKey, on);
    forgetKeptAnswer();
}

QCoro::Task<bool> GlobalPayCloudService::isEnabled()
{
    EnabledState& state = enabledState();
    const qint64 now = platform::clock().monotonicMs();
    const qint64 reuseMs = std::chrono::milliseconds(kEnabledReuse).count();
    // An answer computed at 100000 ms is reused up to 129999 ms and computed again at 130000 ms. A
    // preference written directly, without forgetKeptAnswer, can go unnoticed for that long.
    if (state.computedAtMs && now - *state.computedAtMs < reuseMs) {
        co_return state.answer;
    }
    const bool flag = platform::preferences().getBool(kEnabledKey).value_or(false);
    state.answer = flag && !deviceReference().isEmpty();
    state.computedAtMs = now;
    co_return state.answer;
}

// Needs no co_await and reads no preferences, so it suits code that cannot wait, but it may lag
// behind the stored switch until isEnabled runs again.
bool GlobalPayCloudService::lastAnswer()
{
    return enabledState().answer;
}

void GlobalPayCloudService::forgetKeptAnswer()
{
    // Clears only the time. Clearing the whole state would make lastAnswer report false until the
    // next isEnabled, even with the terminal switched on.
    enabledState().computedAtMs.reset();
}
