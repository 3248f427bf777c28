/*
 * Runs a whole sign-in, from LoginState through the real two-step dialog to the home screen,
 * against the books backend. signIn() starts the attempt, which then stays pending while the
 * view's askTwoFactor() has the dialog open over the window. The test answers or cancels the
 * dialog and only then waits for the attempt; waiting first would block, as nobody would be there
 * to answer. Counters in the view and the backend's recorded token requests show which way it
 * went.
 */
#include "two_step_fixture.h"

#include "retail/services/pooled_http.h"
#include "screens/login_state.h"
#include "screens/login_view.h"
#include "security/two_factor_dialog.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

namespace {

using twosteptest::BackendTest;
using twosteptest::DialogLoginView;

// Sync step that finishes at once with a fixed time, so sign-in does not depend on real data being
// fetched.
QCoro::Task<QString> noSync()
{
    co_return QStringLiteral("2026-01-01 10:00:00");
}

QCoro::Task<void> noDelta(QString)
{
    co_return;
}

class TwoStepSignIn : public BackendTest {
protected:
    void SetUp() override
    {
        kbtest::useSystemClock(); // the stand-in's codes follow the real time
        BackendTest::SetUp();
        backend.addDemoUsers();
        twosteptest::showWindow(window);
        state = std::make_unique<LoginState>();
        state->attach(&view);
        state->setSyncSteps({&noSync, nullptr, &noDelta, [] { return QStringList(); }});
    }

    // Not a coroutine itself: both fields are set during the call, and the caller gets the task of
    // _authenticate(), which it must keep and wait for.
    QCoro::Task<void> signIn()
    {
        state->setUsername(QStringLiteral("totp@demo.test"));
        state->setPassword(QStringLiteral("demo-totp-1"));
        return state->_authenticate();
    }

    // Answers the open dialog with the authenticator's current code.
    void enterCode(bool trust)
    {
        // The dialog opens only after the first token request has been answered, so its code field
        // has to be waited for.
        ASSERT_TRUE(kbtest::waitUntil([&] {
            auto* top = OverlayLayer::of(&window)->top();
            return top && top->findChild<QLineEdit*>(QStringLiteral("kb_2fa_code"));
        }));
        auto* top = OverlayLayer::of(&window)->top();
        top->findChild<QCheckBox*>(QStringLiteral("kb_2fa_trust"))->setChecked(trust);
        const QString code =
            books::totpCode("StandInTotpSecret012", QDateTime::currentSecsSinceEpoch());
        QTest::keyClicks(top->findChild<QLineEdit*>(QStringLiteral("kb_2fa_code")), code);
        QTest::mouseClick(top->findChild<KitButton*>(QStringLiteral("kb_2fa_verify")),
                          Qt::LeftButton);
    }

    // Members are destroyed in reverse order: the state goes first, while the view it was attached
    // to and the window under that view still exist.
    QStackedWidget window;
    DialogLoginView view{&window};
    std::unique_ptr<LoginState> state;
};

TEST_F(TwoStepSignIn, AuthenticatorCodeReachesHomeAndTheTicketWorksOnce)
{
    auto attempt = signIn();
    enterCode(false);
    kbtest::wait(std::move(attempt));
    EXPECT_EQ(view.homes, 1);
    EXPECT_TRUE(view.failures.isEmpty()) << view.failures.join('\n').toStdString();
    const auto tokens = backend.exchanges(QStringLiteral("oauth/token"));
    // The first request is met with the demand for a second step; the second one carries the
    // ticket the dialog returned.
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_TRUE(tokens.last().body.contains("two_factor_ticket="));

    // The same form again: the ticket is spent.
    HttpCall replay;
    replay.verb = QByteArrayLiteral("POST");
    replay.url = LoginState::tokenUrl();
    replay.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    replay.body = tokens.last().body;
    const HttpAnswer again =
        kbtest::wait(PooledHttp::instance().send(replay, std::chrono::seconds(5)));
    // With its ticket used up, the form is treated like a first attempt: refused, with a
    // two_factor block asking for the second step again.
    EXPECT_EQ(again.status, 401);
    EXPECT_TRUE(QJsonDocument::fromJson(again.body).object().value("two_factor").isObject());
}

TEST_F(TwoStepSignIn, TrustedComputerIsNotAskedAgain)
{
    auto attempt = signIn();
    enterCode(true);
    kbtest::wait(std::move(attempt));
    // Stops here if the first attempt failed, since the next one is awaited with nobody to answer
    // a dialog.
    ASSERT_EQ(view.homes, 1);
    kbtest::wait(signIn());
    EXPECT_EQ(view.asked, 1);
    EXPECT_EQ(view.homes, 2);
}

// Cancelling is not an error: no failure text is shown, and no second token request goes out.
TEST_F(TwoStepSignIn, CancelEndsQuietly)
{
    auto attempt = signIn();
    ASSERT_TRUE(kbtest::waitUntil([&] { return OverlayLayer::of(&window)->top() != nullptr; }));
    QTest::mouseClick(OverlayLayer::of(&window)->top()->findChild<KitButton*>(
                          QStringLiteral("kb_2fa_cancel")),
                      Qt::LeftButton);
    kbtest::wait(std::move(attempt));
    EXPECT_EQ(view.homes, 0);
    EXPECT_TRUE(view.failures.isEmpty());
    EXPECT_EQ(backend.exchanges(QStringLiteral("oauth/token")).size(), 1);
}

TEST(TotpCode, MatchesTheStandardVectors)
{
    // RFC 6238's SHA-1 vectors, last six digits.
    const QByteArray secret = "12345678901234567890";
    // Time counts in steps of 30 seconds, so second 59 lies in step 1.
    EXPECT_EQ(books::totpCode(secret, 59), QStringLiteral("287082"));
    // The leading zero must be kept: codes are text padded to six digits.
    EXPECT_EQ(books::totpCode(secret, 1111111109), QStringLiteral("081804"));
    // This time does not fit in 32 bits, so the seconds must be carried in a 64-bit type.
    EXPECT_EQ(books::totpCode(secret, 20000000000), QStringLiteral("353130"));
}

} // namespace
