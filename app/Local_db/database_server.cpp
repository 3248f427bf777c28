/*
 * Serves this computer's local database to client tills over HTTPS. Starting it opens the
 * database, loads the TLS identity and access token, then listens through a gate that checks the
 * token on a request's head before the body is read. A routed request is answered at once or
 * turned into a queue item. One coroutine drains that queue, running one statement at a time and
 * answering on the socket it came from. The running server, its port, address and fingerprint sit
 * in one static state, whose null server pointer means stopped; starting always stops a running
 * server first.
 */
#include "Local_db/database_server.h"

#include "Local_db/lan_gate.h"
#include "Local_db/lan_tls.h"
#include "Local_db/server_link_config.h"
#include "database_helper/local_db_engine.h"
#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/network_info.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/terminal_identity.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>
#include <deque>

namespace {

const QString kHealthPath = QStringLiteral("api/health");
const QString kProofPath = QStringLiteral("api/pairProof");

// One answer on the wire.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    static Reply json(int status, const QJsonValue& value)
    {
        // A value that is not an array goes through toObject(), so a bare string or number would
        // be sent as {}. Callers must wrap scalars in an object first, as the check route does
        // with "result".
        const QByteArray bytes =
            value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        return Reply{status, bytes, "application/json"};
    }
    static Reply error(int status, const QString& text)
    {
        return json(status, QJsonObject{{QStringLiteral("error"), text}});
    }
    static Reply text(int status, const QByteArray& body)
    {
        return Reply{status, body, "text/plain; charset=utf-8"};
    }
};

// Where an answer goes; the socket may close while the statement runs.
struct Channel {
    // Shared because a responder can be moved but not copied, while a Channel is copied into queue
    // items and task lambdas.
    std::shared_ptr<QHttpServerResponder> responder;
    // Turns null by itself when the socket is deleted, for example when the server is stopped with
    // statements still queued.
    QPointer<QTcpSocket> socket;
    // True when the request asked for the connection to be closed after its answer.
    bool close = false;
};

void deliver(const Channel& channel, const Reply& reply)
{
    // The gate is told before the early return below, so a request whose client has gone is still
    // reported as answered. The pointer may be null here.
    LanGate::answered(channel.socket.data());
    if (!channel.socket || channel.socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // The responder writes to the same socket, so it is touched only after the check above has
    // shown that the socket is alive and connected.
    QHttpServerResponder& r = *channel.responder;
    r.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    r.writeHeader("Content-Type", reply.contentType);
    // On a connection that stays open the client finds the end of the body by this length, so it
    // must be the byte count of exactly what is written below.
    r.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    if (channel.close) {
        r.writeHeader("Connection", "close");
    }
    r.writeBody(reply.body);
    if (channel.close && channel.socket) {
        // disconnectFromHost() lets bytes still waiting in the socket go out before it closes, so
        // the answer is not cut short. The pointer is tested again because writing may have ended
        // the connection.
        channel.socket->disconnectFromHost();
    }
}

// A statement route's engine operation.
enum class Operation { DataTable, TextTable, Insert, Update, Empty, Check, Transaction };

struct StatementRequest {
    Operation op;
    QString query;
    // Bound values for `query`, in placeholder order. Both stay empty for a transaction, whose
    // statements carry their own, and for a check.
    QVariantList args;
    // Transaction only: the list, run as one.
    QList<DbStatement> statements;
};

// No rows gives [], not an error. The keys of a JSON object are sorted by name, so a reader must
// look columns up by name and not rely on the order in the SELECT.
QJsonArray rowsJson(const DbRows& rows)
{
    QJsonArray out;
    for (const DbRow& row : rows) {
        out.append(QJsonObject::fromVariantMap(row));
    }
    return out;
}

// The engine reports failures as text, so the status is chosen by comparing that text: a refusal
// prefix gives 403, the rest 500. limitMs must be the limit the engine ran with, or the over-time
// text would not match and would be sent with the "Database error: " prefix.
Reply engineFailure(const QString& error, qint64 limitMs)
{
    if (error.startsWith(LocalDbEngine::kRefusedPrefix)) {
        return Reply::error(403, error);
    }
    if (error == LocalDbEngine::overTimeText(limitMs)) {
        return Reply::error(500, error);
    }
    return Reply::error(500, QStringLiteral("Database error: ") + error);
}

// A read that failed (its rows empty, its error kept) is answered as a failure, never as "no
// rows": a client till must not take a broken statement for an empty table.
Reply readReply(const DbResult<DbRows>& r, qint64 limitMs)
{
    if (r.failed || !r.error.isEmpty()) {
        return engineFailure(r.error, limitMs);
    }
    return Reply::json(200, rowsJson(r.value));
}

// The value inside the result is dropped: an insert's qint64 is not sent back, and the client sees
// just {"success":true}.
template <typename T> Reply writeReply(const DbResult<T>& r, qint64 limitMs)
{
    if (r.failed) {
        return engineFailure(r.error, limitMs);
    }
    return Reply::json(200, QJsonObject{{QStringLiteral("success"), true}});
}

// The request is taken by value because the coroutine frame must own the text and arguments while
// the engine call is suspended. An engine is built per request with the LAN origin and the time
// limit, and the same limit goes to the reply helpers so that they recognise its over-time text.
QCoro::Task<Reply> runStatement(StatementRequest req, qint64 limitMs)
{
    LocalDbEngine engine(LocalDbEngine::Origin::Lan, limitMs);
    switch (req.op) {
    case Operation::DataTable: {
        const DbResult<DbRows> r = co_await engine.getDataTable(req.query, req.args);
        co_return readReply(r, limitMs);
    }
    case Operation::TextTable: {
        const DbResult<DbRows> r = co_await engine.getTextTable(req.query, req.args);
        co_return readReply(r, limitMs);
    }
    case Operation::Insert: {
        const DbResult<qint64> r = co_await engine.insertToDB(req.query, req.args);
        co_return writeReply(r, limitMs);
    }
    case Operation::Update: {
        const DbResult<DbNothing> r = co_await engine.updateTable(req.query, req.args);
        co_return writeReply(r, limitMs);
    }
    case Operation::Empty: {
        const DbResult<DbNothing> r = co_await engine.emptyTable(req.query, req.args);
        co_return writeReply(r, limitMs);
    }
    case Operation::Transaction: {
        const DbResult<DbNothing> r = co_await engine.runInTransaction(req.statements);
        co_return writeReply(r, limitMs);
    }
    case Operation::Check: {
        // The check has its own answer form: a check that ran and came out false is still status
        // 200, with {"result":false}. A failure status means that the check itself could not be
        // run.
        const DbResult<bool> r = co_await engine.checkDB();
        if (r.failed) {
            co_return engineFailure(r.error, limitMs);
        }
        co_return Reply::json(200, QJsonObject{{QStringLiteral("result"), r.value}});
    }
    }
    co_return Reply::error(500, QStringLiteral("Unknown operation"));
}

// Client tills' statements in order of arrival, one at a time; one whose client has gone before
// its turn is dropped unrun.
struct StatementQueue {
    struct Item {
        StatementRequest request;
        Channel channel;
    };
    std::deque<Item> items;
    // True from the moment a drain is started until it finds the queue empty; it keeps a second
    // drain from running statements side by side.
    bool draining = false;
    // Kept here as well as in the server, because a drain can outlive the server object that
    // filled the queue.
    qint64 limitMs = 0;
};

bool stillWaiting(const Channel& channel)
{
    return channel.socket && channel.socket->state() == QAbstractSocket::ConnectedState;
}

// Holds its own reference to the queue, so deleting the server in the middle of a statement leaves
// the loop valid. Its sockets are then gone, and the remaining items are dropped one after the
// other by the check below.
QCoro::Task<void> drainStatements(std::shared_ptr<StatementQueue> queue)
{
    while (!queue->items.empty()) {
        // The item is taken out before the wait, so statements arriving meanwhile are appended
        // behind it, and the loop test sees them on its next round.
        StatementQueue::Item next = std::move(queue->items.front());
        queue->items.pop_front();
        if (!stillWaiting(next.channel)) {
            // A dropped statement never reaches deliver(), so the gate has to be told here
            // instead.
            LanGate::answered(next.channel.socket.data());
            qInfo().noquote() << "🔵 [SERVER] Dropped a statement whose client till hung up";
            continue;
        }
        const qint64 limit = queue->limitMs;
        const Reply reply = co_await runStatement(next.request, limit);
        deliver(next.channel, reply);
    }
    // Nothing is awaited between finding the queue empty and clearing the flag, so a statement
    // queued from the same event loop cannot slip in between and be left without a drain.
    queue->draining = false;
}

// Starts a drain when none is running; otherwise the running one will reach the new item. With A
// running and B queued, adding C only appends it, and C runs after B.
void enqueueStatement(const std::shared_ptr<StatementQueue>& queue, StatementRequest request,
                      const Channel& channel)
{
    queue->items.push_back(StatementQueue::Item{std::move(request), channel});
    if (!queue->draining) {
        // Set before the drain starts, because the coroutine may run its first steps inside the
        // call; setting it afterwards could overwrite the false of a drain that had already
        // finished.
        queue->draining = true;
        // The lambda is not a coroutine itself: it passes the pointer by value into
        // drainStatements(), whose frame then owns it.
        diagnostics::safeRun([queue] { return drainStatements(queue); });
    }
}

// One paired till per installation: "install_id=terminal_id".
QCoro::Task<Reply> registerTill(QString terminalId, QString installId, QString ownId)
{
    const Reply taken = Reply::error(409, QStringLiteral("Till id already in use"));
    if (ownId == terminalId) {
        co_return taken;
    }
    PreferenceStore& prefs = platform::preferences();
    QStringList entries =
        prefs.getStringList(DatabaseServer::kPairedTillsKey).value_or(QStringList());
    const QString mine = installId + QLatin1Char('=');
    for (const QString& entry : entries) {
        // Entries of the same installation are skipped, so a till does not collide with itself.
        // For "abc=07B", section('=', 1) gives "07B", the part after the first equals sign.
        if (!entry.startsWith(mine) && entry.section(QLatin1Char('='), 1) == terminalId) {
            co_return taken;
        }
    }
    // The old entry is removed before the new one is added, so pairing again as 08C turns
    // "abc=07B" into "abc=08C" and does not leave both.
    entries.removeIf([&mine](const QString& e) { return e.startsWith(mine); });
    entries.append(mine + terminalId);
    const QString key = DatabaseServer::kPairedTillsKey;
    const bool saved = co_await prefs.setStringList(key, entries);
    if (!saved) {
        co_return Reply::error(500, QStringLiteral("Could not save the paired till"));
    }
    co_return Reply::json(200, QJsonObject{{QStringLiteral("success"), true}});
}

// Joins a task that yields a reply to the channel waiting for it. The channel is a copy held by
// the frame, and deliver() copes with a socket that closed in the meantime.
QCoro::Task<void> answerLater(QCoro::Task<Reply> work, Channel channel)
{
    const Reply reply = co_await std::move(work);
    deliver(channel, reply);
}

// A JSON number that is whole binds as an integer; only scalars may be bound.
std::optional<QVariant> boundValue(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QVariant();
    case QJsonValue::Bool:
        return QVariant(v.toBool());
    case QJsonValue::String:
        return QVariant(v.toString());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // The bound is 2 to the power of 53; above it a double can no longer hold every whole
        // number. So 5.0 binds as the integer 5, while 5.5 and 1e300 stay doubles. The finite test
        // comes first, as converting infinity to an integer is undefined.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0) {
            return QVariant(qlonglong(d));
        }
        return QVariant(d);
    }
    default:
        return std::nullopt;
    }
}

// Uses the charset named in Content-Type, quoted or not: charset="ISO-8859-1" captures ISO-8859-1.
// A missing charset, or one that QStringDecoder does not know, falls back to UTF-8.
QString decodedBody(const QHttpServerRequest& request)
{
    const QByteArray type = request.value("Content-Type");
    static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charsetRe.match(QString::fromLatin1(type));
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(request.body());
        }
    }
    return QString::fromUtf8(request.body());
}

// Header names are compared without regard to case, as HTTP requires. The first match wins, and an
// absent header gives an empty array, which tokenMatches() refuses.
QByteArray headerValue(const QHttpServerRequest& request, const QByteArray& name)
{
    const QByteArray wanted = name.toLower();
    for (const auto& [key, value] : request.headers()) {
        if (key.toLower() == wanted) {
            return value;
        }
    }
    return {};
}

bool wantsClose(const QHttpServerRequest& request)
{
    // A substring test, because Connection may hold a list such as "close, TE".
    return headerValue(request, "Connection").toLower().contains("close");
}

QString lanAddressToReport()
{
    // An address supplied by the platform layer takes precedence; the interface scan, which may
    // end in "localhost", is used when there is none or it is empty.
    const std::optional<QString> configured = platform::networkInfo().localIPv4();
    if (configured && !configured->isEmpty()) {
        return *configured;
    }
    return DatabaseServer::_getLocalIPAddress();
}

// Shared by the gate and the router, so a client gets the same 401 body whichever of them refuses
// it.
QJsonObject missingTokenBody()
{
    return QJsonObject{
        {QStringLiteral("error"), QStringLiteral("Missing or invalid access token")},
        {QStringLiteral("hint"),
         QStringLiteral("Enter the token shown in Database Settings on the server till.")}};
}

class LanHttpServer final : public QAbstractHttpServer {
public:
    LanHttpServer(QByteArray token, QString ownTillId, LanLimits limits)
        : m_token(std::move(token)), m_ownTillId(std::move(ownTillId)), m_limits(limits),
          m_queue(std::make_shared<StatementQueue>())
    {
        m_queue->limitMs = limits.statementMs;
    }

    // Filled in by startServer() once the port is bound, since the entries contain the real port.
    // The pairing proof signs this same list.
    QStringList addresses;
    const LanLimits& limits() const { return m_limits; }
    // The gate's verdict on a request head: only the open routes go without the token.
    std::optional<LanGate::Refusal> admit(const QByteArray& path,
                                          const LanGate::Headers& headers) const
    {
        // The gate passes the path with its leading slash, whereas route() strips it, hence the
        // "/" added here. A route meant to be open must be listed in both places, or one of the
        // two checks will still ask for the token.
        if (path == "/" + kHealthPath.toLatin1() || path == "/" + kProofPath.toLatin1()) {
            return std::nullopt;
        }
        const QByteArray wanted = ServerLinkConfig::kTokenHeader.toLower();
        QByteArray given;
        for (const auto& [name, value] : headers) {
            if (name.toLower() == wanted) {
                // The loop does not stop at a match, so the last header of that name counts.
                given = value;
            }
        }
        if (DatabaseServer::tokenMatches(given, m_token)) {
            return std::nullopt;
        }
        qWarning().noquote() << "🔒 [SERVER] Refused a request without a valid access token";
        return LanGate::Refusal{401,
                                QJsonDocument(missingTokenBody()).toJson(QJsonDocument::Compact)};
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    // The answer when it is known at once; none when a task will answer.
    std::optional<Reply> route(const QHttpServerRequest& request, const Channel& channel);
    std::optional<Reply> statementRoute(Operation op, const QHttpServerRequest& request,
                                        const Channel& channel);
    std::optional<Reply> transactionRoute(const QHttpServerRequest& request,
                                          const Channel& channel);
    Reply proof(const QHttpServerRequest& request, QTcpSocket* socket) const;

    QByteArray m_token;
    // The server till's own id, taken at start: no client till may use it.
    QString m_ownTillId;
    LanLimits m_limits;
    std::shared_ptr<StatementQueue> m_queue;
};

// On nullopt, *failure holds the answer to send; on success it is left untouched. Valid JSON that
// is not an object, such as [1,2], is refused too.
std::optional<QJsonObject> bodyObject(const QHttpServerRequest& request, Reply* failure)
{
    QJsonParseError parseError;
    // QJsonDocument reads UTF-8, so a body sent in another charset is first decoded to text and
    // then encoded again.
    const QJsonDocument doc = QJsonDocument::fromJson(decodedBody(request).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *failure = Reply::error(500, parseError.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *failure = Reply::error(500, QStringLiteral("The request body is not a JSON object"));
        return std::nullopt;
    }
    return doc.object();
}

// Returns true in every case, because the request is answered here or later by a task holding a
// copy of the channel. The catch covers what is thrown while routing and delivering, which becomes
// a 500.
bool LanHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Channel channel{std::make_shared<QHttpServerResponder>(makeResponder(request, socket)),
                    QPointer<QTcpSocket>(socket), wantsClose(request)};
    try {
        if (std::optional<Reply> now = route(request, channel)) {
            deliver(channel, *now);
        }
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        qWarning().noquote() << "❌ Server error: " + text;
        deliver(channel, Reply::error(500, text));
    }
    return true;
}

// The checks run in a fixed order: token, body size, path, then method. An unknown path therefore
// gets 404 whatever its method, and a request without a token gets 401 before it can learn whether
// a path exists. Health answers to all methods.
std::optional<Reply> LanHttpServer::route(const QHttpServerRequest& request, const Channel& channel)
{
    // "/api/health" becomes "api/health", the form in which the route names are kept.
    const QString path = request.url().path().mid(1);
    const bool open = path == kHealthPath || path == kProofPath;
    if (!open && !DatabaseServer::tokenMatches(headerValue(request, ServerLinkConfig::kTokenHeader),
                                               m_token)) {
        return Reply::json(401, missingTokenBody());
    }
    if (request.body().size() > m_limits.maxBodyBytes) {
        return Reply::error(413, QStringLiteral("Request body too large"));
    }
    if (path == kHealthPath) {
        const QString now = platform::clock().now().toLocalTime().toString(Qt::ISODateWithMs);
        return Reply::json(200,
                           QJsonObject{{QStringLiteral("status"), QStringLiteral("healthy")},
                                       {QStringLiteral("timestamp"), now},
                                       {QStringLiteral("server"), DatabaseServer::kServerName}});
    }
    static const QList<std::pair<QString, Operation>> statements = {
        {QStringLiteral("api/getDataTable"), Operation::DataTable},
        {QStringLiteral("api/getTextTable"), Operation::TextTable},
        {QStringLiteral("api/insertToDB"), Operation::Insert},
        {QStringLiteral("api/updateTable"), Operation::Update},
        {QStringLiteral("api/emptyTable"), Operation::Empty}};
    for (const auto& [name, op] : statements) {
        if (path == name) {
            return statementRoute(op, request, channel);
        }
    }
    if (path == QLatin1String("api/transaction")) {
        return transactionRoute(request, channel);
    }
    const bool known = path == QLatin1String("api/checkDB") || path == kProofPath ||
                       path == QLatin1String("api/registerTill");
    if (!known) {
        return Reply::text(404, "Endpoint not found");
    }
    if (request.method() != QHttpServerRequest::Method::Post) {
        return Reply::text(405, "Method not allowed");
    }
    if (path == QLatin1String("api/checkDB")) {
        // The check waits its turn in the same queue as the statements, so its answer can be
        // delayed by those ahead of it. Its body is not read.
        enqueueStatement(m_queue, StatementRequest{Operation::Check, {}, {}, {}}, channel);
        return std::nullopt;
    }
    if (path == kProofPath) {
        return proof(request, channel.socket.data());
    }
    Reply failure;
    const std::optional<QJsonObject> body = bodyObject(request, &failure);
    if (!body) {
        return failure;
    }
    const QString terminalId = body->value(QStringLiteral("terminal_id")).toString();
    const QString installId = body->value(QStringLiteral("install_id")).toString();
    static const QRegularExpression idShape(QStringLiteral("^[0-9A-Z]{3}$"));
    // toString() gives an empty string for a field that is missing or not text, and that fails the
    // shape test, so such bodies end in the 400 below.
    if (!idShape.match(terminalId).hasMatch() || !ServerLinkConfig::isTokenShaped(installId)) {
        return Reply::error(400, QStringLiteral("terminal_id and install_id are required"));
    }
    // The ids are captured by value, the server till's own included, because the server may be
    // deleted while the preference is still being saved.
    diagnostics::safeRun([channel, terminalId, installId, own = m_ownTillId] {
        return answerLater(registerTill(terminalId, installId, own), channel);
    });
    return std::nullopt;
}

// The JSON object a statement route was posted; none with the answer to give otherwise.
std::optional<QJsonObject> postedObject(const QHttpServerRequest& request, Reply* failure)
{
    if (request.method() != QHttpServerRequest::Method::Post) {
        *failure = Reply::text(405, "Method not allowed");
        return std::nullopt;
    }
    return bodyObject(request, failure);
}

// One statement of a body: `query` (text) and `args` (scalars); the refusal, or none.
std::optional<Reply> readStatement(const QJsonObject& body, QString* query, QVariantList* args)
{
    const QJsonValue q = body.value(QStringLiteral("query"));
    if (q.isUndefined() || q.isNull() || (q.isString() && q.toString().isEmpty())) {
        return Reply::error(400, QStringLiteral("Query parameter is required"));
    }
    if (!q.isString()) {
        return Reply::error(500, QStringLiteral("query must be text"));
    }
    *query = q.toString();
    const QJsonValue list = body.value(QStringLiteral("args"));
    // A missing or null "args" is accepted as an empty list, for statements without placeholders.
    if (!list.isUndefined() && !list.isNull()) {
        if (!list.isArray()) {
            return Reply::error(400, QStringLiteral("args must be a list of values"));
        }
        for (const QJsonValue& v : list.toArray()) {
            const std::optional<QVariant> bound = boundValue(v);
            if (!bound) {
                return Reply::error(400, QStringLiteral("args may hold only numbers, text, "
                                                        "true, false or null"));
            }
            args->append(*bound);
        }
    }
    return std::nullopt;
}

// A list of statements run as one transaction, which the route opens and ends itself.
std::optional<Reply> LanHttpServer::transactionRoute(const QHttpServerRequest& request,
                                                     const Channel& channel)
{
    Reply failure;
    const std::optional<QJsonObject> body = postedObject(request, &failure);
    if (!body) {
        return failure;
    }
    const QJsonValue list = body->value(QStringLiteral("statements"));
    if (!list.isArray()) {
        return Reply::error(400, QStringLiteral("statements must be a list"));
    }
    StatementRequest req{Operation::Transaction, {}, {}, {}};
    // The whole list is read before anything is queued, so one malformed statement refuses the
    // request with none of them run.
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject()) {
            return Reply::error(400, QStringLiteral("each statement must be an object"));
        }
        DbStatement st;
        if (std::optional<Reply> refused = readStatement(item.toObject(), &st.sql, &st.args)) {
            return refused;
        }
        req.statements.append(std::move(st));
    }
    // The list goes in as a single queue item, so no other till's statement from this queue can
    // run between its parts.
    enqueueStatement(m_queue, std::move(req), channel);
    return std::nullopt;
}

std::optional<Reply> LanHttpServer::statementRoute(Operation op, const QHttpServerRequest& request,
                                                   const Channel& channel)
{
    Reply failure;
    const std::optional<QJsonObject> body = postedObject(request, &failure);
    if (!body) {
        return failure;
    }
    StatementRequest req{op, {}, {}, {}};
    if (std::optional<Reply> refused = readStatement(*body, &req.query, &req.args)) {
        return refused;
    }
    enqueueStatement(m_queue, std::move(req), channel);
    return std::nullopt;
}

// Lets a till that knows the token check that this server knows it too, without the token being
// sent. The MAC covers the till's nonce, the listening addresses and the certificate of this
// connection, so an old answer does not fit a new nonce.
Reply LanHttpServer::proof(const QHttpServerRequest& request, QTcpSocket* socket) const
{
    // The certificate this very connection was encrypted with, so a relay that terminates TLS
    // with its own cannot pass the proof along.
    const auto* tls = qobject_cast<QSslSocket*>(socket);
    const QString certificate =
        tls ? LanTls::fingerprint(tls->sslConfiguration().localCertificate()) : QString();
    if (certificate.isEmpty()) {
        return Reply::error(500, QStringLiteral("The connection is not encrypted"));
    }
    Reply failure;
    const std::optional<QJsonObject> body = bodyObject(request, &failure);
    if (!body) {
        return failure;
    }
    const QString nonce = body->value(QStringLiteral("nonce")).toString();
    if (!ServerLinkConfig::isTokenShaped(nonce)) {
        return Reply::error(400, QStringLiteral("nonce must be 22 base64url characters"));
    }
    QJsonArray list;
    for (const QString& a : addresses) {
        list.append(a);
    }
    const QString mac =
        DatabaseServer::proofMac(QString::fromUtf8(m_token), nonce, addresses, certificate);
    return Reply::json(
        200, QJsonObject{{QStringLiteral("addresses"), list}, {QStringLiteral("mac"), mac}});
}

} // namespace

struct DatabaseServer::State {
    // Null means stopped; isRunning() looks at nothing else.
    QPointer<LanHttpServer> http;
    int port = 0;
    QString address;
    QString fingerprint;
};

namespace {

DatabaseServer::State& serverState()
{
    static DatabaseServer::State state;
    // A static initialised by a lambda registers the reset hook once, on the first call. The hook
    // calls serverState() again, so it must not run during registration, while this static is
    // still being initialised.
    static const bool hooked = [] {
        platform::onReset([] {
            delete serverState().http.data();
            serverState() = DatabaseServer::State{};
        });
        return true;
    }();
    (void)hooked;
    return state;
}

QStringList listenedAddresses(const QHostAddress& bound, int port, const QString& reported)
{
    QStringList out;
    auto add = [&out, port](const QString& host) {
        const QString entry = host + QLatin1Char(':') + QString::number(port);
        if (!out.contains(entry)) {
            out.append(entry);
        }
    };
    if (bound == QHostAddress::AnyIPv4 || bound == QHostAddress::Any) {
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                add(a.toString());
            }
        }
    } else {
        add(bound.toString());
    }
    add(reported);
    return out;
}

} // namespace

LanLimits DatabaseServer::storedLimits()
{
    const PreferenceStore& prefs = platform::preferences();
    const LanLimits defaults;
    LanLimits limits;
    limits.maxBodyBytes = prefs.getInt(kMaxBodyBytesKey).value_or(defaults.maxBodyBytes);
    limits.maxConnections = int(prefs.getInt(kMaxConnectionsKey).value_or(defaults.maxConnections));
    const double seconds =
        prefs.getDouble(kStatementSecondsKey).value_or(double(defaults.statementMs) / 1000.0);
    // Stored in seconds and used in milliseconds: 2.5 becomes 2500. A tiny figure such as 0.0004
    // is cut to 0 and so falls back to the default below.
    limits.statementMs = qint64(seconds * 1000.0);
    // A limit that is not a positive figure keeps its default.
    if (limits.maxBodyBytes <= 0) {
        limits.maxBodyBytes = defaults.maxBodyBytes;
    }
    if (limits.maxConnections <= 0) {
        limits.maxConnections = defaults.maxConnections;
    }
    if (limits.statementMs <= 0) {
        limits.statementMs = defaults.statementMs;
    }
    return limits;
}

LanLimits DatabaseServer::limits() const
{
    // A running server keeps the limits it was started with; changed preferences show here, and
    // take effect, after the next start.
    return isRunning() ? serverState().http->limits() : storedLimits();
}

int DatabaseServer::peakConnections() const
{
    if (!isRunning() || serverState().http->servers().isEmpty()) {
        return 0;
    }
    // The HTTP server lists the gate that startServer() bound to it as a plain QTcpServer, so a
    // cast is needed to reach the gate's own counter.
    const auto* gate = dynamic_cast<const LanGate*>(serverState().http->servers().first());
    return gate ? gate->peakConnections() : 0;
}

DatabaseServer& DatabaseServer::instance()
{
    static DatabaseServer server;
    return server;
}

bool DatabaseServer::isRunning() const
{
    return !serverState().http.isNull();
}

int DatabaseServer::port() const
{
    return isRunning() ? serverState().port : 0;
}

QStringList DatabaseServer::listenAddresses() const
{
    return isRunning() ? serverState().http->addresses : QStringList();
}

QString DatabaseServer::certificateFingerprint() const
{
    return isRunning() ? serverState().fingerprint : QString();
}

// If no new identity can be made, a running server is left as it was. False can also mean that the
// certificate was renewed but the restart failed, in which case the server is stopped.
QCoro::Task<bool> DatabaseServer::renewCertificate()
{
    const LanTls::IdentityResult made = co_await LanTls::renewIdentity();
    if (!made.identity) {
        qWarning().noquote() << "❌ Could not renew the database server's certificate: " +
                                    made.error;
        co_return false;
    }
    qInfo().noquote() << "🔐 [SERVER] Certificate renewed: every client till must be paired again";
    if (isRunning()) {
        // The running port is read before startServer() clears the state. The restart is needed
        // because the gate was given the old certificate when it was built.
        const int running = serverState().port;
        const std::optional<QString> restarted = co_await startServer(running);
        co_return restarted.has_value();
    }
    co_return true;
}

QString DatabaseServer::reportedAddress() const
{
    return isRunning() ? serverState().address : QString();
}

// Returns the reported "host:port", or none on failure. The old server is stopped before anything
// is checked, so a failed start leaves no server running. The shared state is filled in only after
// listening has succeeded.
QCoro::Task<std::optional<QString>> DatabaseServer::startServer(std::optional<int> port)
{
    co_await stopServer();
    const PreferenceStore& prefs = platform::preferences();
    const int wanted = port.value_or(int(prefs.getInt(kPortKey).value_or(kDefaultPort)));
    const QString bindText = prefs.getString(kBindAddressKey).value_or(kDefaultBindAddress);
    auto fail = [](const QString& why) {
        qWarning().noquote() << "❌ Failed to start database server: " + why;
        return std::optional<QString>();
    };
    // Checked before the cast to quint16 below, where 65536 would wrap round to 0. Port 0 is
    // allowed and lets the system choose a free port.
    if (wanted < 0 || wanted > 65535) {
        co_return fail(QStringLiteral("invalid port %1").arg(wanted));
    }
    const QHostAddress bindAddress(bindText);
    // QHostAddress parses numeric addresses and does not look names up, so a host name ends up
    // null and is refused here, as is an IPv6 address.
    if (bindAddress.isNull() || bindAddress.protocol() != QAbstractSocket::IPv4Protocol) {
        co_return fail(QStringLiteral("invalid bind address %1").arg(bindText));
    }
    LocalDbEngine engine;
    // The database is opened before the port, so a database that cannot be opened stops the start
    // instead of failing on the first client's statement.
    const DbResult<LocalDbHandle> db = co_await engine.getDB();
    if (db.failed) {
        co_return fail(db.error);
    }
    const LanTls::IdentityResult tls = co_await LanTls::ensureIdentity();
    if (!tls.identity) {
        if (tls.error == LanTls::kLockedText) {
            qWarning().noquote() << LanTls::kLockedText;
        }
        co_return fail(tls.error);
    }
    const std::optional<QString> token = co_await ServerLinkConfig::ensureToken();
    if (!token) {
        co_return fail(QStringLiteral("the access token could not be stored"));
    }
    const std::optional<QString> ownId = co_await TerminalIdentity::id();
    const QString reported = lanAddressToReport();
    const LanLimits limits = storedLimits();
    // If the server till has no id yet, the empty string is passed. It cannot equal a registered
    // id, since those must match the three-character shape.
    auto* http = new LanHttpServer(token->toUtf8(), ownId.value_or(QString()), limits);
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(tls.identity->certificate);
    serving.setPrivateKey(tls.identity->key);
    serving.setProtocol(QSsl::TlsV1_2OrLater);
    serving.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Client tills present no certificate: no authority list is loaded for each connection.
    serving.setCaCertificates({});
    // The gate encrypts each connection and reads every request's head before its body.
    LanGate::Admit admit = [http](const QByteArray& path, const LanGate::Headers& headers) {
        return http->admit(path, headers);
    };
    auto* gate = new LanGate(serving, limits, std::move(admit), http);
    if (!gate->listen(bindAddress, quint16(wanted))) {
        // The error text is copied before the server is deleted; the shared state has not been
        // touched yet, so nothing else needs undoing.
        const QString why = gate->errorString();
        delete http;
        co_return fail(why);
    }
    http->bind(gate);
    // Read back from the gate because it differs from the wanted port when that was 0.
    const quint16 bound = gate->serverPort();
    http->addresses = listenedAddresses(bindAddress, bound, reported);
    State& s = serverState();
    s.http = http;
    s.port = bound;
    s.fingerprint = tls.identity->fingerprint;
    const QString address = reported + QLatin1Char(':') + QString::number(bound);
    s.address = address;
    qInfo().noquote() << "🟢 Database server started on https://" + address;
    if (bindAddress == QHostAddress::AnyIPv4) {
        qInfo().noquote() << "🌐 [SERVER] Listening on every address of this computer: " +
                                 http->addresses.join(QStringLiteral(", "));
    }
    PreferenceStore& store = platform::preferences();
    const QString key = kRunningKey;
    // Remembers that the server is on. The result of saving is ignored: the server is already
    // listening, so a failed write does not turn the start into a failure.
    const bool saved = co_await store.setBool(key, true);
    (void)saved;
    co_return address;
}

// Does nothing when no server is running, and then leaves the stored running flag as it is.
QCoro::Task<void> DatabaseServer::stopServer()
{
    State& s = serverState();
    if (!s.http) {
        co_return;
    }
    // Open sockets go with it; answers still being worked out find theirs gone.
    delete s.http.data();
    s = State{};
    qInfo().noquote() << "🔴 Database server stopped";
    const QString key = kRunningKey;
    const bool saved = co_await platform::preferences().setBool(key, false);
    (void)saved;
}

QString DatabaseServer::_getLocalIPAddress()
{
    static const QStringList virtualNames = {
        QStringLiteral("vmware"), QStringLiteral("virtualbox"), QStringLiteral("vbox"),
        QStringLiteral("docker"), QStringLiteral("hyper-v"),    QStringLiteral("tap"),
        QStringLiteral("tun")};
    static const QStringList physicalNames = {
        QStringLiteral("ethernet"), QStringLiteral("en0"),     QStringLiteral("en1"),
        QStringLiteral("eth0"),     QStringLiteral("eth1"),    QStringLiteral("wlan"),
        QStringLiteral("wifi"),     QStringLiteral("wireless")};
    auto containsAny = [](const QString& name, const QStringList& parts) {
        for (const QString& p : parts) {
            if (name.contains(p)) {
                return true;
            }
        }
        return false;
    };
    QStringList first;
    QStringList second;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const QString name = iface.name().toLower();
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback()) {
                continue;
            }
            const QString address = ip.toString();
            // An address counts as virtual by interface name or by prefix, so one starting with
            // "172." is put second even on a physical card.
            const bool isVirtual = containsAny(name, virtualNames) ||
                                   address.startsWith(QLatin1String("172.")) ||
                                   address.startsWith(QLatin1String("192.168.99.")) ||
                                   address.startsWith(QLatin1String("192.168.128."));
            // Used in the log line only; the choice between the two lists rests on isVirtual.
            const bool isPhysical = containsAny(name, physicalNames);
            auto yesNo = [](bool b) {
                return b ? QStringLiteral("true") : QStringLiteral("false");
            };
            qInfo().noquote() << "🔍 [SERVER] Found interface: " + iface.name() + " -> " + address +
                                     " (Physical: " + yesNo(isPhysical) +
                                     ", Virtual: " + yesNo(isVirtual) + ")";
            (isVirtual ? second : first).append(address);
        }
    }
    if (!first.isEmpty()) {
        qInfo().noquote() << "✅ [SERVER] Selected physical network IP: " + first.first();
        return first.first();
    }
    if (!second.isEmpty()) {
        qInfo().noquote() << "⚠️ [SERVER] No physical network found, using virtual IP: " +
                                 second.first();
        return second.first();
    }
    qInfo().noquote() << "⚠️ [SERVER] Falling back to localhost";
    return QStringLiteral("localhost");
}

bool DatabaseServer::tokenMatches(const QByteArray& given, const QByteArray& expected)
{
    // Without this, an empty given token would equal an empty expected one and be let in.
    if (expected.isEmpty()) {
        return false;
    }
    // Every byte of the longer text is visited, whatever the inputs.
    const qsizetype n = std::max(given.size(), expected.size());
    // A difference in length is recorded at the start because missing bytes are read as 0 below:
    // "ab" and "ab" followed by a zero byte would otherwise compare as equal.
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        const auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        // Differences are gathered with OR and there is no early return, so the time taken does
        // not tell how many leading bytes were right.
        diff |= unsigned(a ^ b);
    }
    return diff == 0;
}

QString DatabaseServer::proofMac(const QString& token, const QString& nonce,
                                 const QStringList& addresses, const QString& certificate)
{
    // The message has the form pair|nonce|host:port,host:port|fingerprint. Whoever checks the MAC
    // must build the same bytes, so a change to the separators, the order or the prefix makes
    // existing clients' checks fail.
    const QByteArray message = (QStringLiteral("pair|") + nonce + QLatin1Char('|') +
                                addresses.join(QLatin1Char(',')) + QLatin1Char('|') + certificate)
                                   .toUtf8();
    // HMAC-SHA256 with the token as its key, written as 64 lowercase hex digits.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message, token.toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}
