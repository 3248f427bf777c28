#include "sign_in_fixture.h"

#include "helpers/secure_auth_helper.h"
#include "platform/fake_clock.h"
#include "platform/preference_store.h"
#include "services/books_server.h"

#include <QRegularExpression>

namespace {

using namespace std::chrono_literals;
using books::Answer;
using signin::SignInTest;

// The form as the stand-in received it, names in order and values decoded the strict way.
QList<std::pair<QString, QString>> receivedForm(const books::Exchange& e)
{
    QList<std::pair<QString, QString>> out;
    for (const QByteArray& pair : e.body.split('&')) {
        // The split is at the first '=', so the value keeps whatever follows it.
        const qsizetype eq = pair.indexOf('=');
        // This decoding leaves '+' as it is. A space sent as '+' would come back as a plus sign
        // and fail the comparison, so the sender has to write it as %20 and a real plus as %2B or
        // '+'.
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)))});
    }
    return out;
}

QString fieldOf(const QList<std::pair<QString, QString>>& form, const QString& name)
{
    for (const auto& [k, v] : form) {
        if (k == name) {
            return v;
        }
    }
    // The marker keeps a field that was not sent apart from one sent empty, as scope is. With a
    // repeated name the first value counts.
    return QStringLiteral("<absent>");
}

TEST_F(SignInTest, OwnerSignsInAndOnlyTheSecureStoreHoldsTheCredential)
{
    // The spaces and capitals are deliberate: the identity stored below is trimmed and in lower
    // case, while the remembered name must keep them.
    signIn(QStringLiteral(" Owner@Demo.test "), QStringLiteral("demo-owner-1"), true);

    EXPECT_EQ(view.homeOpened, 1);
    EXPECT_TRUE(view.failures.isEmpty());
    EXPECT_FALSE(state->busy());
    ASSERT_TRUE(storedToken().has_value());
    EXPECT_TRUE(storedToken()->startsWith(QStringLiteral("Bearer standin-")));
    // The running session and the store must hold the same token, including its "Bearer " prefix.
    EXPECT_EQ(SecureAuthHelper::memoryToken(), storedToken());
    // Nowhere else: not in a preference, not in the log, not on the console.
    for (const QString& key : kbtest::prefs().keys()) {
        // The value is optional, so it is tested before its text is searched; a key without a text
        // value is passed over.
        const auto text = kbtest::prefs().getString(key);
        EXPECT_FALSE(text && text->contains(QStringLiteral("standin-"))) << key.toStdString();
    }
    QFile log(*LoginState::_loginDiagnosticsFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    EXPECT_FALSE(logText.contains("standin-"));
    EXPECT_FALSE(logText.contains("demo-owner-1"));
    EXPECT_FALSE(logText.contains(LoginState::kDefaultClientSecret.toUtf8()));
    for (const QString& line : kbtest::logs()) {
        EXPECT_FALSE(line.contains(QStringLiteral("standin-")) ||
                     line.contains(QStringLiteral("demo-owner-1")) ||
                     line.contains(LoginState::kDefaultClientSecret))
            << line.toStdString();
    }

    // The identity the register and the back office read.
    PreferenceStore& p = kbtest::prefs();
    EXPECT_EQ(p.getString(QStringLiteral("user_id")), QStringLiteral("owner@demo.test"));
    // This owner name has a dotted domain after the @, so no staff handle may be remembered from
    // it.
    EXPECT_FALSE(p.contains(QStringLiteral("staff_login_handle")));
    EXPECT_EQ(p.getInt(QStringLiteral("bid")), 1);
    EXPECT_EQ(p.getInt(QStringLiteral("logged_user_id")), 1);
    EXPECT_EQ(p.getString(QStringLiteral("username")), QStringLiteral("owner@demo.test"));
    EXPECT_EQ(p.getString(QStringLiteral("user_email")), QStringLiteral("owner@demo.test"));
    EXPECT_EQ(p.getBool(QStringLiteral("is_admin")), true);
    EXPECT_EQ(p.getString(QStringLiteral("all_permissions")),
              QStringLiteral(R"(["sell.create","accounting.view"])"));
    EXPECT_EQ(p.getString(QStringLiteral("_name")), QStringLiteral("Olivia"));
    // The flag has to be false after a sign-in, because a true value makes the next start drop the
    // stored token instead of restoring it.
    EXPECT_EQ(p.getBool(QStringLiteral("is_logout")), false);
    EXPECT_EQ(p.getBool(QStringLiteral("remember_me")), true);
    // The company is recorded, and its count arrives from the list the sign-in did not wait for.
    EXPECT_TRUE(kbtest::waitUntil([] {
        return kbtest::prefs().getInt(QStringLiteral("kavrobooks_companies_server_count")) == 1;
    }));
    // Remembered exactly as typed.
    EXPECT_EQ(kbtest::wait(SecureAuthHelper::getSavedUsername()),
              QStringLiteral(" Owner@Demo.test "));
    EXPECT_EQ(kbtest::wait(SecureAuthHelper::getSavedPassword()), QStringLiteral("demo-owner-1"));
}

TEST_F(SignInTest, SendsTheFormFieldsInOrderWithTheJoinedStaffName)
{
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("staff_login_handle"), QStringLiteral("acme")));
    state->attach(&view);
    // Marks the name as touched by the user. Without this the handle would not be joined on, and
    // the request would carry plain "bob".
    state->typedIntoUsername();
    // The password mixes the characters that matter in a form body: a plus, a space, a separator,
    // an equals sign, a percent sign and a letter of two bytes. Any slip in the encoding would
    // change it or split it into more fields.
    signIn(QStringLiteral("bob"), QStringLiteral("p+ss &=%é"));

    const auto sent = backend.exchanges(QStringLiteral("oauth/token"));
    ASSERT_EQ(sent.size(), 1);
    const auto form = receivedForm(sent.first());
    QStringList names;
    for (const auto& [k, v] : form) {
        names.append(k);
    }
    // The whole list is compared, so an additional field such as two_factor_ticket would fail a
    // sign-in without a second step.
    EXPECT_EQ(names,
              QStringList({"grant_type", "client_id", "client_secret", "username", "password",
                           "scope", "device_key", "device_name", "device_platform"}));
    EXPECT_EQ(fieldOf(form, QStringLiteral("grant_type")), QStringLiteral("password"));
    EXPECT_EQ(fieldOf(form, QStringLiteral("client_id")), QStringLiteral("3"));
    EXPECT_EQ(fieldOf(form, QStringLiteral("client_secret")), LoginState::kDefaultClientSecret);
    EXPECT_EQ(fieldOf(form, QStringLiteral("username")), QStringLiteral("bob@acme"));
    EXPECT_EQ(fieldOf(form, QStringLiteral("password")), QStringLiteral("p+ss &=%é"));
    // An empty text here means that scope was sent without a value; a field left out would give
    // the marker of fieldOf.
    EXPECT_EQ(fieldOf(form, QStringLiteral("scope")), QString());
    EXPECT_EQ(fieldOf(form, QStringLiteral("device_key")).size(), 40);
    EXPECT_EQ(fieldOf(form, QStringLiteral("device_platform")), QStringLiteral("Mac"));
    // The joined name is also put back into the form, so the user sees the name that was really
    // sent.
    EXPECT_EQ(view.usernamesShown, QStringList{QStringLiteral("bob@acme")});
    EXPECT_EQ(state->username(), QStringLiteral("bob@acme"));
    // The media type is 33 characters long. Cutting there lets a charset parameter follow, and
    // value_or turns a missing header into a plain mismatch.
    EXPECT_EQ(sent.first().header("Content-Type").value_or(QByteArray()).left(33),
              QByteArray("application/x-www-form-urlencoded"));
    // The same device key every time.
    signIn(QStringLiteral("bob@acme"), QStringLiteral("x"));
    const auto again = receivedForm(backend.exchanges(QStringLiteral("oauth/token")).last());
    EXPECT_EQ(fieldOf(again, QStringLiteral("device_key")),
              fieldOf(form, QStringLiteral("device_key")));
}

TEST_F(SignInTest, OfferedHandleFollowsTheFormState)
{
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("staff_login_handle"), QStringLiteral("acme")));
    state->attach(&view);
    // A prefilled, untouched name gets no handle; an empty one does.
    state->setUsername(QStringLiteral("carl"));
    EXPECT_FALSE(state->_offeredHandle().has_value());
    EXPECT_EQ(state->_signInName(), QStringLiteral("carl"));
    // An empty name is offered the handle, but the name to sign in with stays empty. It must not
    // become "@acme", which would get past the check for an empty field.
    state->setUsername(QString());
    EXPECT_EQ(state->_offeredHandle(), QStringLiteral("acme"));
    EXPECT_EQ(state->_signInName(), QString());
    state->typedIntoUsername();
    // Now that the user has typed, the name is trimmed before the handle is joined: " carl " gives
    // "carl@acme". A name that already has an @, as in the next step, is left as it is.
    state->setUsername(QStringLiteral(" carl "));
    EXPECT_EQ(state->_signInName(), QStringLiteral("carl@acme"));
    state->setUsername(QStringLiteral("carl@other"));
    EXPECT_EQ(state->_signInName(), QStringLiteral("carl@other"));
    state->setUsername(QStringLiteral("carl"));
    // Dismissing the handle wins over the typed state, so the same name now goes out without it.
    state->dismissHandle();
    EXPECT_EQ(state->_signInName(), QStringLiteral("carl"));
    // A remembered handle that breaks the rules is not offered.
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("staff_login_handle"), QStringLiteral("9x")));
    // Attaching again makes the state take up the changed preference. The name is then emptied,
    // the case in which a valid handle would have been offered.
    state->attach(&view);
    state->setUsername(QString());
    EXPECT_FALSE(state->_offeredHandle().has_value());
}

TEST_F(SignInTest, TwoAttemptsAtOnceSendOneTokenRequest)
{
    state->setUsername(QStringLiteral("owner@demo.test"));
    state->setPassword(QStringLiteral("demo-owner-1"));
    // The first attempt is started but not awaited, so the second begins while the first is still
    // under way.
    auto first = state->_authenticate();
    auto second = state->_authenticate();
    // The second is awaited first: it has to finish by itself, without a request of its own and
    // without opening the home screen again.
    kbtest::wait(std::move(second));
    kbtest::wait(std::move(first));
    EXPECT_EQ(backend.exchanges(QStringLiteral("oauth/token")).size(), 1);
    EXPECT_EQ(view.homeOpened, 1);
}

TEST_F(SignInTest, AnEmptyFieldEndsAtTheFormWithoutARequest)
{
    // The name is filled in so that one error is expected for the password and none for the name.
    // The form ends the attempt before any network use, and this is not shown as a login failure.
    signIn(QStringLiteral("owner@demo.test"), QString());
    EXPECT_TRUE(backend.exchanges(QStringLiteral("oauth/token")).isEmpty());
    EXPECT_EQ(view.passwordError, QStringLiteral("Password is required"));
    EXPECT_EQ(view.usernameError, QString());
    EXPECT_TRUE(view.failures.isEmpty());
    EXPECT_EQ(stages(), QStringList({"authenticate_start", "form_validation_failed"}));
    // A name of blanks counts as empty.
    signIn(QStringLiteral("  "), QStringLiteral("x"));
    EXPECT_EQ(view.usernameError, QStringLiteral("Username or email is required"));
}

TEST_F(SignInTest, TokenRequestFailuresEndWithTheirTexts)
{
    // The flag says whether the failure must also reach the error reports. Each case is written to
    // the log at level ERROR, but a network condition is not reported.
    struct Case {
        Answer answer;
        QString text;
        QString stage;
        bool reported;
    };
    // The last three answers share one text and one stage: a body that is no JSON, a successful
    // answer without an access token, and one with a token whose message is a number. The last
    // shows that a token alone is not enough when another field has the wrong type.
    const QList<Case> cases{
        {Answer::dropped(),
         QStringLiteral("Login failed: cannot connect to server. Check internet connection."),
         // The transport's text names the closed connection: a network condition.
         QStringLiteral("oauth_request_failed"), false},
        {Answer::text(502, "<html>bad gateway</html>", "text/html"),
         QStringLiteral("Login failed: invalid server response exception."),
         QStringLiteral("oauth_response_decode_failed"), true},
        {Answer::json(200, QJsonObject{{QStringLiteral("token_type"), QStringLiteral("Bearer")}}),
         QStringLiteral("Login failed: invalid server response exception."),
         QStringLiteral("oauth_response_decode_failed"), true},
        {Answer::json(200, QJsonObject{{QStringLiteral("access_token"), QStringLiteral("t")},
                                       {QStringLiteral("message"), 5}}),
         QStringLiteral("Login failed: invalid server response exception."),
         QStringLiteral("oauth_response_decode_failed"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage.toStdString() + " " + c.text.toStdString());
        // Failures and reports are collected over attempts, so they are emptied for each case. The
        // log keeps growing, which is why its last entry is the one compared.
        view.failures.clear();
        reports.clear();
        // Every request: the HTTP layer may repeat a request whose connection dropped.
        backend.setAnswer(QStringLiteral("oauth/token"), c.answer);
        signInOwner();
        backend.clearAnswer(QStringLiteral("oauth/token"));
        EXPECT_EQ(view.failures, QStringList{c.text});
        EXPECT_EQ(stages().last(), c.stage);
        EXPECT_EQ(logLines().last().value(QStringLiteral("level")).toString(),
                  QStringLiteral("ERROR"));
        EXPECT_EQ(reports.size(), c.reported ? 1 : 0);
        EXPECT_FALSE(state->busy());
        EXPECT_EQ(view.homeOpened, 0);
        // The answer with a token but a bad message must not leave that token in the store either.
        EXPECT_FALSE(storedToken().has_value());
    }
}

TEST_F(SignInTest, WrongPasswordShowsTheBackendMessageAndIsNotReported)
{
    signIn(QStringLiteral("owner@demo.test"), QStringLiteral("nope"));
    // The user sees the backend's own explanation after the common prefix. The short error code
    // goes to the log instead, as oauthError.
    EXPECT_EQ(view.failures,
              QStringList{QStringLiteral("Login failed: The user credentials were incorrect.")});
    EXPECT_TRUE(reports.isEmpty());
    const QJsonObject last = logLines().last();
    EXPECT_EQ(last.value(QStringLiteral("stage")).toString(), QStringLiteral("login_rejected"));
    EXPECT_EQ(last.value(QStringLiteral("data")).toObject().value(QStringLiteral("oauthError")),
              QStringLiteral("invalid_grant"));
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[AUTH] Login rejected: error=\"invalid_grant\" message=\"The user credentials were "
        "incorrect.\"")));
    EXPECT_FALSE(storedToken().has_value());
}

TEST_F(SignInTest, SecondStepResendsTheTicketOrEndsQuietlyWhenCancelled)
{
    // No ticket means that the user closes the second step. The attempt then ends without a
    // failure text, since the user chose this.
    view.ticket = std::nullopt;
    signIn(QStringLiteral("tfa@demo.test"), QStringLiteral("demo-tfa-1"));
    EXPECT_EQ(view.twoFactorAsked, 1);
    EXPECT_EQ(view.challenge.value(QStringLiteral("step")), QStringLiteral("totp"));
    EXPECT_TRUE(view.failures.isEmpty());
    EXPECT_EQ(stages().mid(stages().size() - 2),
              QStringList({"two_factor_challenge", "two_factor_cancelled"}));
    EXPECT_EQ(backend.exchanges(QStringLiteral("oauth/token")).size(), 1);

    view.ticket = QStringLiteral("demo-ticket-1");
    signIn(QStringLiteral("tfa@demo.test"), QStringLiteral("demo-tfa-1"));
    const auto sent = backend.exchanges(QStringLiteral("oauth/token"));
    // The total covers both attempts: one request from the cancelled one, then one that brings the
    // challenge and one that repeats the sign-in with the ticket.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(fieldOf(receivedForm(sent.last()), QStringLiteral("two_factor_ticket")),
              QStringLiteral("demo-ticket-1"));
    EXPECT_EQ(view.homeOpened, 1);
}

TEST_F(SignInTest, ServerAndStandaloneTillsSendNoHealthRequest)
{
    books::BooksBackend serverTill;
    ASSERT_NE(serverTill.start(), 0);
    // Keeps what stands before "/connector", because the base address goes on into the connector's
    // path while server_url names just the till.
    const QString serverUrl = serverTill.baseUrl().section(QStringLiteral("/connector"), 0, 0);
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("server_url"), serverUrl));
    for (const QString& role : {QStringLiteral("server"), QStringLiteral("standalone")}) {
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("app_type"), role));
        signInOwner();
        // The count runs on over both roles, so it is 1 after the server role and 2 after the
        // standalone one.
        EXPECT_EQ(view.homeOpened, role == QStringLiteral("server") ? 1 : 2);
    }
    // A server address is set for both roles, so it is the role and not a missing address that
    // prevents the request.
    EXPECT_TRUE(serverTill.exchanges().isEmpty());
}

// Sets up a till in the client role with a second backend as its server till. The inherited
// backend still answers the token request, so a test can make the health check fail or wait
// without touching the sign-in service. The base SetUp runs first, and the preferences are written
// after the server till has started because its address is known only then.
class ClientTill : public SignInTest {
protected:
    void SetUp() override
    {
        SignInTest::SetUp();
        ASSERT_NE(serverTill.start(), 0);
        serverUrl = serverTill.baseUrl().section(QStringLiteral("/connector"), 0, 0);
        kbtest::wait(
            kbtest::prefs().setString(QStringLiteral("app_type"), QStringLiteral("client")));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("server_url"), serverUrl));
    }
    books::BooksBackend serverTill;
    QString serverUrl;
};

TEST_F(ClientTill, AFailingServerTillEndsTheAttemptWithTheOfflineDialog)
{
    serverTill.setAnswer(
        QStringLiteral("api/health"),
        Answer::json(503, QJsonObject{{QStringLiteral("status"), QStringLiteral("down")}}));
    signInOwner();
    EXPECT_EQ(view.failures,
              QStringList{QStringLiteral("Login failed: server health check returned 503.")});
    EXPECT_EQ(view.serverOffline, 1);
    // The health check comes before the token request, so the password is not sent when the server
    // till is down.
    EXPECT_TRUE(backend.exchanges(QStringLiteral("oauth/token")).isEmpty());
    EXPECT_EQ(stages(), QStringList({"authenticate_start", "client_health_check",
                                     "client_health_check_failed"}));
    // A user condition: written, not reported.
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ClientTill, AHealthAnswerLaterThanFiveSecondsIsAnException)
{
    // The answer is held back for 60 seconds, far beyond the limit of five, so the limit has to
    // end the wait.
    serverTill.setAnswer(QStringLiteral("api/health"),
                         Answer::json(200, QJsonObject{}).after(60'000));
    state->setUsername(QStringLiteral("owner@demo.test"));
    state->setPassword(QStringLiteral("demo-owner-1"));
    auto attempt = state->_authenticate();
    // The health request must have reached the server till before the clock moves. Advancing
    // earlier could pass the time before the limit had begun to run.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !serverTill.exchanges().isEmpty(); }));
    // One millisecond over the limit of five seconds, on the fake clock, so the test does not
    // really wait.
    kbtest::clock().advance(5'001ms);
    kbtest::wait(std::move(attempt));
    EXPECT_EQ(view.failures, QStringList{QStringLiteral(
                                 "Login failed: server health check exception. Please verify "
                                 "server access.")});
    // A check that runs out of time opens the same offline dialog as a 503 answer, but with its
    // own text and stage.
    EXPECT_EQ(view.serverOffline, 1);
    EXPECT_EQ(stages().last(), QStringLiteral("client_health_check_exception"));
}

TEST_F(ClientTill, AFullSyncLeavesTheSevenStagesInOrder)
{
    // The sync is part of the attempt, between the user lookup and the home screen, so its steps
    // have to be in place before signInOwner().
    state->setSyncSteps(
        {&signin::neverSynced, &signin::quickFull, nullptr, [] { return QStringList(); }});
    signInOwner();
    EXPECT_EQ(view.homeOpened, 1);
    EXPECT_EQ(stages(), QStringList({"authenticate_start", "client_health_check", "oauth_response",
                                     "logged_in_user_response", "logged_in_user_result",
                                     "sync_start", "navigate_dashboard"}));
    const QList<QJsonObject> lines = logLines();
    // Keys in their fixed order, the time without a zone.
    const QRegularExpression firstLine(QStringLiteral(
        R"(^\{"ts":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}","level":"INFO","stage":"authenticate_start",)"
        R"("data":\{"appType":"client","serverMode":false,"serverUrl":"[^"]+","oauthUrl":"[^"]+"\}\}$)"));
    // The raw text is matched because a QJsonObject sorts its keys, so a parsed line could not
    // show the order in which they were written.
    EXPECT_TRUE(firstLine.match(QString::fromUtf8(logText().split('\n').first())).hasMatch())
        << logText().split('\n').first().toStdString();
    // A stage without details leaves the data key out and does not write an empty object.
    EXPECT_FALSE(lines.last().contains(QStringLiteral("data")));
    EXPECT_EQ(lines.last().value(QStringLiteral("level")), QStringLiteral("INFO"));
    const QJsonObject start = lines.first().value(QStringLiteral("data")).toObject();
    EXPECT_EQ(start.value(QStringLiteral("appType")), QStringLiteral("client"));
    EXPECT_EQ(start.value(QStringLiteral("serverUrl")), serverUrl);
    // The token address sits beside the connector path, not under it: the ending "connector/api/"
    // is replaced by "oauth/token" on the same host.
    EXPECT_EQ(
        start.value(QStringLiteral("oauthUrl")),
        backend.baseUrl().replace(QStringLiteral("connector/api/"), QStringLiteral("oauth/token")));
}

} // namespace
