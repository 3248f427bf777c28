#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A message as the stand-in received it, decoded: headers (encoded words resolved), the plain
// text body and the attachments.
struct SmtpAttachment {
    QString fileName;
    QString contentType;
    QByteArray data;
};

struct SmtpReceivedMessage {
    QString mailFrom;                       // envelope
    QStringList rcptTo;                     // envelope
    QString authUser;                       // who submitted it
    QByteArray raw;                         // the DATA as sent, dot-unstuffed
    QList<QPair<QString, QString>> headers; // top-level, raw values
    QString subject;                        // decoded
    QString from;                           // decoded
    QString to;                             // decoded
    QString bodyContentType;                // of the text part
    QString body;                           // decoded text
    QList<SmtpAttachment> attachments;

    QString header(const QString& name) const;
};

// Parses the DATA of a message (headers, MIME parts, base64 and quoted-printable).
SmtpReceivedMessage parseSmtpMessage(const QByteArray& data);

// Resolves RFC 2047 encoded words (B and Q, any charset Qt knows; UTF-8 at least).
QString decodeEncodedWords(const QByteArray& value);
