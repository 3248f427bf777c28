// The register reset after a sale and the small register helpers: drawer kick, terminal
// results, the cash-register right, the customer's credit limit, the manager test.
#include "functions/common_functions.h"

#include "Local_db/local_table.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/paytm_status.h"
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/printer_senders.h"
#include "helpers/legacy_cart.h"
#include "navigator.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "screens/cart_screen.h"
#include "screens/home_screen.h"
#include "tab/home_tab.h"
#include "tab/tab_navigator.h"
#include "tab/register_totals.h"
#include "tab/waiter_picker.h"
#include "utils/money.h"
#include "utils/ordered_json.h"

#include <QDebug>
#include <QRegularExpression>

// The eight preference keys that hold terminal results. refreshApp blanks seven of them and leaves
// Moneris_pos_surcharge as it is; clearStoredTerminalPaymentData blanks all eight. A key added
// here is cleared by both.
const QStringList CommonFunctions::kTerminalPaymentKeys{
    QStringLiteral("Global_print_data"),      QStringLiteral("Gravity_payment_data"),
    QStringLiteral("Global_payment_data"),    QStringLiteral("Moneris_payment_data"),
    QStringLiteral("Moneris_pos_surcharge"),  QStringLiteral("GlobalCloud_payment_data"),
    QStringLiteral("GlobalCloud_print_data"), QStringLiteral("GlobalCloud_tenders")};

namespace {

// Compared for equality with contacts.name in refreshApp, so the spelling has to match the stored
// contact.
const QString kWalkInCustomer = QStringLiteral("Walk-In Customer");

// The caller's own stack: the tab it sits in, else the root navigator. Null without a caller.
Navigator* callerNavigator(const QPointer<QWidget>& context)
{
    // The QPointer turns null once the widget is deleted. That is the one case without a
    // navigator, since nearestNavigator hands back a reference.
    if (!context) {
        return nullptr;
    }
    return &TabNavigator::nearestNavigator(context.data());
}

// The caller is still on screen: a page of its stack (or inside one), or a shown widget outside
// the stacks. A page popped off its stack is not, though it lives on until deleted.
bool isMounted(const QPointer<QWidget>& context)
{
    Navigator* nav = callerNavigator(context);
    if (!nav) {
        return false;
    }
    // The widget itself is looked for first and then each parent in turn, so a button deep inside
    // a page counts as that page. The const_cast only fits the element type of the list; nothing
    // is changed through it.
    const QList<QWidget*> pages = nav->screens();
    for (const QWidget* w = context.data(); w; w = w->parentWidget()) {
        if (pages.contains(const_cast<QWidget*>(w))) {
            return true;
        }
    }
    return context->isVisible();
}

// isMounted has to come first: it is false for a null caller, so the navigator pointer used after
// it is not null. The depth must be above 1, which keeps the first page of a stack from being
// popped.
bool canGoBack(const QPointer<QWidget>& context)
{
    return isMounted(context) && callerNavigator(context)->depth() > 1;
}

// Builds the JSON text that refreshApp stores under display_event. A missing balance is sent as
// 0.0 and an empty currency as "$", so the event carries a total and a currency even on a till
// that has stored neither.
QString displayEventText(const std::optional<double>& balance, const QString& currency)
{
    OrderedJson event = OrderedJson::object();
    event.insert(QStringLiteral("type"), OrderedJson(QStringLiteral("payment")));
    event.insert(QStringLiteral("total"),
                 OrderedJson(money::wire(balance.value_or(0.0))));
    event.insert(QStringLiteral("currency"),
                 OrderedJson(currency.isEmpty() ? QStringLiteral("$") : currency));
    return event.toJson();
}

// Collects the matching names into a list of their own, so callers can remove those keys while
// looping over the result. match() finds a pattern anywhere in a key; the callers' patterns carry
// ^ and $ to demand the whole key.
QStringList keysMatching(const PreferenceStore& prefs, const QRegularExpression& pattern)
{
    QStringList found;
    const QStringList all = prefs.keys();
    for (const QString& key : all) {
        if (pattern.match(key).hasMatch()) {
            found << key;
        }
    }
    return found;
}

} // namespace

namespace {
// One counter for the whole process, kept in a function so that the mark inside refreshApp and
// refreshesFinished() reach the same variable.
int& finishedRefreshes()
{
    static int count = 0;
    return count;
}
} // namespace

// Grows by one for each refreshApp that has ended. A caller notes the number before starting a
// reset and knows one is over when it has risen, though with several resets running it does not
// tell which.
int CommonFunctions::refreshesFinished()
{
    return finishedRefreshes();
}

// Puts the register back to an empty order for the walk-in customer. The steps depend on their
// order: old values are read before they are overwritten, and the screens change only after the
// stored keys and the cart are cleared. The caller may be deleted while a query is awaited, hence
// the QPointer and the fresh isMounted test in step 11.
QCoro::Task<void> CommonFunctions::refreshApp(QPointer<QWidget> context, Refresh refresh)
{
    // Screen state is changed through the caller's refresh function when there is one, and
    // directly otherwise, so the change is made in both cases.
    const auto update = [refresh](const std::function<void()>& change) {
        if (refresh) {
            refresh(change);
        } else {
            change();
        }
    };
    PreferenceStore& prefs = platform::preferences();
    // Counted on every way out, so a caller can tell that a reset it did not await is over.
    struct FinishedMark {
        // A destructor does the counting because the coroutine has two ends, the early co_return
        // after a sign-out and the normal one. It runs at both, and also when an exception leaves
        // the body.
        ~FinishedMark() { ++finishedRefreshes(); }
    } finished;

    // 1. Up to two pages over the caller close (a payment screen and a dialog over it).
    for (int i = 0; i < 2; ++i) {
        // The test is made afresh before each pop. From depth 3 both rounds pop and depth 1
        // remains; from depth 2 the first round pops and the second finds nothing to close.
        if (canGoBack(context)) {
            callerNavigator(context)->pop();
        }
    }
    // 2.
    if (QPointer<QTimer>& timer = paytm::paytmStatusTimer(); timer) {
        timer->stop();
        timer = nullptr;
    }
    // 3. The walk-in contact and whether any kitchen-ticket group exists.
    LocalDB db;
    const QString walkInSql = QStringLiteral("SELECT id FROM contacts WHERE name = ? LIMIT 1");
    const QVariantList walkInArgs{kWalkInCustomer};
    const DbResult<DbRows> walkIn = co_await db.getDataTable(walkInSql, walkInArgs);
    const QString kotsTable = QStringLiteral("kots");
    // The table is looked for before it is counted, as a SELECT on a missing table would fail.
    // Without it kots keeps its empty value and hasKots comes out false.
    const bool hasKotsTable = co_await localTableExists(kotsTable);
    DbResult<DbRows> kots;
    if (hasKotsTable) {
        const QString kotsSql = QStringLiteral("SELECT COUNT(*) AS n FROM kots");
        const QVariantList noArgs;
        kots = co_await db.getDataTable(kotsSql, noArgs);
    }
    // Stays empty when the query fails or no such contact exists. The empty id is then stored as
    // customer_id in step 5, and custCreditLimit reads a blank id as contact 1.
    const QString walkInId = !walkIn.failed && !walkIn.value.isEmpty()
                                 ? walkIn.value.first().value(QStringLiteral("id")).toString()
                                 : QString();
    const bool hasKots = !kots.failed && !kots.value.isEmpty() &&
                         kots.value.first().value(QStringLiteral("n")).toLongLong() > 0;

    // 4. The legacy per-line modifier keys.
    static const QRegularExpression serialOrPrice(QStringLiteral("^\\d+(price)?$"));
    const QStringList serialKeys = keysMatching(prefs, serialOrPrice);
    for (const QString& key : serialKeys) {
        co_await prefs.remove(key);
    }

    // 5. The order keys, after reading what the customer display and step 6 need.
    const std::optional<double> previousBalance = prefs.getNumber(QStringLiteral("balance"));
    const QString currency = prefs.getString(QStringLiteral("currencyCode")).value_or(QString());
    const QStringList previousSelected =
        prefs.getStringList(QStringLiteral("selected")).value_or(QStringList());

    prefs.setString(QStringLiteral("modifiers"), QStringLiteral("[]"));
    LegacyCart::instance().deleteAllCart();
    prefs.setString(QStringLiteral("total"), QStringLiteral("0"));
    prefs.setDouble(QStringLiteral("balance"), 0);
    prefs.setString(QStringLiteral("method"), QStringLiteral("cash"));
    prefs.setString(QStringLiteral("products"), QStringLiteral("[]"));
    prefs.setDouble(QStringLiteral("Discountt_for_db"), 0);
    prefs.setDouble(QStringLiteral("Discountt"), 0);
    prefs.setString(QStringLiteral("order_id"), QString());
    prefs.setString(QStringLiteral("resumed_order_id"), QString());
    prefs.remove(QStringLiteral("qsr_history_view"));
    prefs.setString(QStringLiteral("addModifiersToDB"), QString());
    // The button setting follows the count from step 3: one row in kots is enough for true; no
    // rows, no table or a failed query give false.
    prefs.setBool(QStringLiteral("show_kot_button"), hasKots);
    for (const char* flag :
         {"is_already_paid", "is_due", "is_partial_paid", "is_sell_offline", "split"}) {
        prefs.setBool(QString::fromLatin1(flag), false);
    }
    for (const char* key :
         {"partial_paid_amt", "invoice_no", "flutter_invoice_no", "order_invoice_no", "outbox_active_reqid",
          "kds_local_invoice_no", "invoice", "customer_name",
          "table_name", "order_from", "display_summary", "gravitySplitData", "monerisSplitData",
          "splitData", "selected_waiter", "payment_lines", "list_of_payment", "voidParam",
          "refundPayMethod", "hold_products", "return_total", "return_product_list"}) {
        prefs.setString(QString::fromLatin1(key), QString());
    }
    prefs.setString(QStringLiteral("customer_id"), walkInId);
    prefs.setInt(QStringLiteral("table_id"), 0);
    prefs.setInt(QStringLiteral("Redeemed Points"), 0);
    prefs.setDouble(QStringLiteral("Redeemed Points Amount"), 0);
    prefs.setDouble(QStringLiteral("Shipping"), 0);
    prefs.setDouble(QStringLiteral("tipAmount"), 0);
    // Uses the balance read before the reset, so the event carries the amount of the sale just
    // finished and not the 0 stored above.
    prefs.setString(QStringLiteral("display_event"), displayEventText(previousBalance, currency));
    for (const char* key : {"variation", "selectedmodifiers", "selectedmodifiersprice", "selected",
                            "selectedprice", "quantity"}) {
        prefs.setStringList(QString::fromLatin1(key), QStringList());
    }
    // The waiter's id goes with the waiter's name, so the next order carries no stale waiter.
    prefs.setInt(waiter_picker::kSelectedWaiterIdKey, 0);
    for (const QString& key : kTerminalPaymentKeys) {
        // The surcharge key is the one terminal key that outlives a reset;
        // clearStoredTerminalPaymentData does blank it.
        if (key != QLatin1String("Moneris_pos_surcharge")) {
            prefs.setString(key, QString());
        }
    }

    // 6. The option keys named by the old `selected` list.
    for (const QString& name : previousSelected) {
        // Each name in the old list is itself a key, with a partner ending in "price". If the list
        // held "Large" and that key exists, "Large" and "Largeprice" both become empty lists. The
        // contains test avoids creating keys for names that were never stored.
        if (!name.isEmpty() && prefs.contains(name)) {
            prefs.setStringList(name, QStringList());
            prefs.setStringList(name + QStringLiteral("price"), QStringList());
        }
    }
    // 7.
    prefs.setStringList(QStringLiteral("selected"), QStringList());
    prefs.setStringList(QStringLiteral("selectedprice"), QStringList());
    prefs.setStringList(QStringLiteral("variation"), QStringList());
    prefs.setStringList(QStringLiteral("quantity"), QStringList());
    prefs.setString(QStringLiteral("customer_name"), QString());
    // This is the value that stays: modifiers ends the reset as empty text and not as the "[]"
    // written in step 5.
    prefs.setString(QStringLiteral("modifiers"), QString());
    prefs.setInt(QStringLiteral("table_id"), 0);

    // 8. Serial keys written meanwhile.
    static const QRegularExpression serialOnly(QStringLiteral("^\\d+$"));
    const QStringList lateSerials = keysMatching(prefs, serialOnly);
    for (const QString& key : lateSerials) {
        prefs.remove(key);
        prefs.remove(key + QStringLiteral("price"));
    }

    // 9. The canonical cart.
    co_await CartRuntime::service().clear();

    // 10. The four terminal flags: missing becomes false, true stays.
    for (const char* flag :
         {"isGravityEnabled", "isGlobalEnabled", "isMonerisEnabled", "isTerminalPlus"}) {
        const QString key = QString::fromLatin1(flag);
        if (!prefs.getBool(key).value_or(false)) {
            prefs.setBool(key, false);
        }
    }
    // Read once and passed by value into the change, so the picker becomes due exactly when the
    // multiple-user setting is on.
    const bool multipleUser = prefs.getBool(waiter_picker::kMultipleUserKey).value_or(false);
    update([multipleUser] { WaiterPickerState::instance().setWaiterPickerDue(multipleUser); });

    // 11. The homes' customer values, when the caller is at the first page of its stack.
    if (isMounted(context) && !canGoBack(context)) {
        update([] {
            HomeScreen::typeAheadController.text.clear();
            HomeScreen::homeCustomerName = HomeScreen::kWalkInName;
            HomeScreen::homeCustomerId = QStringLiteral("0");
            HomeTab::tabCustomerId = QStringLiteral("0");
            CartScreen::cartCustomerName.clear();
            CartScreen::cartTableName.clear();
            RegisterTotals::returnedAmount = 0;
        });
    }

    // 12.
    const bool retailLike = prefs.getBool(QStringLiteral("isRetail")).value_or(false) ||
                            prefs.getBool(QStringLiteral("isQsrMode")).value_or(false);
    prefs.setInt(QStringLiteral("index"), retailLike ? 1 : 0);

    // 13. A sign-out that came meanwhile stays; only a sign-in clears it.
    if (prefs.getBool(QStringLiteral("is_logout")).value_or(false)) {
        co_return;
    }
    if (TabNavigator* tabs = TabNavigator::tabletState()) {
        tabs->refreshTabScreen();
    }
}

// Sends the drawer kick to the default printer over the connection stored in its row. The printer
// is looked up before isPrintEnabled is read, so a till without one reaches toastMsg first, which
// shows that message only if printing, kitchen tickets or the kitchen display is enabled. A
// connection type other than the three below does nothing.
QCoro::Task<void> CommonFunctions::openCashDrawer(QPointer<QWidget> context)
{
    LocalDB db;
    // The IS NULL branch is needed because in SQL a null is_deleted compared with != 1 is not
    // true, and such a printer would otherwise be left out.
    const QString sql = QStringLiteral("SELECT * FROM printers WHERE is_default = 1 AND "
                                       "(is_deleted IS NULL OR is_deleted != 1) LIMIT 1");
    const QVariantList noArgs;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, noArgs);
    if (rows.failed || rows.value.isEmpty()) {
        toastMsg(QStringLiteral("No Default Printer"), context.data());
        co_return;
    }
    const DbRow printer = rows.value.first();
    const QString paper = printer.value(QStringLiteral("char_per_line")).toString();
    const bool printing =
        platform::preferences().getBool(QStringLiteral("isPrintEnabled")).value_or(false);
    if (!printing) {
        co_return;
    }
    const QString kind = printer.value(QStringLiteral("connection_type")).toString();
    const QString address = printer.value(QStringLiteral("address")).toString();
    if (kind == QLatin1String("bluetooth")) {
        BlueToothPrint::getPrinterCashDrawer(paper, address);
    } else if (kind == QLatin1String("usb")) {
        co_await USBTest::testUsbPrinterCashDrawer(paper, context);
    } else if (kind == QLatin1String("network")) {
        bool portOk = false;
        // toInt gives 0 for text it cannot read, so portOk and not the number decides. " 9100 " is
        // trimmed and accepted; an empty or lettered port is not.
        const int port = printer.value(QStringLiteral("port")).toString().trimmed().toInt(&portOk);
        if (!portOk) {
            // An unreadable port reaches no printer: said as such, nothing sent.
            toastMsg(NetworkTest::kNotConnected, context.data());
            co_return;
        }
        const QString drawerKind = QStringLiteral("test2");
        const QJsonValue noData;
        const QString noHeading;
        co_await NetworkTest::getNetworkPrinters(paper, drawerKind, address, port, noData, 0,
                                                 context, noHeading);
    }
}

// Each write is awaited in turn, so when a caller's co_await returns, all the keys have been
// written.
QCoro::Task<void> CommonFunctions::clearStoredTerminalPaymentData()
{
    PreferenceStore& prefs = platform::preferences();
    for (const QString& key : kTerminalPaymentKeys) {
        const QString empty;
        co_await prefs.setString(key, empty);
    }
}

namespace {

// The Part's test for one person: no row, no right; a first role named with "admin" in it, the
// right; else permission 25 through any role.
QCoro::Task<bool> holdsCashRegisterRight(QString where, QVariant who)
{
    LocalDB db;
    const QString rolesSql =
        QStringLiteral("SELECT users.id, users.first_name, roles.id AS role_id, "
                       "roles.name AS role_name FROM users "
                       "JOIN model_has_roles ON model_has_roles.model_id = users.id "
                       "JOIN roles ON roles.id = model_has_roles.role_id WHERE ") +
        where;
    const QVariantList args{who};
    const DbResult<DbRows> roles = co_await db.getDataTable(rolesSql, args);
    if (roles.failed || roles.value.isEmpty()) {
        co_return false;
    }
    // Only the first returned row is looked at, in lower case and anywhere in the name, so
    // "Admin#3" and "Shop admin" both pass and skip the permission query.
    if (roles.value.first()
            .value(QStringLiteral("role_name"))
            .toString()
            .toLower()
            .contains(QStringLiteral("admin"))) {
        co_return true;
    }
    const QString permissionSql =
        QStringLiteral("SELECT users.username, users.first_name, model_has_roles.model_id, "
                       "permissions.id AS permission_id, permissions.name FROM users "
                       "JOIN model_has_roles ON model_has_roles.model_id = users.id "
                       "JOIN role_has_permissions ON role_has_permissions.role_id = "
                       "model_has_roles.role_id "
                       "JOIN permissions ON permissions.id = role_has_permissions.permission_id "
                       "WHERE permissions.id = 25 AND ") +
        where;
    const DbResult<DbRows> permission = co_await db.getDataTable(permissionSql, args);
    if (permission.failed) {
        co_return false;
    }
    // A person can hold the permission through several roles and so return several rows; one is
    // enough.
    for (const DbRow& row : permission.value) {
        if (row.value(QStringLiteral("permission_id")).toLongLong() == 25) {
            co_return true;
        }
    }
    co_return false;
}

} // namespace

// Works out the cash-register right and stores it as cash_register_permission for others to read.
// In waiter mode the signed-in user and the selected waiter must both hold it; otherwise the login
// alone decides.
QCoro::Task<void> CommonFunctions::userPermission()
{
    PreferenceStore& prefs = platform::preferences();
    const QString login =
        prefs.getString(QStringLiteral("user_id")).value_or(QString()).trimmed().toLower();
    const bool waiterMode = prefs.getBool(waiter_picker::kMultipleUserKey).value_or(false);
    qint64 waiterId = 0;
    // The id may be stored as a number or as text, so both are tried. With neither, or with text
    // that is no number, it stays 0, the value refreshApp also stores when it clears the waiter.
    if (const auto id = prefs.getInt(waiter_picker::kSelectedWaiterIdKey)) {
        waiterId = *id;
    } else if (const auto text = prefs.getString(waiter_picker::kSelectedWaiterIdKey)) {
        waiterId = text->trimmed().toLongLong();
    }
    const QString byLogin = QStringLiteral("lower(users.username) = ?");
    const QVariant loginValue(login);
    bool right = co_await holdsCashRegisterRight(byLogin, loginValue);
    // The second lookup runs only after the first has passed, and its answer replaces the first.
    // An id of 0 that matches no user therefore takes the right away until a waiter is selected.
    if (right && waiterMode) {
        const QString byId = QStringLiteral("users.id = ?");
        const QVariant idValue(waiterId);
        right = co_await holdsCashRegisterRight(byId, idValue);
    }
    prefs.setBool(QStringLiteral("cash_register_permission"), right);
}

// Gives the credit limit of the current customer, or 0 when no customer key is stored, the query
// fails, the contact is missing or the limit cannot be read as a number.
QCoro::Task<double> CommonFunctions::custCreditLimit()
{
    const std::optional<QString> stored =
        platform::preferences().getString(QStringLiteral("customer_id"));
    if (!stored) {
        co_return 0.0;
    }
    // A key that is present but blank stands for contact 1, unlike a missing key, which has
    // already returned 0.
    const QString id = stored->trimmed().isEmpty() ? QStringLiteral("1") : stored->trimmed();
    LocalDB db;
    const QString sql = QStringLiteral("SELECT credit_limit FROM contacts WHERE id = ?");
    const QVariantList args{id};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || rows.value.isEmpty()) {
        co_return 0.0;
    }
    const QVariant limit = rows.value.first().value(QStringLiteral("credit_limit"));
    bool ok = false;
    // ok starts false and only a successful conversion sets it. " 250.50 " gives 250.5, while a
    // null limit and text such as "abc" both end as 0.
    const double value = limit.isNull() ? 0.0 : limit.toString().trimmed().toDouble(&ok);
    co_return ok ? value : 0.0;
}

// Looks the person up by username or email, ignoring case, and then asks for one fitting role.
// Every failure on the way is logged and answered with false, so a database error never grants the
// role.
QCoro::Task<bool> checkIfUserIsAdminOrManager(QString loginName)
{
    const QString login = loginName.trimmed().toLower();
    LocalDB db;
    const QString userSql = QStringLiteral(
        "SELECT id FROM users WHERE lower(username) = ? OR lower(email) = ? LIMIT 1");
    const QVariantList userArgs{login, login};
    const DbResult<DbRows> users = co_await db.getDataTable(userSql, userArgs);
    if (users.failed || users.value.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[checkIfUserIsAdminOrManager] User not found: ") +
                                 loginName;
        co_return false;
    }
    // toLongLong gives 0 for an unreadable id, so idOk is what tells a bad id from a real one
    // before it is used in the role query.
    bool idOk = false;
    const qint64 id = users.value.first().value(QStringLiteral("id")).toLongLong(&idOk);
    if (!idOk) {
        qWarning().noquote() << QStringLiteral(
            "[checkIfUserIsAdminOrManager] Error checking admin/manager role: "
            "user id is not a number");
        co_return false;
    }
    qInfo().noquote() << QStringLiteral("[checkIfUserIsAdminOrManager] Found user ID: ") +
                             QString::number(id) + QStringLiteral(" for username: ") + loginName;
    // The name must begin with the role word and a # sign: "Admin#1" and "Manager#4" fit,
    // "Administrator" does not. This is narrower than holdsCashRegisterRight, which accepts
    // "admin" anywhere. Any of the person's roles may match, not just the first.
    const QString roleSql = QStringLiteral(
        "SELECT roles.name FROM model_has_roles JOIN roles ON roles.id = model_has_roles.role_id "
        "WHERE model_has_roles.model_id = ? AND (roles.name LIKE 'Admin#%' OR roles.name LIKE "
        "'Manager#%') LIMIT 1");
    const QVariantList roleArgs{id};
    const DbResult<DbRows> roles = co_await db.getDataTable(roleSql, roleArgs);
    if (roles.failed) {
        qWarning().noquote() << QStringLiteral(
                                    "[checkIfUserIsAdminOrManager] Error checking admin/manager "
                                    "role: ") +
                                    roles.error;
        co_return false;
    }
    if (roles.value.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[checkIfUserIsAdminOrManager] User ") + loginName +
                                 QStringLiteral(" does not have Admin or Manager role");
        co_return false;
    }
    qInfo().noquote() << QStringLiteral("[checkIfUserIsAdminOrManager] User ") + loginName +
                             QStringLiteral(" has role: ") +
                             roles.value.first().value(QStringLiteral("name")).toString();
    co_return true;
}
