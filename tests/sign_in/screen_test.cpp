/*
 * Drives the sign-in widgets in a shown window with typed text and mouse clicks. The first two
 * tests open one dialog each: the call hands back a task that ends once the dialog is closed, so
 * they hold on to it, click, and wait on it last. The third test goes through the navigator from
 * the login screen to the dashboard, with one refused password on the way, using sync steps put
 * into the shared login state beforehand.
 */
#include "sign_in_fixture.h"

#include "navigator.h"
#include "screens/dashboard_module.h"
#include "screens/login.h"
#include "screens/login_dialogs.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

namespace {

using signin::SignInTest;

QCoro::Task<QString> sentText()
{
    co_return QStringLiteral("Verification email sent.");
}

struct ShownWindow {
    // The window has to be shown, active and exposed before a test sends clicks to widgets inside
    // it.
    ShownWindow()
    {
        window.resize(1000, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
    }
    QStackedWidget window;
    // Asked again after each click, since the answer changes as dialogs close; null means no
    // dialog is open.
    ModalRoute* top() { return OverlayLayer::of(&window)->top(); }
};

TEST(LoginDialogs, VerifyEmailResendsInPlaceAndClosesOnGotIt)
{
    ShownWindow w;
    int resends = 0;
    // A plain lambda that passes on the task of sentText(), so no coroutine frame depends on its
    // capture. The counter it refers to outlives the dialog, because the test waits for the
    // dialog's task before it returns.
    std::function<QCoro::Task<QString>()> resend = [&resends] {
        ++resends;
        return sentText();
    };
    // Waiting for the task at this point would never end, as the click that closes the dialog
    // comes later.
    auto shown = login_dialogs::showVerifyEmail(&w.window, QStringLiteral("a@b.test"), resend);
    ASSERT_NE(w.top(), nullptr);
    auto* text = w.top()->findChild<QLabel*>(QStringLiteral("kb_verify_email_text"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(
        QStringLiteral("We’ve emailed a verification link to a@b.test.\n\n")));
    auto* resendButton = w.top()->findChild<KitButton*>(QStringLiteral("kb_verify_email_resend"));
    ASSERT_NE(resendButton, nullptr);
    QTest::mouseClick(resendButton, Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { return resends == 1; }));
    EXPECT_NE(w.top(), nullptr); // still open
    QTest::mouseClick(w.top()->findChild<KitButton*>(QStringLiteral("kb_verify_email_close")),
                      Qt::LeftButton);
    kbtest::wait(std::move(shown));
    EXPECT_EQ(w.top(), nullptr);
}

TEST(LoginDialogs, SyncFailureListsWhatItIsGivenAndOnlyContinueCloses)
{
    ShownWindow w;
    const QStringList six{"a", "b", "c", "d", "e", "f"};
    auto shown = login_dialogs::showSyncFailures(&w.window, six);
    ASSERT_NE(w.top(), nullptr);
    QStringList lines;
    for (auto* l : w.top()->findChildren<QLabel*>(QStringLiteral("kb_sync_failure_line"))) {
        lines.append(l->text());
    }
    EXPECT_EQ(lines, QStringList({"• a", "• b", "• c", "• d", "• e", "• f"}));
    // The point (2, 2) lies in the corner of the route, away from the card in the middle.
    QTest::mouseClick(w.top(), Qt::LeftButton, {}, QPoint(2, 2)); // outside: stays
    EXPECT_NE(w.top(), nullptr);
    QTest::mouseClick(w.top()->findChild<KitButton*>(QStringLiteral("kb_sync_failure_continue")),
                      Qt::LeftButton);
    kbtest::wait(std::move(shown));
    EXPECT_EQ(w.top(), nullptr);
}

// The demo owner signs in on the placeholder screen and reaches the home.
TEST_F(SignInTest, TheDemoOwnerReachesTheHomeFromTheSignInScreen)
{
    ShownWindow w;
    Navigator& nav = navigatorKey();
    nav.attach(&w.window);
    // The four steps are the last-sync check, the full download, the delta sync and the list of
    // failures. A recorded sync leads to the delta, so the full download is left null.
    LoginState::instance().setSyncSteps(
        {&signin::recordedSync, nullptr, &signin::quickDelta, [] { return QStringList(); }});
    nav.replaceAll([] { return new Login; });
    auto* login = qobject_cast<Login*>(nav.currentScreen());
    ASSERT_NE(login, nullptr);
    login->usernameField()->setText(QStringLiteral("owner@demo.test"));
    login->passwordField()->setText(QStringLiteral("wrong"));
    login->submit();
    // Both conditions matter: the message can be on screen while the attempt is still finishing,
    // and the second submit must not overlap it.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return !login->statusLabel()->text().isEmpty() && !LoginState::instance().attemptRunning();
    }));
    EXPECT_EQ(login->statusLabel()->text(),
              QStringLiteral("Login failed: The user credentials were incorrect."));

    login->passwordField()->setText(QStringLiteral("demo-owner-1"));
    login->submit();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return qobject_cast<DashboardModule*>(nav.currentScreen()) != nullptr; }));
    // One screen means the dashboard took the place of the login screen instead of being stacked
    // on it.
    EXPECT_EQ(nav.screens().size(), 1);
    EXPECT_TRUE(storedToken().has_value());
}

} // namespace
