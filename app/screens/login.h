#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QCheckBox;
class QLabel;
class LoginScreenView;

// The sign-in screen: made with whether a way back is offered and an optional banner message
// shown with the form. Named route "/login" with the arguments "canGoBack" and "banner".
// A plain form for now: the name, the password, Remember me and "LOG IN", driving the
// process-wide LoginState.
class Login final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRoute = QStringLiteral("/login");

    explicit Login(bool canGoBack = false, QString banner = {}, QWidget* parent = nullptr);

    bool canGoBack() const { return m_canGoBack; }
    QString banner() const { return m_banner; }

    // Replaces the whole navigation stack of the root navigator with the sign-in screen.
    static void openAsOnlyRoute(const QString& banner = {});

    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* passwordField() const { return m_password; }
    // What the form shows instead of its fields while a sign-in runs, or the last failure.
    QLabel* statusLabel() const { return m_status; }
    // Sends the form's values to the sign-in state and starts a sign-in.
    void submit();

private:
    friend class LoginScreenView;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_remember = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_form = nullptr;
    LoginScreenView* m_view = nullptr;
    bool m_canGoBack;
    QString m_banner;
};
