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
