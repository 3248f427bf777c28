#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

class QTcpSocket;

// Connects `socket` to host:port and completes with whether the connection was made. The state is
// looked at every few milliseconds rather than awaited as a signal: a socket changes state several
// times within one turn while connecting, and a queued second change would reach a wait that has
// already ended. A backstop of about two minutes ends it; callers bound the wait on the platform
// clock themselves.
QCoro::Task<bool> connectSocket(std::shared_ptr<QTcpSocket> socket, QString host, quint16 port);
