#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QTime>

#include <chrono>
#include <optional>

// The result of a LAN terminal service command.
struct GlobalTerminalResult {
    bool success = false;
    std::optional<QString> errorMessage; // shown to the user; none on success
    QJsonObject data;                    // the payload on success (parts merged); empty otherwise
};

// The LAN terminal's address from the first `global_payment_setting` row, with this till's
// binding laid over it. All texts.
struct GlobalTerminalSettings {
    QString ip;
    QString port;
    QString ecrId;
};

// The LAN terminal's one-shot service commands (batch report, batch close, restart of its
// payment app). They run one at a time in the order asked, each with the terminal reserved
// (GlobalTerminalLink::withExclusive) over a connection of its own, bounded by an idle time that
// everything the terminal sends re-arms and by a hard cap; a command cut off by either releases
// the terminal with a CancelTransaction (never a batch close).
class GlobalTerminalService {
public:
    static inline const QString kEnabledKey = QStringLiteral("isGlobalEnabled");
    static constexpr std::chrono::milliseconds kCacheFor{30'000};
    static constexpr std::chrono::milliseconds kConnectTimeout{5'000};
    static constexpr std::chrono::milliseconds kRetryAfter{700};
    static constexpr std::chrono::milliseconds kFinishAfterReply{3'000};
    static constexpr std::chrono::milliseconds kAfterCancel{1'500};

    static inline const QString kNotConfigured = QStringLiteral("Global Pay is not configured.");
    static inline const QString kRefused = QStringLiteral(
        "The terminal refused the connection — its payment app looks stuck or is still starting. "
        "Restart the terminal app (card icon menu) or power-cycle the terminal.");
    static inline const QString kConnectTimedOut =
        QStringLiteral("Terminal is busy or unreachable. Clear any prompt shown on the terminal "
                       "screen, then try again.");
    static inline const QString kSocketError = QStringLiteral("Connection error. Please try again.");
    static inline const QString kBusy = QStringLiteral("Terminal is busy. Please try again.");
    static inline const QString kRequestFailed = QStringLiteral("Request failed.");
    static inline const QString kIdle = QStringLiteral("Terminal did not respond. Please retry.");
    static inline const QString kCapped =
        QStringLiteral("Terminal did not respond in time. Please retry.");

    // Whether the LAN path is on: `isGlobalEnabled` and usable settings; kept for 30 s.
    static QCoro::Task<bool> isEnabled();
    // The next isEnabled reads again (after the settings or Terminal+ changed).
    static void clearEnabledCache();

    static QCoro::Task<GlobalTerminalResult> getBatchReport();
    static QCoro::Task<GlobalTerminalResult> restartApp();
    // Queues any command behind the ones asked for before it (`_run`).
    static QCoro::Task<GlobalTerminalResult> run(QString command, int capSeconds, int idleSeconds);

    static QString commandBody(const QString& command, const QString& ecrId,
                               const QString& requestId);
    static QString cancelBody(const QString& ecrId, const QString& requestId);
    static QString ackBody();
    static QString frame(const QString& json);
    // Hour, minute, second and millisecond of the local time, without leading zeros.
    static QString requestId();
    static QString requestIdAt(const QTime& time);
    // Usable settings (address and port both non-empty), or none; a table that cannot be read
    // gives none too, its reason logged (a command reports that reason instead).
    static QCoro::Task<std::optional<GlobalTerminalSettings>> loadSettings();
    static int recordCount(const QJsonObject& payload);
    static void mergeBatchRecords(QJsonObject& accumulated, const QJsonObject& part);
};
