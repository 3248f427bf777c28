#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLineEdit;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class LoginScreenView;

// The sign-in screen: the form, or the syncing view while a sign-in runs, over the process-wide
// LoginState. Made with whether a way back is offered, an optional notice (shown once) and an
// optional company to open (business id 0 stands for adding a company). Named route "/login"
// with the arguments "canGoBack", "banner", "companyId" and "companyUser".
class Login final : public QWidget {
    Q_OBJECT
public:
    struct Company {
        qint64 businessId = 0;
        QString username;
    };

    static inline const QString kRoute = QStringLiteral("/login");
    static inline const QString kSignupUrlKey = QStringLiteral("signup_url");
    static inline const QString kLegalNoticeKey = QStringLiteral("login_legal_notice");
    static inline const QString kSupportContactKey = QStringLiteral("login_support_contact");
    static constexpr int kAutoSignInDelayMs = 300;
    static constexpr int kNoticeSeconds = 12;
    static constexpr int kFormMaxWidth = 500;

    explicit Login(bool canGoBack = false, QString banner = {},
                   std::optional<Company> company = std::nullopt, QWidget* parent = nullptr);
    ~Login() override;

    bool canGoBack() const { return m_canGoBack; }
    QString banner() const { return m_banner; }
    const std::optional<Company>& company() const { return m_company; }

    // Replaces the whole navigation stack of the root navigator with the sign-in screen.
    static void openAsOnlyRoute(const QString& banner = {},
                                std::optional<Company> company = std::nullopt);

    // The sign-up page (the setting, else the backend's host with "register") and the back
    // office's home page (the backend's host with "home").
    static QUrl signupUrl();
    static QUrl backOfficeUrl();
    // "images/logo.png" on a light primary colour, else the white logo.
    static QString logoFor(const QColor& primary);
    // The form's side margin for a window `width` wide.
    static int sideMarginFor(int width);

    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* passwordField() const { return m_password; }
    QCheckBox* rememberBox() const { return m_remember; }
    QToolButton* handleChip() const { return m_chip; }
    QWidget* formView() const;
    QWidget* syncingView() const { return m_syncing; }
    QWidget* formColumn() const { return m_column; }
    // The last failure or field message shown under the form.
    QLabel* statusLabel() const { return m_status; }

    // Sends the form's values to the sign-in state and starts a sign-in.
    void submit();
    // Enter: nothing while a keyboard sign-in runs or with an empty name; to the password field
    // when it is empty; else one sign-in.
    void signInFromKeyboard();

    // Fill-ins of the opening steps, for the state's coroutines.
    void fillForm(const QString& username, const QString& password);
    void setRemember(bool on);
    void refreshHandle();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class LoginScreenView;
    void buildForm();
    void buildSyncing();
    void applyWidth();
    void setBusyView(bool busy);

    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_remember = nullptr;
    QToolButton* m_chip = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_logo = nullptr;
    QScrollArea* m_formView = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_syncing = nullptr;
    LoginScreenView* m_view = nullptr;
    bool m_canGoBack;
    QString m_banner;
    std::optional<Company> m_company;
    bool m_noticeShown = false;
    bool m_opened = false;
    bool m_keyboardSignIn = false;
};
