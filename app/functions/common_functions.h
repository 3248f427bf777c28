#pragma once

#include "Local_db/local_db.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;

// Register helpers shared by many screens and services.
class CommonFunctions {
public:
    CommonFunctions() = default;

    // The order channels the register offers; false until checkCatalogue first runs.
    static bool catalogueEnabled;
    static bool onlineOrderEnabled;
    static inline const QString kCatalogueEnabledKey = QStringLiteral("isCatalogueEnabled");
    static inline const QString kOnlineOrderEnabledKey = QStringLiteral("isOnlineOrderEnabled");

    // Lower-case fragments of texts that describe a condition of the user, the account, the
    // network, a printer or the data rather than a fault of the program. The toast filter reads
    // the same list.
    static const QStringList kUserConditionFragments;
    static bool isUserCondition(const QString& text);

    // `amount` to the nearest multiple of `step` (ties away from zero), two decimals; an
    // unreadable amount is 0, an unreadable, empty or non-positive step means no rounding.
    static double roundingMethod(const QString& amount, const QString& step);

    // Copies the two channel preferences (missing reads as false) into the flags.
    static QCoro::Task<void> checkCatalogue();

    // The signed-in user's entries of the preference store, removed at every sign-out.
    static inline const QStringList kUserKeys{
        QStringLiteral("all_permissions"), QStringLiteral("is_admin"), QStringLiteral("username"),
        QStringLiteral("user_email")};

    // Signs the till out without changing the route: the cart is emptied, the user's entries and
    // the session credential are removed, the edition goes back to the register's and
    // `is_logout` becomes true. The books list cache (every cache file with it) and the ledger
    // health check are forgotten before it ends. With `wipe` the whole preference store is
    // cleared first. The company database, the till's settings and the remembered sign-in stay.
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

    LocalDB& db() { return m_db; }

private:
    LocalDB m_db;
};
