/*
 * Turns each database call of a client till into one JSON POST to the server till, and the answer
 * back into a DbResult. Reads share readRows, single writes share sendWrite, and every call ends
 * in _safeRequest, which checks the address, the pinned link and the breaker, in that order,
 * before it connects. The breaker and the reporter belong to the process, not to one backend, so
 * failures seen through one facade hold back the others too. installDatabaseLink gives the manager
 * the factory that makes these backends.
 */
#include "Local_db/server_db.h"

#include "Local_db/database_server.h"
#include "Local_db/local_db.h"
#include "Local_db/server_link_config.h"
#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/reset_value.h"
#include "retail/services/pooled_http.h"
#include "services/error_reporting_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <source_location>

namespace {

ServerDB::BreakerState& breakerState()
{
    static ResetValue<ServerDB::BreakerState> state;
    return *state;
}

void reportToService(const QString& error, const QString& trace, const QString& context)
{
    ErrorReportingService::instance().reportError(error, trace, context);
}

ServerDB::Reporter& reporter()
{
    static ResetValue<ServerDB::Reporter> value(&reportToService);
    return *value;
}

// Leaves `url` alone: currentUrl sets it itself after calling this, and the other caller has just
// checked that the address is unchanged.
void closeBreaker()
{
    ServerDB::BreakerState& b = breakerState();
    b.connected = true;
    b.failureCount = 0;
    b.lastFailureMs.reset();
}

// The manager's URL now; a URL other than the one the breaker saw starts it afresh.
QString currentUrl()
{
    const QString url = LocalDbManager::instance().serverUrl();
    ServerDB::BreakerState& b = breakerState();
    // Asking for the URL can therefore change the breaker. If three failures opened it for one
    // address and the manager then adopts another, the next call finds it closed and goes out at
    // once.
    if (b.url != url) {
        closeBreaker();
        b.url = url;
    }
    return url;
}

QJsonObject statementBody(const QString& sql, const QVariantList& args)
{
    QJsonObject body{{QStringLiteral("query"), sql}};
    // Without arguments the "args" key is left out altogether rather than sent as an empty list.
    if (!args.isEmpty()) {
        QJsonArray list;
        for (const QVariant& v : args) {
            list.append(QJsonValue::fromVariant(v));
        }
        body.insert(QStringLiteral("args"), list);
    }
    return body;
}

QString failureText(const ServerDB::Answer& a)
{
    if (!a.answered) {
        return a.error;
    }
    return QStringLiteral("Server error: %1 - %2").arg(a.status).arg(QString::fromUtf8(a.body));
}

QCoro::Task<DbResult<DbRows>> readRows(QString route, QString sql, QVariantList args)
{
    const QJsonObject body = statementBody(sql, args);
    const ServerDB::Answer a = co_await ServerDB::_safeRequest(route, body);
    DbResult<DbRows> out;
    // A failed read carries its reason in `error` and an empty row list. sendWrite goes through
    // DbResult::failure instead.
    if (!a.answered || a.status != 200) {
        out.error = failureText(a);
        co_return out;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(a.body, &parseError);
    // A body that does not parse gives a null document, which is no array either, so both cases
    // end here. An empty array passes and means no rows.
    if (!doc.isArray()) {
        out.error = QStringLiteral("The server till's answer is not a list of rows");
        co_return out;
    }
    for (const QJsonValue& row : doc.array()) {
        // An element that is not an object becomes an empty map, so the row count still equals the
        // length of the list.
        out.value.append(row.toObject().toVariantMap());
    }
    co_return out;
}

// The body of a 200 is not read, so the value to hand back on success has to come from the caller.
template <typename T>
QCoro::Task<DbResult<T>> sendWrite(QString route, QString sql, QVariantList args, T onSuccess)
{
    const QJsonObject body = statementBody(sql, args);
    const ServerDB::Answer a = co_await ServerDB::_safeRequest(route, body);
    if (a.answered && a.status == 200) {
        co_return DbResult<T>::success(onSuccess);
    }
    co_return DbResult<T>::failure(failureText(a));
}

} // namespace

ServerDB::ServerDB(QString serverUrl) : m_madeFor(std::move(serverUrl)) {}

void ServerDB::setReporter(Reporter r)
{
    // An empty function brings back the default, so reporter() can be called without a check.
    reporter() = r ? std::move(r) : Reporter(&reportToService);
}

ServerDB::BreakerState ServerDB::breaker()
{
    return breakerState();
}

// Asking can change the state: once the window has passed, this closes the breaker for the trial
// request, so call it only when a request is about to go out.
bool ServerDB::_shouldAttemptConnection()
{
    BreakerState& b = breakerState();
    if (b.connected) {
        return true;
    }
    if (!b.lastFailureMs) {
        return false;
    }
    // Exactly 300,000 ms is still too early. After a failure at 1,000,000, a call at 1,300,000 is
    // refused and one at 1,300,001 goes out.
    if (platform::clock().monotonicMs() - *b.lastFailureMs <= kBreakerWindowMs) {
        return false;
    }
    b.connected = true;
    // The count starts again from 0, so after a failed trial it stands at 1 and two more failures
    // are needed to open the breaker again.
    b.failureCount = 0;
    return true;
}

void ServerDB::_handleConnectionFailure()
{
    BreakerState& b = breakerState();
    ++b.failureCount;
    // Each failure moves the time on, also one from a request that was already under way when the
    // breaker opened, so the window runs from the latest failure.
    b.lastFailureMs = platform::clock().monotonicMs();
    if (b.failureCount >= kBreakerThreshold && b.connected) {
        b.connected = false;
    }
}

QCoro::Task<ServerDB::Answer> ServerDB::_safeRequest(QString route, QJsonObject body)
{
    // Kept for the whole exchange. The manager may adopt another address during the waits below,
    // and comparing with this copy shows whether the outcome still concerns the address in use.
    const QString base = currentUrl();
    if (base.isEmpty()) {
        co_return Answer{false, 0, {}, NoServerBackend::kNoServerText};
    }
    // The token goes only over TLS to the certificate pinned at pairing; a till paired before the
    // link was encrypted sends nothing until it is paired again.
    const std::optional<QString> pin = ServerLinkConfig::pin();
    if (!ServerLinkConfig::linkIsPinned(base) || !pin) {
        // The problem is set and logged only when it is new, so a till that waits for pairing does
        // not log the same line at every statement.
        if (ServerLinkConfig::linkProblem() != ServerLinkConfig::kPairAgainText) {
            ServerLinkConfig::setLinkProblem(ServerLinkConfig::kPairAgainText);
            qWarning().noquote() << "🔒 [ServerDB] " + ServerLinkConfig::kPairAgainText;
        }
        co_return Answer{false, 0, {}, ServerLinkConfig::kPairAgainText};
    }
    // Asked after the address and pin checks, because it can use up the trial: a call refused
    // above leaves the breaker as it was.
    if (!_shouldAttemptConnection()) {
        co_return Answer{false, 0, {}, kBreakerOpenText};
    }
    HttpCall call;
    call.verb = "POST";
    call.url = QUrl(base + route);
    call.pinnedCertificate = *pin;
    call.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    const HttpHeaders auth = co_await ServerLinkConfig::authHeaders();
    call.headers.append(auth);
    call.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Reads may go again on a kept-alive connection; writes get a connection of their own.
    const bool read = route == QLatin1String("/api/getDataTable") ||
                      route == QLatin1String("/api/getTextTable") ||
                      route == QLatin1String("/api/checkDB");
    HttpAnswer reply;
    // Repeating a query changes nothing, but repeating an insert could add its row twice. A route
    // not named above, /api/transaction included, therefore goes through send().
    if (read) {
        reply = co_await PooledHttp::instance().fetch(call, kRequestTimeout);
    } else {
        reply = co_await PooledHttp::instance().send(call, kRequestTimeout);
    }
    if (reply.outcome == HttpAnswer::Outcome::Answered) {
        // A 401 leaves the breaker untouched and still counts as answered, so the caller gets the
        // status and body. Any other status, even 500, shows that the server can be reached and
        // clears the failure count.
        if (reply.status == 401) {
            qWarning().noquote() << "🔒 [ServerDB] Access token rejected by " + base +
                                        " — check the token in Database Settings.";
        } else if (currentUrl() == base) {
            closeBreaker();
        }
        // An answer means the pinned certificate was accepted, so an earlier certificate warning
        // no longer holds. Other link problems stay as they are.
        if (ServerLinkConfig::linkProblem() == ServerLinkConfig::kCertificateChangedText) {
            ServerLinkConfig::setLinkProblem(QString());
        }
        co_return Answer{true, reply.status, reply.body, {}};
    }
    if (reply.certificateRefused) {
        // Someone else answers at the server's address, or the server till's certificate was
        // renewed: nothing was sent, and the address and pin stay for the server's return.
        if (ServerLinkConfig::linkProblem() != ServerLinkConfig::kCertificateChangedText) {
            ServerLinkConfig::setLinkProblem(ServerLinkConfig::kCertificateChangedText);
            qWarning().noquote() << "🔒 [ServerDB] " + ServerLinkConfig::kCertificateChangedText;
        }
        // A refused certificate counts towards the breaker like a missing answer, but it is not
        // passed to the reporter.
        if (currentUrl() == base) {
            _handleConnectionFailure();
        }
        co_return Answer{false, 0, {}, ServerLinkConfig::kCertificateChangedText};
    }
    // A timeout, or a failure without any text, gets this sentence; 10,000 ms is shown as 10 s.
    const QString error = reply.outcome == HttpAnswer::Outcome::TimedOut || reply.error.isEmpty()
                              ? QStringLiteral("The server till at %1 did not answer within %2 s")
                                    .arg(base)
                                    .arg(kRequestTimeout.count() / 1000)
                              : reply.error;
    // A failure of an address no longer in use says nothing about the new one.
    if (currentUrl() == base) {
        _handleConnectionFailure();
        // The count already includes this failure, so the first three are reported. If four
        // requests are under way when the server goes, the fourth failure brings the count to 4
        // and stays silent.
        if (breakerState().failureCount <= kBreakerThreshold) {
            reporter()(error, diagnostics::catchSiteTrace(std::source_location::current()),
                       kReportContext);
        }
    }
    co_return Answer{false, 0, {}, error};
}

QCoro::Task<DbResult<DbRows>> ServerDB::getDataTable(QString queryForDB, QVariantList args)
{
    // The route must stay the same text that _safeRequest compares, or this read would be sent as
    // a write.
    return readRows(QStringLiteral("/api/getDataTable"), std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<DbRows>> ServerDB::getTextTable(QString queryForDB, QVariantList args)
{
    return readRows(QStringLiteral("/api/getTextTable"), std::move(queryForDB), std::move(args));
}

QCoro::Task<DbResult<std::optional<qint64>>> ServerDB::insertToDB(QString queryForDB,
                                                                  QVariantList args)
{
    // The server's row id is not passed on: success gives an empty optional.
    return sendWrite<std::optional<qint64>>(QStringLiteral("/api/insertToDB"),
                                            std::move(queryForDB), std::move(args), std::nullopt);
}

QCoro::Task<DbResult<DbNothing>> ServerDB::updateTable(QString queryForDB, QVariantList args)
{
    return sendWrite<DbNothing>(QStringLiteral("/api/updateTable"), std::move(queryForDB),
                                std::move(args), DbNothing{});
}

QCoro::Task<DbResult<DbNothing>> ServerDB::emptyTable(QString queryForDB, QVariantList args)
{
    return sendWrite<DbNothing>(QStringLiteral("/api/emptyTable"), std::move(queryForDB),
                                std::move(args), DbNothing{});
}

QCoro::Task<DbResult<DbNothing>> ServerDB::runInTransaction(QList<DbStatement> statements)
{
    QJsonArray list;
    for (const DbStatement& st : statements) {
        // Each element has the same shape as the body of a single statement, with "args" only
        // where there are some.
        list.append(statementBody(st.sql, st.args));
    }
    const QString route = QStringLiteral("/api/transaction");
    const QJsonObject body{{QStringLiteral("statements"), list}};
    const Answer a = co_await _safeRequest(route, body);
    if (a.answered && a.status == 200) {
        co_return DbResult<DbNothing>::success();
    }
    co_return DbResult<DbNothing>::failure(failureText(a));
}

QCoro::Task<DbResult<bool>> ServerDB::checkDB()
{
    const QString route = QStringLiteral("/api/checkDB");
    const QJsonObject empty;
    const Answer a = co_await _safeRequest(route, empty);
    // Starts from false, so a failed request gives false with the reason in `error`. An answer
    // whose "result" is missing or not a boolean gives false without one.
    DbResult<bool> out = DbResult<bool>::success(false);
    if (!a.answered || a.status != 200) {
        out.error = failureText(a);
        co_return out;
    }
    out.value = QJsonDocument::fromJson(a.body).object().value(QStringLiteral("result")).toBool();
    co_return out;
}

void installDatabaseLink()
{
    // Each call makes a new backend, yet all of them share the one breaker, so replacing a backend
    // does not by itself reset it.
    LocalDbManager::setClientBackendFactory(
        [](const QString& url) { return std::make_shared<ServerDB>(url); });
    LocalDbManager::setDatabaseServerStopper(
        [] { return DatabaseServer::instance().stopServer(); });
}
