/*
 * Keeps one card-terminal connection in a process-wide record and shares it between callers.
 * ensure() hands out a live connection to the same address, or runs connectLink, which tears down
 * the old link, opens a socket and lets attach() forward its signals to long-lived channels, so
 * subscribers stay attached across reconnects. Dropping, replacing, reserving and a failed
 * keep-alive all go through teardown(). As a fresh connect also clears the transaction mark that
 * way, beginTransaction() belongs after ensure() has returned. Keep-alive is started by
 * endTransaction() and stopped by beginTransaction().
 */
#include "functions/global_terminal_link.h"

#include "functions/terminal_frames.h"
#include "functions/terminal_plus.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/shared_flight.h"
#include "support/diag_counters.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include <exception>

namespace {

// The requested address is the last one ensure() took on, the connected address the last one that
// opened; they differ while the link moves to another terminal and after a failed connect.
struct LinkFields {
    std::shared_ptr<TerminalConnection> connection;
    QList<QMetaObject::Connection> dataSubscription;
    QList<QMetaObject::Connection> stateSubscription;
    int keepAliveTimer = 0;
    bool inTransaction = false;
    QString requestedHost;
    int requestedPort = 0;
    QString connectedHost;
    int connectedPort = 0;
    bool hasConnectedAddress = false;
    SharedFlight connectFlight;
    quint64 flightId = 0;
    // Holds its own reference and is not cleared by teardown(), so it can outlast the link's use
    // of that connection. ensure() compares it with `connection` before handing it out.
    std::shared_ptr<TerminalConnection> flightResult;
    bool exclusive = false;
};

LinkFields& link()
{
    static LinkFields f;
    return f;
}

TerminalLinkChannels& channels()
{
    static auto* c = new TerminalLinkChannels; // lives as long as the process
    return *c;
}

QString fieldText(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return QStringLiteral("null");
    }
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return v.toString();
}

// Joins the pairs in list order, e.g. live=true and connected_to unset give {live: true,
// connected_to: null}.
QString pairsText(const QList<QPair<QString, QVariant>>& fields)
{
    QStringList parts;
    for (const auto& [key, value] : fields) {
        parts << key + QStringLiteral(": ") + fieldText(value);
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The flags are read at the moment of the call, so a line logged before teardown() still shows the
// state being left behind.
void logLink(const QString& event, const QList<QPair<QString, QVariant>>& fields = {})
{
    const LinkFields& f = link();
    QString line = QStringLiteral("[TERMINAL_LINK] ") + event +
                   QStringLiteral(" live=") + fieldText(GlobalTerminalLink::isLive()) +
                   QStringLiteral(" inTx=") + fieldText(f.inTransaction) +
                   QStringLiteral(" exclusive=") + fieldText(f.exclusive);
    if (!fields.isEmpty()) {
        line += QLatin1Char(' ') + pairsText(fields);
    }
    qInfo().noquote() << line;
}

// A connection may be let go from inside one of its own signals: it is freed on a later turn.
void releaseLater(std::shared_ptr<TerminalConnection> connection)
{
    if (!connection) {
        return;
    }
    // The queued lambda owns the reference until the event loop runs it. Callers that got the
    // connection from ensure() may keep it alive longer.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [c = std::move(connection)]() mutable { c.reset(); },
        Qt::QueuedConnection);
}

void stopKeepAlive()
{
    LinkFields& f = link();
    if (f.keepAliveTimer) {
        platform::clock().cancel(f.keepAliveTimer);
        f.keepAliveTimer = 0;
    }
}

// Works with no connection too, so it can be called at any time. It also cancels the keep-alive
// and clears the transaction mark, and leaves the requested address alone.
void teardown()
{
    LinkFields& f = link();
    stopKeepAlive();
    f.inTransaction = false;
    // Unsubscribing comes before close(), so a close made here sends no state change or stream end
    // to the channels.
    for (const QMetaObject::Connection& c : std::as_const(f.dataSubscription)) {
        QObject::disconnect(c);
    }
    f.dataSubscription.clear();
    for (const QMetaObject::Connection& c : std::as_const(f.stateSubscription)) {
        QObject::disconnect(c);
    }
    f.stateSubscription.clear();
    // Emptied before close() is called, so anything that runs during the close already finds the
    // link not live.
    std::shared_ptr<TerminalConnection> connection = std::exchange(f.connection, nullptr);
    f.connectedHost.clear();
    f.connectedPort = 0;
    f.hasConnectedAddress = false;
    if (connection) {
        connection->close(); // flushes; errors ignored, the close is not awaited
        releaseLater(std::move(connection));
    }
}

void armKeepAlive();

void keepAliveTick()
{
    LinkFields& f = link();
    // The timer is single-shot and has fired, so its id is spent; it is cleared before a new one
    // is stored.
    f.keepAliveTimer = 0;
    // Re-armed ahead of the checks, so a tick skipped for a transaction, a reservation or a
    // missing connection does not end the cycle. If the send below throws, teardown() cancels this
    // new timer.
    armKeepAlive(); // periodic
    if (f.inTransaction || f.exclusive) {
        return;
    }
    if (!f.connection || !f.connection->isConnected()) {
        return;
    }
    try {
        f.connection->send(terminal_frames::keepAliveFrame());
        logLink(QStringLiteral("keepalive_sent"));
    } catch (const std::exception& e) {
        logLink(QStringLiteral("keepalive_failed"), {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
        teardown();
    }
}

void armKeepAlive()
{
    link().keepAliveTimer =
        platform::clock().singleShot(GlobalTerminalLink::kKeepAliveEvery, nullptr, &keepAliveTick);
}

void startKeepAlive()
{
    const LinkFields& f = link();
    const QString host = f.hasConnectedAddress ? f.connectedHost : f.requestedHost;
    if (TerminalPlus::isLoopback(host)) {
        return; // a terminal on this device gets no keep-alive
    }
    // Cancels a running timer first, so repeated calls never leave two cycles going.
    stopKeepAlive();
    armKeepAlive();
}

// Subscribes the channels to a new connection. The handles go into the two lists so that
// teardown() can undo them; connectLink empties those lists through teardown() before coming here.
void attach(const std::shared_ptr<TerminalConnection>& connection)
{
    LinkFields& f = link();
    TerminalConnection* c = connection.get();
    TerminalLinkChannels* ch = &channels();
    f.dataSubscription << QObject::connect(c, &TerminalConnection::textReceived, ch,
                                           &TerminalLinkChannels::textReceived);
    f.dataSubscription << QObject::connect(c, &TerminalConnection::streamError, ch,
                                           [ch](const QString& error) {
                                               logLink(QStringLiteral("stream_error"),
                                                       {{QStringLiteral("error"), error}});
                                               emit ch->textError(error);
                                           });
    f.dataSubscription << QObject::connect(c, &TerminalConnection::streamDone, ch, [ch, c] {
        LinkFields& lf = link();
        logLink(QStringLiteral("stream_done"));
        // Only the connection still held by the link is let go, so the end of an older one cannot
        // drop its successor. `c` is compared here, never dereferenced.
        if (lf.connection.get() == c) {
            releaseLater(std::exchange(lf.connection, nullptr)); // the address stays
        }
        stopKeepAlive();
        emit ch->stateChanged(TerminalLinkState::disconnected);
    });
    const auto onState = [ch](TerminalLinkState state) {
        logLink(QStringLiteral("connection_state"),
                {{QStringLiteral("state"), terminalLinkStateName(state)}});
        emit ch->stateChanged(state);
    };
    f.stateSubscription << QObject::connect(c, &TerminalConnection::stateChanged, ch, onState);
    // States collected before the subscription existed are passed through the same handler, so
    // listeners get them like later ones.
    for (TerminalLinkState s : connection->takeEarlyStates()) {
        onState(s);
    }
}

// Replaces the link with a new connection, or answers null after counting and logging the failure.
// Host and port are taken by value because they are used again after the suspension.
QCoro::Task<std::shared_ptr<TerminalConnection>> connectLink(QString host, int port)
{
    teardown();
    const TerminalConnectOutcome outcome =
        co_await TerminalSockets::open(host, port, GlobalTerminalLink::kConnectTimeout);
    if (outcome.kind == TerminalConnectOutcome::Kind::Connected) {
        LinkFields& f = link();
        f.connection = outcome.connection;
        f.connectedHost = host;
        f.connectedPort = port;
        f.hasConnectedAddress = true;
        attach(outcome.connection);
        logLink(QStringLiteral("connected"),
                {{QStringLiteral("host"), host}, {QStringLiteral("port"), port}});
        co_return outcome.connection;
    }
    const QString counter = QStringLiteral("terminal_connect_failed");
    co_await DiagCounters::bump(counter);
    if (outcome.kind == TerminalConnectOutcome::Kind::Refused) {
        logLink(QStringLiteral("connect_refused"),
                {{QStringLiteral("host"), host}, {QStringLiteral("port"), port}});
    } else {
        logLink(QStringLiteral("connect_failed"),
                {{QStringLiteral("host"), host}, {QStringLiteral("error"), outcome.error}});
    }
    co_return std::shared_ptr<TerminalConnection>();
}

const bool g_linkReset = [] {
    // The clock is replaced too, so its timer ids mean nothing now.
    platform::onReset([] {
        LinkFields& f = link();
        if (f.connection) {
            // Signals are cut before close(), so the reset itself notifies nobody.
            f.connection->disconnect();
            f.connection->close();
            releaseLater(std::move(f.connection));
        }
        // Ended before the record is replaced, so callers waiting in ensure() stop waiting;
        // flightId falling back to 0 also breaks their loop.
        f.connectFlight.end();
        f = LinkFields{};
    });
    return true;
}();

} // namespace

QCoro::Task<std::shared_ptr<TerminalConnection>> GlobalTerminalLink::ensure(QString host, int port)
{
    LinkFields& f = link();
    if (f.exclusive) {
        logLink(QStringLiteral("ensure_refused_exclusive"));
        co_return std::shared_ptr<TerminalConnection>();
    }
    f.requestedHost = host;
    f.requestedPort = port;
    if (f.connectFlight.running()) {
        // Remembers which flight is being waited for, so the loop also stops when a newer one has
        // taken its place.
        const quint64 waitedFor = f.flightId;
        // The connect is bounded by its own time limit; this only guards against a lost wake-up.
        while (link().connectFlight.running() && link().flightId == waitedFor) {
            co_await link().connectFlight.wait(std::chrono::seconds(1));
        }
        LinkFields& g = link();
        // The shared result counts only if it is still the link's connection and goes to this
        // caller's address. Otherwise, as after a failed flight or one to another port, the caller
        // goes on to the checks below.
        if (g.flightResult && g.flightResult == g.connection && g.connectedHost == host &&
            g.connectedPort == port) {
            co_return g.flightResult;
        }
    }
    {
        LinkFields& g = link();
        // Checked again because a reservation may have begun during the wait above.
        if (g.exclusive) {
            logLink(QStringLiteral("ensure_refused_exclusive"));
            co_return std::shared_ptr<TerminalConnection>();
        }
        if (g.connection && g.connection->isConnected()) {
            if (g.connectedHost == host && g.connectedPort == port) {
                logLink(QStringLiteral("reuse"));
                co_return g.connection;
            }
            logLink(QStringLiteral("address_changed"),
                    {{QStringLiteral("from"),
                      g.connectedHost + QLatin1Char(':') + QString::number(g.connectedPort)},
                     {QStringLiteral("to"), host + QLatin1Char(':') + QString::number(port)}});
        }
    }
    LinkFields& g = link();
    // Numbers the flight so that only the newest one publishes its result: if flight 4 returns
    // after flight 5 has begun, 4 no longer matches and leaves flightResult and connectFlight
    // alone, though its own caller still gets its result.
    const quint64 id = ++g.flightId;
    g.flightResult.reset();
    g.connectFlight.begin();
    std::shared_ptr<TerminalConnection> result;
    try {
        result = co_await connectLink(host, port);
    } catch (...) {
        // An exception becomes a null result, so the flight is still ended below and waiting
        // callers are released.
        result.reset();
    }
    LinkFields& h = link();
    if (h.flightId == id) {
        h.flightResult = result;
        h.connectFlight.end();
    }
    co_return result;
}

void GlobalTerminalLink::beginTransaction()
{
    link().inTransaction = true;
    stopKeepAlive();
    logLink(QStringLiteral("begin_transaction"));
}

void GlobalTerminalLink::endTransaction()
{
    link().inTransaction = false;
    logLink(QStringLiteral("end_transaction"));
    // Without a live connection no timer is started.
    if (isLive()) {
        startKeepAlive();
    }
}

QCoro::Task<void> GlobalTerminalLink::withExclusive(std::function<QCoro::Task<void>()> action)
{
    // Set before teardown(), so ensure() is already refused when the link goes down.
    link().exclusive = true;
    logLink(QStringLiteral("exclusive_begin"));
    teardown();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        // Held back until the flag is cleared, so a failing action cannot leave the link reserved.
        // An empty `action` throws inside the try and takes the same path.
        failure = std::current_exception();
    }
    link().exclusive = false;
    logLink(QStringLiteral("exclusive_end"));
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> GlobalTerminalLink::drop()
{
    logLink(QStringLiteral("drop"));
    teardown();
    co_return;
}

TerminalLinkChannels& GlobalTerminalLink::stream()
{
    return channels();
}

// The same object as stream(); the two names only tell which signals a caller is after.
TerminalLinkChannels& GlobalTerminalLink::connectionStream()
{
    return channels();
}

bool GlobalTerminalLink::isLive()
{
    const LinkFields& f = link();
    return f.connection && f.connection->isConnected();
}

bool GlobalTerminalLink::inTransaction()
{
    return link().inTransaction;
}

bool GlobalTerminalLink::isExclusive()
{
    return link().exclusive;
}

QList<QPair<QString, QVariant>> GlobalTerminalLink::debugState()
{
    const LinkFields& f = link();
    // Follows hasConnectedAddress rather than isLive(): after the terminal ends the stream, the
    // last address is still reported while "live" is false, until the next teardown().
    const QVariant connectedTo =
        f.hasConnectedAddress
            ? QVariant(f.connectedHost + QLatin1Char(':') + QString::number(f.connectedPort))
            : QVariant();
    return {
        {QStringLiteral("live"), isLive()},
        {QStringLiteral("in_transaction"), f.inTransaction},
        {QStringLiteral("exclusive"), f.exclusive},
        {QStringLiteral("keepalive_running"), f.keepAliveTimer != 0},
        {QStringLiteral("host"), f.requestedHost},
        {QStringLiteral("port"), f.requestedPort},
        {QStringLiteral("connected_to"), connectedTo},
        {QStringLiteral("terminal_plus"), TerminalPlus::flag()},
    };
}

QString GlobalTerminalLink::debugStateText()
{
    return pairsText(debugState());
}

// QJsonObject sorts its keys, so the order of debugState() is not kept here; an unset connected_to
// becomes JSON null.
QJsonObject GlobalTerminalLink::debugStateJson()
{
    QJsonObject o;
    for (const auto& [key, value] : debugState()) {
        o.insert(key, QJsonValue::fromVariant(value));
    }
    return o;
}
