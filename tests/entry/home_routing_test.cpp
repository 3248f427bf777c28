#include "books_backend/books_backend.h"
#include "database_helper/local_db_engine.h"
#include "functions/app_fullscreen.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "models/app_state.h"
#include "my_app.h"
#include "my_home_page.h"
#include "navigator.h"
#include "screens/dashboard_module.h"
#include "screens/login.h"
#include "services/books_server.h"
#include "themes/app_themes.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The page's wording is matched through this text. If the log message changes there, the rows that
// expect a quick resume fail, while the others still pass.
const QString kQuickLine = QStringLiteral(
    "🔵 fetchSec: quick resume (<1h since last use) — skipping splash delay and startup gates");

// Counts from the test clock, not wall time, so a stamp keeps its exact age. Negative values lie
// in the past: -59 gives a time 3540 seconds ago.
QString minutesFromNow(int minutes)
{
    return kbtest::clock().now().addSecs(minutes * 60).toString(Qt::ISODateWithMs);
}

void storeToken()
{
    kbtest::secureStore().values.insert(SecureAuthHelper::kTokenKey, QStringLiteral("Bearer t"));
}

// The update check before routing asks the books stand-in (no update by default).
void pointAtStandIn(books::BooksBackend& backend)
{
    // ASSERT_NE returns from the enclosing function, so this helper has to be void. On a zero
    // result the base URL is not stored.
    ASSERT_NE(backend.start(), 0);
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, backend.baseUrl()));
}

bool reachedDbCheck()
{
    return kbtest::waitUntil([] {
        return kbtest::logged(QStringLiteral("🔵 checkLoginStatus: calling _localDB.checkDB()"));
    });
}

// Looks for one of the two start lines only. A false result for checkStarted(false) does not mean
// that no check began, since a quick one logs "true".
bool checkStarted(bool quick)
{
    return kbtest::logged(QStringLiteral("🔵 checkLoginStatus: start (quickResume=") +
                          (quick ? QStringLiteral("true)") : QStringLiteral("false)")));
}

// ---- Quick resume ----

struct ResumeCase {
    const char* name;
    // Takes precedence over rawLastActive. Zero is a real value meaning "now"; only nullopt with a
    // null rawLastActive leaves the stored key unwritten.
    std::optional<int> minutesFromNow; // when last active, relative to now
    const char* rawLastActive;         // else this text, unless null (absent)
    bool signedOut;
    bool token;
    bool quick;
};

class QuickResume : public ::testing::TestWithParam<ResumeCase> {};

// Each row builds a page and never advances the clock. A quick resume reaches the login check at
// once, while the normal path can get no further than announcing its delay, so the two log lines
// must be exact opposites.
TEST_P(QuickResume, SkipsTheDelayAndUpdateGateOnlyWithinTheHourSignedIn)
{
    const ResumeCase& c = GetParam();
    if (c.token) {
        storeToken();
    }
    if (c.minutesFromNow || c.rawLastActive) {
        const QString stamp = c.minutesFromNow ? minutesFromNow(*c.minutesFromNow)
                                               : QString::fromUtf8(c.rawLastActive);
        kbtest::wait(kbtest::prefs().setString(LastActiveRecorder::kLastActiveAtKey, stamp));
    }
    // Written in every row, so a row without signedOut means an explicit false, not a missing key.
    kbtest::wait(kbtest::prefs().setBool(LastActiveRecorder::kIsLogoutKey, c.signedOut));

    MyHomePage page;
    kbtest::processEvents();

    EXPECT_EQ(kbtest::logged(kQuickLine), c.quick);
    EXPECT_EQ(checkStarted(true), c.quick);
    EXPECT_EQ(kbtest::logged(
                  QStringLiteral("🔵 fetchSec: sec=3, starting 3s delay then checkLoginStatus")),
              !c.quick);
    // Holds for both kinds of row: quick ones start with quickResume=true, and the others are
    // still waiting out the three seconds because the clock stands still.
    EXPECT_FALSE(checkStarted(false));
    EXPECT_FALSE(page.controller().loading());
}

// The limit is exclusive: 59 minutes (3540 s) is quick, exactly 60 (3600 s) is not. A stamp one
// minute in the future does not count as recent. The last two rows have a stamp only five minutes
// old, so the sign-out flag or the absent token alone must turn the quick path off.
INSTANTIATE_TEST_SUITE_P(
    Table, QuickResume,
    ::testing::Values(ResumeCase{"JustNow", 0, nullptr, false, true, true},
                      ResumeCase{"FiftyNineMinutes", -59, nullptr, false, true, true},
                      ResumeCase{"SixtyMinutes", -60, nullptr, false, true, false},
                      ResumeCase{"SixtyOneMinutes", -61, nullptr, false, true, false},
                      ResumeCase{"OneMinuteAhead", 1, nullptr, false, true, false},
                      ResumeCase{"NotADate", std::nullopt, "yesterday", false, true, false},
                      ResumeCase{"NeverActive", std::nullopt, nullptr, false, true, false},
                      ResumeCase{"SignedOut", -5, nullptr, true, true, false},
                      ResumeCase{"NoToken", -5, nullptr, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplashDelay, ChecksAfterTheStoredSecondsAndNotBefore)
{
    // Declared before both pages so that the server outlives them.
    books::BooksBackend backend;
    pointAtStandIn(backend);
    {
        // The inner scope destroys this page before the second one is built, so only one page at a
        // time reacts to the clock.
        MyHomePage page;
        kbtest::processEvents();
        // With no seconds stored the delay is 3 s. Stopping at 2999 ms and then adding one more
        // pins the start to exactly 3000 ms.
        kbtest::clock().advance(2999ms);
        EXPECT_FALSE(checkStarted(false));
        kbtest::clock().advance(1ms);
        EXPECT_TRUE(
            kbtest::logged(QStringLiteral("🔵 fetchSec: delay done, calling checkLoginStatus")));
        EXPECT_TRUE(checkStarted(false));
    }
    // Without this the first page's start line would satisfy the last expectation.
    kbtest::clearLogs();
    kbtest::wait(kbtest::prefs().setInt(HomePageController::kSecondsKey, 0));
    MyHomePage page;
    kbtest::processEvents();
    // Even a stored delay of zero waits on the clock; advancing by nothing releases whatever is
    // already due.
    kbtest::clock().advance(0ms);
    EXPECT_TRUE(checkStarted(false));
}

// ---- Routing after the database check ----

// A root view with no splash delay and a scripted database check.
class Routing : public ::testing::Test {
protected:
    // Zero seconds lets runToDbCheck pass the splash with an advance of 0 ms. It also gives
    // BlackboardReset a value that start-up must visibly overwrite.
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(HomePageController::kSecondsKey, 0));
        pointAtStandIn(backend);
    }

    // The check is replaced before the app exists, so start-up cannot reach the real one. On
    // return the scripted answer has been given and the events that follow it processed.
    void start(DbCheckOutcome outcome)
    {
        HomePageController::setDatabaseCheck([outcome] { return scripted(outcome); });
        app = std::make_unique<MyApp>();
        runToDbCheck();
    }

    // Past the splash and the update check, up to the (scripted) database check.
    void runToDbCheck()
    {
        // The order matters: the first pass lets the page begin its delay, the advance ends it,
        // and the wait covers the update check. The last pass lets a check that answers at once
        // carry on into routing; a slower check is still pending on return.
        kbtest::processEvents();
        kbtest::clock().advance(0ms);
        ASSERT_TRUE(reachedDbCheck());
        kbtest::processEvents();
    }

    // Takes the outcome by value, so it lives in the coroutine's own frame. A capturing lambda
    // that was itself the coroutine would depend on the lambda object staying alive.
    static QCoro::Task<DbCheckOutcome> scripted(DbCheckOutcome outcome) { co_return outcome; }

    // Members are destroyed in reverse order, so the app goes before the server it talks to.
    books::BooksBackend backend;
    std::unique_ptr<MyApp> app;
};

struct RouteCase {
    const char* name;
    DbCheckOutcome outcome;
    bool signedOut;
    bool home;
};

// Routing already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class RoutingTable : public Routing, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RoutingTable, GoesHomeOnlyWithABusinessAndNoSignOut)
{
    const RouteCase& c = GetParam();
    kbtest::wait(kbtest::prefs().setBool(LastActiveRecorder::kIsLogoutKey, c.signedOut));
    start(c.outcome);

    Navigator& nav = navigatorKey();
    // A depth of one shows that the destination replaced the first screen instead of being pushed
    // over it.
    ASSERT_EQ(nav.depth(), 1);
    if (c.home) {
        EXPECT_NE(qobject_cast<DashboardModule*>(nav.currentScreen()), nullptr);
    } else {
        auto* login = qobject_cast<Login*>(nav.currentScreen());
        ASSERT_NE(login, nullptr);
        EXPECT_FALSE(login->canGoBack());
        EXPECT_EQ(login->banner(), QString());
    }
    // The log tells what the check said, not where routing went: BusinessSignedOut logs "returned
    // true" and still ends at sign-in. A failed check logs its error text instead.
    if (c.outcome.error) {
        EXPECT_TRUE(
            kbtest::logged(QStringLiteral("WARNING: DB check error, going to login: boom")));
    } else {
        EXPECT_TRUE(kbtest::logged(
            QStringLiteral("🔵 checkLoginStatus: checkDB returned ") +
            (c.outcome.hasBusiness ? QStringLiteral("true") : QStringLiteral("false"))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoutingTable,
    ::testing::Values(RouteCase{"Business", {true, std::nullopt}, false, true},
                      RouteCase{"BusinessSignedOut", {true, std::nullopt}, true, false},
                      RouteCase{"NoBusiness", {false, std::nullopt}, false, false},
                      RouteCase{"CheckFails", {false, QStringLiteral("boom")}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets up the app by hand because start() runs straight through to the check and leaves no moment
// to push a screen in between. Routing must then clear both the label and the first screen beneath
// it.
TEST_F(Routing, SignInRemovesEveryOtherRoute)
{
    HomePageController::setDatabaseCheck([] { return scripted({false, std::nullopt}); });
    app = std::make_unique<MyApp>();
    navigatorKey().push([] { return new QLabel(QStringLiteral("on top")); });
    runToDbCheck();
    EXPECT_EQ(navigatorKey().depth(), 1);
    EXPECT_NE(qobject_cast<Login*>(navigatorKey().currentScreen()), nullptr);
}

// Sleeps on the test clock, so the check stays pending until a test advances it by a second.
QCoro::Task<DbCheckOutcome> slowBusinessCheck()
{
    co_await kbtest::clock().sleep(1s);
    co_return DbCheckOutcome{true, std::nullopt};
}

// The check would answer with a business, so a late continuation would swap the label for the
// dashboard. The label must stay, and the result must not even be logged.
TEST_F(Routing, AFirstScreenGoneBeforeTheCheckEndsChangesNothing)
{
    HomePageController::setDatabaseCheck(&slowBusinessCheck);
    app = std::make_unique<MyApp>();
    runToDbCheck();

    // Removes the first screen while its check is still sleeping.
    navigatorKey().replaceAll([] { return new QLabel(QStringLiteral("elsewhere")); });
    kbtest::processEvents();
    kbtest::clock().advance(1s);
    kbtest::processEvents();

    auto* top = qobject_cast<QLabel*>(navigatorKey().currentScreen());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(), QStringLiteral("elsewhere"));
    EXPECT_EQ(navigatorKey().depth(), 1);
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("checkDB returned")));
}

// ---- The database check on the real engine ----

struct EngineRouteCase {
    const char* name;
    bool business;
    bool home;
};

class EngineRouting : public Routing, public ::testing::WithParamInterface<EngineRouteCase> {};

// Installs no scripted check, so the answer comes from the engine's own tables. That is why it
// does not use start().
TEST_P(EngineRouting, FreshInstallSignsInAndAKnownBusinessGoesHome)
{
    if (GetParam().business) {
        // The inner scope closes this engine before the app is built.
        LocalDbEngine engine;
        ASSERT_TRUE(
            kbtest::wait(
                engine.insertToDB(QStringLiteral("INSERT INTO business (id, name) VALUES (?, ?)"),
                                  {3, QStringLiteral("Corner Shop")}))
                .ok());
        kbtest::wait(kbtest::prefs().setBool(LastActiveRecorder::kIsLogoutKey, false));
    }
    app = std::make_unique<MyApp>();
    kbtest::processEvents();
    kbtest::clock().advance(0ms);
    // Waits for the "returned" line, not the "calling" one, because the real check takes its own
    // time to answer. Routing follows in the next event pass.
    ASSERT_TRUE(kbtest::waitUntil([] {
        return kbtest::loggedContaining(QStringLiteral("🔵 checkLoginStatus: checkDB returned"));
    }));
    kbtest::processEvents();
    QWidget* screen = navigatorKey().currentScreen();
    if (GetParam().home) {
        EXPECT_NE(qobject_cast<DashboardModule*>(screen), nullptr);
    } else {
        EXPECT_NE(qobject_cast<Login*>(screen), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineRouting,
                         ::testing::Values(EngineRouteCase{"FreshInstall", false, false},
                                           EngineRouteCase{"Business", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Blackboard reset and front-end mode ----

struct BlackboardCase {
    const char* name;
    bool retail;
    bool qsr;
    qint64 index;
};

class BlackboardReset : public Routing, public ::testing::WithParamInterface<BlackboardCase> {};

// Stale values go in first and are read back after start-up. Two products give a total of "2",
// kept as a string, while the index is a number: 1 for retail or quick service, 0 for neither.
TEST_P(BlackboardReset, ResetsTheOrderKeysBeforeTheCheck)
{
    const BlackboardCase& c = GetParam();
    MemoryPreferenceStore& prefs = kbtest::prefs();
    kbtest::wait(prefs.setString(QStringLiteral("products"),
                                 QStringLiteral(R"([{"product_sr_no":1},{"product_sr_no":2}])")));
    kbtest::wait(prefs.setStringList(HomePageController::kVariationKey, {QStringLiteral("old")}));
    kbtest::wait(prefs.setBool(HomePageController::kIsRetailKey, c.retail));
    kbtest::wait(prefs.setBool(HomePageController::kIsQsrModeKey, c.qsr));
    start({false, std::nullopt});

    EXPECT_EQ(prefs.getStringList(HomePageController::kVariationKey), QStringList());
    EXPECT_EQ(prefs.getString(HomePageController::kTotalKey), QStringLiteral("2"));
    EXPECT_EQ(prefs.getInt(HomePageController::kIndexKey), c.index);
    // SetUp stored 0, so reading 3 proves that start-up wrote the default delay back.
    EXPECT_EQ(prefs.getInt(HomePageController::kSecondsKey), 3);
}

INSTANTIATE_TEST_SUITE_P(Table, BlackboardReset,
                         ::testing::Values(BlackboardCase{"Retail", true, false, 1},
                                           BlackboardCase{"QuickService", false, true, 1},
                                           BlackboardCase{"Neither", false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both mode flags are stored as true, so the result depends on precedence: only the kitchen
// display flag may survive in AppState.
TEST_F(Routing, KitchenDisplayWinsOverKioskAndGoesFullScreen)
{
    kbtest::wait(AppFullscreen::init());
    kbtest::wait(kbtest::prefs().setBool(HomePageController::kIsKdsKey, true));
    kbtest::wait(kbtest::prefs().setBool(HomePageController::kIsKioskKey, true));
    start({true, std::nullopt});

    EXPECT_TRUE(AppState::instance().isKds());
    EXPECT_FALSE(AppState::instance().isKiosk());
    EXPECT_TRUE(kbtest::windowManager().isFullScreen());
    auto* home = qobject_cast<DashboardModule*>(navigatorKey().currentScreen());
    ASSERT_NE(home, nullptr);
    // The kitchen display is a screen of the tablet shell: the window is tablet-wide.
    app->resize(1000, 800);
    app->show();
    kbtest::processEvents();
    EXPECT_EQ(home->placeName(), QStringLiteral("Kitchen display"));
}

// ---- Splash ----

TEST(Splash, HalfTheWindowFrom650WideElse85Percent)
{
    // 649 is the last width on the 85 percent side and gives 551.65, while 650 gives 325, so the
    // splash shrinks sharply at the break.
    EXPECT_DOUBLE_EQ(MyHomePage::splashWidthFor(649), 649 * 0.85);
    EXPECT_DOUBLE_EQ(MyHomePage::splashWidthFor(650), 325.0);
    EXPECT_DOUBLE_EQ(MyHomePage::splashWidthFor(1280), 640.0);
}

TEST(Splash, ShowsOurGifTintedOnPrimary)
{
    MyHomePage page;
    page.resize(800, 600);
    kbtest::processEvents();
    ASSERT_TRUE(page.splashShown());
    EXPECT_EQ(page.palette().color(QPalette::Window), AppThemes::corporateBlue().primary);

    const QPixmap pm = page.findChild<QLabel*>(QStringLiteral("splash"))->pixmap();
    ASSERT_FALSE(pm.isNull());
    // The page is 800 wide, which is past the break at 650, so the splash takes half of it.
    EXPECT_EQ(pm.width(), 400);
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    int transparent = 0;
    bool onlyOnPrimary = true;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor px = img.pixelColor(x, y);
            // Partly transparent edge pixels fall in neither count, since their blended colour
            // says nothing about the tint.
            if (px.alpha() == 0) {
                ++transparent;
            } else if (px.alpha() == 255) {
                ++opaque;
                onlyOnPrimary = onlyOnPrimary && px.rgb() == QColor(Qt::white).rgb();
            }
        }
    }
    // Without at least one opaque pixel the colour check would pass on an empty picture.
    EXPECT_GT(opaque, 0);
    EXPECT_GT(transparent, 0);
    EXPECT_TRUE(onlyOnPrimary);
}

// ---- Last activity ----

struct LifecycleCase {
    const char* name;
    AppLifecycleState state;
    bool writes;
};

class LastActivity : public ::testing::TestWithParam<LifecycleCase> {};

// The clock does not move between the call and the comparison, so the stamp can be compared as an
// exact string, milliseconds included.
TEST_P(LastActivity, EveryStateButResumedStampsNow)
{
    LastActiveRecorder::didChangeAppLifecycleState(GetParam().state);
    if (GetParam().writes) {
        EXPECT_EQ(kbtest::prefs().getString(LastActiveRecorder::kLastActiveAtKey),
                  kbtest::clock().now().toString(Qt::ISODateWithMs));
    } else {
        EXPECT_FALSE(kbtest::prefs().contains(LastActiveRecorder::kLastActiveAtKey));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LastActivity,
    ::testing::Values(LifecycleCase{"Resumed", AppLifecycleState::Resumed, false},
                      LifecycleCase{"Inactive", AppLifecycleState::Inactive, true},
                      LifecycleCase{"Hidden", AppLifecycleState::Hidden, true},
                      LifecycleCase{"Paused", AppLifecycleState::Paused, true},
                      LifecycleCase{"Detached", AppLifecycleState::Detached, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LastActivity, QuittingStampsAndAStampReadsBackAsAQuickResume)
{
    LastActiveRecorder::install();
    EXPECT_EQ(AppLifecycle::fromQtState(Qt::ApplicationActive),
              AppLifecycleState::Resumed);
    EXPECT_EQ(AppLifecycle::fromQtState(Qt::ApplicationHidden),
              AppLifecycleState::Hidden);
    // The recorder follows the app's lifecycle source.
    AppLifecycle::instance().setState(AppLifecycleState::Resumed);
    EXPECT_FALSE(kbtest::prefs().contains(LastActiveRecorder::kLastActiveAtKey));
    AppLifecycle::instance().setState(AppLifecycleState::Hidden);
    EXPECT_TRUE(kbtest::prefs().contains(LastActiveRecorder::kLastActiveAtKey));
    // Clears the stamp left by Hidden, so that the next one can only come from quitting.
    kbtest::wait(kbtest::prefs().remove(LastActiveRecorder::kLastActiveAtKey));

    // Invoking the signal by name with a direct connection runs the handlers before the call
    // returns, without ending the application.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                          Qt::DirectConnection));
    ASSERT_TRUE(kbtest::prefs().contains(LastActiveRecorder::kLastActiveAtKey));

    // Thirty minutes is within the hour, so the stamp written on quitting must read back as
    // recent. The sign-out key is not written in this test. A token of blanks counts as no token.
    kbtest::clock().advance(30min);
    EXPECT_TRUE(LastActiveRecorder::isQuickResume(kbtest::prefs(), QStringLiteral("Bearer t")));
    EXPECT_FALSE(LastActiveRecorder::isQuickResume(kbtest::prefs(), QStringLiteral(" ")));
}

} // namespace
