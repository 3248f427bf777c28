#pragma once

#include "Local_db/local_db.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>

class QWidget;
class QJsonValue;

// A yes/no flag of the books backend as 1 or 0: null, empty, "null" and anything unknown read
// as 1; false, zero, "0" and "false" (trimmed, any case) as 0.
int syncFlag(const QJsonValue& value);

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

    static inline const QString kWipeBlockedText = QStringLiteral(
        "Clear & Log out is blocked: %1 sale(s) and %2 held order(s) have not reached the server "
        "yet.");

    // Signs the till out without changing the route: the cart is emptied, the registered resets
    // run (timers, caches, services, rights), the user's entries and the session credential are
    // removed, the edition goes back to the register's and `is_logout` becomes true. The till's
    // settings, the company database and the remembered sign-in stay.
    // With `wipe` the whole preference store, the remembered passwords and the company database
    // go too, but only when every sale and offline held order has reached the server (one upload
    // pass is tried): else nothing changes and the refusal text is given. Empty when done.
    static QCoro::Task<QString> logoutFunc(bool wipe);
    // Signs out and, while `context` is still on show, opens the sign-in screen as the only
    // page. A refused wipe changes nothing and shows its text instead.
    static QCoro::Task<void> logoutAndNavigateToLogin(QPointer<QWidget> context, bool wipe);
    // The plain sign-out, for hooks that wait for nothing back.
    static QCoro::Task<void> signOut();

    // The register's one message operation: drops plain success notes, shows the rest at the
    // bottom of the window for 5 s (one at a time), probable bugs in red with "Report", the rest
    // in amber. A missing-printer message shows only on a till that prints something.
    static void toastMsg(const QString& message, QWidget* context, bool bypassPrinterGate = false);
    static bool _isErrorMessage(const QString& message);
    static bool isReportableBug(const QString& message);
    // Whether toastMsg shows the message (the printer gate aside).
    static bool isShownToast(const QString& message);
    // The toast on show, or null.
    static QWidget* currentToast();
    // "Report": one user-reported error with the register's state, sent at once.
    static QCoro::Task<void> _reportError(QString message, QPointer<QWidget> context);

    // The caller's state update: runs the change it is given, then redraws the caller.
    using Refresh = std::function<void(const std::function<void()>&)>;

    // The reset after a sale, hold, cancel or clear: closes up to two pages over the caller,
    // puts the order keys of the preference store back to an empty order for the walk-in
    // customer, empties both carts, resets the homes' customer values, raises the waiter
    // picker on a till with several users, selects the register's start tab and asks the
    // tablet register for its default menu. It never touches `is_logout`: a sign-out that
    // came meanwhile stays, and then the menu request is left out.
    static QCoro::Task<void> refreshApp(QPointer<QWidget> context, Refresh refresh);
    // How many resets have run to their end in this process (also those that stopped early).
    static int refreshesFinished();

    // The card-terminal results of the current order, emptied (not removed) by
    // clearStoredTerminalPaymentData in this order.
    static const QStringList kTerminalPaymentKeys;

    // Kicks the cash drawer of the default printer (only while `isPrintEnabled`); no default
    // printer shows "No Default Printer".
    static QCoro::Task<void> openCashDrawer(QPointer<QWidget> context);
    static QCoro::Task<void> clearStoredTerminalPaymentData();
    // Works out `cash_register_permission`: the signed-in user holds a role whose name (the
    // first one found) contains "admin", or permission 25. With "Multiple User" on, the
    // selected waiter must pass the same test as well: choosing a name proves nothing.
    static QCoro::Task<void> userPermission();
    // The credit limit of the order's customer (`customer_id`; empty: contact 1); 0 when there
    // is none.
    static QCoro::Task<double> custCreditLimit();

    // ---- kitchen tickets, kitchen display and held orders with the books backend ----
    // Each runs once at a time in the process: a call while its previous run is under way
    // returns at once. Local statements go through the facade (the server till's file on a
    // client till).

    // Pulls the kitchen-ticket definitions (new names only; deletions); logs its failures.
    QCoro::Task<void> getKotListFromDB();
    // Pushes the tickets added or deleted here; a refused or failed one stays waiting.
    QCoro::Task<void> sendKotListToDB();
    // Backs the waiting kitchen-display rows up, oldest first, at most kPushBatch a run; on a
    // client till only logs (its server till backs the shared rows up).
    QCoro::Task<void> sendKdsDataToDB();
    // Server and standalone tills upload their waiting held orders (oldest first, at most
    // kPushBatch a run) and drop the paid ones; a client till only reads and logs its server
    // till's. Fails when the held orders cannot be read.
    QCoro::Task<DbResult<DbNothing>> sendHoldJsonToDB();
    // The switched-off periodic pulls: two log lines each.
    QCoro::Task<void> getKdsList();
    QCoro::Task<void> getTableStatus();

    static constexpr int kPushBatch = 20;
    // The kitchen-ticket pull's one limit for connecting and receiving.
    static constexpr std::chrono::milliseconds kKotPullLimit{30'000};
    // Every other request of these exchanges.
    static constexpr std::chrono::milliseconds kExchangeLimit{60'000};

    LocalDB& db() { return m_db; }

private:
    LocalDB m_db;
};

// Whether the user named by `loginName` (user name or e-mail, any case) holds a role whose name
// begins with "Admin#" or "Manager#". It only answers for a name: an approval that relies on it
// must first check the approver's own credential.
QCoro::Task<bool> checkIfUserIsAdminOrManager(QString loginName);
