/*
 * Checks what changes when the program runs as the books edition: stored defaults, window title,
 * role refusal and sign-out. The tests drive static services that keep their state in the
 * harness's in-memory preference store and secure store, then read those stores back. Order
 * matters, since the edition counts as the register until load() has run, and a sign-out returns
 * it to the register. The last test starts the real entry point to show that a 401 reported by the
 * books client reaches the same sign-out.
 */
#include "app_view.h"
#include "functions/common_functions.h"
#include "harness.h"
#include "helpers/legacy_cart.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "main.h"
#include "my_home_page.h"
#include "navigator.h"
#include "retail/services/session_expiry.h"
#include "screens/login.h"
#include "services/app_product_service.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Compared as whole text, so any change to the wording or to the order of the two edition names
// fails the refused rows of the table below.
const QString kRefusedHere = QStringLiteral(
    "your account can use DirarIZI, not KavroBooks. Ask an administrator to change your role if "
    "that is wrong.");

// ---- Defaults and title ----

TEST(EditionDefaults, AFreshBooksInstallStartsOnTheBackOfficeOnce)
{
    // Read before load() on purpose: until then the answer is the register, so code that asks too
    // early gets the other edition.
    EXPECT_TRUE(AppProductService::isPos()) << "the register until loaded";
    EXPECT_EQ(kbtest::wait(AppProductService::load()), AppProduct::kavroBooks);
    EXPECT_TRUE(AppProductService::isBooks());

    // True means that something was written. The index becomes 1 because the retail switch was not
    // yet on; the next test covers the case where it already was.
    EXPECT_TRUE(kbtest::wait(AppProductService::applyProductDefaults()));
    MemoryPreferenceStore& prefs = kbtest::prefs();
    EXPECT_EQ(prefs.getBool(HomePageController::kIsRetailKey), true);
    EXPECT_EQ(prefs.getInt(HomePageController::kIndexKey), 1);
    EXPECT_EQ(prefs.getBool(AppProductService::kRetailV2EnabledKey), true);

    // The write count is compared as well as the result, because rewriting the same values would
    // leave the store looking unchanged.
    const int writes = prefs.writeCount;
    EXPECT_FALSE(kbtest::wait(AppProductService::applyProductDefaults())) << "the next start";
    EXPECT_EQ(prefs.writeCount, writes);
}

// With the retail switch already on, a stored tab of 0 is the user's and stays 0. The call still
// returns true, because the V2 flag was missing and is written.
TEST(EditionDefaults, TheStartingTabMovesOnlyWithTheRetailSwitch)
{
    kbtest::wait(AppProductService::load());
    kbtest::wait(kbtest::prefs().setBool(HomePageController::kIsRetailKey, true));
    kbtest::wait(kbtest::prefs().setInt(HomePageController::kIndexKey, 0));
    EXPECT_TRUE(kbtest::wait(AppProductService::applyProductDefaults()));
    EXPECT_EQ(kbtest::prefs().getInt(HomePageController::kIndexKey), 0);
    EXPECT_EQ(kbtest::prefs().getBool(AppProductService::kRetailV2EnabledKey), true);
}

// load() is not called here, so the edition is still the register. An empty key list shows that
// not even a marker is stored, and workspaceEnabled(true) is false because its argument alone does
// not open the workspace.
TEST(EditionDefaults, TheRegisterEditionChangesNothing)
{
    EXPECT_FALSE(kbtest::wait(AppProductService::applyProductDefaults()));
    EXPECT_TRUE(kbtest::prefs().keys().isEmpty());
    EXPECT_FALSE(AppProductService::workspaceEnabled(true));
}

TEST(EditionTitle, TitlesTheWindowOnceWindowControlIsReady)
{
    kbtest::wait(AppProductService::applyWindowTitle());
    EXPECT_EQ(kbtest::windowManager().title(), QStringLiteral("KavroBooks"));

    // Cleared so that the list holds just what the second call does. With preparation failing, no
    // window call may follow, and the failure must not reach the caller.
    kbtest::windowManager().calls.clear();
    kbtest::windowManager().prepareFailure = QStringLiteral("no window");
    kbtest::wait(AppProductService::applyWindowTitle()); // ignored silently
    EXPECT_TRUE(kbtest::windowManager().calls.isEmpty());
}

// ---- Role refusal ----

struct RefusalCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    QJsonValue user;
    std::optional<QString> refusal;
};

// Takes a JSON value rather than a string so that the table can also pass a number as the role.
QJsonValue userWithAccess(const QJsonValue& access)
{
    return QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("app_access"), access}};
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// The business record carries nothing but an id, so the outcome depends on the user alone. Blanks
// around the role and its letter case are ignored: " KavroBooks" passes and "BOTH" passes. Any
// other non-blank text, such as "pos", is refused, while a role that is blank, absent or not text
// lets the user in.
TEST_P(Refusal, OnlyARoleNamingTheOtherEditionIsRefused)
{
    const RefusalCase& c = GetParam();
    const QJsonValue business = QJsonObject{{QStringLiteral("id"), 1}};
    EXPECT_EQ(AppProductService::refusalFor(business, c.user), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"RegisterWithBlanks", userWithAccess(QStringLiteral(" DirarIZI ")), kRefusedHere},
        RefusalCase{"AnyOtherText", userWithAccess(QStringLiteral("pos")), kRefusedHere},
        RefusalCase{"BothUpperCase", userWithAccess(QStringLiteral("BOTH")), std::nullopt},
        RefusalCase{"Books", userWithAccess(QStringLiteral("kavrobooks")), std::nullopt},
        RefusalCase{"BooksMixedCase", userWithAccess(QStringLiteral(" KavroBooks")), std::nullopt},
        RefusalCase{"Empty", userWithAccess(QString()), std::nullopt},
        RefusalCase{"Blank", userWithAccess(QStringLiteral("   ")), std::nullopt},
        RefusalCase{"NotText", userWithAccess(7), std::nullopt},
        RefusalCase{"Absent", QJsonObject{{QStringLiteral("id"), 5}}, std::nullopt},
        RefusalCase{"UserIsAList", QJsonArray{QStringLiteral("DirarIZI")}, std::nullopt},
        RefusalCase{"UserIsText", QStringLiteral("DirarIZI"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The first argument is the role's edition and the second the running one, so the sentence here is
// the mirror image of kRefusedHere. No role gives no refusal.
TEST(Refusal, NamesTheRoleEditionFirstAgainstEitherEdition)
{
    EXPECT_EQ(AppProductService::personRefusal(QStringLiteral("kavrobooks"), AppProduct::dirarIzi),
              QStringLiteral("your account can use KavroBooks, not DirarIZI. Ask an administrator "
                             "to change your role if that is wrong."));
    EXPECT_EQ(AppProductService::personRefusal(std::nullopt, AppProduct::dirarIzi), std::nullopt);
}

// ---- The edition across a sign-out and a sign-in ----

TEST(EditionSession, SignOutShowsTheRegisterUntilACompanyWithAnAppTypeSignsIn)
{
    kbtest::wait(AppProductService::load());
    EXPECT_TRUE(AppProductService::workspaceEnabled(true));
    EXPECT_FALSE(AppProductService::workspaceEnabled(false));

    // Sign-out drops the loaded edition, so workspaceEnabled(true), true a moment ago, turns false
    // without a restart.
    kbtest::wait(CommonFunctions::logoutFunc(false));
    EXPECT_TRUE(AppProductService::isPos());
    EXPECT_FALSE(AppProductService::workspaceEnabled(true));

    // Four records without a usable app type: an empty one, none at all, a list and a null. After
    // each the edition must still be the register left by the sign-out.
    for (const QJsonValue& business :
         {QJsonValue(QJsonObject{{QStringLiteral("app_type"), QString()}}),
          QJsonValue(QJsonObject{{QStringLiteral("name"), QStringLiteral("Acme")}}),
          QJsonValue(QJsonArray{}), QJsonValue()}) {
        kbtest::wait(AppProductService::saveFromBusiness(business));
        EXPECT_TRUE(AppProductService::isPos()) << "a missing or malformed record changes nothing";
    }
    // A non-empty app type is enough to bring the books edition back, even the text "pos".
    kbtest::wait(AppProductService::saveFromBusiness(
        QJsonObject{{QStringLiteral("app_type"), QStringLiteral("pos")}}));
    EXPECT_TRUE(AppProductService::isBooks());
}

// ---- Sign-out ----

void signedInWithACart()
{
    // Two rows are stored and one product is added on top; SignOut below asserts that the cart
    // then counts 2.
    MemoryPreferenceStore& prefs = kbtest::prefs();
    kbtest::wait(prefs.setString(QStringLiteral("products"),
                                 QStringLiteral(R"([{"product_sr_no":1},{"product_sr_no":2}])")));
    LegacyCart::instance().addToCart(1, QStringLiteral("Tea"), 2.5);
    for (const QString& key : CommonFunctions::kUserKeys) {
        kbtest::wait(prefs.setString(key, QStringLiteral("x")));
    }
    // Set after the loop over the user keys, since the plain sign-out must keep this value and the
    // retail switch. The logout flag starts as false so that a later true can only come from the
    // sign-out.
    kbtest::wait(prefs.setInt(QStringLiteral("bid"), 1));
    kbtest::wait(prefs.setBool(HomePageController::kIsRetailKey, true));
    kbtest::wait(prefs.setBool(LastActiveRecorder::kIsLogoutKey, false));
    // Put straight into the store, past SecureAuthHelper, so the helper has not seen this token
    // until a test asks for it.
    kbtest::secureStore().values.insert(SecureAuthHelper::kTokenKey, QStringLiteral("Bearer t1"));
    kbtest::secureStore().values.insert(SecureAuthHelper::kUsernameKey, QStringLiteral("ann"));
}

TEST(SignOut, EmptiesTheCartAndForgetsTheUserButKeepsTheTill)
{
    signedInWithACart();
    ASSERT_EQ(LegacyCart::instance().itemCount(), 2);
    // Reading the token through the helper first gives it the chance to hold a copy in memory;
    // otherwise the later memoryToken() check would prove little.
    kbtest::wait(SecureAuthHelper::getToken());
    kbtest::wait(AppProductService::load());

    kbtest::wait(CommonFunctions::logoutFunc(false));

    MemoryPreferenceStore& prefs = kbtest::prefs();
    EXPECT_EQ(LegacyCart::instance().itemCount(), 0);
    EXPECT_TRUE(LegacyCart::instance().cartItemList().isEmpty());
    EXPECT_FALSE(prefs.contains(QStringLiteral("products")));
    for (const QString& key : CommonFunctions::kUserKeys) {
        EXPECT_FALSE(prefs.contains(key)) << qPrintable(key);
    }
    EXPECT_FALSE(kbtest::secureStore().values.contains(SecureAuthHelper::kTokenKey));
    EXPECT_FALSE(SecureAuthHelper::memoryToken());
    EXPECT_EQ(prefs.getBool(LastActiveRecorder::kIsLogoutKey), true);
    EXPECT_TRUE(AppProductService::isPos());
    // What a plain sign-out keeps.
    EXPECT_EQ(prefs.getInt(QStringLiteral("bid")), 1);
    EXPECT_EQ(prefs.getBool(HomePageController::kIsRetailKey), true);
    EXPECT_EQ(kbtest::secureStore().values.value(SecureAuthHelper::kUsernameKey),
              QStringLiteral("ann"));
}

// The list must be exactly the logout flag, which holds only if the flag is written after the
// wipe. In the other order it would be cleared with the rest and the list would be empty.
TEST(SignOut, WipingClearsEveryPreferenceFirst)
{
    signedInWithACart();
    kbtest::wait(CommonFunctions::logoutFunc(true));
    EXPECT_EQ(kbtest::prefs().keys(), QStringList{LastActiveRecorder::kIsLogoutKey});
    EXPECT_EQ(kbtest::prefs().getBool(LastActiveRecorder::kIsLogoutKey), true);
}

// A failed delete must not stop the steps after it: the copy in memory is gone and the logout flag
// is set even though the keychain refused.
TEST(SignOut, ALockedKeychainIsLoggedAndTheSignOutStillEnds)
{
    signedInWithACart();
    kbtest::secureStore().failWith = QStringLiteral("locked");
    kbtest::wait(CommonFunctions::logoutFunc(false));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("SecureAuthHelper.clearToken secure delete failed: locked")));
    EXPECT_FALSE(SecureAuthHelper::memoryToken());
    EXPECT_EQ(kbtest::prefs().getBool(LastActiveRecorder::kIsLogoutKey), true);
}

// Takes ownership of the root widget without showing it or starting an event loop, so app::main
// can finish inside a test. The root lives as long as the view.
class NullView final : public AppView {
public:
    void runApp(QWidget* root, const QString&) override { this->root.reset(root); }
    std::unique_ptr<QWidget> root;
};

// The entry makes this sign-out the one the books client runs when the backend ends a session.
TEST(SignOut, IsTheBooksClientsSignOutOnceTheAppHasStarted)
{
    NullView view;
    // Runs before the user and cart are put in place, so start-up works on a till without a
    // session. It also registers the hooks that the report below depends on.
    kbtest::wait(app::main({}, view));
    signedInWithACart();
    const std::optional<QString> token = kbtest::wait(SecureAuthHelper::getToken());

    // The report carries the token just read, so it concerns the session the till still holds. A
    // report for another token would be no ground for signing out.
    kbtest::wait(SessionExpiry::report(QStringLiteral(R"({"message":"Unauthenticated."})"), 401,
                                       token));

    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("products")));
    EXPECT_EQ(kbtest::prefs().getBool(LastActiveRecorder::kIsLogoutKey), true);
    EXPECT_FALSE(kbtest::secureStore().values.contains(SecureAuthHelper::kTokenKey));
    auto* login = qobject_cast<Login*>(navigatorKey().currentScreen());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->banner(), SessionExpiry::kBanner);
    // Depth 1 means that no earlier screen remains beneath the sign-in to go back to.
    EXPECT_EQ(navigatorKey().depth(), 1);
}

} // namespace
