#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Where error reports go and how the subject line reads. The sender settings live in the
// preference store; the SMTP password only in the secure store. Nothing is built in: until host,
// sender, recipient and password are set, reports stay queued and no send is tried.
class ErrorReportingConfig {
public:
    static inline const QString kHostKey = QStringLiteral("error_report_smtp_host");
    static inline const QString kPortKey = QStringLiteral("error_report_smtp_port");
    static inline const QString kSenderKey = QStringLiteral("error_report_sender");
    static inline const QString kSenderNameKey = QStringLiteral("error_report_sender_name");
    static inline const QString kRecipientKey = QStringLiteral("error_report_recipient");
    static inline const QString kCaFileKey = QStringLiteral("error_report_ca_file");
    // Secure-store entry of the SMTP password.
    static inline const QString kPasswordEntry = QStringLiteral("error_report_smtp_password");

    static constexpr int kDefaultPort = 587;
    static inline const QString kDefaultSenderName = QStringLiteral("DirarIZI Error Reporter");

    struct Settings {
        QString host;
        int port = kDefaultPort;
        QString sender; // SMTP user name and From address
        QString senderName = kDefaultSenderName;
        QString recipient;
        QString caFile; // empty: the system's trust store
        QString password;

        bool isConfigured() const;
    };

    // The settings as stored now; the password is read from the secure store (empty when it
    // cannot be read).
    static QCoro::Task<Settings> load();

    // "DirarIZI Bug: <type> (<count> error[s]) — <today>".
    static QString getEmailSubject(int count, const QString& type);

    // The setup step: `key=value` lines (host, port, sender, display_name, recipient, ca_file,
    // password; blank lines and lines starting with '#' skipped). Every line is checked before
    // anything is stored; an empty value removes that setting. `stored` names what was written,
    // never a value.
    struct SetupResult {
        bool ok = false;
        QString error;
        QStringList stored;
    };
    static QCoro::Task<SetupResult> applySetup(QString input);
};
