#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QSslSocket;
class QTcpSocket;

// The limits the database server holds every client to.
struct LanLimits {
    qint64 maxBodyBytes = 8 * 1024 * 1024;
    int maxConnections = 32;
    qint64 statementMs = 5'000;
};

// The database server's listening socket. It encrypts each connection with `tls`, keeps at most
// maxConnections open (later ones wait unread, in order of arrival) and reads the head of every
// request before any of its body: `admit` may refuse it (its answer is sent and the connection
// closed), a declared body over maxBodyBytes is answered 413, and a chunked body is counted as it
// arrives and cut at the limit. Admitted connections go to the HTTP layer bound to this server,
// which reads nothing the gate has not let through.
class LanGate final : public QTcpServer {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    struct Refusal {
        int status = 401;
        QByteArray body;
    };
    // Decides on a request from its path and headers; none lets it through.
    using Admit = std::function<std::optional<Refusal>(const QByteArray& path, const Headers&)>;

    static constexpr qint64 kMaxHeadBytes = 16 * 1024;
    // A connection that sends nothing this long while no answer is due is closed.
    static constexpr int kStallMs = 10'000;
    // Connections waiting beyond this many are closed at once.
    static constexpr int kMaxWaiting = 1'024;

    LanGate(QSslConfiguration tls, LanLimits limits, Admit admit, QObject* parent = nullptr);
    ~LanGate() override;

    int openConnections() const { return m_open; }
    int waitingConnections() const { return int(m_waiting.size()); }
    // The most connections open at once since the start.
    int peakConnections() const { return m_peak; }

    // The HTTP layer has answered one request of `socket`.
    static void answered(QTcpSocket* socket);

    class Watch;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class Watch;
    void begin(qintptr descriptor);
    void released();
    void handOver(QSslSocket* socket);
    // Closes one connection that has finished its requests, to make room for a waiting one.
    void closeOneIdle();

    QSslConfiguration m_tls;
    LanLimits m_limits;
    Admit m_admit;
    int m_open = 0;
    int m_peak = 0;
    bool m_closing = false;
    std::deque<qintptr> m_waiting;
    QList<QPointer<QSslSocket>> m_sockets;
};
