/*
 * Starts a connection and polls the socket until it is connected, has failed or the tries run out.
 */
#include "utils/socket_connect.h"

#include <QCoroTimer>
#include <QTcpSocket>

#include <chrono>

QCoro::Task<bool> connectSocket(std::shared_ptr<QTcpSocket> socket, QString host, quint16 port)
{
    socket->connectToHost(host, port);
    const std::chrono::milliseconds step{5};
    // 24,000 waits of 5 ms make 120 seconds.
    for (int i = 0; i < 24'000; ++i) {
        const QAbstractSocket::SocketState state = socket->state();
        if (state == QAbstractSocket::ConnectedState) {
            co_return true;
        }
        // After connectToHost() this state means failure.
        if (state == QAbstractSocket::UnconnectedState) {
            co_return false;
        }
        co_await QCoro::sleepFor(step);
    }
    co_return false;
}
