/*
 * Plays a card terminal that a till talks to over TCP with JSON messages. Bytes go from onData,
 * which cuts them into frames and records them, to handle, which picks a built-in handler or a
 * script; answers go back through send and writePieces. m_peers owns one Peer per connection, and
 * delayed work looks its peer up there again because the connection may have ended. Charged sales
 * collect in m_charged, which sets transaction numbers and is added to batch reports. After a
 * sale, refund or successful cancel, READY waits for the till's ACK.
 */
#include "lan_terminal/lan_terminal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace lanterm {

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
// Time between two pieces of a message that is written in parts.
constexpr int kPieceGapMs = 15;

// A JSON scalar (or a key, as a string) in compact form.
QByteArray compactScalar(const QJsonValue& value)
{
    // QJsonDocument takes an array or an object, not a lone value, so the value is wrapped in an
    // array and the two brackets are cut off: ["a"] becomes "a". Keys get the same escaping this
    // way.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Writes one member per line and calls itself for nested objects, while an array stays compact on
// its line. {"a":1} comes out as a brace, a line feed, "a":1, a line feed and the closing brace.
void writeLineLayout(const QJsonObject& object, QByteArray& out)
{
    out += "{\n";
    bool first = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The comma goes before each member but the first, so none is left after the last.
        if (!first) {
            out += ",\n";
        }
        first = false;
        out += compactScalar(it.key());
        out += ':';
        if (it.value().isObject()) {
            writeLineLayout(it.value().toObject(), out);
        } else {
            out += compactScalar(it.value());
        }
    }
    out += "\n}";
}

// Builds the answer to a scripted command. An error code is sent when there is an error text;
// without one both are empty strings, not missing keys.
QJsonObject reply(const QString& requestId, const QString& result, const QString& error,
                  const QJsonObject& payload)
{
    QJsonObject cmdResult{{QStringLiteral("result"), result}};
    cmdResult.insert(QStringLiteral("errorMessage"), error);
    cmdResult.insert(QStringLiteral("errorCode"), error.isEmpty() ? QString() : QStringLiteral("E1"));
    return QJsonObject{{QStringLiteral("message"), QStringLiteral("MSG")},
                       {QStringLiteral("data"),
                        QJsonObject{{QStringLiteral("requestId"), requestId},
                                    {QStringLiteral("cmdResult"), cmdResult},
                                    {QStringLiteral("data"), payload}}}};
}

// A message without content still has its `data` key, holding an empty string.
QJsonObject bare(const QString& message)
{
    return QJsonObject{{QStringLiteral("message"), message}, {QStringLiteral("data"), QString()}};
}

} // namespace

// The state of one connection. It is freed either by the disconnected handler or by dropAll,
// whichever takes it out of m_peers first.
struct LanTerminal::Peer {
    // Becomes null when the socket is deleted, so it is tested before use.
    QPointer<QTcpSocket> socket;
    // Number of the connection in order of acceptance; recorded frames carry it.
    int index = 0;
    QByteArray pending;    // received, not yet framed
    QByteArray outbox;     // to write, piece by piece
    // Made at the first paced write. Its parent is the LanTerminal, so it must be deleted
    // separately from the peer.
    QTimer* pacer = nullptr;
    bool readyOnAck = false; // a sale was answered: READY follows the till's ACK
    QJsonObject openSale;    // the sale command being worked on, if any
};

LanTerminal::LanTerminal(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LanTerminal::accept);
}

// The peers are plain structs outside Qt's parent tree, so they have to be freed here.
LanTerminal::~LanTerminal()
{
    stop();
}

quint16 LanTerminal::start(const QHostAddress& address, quint16 port)
{
    m_address = address;
    if (!m_server->listen(address, port)) {
        return 0;
    }
    return m_server->serverPort();
}

// Asked from the server each time, so it is 0 while the terminal does not listen.
quint16 LanTerminal::port() const
{
    return m_server->serverPort();
}

// Closing the server ends listening but leaves accepted connections open; dropAll ends those.
// Scripts, recorded frames and charged sales stay.
void LanTerminal::stop()
{
    m_server->close();
    dropAll();
}

void LanTerminal::setScript(const QString& command, const CommandScript& script)
{
    // A second script for the same command replaces the first.
    m_scripts.insert(command, script);
}

void LanTerminal::clearScripts()
{
    m_scripts.clear();
}

// Builds one report whose rows are numbered from `first`, so that the parts of a split report do
// not repeat numbers. The rows follow from their number alone and are the same on each call.
QJsonObject LanTerminal::batchReport(int first, int count)
{
    QJsonArray details;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        // Number 7 gives a Refund on VISA with the amount "1007" and the approval code A00007;
        // number 8 gives a Sale on MASTERCARD.
        details.append(QJsonObject{
            {QStringLiteral("transactionNumber"), QString::number(n)},
            {QStringLiteral("transactionType"), n % 7 == 0 ? QStringLiteral("Refund")
                                                           : QStringLiteral("Sale")},
            {QStringLiteral("cardType"), n % 2 ? QStringLiteral("VISA") : QStringLiteral("MASTERCARD")},
            {QStringLiteral("maskedPan"), QStringLiteral("************%1").arg(1000 + n % 9000)},
            {QStringLiteral("totalAmount"), QString::number(1000 + n)},
            {QStringLiteral("approvalCode"), QStringLiteral("A%1").arg(n, 5, 10, QLatin1Char('0'))},
            {QStringLiteral("posReference"), QStringLiteral("Café order %1").arg(n)},
        });
    }
    // The counts follow `count`, but the money totals are fixed text and are not the sum of the
    // rows.
    const QJsonObject record{
        {QStringLiteral("batchId"), QStringLiteral("118")},
        {QStringLiteral("batchSeqNbr"), QStringLiteral("7")},
        {QStringLiteral("batchStatus"), QStringLiteral("OPEN")},
        {QStringLiteral("openUtcDateTime"), QStringLiteral("2026-01-15T08:00:00Z")},
        {QStringLiteral("closeUtcDateTime"), QString()},
        {QStringLiteral("totalCnt"), count},
        {QStringLiteral("totalAmount"), QStringLiteral("1234.50")},
        {QStringLiteral("saleCnt"), count},
        {QStringLiteral("saleAmt"), QStringLiteral("1234.50")},
        {QStringLiteral("returnCnt"), 0},
        {QStringLiteral("returnAmt"), QStringLiteral("0.00")},
        {QStringLiteral("creditCnt"), count},
        {QStringLiteral("creditAmt"), QStringLiteral("1234.50")},
        {QStringLiteral("debitCnt"), 0},
        {QStringLiteral("debitAmt"), QStringLiteral("0.00")},
        {QStringLiteral("totalGratuityAmt"), QStringLiteral("0.00")},
        {QStringLiteral("batchTransactions"),
         QJsonArray{QJsonObject{{QStringLiteral("cardType"), QStringLiteral("VISA")},
                                {QStringLiteral("totalCnt"), count},
                                {QStringLiteral("totalAmount"), QStringLiteral("1234.50")}}}},
        {QStringLiteral("batchDetailRecords"), details},
    };
    return QJsonObject{{QStringLiteral("merchantName"), QStringLiteral("Café Dirar ☕")},
                       {QStringLiteral("batchRecord"), record}};
}

// Splits `records` rows over `parts` payloads, with the later ones taking what is left. With zero
// or fewer parts the list is empty.
QList<QJsonObject> LanTerminal::batchReportParts(int records, int parts)
{
    QList<QJsonObject> out;
    // Rounded up so that no row is lost: 10 records in 3 parts give 4 per part, and the parts hold
    // 4, 4 and 2, starting at 1, 5 and 9.
    const int per = parts > 0 ? (records + parts - 1) / parts : records;
    for (int p = 0; p < parts; ++p) {
        const int first = p * per + 1;
        // Rounding up can use up the rows early: 5 records in 4 parts give 2, 2, 1 and then -1,
        // which becomes 0.
        const int count = std::max(0, std::min(per, records - p * per));
        QJsonObject payload = batchReport(first, count);
        if (p > 0) {
            // A later part carries its records under the same keys; its summary is not read.
            QJsonObject record = payload.value(QStringLiteral("batchRecord")).toObject();
            record.insert(QStringLiteral("batchTransactions"),
                          QJsonArray{QJsonObject{{QStringLiteral("cardType"), QStringLiteral("DEBIT")},
                                                 {QStringLiteral("totalCnt"), count}}});
            payload.insert(QStringLiteral("batchRecord"), record);
        }
        out << payload;
    }
    return out;
}

// Turns a message into the bytes for the wire. With `etx` set, the JSON stands between STX and
// ETX, with a line feed after each of them and one before ETX.
QByteArray LanTerminal::frameOf(const QJsonObject& message, const WireStyle& style)
{
    QByteArray json;
    if (style.lineLayout) {
        // The line layout brings its own leading line feed, so in a full frame two follow STX.
        json += '\n';
        writeLineLayout(message, json);
    } else {
        json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    }
    // Without ETX the STX is left out as well, and the receiver gets bare JSON with no end mark.
    if (!style.etx) {
        return json;
    }
    QByteArray out;
    out += kStx;
    out += '\n';
    out += json;
    out += '\n';
    out += kEtx;
    out += '\n';
    return out;
}

// Sends raw bytes to each connection past the framing and the outbox, so they can land between two
// pieces of a message being paced.
void LanTerminal::push(const QByteArray& bytes)
{
    for (Peer* p : std::as_const(m_peers)) {
        if (p->socket) {
            p->socket->write(bytes);
            p->socket->flush();
        }
    }
}

void LanTerminal::dropAll()
{
    // The list is emptied first, so code that checks m_peers already sees these peers as gone
    // while they are being freed.
    const QList<Peer*> peers = std::exchange(m_peers, {});
    for (Peer* p : peers) {
        if (p->socket) {
            // abort emits disconnected, so the handlers are taken off before it.
            p->socket->disconnect(this);
            p->socket->abort();
            p->socket->deleteLater();
        }
        if (p->pacer) {
            // The timer outlives the peer until the event loop runs; its handler checks m_peers
            // before it touches the peer.
            p->pacer->deleteLater();
        }
        delete p;
    }
}

// Filters the record in order of arrival. An empty `command` accepts any command, otherwise the
// one inside `data` must be equal.
QList<ReceivedFrame> LanTerminal::framesOf(const QString& message, const QString& command) const
{
    QList<ReceivedFrame> out;
    for (const ReceivedFrame& f : m_frames) {
        if (f.message.value(QStringLiteral("message")).toString() != message) {
            continue;
        }
        if (!command.isEmpty() &&
            f.message.value(QStringLiteral("data")).toObject().value(QStringLiteral("command")).toString() !=
                command) {
            continue;
        }
        out << f;
    }
    return out;
}

int LanTerminal::openConnections() const
{
    int n = 0;
    for (const Peer* p : m_peers) {
        // A peer whose socket is still closing is in the list but does not count.
        if (p->socket && p->socket->state() == QAbstractSocket::ConnectedState) {
            ++n;
        }
    }
    return n;
}

// Clears the frames alone; the connection count and the charged sales go on.
void LanTerminal::clearRecord()
{
    m_frames.clear();
}

void LanTerminal::accept()
{
    // One signal can stand for several waiting connections.
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        auto* peer = new Peer;
        peer->socket = s;
        peer->index = ++m_connections;
        m_peers << peer;
        connect(s, &QTcpSocket::readyRead, this, [this, peer] { onData(peer); });
        connect(s, &QTcpSocket::disconnected, this, [this, peer] {
            // removeOne also decides who frees the peer: whoever takes it off the list deletes it,
            // so it is not deleted twice.
            if (!m_peers.removeOne(peer)) {
                return; // already let go by dropAll
            }
            if (peer->socket) {
                // The socket lives on until the event loop deletes it, and its signals must not
                // reach the freed peer.
                peer->socket->disconnect(this);
                peer->socket->deleteLater();
            }
            if (peer->pacer) {
                peer->pacer->deleteLater();
            }
            delete peer;
        });
    }
}

// Cuts the stream at each ETX. One read may bring half a frame or several, so the rest waits in
// `pending` for the next read.
void LanTerminal::onData(Peer* peer)
{
    peer->pending += peer->socket->readAll();
    qsizetype etx;
    while ((etx = peer->pending.indexOf(kEtx)) >= 0) {
        QByteArray raw = peer->pending.left(etx + 1);
        peer->pending.remove(0, etx + 1);
        const qsizetype stx = raw.indexOf(kStx);
        // The line feed after ETX arrives at the front of the next frame and is cut off when just
        // white space stands before STX. Other bytes there stay in `raw`, so the record shows
        // them.
        if (stx > 0 && raw.left(stx).trimmed().isEmpty()) {
            raw.remove(0, stx); // the LF that ended the frame before
        }
        QByteArray json = raw.chopped(1);
        // Drops STX wherever it stands, so a frame without one is read as well.
        json.replace(kStx, "");
        const QJsonDocument doc = QJsonDocument::fromJson(json.trimmed());
        // A frame that does not hold a JSON object is passed over: it is neither recorded nor
        // answered.
        if (!doc.isObject()) {
            continue;
        }
        // Recorded before it is answered, with `raw` still holding its control bytes.
        ReceivedFrame f{peer->index, doc.object(), raw};
        m_frames << f;
        emit frameReceived(f);
        handle(peer, doc.object());
        // The pointer is compared and not followed, because the peer may have been freed.
        if (!m_peers.contains(peer)) {
            return; // dropped while handling
        }
    }
    // Limits what a sender can pile up without an ETX. The abort can free the peer through the
    // disconnected handler, so nothing may use it afterwards.
    if (peer->pending.size() > kMaxPending) {
        peer->socket->abort();
    }
}

// Routes one message. An ACK may release READY, other kinds apart from MSG are ignored, and a MSG
// goes to a built-in handler or to the script set for its command.
void LanTerminal::handle(Peer* peer, const QJsonObject& message)
{
    const QString kind = message.value(QStringLiteral("message")).toString();
    // The flag is cleared on use, so a second ACK brings no second READY.
    if (kind == QLatin1String("ACK") && peer->readyOnAck) {
        // The terminal goes back to idle once the till has taken its answer.
        peer->readyOnAck = false;
        peer->openSale = {};
        send(peer->socket, bare(QStringLiteral("READY")));
        return;
    }
    if (kind != QLatin1String("MSG")) {
        return; // ACK and READY from the till need no answer
    }
    const QJsonObject command = message.value(QStringLiteral("data")).toObject();
    const QString name = command.value(QStringLiteral("command")).toString();
    // Sales are driven by the sale queue, and a script set under "Sale" is not consulted. For the
    // commands below a script takes the place of the built-in handler.
    if (name == QLatin1String("Sale")) {
        handleSale(peer, command);
        return;
    }
    if (name == QLatin1String("Refund") && !m_scripts.contains(name)) {
        handleRefund(peer, command);
        return;
    }
    if (name == QLatin1String("Void") && !m_scripts.contains(name)) {
        handleVoid(peer, command);
        return;
    }
    // A cancel with no sale open goes on to the script step like any other command.
    if (name == QLatin1String("CancelTransaction") && !peer->openSale.isEmpty() &&
        !m_scripts.contains(name)) {
        handleCancel(peer, command);
        return;
    }
    const QString requestId = command.value(QStringLiteral("requestId")).toString();
    // A command without a script gets a default CommandScript.
    const CommandScript script = m_scripts.value(name, CommandScript{});
    QTcpSocket* s = peer->socket;
    // Silence, Drop and Busy return at once and skip the closing message after the switch; Failed
    // and Reply go on to it.
    switch (script.kind) {
    case CommandScript::Kind::Silence:
        return;
    case CommandScript::Kind::Drop:
        s->disconnectFromHost();
        return;
    case CommandScript::Kind::Busy:
        send(s, bare(QStringLiteral("BUSY")));
        return;
    case CommandScript::Kind::Failed:
        if (script.ack) {
            send(s, bare(QStringLiteral("ACK")));
        }
        send(s, reply(requestId, QStringLiteral("Failed"), script.errorMessage, {}));
        break;
    case CommandScript::Kind::Reply: {
        if (script.ack) {
            send(s, bare(QStringLiteral("ACK")));
        }
        // An empty list stands for one empty payload, so Reply still sends an answer. The list is
        // a copy, and changing it leaves the script as it was.
        QList<QJsonObject> parts = script.parts.isEmpty() ? QList<QJsonObject>{QJsonObject()}
                                                          : script.parts;
        if (name == QLatin1String("GetBatchReport")) {
            addChargedSales(parts);
        }
        for (int i = 0; i < parts.size(); ++i) {
            QJsonObject payload = parts[i];
            // Each part but the last says that more follows: three parts carry "1", "1", "0". A
            // single part does not get the key.
            if (parts.size() > 1) {
                payload.insert(script.moreKey, i + 1 < parts.size() ? QStringLiteral("1")
                                                                    : QStringLiteral("0"));
            }
            send(s, reply(requestId, QStringLiteral("Success"), QString(), payload));
        }
        break;
    }
    }
    if (script.after == CommandScript::After::Ready) {
        send(s, bare(QStringLiteral("READY")));
    } else if (script.after == CommandScript::After::ReturnToIdle) {
        send(s, QJsonObject{{QStringLiteral("message"), QStringLiteral("MSG")},
                            {QStringLiteral("response"), QStringLiteral("ReturnToIdle")},
                            {QStringLiteral("data"), QString()}});
    }
}

// Each queued kind serves one sale, first in first out, except RejectReceiptField, which can stay
// for several. An empty queue means Program, where the amount decides.
void LanTerminal::queueSale(SaleScript::Kind kind)
{
    m_saleQueue << kind;
}

namespace {

// Like reply, but with a `response` key naming the command. It says "Sale", which handleRefund
// changes afterwards.
QJsonObject saleAnswer(const QString& requestId, const QString& result, const QString& error,
                       const QJsonObject& inner)
{
    return QJsonObject{{QStringLiteral("message"), QStringLiteral("MSG")},
                       {QStringLiteral("data"),
                        QJsonObject{{QStringLiteral("requestId"), requestId},
                                    {QStringLiteral("response"), QStringLiteral("Sale")},
                                    {QStringLiteral("cmdResult"),
                                     QJsonObject{{QStringLiteral("result"), result},
                                                 {QStringLiteral("errorMessage"), error},
                                                 {QStringLiteral("errorCode"),
                                                  error.isEmpty() ? QString() : QStringLiteral("E1")}}},
                                    {QStringLiteral("data"), inner}}}};
}

// The card data of an answer: host, payment and emv, for the sale's amount and number.
QJsonObject cardData(const QString& amount, int number, const QString& text, const QString& code,
                     const QString& approvalCode)
{
    const QString n = QString::number(number);
    // Sale 101 gives the response id 900101, the transaction number "101" and the sequence number
    // 000101. The bank's code follows `code`: 000 for "00" and 051 for anything else.
    return QJsonObject{
        {QStringLiteral("host"),
         QJsonObject{{QStringLiteral("responseText"), text},
                     {QStringLiteral("responseCode"), code},
                     {QStringLiteral("approvalCode"), approvalCode},
                     {QStringLiteral("IsoRespCode"), code},
                     {QStringLiteral("totalAmount"), amount},
                     {QStringLiteral("tipAmount"), QStringLiteral("0.00")},
                     {QStringLiteral("surcharge"), QStringLiteral("0.00")},
                     {QStringLiteral("responseId"), QStringLiteral("9%1").arg(number, 5, 10, QLatin1Char('0'))},
                     {QStringLiteral("tranNo"), n},
                     {QStringLiteral("BankRespCode"), code == QLatin1String("00") ? QStringLiteral("000")
                                                                                  : QStringLiteral("051")}}},
        {QStringLiteral("payment"),
         QJsonObject{{QStringLiteral("maskedPan"), QStringLiteral("476173******%1").arg(1000 + number % 9000)},
                     {QStringLiteral("cardType"), QStringLiteral("VISA")},
                     {QStringLiteral("cardAcquisition"), QStringLiteral("TAP")},
                     {QStringLiteral("transactionType"), QStringLiteral("CREDIT SALE")},
                     {QStringLiteral("PinVerified"), QStringLiteral("0")},
                     {QStringLiteral("AccountType"), QStringLiteral("CREDIT")},
                     {QStringLiteral("PosSequenceNbr"), QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'))}}},
        {QStringLiteral("emv"),
         QJsonObject{{QStringLiteral("84"), QStringLiteral("A0000000031010")},
                     {QStringLiteral("95"), QStringLiteral("0000008000")},
                     {QStringLiteral("9B"), QStringLiteral("E800")}}}};
}

} // namespace

// Acknowledges the refund and answers it at once, without the delay a sale can have. It reuses the
// sale's builders and then corrects the two places that name the kind of transaction.
void LanTerminal::handleRefund(Peer* peer, const QJsonObject& command)
{
    const QString requestId = command.value(QStringLiteral("requestId")).toString();
    const QString amount = command.value(QStringLiteral("data")).toObject()
                               .value(QStringLiteral("transaction")).toObject()
                               .value(QStringLiteral("totalAmount")).toString();
    // Numbers start at 501, apart from the sales at 101. Refunds are not put into m_charged, so
    // after two charged sales the number is 503 and the approval code R00503.
    const int number = static_cast<int>(m_charged.size()) + 501;
    QTcpSocket* s = peer->socket;
    send(s, bare(QStringLiteral("ACK")));
    QJsonObject inner;
    QString result = QStringLiteral("Success");
    QString error;
    switch (m_refundAnswer) {
    case RefundAnswer::Approve:
        inner = cardData(amount, number, QStringLiteral("APPROVED"), QStringLiteral("00"),
                         QStringLiteral("R%1").arg(number, 5, 10, QLatin1Char('0')));
        break;
    case RefundAnswer::Decline:
        result = QStringLiteral("Failed");
        error = QStringLiteral("Declined");
        inner = cardData(amount, number, QStringLiteral("DECLINED"), QStringLiteral("05"), QString());
        break;
    // Leaves `inner` empty: the terminal refuses by itself, without host or card data, while a
    // decline carries the host's answer.
    case RefundAnswer::Failed:
        result = QStringLiteral("Failed");
        error = QStringLiteral("Refund not allowed");
        break;
    }
    // cardData writes "CREDIT SALE". An empty answer is left alone, since inserting here would
    // give it a payment part.
    if (!inner.isEmpty()) {
        QJsonObject payment = inner.value(QStringLiteral("payment")).toObject();
        payment.insert(QStringLiteral("transactionType"), QStringLiteral("CREDIT RETURN"));
        inner.insert(QStringLiteral("payment"), payment);
    }
    QJsonObject answer = saleAnswer(requestId, result, error, inner);
    // Qt hands out nested JSON as copies, so the object is taken out, changed and put back.
    QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    data.insert(QStringLiteral("response"), QStringLiteral("Refund"));
    answer.insert(QStringLiteral("data"), data);
    peer->readyOnAck = true;
    send(s, answer);
}

// Answers a void with the transaction number it was sent, without looking it up among the charged
// sales. It does not set readyOnAck, so the till's ACK brings no READY.
void LanTerminal::handleVoid(Peer* peer, const QJsonObject& command)
{
    const QString requestId = command.value(QStringLiteral("requestId")).toString();
    const QString tranNo = command.value(QStringLiteral("data")).toObject()
                               .value(QStringLiteral("transaction")).toObject()
                               .value(QStringLiteral("tranNo")).toString();
    QTcpSocket* s = peer->socket;
    // Not even an ACK is sent.
    if (m_voidAnswer == VoidAnswer::Silence) {
        return;
    }
    if (m_voidAnswer == VoidAnswer::Busy) {
        send(s, QJsonObject{{QStringLiteral("message"), QStringLiteral("BUSY")}});
        return;
    }
    send(s, QJsonObject{{QStringLiteral("message"), QStringLiteral("ACK")}}); // no data yet
    QJsonObject cmdResult{{QStringLiteral("result"), QStringLiteral("Success")}};
    QJsonObject host{{QStringLiteral("tranNo"), tranNo}, {QStringLiteral("responseId"), QStringLiteral("V-") + tranNo},
                     {QStringLiteral("IsoRespCode"), QStringLiteral("00")},
                     {QStringLiteral("BankRespCode"), QStringLiteral("000")}};
    // The first two cases change the host's texts. The failing ones replace cmdResult and leave
    // the host codes at 00 and 000, so there the result tells the outcome.
    switch (m_voidAnswer) {
    case VoidAnswer::Voided:
        host.insert(QStringLiteral("approvalCode"), QStringLiteral("VOIDED"));
        host.insert(QStringLiteral("responseText"), QString());
        break;
    case VoidAnswer::ApprovedText:
        host.insert(QStringLiteral("approvalCode"), QStringLiteral("A77001"));
        host.insert(QStringLiteral("responseText"), QStringLiteral("VOID APPROVED BY HOST"));
        break;
    case VoidAnswer::AlreadyVoided:
        // The blanks around the error code go out as they stand, so a reader has to trim it before
        // comparing.
        cmdResult = QJsonObject{{QStringLiteral("result"), QStringLiteral("Failed")},
                                {QStringLiteral("errorCode"), QStringLiteral(" VOID002 ")},
                                {QStringLiteral("errorMessage"), QStringLiteral("Transaction already voided")}};
        break;
    case VoidAnswer::Refused:
    default:
        cmdResult = QJsonObject{{QStringLiteral("result"), QStringLiteral("Failed")},
                                {QStringLiteral("errorCode"), QStringLiteral("VOID009")},
                                {QStringLiteral("errorMessage"), QStringLiteral("Transaction not found")}};
        break;
    }
    QJsonObject payment{{QStringLiteral("cardType"), QStringLiteral("VISA")},
                        {QStringLiteral("cardAcquisition"), QStringLiteral("TAP")},
                        {QStringLiteral("PinVerified"), QStringLiteral("0")},
                        {QStringLiteral("transactionType"), QStringLiteral("VOID")},
                        {QStringLiteral("AccountType"), QStringLiteral("CREDIT")},
                        {QStringLiteral("PosSequenceNbr"), QStringLiteral("000321")}};
    // When no value is set the key is missing from the answer, which is not the same as an empty
    // one.
    if (m_voidPan) {
        payment.insert(QStringLiteral("maskedPan"), *m_voidPan);
    }
    send(s, QJsonObject{{QStringLiteral("message"), QStringLiteral("MSG")},
                        {QStringLiteral("data"),
                         QJsonObject{{QStringLiteral("requestId"), requestId},
                                     {QStringLiteral("response"), QStringLiteral("Void")},
                                     {QStringLiteral("cmdResult"), cmdResult},
                                     {QStringLiteral("data"),
                                      QJsonObject{{QStringLiteral("host"), host},
                                                  {QStringLiteral("payment"), payment},
                                                  {QStringLiteral("emv"),
                                                   QJsonObject{{QStringLiteral("84"), QStringLiteral("A0000000031010")},
                                                               {QStringLiteral("95"), QStringLiteral("0000008000")},
                                                               {QStringLiteral("9B"), QStringLiteral("E800")}}}}}}}});
}

// Picks the script for this sale, acknowledges it and either stops there or has answerSale send
// the outcome, now or after m_saleDelayMs.
void LanTerminal::handleSale(Peer* peer, const QJsonObject& command)
{
    const QJsonObject params = command.value(QStringLiteral("data")).toObject().value(QStringLiteral("params")).toObject();
    SaleScript::Kind kind = m_saleQueue.isEmpty() ? SaleScript::Kind::Program : m_saleQueue.first();
    // This script stays in the queue as long as sales carry the field. With RejectReceiptField and
    // Decline queued, a sale with the field is rejected and the queue stays; the next one without
    // it drops the first entry and is declined.
    if (kind == SaleScript::Kind::RejectReceiptField && !params.contains(QStringLiteral("preDefinedReceipt"))) {
        m_saleQueue.removeFirst(); // the field is gone: this sale takes the next script
        kind = m_saleQueue.isEmpty() ? SaleScript::Kind::Program : m_saleQueue.first();
    }
    if (!m_saleQueue.isEmpty() && kind != SaleScript::Kind::RejectReceiptField) {
        m_saleQueue.removeFirst();
    }
    QTcpSocket* s = peer->socket;
    // Marks the sale as being worked on, which lets a cancel find it and answerSale go ahead.
    peer->openSale = command;
    if (kind == SaleScript::Kind::BusyThenReady) {
        // A busy terminal did not take the sale, so there is nothing to cancel.
        peer->openSale = {};
        send(s, bare(QStringLiteral("BUSY")));
        // The connection may end within the 200 ms; the pointer is then null and nothing is sent.
        QPointer<QTcpSocket> socket(s);
        QTimer::singleShot(200, this, [this, socket] {
            if (socket) {
                send(socket, bare(QStringLiteral("READY")));
            }
        });
        return;
    }
    send(s, bare(QStringLiteral("ACK")));
    // The till has its ACK but gets no answer, so it cannot tell what became of the sale.
    if (kind == SaleScript::Kind::Drop) {
        peer->openSale = {};
        s->disconnectFromHost();
        return;
    }
    // The sale stays open, and a cancel can still reach it.
    if (kind == SaleScript::Kind::SilentAfterAck) {
        return;
    }
    if (kind == SaleScript::Kind::Program) {
        const QString amount = command.value(QStringLiteral("data")).toObject()
                                   .value(QStringLiteral("transaction")).toObject()
                                   .value(QStringLiteral("baseAmount")).toString();
        // An amount such as "10.53" is acknowledged and then left open, so it ends with a cancel
        // or with the connection.
        if (amount.endsWith(QLatin1String(".53"))) {
            return; // the customer never taps
        }
    }
    QPointer<QTcpSocket> socket(s);
    if (m_saleDelayMs <= 0) {
        answerSale(socket, command, kind);
        return;
    }
    // The socket is passed on and not the peer, which could be freed before the timer fires. The
    // command is copied for the same reason.
    QTimer::singleShot(m_saleDelayMs, this, [this, socket, command, kind] { answerSale(socket, command, kind); });
}

// Sends the outcome of a sale and books it when the card was charged. It serves both handleSale
// and a cancel that came too late.
void LanTerminal::answerSale(QPointer<QTcpSocket> socket, QJsonObject command, SaleScript::Kind kind)
{
    Peer* peer = nullptr;
    for (Peer* p : std::as_const(m_peers)) {
        if (socket && p->socket == socket) {
            peer = p;
        }
    }
    if (!peer || peer->openSale.isEmpty()) {
        return; // gone, or cancelled meanwhile
    }
    const QString requestId = command.value(QStringLiteral("requestId")).toString();
    const QString amount = command.value(QStringLiteral("data")).toObject()
                               .value(QStringLiteral("transaction")).toObject()
                               .value(QStringLiteral("baseAmount")).toString();
    // The first sale is 101, and the number moves on with each charged one, so the sale after a
    // decline has the same number as the decline.
    const int number = static_cast<int>(m_charged.size()) + 101;
    // Books the sale so that later batch reports list it. Called after `number` was taken, so this
    // sale does not shift its own number.
    auto charge = [&] {
        m_charged << QJsonObject{{QStringLiteral("requestId"), requestId},
                                 {QStringLiteral("transactionNumber"), QString::number(number)},
                                 {QStringLiteral("transactionType"), QStringLiteral("Sale")},
                                 {QStringLiteral("cardType"), QStringLiteral("VISA")},
                                 {QStringLiteral("baseAmount"), amount},
                                 {QStringLiteral("totalAmount"), amount}};
    };
    if (kind == SaleScript::Kind::Program) {
        // "10.51" is declined, other amounts are approved.
        kind = amount.endsWith(QLatin1String(".51")) ? SaleScript::Kind::Decline : SaleScript::Kind::Approve;
    }
    QJsonObject answer;
    switch (kind) {
    case SaleScript::Kind::OtherRequestId:
        // An approval for a request the till did not make goes first, and the real answer follows
        // from the next case. One sale is booked.
        send(socket, saleAnswer(QStringLiteral("999999999"), QStringLiteral("Success"), QString(),
                                cardData(amount, number, QStringLiteral("APPROVED"), QStringLiteral("00"),
                                         QStringLiteral("OTHER1"))));
        [[fallthrough]];
    case SaleScript::Kind::Approve:
        charge();
        answer = saleAnswer(requestId, QStringLiteral("Success"), QString(),
                            cardData(amount, number, QStringLiteral("APPROVED"), QStringLiteral("00"),
                                     QStringLiteral("A%1").arg(number, 5, 10, QLatin1Char('0'))));
        break;
    case SaleScript::Kind::Decline:
        // The command itself succeeded, so the result is "Success" and the decline shows in the
        // host's text and code 05.
        answer = saleAnswer(requestId, QStringLiteral("Success"), QString(),
                            cardData(amount, number, QStringLiteral("DECLINED"), QStringLiteral("05"), QString()));
        break;
    case SaleScript::Kind::HostApprovedInFailure:
        // Booked although the result says "Failed", because the host approved it; the batch report
        // then shows the charge.
        charge();
        answer = saleAnswer(requestId, QStringLiteral("Failed"), QStringLiteral("Receipt printer error"),
                            cardData(amount, number, QStringLiteral("APPROVAL"), QStringLiteral("00"),
                                     QStringLiteral("A%1").arg(number, 5, 10, QLatin1Char('0'))));
        break;
    case SaleScript::Kind::Unreadable:
        // Success with an empty host text and no code or payment part, so the answer does not say
        // whether the card was charged.
        answer = saleAnswer(requestId, QStringLiteral("Success"), QString(),
                            QJsonObject{{QStringLiteral("host"), QJsonObject{{QStringLiteral("responseText"), QString()}}}});
        break;
    case SaleScript::Kind::Duplicate: {
        QJsonObject data = cardData(amount, number, QStringLiteral("Duplicate transaction. Subject '123' was already processed"),
                                    QStringLiteral("2"), QString());
        // Adds the gateway's own code beside the response code, and nothing is booked for the
        // repeated sale.
        QJsonObject host = data.value(QStringLiteral("host")).toObject();
        host.insert(QStringLiteral("gatewayResponseCode"), QStringLiteral("2"));
        data.insert(QStringLiteral("host"), host);
        answer = saleAnswer(requestId, QStringLiteral("Failed"), QStringLiteral("Duplicate"), data);
        break;
    }
    case SaleScript::Kind::RejectReceiptField:
        answer = saleAnswer(requestId, QStringLiteral("Failed"),
                            QStringLiteral("UNKNOWN FIELD: preDefinedReceipt"), QJsonObject());
        break;
    // The kinds that handleSale finishes by itself have no answer here.
    default:
        return;
    }
    peer->readyOnAck = true;
    peer->openSale = {}; // answered: a cancel now finds nothing to stop
    send(socket, answer);
}

// Answers a cancel while a sale is open, without an ACK before it. Either the sale is given up, or
// the cancel fails and the sale is approved right after.
void LanTerminal::handleCancel(Peer* peer, const QJsonObject& command)
{
    // A copy, because the peer's own is cleared once the sale is answered.
    const QJsonObject sale = peer->openSale;
    const QString requestId = command.value(QStringLiteral("requestId")).toString();
    const bool done = m_cancelAnswer == CancelAnswer::Done;
    QJsonObject answer{{QStringLiteral("message"), QStringLiteral("MSG")},
                       {QStringLiteral("data"),
                        QJsonObject{{QStringLiteral("requestId"), requestId},
                                    {QStringLiteral("response"), QStringLiteral("CancelTransaction")},
                                    {QStringLiteral("cmdResult"),
                                     QJsonObject{{QStringLiteral("result"),
                                                  done ? QStringLiteral("Success") : QStringLiteral("Failed")}}}}}};
    if (done) {
        // A delayed answerSale that fires later finds no open sale and sends nothing.
        peer->openSale = {};
        peer->readyOnAck = true; // READY once the till has taken the cancel's answer
        send(peer->socket, answer);
        return;
    }
    send(peer->socket, answer);
    // The sale is still open at this point, so answerSale accepts it at once and closes it. The
    // timer of a delayed sale then normally finds nothing left to answer.
    answerSale(peer->socket, sale, SaleScript::Kind::Approve); // the card was already read
}

// Adds the booked sales to a batch report: the sums go into the first part and the rows to the end
// of the last. Without sales or parts the report stays as scripted.
void LanTerminal::addChargedSales(QList<QJsonObject>& parts) const
{
    if (m_charged.isEmpty() || parts.isEmpty()) {
        return;
    }
    QJsonObject first = parts.first();
    QJsonObject summary = first.value(QStringLiteral("batchRecord")).toObject();
    auto bump = [&summary](const char* key, int by) {
        const QString k = QString::fromLatin1(key);
        // Going through QVariant reads a count given as a number or as text, and a missing one
        // counts as 0.
        summary.insert(k, summary.value(k).toVariant().toInt() + by);
    };
    double total = 0;
    for (const QJsonObject& sale : m_charged) {
        total += sale.value(QStringLiteral("totalAmount")).toString().toDouble();
    }
    const int n = static_cast<int>(m_charged.size());
    bump("saleCnt", n);
    bump("totalCnt", n);
    // Amounts are text with two decimals: "1234.50" and one sale of 10.00 give "1244.50".
    summary.insert(QStringLiteral("saleAmt"),
                   QString::number(summary.value(QStringLiteral("saleAmt")).toString().toDouble() + total, 'f', 2));
    first.insert(QStringLiteral("batchRecord"), summary);
    // Written back before the last part is read. In a report of one part both are the same, and
    // the sums would otherwise be lost.
    parts.first() = first;
    QJsonObject last = parts.last();
    QJsonObject record = last.value(QStringLiteral("batchRecord")).toObject();
    QJsonArray details = record.value(QStringLiteral("batchDetailRecords")).toArray();
    for (const QJsonObject& sale : m_charged) {
        details.append(sale);
    }
    record.insert(QStringLiteral("batchDetailRecords"), details);
    last.insert(QStringLiteral("batchRecord"), record);
    parts.last() = last;
}

// The style in force at this moment decides the framing, so a change applies from the next message
// on.
void LanTerminal::send(QTcpSocket* socket, const QJsonObject& message)
{
    writePieces(socket, frameOf(message, m_style));
}

// Writes at once, or queues the bytes for the pacer when pieces are wanted. A socket that no
// longer belongs to a peer gets nothing.
void LanTerminal::writePieces(QPointer<QTcpSocket> socket, QByteArray bytes)
{
    if (!socket) {
        return;
    }
    Peer* peer = nullptr;
    for (Peer* p : std::as_const(m_peers)) {
        if (p->socket == socket) {
            peer = p;
        }
    }
    if (!peer) {
        return;
    }
    // Direct writing needs an empty outbox as well, or this message would overtake pieces still
    // waiting.
    if (m_style.pieceBytes <= 0 && peer->outbox.isEmpty()) {
        socket->write(bytes);
        socket->flush();
        return;
    }
    // Messages join end to end here, so one piece can hold the end of one frame and the start of
    // the next.
    peer->outbox += bytes;
    if (!peer->pacer) {
        peer->pacer = new QTimer(this);
        peer->pacer->setInterval(kPieceGapMs);
        connect(peer->pacer, &QTimer::timeout, this, [this, peer] {
            // The order matters: the list is checked first because the peer may be freed while its
            // timer still waits to be deleted.
            if (!m_peers.contains(peer) || !peer->socket) {
                return;
            }
            // The size is read at each tick. With 20, an outbox of 50 bytes goes out as 20, 20 and
            // 10; if pacing was turned off meanwhile, the rest goes in one write.
            const int size = m_style.pieceBytes > 0 ? m_style.pieceBytes : static_cast<int>(peer->outbox.size());
            peer->socket->write(peer->outbox.left(size));
            peer->socket->flush();
            peer->outbox.remove(0, size);
            if (peer->outbox.isEmpty()) {
                peer->pacer->stop();
            }
        });
    }
    // The first piece also waits one interval. A running timer is left alone, since starting it
    // again would restart its wait.
    if (!peer->pacer->isActive()) {
        peer->pacer->start();
    }
}

} // namespace lanterm
