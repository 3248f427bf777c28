/*
 * Sends one byte buffer to a host and port over TCP and reports in an outcome value how far the
 * job got. A job passes the address check, the network gate, the connect wait, the write loop and
 * the close in that order, and a stage that fails records its text and ends the job. The connect
 * limit and the connector are shared by the whole process, so a replacement affects later jobs
 * until a platform reset restores the defaults.
 */
#include "functions/printing/printer_link.h"

#include "Local_db/discovery_settings.h"
#include "platform/platform_services.h"
#include "utils/bounded_wait.h"
#include "utils/socket_connect.h"

#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QCoroIODevice>
#include <QTcpSocket>

namespace {

struct LinkSettings {
    std::chrono::milliseconds connectTimeout = PrinterLink::kConnectTimeout;
    PrinterLink::Connector connector = connectSocket;
};

LinkSettings& linkSettings()
{
    static LinkSettings s;
    return s;
}

// The initialiser registers the reset hook while the program starts; the bool merely gives that
// call a place to run. The settings live in a function-local static, so they are built on first
// use whatever the start-up order.
const bool g_linkReset = [] {
    platform::onReset([] { linkSettings() = LinkSettings{}; });
    return true;
}();

} // namespace

std::chrono::milliseconds PrinterLink::connectTimeout()
{
    return linkSettings().connectTimeout;
}

void PrinterLink::setConnectTimeout(std::chrono::milliseconds limit)
{
    linkSettings().connectTimeout = limit;
}

void PrinterLink::setConnector(Connector connector)
{
    linkSettings().connector = std::move(connector);
}

QCoro::Task<PrinterSendOutcome> PrinterLink::send(QByteArray bytes, QString host, int port)
{
    PrinterSendOutcome out;
    const QString target = host.trimmed();
    if (target.isEmpty() || port < 1 || port > 65535) {
        out.connectResult = QStringLiteral("no usable address");
        co_return out;
    }
    if (!NetworkTargets::permit(target, port)) {
        out.connectResult = QStringLiteral("refused: address not permitted");
        co_return out;
    }
    // The connector gets a share of the socket, so an attempt that outlasts this coroutine still
    // holds a live object.
    auto socket = std::make_shared<QTcpSocket>();
    const Connector connector = linkSettings().connector;
    QCoro::Task<bool> connecting = connector(socket, target, static_cast<quint16>(port));
    const std::chrono::milliseconds limit = connectTimeout();
    const std::optional<bool> connected = co_await waitAtMost(std::move(connecting), limit);
    // An empty result means the limit ran out, which is different from a connector that answered
    // false.
    if (!connected) {
        socket->abort();
        out.connectResult = QStringLiteral("timed out after %1 ms").arg(limit.count());
        co_return out;
    }
    if (!*connected || socket->state() != QAbstractSocket::ConnectedState) {
        out.connectResult = socket->errorString();
        // If the connector said true but the socket is not connected, the socket's error text may
        // not describe the failure, so the fixed text replaces it.
        if (out.connectResult.isEmpty() || *connected) {
            out.connectResult = QStringLiteral("not connected");
        }
        co_return out;
    }
    out.connected = true;
    out.connectResult = QStringLiteral("connected");

    socket->write(bytes);
    qint64 stalledMs = 0;
    const std::chrono::milliseconds step{200};
    // write() only queues the bytes, and this loop waits until they have left the queue. Each wait
    // without progress counts as 200 ms, so 50 in a row reach the 10,000 ms limit, while any
    // progress restarts the count. A long job on a slow printer therefore has no total limit.
    while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState) {
        const std::optional<qint64> written = co_await qCoro(*socket).waitForBytesWritten(step);
        if (written && *written > 0) {
            stalledMs = 0;
            continue;
        }
        stalledMs += step.count();
        if (stalledMs >= kStallTimeout.count()) {
            break;
        }
    }
    if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState) {
        const QString why = socket->error() == QAbstractSocket::UnknownSocketError
                                ? QStringLiteral("no progress")
                                : socket->errorString();
        socket->abort();
        out.sendResult = QStringLiteral("a time-out (%1)").arg(why);
        co_return out;
    }
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        const std::chrono::milliseconds closeLimit = kStallTimeout;
        const bool closed = co_await qCoro(*socket).waitForDisconnected(closeLimit);
        if (!closed) {
            socket->abort();
        }
    }
    // UnknownSocketError is what a socket reports when no error was recorded, so any other value
    // fails the job even though the queue is empty.
    if (socket->error() != QAbstractSocket::UnknownSocketError) {
        out.sendResult = QStringLiteral("a time-out (%1)").arg(socket->errorString());
        co_return out;
    }
    out.sent = true;
    out.sendResult = QStringLiteral("success");
    co_return out;
}
