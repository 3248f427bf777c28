/*
 * Accepts TCP connections and appends what each one sends to its own buffer in m_received. A
 * connection's position in that list is fixed when it is accepted and comes back in
 * connectionClosed. Reading and closing run in two handlers set up per socket, and the mode in
 * force at that moment stays with the connection.
 */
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
    // Kept so that setMode can listen on the same port again after Refuse, even when the system
    // chose it.
    m_address = address;
    m_port = m_server->serverPort();
    return m_port;
}

quint16 EscPosPrinter::port() const
{
    return m_port;
}

void EscPosPrinter::setMode(Mode mode, qint64 resetAfter)
{
    m_mode = mode;
    m_resetAfter = resetAfter;
    if (mode == Mode::Refuse) {
        // Closing the server ends listening; sockets already accepted go on.
        m_server->close();
    } else if (!m_server->isListening() && m_port != 0) {
        m_server->listen(m_address, m_port);
    }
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
        const Mode mode = m_mode;
        const qint64 resetAfter = m_resetAfter;
        if (mode == Mode::NeverRead) {
            socket->setReadBufferSize(1); // the kernel's window fills and the sender stalls
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, index, mode, resetAfter] {
            if (mode == Mode::NeverRead) {
                return;
            }
            const QByteArray bytes = socket->readAll();
            if (index >= m_received.size()) {
                return; // cleared meanwhile
            }
            QByteArray& kept = m_received[index];
            // Checked before appending, so a buffer stays within the limit and the block that
            // would pass it is dropped whole.
            if (kept.size() + bytes.size() > kMaxBytesPerConnection) {
                socket->abort();
                return;
            }
            kept.append(bytes);
            // The block that reaches the limit is kept in full, so the buffer may hold more than
            // `resetAfter` bytes.
            if (mode == Mode::ResetAfter && kept.size() >= resetAfter) {
                socket->abort();
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
            ++m_closed;
            // The socket is still emitting its signal here, so its deletion waits for the event
            // loop.
            socket->deleteLater();
            emit connectionClosed(index);
        });
    }
}

} // namespace escpos
