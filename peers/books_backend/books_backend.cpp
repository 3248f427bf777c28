#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QTcpServer>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace books {

namespace {

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

Answer envelopeError(int status, const QString& msg)
{
    return Answer::json(status, QJsonObject{{QStringLiteral("success"), 0},
                                            {QStringLiteral("msg"), msg}});
}

// Paths a client calls before anyone signs in: no credential is checked.
bool isPublicPath(const QString& path)
{
    return path == QStringLiteral("app-version");
}

bool wantsClose(const QHttpServerRequest& request)
{
    return request.value("Connection").toLower().contains("close");
}

} // namespace

Answer Answer::json(int status, const QJsonValue& body)
{
    Answer a;
    a.status = status;
    if (body.isObject()) {
        a.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    } else if (body.isArray()) {
        a.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    } else {
        // Scalars: wrap, encode, unwrap.
        const QByteArray wrapped = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact);
        a.body = wrapped.mid(1, wrapped.size() - 2);
    }
    return a;
}

Answer Answer::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    Answer a;
    a.status = status;
    a.body = body;
    a.contentType = contentType;
    return a;
}

Answer Answer::dropped()
{
    Answer a;
    a.drop = true;
    return a;
}

Answer Answer::after(int ms) const
{
    Answer a = *this;
    a.delayMs = ms;
    return a;
}

std::optional<QByteArray> Exchange::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

BooksBackend::BooksBackend(QObject* parent) : QAbstractHttpServer(parent) {}

BooksBackend::~BooksBackend() = default;

quint16 BooksBackend::start(const QHostAddress& address, quint16 port)
{
    return listen(address, port);
}

QString BooksBackend::baseUrl() const
{
    const auto list = servers();
    if (list.isEmpty()) {
        return {};
    }
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(list.first()->serverPort())
        .arg(QString::fromLatin1(kPrefix));
}

void BooksBackend::addCredential(const QString& authorization, const QList<int>& businesses)
{
    m_credentials.insert(authorization, businesses);
    m_revoked.remove(authorization);
}

void BooksBackend::revokeCredential(const QString& authorization)
{
    m_revoked.insert(authorization);
}

void BooksBackend::setAppVersion(const AppVersionAnswer& answer)
{
    m_appVersion = answer;
}

void BooksBackend::setAnswer(const QString& path, const Answer& answer)
{
    m_switches.insert(path, answer);
}

void BooksBackend::clearAnswer(const QString& path)
{
    m_switches.remove(path);
}

void BooksBackend::script(const QString& path, const QList<Answer>& answers)
{
    auto& queue = m_scripts[path];
    for (const Answer& a : answers) {
        queue.push_back(a);
    }
}

QList<Exchange> BooksBackend::exchanges(const QString& path) const
{
    QList<Exchange> out;
    for (const Exchange& e : m_exchanges) {
        if (e.path == path) {
            out.append(e);
        }
    }
    return out;
}

int BooksBackend::connectionIdOf(QTcpSocket* socket)
{
    const QVariant id = socket->property("kbConnectionId");
    if (id.isValid()) {
        return id.toInt();
    }
    const int next = ++m_nextConnection;
    socket->setProperty("kbConnectionId", next);
    return next;
}

bool BooksBackend::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Exchange e;
    e.id = static_cast<int>(m_exchanges.size()) + 1;
    e.connectionId = connectionIdOf(socket);
    e.method = methodName(request.method());
    const QString fullPath = request.url().path();
    const QString prefix = QString::fromLatin1(kPrefix);
    e.path = fullPath.startsWith(prefix) ? fullPath.mid(prefix.size()) : fullPath;
    e.query = request.url().query();
    e.headers = request.headers();
    e.body = request.body();
    m_exchanges.append(e);
    const int index = static_cast<int>(m_exchanges.size()) - 1;

    Answer answer;
    const QString authorization = QString::fromUtf8(request.value("Authorization"));
    const QByteArray key = request.value("Idempotency-Key");
    if (!fullPath.startsWith(prefix)) {
        answer = envelopeError(404, QStringLiteral("Not found."));
    } else if (isPublicPath(e.path)) {
        answer = route(e.method, e.path, request);
    } else if (!m_credentials.contains(authorization) || m_revoked.contains(authorization)) {
        answer = Answer::json(401, QJsonObject{{QStringLiteral("message"),
                                                QStringLiteral("Unauthenticated.")}});
    } else if (const QByteArray acting = request.value("X-Books-Business");
               !acting.isEmpty() && !m_credentials.value(authorization).contains(acting.toInt())) {
        answer = envelopeError(
            403, QStringLiteral("This account has no access to the books of business %1.")
                     .arg(QString::fromLatin1(acting)));
    } else if (!key.isEmpty() && e.method != "GET" && m_keyed.contains(key)) {
        const Keyed& earlier = m_keyed.value(key);
        if (earlier.path == e.path && earlier.body == e.body) {
            answer = earlier.answer;
            answer.delayMs = 0;
            answer.drop = false;
            m_exchanges[index].replayed = true;
        } else {
            answer = envelopeError(
                409, QStringLiteral("This Idempotency-Key was already used for another request."));
        }
    } else {
        answer = route(e.method, e.path, request);
        if (!key.isEmpty() && e.method != "GET" && answer.status >= 200 && answer.status < 300) {
            // Applied: a retry of this write gets the same answer, even when this one is lost.
            Answer kept = answer;
            kept.drop = false;
            kept.delayMs = 0;
            m_keyed.insert(key, Keyed{e.path, e.body, kept});
        }
    }
    deliver(request, socket, index, answer);
    return true;
}

void BooksBackend::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

Answer BooksBackend::route(const QByteArray& method, const QString& path,
                           const QHttpServerRequest& request)
{
    auto scripted = m_scripts.find(path);
    if (scripted != m_scripts.end() && !scripted->empty()) {
        Answer a = scripted->front();
        scripted->pop_front();
        return a;
    }
    if (m_switches.contains(path)) {
        return m_switches.value(path);
    }
    if (method == "GET" && path == QStringLiteral("app-version")) {
        return appVersionAnswer(request);
    }
    if (method == "POST" && path == QStringLiteral("sell")) {
        return sell(request.body());
    }
    if (method == "GET") {
        QMap<QString, QString> query;
        for (const auto& [k, v] : request.query().queryItems(QUrl::FullyDecoded)) {
            query.insert(k, v);
        }
        if (const auto demo = demoAnswer(path, query)) {
            return Answer::json(200, *demo);
        }
        if (const auto lists = demoListAnswer(path, query)) {
            return Answer::json(200, *lists);
        }
    }
    return envelopeError(404, QStringLiteral("Not found."));
}

Answer BooksBackend::appVersionAnswer(const QHttpServerRequest& request) const
{
    const QString asked = request.query().queryItemValue(QStringLiteral("version"));
    QJsonObject body{
        {QStringLiteral("force_update"), m_appVersion.forceUpdate},
        {QStringLiteral("needs_update"), m_appVersion.needsUpdate},
        {QStringLiteral("latest_version"),
         m_appVersion.latestVersion.isEmpty() ? asked : m_appVersion.latestVersion},
        {QStringLiteral("message"), m_appVersion.message},
    };
    if (m_appVersion.storeUrl) {
        body.insert(QStringLiteral("store_url"), *m_appVersion.storeUrl);
    }
    return Answer::json(200, body);
}

void BooksBackend::deliver(const QHttpServerRequest& request, QTcpSocket* socket,
                           int exchangeIndex, const Answer& answer)
{
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    const bool close = wantsClose(request);
    QPointer<QTcpSocket> guard(socket);
    QPointer<BooksBackend> self(this);
    auto send = [self, guard, responder, exchangeIndex, answer, close] {
        if (!self || !guard) {
            return;
        }
        const int id = self->m_exchanges.value(exchangeIndex).id;
        if (answer.drop) {
            self->m_exchanges[exchangeIndex].dropped = true;
            guard->disconnectFromHost();
            emit self->exchanged(id);
            return;
        }
        self->m_exchanges[exchangeIndex].status = answer.status;
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
        responder->writeHeader("Content-Type", answer.contentType);
        responder->writeHeader("Content-Length", QByteArray::number(answer.body.size()));
        if (close) {
            responder->writeHeader("Connection", "close");
        }
        responder->writeBody(answer.body);
        if (close) {
            guard->disconnectFromHost();
        }
        emit self->exchanged(id);
    };
    if (answer.delayMs > 0) {
        QTimer::singleShot(answer.delayMs, this, send);
    } else {
        send();
    }
}

} // namespace books
