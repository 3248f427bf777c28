#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringDecoder>

#include <chrono>
#include <functional>
#include <memory>

class QTcpSocket;

// The states of a LAN terminal connection as the socket reports them; `disconnected` also when
// the received stream ends.
enum class TerminalLinkState { connecting, connected, disconnected, failed };

QString terminalLinkStateName(TerminalLinkState state);

// One TCP connection to a LAN card terminal. Every received chunk is decoded as UTF-8 by one
// decoder that keeps its state for the life of the connection, so a character cut between two
// chunks arrives whole; malformed bytes become U+FFFD.
class TerminalConnection final : public QObject {
    Q_OBJECT
public:
    TerminalConnection(std::shared_ptr<QTcpSocket> socket, QString host, int port);
    ~TerminalConnection() override;

    TerminalLinkState state() const { return m_state; }
    bool isConnected() const;
    QString host() const { return m_host; }
    int port() const { return m_port; }

    // Writes the text's UTF-8 bytes as they are. Throws std::runtime_error when the connection
    // is not connected or the write fails.
    void send(const QString& text);
    // Flushes what is buffered and closes without waiting; errors are ignored.
    void close();

    // The states seen before anyone listened (connecting, then connected), handed over once.
    QList<TerminalLinkState> takeEarlyStates();

signals:
    void textReceived(const QString& text);
    void streamError(const QString& error);
    // The terminal closed the connection (or it was closed here).
    void streamDone();
    void stateChanged(TerminalLinkState state);

private:
    void onReadyRead();
    void onSocketState(int state);
    void onSocketError(int error);
    void markDone();

    std::shared_ptr<QTcpSocket> m_socket;
    QString m_host;
    int m_port;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    TerminalLinkState m_state = TerminalLinkState::connecting;
    QList<TerminalLinkState> m_early;
    bool m_listened = false;
    bool m_done = false;
};

// How a connect ended.
struct TerminalConnectOutcome {
    enum class Kind { Connected, Refused, TimedOut, Error };
    Kind kind = Kind::Error;
    std::shared_ptr<TerminalConnection> connection; // set when Connected
    QString error;                                  // the socket's or the refusal's text
};

// Opens every socket to a LAN terminal. The product dials with QTcpSocket, and only what
// NetworkTargets::permit allows; tests swap the dialer (for example to reach a stand-in on
// loopback under a shop-network address).
class TerminalSockets {
public:
    // Starts the socket's connect and answers whether it ended connected; the caller bounds the
    // wait on the platform clock.
    using Dialer =
        std::function<QCoro::Task<bool>(std::shared_ptr<QTcpSocket> socket, QString host, int port)>;

    static QCoro::Task<TerminalConnectOutcome> open(QString host, int port,
                                                    std::chrono::milliseconds limit);

    // An empty dialer restores the product's; a platform reset does too.
    static void setDialer(Dialer dialer);
    // The product's dialer, for tests that wrap it.
    static QCoro::Task<bool> dialDirect(std::shared_ptr<QTcpSocket> socket, QString host, int port);
};
