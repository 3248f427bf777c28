/*
 * Opens TCP links to a payment terminal's address and wraps each in an object that turns socket
 * events into text, state, error and end signals. TerminalSockets::open checks the address, runs
 * the set dialer or dialDirect under a time limit, and builds a TerminalConnection only on a
 * connected socket. The connection keeps its first states in a list until takeEarlyStates is
 * called, and signals them from then on. Errors, the remote end's close and the socket's own
 * disconnect meet in markDone, which signals the end once.
 */
#include "functions/terminal_connection.h"

#include "Local_db/discovery_settings.h"
#include "platform/platform_services.h"
#include "utils/bounded_wait.h"
#include "utils/socket_connect.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>
#include <QTcpSocket>

#include <stdexcept>

namespace {

// Set by the product's dialer on a socket it would not dial.
constexpr const char* kRefusalProperty = "kb_terminal_refusal";

// An empty dialer means that open uses dialDirect. Being local to the function, it is built at
// first use, whatever the order of static initialisation.
TerminalSockets::Dialer& terminalDialer()
{
    static TerminalSockets::Dialer d;
    return d;
}

// The bool exists only so that its initialiser runs at start-up and registers the reset, which
// drops a dialer set earlier.
const bool g_terminalSocketsReset = [] {
    platform::onReset([] { terminalDialer() = nullptr; });
    return true;
}();

} // namespace

QString terminalLinkStateName(TerminalLinkState state)
{
    switch (state) {
    case TerminalLinkState::connecting:
        return QStringLiteral("connecting");
    case TerminalLinkState::connected:
        return QStringLiteral("connected");
    case TerminalLinkState::disconnected:
        return QStringLiteral("disconnected");
    case TerminalLinkState::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("failed");
}

TerminalConnection::TerminalConnection(std::shared_ptr<QTcpSocket> socket, QString host, int port)
    : m_socket(std::move(socket)), m_host(std::move(host)), m_port(port)
{
    m_early.append(TerminalLinkState::connecting);
    // The socket is usually connected before this object exists and will not signal that again, so
    // the state is read here and both steps are recorded for the later listener.
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_state = TerminalLinkState::connected;
        m_early.append(TerminalLinkState::connected);
    }
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &TerminalConnection::onReadyRead);
    connect(m_socket.get(), &QAbstractSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState s) { onSocketState(static_cast<int>(s)); });
    connect(m_socket.get(), &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { onSocketError(static_cast<int>(e)); });
    connect(m_socket.get(), &QAbstractSocket::disconnected, this, &TerminalConnection::markDone);
}

TerminalConnection::~TerminalConnection()
{
    // Cut first, because abort makes the socket emit signals, which would otherwise reach an
    // object that is being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
    // A connection often ends inside one of its socket's own signals (the answer that finishes an
    // exchange): the socket is let go once that signal has returned, never inside it.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QTimer::singleShot(0, app, [socket = std::move(m_socket)] {});
    }
}

bool TerminalConnection::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void TerminalConnection::send(const QString& text)
{
    if (!isConnected()) {
        throw std::runtime_error("the terminal connection is not connected");
    }
    const QByteArray bytes = text.toUtf8();
    // Success means that the socket took all bytes into its buffer, not that the terminal has
    // them. Both failures are thrown, so callers must be ready to catch.
    if (m_socket->write(bytes) != bytes.size()) {
        throw std::runtime_error(m_socket->errorString().toStdString());
    }
}

void TerminalConnection::close()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->flush();
    }
    // Bytes still waiting are written before the socket closes, so the end may come later, through
    // the disconnected signal and markDone.
    m_socket->disconnectFromHost();
}

QList<TerminalLinkState> TerminalConnection::takeEarlyStates()
{
    // From here on states are emitted and no longer collected, so the caller should be connected
    // to stateChanged by now. A second call returns an empty list.
    m_listened = true;
    return std::exchange(m_early, {});
}

void TerminalConnection::onReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty()) {
        return;
    }
    const QString text = m_decoder.decode(bytes);
    // A chunk may decode to no text at all, and then nothing is signalled.
    if (!text.isEmpty()) {
        emit textReceived(text);
    }
}

void TerminalConnection::onSocketState(int state)
{
    TerminalLinkState mapped;
    switch (static_cast<QAbstractSocket::SocketState>(state)) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        mapped = TerminalLinkState::connecting;
        break;
    case QAbstractSocket::ConnectedState:
        mapped = TerminalLinkState::connected;
        break;
    case QAbstractSocket::UnconnectedState:
        mapped = TerminalLinkState::disconnected;
        break;
    default:
        return; // bound, closing, listening: not states of this link
    }
    // Host lookup and connecting both map to the same state, so listeners see one step and not
    // two.
    if (mapped == m_state) {
        return;
    }
    m_state = mapped;
    if (!m_listened) {
        m_early.append(mapped);
        return;
    }
    emit stateChanged(mapped);
}

void TerminalConnection::onSocketError(int error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        markDone(); // the end of the stream, not an error of it
        return;
    }
    emit streamError(m_socket->errorString());
    // The error is signalled before the end. An error that leaves the socket in another state does
    // not finish the stream.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        markDone();
    }
}

void TerminalConnection::markDone()
{
    if (m_done) {
        return;
    }
    // Set before the last read and the signal: a disconnect and an error can both lead here, and a
    // listener may cause another call. The remaining text is emitted ahead of streamDone.
    m_done = true;
    onReadyRead(); // what arrived with the close
    emit streamDone();
}

QCoro::Task<bool> TerminalSockets::dialDirect(std::shared_ptr<QTcpSocket> socket, QString host,
                                              int port)
{
    if (!NetworkTargets::permit(host, port)) {
        // The task can return only true or false, so the reason is left on the socket, where open
        // looks for it.
        socket->setProperty(kRefusalProperty, QStringLiteral("connection to %1:%2 is not permitted")
                                                  .arg(host)
                                                  .arg(port));
        co_return false;
    }
    // Named before it is awaited: g++ 12 destroys temporaries inside a co_await twice.
    QCoro::Task<bool> dial = connectSocket(std::move(socket), std::move(host),
                                           static_cast<quint16>(port));
    co_return co_await std::move(dial);
}

void TerminalSockets::setDialer(Dialer dialer)
{
    terminalDialer() = std::move(dialer);
}

QCoro::Task<TerminalConnectOutcome> TerminalSockets::open(QString host, int port,
                                                          std::chrono::milliseconds limit)
{
    TerminalConnectOutcome out;
    const QString target = host.trimmed();
    if (target.isEmpty() || port < 1 || port > 65535) {
        out.kind = TerminalConnectOutcome::Kind::Error;
        out.error = QStringLiteral("no usable terminal address");
        co_return out;
    }
    auto socket = std::make_shared<QTcpSocket>();
    // A copy is held for the whole attempt, so setting or resetting the dialer meanwhile does not
    // pull it from under the running task.
    const Dialer dialer = terminalDialer() ? terminalDialer() : Dialer(&TerminalSockets::dialDirect);
    QCoro::Task<bool> dialing = dialer(socket, target, port);
    // No value means that the limit passed; false means that the dialer finished without a
    // connection.
    const std::optional<bool> connected = co_await waitAtMost(std::move(dialing), limit);
    if (!connected) {
        socket->abort();
        out.kind = TerminalConnectOutcome::Kind::TimedOut;
        out.error = QStringLiteral("connect timed out after %1 ms").arg(limit.count());
        co_return out;
    }
    // The state is tested as well, as a dialer's true does not prove that the link still stands.
    if (!*connected || socket->state() != QAbstractSocket::ConnectedState) {
        out.kind = TerminalConnectOutcome::Kind::Refused;
        // The refusal text is preferred over the socket's own error, and both are read before
        // abort is called.
        const QVariant refusal = socket->property(kRefusalProperty);
        out.error = refusal.isValid() ? refusal.toString() : socket->errorString();
        socket->abort();
        co_return out;
    }
    out.kind = TerminalConnectOutcome::Kind::Connected;
    out.connection = std::make_shared<TerminalConnection>(socket, target, port);
    co_return out;
}
