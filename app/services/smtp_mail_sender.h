#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>

// One plain-text e-mail submitted over SMTP with STARTTLS required: the server's certificate is
// verified against `caFile` (empty: the system's trust store) and for the host, and the
// credentials go only over the encrypted connection. A server without STARTTLS fails the send.
struct SmtpServer {
    QString host;
    int port = 587;
    QString username;
    QString password;
    QString caFile;
};

struct MailAttachment {
    QString fileName;
    QString contentType;
    QByteArray data;
};

struct MailMessage {
    QString fromAddress;
    QString fromName;
    QString to;
    QString subject;
    QString body;
    QDateTime date;
    QList<MailAttachment> attachments;
};

struct MailSendResult {
    bool ok = false;
    QString error;
};

QCoro::Task<MailSendResult> sendMail(SmtpServer server, MailMessage message,
                                     std::chrono::milliseconds bound);

// A header text as RFC 2047 encoded words when it is not plain printable ASCII.
QByteArray encodeMailHeaderText(const QString& text);
