/*
 * Runs the app's version check against a local backend and checks which dialog appears, which page
 * opens and whether the start may continue. Updates prepares the backend, the installed version, a
 * first screen and recording presenters; a test sets an answer, calls enforce() and inspects what
 * was recorded. A true result blocks the start, while false lets it go on, even when an update is
 * on offer. KitUpdates swaps the recorders for the default dialogs, and UpdateGate starts the
 * whole app to see whether routing waits for the check.
 */
#include "books_backend/books_backend.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "my_app.h"
#include "my_home_page.h"
#include "navigator.h"
#include "screens/login.h"
#include "services/app_update_checker.h"
#include "services/books_server.h"
#include "widgets/dialog_components.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using books::Answer;
using books::AppVersionAnswer;

const QString kStore = QStringLiteral("https://apps.example.com/kavrobooks");

// The books stand-in, version 2.4.0 (build 17) of the app, a first screen on the root navigator
// and fake dialogs that record what they show. The optional dialog answers `optionalAnswer`.
class Updates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // backend.
        ASSERT_NE(backend.start(), 0);
        // The address has to be stored before the first check, because that is how the app finds
        // the backend.
        kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, backend.baseUrl()));
        kbtest::packageInfo().result = {true, QStringLiteral("2.4.0"), QStringLiteral("17"), {}};
        // The navigator needs its host before a screen can be pushed. The pushed label then serves
        // as the screen that enforce() is asked for.
        navigatorKey().attach(&host);
        navigatorKey().push([] { return new QLabel(QStringLiteral("splash")); });
        screen = navigatorKey().currentScreen();
        // Both presenters capture this fixture and replace the real dialogs, so a test can read
        // the texts and press the button without any window.
        AppUpdateChecker::setForcedPresenter([this](ForcedUpdateDialogSpec spec) { forced << spec; });
        AppUpdateChecker::setOptionalPresenter(
            [this](OptionalUpdateDialogSpec spec) { return offer(this, spec); });
    }

    // A coroutine's parameters are copied into its frame, but a lambda's captures are not. Taking
    // self and spec as parameters keeps them valid however long the task is suspended.
    static QCoro::Task<int> offer(Updates* self, OptionalUpdateDialogSpec spec)
    {
        self->optional << spec;
        co_return self->optionalAnswer;
    }

    // Runs the check to its end; true means that the start must stop.
    bool enforce() { return kbtest::wait(AppUpdateChecker::enforce(screen)); }

    // The braces at the call sites give, in order: forced, recommended, latest version, message,
    // store page.
    void answer(AppVersionAnswer a) { backend.setAppVersion(a); }

    QList<QUrl> opened() const { return kbtest::urlOpener().opened; }

    books::BooksBackend backend;
    QStackedWidget host;
    QWidget* screen = nullptr;
    QList<ForcedUpdateDialogSpec> forced;
    QList<OptionalUpdateDialogSpec> optional;
    // The button index the fake offer reports back: 0 is Later, kUpdate is Update.
    int optionalAnswer = -1;
};

TEST_F(Updates, AsksWithThePlatformAndTheBareVersionAndNoCredential)
{
    kbtest::secureStore().values.insert(SecureAuthHelper::kTokenKey, QStringLiteral("Bearer t1"));
    // Loading the token first makes it available to the app, so the absent Authorization header
    // below proves that the check leaves it out on purpose.
    kbtest::wait(SecureAuthHelper::getToken());
    EXPECT_FALSE(enforce());
    ASSERT_EQ(backend.exchanges().size(), 1);
    const books::Exchange e = backend.exchanges().first();
    EXPECT_EQ(e.method, "GET");
    EXPECT_EQ(e.path, QStringLiteral("app-version"));
    // The version is sent without the build number: 2.4.0, with no trace of 17.
    EXPECT_EQ(e.query, QStringLiteral("platform=macos&version=2.4.0"));
    EXPECT_FALSE(e.header("Authorization"));
    EXPECT_EQ(e.status, 200);
    EXPECT_TRUE(forced.isEmpty());
    EXPECT_TRUE(optional.isEmpty());
}

// Both flags are set in the answer, and the forced one wins. The empty message makes the dialog
// fall back to a built-in text that names version 3.0.0.
TEST_F(Updates, ARequiredUpdateShowsOnlyTheForcedDialogAndBlocks)
{
    answer({true, true, QStringLiteral("3.0.0"), QString(), kStore});
    EXPECT_TRUE(enforce());
    EXPECT_TRUE(optional.isEmpty());
    ASSERT_EQ(forced.size(), 1);
    const ForcedUpdateDialogSpec& f = forced.first();
    EXPECT_EQ(f.title, QStringLiteral("Update Required"));
    EXPECT_EQ(f.message, QStringLiteral("A new version of KavroBooks (3.0.0) is required to "
                                        "continue. Please update the app to keep using it."));
    EXPECT_EQ(f.button, QStringLiteral("Update Now"));
    EXPECT_TRUE(f.fullWidthButton);
    f.onPress();
    f.onPress(); // the dialog stays: every press opens the page again
    EXPECT_EQ(opened(), QList<QUrl>({QUrl(kStore), QUrl(kStore)}));
    EXPECT_FALSE(AppUpdater::available().value()) << "never filled";
}

// Without a page the button cannot lead anywhere, so its label tells the user what to do and
// pressing it has no effect. The server's own message replaces the built-in text.
TEST_F(Updates, ARequiredUpdateWithoutAStorePageOpensNothing)
{
    answer({true, false, QStringLiteral("3.0.0"), QStringLiteral("Please update now."), std::nullopt});
    EXPECT_TRUE(enforce());
    ASSERT_EQ(forced.size(), 1);
    EXPECT_EQ(forced.first().message, QStringLiteral("Please update now."));
    EXPECT_EQ(forced.first().button, QStringLiteral("Open your app store to update"));
    forced.first().onPress();
    EXPECT_TRUE(opened().isEmpty());
}

// The version is remembered in a preference whose key contains it. A second check for 2.5.0 finds
// update_prompted_2.5.0 and stays silent, while 2.5.1 has a key of its own and is offered.
TEST_F(Updates, ARecommendedUpdateIsOfferedOncePerVersion)
{
    optionalAnswer = OptionalUpdateDialogSpec::kUpdate;
    answer({false, true, QStringLiteral("2.5.0"), QString(), kStore});
    EXPECT_FALSE(enforce());
    ASSERT_EQ(optional.size(), 1);
    EXPECT_EQ(optional.first().title, QStringLiteral("Update Available"));
    EXPECT_EQ(optional.first().message,
              QStringLiteral("KavroBooks 2.5.0 is available with improvements and fixes."));
    EXPECT_EQ(optional.first().buttons, QStringList({QStringLiteral("Later"), QStringLiteral("Update")}));
    EXPECT_TRUE(optional.first().dismissOnTapOutside);
    EXPECT_EQ(kbtest::prefs().getBool(QStringLiteral("update_prompted_2.5.0")), true);
    // enforce() does not wait for the user's choice, so the page may open after it has returned.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !opened().isEmpty(); }));
    EXPECT_EQ(opened(), QList<QUrl>{QUrl(kStore)});

    EXPECT_FALSE(enforce());
    EXPECT_EQ(optional.size(), 1) << "the same version again";

    optionalAnswer = 0; // "Later"
    answer({false, true, QStringLiteral("2.5.1"), QStringLiteral("Faster sync."), kStore});
    EXPECT_FALSE(enforce());
    ASSERT_EQ(optional.size(), 2);
    EXPECT_EQ(optional.last().message, QStringLiteral("Faster sync."));
    // Gives a wrongly opened page the chance to show up before the count is checked; it must still
    // be 1 from the earlier Update.
    kbtest::processEvents();
    EXPECT_EQ(opened().size(), 1);
    EXPECT_TRUE(forced.isEmpty());
}

struct StorePageCase {
    const char* name;
    const char* storeUrl;
    bool opens;
};

// Joins the ready-made fixture with a parameter, which is why WithParamInterface is used here and
// not TestWithParam: the test base class must be inherited once.
class StorePages : public Updates, public ::testing::WithParamInterface<StorePageCase> {};

// Sends the same address through both dialogs. An accepted page is therefore opened twice, once by
// the offer and once by the forced button; a refused one is opened by neither and is logged.
TEST_P(StorePages, OnlyAnHttpsPageIsEverOpened)
{
    const StorePageCase& c = GetParam();
    const QString url = QString::fromUtf8(c.storeUrl);
    optionalAnswer = OptionalUpdateDialogSpec::kUpdate;
    answer({false, true, QStringLiteral("2.5.0"), QString(), url});
    enforce();
    // Lets the offer's page open before the forced answer is set, so the two paths do not overlap.
    kbtest::processEvents();
    answer({true, false, QStringLiteral("2.5.0"), QString(), url});
    enforce();
    ASSERT_EQ(forced.size(), 1);
    forced.first().onPress();

    if (c.opens) {
        EXPECT_EQ(opened(), QList<QUrl>({QUrl(url), QUrl(url)}));
        EXPECT_EQ(forced.first().button, QStringLiteral("Update Now"));
    } else {
        EXPECT_TRUE(opened().isEmpty());
        EXPECT_EQ(forced.first().button, QStringLiteral("Open your app store to update"));
        EXPECT_TRUE(kbtest::logged(
            QStringLiteral("AppUpdateChecker: store page ignored (not an https:// address): ") + url));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StorePages,
    ::testing::Values(StorePageCase{"Https", "https://apps.example.com/app?id=7", true},
                      StorePageCase{"Http", "http://apps.example.com/app", false},
                      StorePageCase{"File", "file:///Applications/KavroBooks.app", false},
                      StorePageCase{"Script", "javascript:alert(1)", false},
                      StorePageCase{"NoScheme", "apps.example.com/app", false},
                      StorePageCase{"NoHost", "https:///app", false},
                      StorePageCase{"AppStoreScheme", "macappstore://apps.apple.example/app", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct UpdateFailureCase {
    const char* name;
    Answer answer;
    // Moves the fake clock past the limit, so the slow case does not have to wait in real time.
    bool advancePastTimeout;
    const char* skipped; // the logged reason, or null when nothing is logged
};

class UpdateCheckFailure : public Updates, public ::testing::WithParamInterface<UpdateFailureCase> {};

// A check that fails must never keep the user out: the result is false and no dialog is shown,
// whatever went wrong.
TEST_P(UpdateCheckFailure, NeverBlocksAndShowsNothing)
{
    const UpdateFailureCase& c = GetParam();
    backend.setAnswer(QStringLiteral("app-version"), c.answer);
    // Started but not yet waited for, so the clock can be moved while the request is still open.
    auto check = AppUpdateChecker::enforce(screen);
    if (c.advancePastTimeout) {
        // The clock moves once the backend has seen the request, so the timeout hits a check that
        // is really under way.
        ASSERT_TRUE(kbtest::waitUntil([&] { return !backend.exchanges().isEmpty(); }));
        kbtest::clock().advance(AppUpdateChecker::kTimeout);
    }
    EXPECT_FALSE(kbtest::wait(std::move(check)));
    EXPECT_TRUE(forced.isEmpty());
    EXPECT_TRUE(optional.isEmpty());
    if (c.skipped) {
        EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("AppUpdateChecker: check skipped (") +
                                             QString::fromUtf8(c.skipped)));
    } else {
        EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("AppUpdateChecker")));
    }
}

// This body would force an update if it were accepted. Sending it with 500, 201 or too late shows
// that the status and the time limit are checked, not just the content.
const QByteArray kForcedBody = R"({"force_update":true,"latest_version":"3.0.0"})";

// Replies with an unsuitable status or JSON shape are passed over silently. Unreadable JSON, a
// timeout and a dropped connection are logged as skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckFailure,
    ::testing::Values(
        UpdateFailureCase{"NoContent", Answer::text(204, {}, "application/json"), false, nullptr},
        UpdateFailureCase{"ServerError", Answer::text(500, kForcedBody, "application/json"), false, nullptr},
        UpdateFailureCase{"Created", Answer::text(201, kForcedBody, "application/json"), false, nullptr},
        UpdateFailureCase{"JsonList", Answer::text(200, "[true]", "application/json"), false, nullptr},
        UpdateFailureCase{"NotJson", Answer::text(200, "<html>maintenance</html>", "text/html"), false,
                    "bad JSON: "},
        UpdateFailureCase{"SlowerThan6s", Answer::text(200, kForcedBody, "application/json").after(20000),
                    true, "no answer within 6 s)"},
        UpdateFailureCase{"Dropped", Answer::dropped(), false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Losing the screen takes away the dialog but not the decision: a forced answer still returns
// true, a recommended one false. The offer is not marked as prompted either, so a later check can
// still show it.
TEST_F(Updates, AScreenGoneBeforeTheAnswerGetsNoDialog)
{
    // The answer is held back for 200 ms, so the screen is destroyed while the check is waiting
    // for it.
    const auto askWithScreenGone = [&](AppVersionAnswer a) {
        backend.setAnswer(QStringLiteral("app-version"),
                          Answer::json(200, QJsonObject{{QStringLiteral("force_update"), a.forceUpdate},
                                                        {QStringLiteral("needs_update"), a.needsUpdate},
                                                        {QStringLiteral("latest_version"), a.latestVersion}})
                              .after(200));
        auto gone = std::make_unique<QLabel>();
        auto check = AppUpdateChecker::enforce(gone.get());
        gone.reset();
        return kbtest::wait(std::move(check));
    };
    EXPECT_TRUE(askWithScreenGone({true, false, QStringLiteral("3.0.0"), {}, {}}));
    EXPECT_FALSE(askWithScreenGone({false, true, QStringLiteral("2.5.0"), {}, {}}));
    EXPECT_TRUE(forced.isEmpty());
    EXPECT_TRUE(optional.isEmpty());
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("update_prompted_2.5.0")));
}

// ---- The dialog kit's dialogs, the default presenters ----

class KitUpdates : public Updates {
protected:
    void SetUp() override
    {
        Updates::SetUp();
        // Passing nullptr brings back the default presenters, which must happen after the base
        // SetUp has installed its recorders.
        AppUpdateChecker::setForcedPresenter(nullptr);
        AppUpdateChecker::setOptionalPresenter(nullptr);
        // The dialogs lie over the host, which needs a real size and must be visible for the
        // simulated clicks.
        host.resize(800, 600);
        host.show();
    }

    // The uppermost open dialog, or null when none is open.
    ModalRoute* top() { return OverlayLayer::of(&host)->top(); }
    // The point is close to the corner of the route, which covers the host, and so lies beside the
    // dialog box.
    void tapOutside() { QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(2, 2)); }
};

TEST_F(KitUpdates, TheForcedDialogStaysOpenWhateverIsPressed)
{
    answer({true, false, QStringLiteral("3.0.0"), QString(), kStore});
    EXPECT_TRUE(enforce());
    ModalRoute* route = top();
    ASSERT_NE(route, nullptr);
    auto* button = route->findChild<KitButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Update Now"));
    tapOutside();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    kbtest::processEvents();
    // Comparing with the first pointer shows that it is the same dialog still open, not one closed
    // and shown again.
    EXPECT_EQ(top(), route);
    EXPECT_EQ(opened(), (QList<QUrl>{QUrl(kStore), QUrl(kStore)}));
}

TEST_F(KitUpdates, TheOptionalDialogClosesOnATapOutsideAndStaysOverTheNextScreen)
{
    answer({false, true, QStringLiteral("2.5.0"), QString(), kStore});
    EXPECT_FALSE(enforce());
    // The offer runs on its own after enforce() has returned, so its dialog has to be waited for.
    ASSERT_TRUE(kbtest::waitUntil([&] { return top() != nullptr; }));
    tapOutside();
    ASSERT_TRUE(kbtest::waitUntil([&] { return top() == nullptr; }));
    kbtest::processEvents();
    EXPECT_TRUE(opened().isEmpty());

    // A new version is needed here, since 2.5.0 has already been offered and would not be shown
    // again.
    answer({false, true, QStringLiteral("2.5.1"), QString(), kStore});
    EXPECT_FALSE(enforce());
    // The first screen routes on while the offer is up: the offer stays over the next screen.
    navigatorKey().replace([] { return new QLabel(QStringLiteral("sign in")); });
    kbtest::processEvents();
    ASSERT_NE(top(), nullptr);
    auto* row = top()->findChild<ButtonRow*>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->confirmButton()->text(), QStringLiteral("Update"));
    // Pressing Update must still open the page, although the screen that asked for the check has
    // been replaced.
    QTest::mouseClick(row->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !opened().isEmpty(); }));
    EXPECT_EQ(opened(), QList<QUrl>{QUrl(kStore)});
}

// ---- Before the first screen routes ----

class UpdateGate : public Updates {
protected:
    void SetUp() override
    {
        Updates::SetUp();
        // Removes the splash screen, so the app can push its own first screen.
        navigatorKey().reset();
        // Stored before the app is created, so startApp() need not move the clock forward to get
        // past a start delay.
        kbtest::wait(kbtest::prefs().setInt(HomePageController::kSecondsKey, 0));
        // Replaces the database check, the step that follows the version check, with a counter.
        // Whether it ran tells if the start went on.
        HomePageController::setDatabaseCheck([this] { return dbCheck(this); });
    }

    static QCoro::Task<DbCheckOutcome> dbCheck(UpdateGate* self)
    {
        ++self->dbChecks;
        co_return DbCheckOutcome{false, std::nullopt};
    }

    void startApp()
    {
        app = std::make_unique<MyApp>();
        kbtest::processEvents();
        kbtest::clock().advance(0ms);
    }

    // A member of the derived fixture, so the app is destroyed before the navigator's host and the
    // backend in the base.
    std::unique_ptr<MyApp> app;
    int dbChecks = 0;
};

// The dialog is up, yet the app must not move on behind it: no database check, and MyHomePage is
// still the current screen.
TEST_F(UpdateGate, ARequiredUpdateStopsTheRoutingUnderItsDialog)
{
    answer({true, false, QStringLiteral("3.0.0"), QString(), std::nullopt});
    startApp();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !forced.isEmpty(); }));
    // The condition never holds, so this just runs events for 100 ms and gives a wrong step time
    // to happen before the checks.
    kbtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(dbChecks, 0);
    EXPECT_NE(qobject_cast<MyHomePage*>(navigatorKey().currentScreen()), nullptr);
}

// Reaching Login with one database check and one request shows that a failed check is neither
// repeated nor a reason to stop.
TEST_F(UpdateGate, AFailedCheckLetsTheStartGoOn)
{
    backend.setAnswer(QStringLiteral("app-version"), Answer::text(500, {}, "text/plain"));
    startApp();
    ASSERT_TRUE(kbtest::waitUntil([&] { return qobject_cast<Login*>(navigatorKey().currentScreen()); }));
    EXPECT_EQ(dbChecks, 1);
    EXPECT_EQ(backend.exchanges().size(), 1);
}

// With a stored token and a last use 10 minutes ago, the start skips the version check altogether.
// The backend would force an update if asked, so the empty request list is the proof.
TEST_F(UpdateGate, AQuickResumeAsksNothing)
{
    answer({true, false, QStringLiteral("3.0.0"), QString(), std::nullopt});
    kbtest::secureStore().values.insert(SecureAuthHelper::kTokenKey, QStringLiteral("Bearer t1"));
    kbtest::wait(kbtest::prefs().setString(
        LastActiveRecorder::kLastActiveAtKey,
        kbtest::clock().now().addSecs(-10 * 60).toString(Qt::ISODateWithMs)));
    startApp();
    ASSERT_TRUE(kbtest::waitUntil([&] { return qobject_cast<Login*>(navigatorKey().currentScreen()); }));
    EXPECT_TRUE(backend.exchanges().isEmpty());
    EXPECT_TRUE(forced.isEmpty());
}

} // namespace
