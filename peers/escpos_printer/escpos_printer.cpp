#include "escpos_printer/escpos_printer.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace escpos {

EscPosPrinter::EscPosPrinter(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &EscPosPrinter::accept);
}

EscPosPrinter::~EscPosPrinter() = default;

quint16 EscPosPrinter::start(const QHostAddress& address, quint16 port)
{
    if (!m_server->listen(address, port)) {
        return 0;
    }
    return m_server->serverPort();
}

quint16 EscPosPrinter::port() const
{
    return m_server->serverPort();
}

void EscPosPrinter::clear()
{
    m_received.clear();
    m_closed = 0;
}

void EscPosPrinter::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const int index = static_cast<int>(m_received.size());
        m_received.append(QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
            const QByteArray bytes = socket->readAll();
            if (index >= m_received.size()) {
                return; // cleared meanwhile
            }
            QByteArray& kept = m_received[index];
            if (kept.size() + bytes.size() > kMaxBytesPerConnection) {
                socket->abort();
                return;
            }
            kept.append(bytes);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
            ++m_closed;
            socket->deleteLater();
            emit connectionClosed(index);
        });
    }
}

} // namespace escpos
