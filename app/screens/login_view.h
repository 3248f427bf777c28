#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// What the sign-in state asks of the screen that shows it. The state holds the view by a guarded
// pointer and checks it after every wait: a closed screen is simply no longer asked.
class LoginView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LoginView() override = default;

    // Whether the screen is still on show; a hidden screen gets no dialogs or field changes.
    virtual bool isShown() const = 0;
    // The syncing view while on, the form while off.
    virtual void setBusy(bool busy) = 0;
    // The state changed the field texts (the joined sign-in name, a cleared password).
    virtual void showFields(const QString& username, const QString& password) = 0;
    // The field rules' messages; an empty text clears a field's message.
    virtual void showFieldErrors(const QString& usernameError, const QString& passwordError) = 0;
    // A failure in the app's standard toast.
    virtual void showFailure(const QString& text) = 0;
    // The "Server is Offline" dialog; not waited for.
    virtual void showServerOffline() = 0;
    // The verify-email dialog; completes when it closes. "Resend email" runs `resend` and shows
    // its text in a snack bar.
    virtual QCoro::Task<void> showVerifyEmail(QString email,
                                              std::function<QCoro::Task<QString>()> resend) = 0;
    // The sync-failure dialog with the failures to list; completes when it closes.
    virtual QCoro::Task<void> showSyncFailures(QStringList failures) = 0;
    // The second sign-in step: the ticket that completes the sign-in, or none when given up.
    virtual QCoro::Task<std::optional<QString>> askTwoFactor(QJsonObject challenge,
                                                             QString signInName) = 0;
    // Replaces the sign-in screen by the home, without a way back.
    virtual void openHome() = 0;
    // The widget the passkey hand-off shows its dialog over; none: no passkey sign-in.
    virtual QWidget* dialogHost() const { return nullptr; }
};
