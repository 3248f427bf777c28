#pragma once

#include "retail/services/http_headers.h"
#include "retail/services/pooled_http.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class LoginView;

// The sign-in screen's state: the password sign-in against the books backend, the session
// set-up that follows a token, and the sign-in diagnostics log. One process-wide object, so an
// attempt outlives the screen that started it; the screen attaches itself as the view.
class LoginState {
public:
    // The decoded token answer.
    struct Model {
        QString error;
        std::optional<QString> message;
        QString tokenType;
        // None when a field the model reads is present but not text.
        static std::optional<Model> fromJson(const QJsonObject& answer);
    };

    // How long each wait may last. The sync and quick-service limits end the wait only.
    struct Limits {
        std::chrono::milliseconds health{std::chrono::seconds(5)};
        std::chrono::milliseconds token{std::chrono::seconds(20)};
        std::chrono::milliseconds loggedInUser{std::chrono::seconds(10)};
        std::chrono::milliseconds accountStatus{std::chrono::seconds(8)};
        std::chrono::milliseconds resend{std::chrono::seconds(10)};
        std::chrono::milliseconds lastSyncCheck{std::chrono::seconds(30)};
        std::chrono::milliseconds deltaSync{std::chrono::seconds(180)};
        std::chrono::milliseconds qsrRestore{std::chrono::seconds(10)};
    };

    // The catalogue steps of the session set-up (DataLastSynced unless replaced).
    struct SyncSteps {
        std::function<QCoro::Task<QString>()> checkLastSync;
        std::function<QCoro::Task<void>()> fullSync;
        std::function<QCoro::Task<void>(QString)> deltaSync;
        std::function<QStringList()> failures;
    };

    using FormFields = QList<std::pair<QString, QString>>;

    static inline const QString kClientSecretKey = QStringLiteral("oauth_client_secret");
    // The stand-in backend's client secret; a real backend's comes from the setting.
    static inline const QString kDefaultClientSecret =
        QStringLiteral("KbStandIn0ClientSecret0Loopback0Only0000");
    static inline const QString kClientId = QStringLiteral("3");
    static inline const QString kUserIdKey = QStringLiteral("user_id");
    static inline const QString kStaffHandleKey = QStringLiteral("staff_login_handle");
    static inline const QString kLocationPrefix = QStringLiteral("location_id_");
    static inline const QString kUsernameKey = QStringLiteral("username");
    static inline const QString kUserEmailKey = QStringLiteral("user_email");
    static inline const QString kIsAdminKey = QStringLiteral("is_admin");
    static inline const QString kPermissionsKey = QStringLiteral("all_permissions");
    static inline const QString kFirstNameKey = QStringLiteral("_name");
    static inline const QString kOnboardingPendingKey = QStringLiteral("onboarding_pending");
    static inline const QString kOnboardingEmailKey = QStringLiteral("onboarding_email");
    static inline const QString kSkipSync = QStringLiteral("__skip__");
    static constexpr qint64 kLogRotateBytes = 5 * 1024 * 1024;
    static constexpr int kLoggedBodyBytes = 1024;

    static LoginState& instance();
    LoginState();
    ~LoginState();
    LoginState(const LoginState&) = delete;
    LoginState& operator=(const LoginState&) = delete;

    // The screen opened: forgets the per-opening flags and offers the remembered staff handle.
    void attach(LoginView* view);
    LoginView* view() const { return m_view.data(); }

    void setLimits(const Limits& limits) { m_limits = limits; }
    void setSyncSteps(SyncSteps steps);

    // The form, as the screen forwards it.
    void setUsername(const QString& text);
    void setPassword(const QString& text) { m_password = text; }
    void setRememberMe(bool on) { m_rememberMe = on; }
    void typedIntoUsername() { m_typedSinceOpening = true; }
    void dismissHandle() { m_handleDismissed = true; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    bool rememberMe() const { return m_rememberMe; }
    bool busy() const { return m_busy; }
    bool attemptRunning() const { return m_attemptRunning; }
    const std::optional<Model>& model() const { return m_model; }

    std::optional<QString> _offeredHandle() const;
    QString _signInName() const;

    // One password sign-in; a call while another attempt runs does nothing.
    QCoro::Task<void> _authenticate();
    // One sign-in by a passkey in the system browser, under the same one-attempt guard.
    QCoro::Task<void> _signInWithPasskey();

    // The one wrapper of the sign-in's requests. A request carrying a secret (a form, an
    // Authorization header) goes only to https or to this computer.
    QCoro::Task<HttpAnswer> _authPost(QUrl url, FormFields fields, std::chrono::milliseconds limit);
    QCoro::Task<HttpAnswer> _authGet(QUrl url, HttpHeaders headers,
                                     std::chrono::milliseconds limit);

    QCoro::Task<void> _afterToken(QJsonValue answer, QString appType, bool viaPasskey = false);
    QCoro::Task<QString> loggedInUser();
    QCoro::Task<std::optional<QJsonObject>> _accountStatus();
    QCoro::Task<void> _handleUnverifiedEmail(QString email);
    QCoro::Task<QString> _resendVerification();
    QCoro::Task<void> _applyQsrModeFromDB();

    // The legacy remembered-login table `kavro` of this till's own file: its first pair, and
    // emptying it with the rows overwritten on disk.
    static QCoro::Task<std::optional<std::pair<QString, QString>>> legacyRememberedLogin();
    static QCoro::Task<void> emptyLegacyRememberedLogin();

    // The diagnostics log.
    QCoro::Task<void> _writeLoginDiagnostic(QString stage,
                                            std::optional<OrderedJson> data = std::nullopt,
                                            QString level = QStringLiteral("INFO"));
    // The log's path, its folder made when missing; none when the folder cannot be made.
    static std::optional<QString> _loginDiagnosticsFile(QString* error = nullptr);
    QCoro::Task<void> _reportLoginFailure(OrderedJson extra, QString error, QString stage);
    void _showLoginFailure(const QString& text);

    // The token endpoint: the base URL without "connector/api/", then "oauth/token".
    static QUrl tokenUrl();
    // The form body: each name and value percent-encoded, in order.
    static QByteArray formBody(const FormFields& fields);

private:
    // A log event's details, keys in the order given.
    static OrderedJson details(std::initializer_list<std::pair<QString, OrderedJson>> members);
    QCoro::Task<void> runPasswordAttempt();
    QCoro::Task<void> runPasskeyAttempt();
    // The log's writes are quick local appends: done at once, so no wait holds temporaries.
    void logEvent(const QString& stage, const std::optional<OrderedJson>& data = std::nullopt,
                  const QString& level = QStringLiteral("INFO"));
    void reportFailure(const OrderedJson& extra, const QString& error, const QString& stage);
    QCoro::Task<HttpAnswer> sendGuarded(HttpCall call, bool carriesSecret,
                                        std::chrono::milliseconds limit);
    QCoro::Task<void> syncCatalogue();
    QCoro::Task<void> dropAttemptToken();
    void setBusy(bool on);
    bool viewShown() const;

    QPointer<LoginView> m_view;
    Limits m_limits;
    SyncSteps m_sync;
    QString m_username;
    QString m_password;
    bool m_rememberMe = false;
    bool m_busy = false;
    bool m_attemptRunning = false;
    bool m_handleDismissed = false;
    bool m_typedSinceOpening = false;
    std::optional<QString> m_rememberedHandle;
    std::optional<Model> m_model;
    // The attempt's session credential: sent by the account requests, stored only once the user
    // check passed.
    QString m_attemptToken;
};
