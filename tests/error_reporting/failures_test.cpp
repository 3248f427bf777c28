#include "reporting_fixture.h"

// Every way a send can fail keeps the queue (cut to the newest 50), never sends the password in
// the clear and never logs it.
struct FailureCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing. Null leaves the
    // server's options at their defaults.
    void (*setUp)(SmtpStandIn::Options&);
    // Makes the client trust a different authority from the one behind the server's certificate;
    // wrongHostName instead changes the certificate the server presents.
    bool wrongCa;
    bool wrongHostName;
    const char* errorPart;
};

class SendFailureTest : public ReportingTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SendFailureTest, QueueStaysAndNothingLeaks)
{
    const FailureCase c = GetParam();
    SmtpStandIn::Options o;
    if (c.setUp) {
        c.setUp(o);
    }
    if (c.wrongHostName) {
        o.certFile = SmtpStandIn::wrongHostCertFile();
        o.keyFile = SmtpStandIn::wrongHostKeyFile();
    }
    startSmtp(o);
    configure(c.wrongCa ? SmtpStandIn::otherCaFile() : SmtpStandIn::testCaFile());
    // Sixty numbered reports against a limit of 50 push out the oldest ten, so the queue must run
    // from "Report 11" to "Report 60".
    for (int i = 1; i <= 60; ++i) {
        service().reportCustomError(QStringLiteral("Report %1").arg(i), QString(), QString(), {});
    }
    kbtest::wait(service().sendErrorsNow());
    ASSERT_TRUE(waitForIdle());

    EXPECT_TRUE(smtp().messages().isEmpty());
    ASSERT_EQ(service().queue().size(), 50);
    EXPECT_EQ(service().queue().first().message, QStringLiteral("Report 11"));
    EXPECT_EQ(service().queue().last().message, QStringLiteral("Report 60"));
    EXPECT_TRUE(
        kbtest::loggedContaining(QStringLiteral("Failed to send error report via email: ")));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("Failed to send error reports: ")));
    EXPECT_TRUE(kbtest::loggedContaining(QString::fromUtf8(c.errorPart)))
        << kbtest::logs().filter("Failed").join('\n').toStdString();
    // Checks every connection, including those refused before login, for credentials offered
    // before encryption began.
    for (const auto& s : smtp().sessions()) {
        EXPECT_FALSE(s.authBeforeTls);
    }
    // SMTP login can carry the password in Base64, so that form is searched for as well as the
    // plain text.
    for (const QString& line : kbtest::logs()) {
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(kPassword.toUtf8().toBase64())))
            << line.toStdString();
    }

    // The next trigger tries again (a failure sets no cooldown).
    kbtest::clearLogs();
    // The logs were just cleared, so the failure line expected below must come from this second
    // attempt.
    kbtest::wait(service().sendErrorsNow());
    ASSERT_TRUE(waitForIdle());
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("cooldown")));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("Failed to send error reports: ")));
}

// The first five rows change how the server behaves. The last two leave it at its defaults and
// must fail on the client's side, during certificate verification.
INSTANTIATE_TEST_SUITE_P(
    Servers, SendFailureTest,
    ::testing::Values(
        FailureCase{"NoStartTls", [](SmtpStandIn::Options& o) { o.offerStartTls = false; }, false,
                    false, "TLS"},
        FailureCase{"Refused535", [](SmtpStandIn::Options& o) { o.authFailCode = 535; }, false,
                    false, "Login denied"},
        FailureCase{"MailRefused451", [](SmtpStandIn::Options& o) { o.mailFailCode = 451; }, false,
                    false, "451"},
        FailureCase{"DataRefused554", [](SmtpStandIn::Options& o) { o.dataFailCode = 554; }, false,
                    false, "554"},
        FailureCase{"DroppedAtData",
                    [](SmtpStandIn::Options& o) { o.dropAt = QStringLiteral("DATA"); }, false,
                    false, "Failed to send error reports: "},
        FailureCase{"UnknownCa", nullptr, true, false, "certificate"},
        FailureCase{"WrongHostName", nullptr, false, true, "certificate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportingTest, AHungServerFailsTheSendAfterSixtySecondsAndFreesTheFlight)
{
    SmtpStandIn::Options o;
    o.holdDataReply = true;
    startSmtp(o);
    configure();
    service().reportError(QStringLiteral("Fatal crash in drawer"), QString(), QStringLiteral("x"));
    // The clock may move only once the server has the message and is holding back its reply;
    // otherwise the timeout could strike at an earlier stage.
    ASSERT_TRUE(kbtest::waitUntil([&] { return smtp().heldReplies() == 1; }));
    EXPECT_TRUE(service().isSending());

    // At 59 seconds the send must still be running; one more second reaches the limit of 60. The
    // report then stays queued and isSending() must clear, or no later send could start.
    kbtest::clock().advance(std::chrono::seconds(59));
    kbtest::processEvents();
    EXPECT_TRUE(service().isSending());
    kbtest::clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("Failed to send error reports: no answer within 60 seconds")));
    EXPECT_EQ(service().queue().size(), 1);
}

TEST_F(ReportingTest, NotConfiguredMeansNoConnectionAndOneLine)
{
    startSmtp();
    // Everything but the password.
    kbtest::wait(
        kbtest::prefs().setString(ErrorReportingConfig::kHostKey, QStringLiteral("127.0.0.1")));
    kbtest::wait(
        kbtest::prefs().setString(ErrorReportingConfig::kPortKey, QString::number(smtp().port())));
    kbtest::wait(kbtest::prefs().setString(ErrorReportingConfig::kSenderKey, kUser));
    kbtest::wait(kbtest::prefs().setString(ErrorReportingConfig::kRecipientKey, kRecipient));
    // A fatal report triggers a send by itself, so there are 55 triggers and the explicit call
    // below. The notice must still appear exactly once, and the queue is cut from 55 to 50
    // although nothing was attempted.
    for (int i = 0; i < 55; ++i) {
        service().reportError(QStringLiteral("Fatal crash"),
                              QStringLiteral("#0 f (f.cpp:%1:1)").arg(i), QStringLiteral("x"));
    }
    kbtest::wait(service().sendErrorsNow());
    kbtest::processEvents();
    const QString line =
        QStringLiteral("[ERROR_SERVICE] E-mail reporting is not configured — reports stay queued");
    EXPECT_EQ(kbtest::logs().count(line), 1);
    EXPECT_TRUE(smtp().sessions().isEmpty());
    EXPECT_EQ(service().queue().size(), 50);
}

TEST_F(ReportingTest, ThePeriodicSendRunsEveryHalfHourOnceInitialized)
{
    startSmtp();
    configure();
    service().initialize();
    service().initialize(); // a second call changes nothing
    queueOne();
    // The interval is 1800 seconds, so 1799 must pass quietly and one more must deliver.
    kbtest::clock().advance(std::chrono::seconds(1'799));
    kbtest::processEvents();
    EXPECT_TRUE(smtp().sessions().isEmpty());
    kbtest::clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(waitForIdle());

    // An empty queue sends nothing at the next tick; a report waits for the one after.
    kbtest::clock().advance(std::chrono::seconds(1'800));
    // Queued just after the tick at 3600 seconds, so this report has to wait for 5400: at 5399
    // there is still one message. Unlike a fatal crash, its text does not trigger a send of its
    // own.
    queueOne(QStringLiteral("FileSystemException: full"));
    kbtest::clock().advance(std::chrono::seconds(1'799));
    kbtest::processEvents();
    EXPECT_EQ(smtp().messages().size(), 1);
    kbtest::clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(smtp().messages().size(), 2);
}
