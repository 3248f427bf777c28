#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class KitButton;
class QLabel;
class QLineEdit;

// What the Database Settings page does, without its widgets. A server till shows its address
// and access token; any other till takes a server address and the token, checks them (the
// server proves it holds the token before the till sends it) and only then may save them.
class DatabaseSettings {
public:
    static inline const QString kTokenLabel = QStringLiteral("Access token");
    static inline const QString kTokenHelp =
        QStringLiteral("The token shown in Database Settings on the server till. Without it the "
                       "server will refuse this till's data.");
    static inline const QString kCheckHelp =
        QStringLiteral("Checks that the app can reach the server address you entered and that the "
                       "access token is accepted, before you save.");

    bool isServerTill() const;
    // "https://address:port" of this till's running server; none when it does not run.
    std::optional<QString> serverAddress() const;
    QCoro::Task<std::optional<QString>> serverToken() const;

    // A typed address as a server URL: "https://host:port" (port 19091 when none is given; a
    // typed "http://" is taken as the same server, whose link is encrypted); empty when it is not
    // an address.
    static QString serverUrlFrom(const QString& typed);

    void setAddress(const QString& typed);
    void setToken(const QString& typed);
    QString address() const { return m_address; }
    QString token() const { return m_token; }

    // Runs the pairing check; the message is the snack bar's text.
    QCoro::Task<QString> check();
    // True only after a passed check of exactly the address and token now entered.
    bool canSave() const;
    // Stores the token and the proven certificate, forwards to the server till and takes the
    // client role.
    QCoro::Task<bool> save();
    // What keeps this client till's link from working (pair again, certificate changed); empty
    // when nothing does.
    static QString linkProblem();

private:
    QString m_address;
    QString m_token;
    struct Passed {
        QString url;
        QString token;
        QString certificate;
    };
    std::optional<Passed> m_passed;
};

// The page: the server till's address and token, or the pairing form of another till.
class DatabaseSettingsPage final : public QWidget {
    Q_OBJECT
public:
    explicit DatabaseSettingsPage(QWidget* parent = nullptr);

    static inline const QString kStartServerLabel = QStringLiteral("Start Server");
    static inline const QString kStartedText = QStringLiteral("Server started successfully!");
    static inline const QString kStartFailedText =
        QStringLiteral("Failed to start server. Check console for details.");
    static inline const QString kRenewLabel = QStringLiteral("Renew certificate");
    static inline const QString kRenewQuestion = QStringLiteral(
        "Make a new certificate for this till's database server? Every client till must then be "
        "paired again before it can reach this till.");
    static inline const QString kRenewedText =
        QStringLiteral("New certificate made. Pair every client till again.");
    static inline const QString kRenewFailedText =
        QStringLiteral("The certificate could not be renewed. Check console for details.");

    DatabaseSettings& settings() { return m_settings; }

    // The server till's listening addresses and the limits its clients are held to, one a line.
    static QString serverFactsText();

private:
    void buildServerView();
    void buildClientView();
    void refreshSave();
    QCoro::Task<void> runCheck();
    QCoro::Task<void> runSave();
    // A server till whose server is not running starts it here.
    QCoro::Task<void> runStartServer();

    DatabaseSettings m_settings;
    QLabel* m_tokenView = nullptr;
    QLineEdit* m_addressEdit = nullptr;
    QLineEdit* m_tokenEdit = nullptr;
    KitButton* m_check = nullptr;
    KitButton* m_save = nullptr;
    QLabel* m_addressView = nullptr;
    QLabel* m_factsView = nullptr;
    KitButton* m_startServer = nullptr;
    KitButton* m_renew = nullptr;
    QLabel* m_problem = nullptr;
    QCoro::Task<void> runRenew();
};
