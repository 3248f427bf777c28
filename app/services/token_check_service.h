#pragma once

#include <QColor>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// What the session-ended dialog shows. It waits for its one button; a tap outside does not close
// it.
struct SessionEndedDialogSpec {
    QString icon;    // "lock"
    QColor accent;   // warning orange, for the icon and the button
    QString title;
    QString message;
    QString note;    // smaller, grey and italic, under the message
    QString button;
    bool dismissOnTapOutside = false;

    static SessionEndedDialogSpec standard();
};

// Notices within seconds that the session token was ended elsewhere (a sign-in on another
// device): while a home screen is open it asks the books backend every 12 s whether the stored
// token is still signed in; a 401 for the token the till still holds signs the till out, tells
// the user why and leaves only the sign-in screen. Every other answer or failure leaves the till
// signed in. One process-wide instance.
class TokenCheckService {
public:
    // Shows the dialog and completes with the index of the button that closed it.
    using SessionEndedPresenter = std::function<QCoro::Task<int>(SessionEndedDialogSpec spec)>;

    static constexpr std::chrono::seconds kInterval{12};
    static constexpr std::chrono::seconds kTimeout{8};
    static inline const QString kPath = QStringLiteral("user/loggedin");

    static TokenCheckService& instance();

    // Starts the 12 s check unless it runs already; the first check is 12 s from now.
    void start();
    // Cancels the check and forgets a check in progress.
    void stop();
    bool isRunning() const;
    bool isBusy() const { return m_busy; }

    // How the dialog is shown; the default (also after a reset) is the dialog kit's, over the
    // window of the root navigator's current screen.
    static void setSessionEndedPresenter(SessionEndedPresenter presenter);

private:
    TokenCheckService() = default;
    void tick();
    static QCoro::Task<void> ping();
    static QCoro::Task<void> handleUnauthorized();
    static QCoro::Task<void> showSessionExpiredDialog();

    int m_timerId = 0;
    bool m_busy = false;
    // Bumped by every start and stop, so a check from before them changes nothing after.
    int m_generation = 0;
};
