#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

class QWidget;

// How an approval is asked for.
struct AdminAuthOptions {
    QString subtitle = QStringLiteral("Admin or Manager access required");
    QString actionLabel = QStringLiteral("Verify");
    // One approval for one action: neither reads nor sets the session approval.
    bool oneShot = false;
};

// Manager approval on the register: an Admin or a Manager confirms a refused action with their
// own login ID and password. An approval through a gate that is not one-shot holds for the rest
// of the signed-in session.
class AdminAuthGate {
public:
    static constexpr int kVerifyTimeoutSeconds = 20;

    // Whether the signed-in user holds an Admin or Manager role in the local tables.
    static QCoro::Task<bool> isCurrentUserAdminOrManager();
    // True only when the backend confirms the password and that the login is an Admin or
    // Manager. No session credential: false, nothing sent. The password is never logged.
    static QCoro::Task<bool> verifyAdminPassword(QString login, QString password);
    // The backend's JSON answer to POST "verify-password" for a login and password; empty when
    // there is no session credential (nothing sent), on any failure (logged after `logPrefix`)
    // or any status but 200. The password is never logged.
    static QCoro::Task<QJsonObject> verifyPasswordAnswer(QString login, QString password, QString logPrefix);

    static bool sessionApproved();
    // Sign-in and sign-out end the session approval.
    static void clearSessionApproval();
    static void setSessionApproved(bool on);
};

// Asks for approval; true when the action may go ahead. False when `context` is gone.
QCoro::Task<bool> showAdminAuthDialog(QWidget* context, QString title,
                                      AdminAuthOptions options = {});
