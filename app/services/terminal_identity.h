#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The till's role on the local network: "server" holds and serves the shared database, "client"
// sends its database calls to the server till, "standalone" works alone on its own file.
class AppTypeDetector {
public:
    static inline const QString kAppTypeKey = QStringLiteral("app_type");
    static inline const QString kServerModeKey = QStringLiteral("server_mode");
    static inline const QString kServerUrlKey = QStringLiteral("server_url");

    static inline const QString kServer = QStringLiteral("server");
    static inline const QString kClient = QStringLiteral("client");
    static inline const QString kStandalone = QStringLiteral("standalone");

    struct SetResult {
        bool ok = false;
        QString error;
    };

    static AppTypeDetector& instance();

    // Read afresh on every call: a role change reaches every later caller at once.
    QCoro::Task<QString> getAppType() const;
    QString currentAppType() const;

    QCoro::Task<SetResult> setAppType(QString role);
    static bool isValidAppType(const QString& role);

    QCoro::Task<bool> shouldSyncToCloud() const;
    // Shared data the tills exchange through the server till's database is sent to the books
    // backend by the server or a standalone till only.
    QCoro::Task<bool> shouldServiceSyncToCloud(QString service) const;

private:
    AppTypeDetector() = default;
};

// The till's short, stable id (3 characters of 0-9 and A-Z, made once per installation) and its
// display name. Invoice numbers and the queue of unsent sales carry the id.
class TerminalIdentity {
public:
    static inline const QString kTerminalIdKey = QStringLiteral("terminal_id");
    static inline const QString kTerminalNameKey = QStringLiteral("terminal_name");

    // None only when a new id could not be saved; the next call tries again.
    static QCoro::Task<std::optional<QString>> id();
    static QCoro::Task<std::optional<QString>> displayName();
    // Start-up: makes sure the id exists before the first sale; a failure is left for later.
    static QCoro::Task<void> warmUp();
    // Draws a new id and keeps it in place of the old one (the server till refused the old one
    // as taken); none when it could not be saved, the old id kept.
    static QCoro::Task<std::optional<QString>> drawNew();
};
