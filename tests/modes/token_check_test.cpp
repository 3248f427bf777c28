/*
 * Tests the periodic check that asks the books server whether the stored token still holds, and
 * what follows from each kind of answer. A local backend answers real requests while timers run on
 * a clock the tests move by hand, so a test usually advances that clock and then lets the event
 * loop run until an effect shows. A 401 for the held token leads through sign-out, dialog and
 * sign-in screen; other failures leave the till as it was. The service, the navigator and the
 * hooks are shared by the whole process, so the fixture sets them up again for each test and stops
 * the timer afterwards.
 */
#include "books_backend/books_backend.h"
#include "functions/common_functions.h"
#include "harness.h"
#include "helpers/legacy_cart.h"
#include "helpers/secure_auth_helper.h"
#include "last_active_recorder.h"
#include "navigator.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/pooled_http.h"
#include "retail/services/retail_api.h"
#include "retail/services/session_expiry.h"
#include "screens/dashboard_module.h"
#include "screens/login.h"
#include "services/books_server.h"
#include "services/token_check_service.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using books::Answer;

// Given both to the backend and to the till's secure store, so the till counts as signed in until
// a test revokes it or replaces the answer.
const QString kCredential = QStringLiteral("Bearer t1");
const QString kUnauthenticated = QStringLiteral(R"({"message":"Unauthenticated."})");

// A signed-in till on the books stand-in, with a register screen on the root navigator and the
// sign-out hooks the entry registers. The session-ended dialog is a fake that records what it
// was asked to show and what the till looked like then; it closes after `dialogOpenFor`.
class TokenCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend must be running before its address is stored below. A fatal failure here or
        // at the token makes the test framework skip the test body.
        ASSERT_NE(backend.start(), 0);
        backend.addCredential(kCredential, {1});
        kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, backend.baseUrl()));
        ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(kCredential)));

        Navigator& nav = navigatorKey();
        nav.attach(&host);
        // Turns the route's banner argument into the login's text. Without that argument the text
        // is empty, which is how the tests tell a sign-out explained by the dialog from one
        // explained by a banner.
        nav.registerRoute(Login::kRoute, [](const QVariantMap& args) {
            return new Login(false, args.value(QStringLiteral("banner")).toString());
        });
        SessionExpiry::setSignOutHook(&CommonFunctions::signOut);
        SessionExpiry::setSignInHook([](const QString& banner) { Login::openAsOnlyRoute(banner); });
        // The lambda keeps a pointer to this fixture, so it must not be called once the fixture is
        // gone.
        TokenCheckService::setSessionEndedPresenter(
            [this](SessionEndedDialogSpec spec) { return present(this, spec); });
    }

    // The service is one instance for the process. Left running, its timer would tick into the
    // next test, after this backend and host are destroyed.
    void TearDown() override { TokenCheckService::instance().stop(); }

    // Gives the navigator a current screen. Without one the session-ended dialog is skipped, as
    // the test with no screen shows.
    void showRegister()
    {
        navigatorKey().push([] { return new QLabel(QStringLiteral("register")); });
    }

    void putCartAndUser()
    {
        // The cart reads its rows from this preference, so storing two rows is enough for it to
        // count 2.
        kbtest::wait(kbtest::prefs().setString(
            QStringLiteral("products"), QStringLiteral(R"([{"product_sr_no":1},{"product_sr_no":2}])")));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("username"), QStringLiteral("ann")));
        ASSERT_EQ(LegacyCart::instance().itemCount(), 2);
    }

    // A snapshot taken when the dialog is asked for. By the time a test can look, the sign-in
    // screen is open, and the stores no longer tell what was done before the dialog and what after
    // it.
    struct Shown {
        SessionEndedDialogSpec spec;
        int cartItems;
        bool tokenStored;
        bool signedOut;
    };

    // A static function with parameters, because a coroutine copies its parameters into its own
    // frame, while the captures of a lambda coroutine would die with the lambda. The fixture
    // itself is still just pointed to and must outlive the wait.
    static QCoro::Task<int> present(TokenCheck* self, SessionEndedDialogSpec spec)
    {
        self->shown.append({spec, LegacyCart::instance().itemCount(),
                            kbtest::secureStore().values.contains(SecureAuthHelper::kTokenKey),
                            kbtest::prefs().getBool(LastActiveRecorder::kIsLogoutKey).value_or(false)});
        // With the default of zero the dialog closes at once and the test need not move the clock.
        // Otherwise the sign-out stays open until the test advances by this length.
        if (self->dialogOpenFor.count() > 0) {
            co_await platform::clock().sleep(self->dialogOpenFor);
        }
        co_return 0;
    }

    // The next tick of the 12 s check; waits until its request reached the stand-in.
    void tickAndAwaitRequest(int nth)
    {
        // `nth` is the total number of requests since the test began, not the number to add. The
        // service must have been started, and the step is one full interval.
        kbtest::clock().advance(TokenCheckService::kInterval);
        ASSERT_TRUE(kbtest::waitUntil([&] { return requests() >= nth; }));
    }

    int requests() const { return static_cast<int>(backend.exchanges(TokenCheckService::kPath).size()); }

    // Needs the original token and a logout flag that is absent, not merely false; the fixture
    // does not write that flag. After a newer token is saved this is false even though someone is
    // signed in, so such a test checks the parts itself.
    bool signedIn() const
    {
        return kbtest::secureStore().values.value(SecureAuthHelper::kTokenKey) == kCredential &&
               !kbtest::prefs().contains(LastActiveRecorder::kIsLogoutKey);
    }

    bool onlySignIn() const
    {
        // The depth is checked too, since a login pushed on top of the register would still leave
        // the old screen reachable.
        return navigatorKey().depth() == 1 &&
               qobject_cast<Login*>(navigatorKey().currentScreen()) != nullptr;
    }

    // Counts delete calls rather than looking at the store: two sign-outs leave the same empty
    // store as one, and just the call count tells them apart.
    int tokenRemovals() const
    {
        return static_cast<int>(
            kbtest::secureStore().calls.count(QStringLiteral("remove:") + SecureAuthHelper::kTokenKey));
    }

    books::BooksBackend backend;
    QStackedWidget host;
    QList<Shown> shown;
    std::chrono::milliseconds dialogOpenFor{0};
};

TEST_F(TokenCheck, AsksEvery12SecondsWithTheStoredTokenOnly)
{
    showRegister();
    TokenCheckService& check = TokenCheckService::instance();
    check.start();
    // A second start() must neither add a timer nor restart the wait. With two timers the count of
    // 1 after the first tick would be 2.
    check.start(); // a home rebuilt: still one timer
    EXPECT_EQ(kbtest::logs().count(QStringLiteral("[TOKEN_CHECK] Started (interval: 12s)")), 1);

    // 11999 ms gives nothing and one more millisecond gives the request, which pins the first
    // check to exactly 12 s after start, not at start.
    kbtest::clock().advance(11999ms);
    kbtest::processEvents();
    EXPECT_EQ(requests(), 0) << "the first check is 12 s after start";
    kbtest::clock().advance(1ms);
    ASSERT_TRUE(kbtest::waitUntil([&] { return kbtest::logged(QStringLiteral("[TOKEN_CHECK] Token valid (200)")); }));
    ASSERT_EQ(requests(), 1);

    const books::Exchange e = backend.exchanges(TokenCheckService::kPath).first();
    EXPECT_EQ(e.method, "GET");
    EXPECT_EQ(e.header("Accept"), "application/json");
    EXPECT_EQ(e.header("Authorization"), kCredential.toUtf8());
    // The check asks about the token alone, so it must not carry the business, location or device
    // headers, nor a content type on a request without a body.
    for (const char* other : {"Content-Type", "X-Books-Business", "X-Till-Location", "X-Device-Name"}) {
        EXPECT_FALSE(e.header(other)) << other;
    }

    tickAndAwaitRequest(2);
    check.stop();
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[TOKEN_CHECK] Stopped")));
    // Sixty seconds would hold five more ticks if the timer were still alive. The wait on a
    // condition that is always false then gives a stray request 100 ms to arrive before the count
    // is read.
    kbtest::clock().advance(60s);
    kbtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(requests(), 2);
    EXPECT_TRUE(signedIn());
}

// The inner block is the point: the service runs from the home's construction and must have
// stopped once its destructor has run.
TEST_F(TokenCheck, TheHomeStartsItWhileOpen)
{
    {
        DashboardModule home;
        EXPECT_TRUE(TokenCheckService::instance().isRunning());
    }
    EXPECT_FALSE(TokenCheckService::instance().isRunning());
}

struct FailureCase {
    const char* name;
    Answer answer;
    // Set for the answer that comes too late, where the test has to move the clock to the timeout
    // itself.
    bool advancePastTimeout;
    const char* line; // exact, or the beginning when it ends in "…"
};

class NonSessionFailure : public TokenCheck, public ::testing::WithParamInterface<FailureCase> {};

// Shared by failures that say nothing about the token. One lost tick must cost nothing: no dialog,
// no sign-out, the timer still running and the service free, so that the next tick can ask again.
TEST_P(NonSessionFailure, LeavesTheTillSignedInAndLogsTheKind)
{
    const FailureCase& c = GetParam();
    showRegister();
    backend.setAnswer(TokenCheckService::kPath, c.answer);
    TokenCheckService::instance().start();
    tickAndAwaitRequest(1);
    if (c.advancePastTimeout) {
        // One millisecond before the timeout nothing may be logged yet; the next millisecond must
        // produce the timeout line. Together the steps are shorter than the interval, so no second
        // tick mixes in.
        kbtest::clock().advance(TokenCheckService::kTimeout - 1ms);
        kbtest::processEvents();
        EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("Non-401")));
        kbtest::clock().advance(1ms);
    }
    const QString line = QString::fromUtf8(c.line);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // The ellipsis is a single UTF-16 unit once decoded, so chopping one character leaves the
        // fixed beginning of the line.
        return line.endsWith(QStringLiteral("…")) ? kbtest::loggedContaining(line.chopped(1))
                                                   : kbtest::logged(line);
    }));
    EXPECT_TRUE(signedIn());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(onlySignIn());
    EXPECT_TRUE(TokenCheckService::instance().isRunning());
    EXPECT_FALSE(TokenCheckService::instance().isBusy());
}

// The answer held back for 20000 ms is a 200, so the logged error can come only from the timeout.
// For the dropped connection just the beginning of the line is compared, as the rest depends on
// the network layer's wording.
INSTANTIATE_TEST_SUITE_P(
    Table, NonSessionFailure,
    ::testing::Values(
        FailureCase{"Forbidden", Answer::json(403, QJsonObject{}), false,
                    "[TOKEN_CHECK] Non-401 error (HTTP 403) — skipping tick"},
        FailureCase{"ServerError", Answer::text(500, "oops", "text/plain"), false,
                    "[TOKEN_CHECK] Non-401 error (HTTP 500) — skipping tick"},
        FailureCase{"SlowerThan8s", Answer::json(200, QJsonObject{}).after(20000), true,
                    "[TOKEN_CHECK] Non-401 error (timeout) — skipping tick"},
        FailureCase{"Dropped", Answer::dropped(), false,
                    "[TOKEN_CHECK] Non-401 error (connection error: …"}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the whole path: 401, timer stopped, cart and token removed, dialog, sign-in. The sign-in
// screen comes last, so waiting for it means that the earlier steps are done.
TEST_F(TokenCheck, A401ForTheHeldTokenSignsOutOnceThenOnlySignInRemains)
{
    showRegister();
    putCartAndUser();
    backend.revokeCredential(kCredential); // signed in on another device
    TokenCheckService::instance().start();
    tickAndAwaitRequest(1);
    ASSERT_TRUE(kbtest::waitUntil([&] { return onlySignIn(); }));

    ASSERT_EQ(shown.size(), 1);
    const Shown& s = shown.first();
    EXPECT_EQ(s.cartItems, 0) << "the cart is emptied before the dialog";
    EXPECT_FALSE(s.tokenStored);
    EXPECT_TRUE(s.signedOut);
    EXPECT_EQ(s.spec.title, QStringLiteral("Session Terminated"));
    EXPECT_EQ(s.spec.message,
              QStringLiteral("Your session has been ended because this account was signed in on "
                             "another device."));
    EXPECT_EQ(s.spec.note, QStringLiteral("If this wasn't you, we recommend changing your password "
                                          "immediately to secure your account."));
    EXPECT_EQ(s.spec.button, QStringLiteral("Sign In Again"));
    EXPECT_FALSE(s.spec.dismissOnTapOutside);

    // The banner is empty because the dialog has already given the reason.
    EXPECT_EQ(qobject_cast<Login*>(navigatorKey().currentScreen())->banner(), QString());
    EXPECT_FALSE(kbtest::prefs().contains(QStringLiteral("username")));
    EXPECT_EQ(tokenRemovals(), 1);
    const QStringList lines = kbtest::logs();
    const qsizetype unauthorized =
        lines.indexOf(QStringLiteral("[TOKEN_CHECK] 401 — token invalidated, logging out..."));
    ASSERT_GE(unauthorized, 0);
    // A missing "Stopped" line gives index -1 and fails here as well, since the other index is
    // known to be zero or more.
    EXPECT_GT(lines.indexOf(QStringLiteral("[TOKEN_CHECK] Stopped")), unauthorized);
    EXPECT_FALSE(TokenCheckService::instance().isRunning());
    EXPECT_FALSE(SessionExpiry::signOutRunning());
}

// With no screen there is nothing to show a dialog over, so sign-in opens directly. The body is an
// empty object without the usual message, so the status alone must decide.
TEST_F(TokenCheck, A401WithNoScreenOpensSignInAtOnceWhateverItsBody)
{
    backend.setAnswer(TokenCheckService::kPath, Answer::json(401, QJsonObject{}));
    TokenCheckService::instance().start();
    tickAndAwaitRequest(1);
    ASSERT_TRUE(kbtest::waitUntil([&] { return onlySignIn(); }));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(tokenRemovals(), 1);
}

TEST_F(TokenCheck, A401ForATokenReplacedMeanwhileEndsNothing)
{
    showRegister();
    // The answer is held back by 300 ms, which leaves time to store a new token after the request
    // has left with the old one.
    backend.setAnswer(TokenCheckService::kPath,
                      Answer::text(401, kUnauthenticated.toUtf8(), "application/json").after(300));
    TokenCheckService::instance().start();
    tickAndAwaitRequest(1);
    // A new sign-in while the check is on its way.
    const QString newer = QStringLiteral("Bearer t2");
    // Replaces the token while the request is in flight. The 401 that follows speaks of "Bearer
    // t1" while the till holds "Bearer t2", and acting on it would throw out the person who has
    // just signed in.
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(newer)));
    ASSERT_TRUE(kbtest::waitUntil(
        [] { return kbtest::loggedContaining(QStringLiteral("[TOKEN_CHECK] 401 for a token no longer held")); }));

    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(tokenRemovals(), 0);
    EXPECT_EQ(kbtest::secureStore().values.value(SecureAuthHelper::kTokenKey), newer);
    EXPECT_FALSE(onlySignIn());
    EXPECT_TRUE(TokenCheckService::instance().isRunning());
}

TEST_F(TokenCheck, ABooks401WhileTheDialogIsOpenAddsNoSecondSignOut)
{
    showRegister();
    dialogOpenFor = 10s;
    backend.revokeCredential(kCredential);
    TokenCheckService::instance().start();
    tickAndAwaitRequest(1);
    // A recorded dialog means that the token is already removed but the sign-out is not over,
    // because the dialog stays open for 10 s of the test's clock.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_TRUE(SessionExpiry::signOutRunning());

    // The books client hears the same news while the dialog is up, with the token it carried.
    kbtest::wait(SessionExpiry::report(kUnauthenticated, 401, kCredential));
    kbtest::clock().advance(dialogOpenFor);
    ASSERT_TRUE(kbtest::waitUntil([&] { return onlySignIn(); }));

    // A second sign-out would show up as another dialog, another token removal or the books
    // client's banner on the login.
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(tokenRemovals(), 1);
    EXPECT_EQ(qobject_cast<Login*>(navigatorKey().currentScreen())->banner(), QString());
    EXPECT_FALSE(SessionExpiry::signOutRunning());
}

QCoro::Task<void> slowBooksSignOut()
{
    // The delay comes before the sign-out proper, so the token is still stored when the check
    // ticks at 12 s. That no request goes out then is due to the running sign-out, not to a
    // missing token.
    co_await platform::clock().sleep(30s);
    co_await CommonFunctions::logoutFunc(false);
}

TEST_F(TokenCheck, ATickDuringTheBooksClientsSignOutSendsNothing)
{
    showRegister();
    SessionExpiry::setSignOutHook(&slowBooksSignOut);
    backend.revokeCredential(kCredential);
    const auto books = RetailApi::instance().warranties(); // its 401 starts the sign-out
    (void)books;
    ASSERT_TRUE(kbtest::waitUntil([] { return SessionExpiry::signOutRunning(); }));

    TokenCheckService::instance().start();
    kbtest::clock().advance(TokenCheckService::kInterval);
    kbtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(requests(), 0);

    // Takes the clock past the 30 s delay so that the sign-out can finish. This time the banner is
    // the books client's own and there is no dialog, since the check took no part.
    kbtest::clock().advance(30s);
    ASSERT_TRUE(kbtest::waitUntil([&] { return onlySignIn() && !SessionExpiry::signOutRunning(); }));
    EXPECT_EQ(qobject_cast<Login*>(navigatorKey().currentScreen())->banner(), SessionExpiry::kBanner);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(tokenRemovals(), 1);
}

// A keychain that takes its time to answer reads (on the test's clock).
class SlowKeychain final : public SecureStore {
public:
    explicit SlowKeychain(MemorySecureStore& inner) : m_inner(inner) {}
    QCoro::Task<SecureStoreResult> read(const QString& key) override
    {
        // Copied before the first suspension: the caller's string behind the reference may be gone
        // by the time the 15 s have passed.
        const QString k = key;
        co_await platform::clock().sleep(std::chrono::seconds(15));
        const SecureStoreResult r = co_await m_inner.read(k);
        co_return r;
    }
    QCoro::Task<SecureStoreResult> write(const QString& key, const QString& value) override
    {
        // Writes and deletes pass straight through, so a test is slowed in its reads alone.
        return m_inner.write(key, value);
    }
    QCoro::Task<SecureStoreResult> remove(const QString& key) override { return m_inner.remove(key); }

private:
    // Not owned; the store behind it must outlive this wrapper.
    MemorySecureStore& m_inner;
};

TEST_F(TokenCheck, ATickDuringASlowCheckSendsNothing)
{
    showRegister();
    // Put in place after SetUp has saved the token, so the delay touches only what the test does
    // from here on.
    platform::registry().secureStore = std::make_shared<SlowKeychain>(kbtest::secureStore());
    TokenCheckService::instance().start();
    kbtest::clock().advance(12s); // first tick: the keychain answers at 27 s
    EXPECT_TRUE(TokenCheckService::instance().isBusy());
    kbtest::clock().advance(12s); // second tick, skipped
    // The clock now stands at 12 + 12 + 3 = 27 s, when the first read ends. Had the tick at 24 s
    // begun a read of its own, that one would stay open until 39 s.
    kbtest::clock().advance(3s);
    ASSERT_TRUE(kbtest::waitUntil([] { return kbtest::logged(QStringLiteral("[TOKEN_CHECK] Token valid (200)")); }));
    EXPECT_EQ(requests(), 1);
    EXPECT_FALSE(TokenCheckService::instance().isBusy());
}

TEST_F(TokenCheck, WithoutATokenNothingIsSent)
{
    showRegister();
    // The service is started with nothing to send. The tick must end without a request and leave
    // the service free, or the token saved further down would not be picked up by the next tick.
    kbtest::wait(SecureAuthHelper::clearToken());
    TokenCheckService::instance().start();
    kbtest::clock().advance(12s);
    kbtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(requests(), 0);
    EXPECT_FALSE(TokenCheckService::instance().isBusy());

    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(kCredential))); // signed in again
    tickAndAwaitRequest(1);
}

TEST_F(TokenCheck, NeverSendsTheTokenInTheClearBeyondThisComputer)
{
    showRegister();
    // Not a loopback address to the rule, yet on this computer should a request ever leave.
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey,
                                           QStringLiteral("http://0.0.0.0:9/connector/api/")));
    TokenCheckService::instance().start();
    kbtest::clock().advance(12s);
    // Looked for without waiting, as the address is refused before a request is made. The count of
    // zero in flight confirms that nothing reached the network layer.
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[TOKEN_CHECK] Non-401 error (the books server address must use https) — skipping tick")));
    EXPECT_EQ(PooledHttp::instance().inFlightCount(), 0);
    EXPECT_TRUE(signedIn());
}

// By default the dialog kit shows it over the window of the current screen.
TEST_F(TokenCheck, TheKitDialogWaitsForItsButton)
{
    host.resize(800, 600);
    // The host has to be visible here, because the real dialog is laid over its window and
    // receives mouse clicks.
    host.show();
    showRegister();
    // Clearing the presenter takes away the fixture's fake and brings back the kit's own dialog.
    TokenCheckService::setSessionEndedPresenter(nullptr);
    backend.revokeCredential(kCredential);
    TokenCheckService::instance().start();
    tickAndAwaitRequest(1);
    OverlayLayer* layer = OverlayLayer::of(&host);
    ASSERT_TRUE(kbtest::waitUntil([&] { return layer->top() != nullptr; }));
    ModalRoute* route = layer->top();
    EXPECT_EQ(route->window(), &host);
    EXPECT_FALSE(route->isDismissible());
    auto* title = route->findChild<ThemedLabel*>(QStringLiteral("kb_service_dialog_title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->styledText(), QStringLiteral("Session Terminated"));

    // The route covers the whole 800 by 600 window, so a point 2 pixels from its corner lies
    // outside the dialog box in it.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, 2));
    kbtest::processEvents();
    // Compared with the same pointer, so a dialog that was closed and opened again would fail too.
    ASSERT_EQ(layer->top(), route) << "a tap outside does not close it";
    EXPECT_FALSE(onlySignIn());
    EXPECT_TRUE(SessionExpiry::signOutRunning());

    auto* button = route->findChild<KitButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Sign In Again"));
    // The sign-out has been waiting for this button; its click closes the dialog and lets the
    // sign-in screen open.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return onlySignIn(); }));
    EXPECT_FALSE(SessionExpiry::signOutRunning());
    EXPECT_EQ(layer->top(), nullptr);
}

} // namespace
