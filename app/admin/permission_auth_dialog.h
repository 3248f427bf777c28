#pragma once

// Approval of one refused back-office action by anyone whose own books rights allow it.

#include <QCoroTask>
#include <QString>

class QWidget;
struct BooksGrants;

struct PermissionAuthResult {
    bool credentialsOk = false;
    bool hasPermission = false;
};

// Whether the books backend accepts the password of `login`. No session: false, nothing sent.
// The password is never logged.
QCoro::Task<bool> verifyUserPassword(QString login, QString password);
// The password first, then the approver's rights from the local role tables.
QCoro::Task<PermissionAuthResult> checkPermissionCredentials(QString login, QString password,
                                                             QString permission);
// Whether `grants` hold a permission name ("books." names through `canAct`, other names exactly).
bool grantsHoldPermission(const BooksGrants& grants, const QString& permission);
// The "Approval Required" dialog over `context`: true only when an approver signed in; false when
// cancelled or when the context is gone. Good for one action.
QCoro::Task<bool> showPermissionAuthDialog(QWidget* context, QString featureLabel, QString permission);
