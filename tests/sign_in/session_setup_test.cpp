/*
 * Runs sign-ins against a scripted backend and checks what they leave behind: the stored
 * credential, the preferences, the company database and the logged stages. Most tests set a
 * preference or an answer first, let the fixture carry a whole attempt through, and then read the
 * recording view, the preferences and the log. Tests that must act in the middle of an attempt
 * start it themselves, wait for a known console line, and then move the fake clock. The sync is
 * replaced by small coroutines where its timing or failures matter, and runs in full where the
 * resulting database is checked.
 */
#include "sign_in_fixture.h"

#include "database_helper/local_db_engine.h"
#include "functions/data_last_synced.h"
#include "helpers/secure_auth_helper.h"
#include "platform/app_folders.h"
#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/company_registry.h"

#include <QJsonArray>

namespace {

using namespace std::chrono_literals;
using books::Answer;
using signin::SignInTest;

const QString kCannotLoad = QStringLiteral("Login failed: unable to load logged in user.");
const QString kVerify =
    QStringLiteral("Login failed: Email verification failed: Please verify your email.");

// The arguments are JSON values, not int or QString, so that a case can put a wrong type in one
// field and keep the rest of the record well formed.
QJsonObject userRecord(const QJsonValue& businessId, const QJsonValue& id,
                       const QJsonValue& firstName)
{
    return QJsonObject{
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("business_id"), businessId},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("first_name"), firstName},
                     {QStringLiteral("business"),
                      QJsonObject{{QStringLiteral("name"), QStringLiteral("Demo Books Ltd")}}}}}};
}

// One refused answer and the exact text the view must receive. The name becomes the suffix of the
// test's name, so it has to be unique and made of letters and digits.
struct Refusal {
    const char* name;
    Answer answer;
    QString text;
};

class RefusedSignIn : public SignInTest, public ::testing::WithParamInterface<Refusal> {};

// Every refusal of the user check leaves no credential, no identity and the earlier company.
TEST_P(RefusedSignIn, LeavesNoCredentialAndTheCompanyAsItWas)
{
    // Company 7 and the logout flag are stored first, so the checks below can tell values left
    // alone from values never written. No answer in the list carries company 7.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 7));
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("is_logout"), true));
    backend.setAnswer(QStringLiteral("user/loggedin"), GetParam().answer);
    signInOwner();
    EXPECT_EQ(view.failures, QStringList{GetParam().text});
    EXPECT_EQ(view.homeOpened, 0);
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(storedToken().has_value());
    // The credential is held in storage and in memory, and a refusal must clear both.
    EXPECT_FALSE(SecureAuthHelper::memoryToken().has_value());
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("bid")), 7);
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("logged_user_id")));
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("_name")));
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("is_logout")), true);
    EXPECT_EQ(stages().last(), QStringLiteral("logged_in_user_failed"));
}

// A 403 shows the server's msg when there is one and the verification text when there is not. An
// HTML page gets the verification text even with status 200. The remaining cases share the general
// text: the company "5" as text is not converted, the id 1.5 is not cut to 1, and a number is not
// taken as a first name.
INSTANTIATE_TEST_SUITE_P(
    UserCheck, RefusedSignIn,
    ::testing::Values(
        Refusal{"ForbiddenWithMsg",
                Answer::json(403, QJsonObject{{QStringLiteral("msg"),
                                               QStringLiteral("Your account is suspended.")}}),
                QStringLiteral("Login failed: Your account is suspended.")},
        Refusal{"ForbiddenWithoutMsg", Answer::json(403, QJsonObject{}), kVerify},
        Refusal{"WebPage", Answer::text(200, "<!DOCTYPE html><html>verify</html>", "text/html"),
                kVerify},
        Refusal{"BusinessIdAsText", Answer::json(200, userRecord(QStringLiteral("5"), 1, "A")),
                kCannotLoad},
        Refusal{"IdAsFraction", Answer::json(200, userRecord(5, 1.5, QStringLiteral("A"))),
                kCannotLoad},
        Refusal{"FirstNameNotText", Answer::json(200, userRecord(5, 1, 42)), kCannotLoad},
        Refusal{"NotJson", Answer::text(200, "oops", "text/plain"), kCannotLoad},
        Refusal{"Dropped", Answer::dropped(), kCannotLoad}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, ARoleForTheOtherEditionIsRefused)
{
    // The part after the @ is the staff handle, so this sign-in leaves "demobooks" in
    // staff_login_handle even though it is refused.
    signIn(QStringLiteral("sam@demobooks"), QStringLiteral("demo-staff-1"));
    ASSERT_EQ(view.failures.size(), 1);
    EXPECT_TRUE(
        view.failures.first().startsWith(QStringLiteral("Login failed: your account can use ")))
        << view.failures.first().toStdString();
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_EQ(view.homeOpened, 0);
    // The staff handle was remembered before the check.
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("staff_login_handle")),
              QStringLiteral("demobooks"));
}

TEST_F(SignInTest, AnUnverifiedAddressSendsTheMailWithTheAttemptsCredentialAndKeepsNone)
{
    // Makes the view ask for another mail while its dialog is open, when the attempt still holds
    // its credential.
    view.resendFromDialog = true;
    signIn(QStringLiteral("new@demo.test"), QStringLiteral("demo-new-1"));
    EXPECT_EQ(view.verifyEmails, QStringList{QStringLiteral("new@demo.test")});
    EXPECT_EQ(view.resendTexts,
              QStringList{QStringLiteral("Verification email sent to new@demo.test.")});
    const auto resends = backend.exchanges(QStringLiteral("resend-verification"));
    // Two requests but one text in resendTexts: the attempt sends the first mail by itself, and
    // the dialog's button sends the second.
    ASSERT_EQ(resends.size(), 2);
    for (const auto& e : resends) {
        // A request without the header becomes an empty value here, so it fails the check instead
        // of reading an empty optional.
        EXPECT_TRUE(e.header("Authorization").value_or(QByteArray()).startsWith("Bearer standin-"));
    }
    // The attempt ends at the unverified address, before the user check is asked for.
    EXPECT_TRUE(backend.exchanges(QStringLiteral("user/loggedin")).isEmpty());
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_FALSE(SecureAuthHelper::memoryToken().has_value());
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(view.homeOpened, 0);
    EXPECT_TRUE(stages().contains(QStringLiteral("email_unverified")));
    // Without a credential there is nothing to resend.
    EXPECT_EQ(kbtest::wait(state->_resendVerification()),
              QStringLiteral("Couldn't send the email. Please try again."));
}

TEST_F(SignInTest, AdminFlagAndPermissionsFollowTheirTypes)
{
    // A valid record whose optional fields then get the wrong type. Unlike a wrong id or company,
    // these do not refuse the sign-in: the text "1" does not make an admin, and a business that is
    // not an object is tolerated.
    QJsonObject record = userRecord(1, 1, QStringLiteral("Olivia"));
    QJsonObject data = record.value(QStringLiteral("data")).toObject();
    data.insert(QStringLiteral("is_admin"), QStringLiteral("1"));
    data.insert(QStringLiteral("all_permissions"), QStringLiteral("everything"));
    data.insert(QStringLiteral("business"), QStringLiteral("not an object"));
    // data is a copy of the nested object, so the changes reach the record only by being put back.
    record.insert(QStringLiteral("data"), data);
    // A stored list from before makes the later check mean something: permissions of the wrong
    // type must remove the old value, not leave it in force.
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("all_permissions"), QStringLiteral("[]")));
    backend.setAnswer(QStringLiteral("user/loggedin"), Answer::json(200, record));
    signInOwner();
    EXPECT_EQ(view.homeOpened, 1);
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("is_admin")), false);
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("all_permissions")));
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("username")), QString());
}

class CompanySwitch : public SignInTest {
protected:
    void SetUp() override
    {
        SignInTest::SetUp();
        for (const int company : {5, 9}) {
            books::DemoUser u;
            u.username = QStringLiteral("user%1@co.test").arg(company);
            u.password = QStringLiteral("pw");
            u.userId = company * 10;
            u.firstName = QStringLiteral("U");
            u.email = u.username;
            u.businessId = company;
            u.businessName = QStringLiteral("Company %1").arg(company);
            backend.addUser(u);
        }
    }

    void signInTo(int company)
    {
        signIn(QStringLiteral("user%1@co.test").arg(company), QStringLiteral("pw"));
    }

    // A temporary table lives as long as the engine's connection.
    static bool connectionKept()
    {
        // A new engine object still sees the table as long as the connection beneath is the same.
        // Once the database has been reopened the table is gone, the query fails and the result is
        // false.
        LocalDbEngine engine;
        const QString sql = QStringLiteral("SELECT count(*) AS c FROM temp.kept_marker");
        const QVariantList none;
        const DbResult<DbRows> r = kbtest::wait(engine.getDataTable(sql, none));
        return r.ok() && r.error.isEmpty();
    }
    // Needs an open company, so call it after a sign-in. The ASSERT leaves this helper but not the
    // calling test, though the failure is still recorded.
    static void markConnection()
    {
        LocalDbEngine engine;
        const QString sql = QStringLiteral("CREATE TEMP TABLE kept_marker (x INTEGER)");
        const QVariantList none;
        ASSERT_TRUE(kbtest::wait(engine.updateTable(sql, none)).ok());
    }
};

// The current location is kept under location_id and parked under location_id_<company> on a
// switch. Here 55 is set for company 5, survives a second sign-in to 5, moves to location_id_5
// when 9 opens, and comes back when 5 returns.
TEST_F(CompanySwitch, EachCompanyKeepsItsLocationAndTheSameCompanyIsNotReopened)
{
    signInTo(5);
    ASSERT_EQ(view.homeOpened, 1);
    EXPECT_EQ(LocalDbEngine::currentBusinessId(), 5);
    // With no company before the first sign-in there is nothing to park, so no entry for a company
    // 0 may appear.
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("location_id_0")));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 55));
    markConnection();

    signInTo(5);
    // Signing in to the company already open must keep the connection, and the marker made above
    // shows that it did.
    EXPECT_TRUE(connectionKept());
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("location_id")), 55);

    signInTo(9);
    EXPECT_EQ(view.homeOpened, 3);
    EXPECT_FALSE(connectionKept());
    EXPECT_EQ(LocalDbEngine::currentBusinessId(), 9);
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("bid")), 9);
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("location_id_5")), 55);
    // Company 9 has no parked location, so the key must be absent; the 55 of company 5 must not
    // carry over.
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("location_id")));
    EXPECT_TRUE(
        QFile::exists(platform::appFolders().support() + QStringLiteral("/kavrobooks_9.sqlite")));

    signInTo(5);
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("location_id")), 55);
    EXPECT_EQ(LocalDbEngine::currentBusinessId(), 5);
}

// The sync steps of these tests: a list of failures and waits on the platform clock.
QStringList& fakeFailures()
{
    // Static because the sync steps are free functions without captures. The list keeps its
    // content between tests, so the steps that use it clear or replace it first.
    static QStringList list;
    return list;
}

QCoro::Task<void> nineFailures()
{
    fakeFailures().clear();
    for (int i = 1; i <= 9; ++i) {
        fakeFailures().append(QStringLiteral("part %1 failed").arg(i));
    }
    co_return;
}

// Sleeps for 60 s, well beyond the point where the check is given up at about 30 s, so its own
// result is not what ends the wait.
QCoro::Task<QString> slowCheck()
{
    co_await platform::clock().sleep(60s);
    co_return QString();
}

// The failure is stored before the sleep, so it is already there when the delta sync is given up,
// long before the 600 s are over.
QCoro::Task<void> slowDelta(QString)
{
    fakeFailures() = QStringList{QStringLiteral("tax timed out after 60s")};
    co_await platform::clock().sleep(600s);
}

TEST_F(SignInTest, AFullSyncWithNineFailuresListsSixAndLogsNine)
{
    // neverSynced sends the attempt to the full download, so the delta step is not needed and
    // stays null.
    state->setSyncSteps(
        {&signin::neverSynced, &nineFailures, nullptr, [] { return fakeFailures(); }});
    signInOwner();
    ASSERT_EQ(view.syncFailureLists.size(), 1);
    // The dialog receives the first six parts, while the log entry below must still hold all nine.
    EXPECT_EQ(view.syncFailureLists.first(), fakeFailures().mid(0, 6));
    // stages() and logLines() run in parallel, one stage for each log line, so an index into one
    // finds the entry in the other.
    const QJsonObject incomplete =
        logLines().at(stages().indexOf(QStringLiteral("sync_incomplete")));
    EXPECT_EQ(incomplete.value(QStringLiteral("data"))
                  .toObject()
                  .value(QStringLiteral("failures"))
                  .toArray()
                  .size(),
              9);
    EXPECT_EQ(view.homeOpened, 1);
    // Off for the dialog, on again after it, off before the home.
    EXPECT_EQ(view.busyChanges.mid(view.busyChanges.size() - 3), QList<bool>({false, true, false}));
}

// A step that hangs must not keep the user out. Both cases reach the home after their limit, and
// the last three stages show which wait was given up.
TEST_F(SignInTest, SlowSyncStepsEndTheWaitAndReachTheHome)
{
    struct Case {
        LoginState::SyncSteps steps;
        // Also the signal that the attempt has got as far as its wait. Moving the clock earlier
        // would let the time pass before the limit starts to count.
        QString waitingAfter; // the console line printed just before the wait starts
        std::chrono::milliseconds advance;
        QStringList expected;
    };
    const QList<Case> cases{
        {{&slowCheck, nullptr, nullptr, [] { return fakeFailures(); }},
         QStringLiteral("[LOGIN] Starting sync..."),
         30'001ms,
         {"sync_check_timed_out", "sync_start", "navigate_dashboard"}},
        {{&signin::recordedSync, nullptr, &slowDelta, [] { return fakeFailures(); }},
         QStringLiteral("[LOGIN] Running updateDataToLocalDB (delta sync)..."),
         180'001ms,
         {"sync_start", "delta_sync_timed_out", "navigate_dashboard"}},
    };
    for (const Case& c : cases) {
        state->setSyncSteps(c.steps);
        const int opened = view.homeOpened;
        state->setUsername(QStringLiteral("owner@demo.test"));
        state->setPassword(QStringLiteral("demo-owner-1"));
        auto attempt = state->_authenticate();
        ASSERT_TRUE(kbtest::waitUntil([&] { return kbtest::logged(c.waitingAfter); }));
        // Just short of the limit nothing moves on.
        kbtest::clock().advance(c.advance - 2ms);
        // Gives a timer that fired too early the chance to run; without it the next check could
        // pass merely because the event had not been handled.
        kbtest::processEvents();
        EXPECT_EQ(view.homeOpened, opened);
        kbtest::clock().advance(2ms);
        kbtest::wait(std::move(attempt));
        EXPECT_EQ(view.homeOpened, opened + 1);
        const QStringList s = stages();
        EXPECT_EQ(s.mid(s.size() - 3), c.expected);
        // The next case has to wait for its own console line and read its own stages, so both the
        // console log and the diagnostics file are emptied.
        kbtest::clearLogs();
        QFile::remove(*LoginState::_loginDiagnosticsFile());
    }
}

TEST_F(SignInTest, TheOwnersFirstSignInFillsTheCafeAndTheNextDownloadsNothing)
{
    // With no step replaced, the sync works with the backend's data and fills the local database.
    state->setSyncSteps({});
    signInOwner();
    EXPECT_TRUE(view.syncFailureLists.isEmpty());
    EXPECT_EQ(view.homeOpened, 1);
    LocalDbEngine engine;
    const QString sql = QStringLiteral("SELECT count(*) AS c FROM products");
    const QVariantList none;
    // count(*) returns one row even for an empty table, so first() has a row to read whenever the
    // query succeeds.
    EXPECT_EQ(kbtest::wait(engine.getDataTable(sql, none)).value.first().value("c").toLongLong(),
              42);
    DataLastSynced sync;
    EXPECT_FALSE(kbtest::wait(sync.checkLastSync()).isEmpty());

    // Drops the requests of the first download, so the counts below belong to the second sign-in
    // alone.
    backend.clearExchanges();
    signInOwner();
    EXPECT_EQ(view.homeOpened, 2);
    for (const char* path : {"product", "variation", "contactapi", "taxonomy"}) {
        EXPECT_TRUE(backend.exchanges(QString::fromUtf8(path)).isEmpty()) << path;
    }
    // The next sign-in asks only for what changed.
    const QList<books::Exchange> users = backend.exchanges(QStringLiteral("user-with-roles"));
    ASSERT_EQ(users.size(), 1);
    EXPECT_TRUE(users.first().query.startsWith(QStringLiteral("last_sync_time=")));
    EXPECT_EQ(backend.exchanges(QStringLiteral("product-json")).size(), 1);
}

TEST_F(SignInTest, TheQuickServiceCafesOwnerSignsInToQuickServiceMode)
{
    // Off on this computer before: the synced row of the company turns it on.
    kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isQsrMode"), false));
    state->setSyncSteps({});
    signIn(QStringLiteral("latte@demo.test"), QStringLiteral("demo-latte-1"));
    EXPECT_TRUE(view.syncFailureLists.isEmpty());
    EXPECT_EQ(view.homeOpened, 1);
    EXPECT_EQ(kbtest::prefs().getInt(QStringLiteral("bid")), books::kQsrCafe);
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("isQsrMode")), true);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[LOGIN] QSR mode restored from DB: true (bid=3)")));
    LocalDbEngine engine;
    const QVariantList none;
    // A comparison with NULL is not true in SQL, so variations with no grid row or no color value
    // are left out of the count.
    const QString sql = QStringLiteral(
        "SELECT count(*) AS c FROM variations WHERE qsr_grid_row >= 0 AND color = ''");
    EXPECT_EQ(kbtest::wait(engine.getDataTable(sql, none)).value.first().value("c").toLongLong(),
              17);
}

// Calls the step directly, without a sign-in, so company 3 is set by hand. The text '1' and the
// number 1 both turn the mode on, 0 turns it off, and a row for company 4 counts as no row for
// company 3, which also means off.
TEST_F(SignInTest, QuickServiceFollowsTheCompanysRow)
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 3));
    LocalDbEngine engine;
    const QVariantList none;
    struct Case {
        QString insert;
        std::optional<bool> expected;
    };
    const QList<Case> cases{
        {QStringLiteral("INSERT INTO qsr_settings (business_id, is_qsr_enabled) VALUES (3, '1')"),
         true},
        {QStringLiteral("INSERT INTO qsr_settings (business_id, is_qsr_enabled) VALUES (3, 1)"),
         true},
        {QStringLiteral("INSERT INTO qsr_settings (business_id, is_qsr_enabled) VALUES (3, 0)"),
         false},
        {QStringLiteral("INSERT INTO qsr_settings (business_id, is_qsr_enabled) VALUES (4, 1)"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insert.toStdString());
        const QString clear = QStringLiteral("DELETE FROM qsr_settings");
        // A row left from an earlier case would decide the next one: with (3, 0) still present,
        // the case for company 4 would not test a missing row.
        ASSERT_TRUE(kbtest::wait(engine.emptyTable(clear, none)).ok());
        ASSERT_TRUE(kbtest::wait(engine.insertToDB(c.insert, none)).ok());
        // Stores the opposite of the expected value first, so the check passes only if the call
        // really writes the preference.
        kbtest::wait(kbtest::prefs().setBool(QStringLiteral("isQsrMode"), !*c.expected));
        kbtest::wait(state->_applyQsrModeFromDB());
        EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("isQsrMode")), c.expected);
    }
}

} // namespace

namespace {

TEST_F(SignInTest, AScreenClosedDuringTheAttemptIsNotTouchedAgain)
{
    // On the heap, unlike the fixture's own view, so that it can be destroyed while the attempt is
    // still waiting.
    auto* closing = new signin::FakeLoginView;
    state->attach(closing);
    state->setSyncSteps({&slowCheck, nullptr, nullptr, [] { return QStringList(); }});
    state->setUsername(QStringLiteral("owner@demo.test"));
    state->setPassword(QStringLiteral("demo-owner-1"));
    auto attempt = state->_authenticate();
    ASSERT_TRUE(kbtest::waitUntil(
        [] { return kbtest::logged(QStringLiteral("[LOGIN] Starting sync...")); }));
    // The console line has appeared, so the attempt is held in the slow check. Deleting the view
    // at this point means that everything after the wait runs without one.
    delete closing;
    kbtest::clock().advance(30'001ms);
    kbtest::wait(std::move(attempt));
    // The state must have let go of the deleted view by itself. The attempt still runs to its end
    // and keeps the credential, since closing the screen does not cancel the sign-in.
    EXPECT_EQ(state->view(), nullptr);
    EXPECT_FALSE(state->busy());
    EXPECT_TRUE(storedToken().has_value());
    EXPECT_EQ(stages().last(), QStringLiteral("navigate_dashboard"));
}

} // namespace

namespace {

TEST_F(SignInTest, RememberMeMovesThePairOutOfTheLegacyTableAndSavesTheCompanyPassword)
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    LocalDbEngine engine;
    // A pair in the old table, with values that differ from the ones typed below. After the
    // sign-in the table must be empty.
    const QString insert = QStringLiteral("INSERT INTO kavro (one, two) VALUES ('old', 'pw')");
    const QVariantList none;
    ASSERT_TRUE(kbtest::wait(engine.insertToDB(insert, none)).ok());
    signIn(QStringLiteral("owner@demo.test"), QStringLiteral("demo-owner-1"), true);
    ASSERT_EQ(view.homeOpened, 1);
    const QString count = QStringLiteral("SELECT count(*) AS c FROM kavro");
    EXPECT_EQ(kbtest::wait(engine.getDataTable(count, none)).value.first().value("c").toLongLong(),
              0);
    EXPECT_EQ(kbtest::wait(CompanyRegistry::password(1)), QStringLiteral("demo-owner-1"));

    // Without Remember me the pair and the company's password go.
    signIn(QStringLiteral("owner@demo.test"), QStringLiteral("demo-owner-1"), false);
    // The sign-in before this one saved both values, so their absence shows that they were removed
    // and not merely never written.
    EXPECT_FALSE(kbtest::wait(SecureAuthHelper::getSavedPassword()).has_value());
    EXPECT_FALSE(kbtest::wait(CompanyRegistry::password(1)).has_value());
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("remember_me")), false);
}

TEST_F(SignInTest, TheCredentialsGoOnlyToHttpsOrThisComputer)
{
    // Refused before any connection is made, so nothing leaves the computer.
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("books_base_url"),
                                  QStringLiteral("http://books.example.invalid/connector/api/")));
    // The token address keeps the scheme and host of the base address but drops its path:
    // /connector/api/ gives way to /oauth/token at the root.
    EXPECT_EQ(LoginState::tokenUrl(),
              QUrl(QStringLiteral("http://books.example.invalid/oauth/token")));
    signInOwner();
    EXPECT_EQ(view.failures,
              QStringList{QStringLiteral(
                  "Login failed: cannot connect to server. Check internet connection.")});
    // The user sees the general connection text, while the real reason, the refusal to send
    // credentials, is found only in the last log entry.
    const QJsonObject last = logLines().last();
    EXPECT_EQ(last.value(QStringLiteral("stage")), QStringLiteral("oauth_request_failed"));
    EXPECT_TRUE(last.value(QStringLiteral("data"))
                    .toObject()
                    .value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("refused to send credentials")));
}

} // namespace
