#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The sign-in's two dialogs, in the shared dialog kit; the sign-in screen shows them for its
// view.
namespace login_dialogs {

inline const QString kSyncFailureText = QStringLiteral(
    "Some of your data could not be downloaded, so this device is missing part of its "
    "catalogue. Sign in again when the connection is better.");

// "Verify your email": closes when tapped outside or with "Got it"; "Resend email" runs
// `resend` and shows its text in a snack bar, leaving the dialog open.
QCoro::Task<void> showVerifyEmail(QWidget* context, QString email,
                                  std::function<QCoro::Task<QString>()> resend);

// "Data sync did not finish": lists the failures it is given; only "Continue anyway" closes it.
QCoro::Task<void> showSyncFailures(QWidget* context, QStringList failures);

// "Server is Offline": the client till's server did not answer; stays until "OK".
QCoro::Task<void> showServerOffline(QWidget* context);

} // namespace login_dialogs
