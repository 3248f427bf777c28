#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;

// Register helpers shared by many screens and services.
class CommonFunctions {
public:
    // The signed-in user's entries of the preference store, removed at every sign-out.
    static inline const QStringList kUserKeys{
        QStringLiteral("all_permissions"), QStringLiteral("is_admin"),
        QStringLiteral("username"), QStringLiteral("user_email")};

    // Signs the till out without changing the route: the cart is emptied, the user's entries and
    // the session credential are removed, the edition goes back to the register's and
    // `is_logout` becomes true. With `wipe` the whole preference store is cleared first. The
    // company database, the till's settings and the remembered sign-in stay.
    static QCoro::Task<void> logoutFunc(bool wipe);

    // Shows `message` for 5 s on the snack bar of the window holding `context`, replacing any
    // note still showing, when toastShows() lets it through; every other text is dropped.
    // Reportable failures get a red accent, the rest orange. (Least form: the full note with its
    // "Report" button comes with the sign-in screens.)
    static void toastMsg(const QString& message, QWidget* context, bool bypassPrinterGate = false);
    // The phrase filter: printer notes only while printing is switched on (or bypassed); other
    // texts only when they hold a hint, refusal, failure or error phrase. A success text
    // ("added to cart", "is selected", ...) is dropped unless it also names an error.
    static bool toastShows(const QString& message, bool bypassPrinterGate = false);
};
