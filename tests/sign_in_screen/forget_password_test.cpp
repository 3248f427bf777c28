/*
 * Checks the password reset from its pure functions up to the whole screen. Two parameterised
 * suites feed validateEmail() and readAnswer() directly, without a window or network. The fixture
 * then runs the real screen over a navigator against a local backend: open() pushes the screen,
 * send() types an address and waits for the answer dialog, and dialogText() reads what it says.
 * Tests that need a different answer or address set it up before sending. Timeouts are driven by
 * the test clock instead of real waiting.
 */
#include "books_backend/books_backend.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "navigator.h"
#include "platform/preference_store.h"
#include "provider/theme_provider.h"
#include "screens/forget_password/forget_password.h"
#include "screens/login.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// One typed address with the complaint it must give; an empty complaint means the address is
// accepted.
struct EmailCase {
    const char* typed;
    const char* complaint;
};

class ResetEmailCheck : public ::testing::TestWithParam<EmailCase> {};

TEST_P(ResetEmailCheck, RefusesWhatCannotBeAnAddress)
{
    EXPECT_EQ(forget_password::validateEmail(QString::fromUtf8(GetParam().typed)),
              QString::fromUtf8(GetParam().complaint));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResetEmailCheck,
    ::testing::Values(EmailCase{"", "Please enter your email address"},
                      EmailCase{"a@b", "Please enter a valid email address"},
                      EmailCase{"a@b@c.co", "Please enter a valid email address"},
                      EmailCase{"@b.co", "Please enter a valid email address"},
                      EmailCase{"a@b.co", ""}, EmailCase{" a@b.co ", ""},
                      EmailCase{"a+b@c.co", ""}));

// An HTTP status and raw body, with the outcome that readAnswer() must derive from the two
// together.
struct AnswerCase {
    int status;
    const char* body;
    bool success;
    const char* message;
};

class ResetAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ResetAnswers, EachShapeGivesItsDialog)
{
    const ResetOutcome o = forget_password::readAnswer(GetParam().status, GetParam().body);
    EXPECT_EQ(o.success, GetParam().success);
    EXPECT_EQ(o.message, QString::fromUtf8(GetParam().message));
}

// The status alone does not decide the outcome: a 200 whose body has an email list is a failure
// showing the list's first entry. On a 422 a message wins over an email list, and with neither the
// general failure text is used. On a 200 an empty or absent message still counts as success, with
// the default text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResetAnswers,
    ::testing::Values(
        AnswerCase{200, "\"A new password has been emailed to you. Kindly check your email\"", true,
                   "A new password has been emailed to you. Kindly check your email"},
        AnswerCase{200, R"({"message":"Link sent"})", true, "Link sent"},
        AnswerCase{200, R"({"message":""})", true, "Password reset link has been sent to your email."},
        AnswerCase{200, R"({})", true, "Password reset link has been sent to your email."},
        AnswerCase{200, R"({"email":["No such user","x"]})", false, "No such user"},
        AnswerCase{422, R"({"message":"Too many tries","email":["e"]})", false, "Too many tries"},
        AnswerCase{422, R"({"email":["Bad address"]})", false, "Bad address"},
        AnswerCase{422, R"({"errors":{}})", false, "Failed to send reset link. Please try again."},
        // Shapes outside the cases read as a failed request.
        AnswerCase{200, "\"Something else\"", false,
                   "Network error. Please check your connection and try again."},
        AnswerCase{200, R"({"message":5})", false,
                   "Network error. Please check your connection and try again."},
        AnswerCase{500, "<html>oops</html>", false,
                   "Network error. Please check your connection and try again."}));

// The reset screen over the root navigator, against the books stand-in with its demo users and
// a session credential held (which the request must not carry).
class ForgetPasswordScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(backend.start(), 0);
        backend.addDemoUsers();
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
        // Gives the header check something to catch: with no token held, a request without an
        // authorization header would prove nothing.
        ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer held-token"))));
        ThemeApplier::apply(ThemeProvider::instance().currentThemeKey());
        window.resize(1000, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
        navigatorKey().attach(&window);
        // A blank screen at the bottom makes the depth 1, so the screen pushed by open() sits at 2
        // and its closing can be seen as a return to 1.
        navigatorKey().replaceAll([] { return new QWidget; });
    }

    ForgetPassword* open()
    {
        navigatorKey().push([] { return new ForgetPassword; });
        // Gives null if the push did not leave a ForgetPassword on top.
        return qobject_cast<ForgetPassword*>(navigatorKey().currentScreen());
    }

    // The answer dialog on show.
    ResetAnswerDialog* dialog() const
    {
        // A closed dialog can still be a child of the window until it is deleted, so finding the
        // widget is not enough; its route must also be open.
        for (ResetAnswerDialog* d : window.findChildren<ResetAnswerDialog*>()) {
            ModalRoute* route = ModalRoute::of(d);
            if (route && route->isOpen()) {
                return d;
            }
        }
        return nullptr;
    }

    QString dialogText(const char* name) const
    {
        ResetAnswerDialog* d = dialog();
        // With no dialog open the text is empty, so a comparison fails with a readable message
        // instead of following a null pointer.
        return d ? d->findChild<QLabel*>(QString::fromLatin1(name))->text() : QString();
    }

    ResetAnswerDialog* send(ForgetPassword* screen, const QString& typed)
    {
        screen->emailField()->setText(typed);
        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
        // Waits for both signs of completion, so callers can check the button state right after
        // the dialog text. On a timeout the test is marked failed but continues, and the return
        // value may be null.
        EXPECT_TRUE(kbtest::waitUntil([&] { return dialog() != nullptr && !screen->isLoading(); }));
        return dialog();
    }

    books::BooksBackend backend;
    QStackedWidget window;
};

TEST_F(ForgetPasswordScreen, AFieldComplaintSendsNothing)
{
    ForgetPassword* screen = open();
    screen->emailField()->setText(QStringLiteral("a@b"));
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    // Gives a wrongly sent request time to reach the backend; checking at once could find the list
    // empty too early.
    QTest::qWait(50);
    EXPECT_EQ(screen->fieldError()->text(), QStringLiteral("Please enter a valid email address"));
    EXPECT_TRUE(backend.exchanges(QStringLiteral("forget-password")).isEmpty());
}

TEST_F(ForgetPasswordScreen, SendsTheTrimmedAddressWithoutACredentialAndReturnsToSignIn)
{
    ForgetPassword* screen = open();
    ASSERT_NE(send(screen, QStringLiteral(" owner@demo.test ")), nullptr);
    const QList<books::Exchange> sent = backend.exchanges(QStringLiteral("forget-password"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().body, QByteArray("email=owner%40demo.test"));
    for (const auto& [name, value] : sent.first().headers) {
        // Header names are case-insensitive in HTTP, so they are lowered before comparing.
        EXPECT_NE(name.toLower(), QByteArray("authorization"));
    }
    EXPECT_EQ(dialogText("resetDialogTitle"), QStringLiteral("Email Sent!"));
    EXPECT_EQ(dialogText("resetDialogMessage"),
              QStringLiteral("We have emailed your password reset link to owner@demo.test."));
    // "Back to Login" closes the dialog, then the screen.
    QTest::mouseClick(dialog()->button(), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { return navigatorKey().depth() == 1; }));
}

TEST_F(ForgetPasswordScreen, EveryStandInBranchGivesItsDialog)
{
    ForgetPassword* screen = open();
    // An unverified user: the fixed text.
    send(screen, QStringLiteral("new@demo.test"));
    EXPECT_EQ(dialogText("resetDialogMessage"),
              QStringLiteral("A new password has been emailed to you. Kindly check your email"));
    // The dialog has to be gone before the next send(), whose wait would otherwise find the old
    // one and read its text.
    ModalRoute::of(dialog())->pop();
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog() == nullptr; }));
    // An unknown address: the first `email` entry; a "+" arrives whole.
    send(screen, QStringLiteral("a+b@c.co"));
    EXPECT_EQ(dialogText("resetDialogTitle"), QStringLiteral("Error"));
    EXPECT_EQ(dialogText("resetDialogMessage"),
              QStringLiteral("We can't find a user with that email address."));
    // The earlier send() is recorded too, so the last exchange is the one for this address. Full
    // decoding turns the escaped characters back before the comparison.
    const QUrlQuery form(QString::fromUtf8(backend.exchanges(QStringLiteral("forget-password")).last().body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded), QStringLiteral("a+b@c.co"));
    // "Try Again" keeps the screen and the address.
    QTest::mouseClick(dialog()->button(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(navigatorKey().currentScreen(), screen);
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("a+b@c.co"));
    // A bare failure.
    backend.setAnswer(QStringLiteral("forget-password"), books::Answer::json(500, QJsonObject{}));
    // The body {} is valid JSON without a message or email entry, so the general failure text
    // appears. A 500 with a body that is not JSON would read as a network error instead.
    send(screen, QStringLiteral("owner@demo.test"));
    EXPECT_EQ(dialogText("resetDialogMessage"),
              QStringLiteral("Failed to send reset link. Please try again."));
}

TEST_F(ForgetPasswordScreen, NoNetworkShowsTheNetworkErrorAndEnablesTheButton)
{
    // Replaces the address stored by SetUp before the screen sends anything. Nothing normally
    // listens on port 1, so the connection fails without an HTTP answer.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"),
                                           QStringLiteral("http://127.0.0.1:1/connector/api/")));
    ForgetPassword* screen = open();
    send(screen, QStringLiteral("owner@demo.test"));
    EXPECT_EQ(dialogText("resetDialogMessage"),
              QStringLiteral("Network error. Please check your connection and try again."));
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    EXPECT_FALSE(screen->sendButton()->isLoading());
}

TEST_F(ForgetPasswordScreen, ARequestWithoutAnAnswerEndsAfter20SecondsAsANetworkError)
{
    books::Answer slow = books::Answer::json(200, QJsonObject{{"message", "late"}});
    // Far longer than the 20 second limit, so the late answer cannot arrive first and hide the
    // timeout.
    slow.delayMs = 120'000;
    backend.setAnswer(QStringLiteral("forget-password"), slow);
    ForgetPassword* screen = open();
    screen->emailField()->setText(QStringLiteral("owner@demo.test"));
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    // The clock is moved once the backend has the request, so the limit is tested on a request
    // that is really under way.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend.exchanges(QStringLiteral("forget-password")).isEmpty(); }));
    kbtest::clock().advance(std::chrono::milliseconds(19'000));
    // Lets pending events run, so that a timeout firing too early would show up in the next two
    // checks.
    QTest::qWait(20);
    EXPECT_TRUE(screen->isLoading());
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    // Brings the total to 19,000 + 1,500 = 20,500 ms, just past the limit.
    kbtest::clock().advance(std::chrono::milliseconds(1'500));
    ASSERT_TRUE(kbtest::waitUntil([&] { return dialog() != nullptr && !screen->isLoading(); }));
    EXPECT_EQ(dialogText("resetDialogMessage"),
              QStringLiteral("Network error. Please check your connection and try again."));
    EXPECT_TRUE(screen->sendButton()->isEnabled());
}

TEST_F(ForgetPasswordScreen, WideWindowsGetTenPercentMarginsAndTheSignInLinkOpensIt)
{
    window.resize(800, 800);
    ForgetPassword* screen = open();
    EXPECT_EQ(screen->sideMargin(), 80);
    // At 800 pixels ten percent gives 80, but at 500 the margin is a fixed 24 and not 50.
    EXPECT_EQ(ForgetPassword::sideMarginFor(500), 24);
    // Login becomes the sole screen here, so a ForgetPassword found after the click must have been
    // opened by the link.
    navigatorKey().replaceAll([] { return new Login(false, QString(), std::nullopt); });
    auto* forgot = navigatorKey().currentScreen()->findChild<QPushButton*>(
        QStringLiteral("forgotPassword"));
    ASSERT_NE(forgot, nullptr);
    EXPECT_TRUE(forgot->isEnabled());
    QTest::mouseClick(forgot, Qt::LeftButton);
    EXPECT_NE(qobject_cast<ForgetPassword*>(navigatorKey().currentScreen()), nullptr);
}

} // namespace
