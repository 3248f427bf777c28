#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Register helpers shared by many screens and services.
class CommonFunctions {
public:
    // The signed-in user's entries of the preference store, removed at every sign-out.
    static inline const QStringList kUserKeys{
        QStringLiteral("all_permissions"), QStringLiteral("is_admin"),
        QStringLiteral("username"), QStringLiteral("user_email")};

    // Signs the till out without changing the route: the cart is emptied, the user's entries and
    // the session credential are removed, the edition goes back to the register's and
    // `is_logout` becomes true. The books list cache (every cache file with it) and the ledger
    // health check are forgotten before it ends. With `wipe` the whole preference store is
    // cleared first. The company database, the till's settings and the remembered sign-in stay.
    static QCoro::Task<void> logoutFunc(bool wipe);
};
