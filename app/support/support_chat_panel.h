#pragma once

#include "services/support_chat_service.h"
#include "widgets/overlay_layer.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

// Whether the Live Support panel is shown (the badge refresh reads it).
bool isSupportChatPanelOpen();

// Shows the Live Support panel as a side sheet over the window holding `context`; nothing when
// it is already open.
void showSupportChatPanel(QWidget* context);

namespace support_chat {

inline const QString kOpenFailed =
    QStringLiteral("Could not reach support. Check your connection and try again.");
inline const QString kSendFailed = QStringLiteral("Message not sent — tap Send to retry.");
inline const QString kFileTooLarge = QStringLiteral("File is larger than 20 MB.");
inline const QString kLogFailed = QStringLiteral("Could not send the log — tap Send Log to retry.");
inline const QString kChatEnded = QStringLiteral("Chat ended. Thanks for reaching out!");
inline const QString kDiagnosticsTaken =
    QStringLiteral("Support collected diagnostics from this computer (settings and recent "
                   "activity; no passwords or card numbers).");
inline constexpr qint64 kMaxFileBytes = qint64(20) * 1024 * 1024;
inline constexpr int kMaxInputChars = 5000;
inline const QStringList kFileExtensions = {
    QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
    QStringLiteral("webp"), QStringLiteral("pdf"),  QStringLiteral("csv"), QStringLiteral("xls"),
    QStringLiteral("xlsx"), QStringLiteral("txt"),  QStringLiteral("log"), QStringLiteral("zip")};

// The hour and minute of `created_at` (its characters 12 to 16); empty when it is shorter.
QString timeOf(const std::optional<QString>& createdAt);
// Whether any message is from someone other than the system.
bool hasStarted(const QList<SupportChatMessage>& messages);
// Appends the messages whose id is above `highest`, in order, raising it; the ones added.
QList<SupportChatMessage> appendAll(QList<SupportChatMessage>& shown, qint64& highest,
                                    const QList<SupportChatMessage>& incoming);
bool isClosedStatus(const QString& status);

} // namespace support_chat

// The Live Support side sheet: the user's conversation with the support team.
class SupportChatPanel final : public QWidget, public OverlayPlaced {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollInterval{3};
    static constexpr int kWideWidth = 420;
    static constexpr int kNarrowBelow = 600;
    static constexpr int kSlideMs = 260;

    explicit SupportChatPanel(QWidget* parent = nullptr);
    ~SupportChatPanel() override;

    QRect placeIn(const QSize& area) override;

    std::optional<qint64> conversationId() const { return m_conversationId; }
    QString status() const { return m_status; }
    const QList<SupportChatMessage>& messages() const { return m_messages; }
    QString errorText() const { return m_error; }
    QString chosenFile() const { return m_file; }
    bool isPolling() const { return m_pollTimer != 0; }
    bool isLoading() const { return m_loading; }
    std::optional<SupportAccessState> lastAccess() const { return m_lastAccess; }

    // The operations behind the buttons; public so tests and the sheet's keys reach them.
    QCoro::Task<void> send();
    QCoro::Task<void> pickFile();
    QCoro::Task<void> sendLog();
    QCoro::Task<void> closeChat();
    QCoro::Task<void> pollOnce();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> open();
    void armPoll();
    void handleAccess(const std::optional<SupportAccessState>& access);
    void handleDiag(const std::optional<PendingDiag>& request);
    QCoro::Task<void> answerDiag(PendingDiag request);
    QCoro::Task<void> askConsent(SupportAccessState grant, bool alreadyActive);
    void addMessageWidgets(const QList<SupportChatMessage>& added);
    void addSystemLine(const QString& text);
    void refresh();
    void scrollToBottom();
    void closeSheet();

    std::optional<qint64> m_conversationId;
    QString m_status = QStringLiteral("open");
    QList<SupportChatMessage> m_messages;
    qint64 m_highest = 0;
    bool m_loading = true;
    bool m_sending = false;
    bool m_sendingLog = false;
    bool m_consentShowing = false;
    bool m_polling = false;
    QString m_error;
    QString m_file;
    int m_pollTimer = 0;
    std::optional<SupportAccessState> m_lastAccess;
    QSet<qint64> m_handledDiag;
    int m_slide = 0;
    QPointer<QVariantAnimation> m_slideAnimation;

    QLabel* m_subtitle = nullptr;
    QPushButton* m_endChat = nullptr;
    QWidget* m_loadingView = nullptr;
    QWidget* m_emptyView = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QLabel* m_errorLabel = nullptr;
    QWidget* m_fileStrip = nullptr;
    QLabel* m_fileName = nullptr;
    QToolButton* m_attach = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QPushButton* m_send = nullptr;
    QWidget* m_sendingView = nullptr;
    QPushButton* m_sendLog = nullptr;
};
