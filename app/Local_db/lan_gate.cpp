#include "Local_db/lan_gate.h"

#include <QDebug>
#include <QSslSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace {

const char* const kWatchName = "kb_lan_gate_watch";
// How long at most a refused connection still takes (and drops) what its client sends, so a
// client that sends its whole body before reading reads the answer before the connection
// closes. It closes sooner once the body it declared has come.
constexpr int kLingerMs = 3'000;
constexpr qint64 kReadBufferBytes = 256 * 1024;

void closeDescriptor(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::closesocket(SOCKET(descriptor));
#else
    ::close(int(descriptor));
#endif
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

QByteArray errorBody(const char* text)
{
    return QByteArray(R"({"error":")") + text + "\"}";
}

} // namespace

// One connection's reading of its requests: the head, then as much body as it declared.
class LanGate::Watch final : public QObject {
public:
    Watch(LanGate* gate, QSslSocket* socket) : QObject(socket), m_gate(gate), m_socket(socket)
    {
        setObjectName(QLatin1String(kWatchName));
        m_stall.setSingleShot(true);
        m_stall.setInterval(kStallMs);
        QObject::connect(&m_stall, &QTimer::timeout, this, [this] { stalled(); });
        m_stall.start();
    }
    ~Watch() override
    {
        if (m_gate && !m_gate->m_closing) {
            m_gate->released();
        }
    }

    bool idle() const
    {
        return m_handedOver && m_stage == Stage::Head && m_head.isEmpty() && m_inFlight == 0;
    }
    void answered()
    {
        m_inFlight = std::max(0, m_inFlight - 1);
        m_stall.start();
        if (idle() && m_gate && !m_gate->m_waiting.empty()) {
            // Room for a connection that waits; the client opens a new one when it needs it.
            QPointer<QSslSocket> socket = m_socket;
            QTimer::singleShot(0, m_socket, [socket] {
                if (socket) {
                    socket->disconnectFromHost();
                }
            });
        }
    }

    void inspect()
    {
        if (m_stage == Stage::Refused) {
            const qint64 dropped = drop();
            if (m_drainLeft > 0) {
                m_drainLeft -= dropped;
                if (m_drainLeft <= 0) {
                    m_socket->disconnectFromHost();
                }
            }
            return;
        }
        m_stall.start();
        if (m_handedOver && m_stage != Stage::Head && m_socket->isTransactionStarted()) {
            // The HTTP layer keeps every byte of a request it has read until the request is
            // whole; its parser already holds them, so a body is not kept twice.
            m_socket->commitTransaction();
        }
        const QByteArray all = m_socket->peek(m_socket->bytesAvailable());
        const QByteArray fresh = all.mid(m_inspected);
        m_inspected = all.size();
        feed(fresh);
        if (m_handingOver && m_stage != Stage::Refused) {
            m_handingOver = false;
            m_handedOver = true;
            m_gate->handOver(m_socket);
            // What arrived with the head is already buffered: the HTTP layer reads it now.
            emit m_socket->readyRead();
        }
        if (m_handedOver) {
            // The HTTP layer takes every byte at each readyRead.
            m_inspected = 0;
        }
    }

    void refuse(int status, const QByteArray& body)
    {
        if (m_stage == Stage::Refused) {
            return;
        }
        m_stage = Stage::Refused;
        if (m_handedOver) {
            QObject::disconnect(m_socket, nullptr, m_gate->parent(), nullptr);
        }
        drop();
        // The body the refused request declared, less what came with its head.
        m_drainLeft = m_declared >= 0 ? std::max<qint64>(0, m_declared - m_afterHead) : -1;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        m_socket->write(reply);
        if (m_drainLeft == 0) {
            m_socket->disconnectFromHost();
        }
        QPointer<QSslSocket> socket = m_socket;
        QTimer::singleShot(kLingerMs, m_socket, [socket] {
            if (socket) {
                socket->disconnectFromHost();
            }
        });
        QTimer::singleShot(kLingerMs + 2'000, m_socket, [socket] {
            if (socket) {
                socket->abort();
            }
        });
        m_stall.stop();
    }

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Refused };

    // Drops what has arrived unread; how many bytes that was.
    qint64 drop()
    {
        if (m_socket->isTransactionStarted()) {
            m_socket->commitTransaction();
        }
        return std::max<qint64>(0, m_socket->skip(m_socket->bytesAvailable()));
    }

    void stalled()
    {
        if (m_inFlight > 0) {
            m_stall.start();
            return;
        }
        if (m_stage == Stage::Head && m_head.isEmpty()) {
            m_socket->disconnectFromHost();
        } else {
            m_socket->abort();
        }
    }

    void feed(QByteArray bytes)
    {
        while (!bytes.isEmpty() && m_stage != Stage::Refused) {
            switch (m_stage) {
            case Stage::Head:
                bytes = takeHead(bytes);
                break;
            case Stage::Body:
                takeData(bytes, Stage::Head);
                break;
            case Stage::ChunkSize:
            case Stage::ChunkDataEnd:
            case Stage::Trailer:
                bytes = takeChunkLine(bytes);
                break;
            case Stage::ChunkData:
                takeData(bytes, Stage::ChunkDataEnd);
                break;
            case Stage::Refused:
                break;
            }
        }
    }

    // Up to m_left bytes of body from the front of `bytes`; `then` follows the last of them.
    void takeData(QByteArray& bytes, Stage then)
    {
        const qint64 n = std::min<qint64>(m_left, bytes.size());
        m_left -= n;
        bytes.remove(0, n);
        if (m_left == 0) {
            m_stage = then;
        }
    }

    // The head so far plus `bytes`; what follows a complete head is given back.
    QByteArray takeHead(const QByteArray& bytes)
    {
        m_declared = -1;
        m_head.append(bytes);
        // Blank lines between requests are allowed before a request line.
        while (m_head.startsWith("\r\n")) {
            m_head.remove(0, 2);
        }
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > kMaxHeadBytes) {
                refuse(431, errorBody("Request header too large"));
            }
            return {};
        }
        if (end + 4 > kMaxHeadBytes) {
            refuse(431, errorBody("Request header too large"));
            return {};
        }
        const QByteArray head = m_head.left(end);
        const QByteArray rest = m_head.mid(end + 4);
        m_head.clear();
        m_afterHead = rest.size();
        judge(head);
        return rest;
    }

    void judge(const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3) {
            refuse(400, errorBody("Malformed request"));
            return;
        }
        QByteArray path = requestLine.at(1);
        const qsizetype query = path.indexOf('?');
        if (query >= 0) {
            path.truncate(query);
        }
        Headers headers;
        std::optional<qint64> length;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            headers.append({name, value});
            const QByteArray lower = name.toLower();
            if (lower == "content-length") {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                if (!ok || n < 0 || (length && *length != n)) {
                    refuse(400, errorBody("Malformed Content-Length"));
                    return;
                }
                length = n;
            } else if (lower == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            }
        }
        m_declared = chunked ? -1 : length.value_or(0);
        if (const std::optional<Refusal> no = m_gate->m_admit(path, headers)) {
            refuse(no->status, no->body);
            return;
        }
        if (!chunked && length && *length > m_gate->m_limits.maxBodyBytes) {
            refuse(413, errorBody("Request body too large"));
            return;
        }
        ++m_inFlight;
        if (!m_handedOver) {
            m_handingOver = true;
        }
        m_bodySeen = 0;
        if (chunked) {
            m_stage = Stage::ChunkSize;
        } else if (length && *length > 0) {
            m_left = *length;
            m_stage = Stage::Body;
        } else {
            m_stage = Stage::Head;
        }
    }

    // One line of a chunked body: a chunk's size, the end of its data, or a trailer.
    QByteArray takeChunkLine(const QByteArray& bytes)
    {
        m_line.append(bytes);
        const qsizetype end = m_line.indexOf("\r\n");
        if (end < 0) {
            if (m_line.size() > 1024) {
                refuse(400, errorBody("Malformed chunked body"));
            }
            return {};
        }
        const QByteArray line = m_line.left(end);
        const QByteArray rest = m_line.mid(end + 2);
        m_line.clear();
        switch (m_stage) {
        case Stage::ChunkSize: {
            bool ok = false;
            const QByteArray digits = line.split(';').first().trimmed();
            const qint64 size = digits.size() <= 15 ? digits.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                refuse(400, errorBody("Malformed chunked body"));
                return {};
            }
            m_bodySeen += size;
            if (m_bodySeen > m_gate->m_limits.maxBodyBytes) {
                refuse(413, errorBody("Request body too large"));
                return {};
            }
            m_left = size;
            m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkDataEnd:
            if (!line.isEmpty()) {
                refuse(400, errorBody("Malformed chunked body"));
                return {};
            }
            m_stage = Stage::ChunkSize;
            break;
        default:
            if (line.isEmpty()) {
                m_stage = Stage::Head;
            }
            break;
        }
        return rest;
    }

    QPointer<LanGate> m_gate;
    QSslSocket* m_socket;
    QTimer m_stall;
    Stage m_stage = Stage::Head;
    QByteArray m_head;
    QByteArray m_line;
    qint64 m_left = 0;
    qint64 m_bodySeen = 0;
    // Of the request being judged: the body length it declared (-1: none or chunked), the bytes
    // that came after its head, and after a refusal, how many more are still to come.
    qint64 m_declared = -1;
    qint64 m_afterHead = 0;
    qint64 m_drainLeft = -1;
    // Unread bytes at the front of the socket's buffer already inspected.
    qint64 m_inspected = 0;
    int m_inFlight = 0;
    bool m_handingOver = false;
    bool m_handedOver = false;
};

LanGate::LanGate(QSslConfiguration tls, LanLimits limits, Admit admit, QObject* parent)
    : QTcpServer(parent), m_tls(std::move(tls)), m_limits(limits), m_admit(std::move(admit))
{
}

LanGate::~LanGate()
{
    m_closing = true;
    for (const QPointer<QSslSocket>& socket : std::as_const(m_sockets)) {
        delete socket.data();
    }
    for (const qintptr descriptor : m_waiting) {
        closeDescriptor(descriptor);
    }
}

void LanGate::answered(QTcpSocket* socket)
{
    if (!socket) {
        return;
    }
    if (auto* watch =
            socket->findChild<QObject*>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly)) {
        static_cast<Watch*>(watch)->answered();
    }
}

void LanGate::incomingConnection(qintptr descriptor)
{
    if (m_open < m_limits.maxConnections) {
        begin(descriptor);
        return;
    }
    if (int(m_waiting.size()) >= kMaxWaiting) {
        closeDescriptor(descriptor);
        return;
    }
    m_waiting.push_back(descriptor);
    closeOneIdle();
}

void LanGate::begin(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        closeDescriptor(descriptor);
        return;
    }
    ++m_open;
    m_peak = std::max(m_peak, m_open);
    m_sockets.removeIf([](const QPointer<QSslSocket>& s) { return s.isNull(); });
    m_sockets.append(QPointer<QSslSocket>(socket));
    socket->setSslConfiguration(m_tls);
    // What a client sends waits in the network until it is read: a connection holds little more
    // than this besides the request its body is being read into.
    socket->setReadBufferSize(kReadBufferBytes);
    auto* watch = new Watch(this, socket);
    // Connected before the HTTP layer's own reading, so each arrival is seen here first.
    QObject::connect(socket, &QSslSocket::readyRead, watch, [watch] { watch->inspect(); });
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QSslSocket::errorOccurred, socket, [socket] {
        if (!socket->isEncrypted()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    socket->startServerEncryption();
}

void LanGate::released()
{
    --m_open;
    while (!m_waiting.empty() && m_open < m_limits.maxConnections) {
        const qintptr next = m_waiting.front();
        m_waiting.pop_front();
        begin(next);
    }
}

void LanGate::handOver(QSslSocket* socket)
{
    addPendingConnection(socket);
    if (hasPendingConnections()) {
        emit newConnection();
    }
}

void LanGate::closeOneIdle()
{
    for (const QPointer<QSslSocket>& socket : std::as_const(m_sockets)) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            continue;
        }
        auto* watch =
            socket->findChild<QObject*>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly);
        if (watch && static_cast<Watch*>(watch)->idle()) {
            socket->disconnectFromHost();
            return;
        }
    }
}
