#pragma once

#include "retail/services/http_headers.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QJsonValue;

// One message of a support conversation.
struct SupportChatMessage {
    qint64 id = 0;
    QString senderType; // "customer": this till; "system": a notice; else the support team
    std::optional<QString> senderName;
    std::optional<QString> body;
    bool hasAttachment = false;
    std::optional<QString> attachmentName;
    std::optional<QString> attachmentMime;
    std::optional<QString> createdAt;

    bool isImage() const;
    // None when `id` or `sender_type` is missing or of the wrong type.
    static std::optional<SupportChatMessage> fromJson(const QJsonValue& value);
};

// A request of the support team to view this till's screen.
struct SupportAccessState {
    qint64 id = 0;
    QString status;
    int durationMinutes = 30;
    int secondsLeft = 0;

    bool isActive() const;
    bool isPending() const;
    // None when `id` or `status` is missing, or `remote_id` is there and not text.
    static std::optional<SupportAccessState> fromJson(const QJsonValue& value);
};

// A request of the support team for diagnostics: the probes to collect.
struct PendingDiag {
    qint64 id = 0;
    QStringList probes;

    static std::optional<PendingDiag> fromJson(const QJsonValue& value);
};

struct SupportChatOpenResult {
    qint64 id = 0;
    QString status;
    QList<SupportChatMessage> messages;
};

struct SupportChatPollResult {
    QString status;
    QList<SupportChatMessage> messages;
    std::optional<SupportAccessState> access;
    std::optional<PendingDiag> pendingDiag;
};

// The address and header with which a screen fetches an attachment itself.
struct SupportAttachmentRequest {
    QUrl url;
    HttpHeaders headers; // `Authorization` only
};

// What a support call gave: the value, or the failure's text.
template <typename T> struct SupportReply {
    std::optional<T> value;
    QString error;
    bool ok() const { return value.has_value(); }
};

// The client of the books backend's live-support paths ("support/"). Every call reads the
// session credential afresh; nothing of a conversation is kept here. Outside the Live Support
// panel it polls the number of unread support messages and opens the panel when that number
// rises from zero.
class SupportChatService final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kBadgeInterval{25};
    // Qt has no connect timeout of its own: one deadline covers the whole exchange.
    static constexpr std::chrono::seconds kTimeout{20};
    // Answers are JSON of a conversation's new messages; attachments are at most 20 MiB.
    static constexpr qint64 kAnswerLimit = qint64(4) * 1024 * 1024;
    static constexpr qint64 kAttachmentLimit = qint64(20) * 1024 * 1024;
    // The backend's contract names the platform so.
    static inline const QString kPlatform = QStringLiteral("macos");

    static SupportChatService& instance();

    QCoro::Task<SupportReply<SupportChatOpenResult>> openConversation();
    QCoro::Task<SupportReply<SupportChatPollResult>> poll(qint64 conversationId, qint64 afterId);
    QCoro::Task<SupportReply<SupportChatMessage>> sendText(qint64 conversationId, QString text);
    QCoro::Task<SupportReply<SupportChatMessage>> sendFile(qint64 conversationId, QString filePath,
                                                           QString text);
    QCoro::Task<SupportReply<bool>> sendLog(qint64 conversationId, QByteArray bundleJson);
    QCoro::Task<SupportReply<bool>> uploadDiagnostics(qint64 diagnosticsId, QByteArray bundleJson);
    QCoro::Task<SupportReply<bool>> respondAccess(qint64 accessId, bool allow,
                                                  std::optional<QString> platform);
    QCoro::Task<SupportReply<bool>> endAccess(qint64 accessId);
    QCoro::Task<SupportReply<bool>> closeConversation(qint64 conversationId);
    // The value: whether the backend still wants frames (`active` true).
    QCoro::Task<SupportReply<bool>> uploadScreenFrame(qint64 accessId, QByteArray png);
    SupportAttachmentRequest attachmentRequest(qint64 messageId) const;

    // The number of support messages not yet read, for badges.
    int unreadCount() const { return m_unreadCount; }

    // Called when unread messages arrive while the panel is closed (set by the root view).
    void setOpenPanelCallback(std::function<void()> callback);
    // Starts the 25 s refresh when it does not run, and refreshes at once in any case.
    void startBadgePolling();
    // Cancels the unread-badge timer; nothing when it is not running.
    void stopBadgePolling();
    bool isBadgePolling() const { return m_badgeTimer != 0; }
    // One refresh of the badge; never fails outward. Skipped while another runs.
    QCoro::Task<void> refreshBadge();

signals:
    void unreadCountChanged(int count);

private:
    SupportChatService() = default;
    void setUnreadCount(int count);
    void armBadgeTimer();

    int m_badgeTimer = 0; // clock timer id, 0 when not polling
    int m_unreadCount = 0;
    int m_lastSeen = 0;
    bool m_refreshing = false;
    int m_generation = 0;
    std::function<void()> m_openPanel;
};
