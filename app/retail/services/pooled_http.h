#pragma once

#include "retail/services/http_headers.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// No answer from a peer is read without bound: 64 MiB unless a call sets its own limit.
inline constexpr qint64 kDefaultAnswerLimit = qint64(64) * 1024 * 1024;

// What came back from one exchange with the books backend.
struct HttpAnswer {
    enum class Outcome { Answered, TimedOut, Failed };
    Outcome outcome = Outcome::Failed;
    int status = 0;      // Answered only
    QByteArray body;     // Answered only
    QString error;       // Failed: the transport's error text
    QByteArray serverHeader; // Answered only: the `Server` header, empty when absent
    // A call with a certificate pin: the SHA-256 (lower-case hex) of the certificate the server
    // presented, when known, and whether it was refused for not being the pinned one (then
    // nothing was sent).
    QString peerCertificate;
    bool certificateRefused = false;
    QByteArray location; // Answered only: the `Location` header, empty when absent
    // The request left this till whole (the transport said so). A failure or time-out with this
    // set may have been acted on by the peer; one without it never reached the peer.
    bool sent = false;
};

// One field of a multipart form: a text field when it has no file name, else a file made of
// `data`, or of the file at `path` when that is set.
struct FormPart {
    QByteArray name;
    QString fileName;
    QByteArray contentType;
    QByteArray data;
    QString path;
};

// One outgoing request.
struct HttpCall {
    QByteArray verb; // GET, POST, PUT, DELETE
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Multipart upload: one file part per path, named by `fileField`, in order.
    QString fileField;
    QStringList filePaths;
    // An https call to a till's database server: the server's certificate must have this SHA-256
    // (lower-case hex); no authority and no host name are checked, the pin is the trust. Empty:
    // any certificate is taken and reported in the answer (the pairing proof only, which carries
    // nothing secret). Connections are pooled per pin, never shared with other calls.
    std::optional<QString> pinnedCertificate = std::nullopt;
    // The largest answer body taken; a larger one is cut off and the call fails with
    // `PooledHttp::answerTooLargeText`.
    qint64 maxAnswerBytes = kDefaultAnswerLimit;
    // The caller follows redirects itself (each hop checked); the answer carries `location`.
    bool manualRedirects = false;
    // Multipart form fields sent after the `filePaths` files (a multipart POST when not empty).
    QList<FormPart> formParts = {};
};

// The process's one HTTP client. GETs reuse persistent connections; writes ask for a connection
// of their own (`Connection: close`) and are not repeated by this code. Qt's HTTP layer itself
// sends a request once more when its connection closes before the first byte of an answer (a
// stale connection, or the database server closing an idle one to make room), so a peer must know
// a repeated write when it sees one: sales carry their number, card starts their idempotency key.
// Every exchange runs under one deadline on the platform clock that covers it whole, retries
// included, and aborts the request when it passes. The client is never deleted; a reset aborts
// what is in flight and drops the pooled connections.
class PooledHttp {
public:
    static PooledHttp& instance();

    QNetworkAccessManager& client();

    // A GET; a dropped pooled connection is tried once more at once, within the same deadline.
    QCoro::Task<HttpAnswer> get(const QUrl& url, const HttpHeaders& headers,
                                std::chrono::milliseconds timeout);
    // A write (or any single request) on a connection of its own, sent once.
    QCoro::Task<HttpAnswer> send(const HttpCall& call, std::chrono::milliseconds timeout);
    // A request that may be repeated (a read) on a persistent connection; a dropped pooled
    // connection is tried once more at once, within the same deadline.
    QCoro::Task<HttpAnswer> fetch(const HttpCall& call, std::chrono::milliseconds timeout);

    // The failure text of an answer over `limit` bytes.
    static QString answerTooLargeText(qint64 limit);

    // The server closed or reset the connection before a full answer.
    static bool isDroppedConnection(QNetworkReply::NetworkError code, const QString& message);

    int inFlightCount() const;

private:
    PooledHttp() = default;
};

// Aborts `reply` (and sets `tooLarge`) once it announces or delivers more than `limit` bytes.
void watchAnswerSize(QNetworkReply* reply, qint64 limit, std::shared_ptr<bool> tooLarge);

// The computer's host name as sent in `X-Device-Name`: trimmed, printable ASCII only, at most 80
// characters; computed once per process.
class DeviceName {
public:
    static QString value();
    static HttpHeaders header();
    // The cleaning rule on its own.
    static QString clean(const QString& hostName);
};
