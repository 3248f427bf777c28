#include "functions/common_functions.h"

#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "helpers/legacy_cart.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/closing_password.h"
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
    co_await SecureAuthHelper::clearToken();
    co_await AppProductService::clear();
    // The next company must not price with this one's discounts, weighed set or service types.
    AddProductToCart::forgetSessionCaches();
    co_await prefs.setBool(LastActiveRecorder::kIsLogoutKey, true);
}
