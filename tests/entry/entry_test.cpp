/*
 * Runs the program's entry points inside the test process with a RecordingView in place of the
 * real one, then inspects the root widget, title, log and preferences left behind. Second-window
 * arguments lead straight to one small app, while an empty argument list runs the numbered
 * start-up steps and ends in the root view. Later tests start the whole app first and then follow
 * one event through it, such as an ended session, a failed statement or a refused save. Much of
 * what they read is process-wide, like the navigator, the list of run steps and the log, so they
 * count on finding it fresh.
 */
#include "diagnostics/error_report_diagnostics.h"
#include "services/beep_service.h"
#include "services/global_tap_beep.h"
#include "build_error_view.h"
#include "config/app_version.h"
#include "config/build_config.h"
#include "functions/app_fullscreen.h"
#include "harness.h"
#include "Local_db/local_db.h"
#include "services/error_reporting_service.h"
#include "services/hang_watchdog.h"
#include "helpers/secure_auth_helper.h"
#include "interrupted_payment.h"
#include "last_active_recorder.h"
#include "main.h"
#include "main_kavrobooks.h"
#include "my_app.h"
#include "navigator.h"
#include "provider/theme_provider.h"
#include "recording_view.h"
#include "retail/services/closing_password.h"
#include "retail/services/session_expiry.h"
#include "retail/windows/second_screen.h"
#include "screens/customer_display_widget.h"
#include "screens/login.h"
#include "services/app_product_service.h"
#include "services/sale_sync_service.h"
#include "startup_sequence.h"
#include "startup_steps.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/notification_overlay.h"

#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A complete page request. The kind selects the page window, module and sub-tab choose what it
// shows, and the title is used when the environment gives none.
const QString kPageJson = QStringLiteral(
    R"({"kind":"retail_page","module":"sales","sub_tab":"invoices","title":"Invoices"})");

// ---- Second-window branch ----

struct SecondWindowCase {
    // Becomes part of the test's name through the generator below, so it must be unique and made
    // of letters, digits or underscores.
    const char* name;
    QStringList args;
    bool page; // the page window, else the customer display
};

class SecondWindowBranch : public ::testing::TestWithParam<SecondWindowCase> {};

TEST_P(SecondWindowBranch, ShowsOneAppAndStartsNothingElse)
{
    const SecondWindowCase& c = GetParam();
    RecordingView view;
    kbtest::wait(app::mainKavrobooks(c.args, view));

    ASSERT_EQ(view.runs, 1);
    // A second window must leave the main window's work alone: no start-up step, full-screen key
    // or last-active recorder may come from it.
    EXPECT_TRUE(StartupSequence::ranSteps().isEmpty());
    EXPECT_FALSE(AppFullscreen::ready());
    EXPECT_FALSE(startup::fullscreenKeyInstalled());
    EXPECT_FALSE(LastActiveRecorder::installed());
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("reaching runApp")));
    // The page window needs the build configuration and takes its title from the arguments. The
    // customer display does without both, so its title stays empty.
    if (c.page) {
        auto* app = view.rootAs<SecondScreenApp>();
        ASSERT_NE(app, nullptr);
        EXPECT_TRUE(BuildConfig::initialized());
        EXPECT_EQ(app->args().module, RetailModule::sales);
        EXPECT_EQ(app->args().subTab, QStringLiteral("invoices"));
        EXPECT_EQ(view.title, QStringLiteral("Invoices"));
    } else {
        EXPECT_NE(view.root->findChild<CustomerDisplayWidget*>(), nullptr);
        EXPECT_EQ(view.title, QString());
        EXPECT_FALSE(BuildConfig::initialized());
    }
}

// The rows that fall back to the customer display fail at different points: no third argument,
// text that is not JSON, an array whose element would have matched, and an object of another kind.
// Bad arguments thus still give a working window instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Table, SecondWindowBranch,
    ::testing::Values(
        SecondWindowCase{
            "TwoArguments", {QStringLiteral("multi_window"), QStringLiteral("1")}, false},
        SecondWindowCase{
            "NotJson",
            {QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{not json")},
            false},
        SecondWindowCase{"JsonArray",
                         {QStringLiteral("multi_window"), QStringLiteral("1"),
                          QStringLiteral(R"([{"kind":"retail_page"}])")},
                         false},
        SecondWindowCase{"OtherKind",
                         {QStringLiteral("multi_window"), QStringLiteral("1"),
                          QStringLiteral(R"({"kind":"other","module":"sales"})")},
                         false},
        SecondWindowCase{
            "Page", {QStringLiteral("multi_window"), QStringLiteral("1"), kPageJson}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The window that opened a page window chose its frame and title; they come in the environment.
TEST(SecondWindowBranch, APageWindowTakesTheFrameAndTitleItWasGiven)
{
    // The order is x, y, width, height, as the QRect compared below shows.
    qputenv("KAVROBOOKS_WINDOW_FRAME", "1930,40,1180,780");
    qputenv("KAVROBOOKS_WINDOW_TITLE", "Invoices — KavroBooks");
    RecordingView view;
    kbtest::wait(app::mainKavrobooks(
        {QStringLiteral("multi_window"), QStringLiteral("4"), kPageJson}, view));
    // The environment belongs to the whole process, so both values are removed at once. A title
    // left behind would also reach the second window below, which is expected to fall back to its
    // JSON title.
    qunsetenv("KAVROBOOKS_WINDOW_FRAME");
    qunsetenv("KAVROBOOKS_WINDOW_TITLE");
    ASSERT_NE(view.rootAs<SecondScreenApp>(), nullptr);
    EXPECT_EQ(view.title, QStringLiteral("Invoices — KavroBooks"));
    EXPECT_EQ(kbtest::windowManager().frame(), QRect(1930, 40, 1180, 780));

    // A frame that cannot be read leaves the window where the platform put it.
    qputenv("KAVROBOOKS_WINDOW_FRAME", "1930,40,0,780");
    // The frame from the first window is still in force here, so applying the zero-width one would
    // show up as a difference.
    const QRect before = kbtest::windowManager().frame();
    RecordingView other;
    kbtest::wait(app::mainKavrobooks(
        {QStringLiteral("multi_window"), QStringLiteral("5"), kPageJson}, other));
    qunsetenv("KAVROBOOKS_WINDOW_FRAME");
    EXPECT_EQ(kbtest::windowManager().frame(), before);
    EXPECT_EQ(other.title, QStringLiteral("Invoices"));
}

TEST(SecondScreenArgs, ParsesWithDefaultsAndRoundTrips)
{
    // An unknown module does not reject the arguments; it falls back to sales while the sub-tab is
    // kept. Absent texts come back as empty strings.
    const auto unknownModule = SecondScreenArgs::tryParse(
        QStringLiteral(R"({"kind":"retail_page","module":"nope","sub_tab":"x"})"));
    ASSERT_TRUE(unknownModule.has_value());
    EXPECT_EQ(unknownModule->module, RetailModule::sales);
    EXPECT_EQ(unknownModule->subTab, QStringLiteral("x"));
    EXPECT_EQ(unknownModule->title, QString());

    const auto bare =
        SecondScreenArgs::tryParse(QStringLiteral(R"({"kind":"retail_page","module":"edi"})"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->module, RetailModule::edi);
    EXPECT_EQ(bare->subTab, QString());
    EXPECT_EQ(bare->title, QString());

    // The kind alone decides whether text is accepted: it must be there, match in case, and sit in
    // an object. A bare JSON string with the right word is refused.
    EXPECT_FALSE(SecondScreenArgs::tryParse(QStringLiteral(R"({"module":"sales"})")));
    EXPECT_FALSE(SecondScreenArgs::tryParse(QStringLiteral(R"({"kind":"Retail_Page"})")));
    EXPECT_FALSE(SecondScreenArgs::tryParse(QStringLiteral(R"("retail_page")")));

    // The module differs from the sales fallback on purpose; a module lost on the way through JSON
    // would otherwise go unnoticed.
    const SecondScreenArgs a{RetailModule::amazon, QStringLiteral("fees"), QStringLiteral("Fees")};
    const QString wire = QString::fromUtf8(QJsonDocument(a.toJson()).toJson());
    const auto back = SecondScreenArgs::tryParse(wire);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->module, RetailModule::amazon);
    EXPECT_EQ(back->subTab, QStringLiteral("fees"));
    EXPECT_EQ(back->title, QStringLiteral("Fees"));
    EXPECT_EQ(a.toJson().value(QStringLiteral("kind")).toString(), QStringLiteral("retail_page"));
}

// ---- Version label ----

TEST(AppVersion, JoinsBuildNumberAndFallsBackToUnknown)
{
    // The fields are a success flag, the version, the build number and an error text. An empty
    // build number drops the plus sign too, so the label never ends in a bare "+".
    EXPECT_EQ(appVersionLabelFor({true, QStringLiteral("1.2.3"), QStringLiteral("45"), {}}),
              QStringLiteral("1.2.3+45"));
    EXPECT_EQ(appVersionLabelFor({true, QStringLiteral("1.2.3"), QString(), {}}),
              QStringLiteral("1.2.3"));

    // A failed lookup must not stop the start: the error text is logged, the label becomes
    // "unknown" and the window still opens. The short second-window path is enough to reach the
    // lookup.
    kbtest::packageInfo().result = {false, {}, {}, QStringLiteral("x")};
    RecordingView view;
    kbtest::wait(app::main({QStringLiteral("multi_window"), QStringLiteral("1")}, view));
    EXPECT_EQ(appVersionText(), QStringLiteral("unknown"));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[STARTUP] PackageInfo failed: x")));

    kbtest::packageInfo().result = {true, QStringLiteral("2.0.0"), QStringLiteral("7"), {}};
    // Reading again replaces the stored label, so an earlier "unknown" does not stick.
    readAppVersion();
    EXPECT_EQ(appVersionText(), QStringLiteral("2.0.0+7"));
}

// ---- Main-window start-up ----

QCoro::Task<void> noStep(AppView&)
{
    // This statement is what makes the function a coroutine; it gives tests a step that finishes
    // without doing anything.
    co_return;
}

TEST(Startup, RunsItsStepsInOrderThenShowsTheRootView)
{
    RecordingView view;
    kbtest::wait(app::main({}, view));

    // The list has one entry for each step run, so numbers shared by several steps repeat: 9
    // stands twice and 24 three times. Adding, removing or renumbering a step means changing this
    // list too.
    EXPECT_EQ(StartupSequence::ranSteps(),
              QList<int>({4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 22, 23, 24, 24, 24,
                          25, 26, 27}));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("✅ Error reporting service initialized")));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("✅ Hang watchdog event-loop monitor started")));
    // The till's identity is made before the later steps need it.
    EXPECT_EQ(kbtest::prefs().getString(QStringLiteral("terminal_id")).value_or(QString()).size(), 3);
    ASSERT_NE(view.rootAs<MyApp>(), nullptr);
    // The window's content is zoomable, and order notifications frame the first screen.
    EXPECT_NE(qobject_cast<AppZoom*>(view.root.get()), nullptr);
    auto* overlay = view.rootAs<MyApp>()->findChild<NotificationOverlay*>();
    ASSERT_NE(overlay, nullptr);
    // Every page: the tap click outside, the boundary a report screenshots inside it.
    auto* boundary = qobject_cast<RootBoundary*>(overlay->parentWidget());
    ASSERT_NE(boundary, nullptr);
    EXPECT_NE(qobject_cast<GlobalTapBeep*>(boundary->parentWidget()), nullptr);
    // The click player was prepared beside the later steps.
    EXPECT_TRUE(BeepService::instance().soundAvailable());
    EXPECT_EQ(view.title, QStringLiteral("KavroBooks"));
    EXPECT_TRUE(AppFullscreen::ready());
    EXPECT_TRUE(startup::fullscreenKeyInstalled());
    EXPECT_TRUE(LastActiveRecorder::installed());
    EXPECT_TRUE(BuildConfig::cloudMessaging() && BuildConfig::errorReporting() &&
                BuildConfig::serverStartup());
    // The books edition's defaults and window title.
    EXPECT_TRUE(AppProductService::isBooks());
    EXPECT_EQ(kbtest::windowManager().title(), QStringLiteral("KavroBooks"));
    EXPECT_EQ(kbtest::prefs().getBool(AppProductService::kRetailV2EnabledKey), true);

    const QStringList lines = kbtest::logs();
    // Gives the position of the first line equal to the text, or -1 when there is none.
    const auto at = [&](const QString& l) { return lines.indexOf(l); };
    const qsizetype config = at(QStringLiteral(
        "BuildConfig: cloudMessaging=true, errorReporting=true, serverStartup=true"));
    const qsizetype upload = at(QStringLiteral("[SaleSync] started (20s) for standalone"));
    const qsizetype cart = at(QStringLiteral("✅ Cart serial number manager initialized"));
    const qsizetype product = at(QStringLiteral("✅ Product: KavroBooks"));
    const qsizetype runApp = at(QStringLiteral("🚀 [STARTUP] reaching runApp()"));
    // Only the first position needs its own check for presence. A later line that is missing has
    // position -1, which is below its predecessor's and fails the comparison that follows.
    ASSERT_GE(config, 0);
    EXPECT_LT(config, upload);
    EXPECT_LT(upload, cart);
    EXPECT_LT(cart, product);
    EXPECT_LT(product, runApp);
    // The root view comes after the last start-up line.
    EXPECT_GT(at(QStringLiteral("🔕 Push notifications are switched off in this build")), runApp);
}

TEST(Startup, AStepThatThrowsIsLoggedAndTheRestStillRuns)
{
    // The steps are listed as 27, 10, 12 but run as 10, 12, 27, so the sequence orders them by
    // number. The broken step has no co_await or co_return, which makes it a plain function that
    // throws at the call, before there is a task to await.
    QList<StartupStep> steps = {
        {27, QStringLiteral("root view"), &startup::runRootView},
        {10, QStringLiteral("broken"),
         [](AppView&) -> QCoro::Task<void> { throw std::runtime_error("kaput"); }},
        {12, QStringLiteral("later"), &noStep},
    };
    RecordingView view;
    kbtest::wait(StartupSequence::run(steps, view));
    // A step that failed is still listed as run, and the root view still comes last.
    EXPECT_EQ(StartupSequence::ranSteps(), QList<int>({10, 12, 27}));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[STARTUP] step 10 (broken) failed: kaput")));
    EXPECT_NE(view.rootAs<MyApp>(), nullptr);
}

// The coroutine holds a reference to the caller's list across its sleep, so the list must live
// until the clock has been moved on and the step has ended.
QCoro::Task<void> slowStep(QStringList& order)
{
    co_await kbtest::clock().sleep(std::chrono::seconds(1));
    order << QStringLiteral("slow done");
}

TEST(Startup, StepsNotAwaitedRunOnBesideTheLaterOnes)
{
    QStringList order;
    // The trailing false tells the sequence not to wait for this step. The lambda just forwards to
    // slowStep, so the sleeping coroutine refers to the test's list and not to the lambda's
    // captures.
    QList<StartupStep> steps = {
        {12, QStringLiteral("slow"), [&order](AppView&) { return slowStep(order); }, false},
        {13, QStringLiteral("next"),
         [&order](AppView& v) {
             order << QStringLiteral("next");
             return noStep(v);
         }},
    };
    RecordingView view;
    kbtest::wait(StartupSequence::run(steps, view));
    // The run has already returned while the slow step is still asleep on the fake clock; moving
    // it by one second lets the step finish.
    EXPECT_EQ(order, QStringList({QStringLiteral("next")}));
    kbtest::clock().advance(std::chrono::seconds(1));
    EXPECT_EQ(order, QStringList({QStringLiteral("next"), QStringLiteral("slow done")}));
}

TEST(RootView, ReappliesTheThemeOnEveryThemeChange)
{
    MyApp root;
    // A function rather than a value, because the palette has to be read afresh after each change.
    const auto highlight = [] { return QApplication::palette().color(QPalette::Highlight); };
    EXPECT_EQ(highlight(), AppThemes::corporateBlue().primary);
    QPalette odd = QApplication::palette();
    // Spoils the highlight by hand, so the colour checked after the change can only come from the
    // theme being applied again.
    odd.setColor(QPalette::Highlight, Qt::red);
    QApplication::setPalette(odd);
    kbtest::wait(ThemeProvider::instance().setTheme(QStringLiteral("navy_gold")));
    const AppTheme& navyGold = AppThemes::getTheme(QStringLiteral("navy_gold"));
    EXPECT_EQ(highlight(), navyGold.primary);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), navyGold.pageBackground);
    EXPECT_EQ(ThemeApplier::current().key, QStringLiteral("navy_gold"));
}

TEST(RootView, RoutesByNameAndWrapsEveryPage)
{
    // A wrapper makes the page a child of its own widget and returns that widget, so deleting the
    // outermost one deletes the page with it.
    MyApp::addPageWrapper([](QWidget* page) {
        auto* outer = new QWidget;
        outer->setObjectName(QStringLiteral("outer"));
        page->setParent(outer);
        return outer;
    });
    MyApp::addPageWrapper([](QWidget* page) {
        auto* inner = new QWidget;
        inner->setObjectName(QStringLiteral("inner"));
        page->setParent(inner);
        return inner;
    });
    MyApp root;
    Navigator& nav = navigatorKey();
    ASSERT_TRUE(nav.pushNamed(MyApp::kCustomerDisplayRoute));
    QWidget* page = nav.currentScreen();
    ASSERT_NE(qobject_cast<CustomerDisplayWidget*>(page), nullptr);
    // The navigator reports the page itself and not its wrapping. Climbing from it meets "inner"
    // before "outer", so the wrapper added first ends up outermost.
    EXPECT_EQ(page->parentWidget()->objectName(), QStringLiteral("inner"));
    EXPECT_EQ(page->parentWidget()->parentWidget()->objectName(), QStringLiteral("outer"));

    Login::openAsOnlyRoute(QStringLiteral("Session expired — please log in again."));
    // Sign-in replaces the customer display instead of covering it, which leaves no page to go
    // back to.
    ASSERT_EQ(nav.depth(), 1);
    auto* login = qobject_cast<Login*>(nav.currentScreen());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->findChild<QLabel*>(QStringLiteral("banner"))->text(),
              QStringLiteral("Session expired — please log in again."));
    // An unknown name returns false and pushes nothing; an added route would give the pop below
    // something to remove.
    EXPECT_FALSE(nav.pushNamed(QStringLiteral("/nowhere")));
    EXPECT_FALSE(nav.pop()); // the last route stays
}

// ---- Interrupted payment ----

TEST(InterruptedPayment, WarnsOnceRemovesTheMarkerAndShowsTheNoticeOnce)
{
    MemoryPreferenceStore& prefs = kbtest::prefs();
    // These three keys are what a payment cut off midway leaves in the preferences. They must be
    // stored before start-up, which does the check.
    kbtest::wait(prefs.setBool(InterruptedPayment::kInProgressKey, true));
    kbtest::wait(prefs.setString(InterruptedPayment::kInvoiceRefKey, QStringLiteral("INV-7")));
    kbtest::wait(prefs.setString(InterruptedPayment::kStartedAtKey,
                                 QStringLiteral("2026-01-15T09:58:00.000")));

    RecordingView view;
    kbtest::wait(app::main({}, view));

    const QString notice = QStringLiteral(
        "Incomplete payment detected from previous session. Invoice ref: INV-7 — started at: "
        "2026-01-15T09:58:00.000. Verify this transaction on the server before retaking payment.");
    // Counts lines equal to the whole text, so a second warning or a changed wording both fail.
    EXPECT_EQ(kbtest::logs().count(QStringLiteral("[STARTUP] ⚠️ ") + notice), 1);
    // The marker is removed as soon as it has been reported; otherwise each later start would warn
    // about the same payment.
    EXPECT_FALSE(prefs.contains(InterruptedPayment::kInProgressKey));
    EXPECT_FALSE(prefs.contains(InterruptedPayment::kInvoiceRefKey));
    EXPECT_FALSE(prefs.contains(InterruptedPayment::kStartedAtKey));

    auto* shown = view.root->findChild<QLabel*>(QStringLiteral("paymentNoticeText"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), notice);
    QWidget* banner = view.root->findChild<QWidget*>(QStringLiteral("paymentNotice"));
    EXPECT_FALSE(banner->isHidden());
    // The banner sits above the screens, not inside one: it stays while the route changes.
    navigatorKey().replaceAll([] { return new QWidget; });
    EXPECT_FALSE(banner->isHidden());
    QTest::mouseClick(view.root->findChild<QPushButton*>(QStringLiteral("paymentNoticeDismiss")),
                      Qt::LeftButton);
    EXPECT_TRUE(banner->isHidden());

    // A second root view does not show it again, and the next start finds nothing.
    MyApp again;
    // Every root view has the banner widget, but the first one already took the notice, so this
    // one keeps it hidden.
    EXPECT_TRUE(again.findChild<QWidget*>(QStringLiteral("paymentNotice"))->isHidden());
    // The warning from the first start is still in the log and would match the search below.
    kbtest::clearLogs();
    kbtest::wait(InterruptedPayment::check());
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("Incomplete payment")));
    EXPECT_FALSE(InterruptedPayment::takeNotice().has_value());
}

TEST(InterruptedPayment, AbsentReferenceAndTimeGiveEmptyTexts)
{
    // The flag alone is enough for the warning. Missing texts are filled in as empty, which
    // explains the double space after "ref:" and the "at: ." in the expected line.
    kbtest::wait(kbtest::prefs().setBool(InterruptedPayment::kInProgressKey, true));
    kbtest::wait(InterruptedPayment::check());
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[STARTUP] ⚠️ Incomplete payment detected from previous session. Invoice "
                       "ref:  — started "
                       "at: . Verify this transaction on the server before retaking payment.")));
    EXPECT_FALSE(kbtest::prefs().contains(InterruptedPayment::kInProgressKey));
}

// ---- F11 and the build-error view ----

class KeyRecorder final : public QWidget {
public:
    QList<int> keys;

protected:
    // Records what reaches the widget; a key consumed on the way does not turn up in the list.
    void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
};

TEST(FullscreenKey, F11TogglesAndIsConsumedOtherKeysPassOn)
{
    RecordingView view;
    kbtest::wait(startup::fullscreenInit(view));
    kbtest::wait(startup::fullscreenKey(view));
    kbtest::wait(startup::fullscreenKey(view)); // installed once only
    KeyRecorder screen;
    MemoryWindowManager& wm = kbtest::windowManager();

    QTest::keyPress(&screen, Qt::Key_F11);
    EXPECT_TRUE(wm.isFullScreen());
    QTest::keyPress(&screen, Qt::Key_F11);
    EXPECT_FALSE(wm.isFullScreen());
    // The last argument marks the event as an auto-repeat, the kind sent while F11 is held down.
    // Toggling on those would make the window flicker between both states.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&screen, &repeat);
    QTest::keyPress(&screen, Qt::Key_F10);

    // The key repeat neither toggles nor is consumed.
    EXPECT_EQ(wm.calls,
              QStringList({QStringLiteral("fullScreen:on"), QStringLiteral("fullScreen:off")}));
    // The F11 in this list is the repeat; the two real presses were consumed before they reached
    // the widget.
    EXPECT_EQ(screen.keys, QList<int>({Qt::Key_F11, Qt::Key_F10}));
}

TEST(BuildErrorView, AScreenThatThrowsShowsTheTwoLines)
{
    BuildErrorView::install();
    // Declared before the navigator, so it is destroyed after it and outlives the object that uses
    // it.
    QStackedWidget host;
    Navigator nav;
    nav.attach(&host);
    // The push succeeds although the builder throws, because the error view takes the failed
    // screen's place. The explicit return type is needed, as a lambda that only throws would be
    // deduced to return void.
    ASSERT_TRUE(nav.push([]() -> QWidget* { throw std::runtime_error("bad row"); }));
    auto* view = qobject_cast<BuildErrorView*>(nav.currentScreen());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("message"))->text(),
              QStringLiteral("Something went wrong here.\nPlease go back and try again."));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[NAV] a screen failed to build: bad row")));
}

} // namespace

namespace {

// The books client ending the session leaves sign-in as the only route, with the reason shown.
TEST(Startup, SessionEndReplacesEveryRouteBySignIn)
{
    // Saved before start-up so that the till starts out signed in, with the same token the refused
    // request carries below.
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer current"))));
    RecordingView view;
    kbtest::wait(app::main({}, view));
    ASSERT_TRUE(navigatorKey().isAttached());
    // Puts another page on the stack, so that the replacement has more than the first screen to
    // clear away.
    navigatorKey().push([] { return new QWidget; });
    ASSERT_GE(navigatorKey().depth(), 1);

    // The token the refused request was sent with. It equals the saved one, so the 401 concerns
    // the session now in use and not an earlier one.
    const std::optional<QString> carried = QStringLiteral("Bearer current");
    kbtest::wait(SessionExpiry::report(QStringLiteral(R"({"message":"Unauthenticated."})"), 401,
                                       carried));

    ASSERT_EQ(navigatorKey().depth(), 1);
    auto* login = qobject_cast<Login*>(navigatorKey().currentScreen());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->banner(), SessionExpiry::kBanner);
    // With sign-in as the only route there is nothing behind it, so the user cannot step back into
    // the ended session.
    EXPECT_FALSE(login->canGoBack());
    // Signed in, start-up began an upload pass: it ends before the test does.
    EXPECT_TRUE(kbtest::waitUntil([] { return !SaleSyncService::isBusy(); }));
}

} // namespace

namespace {

// After start-up the app-start mark is kept and database statements leave crumbs in the
// watchdog's ring.
TEST(Startup, MarksTheStartAndFeedsDatabaseCrumbsToTheWatchdog)
{
    RecordingView view;
    kbtest::wait(app::main({}, view));
    // Lets work that start-up left in the event queue run before the mark is looked for.
    kbtest::processEvents();
    EXPECT_TRUE(kbtest::prefs().contains(QStringLiteral("diag_mark_app_start")));

    LocalDB engine;
    const QString sql = QStringLiteral("SELECT COUNT(*) AS n FROM business");
    auto rows = kbtest::wait(engine.getDataTable(sql));
    ASSERT_TRUE(rows.ok());
    bool seen = false;
    for (const HangBreadcrumb& crumb : HangWatchdog::instance().breadcrumbs()) {
        // Looks for the statement inside the crumb's text, so anything else the crumb records
        // around it does not matter. Crumbs of other kinds and other statements are passed over.
        seen = seen || (crumb.kind == QStringLiteral("DB") && crumb.text.contains(sql));
    }
    EXPECT_TRUE(seen);
    kbtest::wait(engine.closeDataBase());
}

} // namespace

namespace {

// A save refused for the closing date asks for the password over the current screen; the
// answer is remembered for the next writes and a snack bar says so.
TEST(Startup, ClosingDateRefusalAsksForThePasswordOverTheCurrentScreen)
{
    RecordingView view;
    kbtest::wait(app::main({}, view));
    QWidget* window = navigatorKey().currentScreen()->window();
    window->resize(1024, 768);
    // A child counts as visible only while its window is shown, so without this the wait for the
    // password field could not succeed.
    window->show();

    ClosingPassword::offer(
        QStringLiteral("The date is in a closed period: enter the closing date password."));
    QLineEdit* field = nullptr;
    // Each check also moves the fake clock on by 50 ms, so anything timed on the way to the dialog
    // can run. The lambda stores the field it finds in the outer variable, which is therefore set
    // and visible once the wait succeeds.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        kbtest::clock().advance(std::chrono::milliseconds(50));
        field = window->findChild<QLineEdit*>(QStringLiteral("kb_closing_password_field"));
        return field != nullptr && field->isVisible();
    }));
    QTest::keyClicks(field, QStringLiteral("pw"));
    QTest::keyClick(field, Qt::Key_Return);

    // A header that is no longer empty shows that the answer was taken; the snack bar text is
    // looked for after that.
    ASSERT_TRUE(kbtest::waitUntil([] { return !ClosingPassword::header().isEmpty(); }));
    bool snack = false;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        snack = snack || label->text() == ClosingPassword::kNotedText;
    }
    EXPECT_TRUE(snack);
}

} // namespace

namespace {

// After start-up a failing statement reaches the error reporter as one custom report carrying
// the statement.
TEST(Startup, AFailedDatabaseReadIsQueuedWithTheReporter)
{
    RecordingView view;
    kbtest::wait(app::main({}, view));
    // Start-up may have queued reports of its own, so the test compares with this count instead of
    // expecting exactly one entry.
    const int before = static_cast<int>(ErrorReportingService::instance().queue().size());

    LocalDB engine;
    const QString sql = QStringLiteral("SELECT * FROM no_such_table WHERE id = ?");
    auto rows = kbtest::wait(engine.getDataTable(sql, {7}));
    // A failed read gives the caller an empty result instead of an exception; the error itself
    // travels separately to the reporter.
    EXPECT_TRUE(rows.value.isEmpty());
    kbtest::processEvents();

    const auto& queue = ErrorReportingService::instance().queue();
    // Exactly one more entry: the failure must be neither lost nor reported twice. The assertion
    // also guards the last() calls below, which need a list that is not empty.
    ASSERT_EQ(queue.size(), before + 1);
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("📋 [ERROR_HELPER] Database error reported, queue now: %1").arg(before + 1)));
    EXPECT_EQ(queue.last().errorType, QStringLiteral("Custom Error"));
    // The report holds the statement as it was written, with its question mark and without the
    // bound 7.
    EXPECT_EQ(queue.last().additionalData.value(QStringLiteral("query")).toString(), sql);
    kbtest::wait(engine.closeDataBase());
}

} // namespace
