#include "functions/common_functions.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "helpers/legacy_cart.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/accounting/ledger_health.h"
#include "retail/services/closing_password.h"
#include "retail/services/list_cache.h"
#include "services/app_product_service.h"
#include "widgets/overlay_layer.h"

#include <QColor>

namespace {

bool holdsAny(const QString& text, const QStringList& phrases)
{
    for (const QString& p : phrases) {
        if (text.contains(p)) {
            return true;
        }
    }
    return false;
}

const QStringList& hintPhrases()
{
    static const QStringList p{QStringLiteral("please select"), QStringLiteral("cart is empty"),
                               QStringLiteral("please enter"), QStringLiteral("please add")};
    return p;
}

const QStringList& refusalPhrases()
{
    static const QStringList p{QStringLiteral("not enough"), QStringLiteral("insufficient"),
                               QStringLiteral("credit limit"), QStringLiteral("not allowed"),
                               QStringLiteral("no permission")};
    return p;
}

const QStringList& reportablePhrases()
{
    static const QStringList p{QStringLiteral("exception"),
                               QStringLiteral("something went wrong")};
    return p;
}

const QStringList& errorPhrases()
{
    static const QStringList p{QStringLiteral("error"), QStringLiteral("failed"),
                               QStringLiteral("not found"), QStringLiteral("unable")};
    return p;
}

const QStringList& successPhrases()
{
    static const QStringList p{QStringLiteral("added to cart"), QStringLiteral("is selected"),
                               QStringLiteral("cleared"), QStringLiteral("successfully")};
    return p;
}

} // namespace

bool CommonFunctions::toastShows(const QString& message, bool bypassPrinterGate)
{
    const QString text = message.toLower();
    if (text.contains(QLatin1String("no default printer"))) {
        if (bypassPrinterGate) {
            return true;
        }
        const PreferenceStore& prefs = platform::preferences();
        return prefs.getBool(QStringLiteral("isPrintEnabled")).value_or(false) ||
               prefs.getBool(QStringLiteral("isKotEnabled")).value_or(false) ||
               prefs.getBool(QStringLiteral("isKdsEnabled")).value_or(false);
    }
    const bool failure = holdsAny(text, reportablePhrases()) || holdsAny(text, errorPhrases());
    const bool alert = failure || holdsAny(text, hintPhrases()) || holdsAny(text, refusalPhrases());
    if (!alert) {
        return false;
    }
    return failure || !holdsAny(text, successPhrases());
}

void CommonFunctions::toastMsg(const QString& message, QWidget* context, bool bypassPrinterGate)
{
    if (!context || !toastShows(message, bypassPrinterGate)) {
        return;
    }
    const bool reportable = holdsAny(message.toLower(), reportablePhrases());
    const QColor accent = reportable ? QColor(0xD3, 0x2F, 0x2F) : QColor(0xF5, 0x7C, 0x00);
    showSnackBar(context, message, std::chrono::seconds(5), accent);
}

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
    // The next company must not price with this one's discounts, weighed set or service types.
    AddProductToCart::forgetSessionCaches();
    co_await prefs.setBool(LastActiveRecorder::kIsLogoutKey, true);
}
