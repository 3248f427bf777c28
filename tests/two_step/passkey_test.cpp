#include "two_step_fixture.h"

#include "helpers/secure_auth_helper.h"
#include "retail/services/pooled_http.h"
#include "screens/login_state.h"
#include "security/passkey_handoff.h"
#include "security/two_factor_dialog.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

namespace {

using books::Answer;
using twosteptest::BackendTest;

// The start step handed to PasskeyHandoff::run. It names no challenge, like a sign-in by passkey
// alone, which has no password step before it.
QCoro::Task<SecurityResult> startWithoutChallenge()
{
    const SecurityResult r = co_await SecurityApi::passkeyStart();
    co_return r;
}

// Keeps the handoff as a pending task, because a test has to act on the dialog while the task is
// suspended and can await it only afterwards.
class HandoffTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        backend.addDemoUsers();
        twosteptest::showWindow(window);
    }

    // Returns once there is something to check: the dialog is up, or the handoff has ended without
    // one, as after an unusable start answer. emplace() replaces an earlier task, so one test can
    // run several handoffs in turn.
    void run()
    {
        handoff.emplace(PasskeyHandoff::run(&window, &startWithoutChallenge,
                                            QStringLiteral("Use your passkey"),
                                            QStringLiteral("Waiting for your passkey…"), true));
        ASSERT_TRUE(kbtest::waitUntil([&] { return top() != nullptr || handoff->isReady(); }));
    }
    ModalRoute* top() { return OverlayLayer::of(&window)->top(); }
    // Searches only the topmost route and gives null for a child that exists but is hidden, so
    // null means "not on show". Pending events are handled first to let the dialog catch up.
    template <typename T> T* find(const QString& name)
    {
        kbtest::processEvents();
        auto* w = top() ? top()->findChild<T*>(name) : nullptr;
        return w && w->isVisibleTo(top()) ? w : nullptr;
    }
    // One 2 s tick, and its poll answered.
    void tick(std::chrono::milliseconds by = std::chrono::seconds(2))
    {
        // The count is taken before the clock moves. A new poll must have arrived and no request
        // may be in flight, or an older poll or an unread answer would be taken for this tick's.
        const auto polls = backend.exchanges(QStringLiteral("two-factor/passkey/poll")).size();
        kbtest::clock().advance(by);
        // The result is not checked: where no poll follows, as after a refusal, this runs out
        // after 2 s and the caller compares the counts itself.
        kbtest::waitUntil([&] {
            return backend.exchanges(QStringLiteral("two-factor/passkey/poll")).size() > polls &&
                   PooledHttp::instance().inFlightCount() == 0;
        }, std::chrono::seconds(2));
        kbtest::processEvents();
    }

    QStackedWidget window;
    // Declared after `window`, so it is destroyed first, while the window its dialog sits in still
    // exists.
    std::optional<QCoro::Task<std::optional<SecurityResult>>> handoff;
};

TEST_F(HandoffTest, WaitsThroughPendingAndDroppedPollsUntilDone)
{
    run();
    ASSERT_NE(top(), nullptr);
    ASSERT_EQ(kbtest::urlOpener().opened.size(), 1);
    EXPECT_EQ(kbtest::urlOpener().opened.first().host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(find<QLabel>("kb_passkey_waiting"), nullptr);
    tick(); // pending
    // A lost answer counts as "not yet": the dialog stays up and the next tick asks again.
    backend.script(QStringLiteral("two-factor/passkey/poll"), {Answer::dropped()});
    tick(); // no answer
    ASSERT_NE(top(), nullptr);
    // Reopening sends the page to the browser once more without ending the wait.
    QTest::mouseClick(find<KitButton>("kb_passkey_reopen"), Qt::LeftButton);
    EXPECT_EQ(kbtest::urlOpener().opened.size(), 2);
    // Completes the request whose poll id was given out last, so the tick after this is the one
    // answered with "done".
    backend.finishPasskey(backend.lastPasskeyPoll(), true);
    tick();
    const std::optional<SecurityResult> r = kbtest::wait(std::move(*handoff));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data.value("status"), QJsonValue("done"));
    EXPECT_FALSE(r->data.value("access_token").toString().isEmpty());
    EXPECT_EQ(r->data.value("username"), QJsonValue("pk@demo.test"));
    const auto polls = backend.exchanges(QStringLiteral("two-factor/passkey/poll"));
    const QJsonObject body = QJsonDocument::fromJson(polls.last().body).object();
    EXPECT_EQ(body.value("remember_device"), QJsonValue(true));
    // No key was stored beforehand, so the poll carries a generated one, which has 40 characters.
    EXPECT_EQ(body.value("device_key").toString().size(), 40);
}

TEST_F(HandoffTest, RefusedPollShowsTheMessageAndOnlyClose)
{
    run();
    // Unlike a dropped answer, an answered 404 is final: it ends the polling, and its message is
    // shown word for word.
    backend.script(QStringLiteral("two-factor/passkey/poll"),
                   {Answer::json(404, QJsonObject{{"message", "This passkey request is over."}})});
    tick();
    ASSERT_NE(find<QLabel>("kb_passkey_error"), nullptr);
    EXPECT_EQ(find<QLabel>("kb_passkey_error")->text(), QStringLiteral("This passkey request is over."));
    EXPECT_EQ(find<KitButton>("kb_passkey_reopen"), nullptr);
    EXPECT_EQ(find<KitButton>("kb_passkey_close")->text(), QStringLiteral("Close"));
    // Counted after the refusal; the further tick must not raise it.
    const auto polls = backend.exchanges(QStringLiteral("two-factor/passkey/poll")).size();
    tick();
    EXPECT_EQ(backend.exchanges(QStringLiteral("two-factor/passkey/poll")).size(), polls);
    QTest::mouseClick(find<KitButton>("kb_passkey_close"), Qt::LeftButton);
    // Closing gives an empty optional, not a result that carries the error.
    EXPECT_FALSE(kbtest::wait(std::move(*handoff)));
}

TEST_F(HandoffTest, WithoutExpiryTheDeadlineIs600SecondsAfterTheFirstTick)
{
    // Without "expires_in" the limit is 600 s, counted from the first tick. That tick comes at 2
    // s, so the deadline is 602 s. The second tick lands exactly there and the dialog still waits;
    // 2 s more make 604 s, and it reports the timeout.
    backend.setAnswer(QStringLiteral("two-factor/passkey/start"),
                      Answer::json(200, QJsonObject{{"url", backend.baseUrl() + "passkey/x"},
                                                    {"poll", "p-x"}}));
    backend.setAnswer(QStringLiteral("two-factor/passkey/poll"),
                      Answer::json(200, QJsonObject{{"status", "pending"}}));
    run();
    tick();                                // the first tick fixes the deadline
    tick(std::chrono::seconds(600));       // exactly at the deadline: still waiting
    EXPECT_NE(find<QLabel>("kb_passkey_waiting"), nullptr);
    // The clock is moved directly because tick() would wait for a poll, and none is expected once
    // the time is up.
    kbtest::clock().advance(std::chrono::seconds(2));
    kbtest::processEvents();
    ASSERT_NE(find<QLabel>("kb_passkey_error"), nullptr);
    EXPECT_EQ(find<QLabel>("kb_passkey_error")->text(),
              QStringLiteral("The passkey request timed out. Close this and try again."));
    QTest::mouseClick(find<KitButton>("kb_passkey_close"), Qt::LeftButton);
    EXPECT_FALSE(kbtest::wait(std::move(*handoff)));
}

TEST_F(HandoffTest, StartWithoutAPageOnTheServerOpensNothing)
{
    // Start answers that must not open a page: one has no address and its message is shown, the
    // others point to another host or to a local file and give the fixed text.
    const struct {
        QJsonObject answer;
        QString told;
    } cases[] = {
        {QJsonObject{{"message", "Passkeys are off."}}, QStringLiteral("Passkeys are off.")},
        {QJsonObject{{"url", "https://evil.example/passkey"}, {"poll", "p"}},
         PasskeyHandoff::kNotOnServerText},
        {QJsonObject{{"url", "file:///etc/passwd"}, {"poll", "p"}}, PasskeyHandoff::kNotOnServerText},
    };
    for (const auto& c : cases) {
        backend.setAnswer(QStringLiteral("two-factor/passkey/start"), Answer::json(200, c.answer));
        run();
        EXPECT_FALSE(kbtest::wait(std::move(*handoff)));
        EXPECT_TRUE(kbtest::urlOpener().opened.isEmpty());
        EXPECT_EQ(top(), nullptr);
        // No route is up at this point, so the message is looked for among the labels of the
        // window itself. It may appear a little after the handoff has ended, hence the wait.
        EXPECT_TRUE(kbtest::waitUntil([&] {
            for (auto* l : window.findChildren<QLabel*>()) {
                if (l->text() == c.told) {
                    return true;
                }
            }
            return false;
        })) << c.told.toStdString();
    }
}

TEST_F(HandoffTest, PasskeyInTheTwoStepDialogGivesTheTicket)
{
    // "expires_in" is sent as text here, and the handoff must cope with that as well.
    backend.setAnswer(QStringLiteral("two-factor/passkey/start"),
                      Answer::json(200, QJsonObject{{"url", backend.baseUrl() + "passkey/y"},
                                                    {"poll", "p-y"}, {"expires_in", "300"}}));
    backend.setAnswer(QStringLiteral("two-factor/passkey/poll"),
                      Answer::json(200, QJsonObject{{"status", "done"}, {"ticket", "t-pk"}}));
    QJsonObject block{{"challenge", "ch-pk"}, {"methods", QJsonArray{"passkey"}}};
    auto shown = TwoFactorDialog::show(&window, block, QStringLiteral("pia"));
    QTest::mouseClick(find<KitButton>("kb_2fa_passkey"), Qt::LeftButton);
    // The passkey dialog opens above the two-step dialog, and find() sees only the upper one.
    // Waiting for its label makes sure that the start request has been answered.
    ASSERT_TRUE(kbtest::waitUntil([&] { return find<QLabel>("kb_passkey_waiting") != nullptr; }));
    const QJsonObject start = QJsonDocument::fromJson(
        backend.exchanges(QStringLiteral("two-factor/passkey/start")).last().body).object();
    // Started from the two-step dialog, the request must name that dialog's challenge, which ties
    // the passkey to the login under way.
    EXPECT_EQ(start.value("challenge"), QJsonValue("ch-pk"));
    tick();
    // The ticket from the poll passes through the passkey dialog and comes back as the two-step
    // dialog's own result.
    EXPECT_EQ(kbtest::wait(std::move(shown)), QStringLiteral("t-pk"));
}

TEST_F(HandoffTest, RecoveryCodesOfAPasskeyAnswerAreShownBeforeTheTicket)
{
    backend.setAnswer(QStringLiteral("two-factor/passkey/start"),
                      Answer::json(200, QJsonObject{{"url", backend.baseUrl() + "passkey/z"},
                                                    {"poll", "p-z"}}));
    backend.setAnswer(QStringLiteral("two-factor/passkey/poll"),
                      Answer::json(200, QJsonObject{{"status", "done"},
                                                    {"ticket", "t-rc"},
                                                    {"recovery_codes", QJsonArray{"AAAAA-11111", "BBBBB-22222"}}}));
    QJsonObject block{{"challenge", "ch-rc"}, {"methods", QJsonArray{"passkey"}}};
    auto shown = TwoFactorDialog::show(&window, block, QStringLiteral("pia"));
    QTest::mouseClick(find<KitButton>("kb_2fa_passkey"), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return find<QLabel>("kb_passkey_waiting") != nullptr; }));
    tick();
    ASSERT_TRUE(kbtest::waitUntil([&] { return find<KitButton>("kb_2fa_codes_saved") != nullptr; }));
    // The ticket has already arrived with the codes, but the dialog holds it back until the user
    // confirms that they are saved.
    EXPECT_FALSE(shown.isReady());
    QStringList tiles;
    // Hidden labels are skipped, and the codes must appear in the order of the answer.
    for (auto* l : top()->findChildren<QLabel*>(QStringLiteral("kb_recovery_code"))) {
        if (l->isVisibleTo(top())) {
            tiles.append(l->text());
        }
    }
    EXPECT_EQ(tiles, (QStringList{"AAAAA-11111", "BBBBB-22222"}));
    // The login has passed by now, so cancelling is no longer offered.
    EXPECT_EQ(find<KitButton>("kb_2fa_cancel"), nullptr);
    QTest::mouseClick(find<KitButton>("kb_recovery_copy"), Qt::LeftButton);
    // Copied as one code per line, with no line break after the last.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("AAAAA-11111\nBBBBB-22222"));
    QTest::mouseClick(find<KitButton>("kb_2fa_codes_saved"), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(shown)), QStringLiteral("t-rc"));
}

} // namespace

namespace {

// A fixed time of the last sync, so the login state has a value to work with and no real sync is
// needed.
QCoro::Task<QString> lastSynced()
{
    co_return QStringLiteral("2026-01-01 10:00:00");
}

// Ends at once and ignores its argument, so the sign-in can go on to the home screen without
// fetching data.
QCoro::Task<void> noDeltaSync(QString)
{
    co_return;
}

TEST_F(HandoffTest, PasskeySignInWithoutTokenTypeSignsInAsBearer)
{
    twosteptest::DialogLoginView view(&window);
    LoginState state;
    state.attach(&view);
    // Has to be set before the sign-in begins, as these steps replace the real sync that would
    // otherwise run with it.
    state.setSyncSteps({&lastSynced, nullptr, &noDeltaSync, [] { return QStringList(); }});
    auto attempt = state._signInWithPasskey();
    ASSERT_TRUE(kbtest::waitUntil([&] { return find<QLabel>("kb_passkey_waiting") != nullptr; }));
    // A second attempt meanwhile is ignored.
    kbtest::wait(state._authenticate());
    // The ignored attempt must not have reached the password login either.
    EXPECT_TRUE(backend.exchanges(QStringLiteral("oauth/token")).isEmpty());
    const QJsonObject start = QJsonDocument::fromJson(
        backend.exchanges(QStringLiteral("two-factor/passkey/start")).last().body).object();
    EXPECT_FALSE(start.contains("challenge"));
    tick(); // pending
    backend.script(QStringLiteral("two-factor/passkey/poll"), {Answer::dropped()});
    tick();
    backend.finishPasskey(backend.lastPasskeyPoll(), true);
    tick();
    kbtest::wait(std::move(attempt));
    EXPECT_TRUE(view.failures.isEmpty()) << view.failures.join('\n').toStdString();
    // Home is reached exactly once, although two attempts were made.
    EXPECT_EQ(view.homes, 1);
    EXPECT_EQ(state.username(), QStringLiteral("pk@demo.test"));
    ASSERT_TRUE(SecureAuthHelper::memoryToken());
    // The token is kept together with its scheme, because the saved value is sent whole as the
    // Authorization header.
    EXPECT_TRUE(SecureAuthHelper::memoryToken()->startsWith(QStringLiteral("Bearer standin-pk-")));
}

TEST_F(HandoffTest, PasskeyAnswerWithoutTokenTellsWhy)
{
    twosteptest::DialogLoginView view(&window);
    LoginState state;
    state.attach(&view);
    // "done" ends the wait, but with no token in the answer there is nothing to sign in with.
    backend.setAnswer(QStringLiteral("two-factor/passkey/poll"),
                      Answer::json(200, QJsonObject{{"status", "done"},
                                                    {"message", "No account has this passkey."}}));
    auto attempt = state._signInWithPasskey();
    ASSERT_TRUE(kbtest::waitUntil([&] { return find<QLabel>("kb_passkey_waiting") != nullptr; }));
    tick();
    kbtest::wait(std::move(attempt));
    // The backend's own message is passed on behind the "Login failed: " prefix, and only one
    // failure is reported.
    EXPECT_EQ(view.failures, QStringList{"Login failed: No account has this passkey."});
    EXPECT_EQ(view.homes, 0);
}

} // namespace
