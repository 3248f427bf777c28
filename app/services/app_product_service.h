#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <optional>

// The two editions one app library serves.
enum class AppProduct { dirarIzi, kavroBooks };

// "DirarIZI" and "KavroBooks".
QString displayName(AppProduct product);

// The current edition: the register (DirarIZI) until start-up loads the build's edition, and
// again from a sign-out until the next sign-in. Screens branch on isBooks/isPos; the sign-in
// screen asks refusalFor, saveFromBusiness and applyProductDefaults.
class AppProductService {
public:
    // What this build is; a constant of the build, not a setting.
    static constexpr AppProduct kBuildProduct = AppProduct::kavroBooks;

    static inline const QString kRetailV2EnabledKey = QStringLiteral("retail_v2_enabled");
    // The company's edition as the backend names it ("KavroBooks", "DirarIZI", "Both").
    static inline const QString kBusinessAppTypeKey = QStringLiteral("business_app_type");

    static AppProduct current();
    static bool isBooks();
    static bool isPos();

    // The current edition becomes the build's; never fails.
    static QCoro::Task<AppProduct> load();
    // In the books edition makes the back office the till's starting point (`isRetail` true with
    // `index` 1, `retail_v2_enabled` true); true when a preference changed.
    static QCoro::Task<bool> applyProductDefaults();
    // Readies window control and titles the main window "KavroBooks"; failures are ignored.
    static QCoro::Task<void> applyWindowTitle();
    // `on` in the books edition, false in the register edition.
    static bool workspaceEnabled(bool on);
    // The signed-in company's record: a map with a non-empty `app_type` brings back the build's
    // edition; anything else leaves the current one.
    static QCoro::Task<void> saveFromBusiness(QJsonValue business);
    // At sign-out: the current edition becomes the register's.
    static QCoro::Task<void> clear();

    // The text that refuses a user whose role names the other edition in `app_access`; none when
    // the user may sign in here. A user record that is not a map counts as no `app_access`.
    static std::optional<QString> refusalFor(const QJsonValue& business, const QJsonValue& user);
    // `access` trimmed and compared without case: empty or "both" let anyone in, "kavrobooks"
    // names the books edition, any other text the register.
    static std::optional<QString> personRefusal(const std::optional<QString>& access,
                                                AppProduct edition);
};
