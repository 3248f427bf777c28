#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// One queued error report.
struct ErrorReport {
    QString message;
    QString trace;
    QString errorType;
    QString context;
    QString library = QStringLiteral("Unknown");
    QDateTime timestamp;
    QJsonObject additionalData;
    // The order the reporter wants the additional data's keys in (a JSON object sorts them);
    // keys not named here follow in sorted order.
    QStringList additionalDataOrder;
    QStringList attachmentPaths;
    int occurrences = 1;

    bool isCritical() const;
};

// A failure of the program's HTTP client, as the network filter reads it.
enum class NetworkFailureKind {
    ConnectionError,
    ConnectionTimeout,
    ReceiveTimeout,
    SendTimeout,
    Timeout, // Qt's single transfer time-out
    BadResponse,
    Cancelled,
    Other,
};

struct NetworkFailureInfo {
    std::optional<int> status; // none when no response came
    NetworkFailureKind kind = NetworkFailureKind::Other;
};

// What the UI toolkit's own error hook hands over.
struct FrameworkErrorDetails {
    QString exception;
    QString stack;
    QString context; // empty: "Unknown context"
    QString library;
};

// The reporter for the whole process: filters noise and repeats, queues the rest in memory and
// e-mails the queue (critical reports at once, the rest with the periodic send).
class ErrorReportingService final : public QObject {
    Q_OBJECT
public:
    // The context of a report: businessId, locationId, businessName, locationName,
    // defaultPrinter, username; every value "Unknown" when missing.
    using ReportContext = QMap<QString, QString>;

    // Runs one statement with bound values against the local database; none when it failed.
    using ContextQuery = std::function<QCoro::Task<std::optional<QList<QVariantMap>>>(
        QString sql, QVariantList args)>;

    static constexpr int kMaxQueued = 50;
    static constexpr qint64 kCooldownMs = 300'000;
    static constexpr qint64 kPeriodMs = 1'800'000;
    static constexpr qint64 kRepeatWindowMs = 21'600'000;
    static constexpr qint64 kSendBoundMs = 60'000;
    static constexpr qint64 kMaxAttachmentBytes = 3'145'728;

    static ErrorReportingService& instance();

    // Once per process: the Qt message hook, the terminate hook and the periodic send.
    void initialize();
    bool isInitialized() const { return m_initialized; }

    void reportError(const QString& error, const QString& stackTrace, const QString& context,
                     std::optional<NetworkFailureInfo> network = std::nullopt);
    void reportFrameworkError(const FrameworkErrorDetails& details);
    void reportCustomError(const QString& message, const QString& detail, const QString& context,
                           const QJsonObject& additionalData,
                           const QStringList& attachmentPaths = {},
                           const QString& errorType = QStringLiteral("Custom Error"),
                           const QStringList& additionalDataOrder = {});
    QCoro::Task<void> sendErrorsNow();
    QCoro::Task<void> captureContext();

    // The database lookups of the context (business, location and default printer names).
    // Until one is set those names read "Unknown".
    static void setContextQuery(ContextQuery query);

    const QList<ErrorReport>& queue() const { return m_queue; }
    bool isSending() const { return m_sending; }

    // The three-part repeat key of a report.
    static QString signature(const QString& message, const QString& stack);
    static bool isCriticalError(const QString& message, const QString& stack);

    static const char* kindName(NetworkFailureKind kind);

private:
    struct Tally {
        int count = 0;
        qint64 lastEmailedAtMs = 0; // monotonic
    };

    ErrorReportingService();
    void resetState();
    bool shouldEmail(const QString& message, const QString& stack, int& occurrences);
    // Redacts the texts and passes them through the critical and repeat filters: the report to
    // fill in and queue, or none when a filter drops it.
    std::optional<ErrorReport> admittedReport(const QString& error, const QString& stack);
    void addErrorToQueue(ErrorReport report);
    void startSend();
    void armPeriodicTimer();
    QCoro::Task<void> sendErrorReports();
    QCoro::Task<ReportContext> readContextLive();
    QCoro::Task<ReportContext> readContext();
    QString buildEmailContent(const QList<ErrorReport>& reports, const ReportContext& ctx) const;

    QList<ErrorReport> m_queue;
    QList<quint64> m_queueIds;
    quint64 m_nextId = 1;
    QHash<QString, Tally> m_tallies;
    std::optional<qint64> m_lastSentAtMs; // monotonic
    bool m_initialized = false;
    bool m_sending = false;
    bool m_followUp = false;
    bool m_notConfiguredLogged = false;
    int m_periodicTimer = 0;
    int m_cooldownTimer = 0;
    quint64 m_generation = 0;
    std::optional<ReportContext> m_lastKnownContext;
};
