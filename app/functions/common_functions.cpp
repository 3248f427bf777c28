/*
 * Signs the till out, with or without wiping its local data, next to a few small helpers: a text
 * test for user conditions, step rounding, the two order-channel flags and a yes/no reading of
 * backend JSON. Control runs through logoutFunc, which registers the built-in reset hooks, settles
 * whether a wipe may go ahead, and then clears carts, preferences, caches, services, token and
 * rights in a fixed order. An empty string from it means done, a text means refused, and
 * logoutAndNavigateToLogin picks between toast and login screen by that. The counting helpers
 * serve the wipe decision alone, which has to fall before anything is cleared.
 */
#include "functions/common_functions.h"

#include "functions/sync_values.h"

#include <QJsonValue>

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "helpers/legacy_cart.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "database_helper/sqlite_connection.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/accounting/ledger_health.h"
#include "retail/services/business_caches.h"
#include "retail/services/closing_password.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/list_cache.h"
#include "services/app_product_service.h"
#include "admin/admin_auth_gate.h"
#include "admin/services/pos_permissions.h"
#include "database_helper/local_db_engine.h"
#include "drawer/main_drawer.h"
#include "functions/sign_out_hooks.h"
#include "screens/login.h"
#include "retail/services/books_access.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/product_units.h"
#include "retail/services/retail_locations.h"
#include "retail/services/retail_stock_service.h"
#include "services/company_registry.h"
#include "services/sale_sync_service.h"
#include "utils/money.h"

#include <QDebug>
#include <QFileInfo>

#include <QtMath>

#include <cmath>

bool CommonFunctions::catalogueEnabled = false;
bool CommonFunctions::onlineOrderEnabled = false;

namespace {
// The constant exists for its initialiser: the lambda runs once during static initialisation and
// registers the reset callback without any call from other code. The callback puts both flags back
// to the false they start with, so values copied by an earlier checkCatalogue do not outlive a
// platform reset.
const bool kChannelFlagsHooked = [] {
    platform::onReset([] {
        CommonFunctions::catalogueEnabled = false;
        CommonFunctions::onlineOrderEnabled = false;
    });
    return true;
}();

} // namespace

// Matched as substrings, so a stem covers several forms: "declin" finds "declined" and
// "declining", "unauthori" finds both the s and the z spelling. Entries must be lower case,
// because only the text under test is lowered and an entry with a capital would never match. Short
// entries reach far: "first" matches any message with those letters in it.
const QStringList CommonFunctions::kUserConditionFragments{QStringLiteral("credential"),
                                                           QStringLiteral("password"),
                                                           QStringLiteral("do not match"),
                                                           QStringLiteral("incorrect"),
                                                           QStringLiteral("invalid email"),
                                                           QStringLiteral("invalid user"),
                                                           QStringLiteral("not verified"),
                                                           QStringLiteral("verify your"),
                                                           QStringLiteral("unauthori"),
                                                           QStringLiteral("unauthenticated"),
                                                           QStringLiteral("authentication"),
                                                           QStringLiteral("inactive"),
                                                           QStringLiteral("suspended"),
                                                           QStringLiteral("deactivated"),
                                                           QStringLiteral("expired"),
                                                           QStringLiteral("violation"),
                                                           QStringLiteral("locked"),
                                                           QStringLiteral("blocked"),
                                                           QStringLiteral("not active"),
                                                           QStringLiteral("account is"),
                                                           QStringLiteral("two-factor"),
                                                           QStringLiteral("2fa"),
                                                           QStringLiteral("verification code"),
                                                           QStringLiteral("invalid code"),
                                                           QStringLiteral("no permission"),
                                                           QStringLiteral("not allowed"),
                                                           QStringLiteral("permission denied"),
                                                           QStringLiteral("not enough"),
                                                           QStringLiteral("insufficient"),
                                                           QStringLiteral("credit limit"),
                                                           QStringLiteral("declin"),
                                                           QStringLiteral("denied"),
                                                           QStringLiteral("not approved"),
                                                           QStringLiteral("cancel"),
                                                           QStringLiteral("refund not completed"),
                                                           QStringLiteral("internet"),
                                                           QStringLiteral("network"),
                                                           QStringLiteral("offline"),
                                                           QStringLiteral("timed out"),
                                                           QStringLiteral("timeout"),
                                                           QStringLiteral("socketexception"),
                                                           QStringLiteral("connection refused"),
                                                           QStringLiteral("connection reset"),
                                                           QStringLiteral("connection closed"),
                                                           QStringLiteral("cannot connect"),
                                                           QStringLiteral("host lookup"),
                                                           QStringLiteral("handshake"),
                                                           QStringLiteral("unreachable"),
                                                           QStringLiteral("not reachable"),
                                                           QStringLiteral("server access"),
                                                           QStringLiteral("health check"),
                                                           QStringLiteral("not connected"),
                                                           QStringLiteral("no printer"),
                                                           QStringLiteral("default printer"),
                                                           QStringLiteral("usb printer"),
                                                           QStringLiteral("printer not"),
                                                           QStringLiteral("unsupported"),
                                                           QStringLiteral("disabled in settings"),
                                                           QStringLiteral("already exist"),
                                                           QStringLiteral("already taken"),
                                                           QStringLiteral("has already been"),
                                                           QStringLiteral("not found"),
                                                           QStringLiteral("in process"),
                                                           QStringLiteral("on hold"),
                                                           QStringLiteral("first")};

// The first fragment found decides, so the order of the list has no effect on the result. For
// example "Card DECLINED" is lowered to "card declined", contains "declin" and gives true; an
// empty text gives false.
bool CommonFunctions::isUserCondition(const QString& text)
{
    const QString lower = text.toLower();
    if (lower.isEmpty()) {
        return false;
    }
    for (const QString& fragment : kUserConditionFragments) {
        if (lower.contains(fragment)) {
            return true;
        }
    }
    return false;
}

// Both values travel as text, so unreadable input is dealt with inside money::roundToStep and not
// by each caller. Example: "12.34" with step "0.05" lies between 12.30 and 12.35 and gives 12.35.
double CommonFunctions::roundingMethod(const QString& amount, const QString& step)
{
    return money::roundToStep(amount, step);
}

// Nothing is awaited here, and a QCoro task starts running when it is called, so both flags are
// already set when the call returns. They are copies: a later change of the preferences shows only
// after another run.
QCoro::Task<void> CommonFunctions::checkCatalogue()
{
    const PreferenceStore& prefs = platform::preferences();
    catalogueEnabled = prefs.getBool(kCatalogueEnabledKey).value_or(false);
    onlineOrderEnabled = prefs.getBool(kOnlineOrderEnabledKey).value_or(false);
    co_return;
}

namespace {

// State of the signed-in user that every sign-out resets, whoever else registers.
QCoro::Task<void> forgetListCache()
{
    co_await ListCache::forget();
}

// Runs in the Services step of logoutFunc, after the user's keys and the caches are gone and
// before the token is cleared. Everything here is synchronous; the coroutine form matches the
// hooks that sign_out_hooks::add is given.
QCoro::Task<void> clearSessionServices()
{
    // A closing-date password never outlives the session that entered it.
    ClosingPassword::clear();
    LedgerHealthService::clear();
    // The next company's money must not show this one's currency before its own is loaded.
    RetailFmt::symbol = RetailFmt::kDefaultSymbol;
    // The location scope and the permitted locations belong to the user who signed out; the
    // product units and the walk-in contact to the business.
    RetailLocationScope::instance().reset();
    ProductUnits::clear();
    WalkInContact::reset();
    // The live stock belongs to the business: the next one starts with a full poll.
    RetailStockService::instance().reset();
    co_return;
}

// Registered for the Rights step, the last group of hooks logoutFunc runs, so permissions, the
// admin approval and the books access of the old session are reset only after the caches and
// services.
QCoro::Task<void> forgetRights()
{
    PosPermissions::instance().invalidate();
    AdminAuthGate::clearSessionApproval();
    BooksAccess::instance().reset();
    co_return;
}

// The function-local static makes the registration happen on the first call only; without it each
// sign-out would add the same four hooks again. logoutFunc calls this before it runs any step, so
// the hooks are in place by then.
void addBuiltInHooksOnce()
{
    static const bool added = [] {
        sign_out_hooks::add(sign_out_hooks::Step::Caches, &forgetListCache);
        sign_out_hooks::add(sign_out_hooks::Step::Caches, &forgetBusinessCaches);
        sign_out_hooks::add(sign_out_hooks::Step::Services, &clearSessionServices);
        sign_out_hooks::add(sign_out_hooks::Step::Rights, &forgetRights);
        return true;
    }();
    (void)added;
}

// Rows of `table` matching `condition` in this till's own file; a missing table counts 0.
QCoro::Task<int> countRows(QString table, QString condition)
{
    LocalDbEngine engine;
    // Looked up first because counting in a table that does not exist is an SQL error. The name is
    // compared as a value here, so it can be bound to the placeholder.
    const QString existsSql = QStringLiteral(
        "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ?");
    const QVariantList existsArgs{table};
    const DbResult<DbRows> exists = co_await engine.getDataTable(existsSql, existsArgs);
    // The checks go from left to right: first() may be called only once the result is known to be
    // good and not empty.
    if (!exists.ok() || exists.value.isEmpty() ||
        exists.value.first().value(QStringLiteral("n")).toInt() == 0) {
        co_return 0;
    }
    // SQL placeholders stand for values, not for table names or conditions, so both are put into
    // the text. They must therefore be fixed strings of the program, as the ones in countUnsent
    // are.
    const QString countSql =
        QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE %2").arg(table, condition);
    const DbResult<DbRows> counted = co_await engine.getDataTable(countSql);
    if (!counted.ok() || counted.value.isEmpty()) {
        co_return 0;
    }
    co_return counted.value.first().value(QStringLiteral("n")).toInt();
}

// Sales and held orders are kept apart because the refusal text names both figures; a single row
// of either kind is enough to block a wipe.
struct Unsent {
    int sales = 0;
    int held = 0;
    bool any() const { return sales > 0 || held > 0; }
};

QCoro::Task<Unsent> countUnsent()
{
    // Named locals: no temporary may sit inside a co_await on this compiler.
    const QString salesTable = QStringLiteral("local_invoice_json");
    // COALESCE makes a row whose is_sent is NULL count as unsent; a bare "is_sent = 0" would pass
    // over it.
    const QString salesCondition = QStringLiteral("COALESCE(is_sent, 0) = 0");
    const QString heldTable = QStringLiteral("hold_sales_local");
    // Only held orders marked offline count. A row with 0 or NULL in is_offline does not match and
    // does not hold up a wipe.
    const QString heldCondition = QStringLiteral("is_offline = 1");
    Unsent u;
    u.sales = co_await countRows(salesTable, salesCondition);
    u.held = co_await countRows(heldTable, heldCondition);
    co_return u;
}

// The unsent rows of another database file on this computer, read straight from the file (a
// small read-only count; the shared connection stays on the open company's file).
Unsent countUnsentInFile(const QString& path)
{
    Unsent u;
    QString error;
    SqliteConnection db = SqliteConnection::open(path, true, &error);
    // A file that does not open leaves both figures at zero.
    if (!db.isOpen()) {
        return u;
    }
    // Works like countRows, but synchronously on the connection opened above. The lambda holds db
    // by reference and must not be used after this function returns.
    const auto count = [&db](const QString& table, const QString& condition) {
        const QVariant exists = db.scalar(
            QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
            {table});
        if (exists.toInt() == 0) {
            return 0;
        }
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, condition))
            .toInt();
    };
    // Tables and conditions have to stay the same as in countUnsent, because logoutFunc adds the
    // two results into one figure.
    u.sales = count(QStringLiteral("local_invoice_json"), QStringLiteral("COALESCE(is_sent, 0) = 0"));
    u.held = count(QStringLiteral("hold_sales_local"), QStringLiteral("is_offline = 1"));
    return u;
}

// A wipe forgets every remembered password with the rest: else they would sign in again.
QCoro::Task<void> forgetRememberedPasswords()
{
    co_await SecureAuthHelper::clearCredentials();
    // The list is a local of the coroutine, so it lives on across each co_await in the loop and
    // the reference to the current company stays valid.
    const QList<CompanyEntry> companies = co_await CompanyRegistry::list();
    for (const CompanyEntry& company : companies) {
        co_await CompanyRegistry::clearPassword(company.businessId);
    }
}

} // namespace

// The only early return is the refused wipe, and it comes before the carts, preferences and
// passwords are touched. From step 1 on the sign-out runs to its end, even if the database file
// cannot be cleared.
QCoro::Task<QString> CommonFunctions::logoutFunc(bool wipe)
{
    addBuiltInHooksOnce();
    QString companyFile;
    if (wipe) {
        // A wipe replaces this till's file: sales and held orders not yet on the server would go.
        Unsent unsent = co_await countUnsent();
        // One upload pass is tried, and only if something is waiting. The second count is needed
        // because the pass may send just a part: with 3 unsent sales of which 2 go through, 1
        // remains and the wipe is still refused.
        if (unsent.any()) {
            co_await SaleSyncService::drain();
            unsent = co_await countUnsent();
        }
        // The path is fetched now, while the preferences are still intact, and used in step 3
        // after they have been cleared. It stays empty if the engine gives no handle.
        LocalDbEngine engine;
        const DbResult<LocalDbHandle> handle = co_await engine.getDB();
        if (handle.ok()) {
            companyFile = handle.value.path;
        }
        // The shared default file is reset with the company's, so its unsent rows count too.
        const QString defaultFile = main_drawer::defaultDbPath();
        // When the company's file is itself the default file, its rows are already in the count
        // and must not be added twice. Otherwise the figures add up: 2 unsent sales in the
        // company's file and 1 in the default file are reported as 3.
        if (defaultFile != companyFile && QFileInfo::exists(defaultFile)) {
            const Unsent other = countUnsentInFile(defaultFile);
            unsent.sales += other.sales;
            unsent.held += other.held;
        }
        if (unsent.any()) {
            const QString blocked = kWipeBlockedText.arg(unsent.sales).arg(unsent.held);
            qWarning().noquote() << blocked;
            co_return blocked;
        }
        // Placed after the refusal, so that a blocked wipe leaves the remembered sign-ins as they
        // were.
        co_await forgetRememberedPasswords();
    }

    // 1.
    LegacyCart::instance().deleteAllCart();
    co_await CartRuntime::service().clear();
    // 2.
    co_await sign_out_hooks::run(sign_out_hooks::Step::Timers);

    PreferenceStore& prefs = platform::preferences();
    // 3.
    if (wipe) {
        co_await prefs.clear();
        // clear() has just removed this key together with the rest. Setting it again at once means
        // the store does not lack the sign-out mark while the file is reset and the later steps
        // run; step 10 writes it once more for both kinds of sign-out.
        co_await prefs.setBool(LastActiveRecorder::kIsLogoutKey, true);
        const QString error = co_await main_drawer::clearLocalDB(companyFile);
        // A failed reset is only logged. Returning here would leave the token, the caches and the
        // rights of the old user in place.
        if (!error.isEmpty()) {
            qWarning().noquote()
                << QStringLiteral("clearLocalDB error (ignored, logout will still proceed): ") +
                       error;
        }
    }
    // 4.
    for (const QString& key : kUserKeys) {
        // A plain sign-out depends on this loop, since it does not clear the store and the till's
        // other settings have to stay.
        co_await prefs.remove(key);
    }
    // 5. The books lists and checks of this user never paint for the next one.
    co_await sign_out_hooks::run(sign_out_hooks::Step::Caches);
    // 6.
    co_await sign_out_hooks::run(sign_out_hooks::Step::Services);
    // 7.
    co_await SecureAuthHelper::clearToken();
    // 8.
    co_await AppProductService::clear();
    // The next company must not price with this one's discounts, weighed set or service types.
    AddProductToCart::forgetSessionCaches();
    // 9.
    co_await sign_out_hooks::run(sign_out_hooks::Step::Rights);
    // 10.
    co_await prefs.setBool(LastActiveRecorder::kIsLogoutKey, true);
    co_return QString();
}

QCoro::Task<void> CommonFunctions::logoutAndNavigateToLogin(QPointer<QWidget> context, bool wipe)
{
    // The page may be destroyed while the sign-out is awaited. The QPointer then turns null, which
    // is why context is tested again after this line.
    const QString refused = co_await logoutFunc(wipe);
    if (!refused.isEmpty()) {
        if (context) {
            toastMsg(refused, context);
        }
        co_return;
    }
    // If the page is gone or hidden by now, the route is left alone; the sign-out itself is
    // complete either way.
    if (context && context->isVisible()) {
        Login::openAsOnlyRoute();
    }
}

QCoro::Task<void> CommonFunctions::signOut()
{
    // The returned text can be dropped, because only a wipe can be refused.
    co_await logoutFunc(false);
}

int syncFlag(const QJsonValue& value)
{
    // The JSON type decides first, and only what is neither null, missing, boolean nor number goes
    // on to the text comparison. A flag absent from the reply therefore reads as 1.
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return 1;
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double:
        // Any number other than zero counts as yes, so 2 and 0.5 both give 1.
        return value.toDouble() == 0.0 ? 0 : 1;
    default:
        break;
    }
    // A value without a text form becomes an empty string, matches neither word below and ends as
    // 1. A string such as " False " is trimmed and lowered to "false" and gives 0.
    const QString text = syncvalues::textForm(value).value_or(QString()).trimmed().toLower();
    if (text == QLatin1String("0") || text == QLatin1String("false")) {
        return 0;
    }
    return 1;
}
