/*
 * Checks what SecurityApi sends to the books backend and how it turns an answer into a
 * SecurityResult of ok, status, message and data. The tests set an answer for a path, run a call
 * to its end with kbtest::wait, and then read the result or the request the backend recorded. One
 * table covers the ways a body and a status combine. The other tests cover list bodies, the time
 * limit, field order, ending the session on a 401, and a base URL that may not be used.
 */
#include "two_step_fixture.h"

#include "helpers/secure_auth_helper.h"
#include "retail/services/session_expiry.h"
#include "security/security_api.h"

#include <QJsonArray>

namespace {

using books::Answer;
using twosteptest::BackendTest;

// One answer and the result expected from it. The expected status has no field of its own because
// the test compares it with answer.status.
struct SendCase {
    const char* name;
    Answer answer;
    bool ok;
    QString message;
    QJsonObject data;
};

// GoogleTest builds a new fixture for each row, so an answer set for one case cannot reach the
// next.
class SendRules : public BackendTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendRules, ResultFollowsStatusBodyAndMessage)
{
    const SendCase& c = GetParam();
    backend.setAnswer(QStringLiteral("two-factor/send"), c.answer);
    const SecurityResult r = kbtest::wait(SecurityApi::sendCode(QStringLiteral("ch"), QStringLiteral("sms")));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.data, c.data);
    // The HTTP status is passed on untouched even when the call counts as refused: SuccessFalse
    // ends with ok false and status 200.
    EXPECT_EQ(r.status, c.answer.status);
}

// The number in brackets is the HTTP status; the same sentence with 500 is expected for an empty
// server error.
const QString kCouldNot200 = QStringLiteral("The server could not do that (200). Please try again.");

// A 200 counts as success unless its body says success false or is not JSON, so an empty body
// passes and a Wi-Fi sign-in page does not. Only a real false refuses: the number 0 leaves ok
// true. The message comes from msg, then from message if msg is null, and a number becomes text, 5
// giving "5". The last argument makes the test names from the name field, so those must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, SendRules,
    ::testing::Values(
        SendCase{"SuccessFalse",
                 Answer::json(200, QJsonObject{{"success", false}, {"msg", "Code expired"}}), false,
                 QStringLiteral("Code expired"),
                 QJsonObject{{"success", false}, {"msg", "Code expired"}}},
        SendCase{"NotJson", Answer::text(200, "<html>Sign in to the Wi-Fi</html>", "text/html"),
                 false, kCouldNot200, {}},
        SendCase{"EmptyServerError", Answer::text(500, "", "application/json"), false,
                 QStringLiteral("The server could not do that (500). Please try again."), {}},
        SendCase{"MessageOnly", Answer::json(422, QJsonObject{{"message", "Bad phone"}}), false,
                 QStringLiteral("Bad phone"), QJsonObject{{"message", "Bad phone"}}},
        SendCase{"NumberMsg", Answer::json(200, QJsonObject{{"msg", 5}}), true, QStringLiteral("5"),
                 QJsonObject{{"msg", 5}}},
        SendCase{"NullMsgFallsToMessage",
                 Answer::json(200, QJsonObject{{"msg", QJsonValue()}, {"message", "Sent"}}), true,
                 QStringLiteral("Sent"), QJsonObject{{"msg", QJsonValue()}, {"message", "Sent"}}},
        SendCase{"SuccessZeroIsNoRefusal", Answer::json(200, QJsonObject{{"success", 0}}), true,
                 QString(), QJsonObject{{"success", 0}}},
        SendCase{"EmptyBody", Answer::text(200, "", "application/json"), true, QString(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A JSON list is a valid body, so the call succeeds, but it has no keys: data stays empty and
// lookups by key must cope with that instead of failing.
TEST_F(BackendTest, ListBodyGivesNoDataAndNoStrings)
{
    backend.setAnswer(QStringLiteral("two-factor/send"),
                      Answer::json(200, QJsonArray{QStringLiteral("a"), 7}));
    const SecurityResult r = kbtest::wait(SecurityApi::sendCode(QStringLiteral("ch"), QStringLiteral("sms")));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.data.isEmpty());
    EXPECT_TRUE(r.strings(QStringLiteral("recovery_codes")).isEmpty());
    EXPECT_FALSE(r[QStringLiteral("recovery_codes")]);

    backend.setAnswer(QStringLiteral("two-factor/send"),
                      Answer::json(200, QJsonObject{{"recovery_codes", QJsonArray{"AB-CD", 7}}}));
    const SecurityResult listed = kbtest::wait(SecurityApi::sendCode(QStringLiteral("ch"), QStringLiteral("sms")));
    // Entries that are not text are converted, not dropped, so the number 7 arrives as "7".
    EXPECT_EQ(listed.strings(QStringLiteral("recovery_codes")),
              (QStringList{QStringLiteral("AB-CD"), QStringLiteral("7")}));
}

// The limit is 25 seconds on the test clock: at 24 the call is still pending, and one second more
// ends it. The result then has status 200 with ok false, so a caller must look at ok or the
// message, not the status, to notice it.
TEST_F(BackendTest, NoAnswerWithinTheLimitReadsAsStatus200)
{
    backend.setAnswer(QStringLiteral("two-factor/passkey/poll"),
                      Answer::json(200, QJsonObject{{"status", "done"}}).after(60'000));
    auto pending = SecurityApi::passkeyPoll(QStringLiteral("poll-key"), false);
    // The clock may move only once the request has reached the backend; otherwise the limit might
    // start counting late and the 24 + 1 seconds would not add up.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend.exchanges().isEmpty(); }));
    kbtest::clock().advance(std::chrono::seconds(24));
    // Gives a timer that fell due too early the chance to fire, without which the check below
    // would prove little.
    kbtest::processEvents();
    EXPECT_FALSE(pending.isReady());
    kbtest::clock().advance(std::chrono::seconds(1));
    const SecurityResult r = kbtest::wait(std::move(pending));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.message, SecurityApi::kNoAnswerText);
    EXPECT_TRUE(r.data.isEmpty());
}

// sentKeys() reads the order from the raw body text, since a parsed QJsonObject sorts its keys.
TEST_F(BackendTest, RequestsCarryTheirFieldsAndTheDeviceLast)
{
    kbtest::wait(SecurityApi::passkeyStart());
    // Without an argument the challenge key is left out altogether, not sent empty.
    EXPECT_EQ(sentKeys(QStringLiteral("two-factor/passkey/start")),
              (QStringList{"device_key", "device_name", "device_platform"}));
    kbtest::wait(SecurityApi::passkeyStart(QStringLiteral("ch-1")));
    EXPECT_EQ(sentKeys(QStringLiteral("two-factor/passkey/start")),
              (QStringList{"challenge", "device_key", "device_name", "device_platform"}));
    kbtest::wait(SecurityApi::verify(QStringLiteral("ch-1"), QStringLiteral("totp"),
                                     QStringLiteral("123456"), true));
    // The first two lists happen to be alphabetical too; this one is not (method before code), so
    // it is the one that shows the order is really kept.
    EXPECT_EQ(sentKeys(QStringLiteral("two-factor/verify")),
              (QStringList{"challenge", "method", "code", "remember_device", "device_key",
                           "device_name", "device_platform"}));
    const auto verify = backend.exchanges(QStringLiteral("two-factor/verify")).last();
    EXPECT_FALSE(verify.header("Authorization"));
    EXPECT_EQ(verify.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(verify.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(verify.body).object();
    EXPECT_EQ(body.value("remember_device"), QJsonValue(true));
    EXPECT_EQ(body.value("device_platform"), QJsonValue("Mac"));
    EXPECT_EQ(body.value("device_key").toString().size(), 40);
}

// The pointer is a parameter, so it is copied into the coroutine's frame. A capturing lambda that
// was itself the coroutine would lose its captures once the lambda object was gone.
QCoro::Task<void> countSignOut(int* calls)
{
    ++*calls;
    co_return;
}

// The same 401 is given to both calls. For verify it only means that the step failed; for
// linkProof, which sends the saved token, it means that the session is over.
TEST_F(BackendTest, OnlyTheSignedInRequestEndsTheSessionOnRefusal)
{
    const QString credential = QStringLiteral("Bearer security-test");
    kbtest::wait(SecureAuthHelper::saveToken(credential));
    int signOuts = 0;
    SessionExpiry::setSignOutHook([&signOuts] { return countSignOut(&signOuts); });
    const Answer refused =
        Answer::json(401, QJsonObject{{"message", QStringLiteral("Unauthenticated.")}});

    backend.setAnswer(QStringLiteral("two-factor/verify"), refused);
    const SecurityResult stepRefused = kbtest::wait(SecurityApi::verify(
        QStringLiteral("ch"), QStringLiteral("totp"), QStringLiteral("1"), false));
    // Lets a sign-out that was merely queued run, so that a count of zero means none was started.
    kbtest::processEvents();
    EXPECT_EQ(stepRefused.status, 401);
    EXPECT_EQ(signOuts, 0);

    backend.setAnswer(QStringLiteral("security/link-proof"), refused);
    const SecurityResult proof = kbtest::wait(SecurityApi::linkProof());
    EXPECT_FALSE(proof.ok);
    EXPECT_EQ(proof.message, QStringLiteral("Unauthenticated."));
    EXPECT_EQ(backend.exchanges(QStringLiteral("security/link-proof")).last().header("Authorization"),
              credential.toUtf8());
    // The sign-out need not have run by the time the result is ready, so it is waited for.
    EXPECT_TRUE(kbtest::waitUntil([&] { return signOuts == 1; }));
}

// SetUp() pointed the base URL at the backend; this replaces it with plain http to a host that is
// not loopback. The failure has the same form as a timeout: ok false, status 200 and a text to
// show.
TEST_F(BackendTest, AnAddressThatIsNeitherHttpsNorLoopbackGetsNothing)
{
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"),
                                           QStringLiteral("http://books.example.com/connector/api/")));
    const SecurityResult r = kbtest::wait(SecurityApi::sendCode(QStringLiteral("ch"), QStringLiteral("sms")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.message.isEmpty());
}

} // namespace
