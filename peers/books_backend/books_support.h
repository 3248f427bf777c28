#pragma once

#include "books_backend/books_backend.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QHttpServerRequest;

namespace books {

// One field of a multipart form body.
struct FormField {
    QByteArray name;
    QString fileName; // empty for a text field
    QByteArray contentType;
    QByteArray data;
};
// The fields of a multipart/form-data body; empty when it is not one.
QList<FormField> parseMultipart(const QByteArray& contentType, const QByteArray& body);

// The live-support desk under "support/": one conversation per credential at a time, messages
// with rising ids, attachments served only to their conversation's credential, screen-viewing
// grants and diagnostics requests that tests (or the demo agent) raise, and a record of every
// file, log, bundle and frame the till sent.
class SupportDesk {
public:
    struct Message {
        qint64 id = 0;
        QString senderType; // customer, agent, system
        QString senderName;
        QString body;
        QString attachmentName;
        QString attachmentMime;
        QByteArray attachment;
        QString createdAt;
    };
    struct Access {
        qint64 id = 0;
        QString status = QStringLiteral("pending");
        int durationMinutes = 30;
        qint64 grantedAtMs = 0;
        int grantedSeconds = 0;
    };
    struct Conversation {
        qint64 id = 0;
        QString credential;
        QString status = QStringLiteral("open");
        QList<Message> messages;
        std::optional<Access> access;
        // When set, polls carry this object as `access` in place of the grant's own.
        std::optional<QJsonObject> accessOverride;
        std::optional<QJsonObject> pendingDiag;
        qint64 readUpTo = 0;
    };
    struct Frame {
        qint64 accessId = 0;
        QByteArray png;
        bool active = false; // what it was answered
    };
    struct Upload {
        qint64 id = 0; // the conversation (logs) or the diagnostics request (bundles)
        QString fileName;
        QJsonObject bundle;
    };
    struct Response {
        qint64 accessId = 0;
        QJsonObject body;
    };

    // Answers one request below "support/" for `credential`.
    Answer answer(const QByteArray& method, const QString& path, const QHttpServerRequest& request,
                  const QString& credential);

    // The demo agent greets each credential once (through `unread`), answers each message, and
    // asks to view the screen for "screen" and for diagnostics for "log".
    void setDemoAgent(bool on) { m_demoAgent = on; }

    // The credential's conversation that is not closed; 0 when none.
    qint64 conversationOf(const QString& credential) const;
    const Conversation* conversation(qint64 id) const;
    // A message of the support team (made in the credential's conversation, opened when none).
    qint64 addAgentMessage(const QString& credential, const QString& body,
                           const QString& name = QStringLiteral("Mia"));
    qint64 addSystemMessage(qint64 conversationId, const QString& body);
    void setStatus(qint64 conversationId, const QString& status);
    // A request to view the screen, pending until the till answers; its id.
    qint64 requestAccess(qint64 conversationId, int durationMinutes = 30);
    // The grant as the backend would show it without the till's answer.
    void setAccessStatus(qint64 accessId, const QString& status, int secondsLeft = 0);
    void setAccessOverride(qint64 conversationId, std::optional<QJsonObject> access);
    // Frames are answered `active` false from now on (the agent closed the viewer).
    void setFramesWanted(bool wanted) { m_framesWanted = wanted; }
    // A diagnostics request; its id.
    qint64 requestDiagnostics(qint64 conversationId, const QStringList& probes);

    QList<Frame> frames() const { return m_frames; }
    QList<Upload> logs() const { return m_logs; }
    QList<Upload> bundles() const { return m_bundles; }
    QList<Response> responses() const { return m_responses; }
    QList<qint64> endRequests() const { return m_ends; }
    QList<QJsonObject> opens() const { return m_opens; }

private:
    Conversation* ownConversation(const QString& path, const QString& credential, QString* rest);
    Conversation* conversationById(qint64 id);
    Conversation& openFor(const QString& credential);
    Access* accessById(qint64 id, Conversation** owner = nullptr);
    Message& addMessage(Conversation& c, const QString& senderType, const QString& name,
                        const QString& body);
    void agentReply(Conversation& c, const QString& body);
    QJsonObject accessJson(const Conversation& c) const;
    static int secondsLeft(const Access& a);

    QList<Conversation> m_conversations;
    qint64 m_nextConversation = 0;
    qint64 m_nextMessage = 0;
    qint64 m_nextAccess = 0;
    qint64 m_nextDiag = 0;
    bool m_demoAgent = false;
    bool m_framesWanted = true;
    QStringList m_greeted;
    QList<Frame> m_frames;
    QList<Upload> m_logs;
    QList<Upload> m_bundles;
    QList<Response> m_responses;
    QList<qint64> m_ends;
    QList<QJsonObject> m_opens;
};

} // namespace books
