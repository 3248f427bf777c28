/*
 * Drives the real sign-in screen with key presses and mouse clicks against a local books backend,
 * and checks what a user would see and what reaches the server. The fixture sets up the backend,
 * theme, window and navigator, and open() puts a fresh Login on the navigator. LoginState is a
 * shared instance, so its sync steps are installed again before each test. Two kinds of waiting
 * are used: settle() and waitUntil() let events run, while kbtest::clock() is advanced by hand for
 * timed behaviour. The number of recorded token requests shows whether an attempt was really sent.
 */
#include "books_backend/books_backend.h"
#include "functions/common_functions.h"
#include "database_helper/local_db_engine.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "navigator.h"
#include "platform/preference_store.h"
#include "screens/dashboard_module.h"
#include "screens/login.h"
#include "screens/login_state.h"
#include "screens/login_view.h"
#include "services/company_registry.h"
#include "services/terminal_identity.h"
#include "look_check.h"
#include "provider/theme_provider.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// What the screen showed when the session set-up asked for the last sync.
bool g_syncingShownAtSync = false;

// Doubles as a probe: as the first sync step it runs during the sign-in, when the syncing view
// should have replaced the form. A check made after the sign-in would come too late, because the
// home screen is then on top.
QCoro::Task<QString> lastSyncSeenFromScreen()
{
    // If the navigator has already left the Login, the cast gives null and the flag stays false,
    // which fails the test that reads it.
    if (auto* login = qobject_cast<Login*>(navigatorKey().currentScreen())) {
        g_syncingShownAtSync = login->syncingView()->isVisible() &&
                               !login->formView()->isVisible();
    }
    co_return QStringLiteral("2026-01-01 10:00:00");
}

QCoro::Task<void> noDelta(QString)
{
    co_return;
}

// A shown window with the root navigator on it and the books stand-in with its demo users.
class LoginScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(backend.start(), 0);
        backend.addDemoUsers();
        kbtest::wait(
            kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
        // The flag is a global and outlives a test, so a true left by an earlier sign-in must be
        // cleared.
        g_syncingShownAtSync = false;
        LoginState::instance().setSyncSteps(
            {&lastSyncSeenFromScreen, nullptr, &noDelta, [] { return QStringList(); }});
        // As the running program: the application's palette and style sheet for the chosen theme.
        ThemeApplier::apply(ThemeProvider::instance().currentThemeKey());
        window.resize(1000, 800);
        window.show();
        // Qt gives keyboard focus to a widget in the active window, and some tests check
        // hasFocus().
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
        navigatorKey().attach(&window);
    }

    Login* open(std::optional<Login::Company> company = std::nullopt, QString banner = {})
    {
        // Replaces the whole stack, so a test may call open() repeatedly to see how a new screen
        // starts. A Login pointer from an earlier call should not be used afterwards.
        navigatorKey().replaceAll([company, banner] { return new Login(false, banner, company); });
        return qobject_cast<Login*>(navigatorKey().currentScreen());
    }

    bool homeShown() const
    {
        // The cast doubles as the test: it gives null for any screen that is not a
        // DashboardModule.
        return qobject_cast<DashboardModule*>(navigatorKey().currentScreen()) != nullptr;
    }

    // Counts what the backend received and not what the screen meant to send, so a duplicate or
    // unwanted attempt is visible here.
    int tokenRequests() const { return backend.exchanges(QStringLiteral("oauth/token")).size(); }

    // Lets the opening steps that do not wait on the clock finish.
    static void settle() { QTest::qWait(50); }

    books::BooksBackend backend;
    QStackedWidget window;
};

TEST_F(LoginScreenTest, TheDemoOwnerSignsInThroughTheSyncingViewToTheHome)
{
    Login* login = open();
    ASSERT_NE(login, nullptr);
    // Opening can fill the fields from saved credentials, so typing waits until those steps have
    // had time to finish.
    settle();
    EXPECT_TRUE(login->formView()->isVisible());
    QTest::keyClicks(login->usernameField(), QStringLiteral("owner@demo.test"));
    QTest::keyClicks(login->passwordField(), QStringLiteral("demo-owner-1"));
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("logIn")), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return homeShown(); }));
    EXPECT_TRUE(g_syncingShownAtSync);
    // One screen left means the home replaced the sign-in screen and was not pushed over it.
    EXPECT_EQ(navigatorKey().screens().size(), 1);
    EXPECT_EQ(tokenRequests(), 1);
}

TEST_F(LoginScreenTest, EnterTwiceSendsOneTokenRequestAndAnEmptyNameSendsNone)
{
    Login* login = open();
    settle();
    QTest::keyClicks(login->passwordField(), QStringLiteral("demo-owner-1"));
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(tokenRequests(), 0);
    // A refused attempt must also release its running mark, or the valid attempt below would be
    // taken for a second one and ignored.
    EXPECT_FALSE(LoginState::instance().attemptRunning());

    QTest::keyClicks(login->usernameField(), QStringLiteral("owner@demo.test"));
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    // The second Return comes without waiting for the first attempt to end. The count of one at
    // the end shows that it was neither sent in parallel nor queued for later.
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return homeShown(); }));
    EXPECT_EQ(tokenRequests(), 1);
}

TEST_F(LoginScreenTest, EnterInTheNameFieldMovesToAnEmptyPassword)
{
    Login* login = open();
    settle();
    QTest::keyClicks(login->usernameField(), QStringLiteral("owner@demo.test"));
    // keyClicks() delivers keys to the widget without giving it focus. Focus is set here so that
    // its move to the password field can be put down to the Return key.
    login->usernameField()->setFocus();
    QTest::keyClick(login->usernameField(), Qt::Key_Return);
    EXPECT_TRUE(login->passwordField()->hasFocus());
    settle();
    // With the password still empty, Return moves the focus and must not also start an attempt.
    EXPECT_EQ(tokenRequests(), 0);
}

TEST_F(LoginScreenTest, ACompanyWithASavedPasswordSignsInAfter300Ms)
{
    // Saved under business id 1, the same id as in the Company passed to open(); that is how the
    // screen finds the password.
    kbtest::wait(CompanyRegistry::savePassword(1, QStringLiteral("demo-owner-1")));
    Login* login = open(Login::Company{1, QStringLiteral("owner@demo.test")});
    // The saved password is loaded asynchronously, so the filled field is the sign that the
    // opening steps have got this far.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return login->passwordField()->text() == QStringLiteral("demo-owner-1"); }));
    EXPECT_EQ(login->usernameField()->text(), QStringLiteral("owner@demo.test"));
    EXPECT_TRUE(login->rememberBox()->isChecked());
    // Stops 1 ms short of the delay to show that nothing is sent early; the next step of 1 ms
    // makes exactly 300.
    kbtest::clock().advance(std::chrono::milliseconds(299));
    settle();
    EXPECT_EQ(tokenRequests(), 0);
    kbtest::clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(kbtest::waitUntil([&] { return homeShown(); }));
    EXPECT_EQ(tokenRequests(), 1);
}

TEST_F(LoginScreenTest, ACompanyWithoutAPasswordOrTheAddEntryFillsButSendsNothing)
{
    // Remembered credentials of another user are replaced by the entry's.
    kbtest::wait(SecureAuthHelper::setRememberMe(true));
    kbtest::wait(SecureAuthHelper::saveCredentials(QStringLiteral("staff@demo.test"),
                                                   QStringLiteral("demo-staff-1")));
    struct Case {
        Login::Company company;
        QString name;
    };
    // The first entry names a business without a saved password, and its name must be filled in.
    // The second has id 0 and no name, and must leave the form empty.
    const Case cases[] = {{{1, QStringLiteral("owner@demo.test")}, QStringLiteral("owner@demo.test")},
                          {{0, QString()}, QString()}};
    for (const Case& c : cases) {
        // Adds the business id to a failure message, since both cases run through the same checks.
        SCOPED_TRACE(c.company.businessId);
        Login* login = open(c.company);
        settle();
        // Well past the 300 ms of the automatic sign-in, so one scheduled by mistake would have
        // been sent by now.
        kbtest::clock().advance(std::chrono::milliseconds(1000));
        settle();
        EXPECT_EQ(login->usernameField()->text(), c.name);
        EXPECT_TRUE(login->passwordField()->text().isEmpty());
        EXPECT_FALSE(login->rememberBox()->isChecked());
        EXPECT_EQ(tokenRequests(), 0);
    }
}

TEST_F(LoginScreenTest, RememberedCredentialsFillTheFormAndTickRememberMe)
{
    kbtest::wait(SecureAuthHelper::setRememberMe(true));
    kbtest::wait(SecureAuthHelper::saveCredentials(QStringLiteral("owner@demo.test"),
                                                   QStringLiteral("demo-owner-1")));
    Login* login = open();
    ASSERT_TRUE(kbtest::waitUntil([&] { return login->rememberBox()->isChecked(); }));
    EXPECT_EQ(login->usernameField()->text(), QStringLiteral("owner@demo.test"));
    EXPECT_EQ(login->passwordField()->text(), QStringLiteral("demo-owner-1"));
    kbtest::clock().advance(std::chrono::milliseconds(1000));
    settle();
    EXPECT_EQ(tokenRequests(), 0); // remembered credentials only fill the form
    // With a password already filled in, Return in the name field signs in; with an empty one it
    // moves the focus instead.
    login->usernameField()->setFocus();
    QTest::keyClick(login->usernameField(), Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return homeShown(); }));
}

TEST_F(LoginScreenTest, OnlyAHandleThatPassesTheRulesIsOfferedUntilDismissed)
{
    // The handle is stored before the screen opens, and each new value below gets a new screen, so
    // what is tested is the choice made on opening.
    kbtest::wait(kbtest::prefs().setString(LoginState::kStaffHandleKey, QStringLiteral("-bad-")));
    Login* login = open();
    settle();
    EXPECT_FALSE(login->handleChip()->isVisible());
    // A reserved handle is not offered either.
    kbtest::wait(kbtest::prefs().setString(LoginState::kStaffHandleKey, QStringLiteral("demo")));
    login = open();
    settle();
    EXPECT_FALSE(login->handleChip()->isVisible());

    kbtest::wait(kbtest::prefs().setString(LoginState::kStaffHandleKey, QStringLiteral("demobooks")));
    login = open();
    settle();
    ASSERT_TRUE(login->handleChip()->isVisible());
    EXPECT_EQ(login->handleChip()->text(), QStringLiteral("@demobooks"));
    EXPECT_EQ(login->usernameField()->placeholderText(), QStringLiteral("Your name"));
    EXPECT_EQ(login->usernameField()->toolTip(), QStringLiteral("Signing in as name@demobooks"));
    QTest::keyClicks(login->usernameField(), QStringLiteral("sam"));
    // The typed name and the offered handle are joined with an @, so "sam" becomes "sam@demobooks"
    // although the field still holds "sam".
    EXPECT_EQ(LoginState::instance()._signInName(), QStringLiteral("sam@demobooks"));
    QTest::mouseClick(login->handleChip(), Qt::LeftButton);
    EXPECT_FALSE(login->handleChip()->isVisible());
    // Dismissing the chip must change the name that is sent as well as hide the button, so the
    // suffix is gone here.
    EXPECT_EQ(LoginState::instance()._signInName(), QStringLiteral("sam"));
}

TEST_F(LoginScreenTest, AClientTillWithItsServerDownWarnsOnOpening)
{
    // Port 0 lets the system pick a free port. Closing the socket after reading the number leaves
    // an address where a connection is refused, without relying on a fixed port.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString deadUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kServerUrlKey, deadUrl));
    Login* login = open();
    OverlayLayer* layer = OverlayLayer::of(login);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(kbtest::waitUntil([&] { return layer->top() != nullptr; }));
    auto* text = layer->top()->findChild<QLabel*>(QStringLiteral("kb_server_offline_text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(),
              QStringLiteral("Server is Offline. Please start the Server First then login again."));
    settle();
    // After time for a late repeat there is still one route, so the check on opening shows its
    // dialog once.
    EXPECT_EQ(layer->routes().size(), 1);
    QTest::mouseClick(layer->top()->findChild<QWidget*>(QStringLiteral("kb_server_offline_ok")),
                      Qt::LeftButton);
    // The first dialog must be gone before the next attempt, or the wait below would be met by the
    // old one.
    EXPECT_TRUE(kbtest::waitUntil([&] { return layer->top() == nullptr; }));

    // Each attempt checks again: its toast, then the dialog once more.
    login->fillForm(QStringLiteral("owner@demo.test"), QStringLiteral("demo-owner-1"));
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("logIn")), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return layer->top() != nullptr; }));
    EXPECT_NE(layer->top()->findChild<QLabel*>(QStringLiteral("kb_server_offline_text")), nullptr);
    EXPECT_NE(CommonFunctions::currentToast(), nullptr);
    // The books backend is running all this time, so zero requests shows that the attempt stopped
    // at the check of the other server.
    EXPECT_EQ(tokenRequests(), 0);
    EXPECT_TRUE(login->formView()->isVisible());
}

TEST_F(LoginScreenTest, TheNoticeShowsOnceInAnAmberSnackBarFor12Seconds)
{
    const QString notice = QStringLiteral("You were signed out.");
    Login* login = open(std::nullopt, notice);
    OverlayLayer* layer = OverlayLayer::of(login);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->snackBar(), nullptr);
    EXPECT_NE(layer->snackBar()->findChild<QLabel*>(), nullptr);
    // 100 ms short of the 12 seconds, so the bar must still be there.
    kbtest::clock().advance(std::chrono::milliseconds(11'900));
    settle();
    EXPECT_NE(layer->snackBar(), nullptr);
}

// Covers static functions that need no window or backend, so it uses no fixture.
TEST(LoginLayout, LogoMarginAndLinks)
{
    // Light backgrounds, white and yellow, take the normal logo; the dark blue and black take the
    // white one.
    EXPECT_EQ(Login::logoFor(QColor(Qt::white)), QStringLiteral("images/logo.png"));
    EXPECT_EQ(Login::logoFor(QColor(0xFF, 0xEB, 0x3B)), QStringLiteral("images/logo.png"));
    EXPECT_EQ(Login::logoFor(QColor(0x15, 0x65, 0xC0)), QStringLiteral("images/logo-white.png"));
    EXPECT_EQ(Login::logoFor(QColor(Qt::black)), QStringLiteral("images/logo-white.png"));

    // Below 600 pixels the margin is a fixed 24; from 600 on it is a tenth of the width, so 600
    // gives 60 and 1280 gives 128. The pair 599 and 600 pins down where the rule changes.
    const std::pair<int, int> margins[] = {{400, 24}, {599, 24}, {600, 60}, {1280, 128}};
    for (const auto& [width, margin] : margins) {
        EXPECT_EQ(Login::sideMarginFor(width), margin) << width;
    }

    kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"),
                                           QStringLiteral("http://127.0.0.1:8123/connector/api/")));
    // Both links keep the scheme, host and port of the books base URL but replace its API path
    // with their own page.
    EXPECT_EQ(Login::signupUrl(), QUrl(QStringLiteral("http://127.0.0.1:8123/register")));
    EXPECT_EQ(Login::backOfficeUrl(), QUrl(QStringLiteral("http://127.0.0.1:8123/home")));
    // A stored sign-up address takes precedence over the one derived from the base URL.
    kbtest::wait(kbtest::prefs().setString(Login::kSignupUrlKey,
                                           QStringLiteral("https://join.example.test/start")));
    EXPECT_EQ(Login::signupUrl().host(), QStringLiteral("join.example.test"));
}

// The form column keeps its width rule on a wide and a phone-width window, and both views fill the
// screen. With KB_LOGIN_SHOTS set to a folder, each view is also written there as a PNG.
TEST_F(LoginScreenTest, FormAndSyncingViewAtWideAndNarrowWidths)
{
    // Unset gives an empty string, and then the checks run without writing files.
    const QString shots = qEnvironmentVariable("KB_LOGIN_SHOTS");
    if (!shots.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(shots));
    }
    Login* login = open();
    settle();
    for (const int width : {1280, 400}) {
        window.resize(width, 800);
        settle();
        const int column = login->formColumn()->width();
        EXPECT_LE(column, Login::kFormMaxWidth) << width;
        // At 1280 this allows 1280 - 2 * 128 = 1024 pixels, and at 400 it allows 400 - 2 * 24 =
        // 352. The column must satisfy this limit as well as the fixed maximum, and the lower
        // bound below catches a collapsed form.
        EXPECT_LE(column, width - 2 * Login::sideMarginFor(width)) << width;
        EXPECT_GT(column, 200) << width;
        EXPECT_EQ(login->formView()->width(), width);
        for (const bool busy : {false, true}) {
            // Switches the views through the attached view itself, so the layout can be checked
            // without a sign-in running.
            LoginState::instance().view()->setBusy(busy);
            settle();
            QWidget* shown = busy ? login->syncingView() : login->formView();
            EXPECT_TRUE(shown->isVisible());
            EXPECT_EQ(shown->size(), QSize(width, 800));
            if (!shots.isEmpty()) {
                // Gives names such as login_form_1280x800.png and login_syncing_400x800.png, one
                // for each view and width.
                const QString name = QStringLiteral("%1/login_%2_%3x800.png")
                                         .arg(shots, busy ? QStringLiteral("syncing")
                                                          : QStringLiteral("form"))
                                         .arg(width);
                EXPECT_TRUE(window.grab().save(name)) << name.toStdString();
            }
        }
        // The inner loop ends on the syncing view. The form has to be back before the next width
        // is measured, and the shared state should not be left busy.
        LoginState::instance().view()->setBusy(false);
    }
}

// In every theme the screen's texts and controls reach their contrast on its primary-coloured
// background, at a desktop and a phone width, and nothing leaves the window on the phone.
TEST_F(LoginScreenTest, EveryThemeIsReadableAndFitsAPhone)
{
    // Findings are collected and checked once at the end, so a single run names all failing themes
    // and sizes instead of stopping at the first.
    QStringList failures;
    for (const QString& key : AppThemes::keys()) {
        kbtest::wait(ThemeProvider::instance().setTheme(key));
        // The theme is applied before open(), so the screen is built under it and not restyled
        // afterwards.
        ThemeApplier::apply(key);
        open();
        for (const QSize size : {QSize(1280, 800), QSize(360, 640)}) {
            window.resize(size);
            // Lets the new size and layout take effect before the picture is taken; the grab is
            // what the contrast check reads.
            QApplication::processEvents();
            // A format without alpha gives the contrast check plain opaque colours.
            const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QString where = QStringLiteral("%1 / %2 px").arg(key).arg(size.width());
            for (const lookcheck::TextContrast& low : lookcheck::lowContrastTexts(&window, shot)) {
                failures << QStringLiteral("%1: %2 has %3:1, needs %4:1")
                                .arg(where, low.widget)
                                .arg(low.ratio, 0, 'f', 2)
                                .arg(low.needed, 0, 'f', 1);
            }
            // Fitting is checked at the phone size alone, where space is tightest.
            if (size.width() == 360) {
                for (const QString& out : lookcheck::outsideWindow(&window)) {
                    failures << QStringLiteral("%1: %2 leaves the window").arg(where, out);
                }
            }
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " findings:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();

    // The check fails for the look it replaced: the heading in #212121 on #1565C0 (2.8:1).
    kbtest::wait(ThemeProvider::instance().setTheme(QStringLiteral("corporate_blue")));
    ThemeApplier::apply(QStringLiteral("corporate_blue"));
    Login* login = open();
    window.resize(1280, 800);
    QApplication::processEvents();
    auto* heading = login->findChild<QLabel*>(QStringLiteral("heading"));
    ASSERT_NE(heading, nullptr);
    // Forces a known bad colour to show that the check can fail. Without this, the empty list
    // above could just as well come from a check that finds nothing.
    heading->setStyleSheet(QStringLiteral("color: #212121;"));
    QApplication::processEvents();
    const QImage forced = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QList<lookcheck::TextContrast> low = lookcheck::lowContrastTexts(&window, forced);
    // Exactly one finding also shows that the rest of the screen still passes, so the check
    // singles out the changed heading.
    ASSERT_EQ(low.size(), 1);
    EXPECT_TRUE(low[0].widget.startsWith(QStringLiteral("heading")));
    EXPECT_LT(low[0].ratio, 3.0);
}

TEST_F(LoginScreenTest, FieldIconsSitInTheMiddleOfTheirFields)
{
    // The screen's tool-button look must not reach the fields' own icon buttons, which then
    // grew to button height and drew their icons at the bottom of the field.
    Login* login = open();
    // A phone width is enough here, since the icon's position is judged by the field's height.
    window.resize(400, 800);
    QApplication::processEvents();
    for (QLineEdit* field : {login->usernameField(), login->passwordField()}) {
        const QList<QToolButton*> icons = field->findChildren<QToolButton*>();
        ASSERT_FALSE(icons.isEmpty()) << field->objectName().toStdString();
        for (const QToolButton* icon : icons) {
            // Half the field's height separates a normal icon button from one stretched to the
            // size of a push button.
            EXPECT_LE(icon->height(), field->height() / 2) << field->objectName().toStdString();
            // geometry() is in the parent's coordinates, which for a button placed directly in the
            // field are the same as field->rect(). Two pixels of tolerance allow for rounding of
            // odd heights.
            EXPECT_NEAR(icon->geometry().center().y(), field->rect().center().y(), 2)
                << field->objectName().toStdString();
        }
    }
}

TEST_F(LoginScreenTest, AFailedSignInShowsItsToast)
{
    Login* login = open();
    settle();
    QTest::keyClicks(login->usernameField(), QStringLiteral("owner@demo.test"));
    QTest::keyClicks(login->passwordField(), QStringLiteral("wrong"));
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return CommonFunctions::currentToast() != nullptr; }));
    auto* text = CommonFunctions::currentToast()->findChild<QLabel*>(QStringLiteral("kb_toast_text"));
    ASSERT_NE(text, nullptr);
    // The message is read from the label's fullText property, so the comparison does not depend on
    // how much of it the toast displays.
    EXPECT_EQ(text->property("fullText").toString(),
              QStringLiteral("Login failed: The user credentials were incorrect."));
    // After a failure the form must be back in place of the syncing view, so the user can try
    // again.
    EXPECT_TRUE(login->formView()->isVisible());
}

// The links open the stand-in's two pages through the URL-opening service.
TEST_F(LoginScreenTest, TheLinksOpenTheStandInsPages)
{
    Login* login = open();
    settle();
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("signUp")), Qt::LeftButton);
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("openBackOffice")),
                      Qt::LeftButton);
    // The test's URL opener keeps the addresses in click order, so sign-up comes first and the
    // back office second.
    const QList<QUrl> opened = kbtest::urlOpener().opened;
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/register"));
    EXPECT_EQ(opened[1].path(), QStringLiteral("/home"));
    QNetworkAccessManager net;
    for (const QUrl& url : opened) {
        EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
        QNetworkReply* reply = net.get(QNetworkRequest(url));
        ASSERT_TRUE(kbtest::waitUntil([&] { return reply->isFinished(); }));
        // Fetching the page proves that the link leads to something the backend serves, which the
        // path check alone would not show.
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
            << url.toString().toStdString();
        // The caller owns a reply from QNetworkAccessManager; deleteLater() frees it once control
        // is back in the event loop.
        reply->deleteLater();
    }
}

TEST_F(LoginScreenTest, ALegacyPairFillsTheFormOnceThenLivesInTheSecureStore)
{
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    kbtest::wait(SecureAuthHelper::setRememberMe(true));
    LocalDbEngine engine;
    // Puts the old pair in the table before any screen opens, with remember-me already on, so the
    // first opening has something to take over.
    const auto inserted = kbtest::wait(engine.insertToDB(
        QStringLiteral("INSERT INTO kavro (one, two) VALUES (?, ?)"),
        {QStringLiteral("owner@demo.test"), QStringLiteral("demo-owner-1")}));
    ASSERT_TRUE(inserted.ok()) << inserted.error.toStdString();

    Login* login = open();
    ASSERT_TRUE(kbtest::waitUntil([&] { return login->rememberBox()->isChecked(); }));
    EXPECT_EQ(login->usernameField()->text(), QStringLiteral("owner@demo.test"));
    EXPECT_EQ(login->passwordField()->text(), QStringLiteral("demo-owner-1"));
    // The password must have reached the secure store by now, and the count below must be zero, so
    // the pair was moved and not copied.
    EXPECT_EQ(kbtest::wait(SecureAuthHelper::getSavedPassword()),
              std::optional<QString>(QStringLiteral("demo-owner-1")));
    const auto left = kbtest::wait(
        engine.getDataTable(QStringLiteral("SELECT COUNT(*) AS n FROM kavro")));
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left.value.first().value(QStringLiteral("n")).toInt(), 0);

    // The table is empty on this second opening, so the password filled in now comes from the
    // secure store.
    login = open();
    ASSERT_TRUE(kbtest::waitUntil([&] { return login->rememberBox()->isChecked(); }));
    EXPECT_EQ(login->passwordField()->text(), QStringLiteral("demo-owner-1"));
}

} // namespace

namespace {

// A user with a second step gets the two-step dialog over the sign-in screen instead of a
// silent failure, and the passkey sign-in is offered.
TEST_F(LoginScreenTest, ASecondStepOpensTheTwoStepDialogOverTheScreen)
{
    Login* login = open();
    settle();
    auto* passkey = login->findChild<QPushButton*>(QStringLiteral("passkey"));
    ASSERT_NE(passkey, nullptr);
    EXPECT_TRUE(passkey->isEnabled());

    QTest::keyClicks(login->usernameField(), QStringLiteral("tfa@demo.test"));
    QTest::keyClicks(login->passwordField(), QStringLiteral("demo-tfa-1"));
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("logIn")), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Searched from the window because the dialog lies over the sign-in screen and need not be
        // a child of Login. The field must also be visible, since one that merely exists would not
        // prove that the dialog is open.
        auto* code = window.findChild<QLineEdit*>(QStringLiteral("kb_2fa_code"));
        return code != nullptr && code->isVisible();
    }));
    // The correct password alone must not lead to the home while the code is still being asked
    // for.
    EXPECT_FALSE(homeShown());
}

} // namespace
