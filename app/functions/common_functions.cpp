#include "functions/common_functions.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "helpers/legacy_cart.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/accounting/ledger_health.h"
#include "retail/services/closing_password.h"
#include "retail/services/list_cache.h"
#include "services/app_product_service.h"

#include <QtMath>

#include <cmath>

bool CommonFunctions::catalogueEnabled = false;
bool CommonFunctions::onlineOrderEnabled = false;

namespace {
const bool kChannelFlagsHooked = [] {
    platform::onReset([] {
        CommonFunctions::catalogueEnabled = false;
        CommonFunctions::onlineOrderEnabled = false;
    });
    return true;
}();

double fixedTwo(double v)
{
    return QString::number(v, 'f', 2).toDouble();
}

double numberOrZero(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && qIsFinite(v) ? v : 0.0;
}

// Half away from zero, as the register's cents rounding needs.
double roundHalfAway(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}
} // namespace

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

double CommonFunctions::roundingMethod(const QString& amount, const QString& step)
{
    const QString stepText = step.trimmed().isEmpty() ? QStringLiteral("0") : step;
    const double value = numberOrZero(amount);
    const double stepValue = numberOrZero(stepText);
    if (stepValue <= 0) {
        return fixedTwo(value);
    }
    const double cents = roundHalfAway(value * 100);
    const double stepCents = roundHalfAway(stepValue * 100);
    if (stepCents == 0) {
        return fixedTwo(value);
    }
    const double steps = roundHalfAway(cents / stepCents);
    return fixedTwo(steps * stepCents / 100);
}

QCoro::Task<void> CommonFunctions::checkCatalogue()
{
    const PreferenceStore& prefs = platform::preferences();
    catalogueEnabled = prefs.getBool(kCatalogueEnabledKey).value_or(false);
    onlineOrderEnabled = prefs.getBool(kOnlineOrderEnabledKey).value_or(false);
    co_return;
}

QCoro::Task<void> CommonFunctions::logoutFunc(bool wipe)
{
    LegacyCart::instance().deleteAllCart();
    co_await CartRuntime::service().clear();

    PreferenceStore& prefs = platform::preferences();
    if (wipe) {
        co_await prefs.clear();
        co_await prefs.setBool(LastActiveRecorder::kIsLogoutKey, true);
    }
    for (const QString& key : kUserKeys) {
        co_await prefs.remove(key);
    }
    // A closing-date password never outlives the session that entered it.
    ClosingPassword::clear();
    // The books lists and checks of this user never paint for the next one; no cache file stays.
    co_await ListCache::forget();
    LedgerHealthService::clear();
    co_await SecureAuthHelper::clearToken();
    co_await AppProductService::clear();
    co_await prefs.setBool(LastActiveRecorder::kIsLogoutKey, true);
}
