/*
 * Checks how a sign-in ends once the backend refuses its credential, and how long a typed closing
 * date password stays attached to writes. In the session tests a 401 answer, or a direct call to
 * SessionExpiry::report, leads to one guarded run of the sign-out hook, counted through signOuts
 * and banners. In the dialog tests a refusal text opens a scripted prompt from the event loop, and
 * its answer then travels as a header on the next POST. Both parts depend on a clock the tests set
 * and advance by hand, so the order of event processing and clock steps matters.
 */
#include "books_fixture.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/firm/firm_access.h"
#include "retail/services/closing_password.h"

#include <deque>

namespace {

using books::Answer;
using retailtest::BooksTest;
using retailtest::kCredential;

// Both calls are started before the first co_await, so both requests are under way with the same
// credential. Awaiting each call as it is made would send the second only after the first 401 had
// been dealt with, and the race would not be tested.
QCoro::Task<std::pair<RetailResult<QJsonObject>, RetailResult<QJsonObject>>> twoAtOnce()
{
    RetailApi& api = RetailApi::instance();
    auto first = api.currencies();
    auto second = api.lotSettings();
    auto a = co_await first;
    auto b = co_await second;
    co_return std::make_pair(a, b);
}

TEST_F(BooksTest, TwoUnauthenticatedAnswersEndTheSessionOnce)
{
    // Revoked on the backend only: the client still holds the token and sends it, which is what
    // brings back the 401.
    backend->revokeCredential(kCredential);
    const auto [a, b] = kbtest::wait(twoAtOnce());
    for (const auto& r : {a, b}) {
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.msg(), QStringLiteral("Session expired — please log in again."));
        EXPECT_EQ(r.status(), 401);
    }
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(banners, QStringList{SessionExpiry::kBanner});
    EXPECT_FALSE(SessionExpiry::signOutRunning());
    EXPECT_FALSE(SecureAuthHelper::memoryToken());
}

TEST_F(BooksTest, OlderCredentialOrOtherRefusalEndsNothing)
{
    // A request sent before the latest sign-in.
    kbtest::wait(SessionExpiry::report(QStringLiteral(R"({"message":"Unauthenticated."})"), 401,
                                       QStringLiteral("Bearer old")));
    // A request that carried no credential says nothing about the current one, so the same body
    // and status end nothing.
    kbtest::wait(SessionExpiry::report(QStringLiteral(R"({"message":"Unauthenticated."})"), 401,
                                       std::nullopt));
    // A refused permission with the current credential.
    backend->setAnswer(QStringLiteral("warranties"),
                       Answer::json(401, QJsonObject{{QStringLiteral("message"),
                                                      QStringLiteral("This action is unauthorized.")}}));
    const auto r = kbtest::wait(api().warranties());
    // The 401 alone gives the caller the session text, but ending the session also takes the
    // "Unauthenticated." message. Here the message differs, so the token stays and no banner
    // appears.
    EXPECT_EQ(r.msg(), QStringLiteral("Session expired — please log in again."));
    EXPECT_EQ(r.status(), 401);
    EXPECT_EQ(signOuts, 0);
    EXPECT_TRUE(banners.isEmpty());
    EXPECT_EQ(SecureAuthHelper::memoryToken(), kCredential);
}

// Counts before it suspends, then stays unfinished for one second of clock time, which keeps the
// sign-out guard held.
QCoro::Task<void> slowSignOut(int* calls)
{
    ++*calls;
    co_await platform::clock().sleep(std::chrono::seconds(1));
}

// While one sign-out runs, another report (or the token check holding the guard) does nothing.
TEST_F(BooksTest, OneSignOutAtATime)
{
    int calls = 0;
    SessionExpiry::setSignOutHook([&calls] { return slowSignOut(&calls); });
    const QString body = QStringLiteral(R"({"message":"Unauthenticated."})");
    // Not awaited yet: it runs as far as the sleep in the hook and leaves the sign-out in progress
    // for the checks below.
    auto first = SessionExpiry::report(body, 401, kCredential);
    EXPECT_TRUE(SessionExpiry::signOutRunning());
    EXPECT_FALSE(SessionExpiry::beginSignOut().has_value());
    // Finishes although the clock has not moved, so a second report returns at once and does not
    // queue behind the first.
    kbtest::wait(SessionExpiry::report(body, 401, kCredential));
    kbtest::clock().advance(std::chrono::seconds(1));
    kbtest::wait(std::move(first));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(banners.size(), 1);
    EXPECT_FALSE(SessionExpiry::signOutRunning());
    EXPECT_TRUE(SessionExpiry::beginSignOut().has_value());
}

QCoro::Task<void> failingSignOut()
{
    throw std::runtime_error("keychain locked");
    // Never reached, but it makes this function a coroutine. The exception is therefore kept in
    // the task and rethrown where that is awaited, instead of leaving the hook call itself.
    co_return;
}

TEST_F(BooksTest, FailedSignOutIsLoggedAndCanBeTriedAgain)
{
    SessionExpiry::setSignOutHook(failingSignOut);
    backend->revokeCredential(kCredential);
    kbtest::wait(api().warranties());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("SessionExpiry: could not complete sign-out: keychain locked")));
    // The banner belongs to a completed sign-out only. The guard must still be released after the
    // exception, or no later 401 could start another attempt.
    EXPECT_TRUE(banners.isEmpty());
    EXPECT_FALSE(SessionExpiry::signOutRunning());
}

// The dialog: answers are scripted; each call waits one second of clock time before answering.
class ClosingPasswordTest : public BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        ClosingPassword::setPresenter([this] { return ask(this); });
        ClosingPassword::setSnackBar(
            [this](const QString& text, std::chrono::milliseconds) { snacks << text; });
        kbtest::clock().setWallTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
    }

    // Notes the title before suspending, so prompts shows that a dialog has opened even while it
    // is unanswered. The answer is taken after the second has passed; an empty queue gives
    // nullopt, which plays a cancelled dialog.
    static QCoro::Task<std::optional<QString>> ask(ClosingPasswordTest* self)
    {
        self->prompts << ClosingPassword::prompt().title;
        co_await platform::clock().sleep(std::chrono::seconds(1));
        std::optional<QString> answer;
        if (!self->answers.empty()) {
            answer = self->answers.front();
            self->answers.pop_front();
        }
        co_return answer;
    }

    // Offers the refusal and lets the dialog run to its answer at 10:00.
    void refuseAndAnswer(const QString& answer)
    {
        answers.push_back(answer);
        // One second early, because ask() sleeps for one: 9:59:59 plus 1 s makes the answer arrive
        // at exactly 10:00:00.
        kbtest::clock().setWallTime(QDateTime(QDate(2026, 1, 15), QTime(9, 59, 59)));
        ClosingPassword::offer(kRefusal);
        // Lets the deferred dialog open and reach its sleep. Advancing the clock first would leave
        // that sleep still to run.
        kbtest::processEvents();
        kbtest::clock().advance(std::chrono::seconds(1));
        ASSERT_EQ(kbtest::clock().now().time(), QTime(10, 0));
    }

    // Clears the recorded exchanges so that first() is the POST made here. Gives nullopt when the
    // header is absent; the outcome of the POST itself is not looked at.
    std::optional<QByteArray> passwordOnNextWrite()
    {
        backend->clearExchanges();
        kbtest::wait(api().postJson(QStringLiteral("accounting/journal"), {}));
        return backend->exchanges().first().header("X-Closing-Password");
    }

    const QString kRefusal =
        QStringLiteral("The date is in a closed period: enter the closing date password.");
    QStringList prompts;
    QStringList snacks;
    std::deque<std::optional<QString>> answers;
};

TEST_F(ClosingPasswordTest, OneDialogAfterTheFrameForTheExactWords)
{
    // No request is needed: building a failure with this text is enough to offer the dialog.
    const auto r = RetailResult<int>::failure(kRefusal, 422);
    EXPECT_EQ(r.status(), 422);
    EXPECT_TRUE(prompts.isEmpty()); // not before the frame
    kbtest::processEvents();
    EXPECT_EQ(prompts, QStringList{QStringLiteral("Closing date password")});

    ClosingPassword::offer(kRefusal); // while open
    kbtest::processEvents();
    EXPECT_EQ(prompts.size(), 1);

    kbtest::clock().advance(std::chrono::seconds(1)); // cancelled
    // Close to the refusal but not the same words, so no dialog opens.
    ClosingPassword::offer(QStringLiteral("Enter the Closing date password."));
    kbtest::processEvents();
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_TRUE(ClosingPassword::header().isEmpty());

    // A blank answer does open a second dialog, but nothing is kept and no confirmation is shown.
    refuseAndAnswer(QStringLiteral("   "));
    EXPECT_EQ(prompts.size(), 2);
    EXPECT_TRUE(ClosingPassword::header().isEmpty());
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(ClosingPasswordTest, SentOnWritesForThirtyMinutesOnly)
{
    refuseAndAnswer(QStringLiteral("pw"));
    EXPECT_EQ(snacks, QStringList{ClosingPassword::kNotedText});
    EXPECT_EQ(passwordOnNextWrite(), "pw");

    kbtest::wait(api().warranties());
    EXPECT_FALSE(backend->exchanges().last().header("X-Closing-Password")) << "never on a GET";

    // The password was noted at 10:00:00. The thirtieth minute still counts, and one second later
    // it is gone.
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 1, 15), QTime(10, 30, 0)));
    EXPECT_EQ(passwordOnNextWrite(), "pw");
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 1, 15), QTime(10, 30, 1)));
    EXPECT_FALSE(passwordOnNextWrite());
}

TEST_F(ClosingPasswordTest, NeverReachesOtherBooks)
{
    refuseAndAnswer(QStringLiteral("pw"));
    backend->addCredential(kCredential, {1, 2});
    FirmContext::enter(2);
    EXPECT_FALSE(passwordOnNextWrite());
    FirmContext::leave();
    EXPECT_FALSE(passwordOnNextWrite()) << "cleared, not just hidden";

    refuseAndAnswer(QStringLiteral("pw2"));
    // Unlike entering a firm, which drops the password for good, a changed bid only withholds it:
    // "pw2" is sent again once bid is 1.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 3)); // another company
    EXPECT_FALSE(passwordOnNextWrite());
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
    EXPECT_EQ(passwordOnNextWrite(), "pw2");

    backend->revokeCredential(kCredential); // session ends
    kbtest::wait(api().warranties());
    EXPECT_EQ(signOuts, 1);
    EXPECT_TRUE(ClosingPassword::header().isEmpty());
}

} // namespace
