/*
 * Runs the process's HTTP requests through one QNetworkAccessManager, made on first use. The get,
 * send and fetch methods differ mainly in the two flags they hand to runExchange, which starts the
 * request, waits for it, sorts the result into one HttpAnswer and may go round once more after a
 * dropped connection. While it waits, the deadline timer, the size limit and the certificate check
 * can each end the reply early, leaving a flag that runExchange reads after the wait. HttpState is
 * shared by all calls; a platform reset aborts the running replies, drops the pooled connections
 * and forgets the device name.
 */
#include "retail/services/pooled_http.h"

#include "platform/clock.h"
#include "platform/network_info.h"
#include "platform/platform_services.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslError>
#include <QCryptographicHash>

#include <memory>

namespace {

// Qt's own transfer timer only backs up the clock's deadline.
constexpr std::chrono::seconds kBackstopMargin{5};

struct HttpState {
    // Null until client() first makes it, and null again once the manager is destroyed.
    QNetworkAccessManager* manager = nullptr;
    // Replies runExchange is waiting for. They are guarded pointers, so a reply deleted elsewhere
    // reads as null instead of dangling.
    QList<QPointer<QNetworkReply>> inFlight;
    // Unset means not asked yet; an empty text is a cached result too.
    std::optional<QString> deviceName;
};

// Declared ahead because abortInFlight and the reset hook inside httpState need each other.
HttpState& httpState();

void abortInFlight()
{
    // Copied: an abort finishes its exchange at once, which takes it off the list.
    const auto replies = httpState().inFlight;
    for (const QPointer<QNetworkReply>& reply : replies) {
        // Checked at each step, since aborting one reply can run code that finishes or deletes
        // another.
        if (reply && reply->isRunning()) {
            reply->abort();
        }
    }
}

HttpState& httpState()
{
    static HttpState state;
    // A static initialiser, so the reset hook is registered once, on the first use of the state,
    // however often httpState is called.
    static const bool hooked = [] {
        platform::onReset([] {
            // Abort before clearing the list: the other way round there would be nothing left to
            // abort, and the waiting exchanges would run on.
            abortInFlight();
            httpState().inFlight.clear();
            if (httpState().manager) {
                httpState().manager->clearConnectionCache();
            }
            httpState().deviceName.reset();
        });
        return true;
    }();
    (void)hooked;
    return state;
}

// The deadline of one exchange: when it passes, the request in progress is aborted.
class ExchangeDeadline final : public QObject {
public:
    // The reply of the current attempt; runExchange points it at the new reply when it tries
    // again.
    QPointer<QNetworkReply> reply;
    // Tells a time-out from other aborts, which the reply's own error code does not do.
    bool expired = false;
    int timerId = 0;

    void arm(std::chrono::milliseconds timeout)
    {
        timerId = platform::clock().singleShot(timeout, this, [this] {
            // Set before the abort, because the abort finishes the reply and the waiting
            // runExchange then decides the outcome from this flag.
            expired = true;
            if (reply && reply->isRunning()) {
                reply->abort();
            }
        });
    }

    // May be called repeatedly: the id goes back to 0, so the destructor does nothing more after
    // runExchange has disarmed the timer itself.
    void disarm()
    {
        // After a reset the clock may be gone, and its timers with it.
        if (timerId != 0 && platform::registry().clock) {
            platform::registry().clock->cancel(timerId);
        }
        timerId = 0;
    }

    ~ExchangeDeadline() override { disarm(); }
};

QByteArray quotedFormValue(const QString& text)
{
    QByteArray v = text.toUtf8();
    // Backslashes must be doubled before quotes are escaped. For a"b this order gives a\"b; the
    // reverse would double the backslash just added and leave the quote bare, ending the value
    // early.
    v.replace('\\', "\\\\");
    v.replace('"', "\\\"");
    // Line breaks are dropped, since one inside a file name would end the part's header line and
    // start another.
    v.replace('\r', "");
    v.replace('\n', "");
    return '"' + v + '"';
}

QString certificateSha256(const QSslCertificate& certificate)
{
    // The digest is lower-case hex and is compared as plain text, so a pin must be lower-case too.
    // A null certificate gives an empty text, which watchCertificate refuses.
    return certificate.isNull()
               ? QString()
               : QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

// No authority is trusted, so every handshake reports errors; the pin check decides whether they
// are ignored. The peer name keys Qt's connection pool: a connection made under one pin (or for
// one pairing proof) is never reused by a call with another.
void pinRequest(QNetworkRequest& request, const QString& pin)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({});
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // An empty pin gets a random name, so each such call has a pool entry of its own. A pin is
    // split after 32 characters because a SHA-256 in hex has 64, one more than the 63 a DNS label
    // may hold.
    const QString poolName =
        pin.isEmpty() ? QStringLiteral("any-") +
                            QString::number(QRandomGenerator::global()->generate64(), 16) + ".pin"
                      : pin.left(32) + QLatin1Char('.') + pin.mid(32) + QStringLiteral(".pin");
    request.setPeerVerifyName(poolName);
}

// What the pin check saw on one exchange.
struct PinCheck {
    // Digest of the certificate seen during the handshake; runExchange falls back on it when the
    // finished reply no longer gives one.
    QString seen;
    bool refused = false;
};

} // namespace

// Checks both the announced and the received size, so an answer with a Content-Length over the
// limit is stopped when its headers arrive, and one without that header as soon as the bytes pass
// the limit. A size equal to the limit is allowed: with a limit of 100, 100 passes and 101 aborts.
// The flag is set before the abort, so signals raised by the abort do not abort again and
// runExchange finds the reason.
void watchAnswerSize(QNetworkReply* reply, qint64 limit, std::shared_ptr<bool> tooLarge)
{
    const auto check = [reply, limit, tooLarge](qint64 received) {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (received > limit || (announced.isValid() && announced.toLongLong() > limit)) {
            if (!*tooLarge) {
                *tooLarge = true;
                reply->abort();
            }
        }
    };
    // The reply is also the context object, so the connections end with it and the raw pointer
    // held by the lambda is not used after its deletion.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [check] { check(0); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [check](qint64 received, qint64) { check(received); });
}

namespace {

// Decides the handshake from inside the sslErrors signal, the moment at which Qt lets errors be
// ignored; without that call the handshake fails and the request is not sent. An empty pin takes
// any certificate that can be read, a set pin only the equal digest. The result is shared with
// runExchange through `check`.
void watchCertificate(QNetworkReply* reply, const QString& pin, std::shared_ptr<PinCheck> check)
{
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, pin, check](const QList<QSslError>& errors) {
                         QSslCertificate peer = reply->sslConfiguration().peerCertificate();
                         // The reply may not carry the peer certificate yet at this stage; the
                         // first error then supplies it.
                         if (peer.isNull() && !errors.isEmpty()) {
                             peer = errors.first().certificate();
                         }
                         check->seen = certificateSha256(peer);
                         if (!check->seen.isEmpty() && (pin.isEmpty() || check->seen == pin)) {
                             reply->ignoreSslErrors();
                         } else {
                             check->refused = true;
                         }
                     });
}

// Starts the request; none with the reason when a file to upload cannot be read.
QNetworkReply* startRequest(QNetworkAccessManager& manager, const HttpCall& call, bool fresh,
                            std::chrono::milliseconds timeout, QString* error)
{
    QNetworkRequest request(call.url);
    for (const auto& [name, value] : call.headers) {
        request.setRawHeader(name, value);
    }
    // Set after the caller's headers, so it replaces a Connection header given there.
    if (fresh) {
        request.setRawHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    }
    // Later than the clock's deadline on purpose: a timeout of 10 s gives 15000 ms here, so the
    // clock normally fires first and the call is reported as timed out.
    request.setTransferTimeout(static_cast<int>((timeout + kBackstopMargin).count()));
    // The client's disk cache is for pictures only: no backend answer is read from it or saved.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (call.manualRedirects) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
    }
    if (call.pinnedCertificate) {
        pinRequest(request, *call.pinnedCertificate);
    }

    // Any of the three makes this a multipart POST, whatever `verb` says, and `body` is not sent.
    if (!call.fileField.isEmpty() || !call.filePaths.isEmpty() || !call.formParts.isEmpty()) {
        auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
        for (const QString& path : call.filePaths) {
            // Owned by the multipart, so the early return below closes and frees every file opened
            // so far.
            auto* file = new QFile(path, multipart.get());
            if (!file->open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1: %2").arg(path, file->errorString());
                return nullptr;
            }
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QByteArrayLiteral("form-data; name=") + quotedFormValue(call.fileField) +
                               QByteArrayLiteral("; filename=") +
                               quotedFormValue(QFileInfo(path).fileName()));
            part.setHeader(QNetworkRequest::ContentTypeHeader,
                           QByteArrayLiteral("application/octet-stream"));
            // The file is streamed while sending rather than loaded, so it must stay open until
            // the reply is done.
            part.setBodyDevice(file);
            multipart->append(part);
        }
        for (const FormPart& field : call.formParts) {
            QHttpPart part;
            QByteArray disposition = QByteArrayLiteral("form-data; name=") +
                                     quotedFormValue(QString::fromUtf8(field.name));
            if (!field.fileName.isEmpty()) {
                disposition += QByteArrayLiteral("; filename=") + quotedFormValue(field.fileName);
            }
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            if (!field.contentType.isEmpty()) {
                part.setHeader(QNetworkRequest::ContentTypeHeader, field.contentType);
            }
            if (!field.path.isEmpty()) {
                auto* file = new QFile(field.path, multipart.get());
                if (!file->open(QIODevice::ReadOnly)) {
                    *error =
                        QStringLiteral("cannot read %1: %2").arg(field.path, file->errorString());
                    return nullptr;
                }
                part.setBodyDevice(file);
            } else {
                part.setBody(field.data);
            }
            multipart->append(part);
        }
        QNetworkReply* reply = manager.post(request, multipart.get());
        // Ownership passes to the reply only after post has returned it. Qt reads the body while
        // sending, so freeing the multipart here would pull it and its files away from a running
        // upload.
        multipart.release()->setParent(reply);
        return reply;
    }
    if (call.verb == "GET") {
        return manager.get(request);
    }
    // deleteResource takes no body; a DELETE that has one goes through sendCustomRequest at the
    // end.
    if (call.verb == "DELETE" && call.body.isEmpty()) {
        return manager.deleteResource(request);
    }
    if (call.verb == "POST") {
        return manager.post(request, call.body);
    }
    if (call.verb == "PUT") {
        return manager.put(request, call.body);
    }
    return manager.sendCustomRequest(request, call.verb, call.body);
}

// Takes the call by value, since the caller's object may be gone by the time the coroutine
// resumes. One deadline is armed before the loop and covers both attempts: if the first drops
// after 3 s of a 10 s timeout, the second has 7 s left. The flags below are made anew for each
// attempt, so the first cannot colour the result of the second.
QCoro::Task<HttpAnswer> runExchange(HttpCall call, std::chrono::milliseconds timeout, bool fresh,
                                    bool retryDropped)
{
    HttpAnswer answer;
    // A pin protects only an encrypted call: anything else is not sent at all.
    if (call.pinnedCertificate && call.url.scheme() != QLatin1String("https")) {
        answer.outcome = HttpAnswer::Outcome::Failed;
        answer.error = QStringLiteral("A call to a pinned server must be encrypted (https)");
        answer.certificateRefused = true;
        co_return answer;
    }
    auto deadline = std::make_unique<ExchangeDeadline>();
    deadline->arm(timeout);
    for (int attempt = 0; attempt < (retryDropped ? 2 : 1); ++attempt) {
        QString startError;
        QNetworkReply* reply =
            startRequest(PooledHttp::instance().client(), call, fresh, timeout, &startError);
        if (!reply) {
            deadline->disarm();
            // Positional, in the field order of HttpAnswer; a new field there must go after
            // `location` or every such list here shifts.
            answer = {HttpAnswer::Outcome::Failed, 0, {}, startError, {}, {}, false, {}};
            co_return answer;
        }
        deadline->reply = reply;
        auto pinCheck = std::make_shared<PinCheck>();
        if (call.pinnedCertificate) {
            watchCertificate(reply, *call.pinnedCertificate, pinCheck);
        }
        auto tooLarge = std::make_shared<bool>(false);
        watchAnswerSize(reply, call.maxAnswerBytes, tooLarge);
        auto sent = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [sent] { *sent = true; });
        // From here until removeAll below, a platform reset can find and abort this reply.
        httpState().inFlight.append(reply);
        // Named, not temporaries inside the co_await: g++ 12 destroys those twice, and the
        // wrapper's coroutine refers to it until the reply finishes.
        auto watched = qCoro(reply);
        // The last of three limits, for when neither timer ends the reply: with a timeout of 10 s
        // the clock acts at 10 s, Qt at 15 s and this wait at 20 s.
        const std::chrono::milliseconds backstop = timeout + 2 * kBackstopMargin;
        const bool finished = co_await watched.waitForFinished(backstop);
        if (!finished && reply->isRunning()) {
            deadline->expired = true;
            reply->abort();
        }
        httpState().inFlight.removeAll(reply);
        // Everything needed is copied out of the reply before deleteLater below.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError code = reply->error();
        const QString errorText = reply->errorString();
        QString peer;
        if (call.pinnedCertificate) {
            peer = certificateSha256(reply->sslConfiguration().peerCertificate());
            if (peer.isEmpty()) {
                peer = pinCheck->seen;
            }
            // Belt and braces: an answer over a connection whose certificate is known and is not
            // the pinned one is not taken.
            if (!call.pinnedCertificate->isEmpty() && !peer.isEmpty() &&
                peer != *call.pinnedCertificate) {
                pinCheck->refused = true;
            }
        }
        // The order matters. An aborted reply may already have a valid status, for instance 200
        // with a Content-Length over the limit, so refusal, size and deadline are tested before
        // the status; otherwise a cut-off body would pass as an answer.
        if (pinCheck->refused) {
            answer = {HttpAnswer::Outcome::Failed, 0, {},
                      QStringLiteral("The server's certificate is not the one this till trusts"),
                      {}, peer, true, {}};
        } else if (*tooLarge) {
            answer = {HttpAnswer::Outcome::Failed, 0, {},
                      PooledHttp::answerTooLargeText(call.maxAnswerBytes), {}, peer, false, {}};
        } else if (deadline->expired) {
            answer = {HttpAnswer::Outcome::TimedOut, 0, {}, {}, {}, {}, false, {}};
        } else if (status.isValid()) {
            // Any HTTP status counts as answered, 404 and 500 included, even though Qt reports
            // those as errors; callers must look at `status`.
            answer = {HttpAnswer::Outcome::Answered, status.toInt(), reply->readAll(), {},
                      reply->rawHeader(QByteArrayLiteral("Server")), peer, false,
                      reply->rawHeader(QByteArrayLiteral("Location"))};
        } else {
            answer = {HttpAnswer::Outcome::Failed, 0, {}, errorText, {}, peer, false, {}};
        }
        // An answer at all means the request got there, even when the transport did not say so.
        answer.sent = *sent || status.isValid();
        // Deferred, because the reply's own signal may be what resumed this coroutine. It also
        // frees an upload's multipart and files.
        reply->deleteLater();
        // Only a dropped connection is worth a second attempt. Refusals and oversized answers
        // would repeat, and a time-out is not Failed, so it stops here as well.
        const bool dropped = answer.outcome == HttpAnswer::Outcome::Failed &&
                             !answer.certificateRefused && !*tooLarge &&
                             PooledHttp::isDroppedConnection(code, errorText);
        if (!dropped) {
            break;
        }
    }
    deadline->disarm();
    co_return answer;
}

} // namespace

QString PooledHttp::answerTooLargeText(qint64 limit)
{
    return QStringLiteral("The server's answer is larger than %1 bytes; it was not read")
        .arg(limit);
}

PooledHttp& PooledHttp::instance()
{
    static PooledHttp http;
    return http;
}

QNetworkAccessManager& PooledHttp::client()
{
    HttpState& s = httpState();
    if (!s.manager) {
        // Lives as long as the application object; nothing else deletes it.
        s.manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Clears the pointer when the application object takes the manager with it, so later code
        // does not use a deleted one.
        QObject::connect(s.manager, &QObject::destroyed, [] { httpState().manager = nullptr; });
    }
    return *s.manager;
}

// Plain functions: the coroutine gets its own copy of the call.
QCoro::Task<HttpAnswer> PooledHttp::get(const QUrl& url, const HttpHeaders& headers,
                                        std::chrono::milliseconds timeout)
{
    HttpCall call{QByteArrayLiteral("GET"), url, headers, {}, {}, {}, std::nullopt};
    return runExchange(std::move(call), timeout, false, true);
}

QCoro::Task<HttpAnswer> PooledHttp::send(const HttpCall& call, std::chrono::milliseconds timeout)
{
    // A connection of its own and no second attempt: after a drop the peer may already have
    // carried out the write, which `sent` in the answer lets the caller judge.
    return runExchange(call, timeout, true, false);
}

QCoro::Task<HttpAnswer> PooledHttp::fetch(const HttpCall& call, std::chrono::milliseconds timeout)
{
    // Same flags as get, but the caller's own HttpCall, so it can carry a pin, a size limit or
    // manual redirects.
    return runExchange(call, timeout, false, true);
}

// Goes by the error code first and then by the error text in lower case, so "Connection reset by
// peer" matches whatever code came with it.
bool PooledHttp::isDroppedConnection(QNetworkReply::NetworkError code, const QString& message)
{
    if (code == QNetworkReply::RemoteHostClosedError) {
        return true;
    }
    const QString m = message.toLower();
    return m.contains(QStringLiteral("connection closed before full header")) ||
           m.contains(QStringLiteral("connection reset")) ||
           m.contains(QStringLiteral("broken pipe")) ||
           m.contains(QStringLiteral("connection closed while receiving data"));
}

int PooledHttp::inFlightCount() const
{
    int n = 0;
    for (const auto& reply : httpState().inFlight) {
        // A deleted reply still holds its place in the list as a null pointer and is not counted.
        n += reply ? 1 : 0;
    }
    return n;
}

QString DeviceName::clean(const QString& hostName)
{
    const QString trimmed = hostName.trimmed();
    QString out;
    out.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7e) {
            out.append(c);
        }
    }
    return out.left(80);
}

QString DeviceName::value()
{
    HttpState& s = httpState();
    if (!s.deviceName) {
        // Kept until a platform reset clears it; the next call then asks for the host name again.
        s.deviceName = clean(platform::networkInfo().hostName());
    }
    return *s.deviceName;
}

HttpHeaders DeviceName::header()
{
    const QString name = value();
    // No header at all rather than an empty one. Otherwise toLatin1 below loses nothing, as clean
    // leaves only ASCII.
    if (name.isEmpty()) {
        return {};
    }
    return {{QByteArrayLiteral("X-Device-Name"), name.toLatin1()}};
}
