/*
 * Runs a small SMTP server on Qt's event loop and records what clients do. Each accepted socket
 * gets a Connection for protocol state and a Session for the lasting record. onReadable cuts the
 * incoming bytes into lines or message data and passes them to handleLine, handleAuthLine or
 * finishData. A finished message is unstuffed, parsed, appended to m_messages, optionally written
 * to disk, and only then acknowledged. The options are consulted while commands are handled, so
 * changing them through options() affects connections already open.
 */
#include "smtp_stand_in.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

// Protocol state of one client. Records stay in m_connections until the server is destroyed, even
// after the client has left, so the c pointers captured by signal handlers and delayed answers
// remain valid.
struct SmtpStandIn::Connection {
    // Becomes null once the socket object is deleted, which is how later code notices that the
    // client is gone.
    QPointer<QSslSocket> socket;
    // An index into m_sessions, not a pointer, because appending a session can move the list's
    // elements.
    int session = 0;
    // Bytes received but not yet consumed; may hold a partial line or several commands.
    QByteArray buffer;
    bool inData = false;
    qsizetype scanned = 0; // message bytes already searched for the end mark
    QByteArray data;
    QString mailFrom;
    QStringList rcptTo;
    bool greeted = false;
    // AUTH exchange in progress
    QString authMechanism;
    // Used by LOGIN only: 0 while the user name is awaited, 1 while the password is.
    int authStep = 0;
    QString loginUser;
    bool waitingForReply = false;
    // The postponed answer to the end of the data; empty when nothing is held.
    std::function<void()> heldReply;
};

namespace {

// KB_SMTP_CERT_DIR must be defined by the build as a string literal.
QString certPath(const char* name)
{
    return QDir(QStringLiteral(KB_SMTP_CERT_DIR)).filePath(QString::fromLatin1(name));
}

// The n-th blank-separated word of a command line.
QByteArray commandWord(const QByteArray& line, int n)
{
    const QList<QByteArray> words = line.split(' ');
    return n < words.size() ? words[n] : QByteArray();
}

// Upper-cased so that commands match whatever case the client uses.
QString commandVerb(const QByteArray& line)
{
    return QString::fromLatin1(commandWord(line, 0)).toUpper();
}

} // namespace

QString SmtpStandIn::testCaFile()
{
    return certPath("ca.pem");
}
QString SmtpStandIn::otherCaFile()
{
    return certPath("other-ca.pem");
}
QString SmtpStandIn::serverCertFile()
{
    return certPath("server.pem");
}
QString SmtpStandIn::serverKeyFile()
{
    return certPath("server.key");
}
QString SmtpStandIn::wrongHostCertFile()
{
    return certPath("wrong-host.pem");
}
QString SmtpStandIn::wrongHostKeyFile()
{
    return certPath("wrong-host.key");
}

SmtpStandIn::SmtpStandIn(Options options, QObject* parent)
    : QTcpServer(parent), m_options(std::move(options))
{
}

// abort() can emit disconnected, whose handler uses both c and m_sessions. The record is therefore
// freed only after its socket.
SmtpStandIn::~SmtpStandIn()
{
    for (Connection* c : std::as_const(m_connections)) {
        if (c->socket) {
            c->socket->abort();
            delete c->socket.data();
        }
        delete c;
    }
}

// Refuses an address outside loopback before anything is opened. Port 0 lets the system pick a
// free port, which port() then reports.
bool SmtpStandIn::start(quint16 port, const QHostAddress& address)
{
    if (!address.isLoopback()) {
        return false;
    }
    return listen(address, port);
}

int SmtpStandIn::heldReplies() const
{
    int n = 0;
    for (const Connection* c : m_connections) {
        n += c->heldReply ? 1 : 0;
    }
    return n;
}

void SmtpStandIn::releaseHeld()
{
    // Switched off first, so messages that finish after this call are no longer held.
    m_options.holdDataReply = false;
    for (Connection* c : std::as_const(m_connections)) {
        if (c->heldReply) {
            // Emptied before the call, so a slot on messageReceived that asks heldReplies() does
            // not count the answer now being given.
            auto fn = std::exchange(c->heldReply, nullptr);
            fn();
        }
    }
}

// Takes over a raw descriptor, prepares the socket for a later STARTTLS, and greets the client in
// plain text. A descriptor the socket rejects leaves no session behind.
void SmtpStandIn::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Read anew for each connection, so a certificate changed through options() applies from the
    // next client on.
    QFile certFile(m_options.certFile.isEmpty() ? serverCertFile() : m_options.certFile);
    QFile keyFile(m_options.keyFile.isEmpty() ? serverKeyFile() : m_options.keyFile);
    if (certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        socket->setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        socket->setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    }
    // The server asks for no client certificate.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);

    auto* c = new Connection;
    c->socket = socket;
    // Must be taken before the append: with two sessions recorded, the new one gets index 2.
    c->session = static_cast<int>(m_sessions.size());
    m_sessions.append(Session{});
    m_connections.append(c);

    connect(socket, &QSslSocket::readyRead, this, [this, c] { onReadable(c); });
    // The session counts as TLS only once the handshake has completed, not when STARTTLS is
    // answered.
    connect(socket, &QSslSocket::encrypted, this, [this, c] {
        m_sessions[c->session].tls = true;
        c->greeted = false;
    });
    connect(socket, &QSslSocket::disconnected, this, [this, c] {
        m_sessions[c->session].closed = true;
        // A client that leaves while its answer is held gets no acceptance: the message is never
        // recorded, and heldReplies() drops accordingly.
        c->heldReply = nullptr;
        if (c->socket) {
            // Deletion is deferred because this handler runs inside a signal of that very socket.
            c->socket->deleteLater();
        }
    });
    reply(c, "220 127.0.0.1 stand-in ESMTP ready");
}

// Adds the line ending itself, so callers pass bare text. Does nothing once the connection is no
// longer up, which lets delayed answers call it without checking the state.
void SmtpStandIn::reply(Connection* c, const QByteArray& line)
{
    if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) {
        c->socket->write(line + "\r\n");
    }
}

// One read may bring half a line or several commands, so the loop runs until the buffer holds no
// complete unit. Between rounds the state may change from commands to data or to an AUTH exchange.
void SmtpStandIn::onReadable(Connection* c)
{
    if (!c->socket) {
        return;
    }
    c->buffer += c->socket->readAll();
    while (c->socket) {
        if (c->inData) {
            // The end mark is five bytes long, so up to four of them may have been searched
            // already. With 10 bytes scanned, the search resumes at 6 and still finds a mark split
            // over two reads.
            const qsizetype end =
                c->buffer.indexOf("\r\n.\r\n", std::max<qsizetype>(0, c->scanned - 4));
            c->scanned = c->buffer.size();
            // An empty message consists of the dot line alone, with no CRLF of its own before it.
            const bool bare = c->data.isEmpty() && c->buffer.startsWith(".\r\n");
            if (end < 0 && !bare) {
                return;
            }
            // The first CRLF of the mark also ends the last message line, so it is kept. For
            // "Hi\r\n.\r\n" end is 2: four bytes become the message and seven leave the buffer.
            QByteArray chunk = bare ? QByteArray() : c->buffer.left(end + 2);
            c->buffer.remove(0, bare ? 3 : end + 5);
            c->data = chunk;
            c->inData = false;
            c->scanned = 0;
            finishData(c);
            continue;
        }
        const qsizetype eol = c->buffer.indexOf("\r\n");
        if (eol < 0) {
            return;
        }
        const QByteArray line = c->buffer.left(eol);
        c->buffer.remove(0, eol + 2);
        // During an AUTH exchange a line is a client response, not a command. Keeping it away from
        // handleLine also keeps credentials out of the recorded commands.
        if (!c->authMechanism.isEmpty()) {
            handleAuthLine(c, line);
        } else {
            handleLine(c, line);
        }
    }
}

void SmtpStandIn::handleLine(Connection* c, const QByteArray& line)
{
    Session& s = m_sessions[c->session];
    const QString verb = commandVerb(line);
    if (verb == QLatin1String("AUTH")) {
        // AUTH may carry credentials as a third word, so only the mechanism is recorded.
        s.commands << QStringLiteral("AUTH ") + QString::fromLatin1(commandWord(line, 1)).toUpper();
    } else {
        s.commands << QString::fromLatin1(line).left(200);
    }
    // Checked after recording, so the dropped command still shows in the session although it gets
    // no answer.
    if (!m_options.dropAt.isEmpty() && verb == m_options.dropAt.toUpper()) {
        c->socket->abort();
        return;
    }
    // False both when the option is off and when the link is already encrypted. It steers the EHLO
    // list and makes a second STARTTLS fail.
    const bool tlsAvailable = m_options.offerStartTls && !s.tls;

    if (verb == QLatin1String("EHLO") || verb == QLatin1String("HELO")) {
        c->greeted = true;
        if (verb == QLatin1String("HELO")) {
            reply(c, "250 127.0.0.1");
            return;
        }
        QList<QByteArray> lines{"127.0.0.1 greets you", "SIZE 52428800", "8BITMIME"};
        // While STARTTLS is on offer AUTH is not advertised; a client sees it on the EHLO it sends
        // after the handshake, or at once in the variant without STARTTLS.
        if (tlsAvailable) {
            lines << "STARTTLS";
        } else if (!m_options.users.isEmpty()) {
            lines << "AUTH PLAIN LOGIN";
        }
        // A hyphen after the code announces further lines, and a space marks the last one.
        for (int i = 0; i < lines.size(); ++i) {
            reply(c, (i + 1 < lines.size() ? "250-" : "250 ") + lines[i]);
        }
    } else if (verb == QLatin1String("STARTTLS")) {
        if (!tlsAvailable) {
            reply(c, "502 5.5.1 STARTTLS not available");
            return;
        }
        // Has to go out before encryption starts, since the client waits for this line in the
        // clear before it begins its handshake.
        reply(c, "220 2.0.0 Ready to start TLS");
        c->buffer.clear(); // nothing sent in the clear counts after this point
        c->socket->startServerEncryption();
    } else if (verb == QLatin1String("AUTH")) {
        // Noted in both variants, even where AUTH on the plain link is then allowed to proceed.
        if (!s.tls) {
            s.authBeforeTls = true;
        }
        if (m_options.offerStartTls && !s.tls) {
            reply(c, "530 5.7.0 Must issue a STARTTLS command first");
            return;
        }
        const QString mechanism = QString::fromLatin1(commandWord(line, 1)).toUpper();
        const QByteArray initial = commandWord(line, 2);
        s.authMechanism = mechanism;
        if (!m_options.dropAt.isEmpty() && m_options.dropAt.toUpper() == QLatin1String("AUTH")) {
            c->socket->abort();
            return;
        }
        if (mechanism == QLatin1String("PLAIN")) {
            c->authMechanism = mechanism;
            if (initial.isEmpty()) {
                reply(c, "334 ");
            } else {
                // An initial response takes the same path as one sent on its own line, which is
                // why authMechanism is set first.
                handleAuthLine(c, initial);
            }
        } else if (mechanism == QLatin1String("LOGIN")) {
            c->authMechanism = mechanism;
            c->authStep = 0;
            if (initial.isEmpty()) {
                reply(c, "334 VXNlcm5hbWU6");
            } else {
                handleAuthLine(c, initial);
            }
        } else {
            reply(c, "504 5.5.4 Unrecognized authentication type");
        }
    } else if (verb == QLatin1String("MAIL")) {
        if (!m_options.users.isEmpty() && !s.authenticated) {
            reply(c, "530 5.7.0 Authentication required");
            return;
        }
        // Comes after the authentication check, so a client that has not logged in sees 530 and
        // not the configured code.
        if (m_options.mailFailCode) {
            reply(c, QByteArray::number(m_options.mailFailCode) + " Sender refused by switch");
            return;
        }
        // Takes what follows the first colon, up to ">", and drops "<": "FROM:<u> SIZE=10" yields
        // u.
        c->mailFrom = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
        c->mailFrom = c->mailFrom.section(QLatin1Char('>'), 0, 0).remove(QLatin1Char('<'));
        // A new sender starts a new envelope, so recipients of an earlier message do not carry
        // over.
        c->rcptTo.clear();
        reply(c, "250 2.1.0 Ok");
    } else if (verb == QLatin1String("RCPT")) {
        if (c->mailFrom.isEmpty()) {
            reply(c, "503 5.5.1 MAIL first");
            return;
        }
        QString to = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
        c->rcptTo << to.section(QLatin1Char('>'), 0, 0).remove(QLatin1Char('<'));
        reply(c, "250 2.1.5 Ok");
    } else if (verb == QLatin1String("DATA")) {
        if (c->rcptTo.isEmpty()) {
            reply(c, "503 5.5.1 RCPT first");
            return;
        }
        // From here on onReadable treats the bytes as message content until the end mark.
        c->inData = true;
        c->data.clear();
        reply(c, "354 End data with <CR><LF>.<CR><LF>");
    } else if (verb == QLatin1String("RSET")) {
        // Resets the envelope only; the login and TLS state of the session stay.
        c->mailFrom.clear();
        c->rcptTo.clear();
        reply(c, "250 2.0.0 Ok");
    } else if (verb == QLatin1String("NOOP")) {
        reply(c, "250 2.0.0 Ok");
    } else if (verb == QLatin1String("QUIT")) {
        reply(c, "221 2.0.0 Bye");
        // disconnectFromHost() lets pending output go first, so the goodbye still reaches the
        // client.
        c->socket->disconnectFromHost();
    } else {
        reply(c, "502 5.5.2 Command not recognized");
    }
}

// Handles one base64 response. The mechanism is cleared before the outcome is known, so the next
// line is read as a command whether the login succeeds or not; only the user name step of LOGIN
// keeps the exchange open.
void SmtpStandIn::handleAuthLine(Connection* c, const QByteArray& line)
{
    if (line == "*") {
        c->authMechanism.clear();
        reply(c, "501 5.7.0 Authentication cancelled");
        return;
    }
    const QByteArray decoded = QByteArray::fromBase64(line);
    if (c->authMechanism == QLatin1String("PLAIN")) {
        c->authMechanism.clear();
        // The three fields are separated by NUL bytes. "\0u\0p" splits into an empty field, u and
        // p; the first field is not looked at.
        const QList<QByteArray> parts = decoded.split('\0');
        if (parts.size() != 3) {
            reply(c, "501 5.5.2 Malformed AUTH PLAIN");
            return;
        }
        checkCredentials(c, QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2]));
        return;
    }
    if (c->authStep == 0) {
        c->loginUser = QString::fromUtf8(decoded);
        c->authStep = 1;
        reply(c, "334 UGFzc3dvcmQ6");
        return;
    }
    c->authMechanism.clear();
    c->authStep = 0;
    checkCredentials(c, c->loginUser, QString::fromUtf8(decoded));
}

void SmtpStandIn::checkCredentials(Connection* c, const QString& user, const QString& password)
{
    Session& s = m_sessions[c->session];
    // Recorded before the check, so a refused attempt also shows which user was tried.
    s.authUser = user;
    const auto it = m_options.users.constFind(user);
    // A configured authFailCode refuses even correct credentials; otherwise an unknown user and a
    // wrong password get the same 535.
    if (m_options.authFailCode || it == m_options.users.constEnd() || it.value() != password) {
        const int code = m_options.authFailCode ? m_options.authFailCode : 535;
        reply(c, QByteArray::number(code) + " 5.7.8 Authentication credentials invalid");
        return;
    }
    s.authenticated = true;
    reply(c, "235 2.7.0 Authentication successful");
}

// Restores the message text, then answers now, after a delay, or on releaseHeld(). Holding takes
// precedence over the delay.
void SmtpStandIn::finishData(Connection* c)
{
    // Dot-unstuffing: a line that began with "." was sent with one more.
    QByteArray data;
    const QList<QByteArray> lines = c->data.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Removes one leading dot, so "..a" becomes ".a". Splitting at LF leaves each CR in place,
        // and the line endings come out unchanged.
        data += lines[i].startsWith('.') ? lines[i].mid(1) : lines[i];
        if (i + 1 < lines.size()) {
            data += '\n';
        }
    }
    // Holds its own copy of the data because it may run long after this function returns.
    // dataFailCode is read only then, so a change made while the answer is pending still counts.
    const auto answer = [this, c, data] {
        if (!c->socket) {
            return;
        }
        if (m_options.dataFailCode) {
            reply(c, QByteArray::number(m_options.dataFailCode) + " Message refused by switch");
            return;
        }
        // Runs before the reply, so a client that has seen the 250 can rely on the message being
        // in messages().
        acceptMessage(c, data);
        reply(c, "250 2.0.0 Ok: queued");
    };
    if (m_options.holdDataReply) {
        c->heldReply = answer;
    } else if (m_options.dataReplyDelayMs > 0) {
        // With this as context object, the timer does not fire once the server has been destroyed.
        QTimer::singleShot(m_options.dataReplyDelayMs, this, answer);
    } else {
        answer();
    }
}

// Joins the parsed content with the envelope and login, which the message data does not contain.
void SmtpStandIn::acceptMessage(Connection* c, const QByteArray& data)
{
    SmtpReceivedMessage m = parseSmtpMessage(data);
    m.mailFrom = c->mailFrom;
    m.rcptTo = c->rcptTo;
    m.authUser = m_sessions[c->session].authUser;
    m_messages.append(m);
    // The size after the append serves as a number counted from 1, and the signal follows only
    // when the files have been attempted.
    store(m, static_cast<int>(m_messages.size()));
    emit messageReceived();
}

// Writes the exact message bytes and a readable summary side by side; index 7 gives
// message-0007.eml and message-0007.json. A file that cannot be opened is skipped without an
// error.
void SmtpStandIn::store(const SmtpReceivedMessage& m, int index) const
{
    if (m_options.storeDir.isEmpty()) {
        return;
    }
    QDir().mkpath(m_options.storeDir);
    const QString stem =
        QDir(m_options.storeDir)
            .filePath(QStringLiteral("message-%1").arg(index, 4, 10, QLatin1Char('0')));
    QFile eml(stem + QStringLiteral(".eml"));
    if (eml.open(QIODevice::WriteOnly)) {
        eml.write(m.raw);
    }
    QJsonArray attachments;
    for (const SmtpAttachment& a : m.attachments) {
        // Attachments appear in the summary by name, type and size; their content is only in the
        // .eml file.
        attachments.append(QJsonObject{{QStringLiteral("file_name"), a.fileName},
                                       {QStringLiteral("content_type"), a.contentType},
                                       {QStringLiteral("size"), a.data.size()}});
    }
    const QJsonObject summary{{QStringLiteral("mail_from"), m.mailFrom},
                              {QStringLiteral("rcpt_to"), QJsonArray::fromStringList(m.rcptTo)},
                              {QStringLiteral("auth_user"), m.authUser},
                              {QStringLiteral("from"), m.from},
                              {QStringLiteral("to"), m.to},
                              {QStringLiteral("subject"), m.subject},
                              {QStringLiteral("body"), m.body},
                              {QStringLiteral("attachments"), attachments}};
    QFile json(stem + QStringLiteral(".json"));
    if (json.open(QIODevice::WriteOnly)) {
        json.write(QJsonDocument(summary).toJson());
    }
}
