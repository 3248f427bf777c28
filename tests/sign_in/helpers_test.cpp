/*
 * Checks the helpers around sign-in through their visible effects: the diagnostics log, failure
 * reports, remembered credentials, the restored session, staff names and device fields, with price
 * rounding and the catalogue flags beside them. The asynchronous calls are finished with
 * kbtest::wait before the next line looks at their result. Much of that result is read back from
 * the preferences, secure store and console log that kbtest shares, so exact comparisons, such as
 * the full list of preference keys, need those to be empty when a test starts. Tests on SignInTest
 * also drive a login state with its view and backend, while the plain ones call the helpers
 * directly.
 */
#include "sign_in_fixture.h"

#include "admin/services/staff_login_rules.h"
#include "functions/common_functions.h"
#include "helpers/error_helper.h"
#include "helpers/secure_auth_helper.h"
#include "platform/app_folders.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/retail_api.h"
#include "security/device_identity.h"

#include <QDir>

namespace {

using signin::SignInTest;

// Counts by the fixed start of the line, because the rest carries the error text, which depends on
// the system.
int diagnosticsFailureLines()
{
    int n = 0;
    for (const QString& line : kbtest::logs()) {
        n += line.startsWith(QStringLiteral("[LOGIN] Failed to write login diagnostics: ")) ? 1 : 0;
    }
    return n;
}

TEST_F(SignInTest, AnUnwritableLogFolderCostsOneConsoleLinePerEvent)
{
    // A plain file takes the name that the log folder needs, so the folder cannot be created and
    // each diagnostic write fails.
    QFile blocker(platform::appFolders().support() + QStringLiteral("/login_diagnostics"));
    // The parent folder has to exist first, or opening the blocker would fail and the test would
    // stop at the assertion.
    QDir().mkpath(platform::appFolders().support());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    signInOwner();
    // A log that cannot be written must not hold up the sign-in itself: the home screen still
    // opens.
    EXPECT_EQ(view.homeOpened, 1);
    // authenticate_start, oauth_response, logged_in_user_response, logged_in_user_result,
    // sync_start, navigate_dashboard.
    EXPECT_EQ(diagnosticsFailureLines(), 6);
}

TEST_F(SignInTest, TheLogMovesAsideAtFiveMegabytes)
{
    const QString path = *LoginState::_loginDiagnosticsFile();
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // The file starts one byte below the limit. The first write still finds it small enough and
    // appends, which takes it over the limit; the second write finds it too large, moves it to
    // ".1" and starts a new file. The size is thus checked before a write, not after it.
    big.write(QByteArray(LoginState::kLogRotateBytes - 1, 'x'));
    big.close();
    kbtest::wait(state->_writeLoginDiagnostic(QStringLiteral("first")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".1")));
    kbtest::wait(state->_writeLoginDiagnostic(QStringLiteral("second")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".1")));
    // The current file holds just the entry that caused the move, so that entry was not lost or
    // written to the old file.
    EXPECT_EQ(stages(), QStringList{QStringLiteral("second")});
    EXPECT_GE(QFileInfo(path + QStringLiteral(".1")).size(), LoginState::kLogRotateBytes);
}

TEST_F(SignInTest, FailureReportsCarryADigestOfTheNameOnly)
{
    // The spaces around the name are there on purpose: the digest expected below is that of the
    // trimmed name, so both spellings give the same report value.
    state->setUsername(QStringLiteral(" ann@shop "));
    OrderedJson extra = OrderedJson::object();
    extra.insert(QStringLiteral("appType"), QStringLiteral("client"));
    kbtest::wait(state->_reportLoginFailure(extra, QStringLiteral("null check failed"),
                                            QStringLiteral("oauth_request_failed")));
    // This text counts as a user condition, so it is written to the log but adds no report. That
    // is why one report is expected below against two stages.
    kbtest::wait(state->_reportLoginFailure(extra, QStringLiteral("Invalid Password given"),
                                            QStringLiteral("login_rejected")));
    ASSERT_EQ(reports.size(), 1);
    const auto& r = reports.first();
    EXPECT_EQ(r.message, QStringLiteral("Authentication Error"));
    EXPECT_EQ(r.context, QStringLiteral("Authentication"));
    EXPECT_EQ(r.detail, QStringLiteral("null check failed"));
    EXPECT_EQ(r.additionalData.value(QStringLiteral("operation")),
              QStringLiteral("oauth_request_failed"));
    EXPECT_EQ(r.additionalData.value(QStringLiteral("username")),
              ErrorHelper::usernameDigest(QStringLiteral("ann@shop")));
    // The digest is cut to 12 characters, which is enough to group reports without carrying the
    // name.
    EXPECT_EQ(r.additionalData.value(QStringLiteral("username")).toString().size(), 12);
    // Both are in the log, the error first in the details.
    EXPECT_TRUE(logText().contains(
        R"("level":"ERROR","stage":"oauth_request_failed","data":{"error":"null check failed","appType":"client"}})"));
    EXPECT_EQ(stages().size(), 2);
}

TEST(UserCondition, ClassifiesTextsWithoutCase)
{
    // The first three texts describe things a user or the network causes, in mixed case on
    // purpose. The next two are program errors and must stay reportable, and an empty text is not
    // a user condition either.
    EXPECT_TRUE(CommonFunctions::isUserCondition(QStringLiteral("Invalid EMAIL or PASSWORD")));
    EXPECT_TRUE(CommonFunctions::isUserCondition(QStringLiteral("Connection refused")));
    EXPECT_TRUE(CommonFunctions::isUserCondition(QStringLiteral("Card DECLINED")));
    EXPECT_FALSE(CommonFunctions::isUserCondition(QStringLiteral("Null check operator used")));
    EXPECT_FALSE(CommonFunctions::isUserCondition(QStringLiteral("RangeError: index 3")));
    EXPECT_FALSE(CommonFunctions::isUserCondition(QString()));
}

// Amount and step are kept as text because roundingMethod takes text, which lets the table hold
// malformed input as well as numbers.
struct Rounding {
    const char* amount;
    const char* step;
    double expected;
};

class RoundingMethod : public ::testing::TestWithParam<Rounding> {};

// The amount is divided by the step, rounded to a whole count and multiplied back. 10.02 / 0.05 is
// 200.4, so 200 steps give 10.00. A tie such as 0.25 / 0.10 = 2.5 goes to 3 steps, and -0.25 goes
// to -3, which gives -0.30.
TEST_P(RoundingMethod, GoesToTheNearestStepAwayFromZeroOnTies)
{
    const Rounding& c = GetParam();
    EXPECT_DOUBLE_EQ(
        CommonFunctions::roundingMethod(QString::fromUtf8(c.amount), QString::fromUtf8(c.step)),
        c.expected)
        << c.amount << " step " << c.step;
}

// A step that is zero, empty, negative or as small as 0.004 is not used, and the amount is rounded
// to cents instead: 10.037 becomes 10.04. Spaces around either text are ignored. An amount that is
// no number gives 0, whatever the step, while 7.5 with an unreadable step stays 7.5.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundingMethod,
    ::testing::Values(Rounding{"10.03", "0.05", 10.05}, Rounding{"10.02", "0.05", 10.00},
                      Rounding{"12.34", "0.25", 12.25}, Rounding{"12.38", "0.25", 12.50},
                      Rounding{"0.25", "0.10", 0.30}, Rounding{"-0.25", "0.10", -0.30},
                      Rounding{"10.50", "1", 11.00}, Rounding{"10.49", "1", 10.00},
                      Rounding{"10.037", "0", 10.04}, Rounding{"10.037", "", 10.04},
                      Rounding{"10.037", "-0.05", 10.04}, Rounding{"10.037", "0.004", 10.04},
                      Rounding{" 10.037 ", " 0 ", 10.04}, Rounding{"abc", "0.05", 0},
                      Rounding{"abc", "x", 0}, Rounding{"7.5", "x", 7.5}));

TEST(CheckCatalogue, CopiesTheTwoChannelPreferences)
{
    // One of the two preferences is set and the other left out, so the test also shows that a
    // missing one reads as false and that the flags are not mixed up.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isOnlineOrderEnabled"), true));
    kbtest::wait(CommonFunctions::checkCatalogue());
    EXPECT_TRUE(CommonFunctions::onlineOrderEnabled);
    EXPECT_FALSE(CommonFunctions::catalogueEnabled);
}

TEST(SecureAuth, RemembersThePairAndTheChoiceOnlyInTheirStores)
{
    EXPECT_FALSE(SecureAuthHelper::isRememberMeEnabled());
    kbtest::wait(SecureAuthHelper::saveCredentials(QStringLiteral(" Ann "), QStringLiteral("p w")));
    kbtest::wait(SecureAuthHelper::setRememberMe(true));
    // The pair comes back exactly as given, spaces included, since trimming could change a
    // password.
    EXPECT_EQ(kbtest::wait(SecureAuthHelper::getSavedUsername()), QStringLiteral(" Ann "));
    EXPECT_EQ(kbtest::wait(SecureAuthHelper::getSavedPassword()), QStringLiteral("p w"));
    EXPECT_TRUE(SecureAuthHelper::isRememberMeEnabled());
    // Comparing the full key list proves that neither the name nor the password reached the
    // preferences, which hold just the choice.
    EXPECT_EQ(kbtest::prefs().keys(), QStringList{QStringLiteral("remember_me")});
    EXPECT_TRUE(kbtest::logged(QStringLiteral("✅ Credentials saved to secure storage")));
    kbtest::wait(SecureAuthHelper::clearCredentials());
    EXPECT_FALSE(kbtest::wait(SecureAuthHelper::getSavedUsername()).has_value());
    EXPECT_FALSE(kbtest::wait(SecureAuthHelper::getSavedPassword()).has_value());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("✅ Credentials cleared from all storage")));
}

TEST(SecureAuth, ARefusingStoreIsLoggedWithoutSecretsAndTheSessionStillWorks)
{
    // From here on the secure store refuses its operations with this text, which must appear in
    // each logged line.
    kbtest::secureStore().failWith = QStringLiteral("locked");
    // The false result tells the caller that the token was not kept. The copy in memory is set all
    // the same, so the running session can go on until the program ends.
    EXPECT_FALSE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer s3cret"))));
    EXPECT_EQ(SecureAuthHelper::memoryToken(), QStringLiteral("Bearer s3cret"));
    kbtest::wait(SecureAuthHelper::saveCredentials(QStringLiteral("ann"), QStringLiteral("pw1")));
    kbtest::wait(SecureAuthHelper::clearCredentials());
    // A failed read looks like an absent value to the caller, and the console line is what tells
    // the two apart.
    EXPECT_FALSE(kbtest::wait(SecureAuthHelper::getSavedUsername()).has_value());
    EXPECT_FALSE(kbtest::wait(SecureAuthHelper::getSavedPassword()).has_value());
    for (const char* line :
         {"⚠️ SecureAuthHelper.saveToken failed: locked",
          "❌ Failed to save credentials: locked", "❌ Failed to clear credentials: locked",
          "❌ Failed to read username: locked", "❌ Failed to read password: locked"}) {
        EXPECT_TRUE(kbtest::logged(QString::fromUtf8(line))) << line;
    }
    for (const QString& line : kbtest::logs()) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret")) ||
                     line.contains(QStringLiteral("pw1")));
    }
    EXPECT_TRUE(kbtest::secureStore().values.isEmpty());
}

TEST(SecureAuth, RestartedServicesSendTheRestoredCredentialButNoneAfterASignOut)
{
    books::BooksBackend backend;
    ASSERT_NE(backend.start(), 0);
    backend.addCredential(QStringLiteral("Bearer kept"), {1});
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
    // The entry is put straight into the store, as an earlier run would have left it. Going
    // through saveToken would fill the memory copy too, and restoreSession would then have nothing
    // to prove.
    kbtest::secureStore().values.insert(SecureAuthHelper::kTokenKey, QStringLiteral("Bearer kept"));

    kbtest::wait(SecureAuthHelper::restoreSession());
    EXPECT_EQ(SecureAuthHelper::memoryToken(), QStringLiteral("Bearer kept"));
    EXPECT_TRUE(kbtest::wait(RetailApi::instance().myCompanies()).ok());
    EXPECT_EQ(backend.exchanges().last().header("Authorization"), QByteArray("Bearer kept"));

    // Signed out, but the store kept the entry: nothing is restored and the entry goes.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("is_logout"), true));
    kbtest::wait(SecureAuthHelper::restoreSession());
    EXPECT_FALSE(SecureAuthHelper::memoryToken().has_value());
    EXPECT_FALSE(kbtest::secureStore().values.contains(SecureAuthHelper::kTokenKey));
    EXPECT_FALSE(kbtest::wait(RetailApi::instance().myCompanies()).ok());
    // This also shows that a request went out. Had none been sent, the last exchange would still
    // be the earlier one with the credential, and the comparison would fail.
    EXPECT_NE(backend.exchanges().last().header("Authorization"), QByteArray("Bearer kept"));
}

TEST_F(SignInTest, MyCompaniesListsTheObjectEntries)
{
    backend.addCredential(QStringLiteral("Bearer c"), {1});
    kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer c")));
    // The 7 between the two objects is skipped without failing the list, so 2 entries remain.
    // Further down, data that is not a list at all gives a successful but empty result.
    backend.setAnswer(
        QStringLiteral("my-companies"),
        books::Answer::json(200, QJsonObject{{QStringLiteral("data"),
                                              QJsonArray{QJsonObject{{"business_id", 1}}, 7,
                                                         QJsonObject{{"business_id", 2}}}}}));
    const auto listed = kbtest::wait(RetailApi::instance().myCompanies());
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.data()->size(), 2);
    backend.setAnswer(QStringLiteral("my-companies"),
                      books::Answer::json(200, QJsonObject{{QStringLiteral("data"), 3}}));
    const auto empty = kbtest::wait(RetailApi::instance().myCompanies());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.data()->isEmpty());
}

TEST(StaffLoginRules, FindsTheHandleOfAStaffName)
{
    // The handle is what follows the @, trimmed and in lower case. A dot in it, a digit at its
    // start or a one-letter name before the @ means that the text is no staff name.
    EXPECT_EQ(StaffLoginRules::handleOfLogin(QStringLiteral(" Bob@Acme ")), QStringLiteral("acme"));
    EXPECT_EQ(StaffLoginRules::handleOfLogin(QStringLiteral("b.o-b_1@shop22")),
              QStringLiteral("shop22"));
    EXPECT_FALSE(StaffLoginRules::handleOfLogin(QStringLiteral("bob@acme.com")));
    EXPECT_FALSE(StaffLoginRules::handleOfLogin(QStringLiteral("b@acme")));
    EXPECT_FALSE(StaffLoginRules::handleOfLogin(QStringLiteral("bob@1acme")));
    // A result that tests as false means the handle is accepted. "ac" is too short, "1acme" starts
    // with a digit, and "admin" is refused although its form is the same as that of "acme".
    EXPECT_FALSE(StaffLoginRules::handleError(QStringLiteral("acme")));
    EXPECT_TRUE(StaffLoginRules::handleError(QStringLiteral("ac")));
    EXPECT_TRUE(StaffLoginRules::handleError(QStringLiteral("1acme")));
    EXPECT_TRUE(StaffLoginRules::handleError(QStringLiteral("admin")));
}

TEST(DeviceIdentity, KeepsOneKeyAndNamesTheComputer)
{
    // The fields come in a fixed order, with the key at 0 and the platform at 2, and the checks
    // below rely on these positions.
    const auto first = kbtest::wait(DeviceIdentity::signInFields());
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.at(0).second.size(), 40);
    EXPECT_EQ(kbtest::secureStore().values.value(DeviceIdentity::kDeviceKeyEntry),
              first.at(0).second);
    // The second call must find the stored key and not make a new one, or the same computer would
    // look like another device at each sign-in.
    EXPECT_EQ(kbtest::wait(DeviceIdentity::signInFields()).at(0).second, first.at(0).second);
    EXPECT_EQ(first.at(2),
              std::make_pair(QStringLiteral("device_platform"), QStringLiteral("Mac")));
    // A host name that says nothing about the computer, such as "localhost" or blanks, falls back
    // to the platform's name.
    EXPECT_EQ(DeviceIdentity::deviceName(QStringLiteral("localhost")), QStringLiteral("Mac"));
    EXPECT_EQ(DeviceIdentity::deviceName(QStringLiteral("  ")), QStringLiteral("Mac"));
    EXPECT_EQ(DeviceIdentity::deviceName(QStringLiteral("till-2")), QStringLiteral("till-2"));
}

} // namespace
