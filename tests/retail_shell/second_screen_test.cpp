// Page windows on other monitors: where they open, what they are started with, the messages
// they hand to the main window (and the ones the main window refuses), and stretching the main
// window over every monitor.

#include "retail/retail_nav_hooks.h"
#include "retail/retail_workspace.h"
#include "retail/windows/second_screen.h"
#include "retail/windows/second_screen_stretch.h"

#include "harness.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>

#include <gtest/gtest.h>

namespace {

// Leaving out `visible` gives a null QRect, which stands for a display that reports no visible
// frame.
ScreenInfo display(const char* id, QRect frame, QRect visible = {})
{
    return {QString::fromLatin1(id), frame, visible, 1.0};
}

// ---- Placement ----

struct FrameCase {
    const char* name;
    QList<ScreenInfo> displays;
    const char* primary;
    std::optional<QRect> frame;
};

class SecondScreenFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SecondScreenFrame, PicksTheFirstDisplayThatIsNotThePrimary)
{
    const FrameCase& c = GetParam();
    EXPECT_EQ(secondScreenFrame(c.displays, QString::fromLatin1(c.primary)), c.frame);
}

const QRect kLeft(-1920, 0, 1920, 1080);
const QRect kMid(0, 0, 2560, 1440);
const QRect kRight(2560, 0, 1920, 1080);

// The expected frame is the chosen display's visible one: adjusted(0, 25, 0, 0) moves just the top
// edge, so 1080 rows become 1055. If no entry has the primary's id, the first display is taken for
// it and the second, kMid, is picked. The name becomes part of the test's name, so it must be
// unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, SecondScreenFrame,
    ::testing::Values(
        FrameCase{"None", {}, "a", std::nullopt},
        FrameCase{"One", {display("a", kMid, kMid.adjusted(0, 25, 0, 0))}, "a", std::nullopt},
        // The primary in the middle of the platform's list: the first other one in list order.
        FrameCase{"PrimaryInTheMiddle",
                  {display("l", kLeft, kLeft.adjusted(0, 25, 0, 0)),
                   display("m", kMid, kMid.adjusted(0, 25, 0, -80)), display("r", kRight, kRight)},
                  "m",
                  kLeft.adjusted(0, 25, 0, 0)},
        // Primary unknown: every display but the first.
        FrameCase{"PrimaryUnknown",
                  {display("l", kLeft, kLeft), display("m", kMid, kMid.adjusted(0, 25, 0, 0)),
                   display("r", kRight, kRight)},
                  "gone",
                  kMid.adjusted(0, 25, 0, 0)},
        // No visible frame: origin (0, 0) and the full size.
        FrameCase{"NoVisibleFrame",
                  {display("m", kMid, kMid), display("r", kRight)},
                  "m",
                  QRect(0, 0, 1920, 1080)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenOnSecondScreen, OneDisplayOpensAtTheDefaultFrameWithThePageArgument)
{
    // Listening comes first, because it provides the token and server name that the window's
    // environment is checked for below.
    ASSERT_TRUE(SecondScreenBridge::listenInMain());
    kbtest::screenList().list = {display("screen-0", kMid, kMid)};
    kbtest::screenList().primary = QStringLiteral("screen-0");

    EXPECT_TRUE(kbtest::wait(openOnSecondScreen(RetailModule::payments, QStringLiteral("receive"),
                                                QStringLiteral("Receive payments"))));
    ASSERT_EQ(kbtest::secondWindows().requests.size(), 1);
    const SecondWindowRequest r = kbtest::secondWindows().requests.first();
    EXPECT_EQ(r.frame, QRect(120, 120, 1180, 780));
    EXPECT_EQ(r.title, QStringLiteral("Receive payments — KavroBooks"));
    EXPECT_GT(r.windowId, 0);
    const auto args = SecondScreenArgs::tryParse(r.json);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(args->module, RetailModule::payments);
    EXPECT_EQ(args->subTab, QStringLiteral("receive"));
    EXPECT_EQ(args->title, QStringLiteral("Receive payments"));

    // The way back to this window travels in the environment, never in the argument.
    const QString token = r.environment.value(SecondScreenBridge::kTokenVariable);
    EXPECT_GE(token.size(), 32);
    EXPECT_FALSE(r.environment.value(SecondScreenBridge::kServerVariable).isEmpty());
    EXPECT_FALSE(r.json.contains(token));

    // On two displays the page goes to the other one.
    kbtest::screenList().list.append(display("screen-1", kRight, kRight.adjusted(0, 0, 0, -40)));
    // The right display's visible frame is 40 rows shorter than its full one, so the window must
    // get 1920 by 1040.
    EXPECT_TRUE(kbtest::wait(openOnSecondScreen(RetailModule::sales, {}, QStringLiteral("S"))));
    EXPECT_EQ(kbtest::secondWindows().requests.last().frame, kRight.adjusted(0, 0, 0, -40));
    EXPECT_NE(kbtest::secondWindows().requests.last().windowId, r.windowId);
}

TEST(OpenOnSecondScreen, AFailureToOpenAnswersFalseAndIsLogged)
{
    // The failure reaches the caller as false and a log line, not as an exception.
    kbtest::secondWindows().failWith = QStringLiteral("no program");
    EXPECT_FALSE(kbtest::wait(openOnSecondScreen(RetailModule::sales, {}, QStringLiteral("S"))));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[second screen] could not open: no program")));
}

// ---- Messages handled by the main window ----

// Records what the main window's hooks were asked.
struct HookRecorder {
    // The hooks are registered with this object as their owner and capture the recorder itself, so
    // it must stay alive and in place while messages are handled.
    QObject owner;
    QStringList calls;
    HookRecorder()
    {
        // The prefixes go, page, command and menu show which hook ran, so one list checks both the
        // choice of hook and its arguments.
        RetailNavHooks::setRetailGoHook(&owner, [this](const QString& m, const QString& s) {
            calls << QStringLiteral("go:") + m + QLatin1Char('/') + s;
        });
        RetailNavHooks::setRetailPageHook(&owner, [this](const QString& p, const QString& l) {
            calls << QStringLiteral("page:") + p + QLatin1Char('/') + l;
        });
        RetailNavHooks::setRetailCommandHook(
            &owner, [this](const QString& c) { calls << QStringLiteral("command:") + c; });
        RetailNavHooks::setRetailMenuCommandHook(
            &owner, [this](const QString& c) { calls << QStringLiteral("menu:") + c; });
    }
};

// The two lists are compared in full: an empty one demands that the message had no such effect at
// all.
struct HandleCase {
    const char* name;
    const char* method;
    const char* argument;
    bool minimised;
    QStringList hookCalls;
    QStringList windowCalls;
};

class BridgeHandle : public ::testing::TestWithParam<HandleCase> {};

TEST_P(BridgeHandle, BringsTheMainWindowForwardAndRunsTheHook)
{
    const HandleCase& c = GetParam();
    HookRecorder hooks;
    MemoryWindowManager& window = kbtest::windowManager();
    // minimise() is itself recorded in `calls`, so the list is cleared to leave just what handling
    // the message does.
    if (c.minimised) {
        window.minimise();
        window.calls.clear();
    }
    SecondScreenBridge::handle(QString::fromLatin1(c.method), QString::fromUtf8(c.argument));
    EXPECT_EQ(hooks.calls, c.hookCalls);
    EXPECT_EQ(window.calls, c.windowCalls);
}

// Asking for an empty sub-tab id yields the module's first one. It is looked up instead of written
// out, so the row below stays right when the payments tabs change order.
const QString kFirstPaymentsTab = retailSubTabFor(RetailModule::payments, QString()).id;

// A minimised window is restored and then focused, an ordinary one just focused. A screen message
// has its module checked before anything happens, so an unknown or missing module leaves both
// lists empty. A command is not checked that way: an argument that cannot be parsed still raises
// the window and runs the hook with an empty command.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeHandle,
    ::testing::Values(
        HandleCase{"ScreenWithSubTab", "qb_open_screen", R"({"module":"sales","sub_tab":"invoices"})",
                   true, {"go:sales/invoices"}, {"restore", "focus"}},
        HandleCase{"ScreenEmptySubTabTakesTheFirst", "qb_open_screen",
                   R"({"module":"payments","sub_tab":""})", false,
                   {QStringLiteral("go:payments/") + kFirstPaymentsTab}, {"focus"}},
        // An unknown module is dropped without raising the main window.
        HandleCase{"ScreenUnknownModule", "qb_open_screen", R"({"module":"nope","sub_tab":"x"})",
                   true, {}, {}},
        HandleCase{"ScreenMissingModule", "qb_open_screen", R"({})", false, {}, {}},
        HandleCase{"Page", "qb_open_page", R"({"page":"chart_of_accounts","label":"Chart"})",
                   false, {"page:chart_of_accounts/Chart"}, {"focus"}},
        // An argument that is not JSON counts as no members.
        HandleCase{"CommandNotJson", "qb_command", "{oops", false, {"command:"}, {"focus"}},
        HandleCase{"MenuCommand", "qb_menu_command", R"({"command":"close_all"})", false,
                   {"menu:close_all"}, {"focus"}},
        HandleCase{"UnknownMethod", "qb_delete_everything", R"({"command":"x"})", false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The channel: token, size and methods ----

QString runToken()
{
    return SecondScreenBridge::childEnvironment().value(SecondScreenBridge::kTokenVariable);
}

TEST(SecondScreenBridge, AcceptsOnlyKnownMessagesCarryingThisRunsToken)
{
    // Before the main window listens there is no token to match.
    EXPECT_FALSE(SecondScreenBridge::accept(
        SecondScreenBridge::frameFor(QString(), QStringLiteral("qb_command"), QStringLiteral("{}"))
            .chopped(1)));
    ASSERT_TRUE(SecondScreenBridge::listenInMain());
    const QString token = runToken();
    ASSERT_FALSE(token.isEmpty());

    const auto good = SecondScreenBridge::accept(
        SecondScreenBridge::frameFor(token, QStringLiteral("qb_command"), QStringLiteral("{}")));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->method, QStringLiteral("qb_command"));
    EXPECT_EQ(good->argument, QStringLiteral("{}"));

    QString other = token;
    // Changes the last character alone, and to a different one in either case: 0 becomes 1,
    // anything else becomes 0. Length and the rest of the token stay right, so a comparison of
    // less than the whole token would let it through.
    other[other.size() - 1] = other.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    // The argument alone already has the maximum size, so the frame around it exceeds the limit
    // while its token and method are right.
    const QByteArray oversized = SecondScreenBridge::frameFor(
        token, QStringLiteral("qb_command"),
        QString(int(SecondScreenBridge::kMaxMessageBytes), QLatin1Char('x')));
    // In order: a token wrong in one character, a token cut to 10, a method that is not on the
    // list, no token, an argument that is an object instead of a string, text that is not JSON,
    // and a frame above the limit.
    const QList<QByteArray> refused{
        SecondScreenBridge::frameFor(other, QStringLiteral("qb_command"), QStringLiteral("{}")),
        SecondScreenBridge::frameFor(token.left(10), QStringLiteral("qb_command"), {}),
        SecondScreenBridge::frameFor(token, QStringLiteral("qb_shutdown"), QStringLiteral("{}")),
        R"({"method":"qb_command","argument":"{}"})",
        QStringLiteral(R"({"token":"%1","method":"qb_command","argument":{}})").arg(token).toUtf8(),
        "not json",
        oversized};
    for (const QByteArray& frame : refused) {
        EXPECT_FALSE(SecondScreenBridge::accept(frame).has_value()) << frame.left(80).constData();
    }
}

// A page window's moves reach the main window's hooks over the socket; its own place stays.
TEST(SecondScreenBridge, APageWindowsMovesReachTheMainWindowOverTheSocket)
{
    // The socket works in real time, so the waits below need the real clock.
    kbtest::useSystemClock();
    ASSERT_TRUE(SecondScreenBridge::listenInMain());
    const QMap<QString, QString> env = SecondScreenBridge::childEnvironment();
    // One process plays both sides: the variables a page window would inherit are set here, before
    // forwardToMain() needs them to find the main window.
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        qputenv(qPrintable(it.key()), it.value().toUtf8());
    }
    RetailNavState nav;
    nav.syncTo(RetailModule::sales, QStringLiteral("invoices"));
    SecondScreenBridge::forwardToMain(nav);
    // Only this user of the machine may open the socket.
    const QFileInfo socketFile(env.value(SecondScreenBridge::kServerVariable));
    ASSERT_TRUE(socketFile.exists());
    // The mask covers the read, write and execute bits of group and others; an empty result means
    // that none of them is set.
    EXPECT_EQ(socketFile.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    // The token is not left for anything this window starts.
    EXPECT_FALSE(qEnvironmentVariableIsSet(qPrintable(SecondScreenBridge::kTokenVariable)));

    // The page window's redirect sends; the main window's hooks (the same process here) record.
    HookRecorder main;
    nav.go(RetailModule::payments, QStringLiteral("receive"));
    // The redirect takes the move over: the main window is told, and this navigation keeps its own
    // module.
    EXPECT_EQ(nav.module(), RetailModule::sales);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !main.calls.isEmpty(); }));
    EXPECT_EQ(main.calls, QStringList{QStringLiteral("go:payments/receive")});

    // Anything without this run's token, or too large, is dropped.
    auto writeRaw = [&](const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(env.value(SecondScreenBridge::kServerVariable));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        // The predicate is never true, so this waits out the full 150 ms. That gives the server
        // time to read the bytes; without it, an unchanged list would prove nothing about a
        // message still on its way.
        kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(150));
    };
    writeRaw(SecondScreenBridge::frameFor(QStringLiteral("not-the-token"),
                                          QStringLiteral("qb_command"),
                                          QStringLiteral(R"({"command":"x"})")));
    writeRaw(QByteArray(SecondScreenBridge::kMaxMessageBytes + 10, 'x'));
    EXPECT_EQ(main.calls.size(), 1);

    // A good message after the refused ones shows that the server goes on listening.
    writeRaw(SecondScreenBridge::frameFor(runToken(), QStringLiteral("qb_command"),
                                          QStringLiteral(R"({"command":"write_cheque"})")));
    EXPECT_TRUE(kbtest::waitUntil([&] { return main.calls.size() == 2; }));
    EXPECT_EQ(main.calls.last(), QStringLiteral("command:write_cheque"));
}

TEST(SecondScreenBridge, SendingWithoutAMainWindowIsLoggedAndSwallowed)
{
    // Variables set by an earlier test in the same process could otherwise lead to a server, so
    // both are removed before forwardToMain() runs.
    qunsetenv(qPrintable(SecondScreenBridge::kServerVariable));
    qunsetenv(qPrintable(SecondScreenBridge::kTokenVariable));
    RetailNavState nav;
    SecondScreenBridge::forwardToMain(nav);
    // The wait returns although there is no server to reach: the failure ends in the log under the
    // method's name and does not come back to the caller.
    kbtest::wait(SecondScreenBridge::_send(QStringLiteral("qb_command"), {}));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[second screen] qb_command: ")));
}

TEST(SecondScreenApp, ShowsItsPageOnceBootedAndHandsModuleMovesOn)
{
    SecondScreenApp app(SecondScreenArgs{RetailModule::purchases, QStringLiteral("bills"),
                                         QStringLiteral("Bills")});
    // The place is known as soon as the app is constructed, before booting; the workspace replaces
    // the progress indicator once the app is ready.
    EXPECT_EQ(app._nav().module(), RetailModule::purchases);
    EXPECT_EQ(app._nav().subTabId(), QStringLiteral("bills"));
    EXPECT_NE(app.findChild<QWidget*>(QStringLiteral("bootProgress")), nullptr);
    ASSERT_TRUE(kbtest::waitUntil([&] { return app.isReady(); }));
    EXPECT_NE(app.findChild<RetailWorkspace*>(), nullptr);
    EXPECT_EQ(app.findChild<QWidget*>(QStringLiteral("bootProgress")), nullptr);
    EXPECT_TRUE(app._nav().hasRedirect());
    EXPECT_TRUE(RetailNavHooks::hasRetailGoHook());

    // A move to another module is handed on, so this window stays on purchases.
    app._nav().go(RetailModule::sales, QStringLiteral("invoices"));
    EXPECT_EQ(app._nav().module(), RetailModule::purchases);
}

// ---- Stretching the main window ----

struct ParseCase {
    const char* name;
    QStringList stored;
    std::optional<QRect> rect;
};

class StretchParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StretchParse, ReadsFourPositiveNumbersOnly)
{
    EXPECT_EQ(SecondScreenStretch::_parse(GetParam().stored), GetParam().rect);
}

// The entries are left, top, width and height. Left and top may be negative, as -20 is here, while
// width and height must be above zero. Decimals are rounded, so 10.4 becomes 10 and 800.6 becomes
// 801. A single bad entry discards the whole list.
INSTANTIATE_TEST_SUITE_P(
    Table, StretchParse,
    ::testing::Values(ParseCase{"Valid", {"10", "-20", "800", "600"}, QRect(10, -20, 800, 600)},
                      ParseCase{"Decimals", {"10.4", "20", "800.6", "600"}, QRect(10, 20, 801, 600)},
                      ParseCase{"ThreeEntries", {"10", "20", "800"}, std::nullopt},
                      ParseCase{"NotANumber", {"10", "x", "800", "600"}, std::nullopt},
                      ParseCase{"ZeroWidth", {"10", "20", "0", "600"}, std::nullopt},
                      ParseCase{"NegativeHeight", {"10", "20", "800", "-1"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One primary display whose visible frame is 30 rows shorter than its full one, so a frame
// computed from the wrong rectangle would be noticed.
void oneDisplay()
{
    kbtest::screenList().list = {display("p", QRect(100, 50, 1000, 1030), QRect(100, 50, 1000, 1000))};
    kbtest::screenList().primary = QStringLiteral("p");
}
// Centred in the visible frame of oneDisplay(): 800 of 1000 columns leaves 100 on either side, so
// x is 100 + 100; 850 of 1000 rows leaves 75 above and below, so y is 50 + 75.
const QRect kDefaultStretchOff(200, 125, 800, 850);

TEST(SecondScreenStretch, BoundsCoverEveryVisibleFrameAndNeedTwoDisplays)
{
    EXPECT_EQ(SecondScreenStretch::stretchBounds({display("a", kMid, kMid)}), std::nullopt);
    // The union of the visible frames: left edge -1920, width 6400. The top is 0 because the outer
    // displays begin there, although the middle one starts at 25; the bottom is the middle one's
    // 1440.
    EXPECT_EQ(SecondScreenStretch::stretchBounds(
                  {display("l", kLeft, kLeft.adjusted(0, 0, 0, -40)),
                   display("m", kMid, kMid.adjusted(0, 25, 0, 0)), display("r", kRight, kRight)}),
              QRect(-1920, 0, 1920 + 2560 + 1920, 1440));
}

TEST(SecondScreenStretch, OneMonitorChangesOnlyThePreferenceAndOffFallsBackToTheDefault)
{
    oneDisplay();
    MemoryWindowManager& window = kbtest::windowManager();
    window.setFrame(QRect(5, 5, 640, 480));
    // setFrame() is recorded too, so the list is emptied; it must then stay empty while set(true)
    // finds a single display.
    window.calls.clear();
    SecondScreenStretch& stretch = SecondScreenStretch::instance();

    kbtest::wait(stretch.set(true));
    EXPECT_TRUE(stretch.enabled());
    EXPECT_EQ(kbtest::prefs().getBool(SecondScreenStretch::kEnabledKey), true);
    EXPECT_TRUE(window.calls.isEmpty());

    // Never spread, nothing remembered: the default frame of the primary display.
    kbtest::wait(stretch.set(false));
    EXPECT_EQ(kbtest::prefs().getBool(SecondScreenStretch::kEnabledKey), false);
    EXPECT_EQ(window.frame(), kDefaultStretchOff);

    // A stored list that cannot be read falls back the same way.
    kbtest::wait(kbtest::prefs().setStringList(SecondScreenStretch::kRestoreBoundsKey,
                                               {QStringLiteral("1"), QStringLiteral("2")}));
    // Moved away again, so that the final check cannot pass on the frame left by the first
    // switch-off. The two stored entries fail because _parse() needs four.
    window.setFrame(QRect(5, 5, 640, 480));
    kbtest::wait(stretch.set(true));
    kbtest::wait(stretch.set(false));
    EXPECT_EQ(window.frame(), kDefaultStretchOff);
}

TEST(SecondScreenStretch, SpreadsOverTwoMonitorsAndPutsTheWindowBack)
{
    kbtest::screenList().list = {display("m", kMid, kMid.adjusted(0, 25, 0, 0)),
                                 display("r", kRight, kRight)};
    kbtest::screenList().primary = QStringLiteral("m");
    MemoryWindowManager& window = kbtest::windowManager();
    window.setFrame(QRect(40, 60, 900, 700));
    window.maximised = true;
    SecondScreenStretch& stretch = SecondScreenStretch::instance();

    kbtest::wait(stretch.set(true));
    EXPECT_FALSE(window.maximised);
    // The top comes from the right display, which starts at 0, and the bottom from the middle one,
    // giving 4480 by 1440.
    EXPECT_EQ(window.frame(), QRect(0, 0, 2560 + 1920, 1440));
    // The old frame may be stored after set() has returned, so its arrival is polled. It is kept
    // as left, top, width and height in text, the form _parse() reads.
    ASSERT_TRUE(kbtest::waitUntil([] {
        return kbtest::prefs().getStringList(SecondScreenStretch::kRestoreBoundsKey).has_value();
    }));
    EXPECT_EQ(kbtest::prefs().getStringList(SecondScreenStretch::kRestoreBoundsKey),
              (QStringList{"40", "60", "900", "700"}));
    // Repeating the call must not remember the frame again: the stretched one would replace 40,
    // 60, 900, 700, and switching off would put back the wrong size.
    kbtest::wait(stretch.set(true)); // already on: nothing
    EXPECT_EQ(window.frame(), QRect(0, 0, 2560 + 1920, 1440));

    kbtest::wait(stretch.set(false));
    EXPECT_EQ(window.frame(), QRect(40, 60, 900, 700));
}

TEST(SecondScreenStretch, LoadFollowsThePreferenceOncePerProcess)
{
    kbtest::screenList().list = {display("m", kMid, kMid), display("r", kRight, kRight)};
    kbtest::wait(kbtest::prefs().setBool(SecondScreenStretch::kEnabledKey, true));
    MemoryWindowManager& window = kbtest::windowManager();
    window.setFrame(QRect(40, 60, 900, 700));
    SecondScreenStretch& stretch = SecondScreenStretch::instance();
    stretch.load();
    EXPECT_TRUE(stretch.enabled());
    EXPECT_EQ(window.frame(), QRect(0, 0, 2560 + 1920, 1440));

    // Gives the window a frame that differs from the stretched one, so a second load() that spread
    // it again would be seen.
    window.setFrame(QRect(1, 2, 300, 400));
    stretch.load();
    EXPECT_EQ(window.frame(), QRect(1, 2, 300, 400));
}

} // namespace
