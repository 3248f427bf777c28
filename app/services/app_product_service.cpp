/*
 * Keeps the edition the process is acting as in one shared value and derives start-up preferences,
 * the window title and sign-in refusals from the editions. load() and saveFromBusiness() set that
 * value to the build's constant, and clear() puts the register back. applyProductDefaults() does
 * nothing while the register is current, so load() has to run before it. The title and the refusal
 * go by the build's constant instead, so a sign-out does not alter them.
 */
#include "services/app_product_service.h"

#include "my_home_page.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"
#include "platform/window_manager.h"

#include <QJsonObject>

namespace {

// Hands out a reference, so load(), saveFromBusiness() and clear() change the edition by assigning
// through it.
AppProduct& currentProduct()
{
    static ResetValue<AppProduct> product(AppProduct::dirarIzi);
    return *product;
}

// A JSON scalar as text; empty for null, absent, maps and lists.
QString scalarText(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        // A whole number comes out without a decimal point: 2.0 gives "2".
        return QString::number(v.toDouble());
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return {};
}

} // namespace

QString displayName(AppProduct product)
{
    return product == AppProduct::kavroBooks ? QStringLiteral("KavroBooks")
                                             : QStringLiteral("DirarIZI");
}

AppProduct AppProductService::current()
{
    return currentProduct();
}

bool AppProductService::isBooks()
{
    return currentProduct() == AppProduct::kavroBooks;
}

bool AppProductService::isPos()
{
    return currentProduct() == AppProduct::dirarIzi;
}

QCoro::Task<AppProduct> AppProductService::load()
{
    currentProduct() = kBuildProduct;
    co_return kBuildProduct;
}

QCoro::Task<bool> AppProductService::applyProductDefaults()
{
    if (currentProduct() != AppProduct::kavroBooks) {
        co_return false;
    }
    PreferenceStore& prefs = platform::preferences();
    bool changed = false;
    // A preference never written counts as false. `index` is written only together with
    // `isRetail`, so a later run leaves a changed `index` alone.
    if (!prefs.getBool(HomePageController::kIsRetailKey).value_or(false)) {
        co_await prefs.setBool(HomePageController::kIsRetailKey, true);
        co_await prefs.setInt(HomePageController::kIndexKey, 1);
        changed = true;
    }
    // Tested apart from `isRetail`, so a till that already has that one still gets this flag and
    // reports a change.
    if (!prefs.getBool(kRetailV2EnabledKey).value_or(false)) {
        co_await prefs.setBool(kRetailV2EnabledKey, true);
        changed = true;
    }
    co_return changed;
}

QCoro::Task<void> AppProductService::applyWindowTitle()
{
    WindowManager& wm = platform::windowManager();
    // A non-empty answer ends the call before the title is touched.
    if (!wm.prepare().isEmpty()) {
        co_return;
    }
    wm.setTitle(displayName(kBuildProduct));
}

bool AppProductService::workspaceEnabled(bool on)
{
    return isBooks() && on;
}

QCoro::Task<void> AppProductService::saveFromBusiness(QJsonValue business)
{
    const QString appType =
        business.isObject() ? scalarText(business.toObject().value(QStringLiteral("app_type"))).trimmed()
                            : QString();
    // Only emptiness is tested, not which edition is named: "DirarIZI" brings back the build's
    // edition just as "Both" does, while "  " trims to nothing and changes neither the edition nor
    // the preference.
    if (!appType.isEmpty()) {
        currentProduct() = kBuildProduct;
        // The back-office shell reads the company's edition from here.
        co_await platform::preferences().setString(kBusinessAppTypeKey, appType);
    }
}

QCoro::Task<void> AppProductService::clear()
{
    // Only the value in memory changes; the stored `business_app_type` stays.
    currentProduct() = AppProduct::dirarIzi;
    co_return;
}

std::optional<QString> AppProductService::refusalFor(const QJsonValue& business,
                                                     const QJsonValue& user)
{
    (void)business; // the role, not the company, decides
    std::optional<QString> access;
    if (user.isObject()) {
        const QJsonValue v = user.toObject().value(QStringLiteral("app_access"));
        if (v.isString()) {
            access = v.toString();
        }
    }
    return personRefusal(access, kBuildProduct);
}

std::optional<QString> AppProductService::personRefusal(const std::optional<QString>& access,
                                                        AppProduct edition)
{
    const QString text = access.value_or(QString()).trimmed().toLower();
    if (text.isEmpty() || text == QStringLiteral("both")) {
        return std::nullopt;
    }
    // With the books edition, " KavroBooks " becomes "kavrobooks" and passes, while "pos" counts
    // as the register and gives "your account can use DirarIZI, not KavroBooks. ...".
    const AppProduct named =
        text == QStringLiteral("kavrobooks") ? AppProduct::kavroBooks : AppProduct::dirarIzi;
    if (named == edition) {
        return std::nullopt;
    }
    return QStringLiteral("your account can use ") + displayName(named) + QStringLiteral(", not ") +
           displayName(edition) +
           QStringLiteral(". Ask an administrator to change your role if that is wrong.");
}
