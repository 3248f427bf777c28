// The SMTP stand-in itself: what it refuses and what it records.
#include "harness.h"

#include "smtp_stand_in.h"
#include "utils/curl_multi.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

const QString kUser = QStringLiteral("till@dirarizi.test");
const QString kPassword = QStringLiteral("p4ss-word");

// A plain-text client: sends each line and collects what comes back.
QByteArray plainExchange(quint16 port, const QList<QByteArray>& lines)
{
    // The socket lives only for this call, so the connection closes on return and the reply text
    // is all the caller gets. The whole dialogue is one byte string, greeting included, which is
    // why the tests search it with contains() instead of picking out single replies.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    QByteArray got;
    // The greeting must be in before the first command goes out. The predicate appends on each
    // pass, so a banner split over several reads still matches. The wait's result is not checked:
    // a missing greeting shows up in the caller's expectations.
    kbtest::waitUntil([&] {
        got += s.readAll();
        return got.contains("220 ");
    });
    for (const QByteArray& l : lines) {
        const qsizetype before = got.size();
        s.write(l + "\r\n");
        // A reply is complete once something new came, it ends in CRLF and its last line is not a
        // "250-" continuation. Searching from size - 3 skips the final CRLF: for "250-A\r\n250
        // B\r\n" it finds the break after A, so the last line is "250 B" and the wait ends.
        // Without the check, the next command could go out in the middle of an EHLO answer.
        kbtest::waitUntil([&] {
            got += s.readAll();
            return got.size() > before && got.endsWith("\r\n") &&
                   !got.mid(got.lastIndexOf("\r\n", got.size() - 3) + 2).startsWith("250-");
        });
    }
    return got;
}

// Holds what the transfer needs for its whole length. libcurl keeps only pointers to the recipient
// list and the read data, so both must live until the transfer is over.
struct LoginJob final : CurlJob {
    QByteArray url, user, password, ca, from, rcpt, payload;
    curl_slist* rcpts = nullptr;
    qsizetype sent = 0;
    ~LoginJob() override { curl_slist_free_all(rcpts); }
    // Static because libcurl takes a plain function pointer; the job comes back through the
    // READDATA pointer.
    static size_t read(char* buf, size_t size, size_t n, void* self)
    {
        auto* j = static_cast<LoginJob*>(self);
        // Copies the smaller of the buffer's room and what is left. A 100-byte payload with a
        // 64-byte buffer goes out as 64, then 36, then 0, and libcurl reads 0 as the end of the
        // message.
        const size_t len =
            std::min<size_t>(size * n, static_cast<size_t>(j->payload.size() - j->sent));
        memcpy(buf, j->payload.constData() + j->sent, len);
        j->sent += static_cast<qsizetype>(len);
        return len;
    }
};

} // namespace

TEST(SmtpStandInTest, RefusesAuthBeforeStartTlsAndRecordsIt)
{
    SmtpStandIn server;
    server.options().users.insert(kUser, kPassword);
    ASSERT_TRUE(server.start());
    // The PLAIN form is NUL, user, NUL, password. The explicit length 1 matters: QByteArray("\0")
    // would stop at the terminator and be empty.
    const QByteArray plain =
        QByteArray("\0", 1) + kUser.toUtf8() + QByteArray("\0", 1) + kPassword.toUtf8();
    const QByteArray got =
        plainExchange(server.port(), {"EHLO test", "AUTH PLAIN " + plain.toBase64(),
                                      "MAIL FROM:<" + kUser.toUtf8() + ">"});
    // The space after 250 marks the last line of the EHLO answer, so STARTTLS closes the list
    // here.
    EXPECT_TRUE(got.contains("250 STARTTLS")) << got.toStdString();
    EXPECT_FALSE(got.contains("AUTH PLAIN LOGIN")); // not offered in the clear
    EXPECT_TRUE(got.contains("530 5.7.0 Must issue a STARTTLS command first"));
    EXPECT_TRUE(got.contains("530 5.7.0 Authentication required"));
    ASSERT_EQ(server.sessions().size(), 1);
    EXPECT_TRUE(server.sessions()[0].authBeforeTls);
    EXPECT_FALSE(server.sessions()[0].authenticated);
    // The refused command carried the credentials, but the recorded command list must not repeat
    // them.
    for (const QString& c : server.sessions()[0].commands) {
        EXPECT_FALSE(c.contains(QString::fromLatin1(plain.toBase64()))) << c.toStdString();
    }
}

TEST(SmtpStandInTest, TheVariantWithoutStartTlsRecordsCredentialsSentInTheClear)
{
    SmtpStandIn server;
    server.options().offerStartTls = false;
    server.options().users.insert(kUser, kPassword);
    ASSERT_TRUE(server.start());
    // AUTH LOGIN is a dialogue: the fourth line answers the user name prompt and the fifth the
    // password prompt, each in base64.
    const QByteArray got = plainExchange(server.port(), {"EHLO test", "STARTTLS", "AUTH LOGIN",
                                                         kUser.toUtf8().toBase64(), "bm9wZQ=="});
    // Both spellings are checked, as the extension could stand on the last line or on a
    // continuation line.
    EXPECT_FALSE(got.contains("250 STARTTLS") || got.contains("250-STARTTLS"));
    EXPECT_TRUE(got.contains("250 AUTH PLAIN LOGIN"));
    EXPECT_TRUE(got.contains("502 5.5.1 STARTTLS not available"));
    EXPECT_TRUE(got.contains("535 5.7.8"));
    EXPECT_TRUE(server.sessions()[0].authBeforeTls);
    // The user name is recorded although the login ended in 535.
    EXPECT_EQ(server.sessions()[0].authUser, kUser);
}

TEST(SmtpStandInTest, AuthLoginOverStartTlsDeliversADecodedMessage)
{
    SmtpStandIn server;
    server.options().users.insert(kUser, kPassword);
    ASSERT_TRUE(server.start());

    auto job = std::make_shared<LoginJob>();
    job->url = "smtp://localhost:" + QByteArray::number(server.port());
    job->user = kUser.toUtf8();
    job->password = kPassword.toUtf8();
    job->ca = SmtpStandIn::testCaFile().toUtf8();
    job->from = "<" + kUser.toUtf8() + ">";
    job->rcpt = "<desk@dirarizi.test>";
    job->rcpts = curl_slist_append(nullptr, job->rcpt.constData());
    // The subject is two adjacent encoded words; the white space between them is not part of the
    // decoded text. The body starts with a dot because SMTP doubles a leading dot on the wire, and
    // the recorded body must have it single again.
    job->payload = "Subject: =?UTF-8?Q?Caf=C3=A9_report?= =?UTF-8?B?IOKAlCBvaw==?=\r\n"
                   "To: desk@dirarizi.test\r\n\r\n.leading dot\r\nline two\r\n";
    CURL* c = job->easy();
    curl_easy_setopt(c, CURLOPT_URL, job->url.constData());
    // ALL makes the transfer fail when TLS cannot be had, so the login can't fall back to plain
    // text.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_CAINFO, job->ca.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, job->user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, job->password.constData());
    // Pins the mechanism; otherwise libcurl would choose among those the server offers.
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, job->from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, job->rcpts);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &LoginJob::read);
    curl_easy_setopt(c, CURLOPT_READDATA, job.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);

    const CurlOutcome outcome =
        kbtest::wait(CurlMulti::instance().perform(job, std::chrono::seconds(30)));
    ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
    // The client's success and the server's record are separate events, so the message is waited
    // for before first() is used.
    ASSERT_TRUE(kbtest::waitUntil([&] { return server.messages().size() == 1; }));
    const SmtpReceivedMessage& m = server.messages().first();
    EXPECT_EQ(m.subject, QStringLiteral("Café report — ok"));
    EXPECT_EQ(m.body, QStringLiteral(".leading dot\r\nline two\r\n"));
    EXPECT_EQ(m.rcptTo, QStringList{QStringLiteral("desk@dirarizi.test")});
    EXPECT_EQ(server.sessions()[0].authMechanism, QStringLiteral("LOGIN"));
    EXPECT_TRUE(server.sessions()[0].tls);
    EXPECT_FALSE(server.sessions()[0].authBeforeTls);
}
