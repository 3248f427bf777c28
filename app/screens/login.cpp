#include "screens/login.h"

#include "diagnostics/safe_run.h"
#include "navigator.h"
#include "screens/dashboard_module.h"
#include "screens/login_dialogs.h"
#include "screens/login_state.h"
#include "screens/login_view.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantMap>

// The placeholder form's side of the sign-in: dialogs through the kit, failures in the status
// line and a snack bar, the home through the root navigator.
class LoginScreenView final : public LoginView {
public:
    explicit LoginScreenView(Login* screen) : LoginView(screen), m_screen(screen) {}

    bool isShown() const override { return m_screen->isVisible(); }
    void setBusy(bool busy) override
    {
        m_screen->m_form->setVisible(!busy);
        m_screen->m_status->setText(busy ? QStringLiteral("Syncing Data...") : QString());
    }
    void showFields(const QString& username, const QString& password) override
    {
        m_screen->m_username->setText(username);
        m_screen->m_password->setText(password);
    }
    void showFieldErrors(const QString& usernameError, const QString& passwordError) override
    {
        const QString text = (usernameError + QLatin1Char(' ') + passwordError).trimmed();
        m_screen->m_status->setText(text);
    }
    void showFailure(const QString& text) override
    {
        m_screen->m_status->setText(text);
        showSnackBar(m_screen, text, std::chrono::seconds(5));
    }
    void showServerOffline() override
    {
        showSnackBar(m_screen, QStringLiteral("Server is Offline"), std::chrono::seconds(5));
    }
    QCoro::Task<void> showVerifyEmail(QString email,
                                      std::function<QCoro::Task<QString>()> resend) override
    {
        return login_dialogs::showVerifyEmail(m_screen, std::move(email), std::move(resend));
    }
    QCoro::Task<void> showSyncFailures(QStringList failures) override
    {
        return login_dialogs::showSyncFailures(m_screen, std::move(failures));
    }
    QCoro::Task<std::optional<QString>> askTwoFactor(QJsonObject, QString) override
    {
        // The two-step dialog comes with its own work; until then the step is given up.
        co_return std::nullopt;
    }
    void openHome() override
    {
        navigatorKey().replaceAll([] { return new DashboardModule; });
    }

private:
    Login* m_screen;
};

Login::Login(bool canGoBack, QString banner, QWidget* parent)
    : QWidget(parent), m_canGoBack(canGoBack), m_banner(std::move(banner))
{
    setObjectName(QStringLiteral("Login"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Sign in"), this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAlignment(Qt::AlignCenter);
    auto* bannerLabel = new QLabel(m_banner, this);
    bannerLabel->setObjectName(QStringLiteral("banner"));
    bannerLabel->setAlignment(Qt::AlignCenter);
    bannerLabel->setWordWrap(true);
    bannerLabel->setVisible(!m_banner.isEmpty());

    m_form = new QWidget(this);
    auto* form = new QVBoxLayout(m_form);
    m_username = new QLineEdit(m_form);
    m_username->setObjectName(QStringLiteral("username"));
    m_username->setPlaceholderText(QStringLiteral("Username (name@business) or email"));
    m_password = new QLineEdit(m_form);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_remember = new QCheckBox(QStringLiteral("Remember me"), m_form);
    auto* logIn = new QPushButton(QStringLiteral("LOG IN"), m_form);
    logIn->setObjectName(QStringLiteral("logIn"));
    form->addWidget(m_username);
    form->addWidget(m_password);
    form->addWidget(m_remember);
    form->addWidget(logIn);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);

    layout->addStretch();
    layout->addWidget(heading);
    layout->addWidget(bannerLabel);
    layout->addWidget(m_form);
    layout->addWidget(m_status);
    layout->addStretch();

    m_view = new LoginScreenView(this);
    LoginState& state = LoginState::instance();
    state.attach(m_view);
    m_username->setText(state.username());
    connect(m_username, &QLineEdit::textEdited, this, [] {
        LoginState::instance().typedIntoUsername();
    });
    connect(logIn, &QPushButton::clicked, this, &Login::submit);
    connect(m_password, &QLineEdit::returnPressed, this, &Login::submit);
}

void Login::submit()
{
    LoginState& state = LoginState::instance();
    state.setUsername(m_username->text());
    state.setPassword(m_password->text());
    state.setRememberMe(m_remember->isChecked());
    diagnostics::safeRun([] { return LoginState::instance()._authenticate(); });
}

void Login::openAsOnlyRoute(const QString& banner)
{
    navigatorKey().replaceAllNamed(kRoute, QVariantMap{{QStringLiteral("canGoBack"), false},
                                                       {QStringLiteral("banner"), banner}});
}
