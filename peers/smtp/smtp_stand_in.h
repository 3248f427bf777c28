#pragma once

#include "smtp_message.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QSslSocket;

struct SmtpStandInOptions {
    bool offerStartTls = true; // false: the variant without STARTTLS
    QString certFile;          // empty: the build's test certificate for 127.0.0.1/localhost
    QString keyFile;
    QMap<QString, QString> users; // user → password; empty: no AUTH required
    int authFailCode = 0;         // e.g. 535: every AUTH refused
    int mailFailCode = 0;         // 4xx/5xx answer to MAIL FROM
    int dataFailCode = 0;         // 4xx/5xx answer to the end of the message data
    QString dropAt; // a command ("MAIL", "DATA", "AUTH", ...) that closes the link unanswered
    int dataReplyDelayMs = 0;   // wait before answering the end of the message data
    bool holdDataReply = false; // answer the end of data only on releaseHeld()
    QString storeDir;           // when set, each message is also written there (.eml and .json)
};

// A mail submission server for tests and the demo: STARTTLS on a test certificate, AUTH PLAIN
// and LOGIN checked against its users and refused before TLS, and switches to misbehave. It
// records every session and every message it accepted, decoded.
class SmtpStandIn final : public QTcpServer {
    Q_OBJECT
public:
    using Options = SmtpStandInOptions;

    struct Session {
        bool tls = false;
        bool authBeforeTls = false; // the client tried AUTH on the plain link
        bool authenticated = false;
        QString authMechanism;
        QString authUser;
        QStringList commands; // verbs as received (never credentials)
        bool closed = false;
    };

    explicit SmtpStandIn(Options options = {}, QObject* parent = nullptr);
    ~SmtpStandIn() override;

    // Listens on loopback only.
    bool start(quint16 port = 0, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const { return serverPort(); }

    Options& options() { return m_options; }
    const QList<Session>& sessions() const { return m_sessions; }
    const QList<SmtpReceivedMessage>& messages() const { return m_messages; }
    int heldReplies() const;
    void releaseHeld();

    // The build's test certificates.
    static QString testCaFile();
    static QString otherCaFile();    // a CA that signed nothing the stand-in shows
    static QString serverCertFile(); // 127.0.0.1 and localhost
    static QString serverKeyFile();
    static QString wrongHostCertFile(); // "mail.invalid", signed by the test CA
    static QString wrongHostKeyFile();

signals:
    void messageReceived();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void onReadable(Connection* c);
    void handleLine(Connection* c, const QByteArray& line);
    void handleAuthLine(Connection* c, const QByteArray& line);
    void finishData(Connection* c);
    void acceptMessage(Connection* c, const QByteArray& data);
    void checkCredentials(Connection* c, const QString& user, const QString& password);
    void reply(Connection* c, const QByteArray& line);
    void store(const SmtpReceivedMessage& m, int index) const;

    Options m_options;
    QList<Session> m_sessions;
    QList<SmtpReceivedMessage> m_messages;
    QList<Connection*> m_connections;
};
