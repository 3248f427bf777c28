// The cloud terminal's relay client against the books stand-in's relay: starts, lost answers,
// polls and raw records.

#include "cloud_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

using cloudtest::drive;

namespace {

using Course = books::GpRelay::Course;

// Adds a ready-made sale to the shared cloud fixture. Tests here act through GlobalPayCloudService
// and then read back what the relay received, so both the answer and the traffic are checked.
class RelayClientTest : public cloudtest::CloudTest {
protected:
    // Amount and invoice are fixed and only the key varies. Other expectations rest on these
    // values: 12.50 is the 1250 approved cents and INV-7 stands in the compared request body.
    GpCloudStart sale(const QString& key = QStringLiteral("sale_1"))
    {
        return drive(GlobalPayCloudService::startSale(QStringLiteral("12.50"), key,
                                                      QStringLiteral("INV-7")));
    }
};

TEST_F(RelayClientTest, SaleStartsOnTheBoundTerminalAndIsFollowedToItsVerdict)
{
    const GpCloudStart start = sale();
    ASSERT_TRUE(start.ok) << start.message.toStdString();
    ASSERT_TRUE(start.result);
    // A successful start only means the relay took the command. The verdict has to be polled for
    // with the returned dvcId.
    EXPECT_FALSE(start.result->finished);
    const auto calls = relayCalls(QStringLiteral("sale"));
    ASSERT_EQ(calls.size(), 1);
    // The body is compared byte for byte, so the order of the fields counts too. GP-T1 is not an
    // argument of sale(); the service adds it from the terminal bound to this till.
    EXPECT_EQ(calls[0].body,
              R"({"idempotency_key":"sale_1","amount":"12.50","invoice_no":"INV-7","device_reference":"GP-T1"})");
    EXPECT_EQ(calls[0].header("Authorization").value_or(""), "Bearer t1");
    EXPECT_EQ(calls[0].header("Accept").value_or(""), "application/json");
    EXPECT_EQ(calls[0].header("Content-Type").value_or(""), "application/json");

    // The relay answers the first poll as still running and the second with the verdict, so the
    // order of these two polls matters.
    const auto pending = drive(GlobalPayCloudService::pollResult(start.result->dvcId));
    ASSERT_TRUE(pending);
    EXPECT_FALSE(pending->finished);
    const auto done = drive(GlobalPayCloudService::pollResult(start.result->dvcId));
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->finished);
    EXPECT_TRUE(done->isApproved());
    EXPECT_EQ(done->approvedCents, 1250);
    EXPECT_EQ(relayCalls(QStringLiteral("result/") + start.result->dvcId)[0].query, "wait=2");
    // The credential never reaches the log.
    for (const QString& line : kbtest::logs()) {
        EXPECT_FALSE(line.contains(QStringLiteral("Bearer t1"))) << line.toStdString();
    }
}

// One scripted relay reply and what startSale must make of it. The message stays empty when the
// start succeeds.
struct StartCase {
    const char* name;
    int status;
    QByteArray body;
    bool ok;
    QString message;
};

// A reply with any of these statuses is an answer, even a 502 without a body. It must not be
// logged as an exception, which is kept for requests that got no answer.
TEST_F(RelayClientTest, EveryReplyStatusIsReadAsAReply)
{
    // Success is read from the body: the text "1" counts, the boolean true does not. A refusal
    // shows the relay's msg; when that is empty, absent or unreadable, the text falls back to the
    // HTTP status, as in "(HTTP 502)".
    const QList<StartCase> cases{
        {"success as text", 200, R"({"success":"1","data":{"dvc_id":"D9"}})", true, QString()},
        {"success true is not success", 200, R"({"success":true,"msg":"","data":{}})", false,
         QStringLiteral("Global Pay Cloud could not start the transaction (HTTP 200).")},
        {"refused with msg", 200, R"({"success":0,"msg":"Terminal busy"})", false,
         QStringLiteral("Terminal busy")},
        {"bad gateway, no body", 502, QByteArray(), false,
         QStringLiteral("Global Pay Cloud could not start the transaction (HTTP 502).")},
        {"not JSON", 200, "<html>gateway</html>", false,
         QStringLiteral("Global Pay Cloud could not start the transaction (HTTP 200).")},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, log lines of an earlier case could satisfy or spoil the checks at the end
        // of the loop.
        kbtest::clearLogs();
        backend->script(QStringLiteral("gp-uci/sale"),
                        {books::Answer::text(c.status, c.body, "application/json")});
        const GpCloudStart start = sale();
        EXPECT_EQ(start.ok, c.ok);
        EXPECT_EQ(start.message, c.message);
        // Even a refused start leaves this false, because the outcome is known. It turns true when
        // the charge may have reached the terminal without an answer.
        EXPECT_FALSE(start.sent);
        // A refusal still carries a result, unlike a start that was stopped for want of a
        // terminal.
        ASSERT_TRUE(start.result);
        if (c.ok) {
            EXPECT_EQ(start.result->dvcId, "D9");
        }
        EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("EXCEPTION")));
        EXPECT_TRUE(kbtest::logged(QStringLiteral("[GP_CLOUD] → sale status=%1 body=%2")
                                       .arg(c.status)
                                       .arg(QString::fromUtf8(c.body))));
    }
}

TEST_F(RelayClientTest, ALongReplyIsLoggedAsItsFirst300Characters)
{
    // The text around the filler is 20 bytes before and 2 after, so 978 x's make exactly 1000. All
    // of it is ASCII, so the 300 logged characters equal the first 300 bytes.
    const QByteArray body = R"({"success":0,"msg":")" + QByteArray(1000 - 22, 'x') + R"("})";
    ASSERT_EQ(body.size(), 1000);
    backend->script(QStringLiteral("gp-uci/sale"), {books::Answer::text(400, body, "application/json")});
    sale();
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[GP_CLOUD] → sale status=400 body=") +
                               QString::fromUtf8(body.left(300)) + QStringLiteral("…")));
}

// The missing terminal is found before any request is built, for a ping as well as a sale. The
// call count of zero at the end proves it.
TEST_F(RelayClientTest, WithoutABoundTerminalNothingIsSent)
{
    unbind();
    const GpCloudStart sold = sale();
    const GpCloudStart pinged = drive(GlobalPayCloudService::ping());
    for (const GpCloudStart& s : {sold, pinged}) {
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.message,
                  "No terminal is bound to this till. Open Settings → Global Pay Cloud and enter "
                  "the device reference.");
        EXPECT_FALSE(s.result);
    }
    EXPECT_EQ(relayCallCount(), 0);
}

TEST_F(RelayClientTest, RefundNamesTheOriginalOnlyWhenKnown)
{
    // Both original fields are empty here, and the expected body leaves them out altogether
    // instead of sending empty strings.
    drive(GlobalPayCloudService::startRefund(QStringLiteral("5.00"), QStringLiteral("r1"),
                                             QStringLiteral("INV-8"), QString(), QString()));
    // The original invoice is passed before the original transaction number, but the body names
    // them the other way round. INV-9 is the refund's own invoice.
    drive(GlobalPayCloudService::startRefund(QStringLiteral("5.00"), QStringLiteral("r2"),
                                             QStringLiteral("INV-9"), QStringLiteral("INV-7"),
                                             QStringLiteral("TRN-1")));
    const auto calls = relayCalls(QStringLiteral("refund"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].body,
              R"({"idempotency_key":"r1","amount":"5.00","invoice_no":"INV-8","device_reference":"GP-T1"})");
    EXPECT_EQ(calls[1].body,
              R"({"idempotency_key":"r2","amount":"5.00","original_trn_id":"TRN-1","original_invoice_no":"INV-7","invoice_no":"INV-9","device_reference":"GP-T1"})");
}

// Counts lost starts, not lost requests: a resend made by the transport itself adds no such line.
// Two lost answers therefore give 1.
int exceptionLines()
{
    int n = 0;
    for (const QString& line : kbtest::logs()) {
        n += line.startsWith(QStringLiteral("[GP_CLOUD] sale EXCEPTION: ")) ? 1 : 0;
    }
    return n;
}

// The transport itself sends a request once more when the connection closes before any answer
// byte; a start is asked again only when that too is lost, so two losses make one lost start.
TEST_F(RelayClientTest, ALostStartAnswerIsAskedAgainUnderTheSameKey)
{
    // The first request and the transport's own resend use up both losses. The service logs one
    // lost start, asks again and gets its answer.
    relay().loseStartAnswers(2);
    const GpCloudStart start = sale(QStringLiteral("sale_lost"));
    ASSERT_TRUE(start.ok) << start.message.toStdString();
    EXPECT_EQ(exceptionLines(), 1);
    const auto calls = relayCalls(QStringLiteral("sale"));
    ASSERT_GE(calls.size(), 2);
    // Equal bodies mean an equal idempotency key. That is how the relay recognises the repeat and
    // keeps one command instead of charging twice.
    for (const books::Exchange& call : calls) {
        EXPECT_EQ(call.body, calls[0].body);
    }
    EXPECT_TRUE(calls[0].dropped);
    EXPECT_FALSE(calls.last().dropped);
    // One command at the relay, and the one followed is the one it named.
    ASSERT_EQ(relay().commands().size(), 1);
    EXPECT_EQ(start.result->dvcId, relay().commands()[0].dvcId);
}

TEST_F(RelayClientTest, ThreeLostStartsSayTheTerminalMayHaveTheCharge)
{
    // Far more losses than the client will use up, so no start is ever answered and the limit of
    // three starts shows.
    relay().loseStartAnswers(1000);
    const GpCloudStart start = sale();
    EXPECT_FALSE(start.ok);
    // The requests went out and their fate is unknown, so the message must warn of a possible
    // charge rather than invite a retry.
    EXPECT_TRUE(start.sent);
    EXPECT_EQ(start.message,
              "The DirarIZI server did not answer — the terminal may already have this charge. "
              "Check the terminal before charging again.");
    EXPECT_EQ(exceptionLines(), 3);
    EXPECT_GE(relayCalls(QStringLiteral("sale")).size(), 3);
    // The relay did record the command although no answer came back, which is exactly the case the
    // warning describes.
    EXPECT_EQ(relay().commands().size(), 1);
}

TEST_F(RelayClientTest, ARequestThatNeverLeftSaysNoCardWasCharged)
{
    // A port nobody listens on: the connection is refused before anything is sent.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // The port must be read while the server still listens; after close() Qt reports 0.
    const quint16 port = probe.serverPort();
    probe.close();
    kbtest::wait(kbtest::prefs().setString(
        BooksServer::kBaseUrlKey, QStringLiteral("http://127.0.0.1:%1/connector/api/").arg(port)));
    const GpCloudStart start = sale();
    EXPECT_FALSE(start.ok);
    // Nothing was sent, so the message may promise that no card was charged. This flag is what
    // separates this case from a lost answer.
    EXPECT_FALSE(start.sent);
    EXPECT_EQ(start.message,
              "Could not reach the DirarIZI server. Check the internet connection and try again — "
              "no card has been charged.");
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[GP_CLOUD] sale EXCEPTION: ")));
}

TEST_F(RelayClientTest, ASilentPollGivesNoNewsAfter17Seconds)
{
    // The answer is held back for 60 seconds, well past the client's own limit, so the time-out
    // must end the poll.
    backend->script(QStringLiteral("gp-uci/result/DVC-0042"),
                    {books::Answer::json(200, QJsonObject{{"success", 1}}).after(60000)});
    // The outer optional tells whether the poll has ended, the inner one whether it brought a
    // result. Ended but empty inside means no news.
    auto out = std::make_shared<std::optional<std::optional<GpCloudResult>>>();
    auto runner = cloudtest::keepResult<std::optional<GpCloudResult>>(
        GlobalPayCloudService::pollResult(QStringLiteral("DVC-0042")), out);
    // The clock may move only once the question has reached the relay, or the time would pass
    // before there was anything to time out.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !relayCalls(QStringLiteral("result/DVC-0042")).isEmpty(); }));
    // One millisecond short of the limit; with the next step it makes exactly 17000.
    kbtest::clock().advance(std::chrono::milliseconds(16999));
    kbtest::processEvents();
    EXPECT_FALSE(out->has_value());
    kbtest::clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(kbtest::waitUntil([&] { return out->has_value(); }));
    EXPECT_FALSE(out->value());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[GP_CLOUD] poll DVC-0042 EXCEPTION: timed out")));
}

// A failure that comes at once is held back until a second has passed since the question, so a
// caller that polls in a loop cannot spin against a dead relay.
TEST_F(RelayClientTest, NoNewsComesNoSoonerThanASecondAfterTheQuestion)
{
    backend.reset(); // a dead relay: every poll fails at once
    auto out = std::make_shared<std::optional<std::optional<GpCloudResult>>>();
    auto runner = cloudtest::keepResult<std::optional<GpCloudResult>>(
        GlobalPayCloudService::pollResult(QStringLiteral("DVC-0001")), out);
    // A pending timer shows that the request has already failed and the poll is waiting out the
    // rest of its second.
    ASSERT_TRUE(kbtest::waitUntil([] { return kbtest::clock().pendingCount() > 0; }));
    kbtest::clock().advance(std::chrono::milliseconds(999));
    kbtest::processEvents();
    EXPECT_FALSE(out->has_value());
    kbtest::clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(kbtest::waitUntil([&] { return out->has_value(); }));
    EXPECT_FALSE(out->value());
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[GP_CLOUD] poll DVC-0001 EXCEPTION: ")));
}

TEST_F(RelayClientTest, CoursesEndInEachVerdict)
{
    // Each sale takes the next course in the list, so this order must match the expected rows
    // below.
    relay().scriptCourses({Course::Declined, Course::Cancelled, Course::Partial,
                           Course::ApprovedNoMoney});
    // With no pending polls the very first poll brings the verdict.
    relay().setPendingPolls(0);
    struct Seen {
        QString outcome;
        bool tookMoney;
        qint64 balance;
    };
    // The outcome word alone does not say whether money moved: PARTIAL took some and leaves 500
    // cents open, while the last row is APPROVED and took none.
    const QList<Seen> expected{{"DECLINED", false, 0},
                               {"CANCELLED", false, 0},
                               {"PARTIAL", true, 500},
                               {"APPROVED", false, 0}};
    for (int i = 0; i < expected.size(); ++i) {
        // The keys k0 to k3 must differ, since the relay treats a repeated key as the same command
        // and would not move on to the next course.
        const GpCloudStart start = sale(QStringLiteral("k%1").arg(i));
        ASSERT_TRUE(start.ok);
        const auto r = drive(GlobalPayCloudService::pollResult(start.result->dvcId));
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->finished);
        EXPECT_EQ(r->outcome, expected[i].outcome);
        EXPECT_EQ(r->tookMoney, expected[i].tookMoney);
        EXPECT_EQ(r->balanceCents, expected[i].balance);
    }
}

TEST_F(RelayClientTest, RawRecordOfACommand)
{
    const GpCloudStart start = sale();
    ASSERT_TRUE(start.ok);
    // Leading spaces are trimmed off, so an id pasted with blanks still finds its record.
    const auto raw = drive(GlobalPayCloudService::rawFor(QStringLiteral("  ") + start.result->dvcId));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->value(u"dvc_id").text(), start.result->dvcId);

    // A blank id must be turned away without a request, so the count is taken just before it and
    // compared before the unknown id is asked for.
    const int before = relayCallCount();
    EXPECT_FALSE(drive(GlobalPayCloudService::rawFor(QStringLiteral("  "))));
    EXPECT_EQ(relayCallCount(), before);
    EXPECT_FALSE(drive(GlobalPayCloudService::rawFor(QStringLiteral("DVC-9999"))));
}

TEST(CloudKeys, IdempotencyKeysAreThePrefixAndMicroseconds)
{
    const QString a = GlobalPayCloudService::newIdempotencyKey(QStringLiteral("sale"));
    const QString b = GlobalPayCloudService::newIdempotencyKey(QStringLiteral("sale"));
    // Microseconds since 1970 have sixteen digits from 2001 until 2286.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^sale_\\d{16}$")).match(a).hasMatch()) << a.toStdString();
    // Two keys made straight after each other must still differ, or the relay would take two sales
    // for one.
    EXPECT_NE(a, b);
}

} // namespace
