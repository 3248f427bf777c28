// The live-support client against the stand-in: badge polling, the session-end rule, what the
// calls send and how answers are read.

#include "live_support_fixture.h"

#include "retail/services/pooled_http.h"
#include "retail/services/session_expiry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace livesupport;
using books::Answer;

Answer unread(int count)
{
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("customer_unread"), count}});
}

// A free coroutine keeps its own copy of the pointer in its frame, whereas a coroutine lambda
// would reach its captures through a lambda object that may already be gone. The counter itself
// must outlive the task.
QCoro::Task<void> countSignOut(int* calls)
{
    ++*calls;
    co_return;
}

class Service : public LiveSupport {};

TEST_F(Service, NoCredentialNoBadgeRequest)
{
    // The fixture has already saved a credential, so it must be removed before the refresh.
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::clearToken()));
    kbtest::wait(SupportChatService::instance().refreshBadge());
    EXPECT_TRUE(backend.exchanges(QStringLiteral("support/unread")).isEmpty());
}

// The panel opens when the count rises from zero, not while it stays above it.
TEST_F(Service, BadgeOpensThePanelWhenTheCountRisesFromZero)
{
    SupportChatService& service = SupportChatService::instance();
    int opened = 0;
    service.setOpenPanelCallback([&opened] { ++opened; });
    // Traced through: 0 to 3 opens the panel, 3 to 5 does not, 5 to 0 arms it again and 0 to 2
    // opens it a second time. That makes two openings from five answers.
    backend.script(QStringLiteral("support/unread"),
                   {unread(0), unread(3), unread(5), unread(0), unread(2)});
    QList<int> published;
    for (int i = 0; i < 5; ++i) {
        kbtest::wait(service.refreshBadge());
        // The count is published on every refresh, including those that do not open the panel.
        published << service.unreadCount();
    }
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(published, (QList<int>{0, 3, 5, 0, 2}));
    const auto sent = backend.exchanges(QStringLiteral("support/unread"));
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent.first().header("Authorization"), kCredential.toUtf8());
}

TEST_F(Service, BadgePollsEvery25SecondsOnOneTimer)
{
    SupportChatService& service = SupportChatService::instance();
    service.startBadgePolling();
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return backend.exchanges(QStringLiteral("support/unread")).size() == 1; }));
    // The exchange is recorded before the client has read its answer; this pause lets the first
    // refresh finish before the next one starts.
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    service.startBadgePolling(); // refreshes at once, adds no timer
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return backend.exchanges(QStringLiteral("support/unread")).size() == 2; }));
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    // One timer makes this the third request. A second timer left by the repeated start would add
    // a fourth, which the final count would show.
    kbtest::clock().advance(std::chrono::seconds(25));
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return backend.exchanges(QStringLiteral("support/unread")).size() == 3; }));
    service.stopBadgePolling();
    // Sixty seconds cover two more periods of 25, so a timer still running would have fired by
    // now.
    kbtest::clock().advance(std::chrono::seconds(60));
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(backend.exchanges(QStringLiteral("support/unread")).size(), 3);
}

// Only a 401 that says the session is over, for the credential still held, signs out.
TEST_F(Service, A401SignsOutOnlyWhenTheSessionIsOver)
{
    struct Case {
        const char* body;
        int signOuts;
    };
    // Both answers have status 401 and differ only in the message, so the status alone must not
    // end the session.
    const Case cases[] = {{R"({"message":"Forbidden for this device"})", 0},
                          {R"({"message":"Unauthenticated."})", 1}};
    for (const Case& c : cases) {
        int calls = 0;
        SessionExpiry::setSignOutHook([&calls] { return countSignOut(&calls); });
        SupportChatService& service = SupportChatService::instance();
        backend.setAnswer(QStringLiteral("support/unread"),
                          Answer::text(401, c.body, "application/json"));
        // The second round still sees the exchanges of the first, so the wait compares with the
        // count at its own start.
        const auto before = backend.exchanges(QStringLiteral("support/unread")).size();
        service.startBadgePolling(); // refreshes at once
        ASSERT_TRUE(kbtest::waitUntil([&] {
            const auto sent = backend.exchanges(QStringLiteral("support/unread"));
            return sent.size() == before + 1 && sent.last().status == 401;
        }));
        // Waits for one call too many, so a passing run spends the full 200 ms here. That also
        // gives the expected sign-out time to happen.
        kbtest::waitUntil([&] { return calls > c.signOuts; }, std::chrono::milliseconds(200));
        EXPECT_EQ(calls, c.signOuts) << c.body;
        // Polling must go on after the plain refusal, but must have stopped by itself once the
        // session is over.
        EXPECT_EQ(service.isBadgePolling(), c.signOuts == 0) << c.body;
        service.stopBadgePolling();
    }
}

TEST_F(Service, AccessGrantsAndDiagnosticsRequestsAreReadAsTheBackendSendsThem)
{
    // A missing duration is read as 30 minutes. The grant is active because it is granted and has
    // 90 seconds left.
    const auto noDuration = SupportAccessState::fromJson(
        QJsonObject{{"id", 4}, {"status", "granted"}, {"seconds_left", 90}});
    ASSERT_TRUE(noDuration);
    EXPECT_EQ(noDuration->durationMinutes, 30);
    EXPECT_TRUE(noDuration->isActive());

    // A missing time counts as 0 seconds, and a grant without time left is not active even though
    // its status says granted.
    const auto noSeconds =
        SupportAccessState::fromJson(QJsonObject{{"id", 4}, {"status", "granted"}});
    ASSERT_TRUE(noSeconds);
    EXPECT_EQ(noSeconds->secondsLeft, 0);
    EXPECT_FALSE(noSeconds->isActive());

    // An object with a remote_id, or one without an id, yields no state at all instead of one
    // filled with defaults.
    EXPECT_FALSE(SupportAccessState::fromJson(
        QJsonObject{{"id", 4}, {"status", "pending"}, {"remote_id", 7}}));
    EXPECT_FALSE(SupportAccessState::fromJson(QJsonObject{{"status", "pending"}}));

    const auto diag =
        PendingDiag::fromJson(QJsonObject{{"id", 9}, {"probes", QJsonArray{"system", 3}}});
    ASSERT_TRUE(diag);
    // Probe names that arrive as numbers are turned into text, so 3 becomes "3" and is not
    // dropped.
    EXPECT_EQ(diag->probes, (QStringList{"system", "3"}));

    const auto message =
        SupportChatMessage::fromJson(QJsonObject{{"id", 2},
                                                 {"sender_type", "agent"},
                                                 {"has_attachment", 1},
                                                 {"attachment_mime", "image/png"}});
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->hasAttachment); // only JSON true counts
    // Whether it is a picture follows from the MIME type alone, even when the attachment flag was
    // not accepted.
    EXPECT_TRUE(message->isImage());
}

TEST_F(Service, AFrameAnswerMeansActiveOnlyForAnObjectWithActiveTrue)
{
    desk().addAgentMessage(kCredential, QStringLiteral("hi"));
    const qint64 conversation = desk().conversationOf(kCredential);
    const qint64 access = desk().requestAccess(conversation);
    const QString path = QStringLiteral("support/access/%1/frame").arg(access);
    struct Case {
        Answer answer;
        bool active;
    };
    // Every answer here has status 200 and gives a successful reply; only the value differs. The
    // text "true", an array holding true and a body that is not JSON all read as inactive.
    const Case cases[] = {
        {Answer::json(200, QJsonObject{{"active", true}}), true},
        {Answer::json(200, QJsonObject{{"active", false}}), false},
        {Answer::json(200, QJsonObject{{"active", "true"}}), false},
        {Answer::json(200, QJsonArray{true}), false},
        {Answer::text(200, "active", "text/plain"), false},
    };
    for (const Case& c : cases) {
        backend.setAnswer(path, c.answer);
        const SupportReply<bool> reply = kbtest::wait(
            SupportChatService::instance().uploadScreenFrame(access, QByteArray("png")));
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(*reply.value, c.active) << c.answer.body.toStdString();
    }
    // A 503 gives a failed reply instead of an inactive one, so a caller can tell an ended grant
    // from a backend that did not answer properly.
    backend.setAnswer(path, Answer::json(503, QJsonObject{}));
    EXPECT_FALSE(
        kbtest::wait(SupportChatService::instance().uploadScreenFrame(access, QByteArray("png")))
            .ok());
}

// A file with a text of blanks goes alone, under its own name, with only the call's own headers.
TEST_F(Service, SendFileWithBlankTextSendsOnlyTheFile)
{
    SupportChatService& service = SupportChatService::instance();
    const auto opened = kbtest::wait(service.openConversation());
    ASSERT_TRUE(opened.ok());
    const QString path = kbtest::home() + QStringLiteral("/till.log");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("printer offline");
    f.close();

    // The three blanks must not become a text field of their own, which is why exactly one part is
    // expected below.
    const auto sent = kbtest::wait(service.sendFile(opened.value->id, path, QStringLiteral("   ")));
    ASSERT_TRUE(sent.ok()) << sent.error.toStdString();
    EXPECT_EQ(sent.value->attachmentName, QStringLiteral("till.log"));

    const auto posted =
        backend.exchanges(QStringLiteral("support/conversation/%1/messages").arg(opened.value->id));
    ASSERT_EQ(posted.size(), 1);
    // The boundary between the parts is given only in the Content-Type header, so the parser needs
    // it along with the body.
    const auto fields = books::parseMultipart(posted.first().header("Content-Type").value_or(""),
                                              posted.first().body);
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields.first().name, QByteArray("file"));
    EXPECT_EQ(fields.first().fileName, QStringLiteral("till.log"));
    EXPECT_EQ(fields.first().data, QByteArray("printer offline"));

    for (const char* restCore :
         {"X-Device-Name", "X-Books-Business", "X-Till-Location", "X-Closing-Password"}) {
        EXPECT_FALSE(posted.first().header(restCore)) << restCore;
    }
    EXPECT_EQ(posted.first().header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(posted.first().header("Authorization"), kCredential.toUtf8());
}

TEST_F(Service, OpenNamesThePlatformAndAttachmentsGoOnlyToTheirConversation)
{
    SupportChatService& service = SupportChatService::instance();
    const auto opened = kbtest::wait(service.openConversation());
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(desk().opens().last().value(QStringLiteral("platform")).toString(),
              QStringLiteral("macos"));
    EXPECT_TRUE(desk().opens().last().contains(QStringLiteral("app_version")));

    const QString path = kbtest::home() + QStringLiteral("/shot.png");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // These bytes are not a real PNG; the file is sent as it is and only its name ends in .png.
    f.write("picture");
    f.close();
    const auto sent = kbtest::wait(service.sendFile(opened.value->id, path, QStringLiteral("see")));
    ASSERT_TRUE(sent.ok());

    // This only describes the request and sends nothing. The id of the message also serves as the
    // id of its attachment.
    const SupportAttachmentRequest request = service.attachmentRequest(sent.value->id);
    EXPECT_EQ(request.url.toString(),
              backend.baseUrl() + QStringLiteral("support/attachment/%1").arg(sent.value->id));
    ASSERT_EQ(request.headers.size(), 1);
    EXPECT_EQ(request.headers.first().first, QByteArray("Authorization"));

    const QString other = QStringLiteral("Bearer someone-else");
    // Registered with the same {1} as the first credential, so the 404 below comes from asking for
    // another user's attachment and not from an unknown credential.
    backend.addCredential(other, {1});
    for (const auto& [credential, status] : {std::pair{kCredential, 200}, std::pair{other, 404}}) {
        // The call is built by hand so that the same address can be fetched with each credential
        // in turn.
        HttpCall call;
        call.verb = "GET";
        call.url = request.url;
        call.headers = {{QByteArrayLiteral("Authorization"), credential.toUtf8()}};
        const HttpAnswer answer =
            kbtest::wait(PooledHttp::instance().fetch(call, std::chrono::seconds(5)));
        EXPECT_EQ(answer.status, status) << credential.toStdString();
    }
}

TEST_F(Service, NoCredentialLeavesForAnAddressInTheClear)
{
    kbtest::wait(kbtest::prefs().setString(
        BooksServer::kBaseUrlKey, QStringLiteral("http://books.example.test/connector/api/")));
    const auto opened = kbtest::wait(SupportChatService::instance().openConversation());
    EXPECT_FALSE(opened.ok());
    EXPECT_TRUE(backend.exchanges().isEmpty());
}

} // namespace
