// The database server under hostile or careless clients: request heads judged before bodies,
// a bounded number of connections, statements stopped at their limit, failed reads answered as
// failures.

#include "child_process.h"
#include "database_helper/local_db_engine.h"
#include "diagnostics/safe_run.h"
#include "lan_fixture.h"
#include "screens/database_settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>

namespace {

// Drives the database server over real TLS in two arrangements. The flood test starts the server
// as a child process, learns its port, token and process id from a READY line, and reads that
// process's peak memory, so the test's own send buffers are not counted. The fixtures instead run
// server and client in one process and store their limits in the preferences before
// ServerTill::SetUp starts the server. Statements that must overlap are launched as coroutines
// which leave their answers in shared pointers, while the test body waits for those to fill.
const char* const kLimitsRoleVar = "KB_LAN_LIMITS_CHILD";

// Resident memory of a process, in KiB, from /proc.
qint64 residentKib(qint64 pid, const char* field)
{
    // Returns -1 when the process is gone or the field is absent, so callers check the first
    // reading before they subtract from it.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // `field` includes its colon: with "VmHWM:" a line such as "VmHWM:   51200 kB" is cut
            // to "51200 kB", and the first word gives 51200.
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// What a client that keeps sending sees: the answer the server gave, and how much it sent.
struct Flood {
    QByteArray answer;
    // Bytes handed to the socket, framing included but without the head. Some may still sit in
    // local buffers, so this is an upper bound on what the server received.
    qint64 sent = 0;
};

// Sends `head`, then up to `total` bytes of body made by `piece` (once the server answers or
// closes, it stops).
Flood flood(int port, const QByteArray& head, qint64 total,
            const std::function<QByteArray(qint64 sent)>& piece)
{
    // Returns when an answer has come, the connection has ended or the time is up; callers judge
    // the outcome from `answer`. `piece` must never return an empty array while `total` is not
    // reached, because the inner loop would then make no progress.
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
    EXPECT_TRUE(kbtest::waitUntil([&] { return socket.isEncrypted(); }));
    Flood out;
    socket.write(head);
    kbtest::waitUntil(
        [&] {
            // Read before the state is checked: a server may answer and close in one go, and that
            // answer must still be collected.
            out.answer += socket.readAll();
            if (out.answer.contains("\r\n\r\n") ||
                socket.state() != QAbstractSocket::ConnectedState) {
                return true;
            }
            // Keeps about 1 MiB queued at most and then goes back to waiting, which lets the
            // socket send and the answer arrive. Without this bound all 200 MiB would be buffered
            // here before the server had a chance to refuse. The last piece may overshoot `total`,
            // as sizes are checked only before a piece is made.
            while (out.sent < total && socket.bytesToWrite() < 1024 * 1024) {
                const QByteArray next = piece(out.sent);
                socket.write(next);
                out.sent += next.size();
            }
            return false;
        },
        std::chrono::seconds(60));
    // The first wait can end with the headers alone. The error body is a JSON object, so its
    // closing brace marks the end; a closed connection ends the wait too.
    kbtest::waitUntil([&] {
        out.answer += socket.readAll();
        return out.answer.contains("}") || socket.state() != QAbstractSocket::ConnectedState;
    });
    out.answer += socket.readAll();
    return out;
}

// The offset is ignored because the server is expected to refuse before it looks at the content. A
// full 200 MiB body would take 800 of these 256 KiB pieces.
QByteArray zeros(qint64)
{
    return QByteArray(256 * 1024, '0');
}

// The server half of the flood test, in a process of its own so that its memory can be measured
// apart. In an ordinary run of the test program it skips itself; the parent selects it by name and
// sets the role variable.
TEST(LanLimitsChild, Server)
{
    if (!kbtest::isChild(kLimitsRoleVar, "server")) {
        GTEST_SKIP() << "runs as a child of LanLimits";
    }
    installDatabaseLink();
    kbtest::wait(
        kbtest::prefs().setString(DatabaseServer::kBindAddressKey, QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(kbtest::wait(DatabaseServer::instance().startServer(0)).has_value());
    const QString token = kbtest::wait(ServerLinkConfig::token()).value_or(QString());
    // Sent only once the server listens and the token exists, so the parent can connect at once.
    // The order is port, token, process id, and the parent reads the fields by position.
    kbtest::tellParent("READY", {QString::number(DatabaseServer::instance().port()), token,
                                 QString::number(QCoreApplication::applicationPid())});
    // Bounded, so a child whose parent died does not stay behind for good.
    EXPECT_TRUE(kbtest::awaitStopRequest(std::chrono::minutes(2)));
}

TEST(LanLimits, FloodsAreRefusedFromTheirHeadsAndTheServerBarelyGrows)
{
    // A child process must not start children of its own.
    if (kbtest::isAnyChild(kLimitsRoleVar)) {
        GTEST_SKIP();
    }
    kbtest::ChildProcess server("LanLimitsChild.Server", {{kLimitsRoleVar, "server"}});
    const std::optional<QStringList> ready = server.awaitLine("READY", std::chrono::seconds(60));
    ASSERT_TRUE(ready && ready->size() == 3) << server.tail();
    const int port = ready->at(0).toInt();
    const QByteArray token = ready->at(1).toUtf8();
    const qint64 pid = ready->at(2).toLongLong();
    // 209,715,200 bytes, far beyond both the request limit and the 20 MiB the server may grow, so
    // a server that stored even one such body would show it.
    const qint64 total = 200LL * 1024 * 1024;
    const QByteArray declared = "Content-Length: " + QByteArray::number(total) + "\r\n";

    struct Case {
        const char* name;
        QByteArray head;
        const char* status;
        const char* body;
    };
    const QByteArray start = "POST /api/getDataTable HTTP/1.1\r\nHost: x\r\n"
                             "Content-Type: application/json\r\n";
    // The token is judged before the size: the same declared length gets 401 without a valid token
    // and 413 with one. The wrong token has the 22 characters of a real one, so it is refused for
    // its value and not its length. The chunked case declares no length at all, which leaves the
    // missing token as the ground for refusal.
    const Case cases[] = {
        {"no token, 200 MB declared", start + declared + "\r\n", "401",
         "Missing or invalid access token"},
        {"a wrong token",
         start + "X-DirarIZI-Token: aaaaaaaaaaaaaaaaaaaaaa\r\n" + declared + "\r\n", "401",
         "Missing or invalid access token"},
        {"token, 200 MB declared",
         start + "X-DirarIZI-Token: " + token + "\r\n" + declared + "\r\n", "413",
         "Request body too large"},
        {"no token, chunked", start + "Transfer-Encoding: chunked\r\n\r\n", "401",
         "Missing or invalid access token"},
    };
    // One small request first, so what the first connection sets up once is not counted.
    const QByteArray warm = flood(port, start + "Content-Length: 2\r\n\r\n{}", 0, zeros).answer;
    ASSERT_TRUE(warm.startsWith("HTTP/1.1 401")) << warm.constData();
    // VmHWM is the highest resident size so far and never falls by itself. The later difference
    // therefore shows the worst moment of all floods, even if the memory was given back in
    // between.
    const qint64 before = residentKib(pid, "VmHWM:");
    ASSERT_GT(before, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Flood f = flood(port, c.head, total, zeros);
        std::fprintf(stderr, "%s: sent %lld bytes, server peak %lld KiB\n", c.name,
                     static_cast<long long>(f.sent),
                     static_cast<long long>(residentKib(pid, "VmHWM:")));
        EXPECT_TRUE(f.answer.startsWith(QByteArray("HTTP/1.1 ") + c.status))
            << f.answer.left(200).constData();
        EXPECT_TRUE(f.answer.contains(c.body)) << f.answer.left(300).constData();
        // The refused body is still partly on its way. On a connection kept open, those bytes
        // would be taken for the start of the next request.
        EXPECT_TRUE(f.answer.contains("Connection: close"));
    }

    // A chunked body with the token is counted as it arrives and cut at the limit.
    const auto chunk = [](qint64) {
        const QByteArray data(64 * 1024, 'a');
        // HTTP chunk framing: size in hex, data, line end. 64 KiB is 65536, written as "10000", so
        // one piece is 5 + 2 + 65536 + 2 = 65545 bytes. The closing chunk of size 0 is never sent,
        // so the request cannot end by itself and a 413 has to come from the running count.
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    };
    const Flood chunked =
        flood(port, start + "X-DirarIZI-Token: " + token + "\r\nTransfer-Encoding: chunked\r\n\r\n",
              total, chunk);
    EXPECT_TRUE(chunked.answer.startsWith("HTTP/1.1 413")) << chunked.answer.left(200).constData();
    // Looser than the server's own limit, since data already in socket buffers counts as sent. It
    // still proves that the body was cut long before its 200 MiB.
    EXPECT_LT(chunked.sent, 64LL * 1024 * 1024);

    const qint64 peak = residentKib(pid, "VmHWM:");
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(peak - before, 20 * 1024) << "before " << before << " KiB, peak " << peak << " KiB";
#else
    // AddressSanitizer keeps freed memory in quarantine: resident size says nothing here.
    (void)peak;
#endif

    // The server goes on serving.
    const HttpAnswer health = lantest::send(
        QStringLiteral("https://127.0.0.1:%1/api/health").arg(port), "GET", {}, std::nullopt);
    EXPECT_EQ(health.status, 200);
    server.requestStop();
    EXPECT_TRUE(server.awaitExit(std::chrono::seconds(30))) << server.tail();
}

// Base for tests that need their own statement limit. A derived SetUp sets `seconds` first and
// then calls this one; the order matters because the setting has to be stored before
// ServerTill::SetUp starts the server.
class LimitedServerTill : public lantest::ServerTill {
protected:
    void SetUp() override
    {
        if (seconds > 0) {
            kbtest::wait(kbtest::prefs().setDouble(DatabaseServer::kStatementSecondsKey, seconds));
        }
        ServerTill::SetUp();
    }

    // A getDataTable request of `sql`, to send without waiting for it.
    HttpCall call(const QString& sql) const
    {
        HttpCall c;
        c.verb = "POST";
        c.url = QUrl(base + "/api/getDataTable");
        c.headers = {{"Content-Type", "application/json"}, {"X-DirarIZI-Token", token}};
        c.body = lantest::json({{"query", sql}});
        // A null pin would not do here: an empty string is set on purpose, as in lantest::send, so
        // that the server's self-signed certificate is accepted.
        c.pinnedCertificate = QString();
        return c;
    }

    // In seconds, fractions allowed. Zero or less stores nothing and leaves the server's default
    // in force.
    double seconds = 0;
};

// Takes everything by value, because the coroutine outlives the call that starts it; the shared
// pointers keep the results alive even if the test ends early. The time is stored before the
// answer, so whoever finds an answer finds its time as well.
QCoro::Task<void> sendInto(HttpCall call, std::shared_ptr<std::optional<HttpAnswer>> out,
                           std::shared_ptr<qint64> tookMs)
{
    QElapsedTimer timer;
    timer.start();
    const HttpAnswer a = co_await PooledHttp::instance().send(call, std::chrono::seconds(30));
    *tookMs = timer.elapsed();
    *out = a;
}

// Not endless, but counting 600 million rows takes far longer than the limits used here. It needs
// no table and writes nothing, so stopping it leaves nothing to clean up.
const QString kCountForever = QStringLiteral(
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600000000) "
    "SELECT COUNT(*) AS n FROM c");

struct DeadlineCase {
    double seconds; // 0: the default
    qint64 limitMs;
    const char* text;
};

// Passes the parameter on as `seconds` before the server starts, so each case gets a server with
// its own limit.
class StatementDeadline : public LimitedServerTill,
                          public ::testing::WithParamInterface<DeadlineCase> {
protected:
    void SetUp() override
    {
        seconds = GetParam().seconds;
        LimitedServerTill::SetUp();
    }
};

// Sends the endless-looking count, then a trivial read, and times both from the client's side.
// With the 5 s limit the read arrives after 0.5 s and has to wait behind the count; with 0.3 s the
// count should already be stopped by then, so that case mainly checks that the server is usable
// straight afterwards.
TEST_P(StatementDeadline, ALongStatementIsStoppedAndTheNextIsAnsweredRightAfter)
{
    const DeadlineCase& c = GetParam();
    EXPECT_EQ(DatabaseServer::instance().limits().statementMs, c.limitMs);
    auto longAnswer = std::make_shared<std::optional<HttpAnswer>>();
    auto longMs = std::make_shared<qint64>(0);
    auto shortAnswer = std::make_shared<std::optional<HttpAnswer>>();
    auto shortMs = std::make_shared<qint64>(0);
    const HttpCall counting = call(kCountForever);
    const HttpCall one = call(QStringLiteral("SELECT 1 AS one"));
    diagnostics::safeRun(
        [counting, longAnswer, longMs] { return sendInto(counting, longAnswer, longMs); });
    QElapsedTimer pause;
    pause.start();
    // Gives the count time to reach the server first. Sent together, the short read might overtake
    // it and prove nothing.
    kbtest::waitUntil([&] { return pause.elapsed() >= 500; });
    diagnostics::safeRun(
        [one, shortAnswer, shortMs] { return sendInto(one, shortAnswer, shortMs); });
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return longAnswer->has_value() && shortAnswer->has_value(); },
                          std::chrono::seconds(30)));
    const HttpAnswer& stopped = **longAnswer;
    EXPECT_EQ(stopped.status, 500);
    EXPECT_EQ(QJsonDocument::fromJson(stopped.body).object().value("error").toString(),
              QString::fromUtf8(c.text));
    // Guards against a count that failed early for another reason: at least 4950 ms must pass
    // under the 5 s limit, 250 ms under the 0.3 s one.
    EXPECT_GE(*longMs, c.limitMs - 50);
    // Waited behind the stopped statement, never behind a whole count; the exact bound (limit
    // plus 100 ms) is measured by bench/lan_db.
    EXPECT_EQ((*shortAnswer)->status, 200);
    EXPECT_LT(*shortMs, c.limitMs + 2'000);

    // The server till's own statements have no limit.
    LocalDbEngine own;
    const QString sql = QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) "
        "SELECT COUNT(*) AS n FROM c");
    // Only worth running under the 0.3 s limit. Three million rows might be counted within 5 s
    // anyway, and success would then say nothing about a missing limit.
    if (c.limitMs < 1'000) {
        const DbResult<DbRows> r = kbtest::wait(own.getDataTable(sql));
        ASSERT_EQ(r.value.size(), 1) << r.error.toStdString();
        EXPECT_EQ(r.value.first().value("n").toLongLong(), 3'000'000);
    }
}

// The first case stores no setting and expects the default of 5000 ms; the second stores 0.3,
// which becomes 300 ms. The message gives the limit in seconds without trailing zeros.
INSTANTIATE_TEST_SUITE_P(
    LimitFromSetting, StatementDeadline,
    ::testing::Values(DeadlineCase{0, 5'000, "Statement took longer than 5 s and was stopped."},
                      DeadlineCase{0.3, 300, "Statement took longer than 0.3 s and was stopped."}));

using ServerTillLimits = lantest::ServerTill;

// One second is long enough to queue the inserts behind the count (300 ms and 200 ms of waiting
// plus three TLS handshakes) and short enough to keep the test quick.
class OneSecondTill : public LimitedServerTill {
protected:
    void SetUp() override
    {
        seconds = 1;
        LimitedServerTill::SetUp();
    }
};

TEST_F(OneSecondTill, AWaitingStatementWhoseClientHungUpIsDroppedUnrun)
{
    // Before the count starts, as these statements would otherwise wait behind it.
    makeTable();
    auto longAnswer = std::make_shared<std::optional<HttpAnswer>>();
    auto longMs = std::make_shared<qint64>(0);
    const HttpCall counting = call(kCountForever);
    diagnostics::safeRun(
        [counting, longAnswer, longMs] { return sendInto(counting, longAnswer, longMs); });
    // Wait until the count runs, then queue inserts behind it and hang up.
    QElapsedTimer pause;
    pause.start();
    kbtest::waitUntil([&] { return pause.elapsed() >= 300; });
    // No id is given, so SQLite picks a free one. An insert that did run would succeed and raise
    // the row count, and could not hide behind a duplicate key.
    const QByteArray body = R"j({"query":"INSERT INTO lan_t (v) VALUES ('dropped')"})j";
    std::vector<std::unique_ptr<QSslSocket>> sockets;
    for (int i = 0; i < 3; ++i) {
        auto s = std::make_unique<QSslSocket>();
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        s->connectToHostEncrypted(QStringLiteral("127.0.0.1"),
                                  quint16(DatabaseServer::instance().port()));
        ASSERT_TRUE(kbtest::waitUntil([&] { return s->isEncrypted(); }));
        s->write("POST /api/insertToDB HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "X-DirarIZI-Token: " +
                 token + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                 body);
        sockets.push_back(std::move(s));
    }
    QElapsedTimer queued;
    queued.start();
    // Lets the written requests leave the sockets and reach the server. Hanging up sooner could
    // lose them on the way, and nothing would be queued to drop.
    kbtest::waitUntil([&] { return queued.elapsed() >= 200; });
    ASSERT_FALSE(longAnswer->has_value()) << "the count ended before the inserts queued";
    for (auto& s : sockets) {
        // abort() closes at once, without the orderly goodbye of disconnectFromHost().
        s->abort();
    }
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return longAnswer->has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ((*longAnswer)->status, 500);
    // makeTable left one row; had the three inserts run, there would be four. The log line checked
    // next shows that they were dropped and did not merely fail to arrive.
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM lan_t").first().toObject().value("n").toInt(), 1);
    EXPECT_TRUE(kbtest::loggedContaining("Dropped a statement whose client till hung up"));
}

TEST_F(ServerTillLimits, FailedReadsAreAnsweredAsFailuresOnEveryRoute)
{
    makeTable();
    struct Case {
        const char* sql;
        const char* text; // part of the error
    };
    const Case cases[] = {
        {"SELEC id FROM lan_t", "syntax error"},
        {"SELECT * FROM no_such_table", "no such table"},
        {"SELECT 1; SELECT 2", "one statement"},
        {"ATTACH DATABASE 'other.db' AS other", "Statement refused: "},
    };
    // Write routes get the same statements as read routes, so none of them may report success for
    // SQL that did not run.
    for (const char* route : {"/api/getDataTable", "/api/getTextTable", "/api/insertToDB",
                              "/api/updateTable", "/api/emptyTable"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(route) + " " + c.sql);
            const HttpAnswer a = post(route, {{"query", c.sql}});
            EXPECT_TRUE(a.status >= 400 && a.status < 600) << a.status;
            EXPECT_TRUE(QJsonDocument::fromJson(a.body).object().value("error").toString().contains(
                QString::fromUtf8(c.text), Qt::CaseInsensitive))
                << a.body.constData();
        }
    }
    const HttpAnswer none =
        post("/api/getDataTable", {{"query", "SELECT * FROM lan_t WHERE id = 99"}});
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "[]");

    // A client till's facade gets the failure (an empty list with its error), and a read of no
    // rows is a plain empty list.
    becomeClient(base);
    LocalDB db;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const DbResult<DbRows> r = kbtest::wait(db.getDataTable(QString::fromUtf8(c.sql)));
        // The value is empty for a failed read and for a read of no rows alike; only `error` tells
        // them apart, which is why both are checked.
        EXPECT_TRUE(r.value.isEmpty());
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.text), Qt::CaseInsensitive))
            << r.error.toStdString();
        const DbResult<DbNothing> w = kbtest::wait(db.updateTable(QString::fromUtf8(c.sql)));
        EXPECT_TRUE(w.failed);
    }
    const DbResult<DbRows> empty =
        kbtest::wait(db.getDataTable(QStringLiteral("SELECT * FROM lan_t WHERE id = 99")));
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.error.isEmpty()) << empty.error.toStdString();
    EXPECT_TRUE(empty.value.isEmpty());
}

// Opens 40 sockets before any of them is served and never closes one itself. With room for 32, the
// last eight get their turn only as the server ends earlier connections.
TEST_F(ServerTillLimits, FortyConnectionsAtOnceAreServedAtMostThirtyTwoAtATime)
{
    constexpr int kSockets = 40;
    const QByteArray body = R"({"query":"SELECT 1 AS o"})";
    const QByteArray request = "POST /api/getDataTable HTTP/1.1\r\nHost: x\r\n"
                               "Content-Type: application/json\r\nX-DirarIZI-Token: " +
                               token + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                               "\r\n\r\n" + body;
    std::vector<std::unique_ptr<QSslSocket>> sockets;
    std::vector<QByteArray> answers(kSockets);
    std::vector<bool> sent(kSockets, false);
    for (int i = 0; i < kSockets; ++i) {
        auto socket = std::make_unique<QSslSocket>();
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"),
                                       quint16(DatabaseServer::instance().port()));
        sockets.push_back(std::move(socket));
    }
    int encryptedAtOnce = 0;
    const bool all = kbtest::waitUntil(
        [&] {
            int done = 0;
            int encrypted = 0;
            for (int i = 0; i < kSockets; ++i) {
                QSslSocket& s = *sockets[size_t(i)];
                // Closed sockets no longer count, so this is the number open at this moment and
                // not the number ever opened.
                encrypted += s.isEncrypted() && s.state() == QAbstractSocket::ConnectedState;
                // The flag keeps the request from being written again on each later pass of the
                // condition.
                if (s.isEncrypted() && !sent[size_t(i)]) {
                    s.write(request);
                    sent[size_t(i)] = true;
                }
                // Appended, since one answer may arrive in several reads.
                answers[size_t(i)] += s.readAll();
                done += answers[size_t(i)].contains("[{\"o\":1}]") ? 1 : 0;
            }
            encryptedAtOnce = std::max(encryptedAtOnce, encrypted);
            return done == kSockets;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(all);
    for (int i = 0; i < kSockets; ++i) {
        EXPECT_TRUE(answers[size_t(i)].startsWith("HTTP/1.1 200"))
            << i << answers[size_t(i)].constData();
    }
    EXPECT_LE(DatabaseServer::instance().peakConnections(), 32);
    // The lower bound shows that the connections really overlapped; a server taking them one by
    // one would also stay under 32.
    EXPECT_GE(DatabaseServer::instance().peakConnections(), 30);
    // The same limit seen from the clients, independent of the server's own counter.
    EXPECT_LE(encryptedAtOnce, 32);
}

} // namespace

namespace {

// Twelve differs from the 32 connections allowed without a setting, so a page that showed the
// default would fail the test.
class ConnectionLimitTill : public lantest::ServerTill {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(DatabaseServer::kMaxConnectionsKey, 12));
        ServerTill::SetUp();
    }
};

TEST_F(ConnectionLimitTill, TheSettingsPageShowsTheAddressesAndTheLimits)
{
    const QString facts = DatabaseSettingsPage::serverFactsText();
    for (const QString& address : DatabaseServer::instance().listenAddresses()) {
        EXPECT_TRUE(facts.contains(address)) << facts.toStdString();
    }
    // Request size and statement time are not set by this fixture, so these two lines show
    // defaults, next to the stored connection limit.
    EXPECT_TRUE(facts.contains("Largest request: 8 MiB")) << facts.toStdString();
    EXPECT_TRUE(facts.contains("Connections at once: 12")) << facts.toStdString();
    EXPECT_TRUE(facts.contains("Statement time limit: 5 s")) << facts.toStdString();
    EXPECT_EQ(DatabaseServer::instance().limits().maxConnections, 12);
}

} // namespace
