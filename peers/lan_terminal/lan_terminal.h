#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace lanterm {

// How the stand-in writes what it sends.
struct WireStyle {
    bool lineLayout = false; // one member per line (else compact JSON)
    bool etx = true;         // end each frame with ETX LF (else the JSON object alone)
    // Writes each frame in pieces of this many bytes, one piece per event-loop turn (0: whole).
    // Pieces are cut at bytes, so a piece may end inside a UTF-8 character.
    int pieceBytes = 0;
};

// What the stand-in does with one command.
struct CommandScript {
    enum class Kind {
        Reply,   // ACK (unless `ack` is false), the reply parts, then READY or ReturnToIdle
        Busy,    // BUSY
        Failed,  // ACK, a reply whose cmdResult is "Failed" with `errorMessage`, then READY
        Silence, // nothing at all
        Drop,    // closes the connection
    };
    Kind kind = Kind::Reply;
    bool ack = true;
    // Payloads of the reply's parts; each but the last carries `moreKey` "1", the last "0" when
    // there is more than one part. None: one part with an empty payload.
    QList<QJsonObject> parts;
    QString moreKey = QStringLiteral("multipleMessage");
    QString errorMessage;
    enum class After { Ready, ReturnToIdle, Nothing };
    After after = After::Ready;
};

// What the stand-in does with one Sale. With none queued it runs its program: it approves, declines
// amounts ending .51 and stays silent after its ACK on amounts ending .53.
struct SaleScript {
    enum class Kind {
        Program,
        Approve,               // ACK, an approval with host, payment and emv fields
        Decline,               // ACK, a Success answer whose host text declines
        HostApprovedInFailure, // ACK, "Failed" carrying a host approval
        Unreadable,            // ACK, a Success answer without host text or codes
        Duplicate,             // ACK, "Failed" with code "2" naming the earlier charge "Subject '123'"
        RejectReceiptField,    // "UNKNOWN FIELD" for "preDefinedReceipt" while the request has it
        BusyThenReady,         // BUSY, then READY a moment later
        SilentAfterAck,        // ACK, then nothing
        Drop,                  // ACK, then the connection closes
        OtherRequestId,        // ACK, an answer for another request id, then the program's answer
    };
    Kind kind = Kind::Program;
};

// How the stand-in answers a CancelTransaction while a sale is open on the connection.
enum class CancelAnswer {
    Done,    // the cancel succeeds, then READY
    TooLate, // "Failed": the card was read; the sale's approval follows
};

// How the stand-in answers a Refund: after its ACK, an approval, a decline, or a "Failed" refusal.
enum class RefundAnswer { Approve, Decline, Failed };

// How the stand-in answers a Void: an ACK without data, then the result (or BUSY, or nothing).
enum class VoidAnswer {
    Voided,        // approval code "VOIDED", empty response text
    ApprovedText,  // response text holding "APPROVED" among other words, another approval code
    AlreadyVoided, // "Failed" with error code " VOID002 "
    Refused,       // "Failed" with an error message
    Busy,          // BUSY
    Silence,       // nothing at all
};

// One frame the program sent.
struct ReceivedFrame {
    int connection = 0; // 1 for the first connection the stand-in took
    QJsonObject message;
    QByteArray raw; // the frame's bytes from its STX up to and with its ETX
};

// A Global Payments LAN terminal as the till sees one: framed JSON over TCP (STX LF, JSON, LF
// ETX LF), scripted per command. It records every frame it receives.
class LanTerminal final : public QObject {
    Q_OBJECT
public:
    // A connection may not keep more than this unframed (a till never sends anything close).
    static constexpr qsizetype kMaxPending = 1024 * 1024;

    explicit LanTerminal(QObject* parent = nullptr);
    ~LanTerminal() override;

    // Listens; 0 picks a free port. Returns the port, 0 when it could not listen.
    quint16 start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    void stop();

    // The script of a command name (GetBatchReport, EODProcessing, Restart, CancelTransaction…);
    // a command without one gets a plain Reply.
    void setScript(const QString& command, const CommandScript& script);
    void clearScripts();
    WireStyle& style() { return m_style; }

    // The next sales take these in order; then the program runs again.
    void queueSale(SaleScript::Kind kind);
    void setCancelAnswer(CancelAnswer answer) { m_cancelAnswer = answer; }
    void setRefundAnswer(RefundAnswer answer) { m_refundAnswer = answer; }
    void setVoidAnswer(VoidAnswer answer) { m_voidAnswer = answer; }
    // The masked card number the Void answers carry (none: left out).
    void setVoidMaskedPan(const std::optional<QString>& pan) { m_voidPan = pan; }
    // Waits this long (real time) before answering a sale, as a customer taps (0: at once).
    void setSaleDelayMs(int ms) { m_saleDelayMs = ms; }
    // The sales charged so far as batch detail records (requestId, totalAmount, …), in order;
    // GetBatchReport adds them to its last part and counts them in the summary.
    const QList<QJsonObject>& chargedSales() const { return m_charged; }

    // A batch report payload: merchant, summary figures, `count` detail records numbered from
    // `first` and one total per card type.
    static QJsonObject batchReport(int first, int count);
    // The report split into `parts` payloads (the first carries the summary).
    static QList<QJsonObject> batchReportParts(int records, int parts);

    // Sends text as it is on every open connection (a terminal that talks on its own).
    void push(const QByteArray& bytes);
    // Closes every open connection.
    void dropAll();

    const QList<ReceivedFrame>& frames() const { return m_frames; }
    // The received frames whose message is `message` ("MSG", "ACK", "READY") and, for "MSG",
    // whose command is `command` when given.
    QList<ReceivedFrame> framesOf(const QString& message, const QString& command = {}) const;
    int connectionCount() const { return m_connections; }
    int openConnections() const;
    void clearRecord();

    // A frame of a JSON object in the given style.
    static QByteArray frameOf(const QJsonObject& message, const WireStyle& style);

signals:
    void frameReceived(const ReceivedFrame& frame);

private:
    struct Peer;
    void accept();
    void onData(Peer* peer);
    void handle(Peer* peer, const QJsonObject& message);
    void send(QTcpSocket* socket, const QJsonObject& message);
    void handleSale(Peer* peer, const QJsonObject& command);
    void answerSale(QPointer<QTcpSocket> socket, QJsonObject command, SaleScript::Kind kind);
    void handleCancel(Peer* peer, const QJsonObject& command);
    void handleRefund(Peer* peer, const QJsonObject& command);
    void handleVoid(Peer* peer, const QJsonObject& command);
    void addChargedSales(QList<QJsonObject>& parts) const;
    void writePieces(QPointer<QTcpSocket> socket, QByteArray bytes);

    QTcpServer* m_server;
    QHostAddress m_address = QHostAddress::LocalHost;
    QList<Peer*> m_peers;
    QHash<QString, CommandScript> m_scripts;
    WireStyle m_style;
    QList<ReceivedFrame> m_frames;
    int m_connections = 0;
    QList<SaleScript::Kind> m_saleQueue;
    CancelAnswer m_cancelAnswer = CancelAnswer::Done;
    RefundAnswer m_refundAnswer = RefundAnswer::Approve;
    VoidAnswer m_voidAnswer = VoidAnswer::Voided;
    std::optional<QString> m_voidPan = QStringLiteral("476173******0010");
    int m_saleDelayMs = 0;
    QList<QJsonObject> m_charged;
};

} // namespace lanterm
