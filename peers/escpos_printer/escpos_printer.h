#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace escpos {

// A network receipt printer as the program sees one: it takes TCP connections and keeps every
// byte each connection sends, in the order the connections came. It never answers. It can be
// told to misbehave as broken printers do.
class EscPosPrinter final : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Normal,
        Refuse,     // not listening: every connection is refused
        ResetAfter, // reads `resetAfter` bytes of a connection, then resets it
        NeverRead,  // takes the connection and never reads from it
    };

    // A connection is cut once it has sent this much (a printer's buffer is not endless).
    static constexpr qint64 kMaxBytesPerConnection = 4 * 1024 * 1024;

    explicit EscPosPrinter(QObject* parent = nullptr);
    ~EscPosPrinter() override;

    // Listens; 0 picks a free port. Returns the port, 0 when it could not listen.
    quint16 start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;

    // The bytes of each connection so far, oldest first (an open connection's grow).
    QList<QByteArray> connections() const { return m_received; }
    int closedCount() const { return m_closed; }
    void clear();

    // Refuse stops listening (and Normal listens again on the same port).
    void setMode(Mode mode, qint64 resetAfter = 64 * 1024);
    Mode mode() const { return m_mode; }

signals:
    // A connection closed; `index` into connections().
    void connectionClosed(int index);

private:
    void accept();

    QTcpServer* m_server;
    QHostAddress m_address = QHostAddress::LocalHost;
    quint16 m_port = 0;
    Mode m_mode = Mode::Normal;
    qint64 m_resetAfter = 0;
    QList<QByteArray> m_received;
    int m_closed = 0;
};

} // namespace escpos
