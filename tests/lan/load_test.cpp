// One server till and eight client tills, each its own process with its own home and network
// client: every client writes 500 rows and reads 500 times, all tills at once, each with a dozen
// statements in flight (a till never has more; a thousand queued at once in one till only
// measured Qt's queue against its transfer timeout, now that every write opens its own TLS
// connection).

#include "child_process.h"
#include "database_helper/local_db_engine.h"
#include "diagnostics/safe_run.h"
#include "lan_fixture.h"

namespace {

// Spreads the load over processes that a parent test starts from this same program, picking each
// one's role by environment variable. The server child creates the table and reports its port,
// token and certificate fingerprint; the parent hands these to the clients through their
// environment. Each client runs its statements as coroutine streams sharing one Tally and reports
// its failures. The parent waits for all clients, then counts the rows itself before it stops the
// server.
const char* const kRoleVar = "KB_LAN_LOAD_CHILD";
constexpr int kClients = 8;
constexpr int kEach = 500;
constexpr int kInFlight = 12;

// Shared by all streams of one client. `done` also counts failed statements, so the client's wait
// ends even when some fail; only the first error text is kept.
struct Tally {
    int failed = 0;
    int done = 0;
    QString firstError;
};

// The table has UNIQUE (till, n), so a write carried out twice shows up as a failure here. The SQL
// and its arguments are locals of the coroutine and stay alive while the call is awaited.
QCoro::Task<void> insertRow(int till, int n, std::shared_ptr<Tally> tally)
{
    LocalDB db;
    const QString sql = QStringLiteral("INSERT INTO load_rows (till, n) VALUES (?, ?)");
    const QVariantList args{till, n};
    const DbResult<std::optional<qint64>> r = co_await db.insertToDB(sql, args);
    tally->failed += r.failed ? 1 : 0;
    if (r.failed && tally->firstError.isEmpty()) {
        tally->firstError = r.error;
    }
    ++tally->done;
}

QCoro::Task<void> countRows(std::shared_ptr<Tally> tally)
{
    LocalDB db;
    const QString sql = QStringLiteral("SELECT COUNT(*) AS c FROM load_rows");
    const QVariantList none;
    const DbResult<DbRows> r = co_await db.getDataTable(sql, none);
    // One row is all that can be checked: the count itself keeps changing while the other tills
    // write.
    tally->failed += r.value.size() == 1 ? 0 : 1;
    if (r.value.size() != 1 && tally->firstError.isEmpty()) {
        tally->firstError = r.error;
    }
    ++tally->done;
}

// One of a till's statement streams: every kInFlight-th of its writes and reads, in turn.
QCoro::Task<void> statementStream(int till, int first, std::shared_ptr<Tally> tally)
{
    // Even operations write and odd ones read. Because kInFlight is even, a stream keeps to one
    // kind: stream 0 takes operations 0, 12, 24 and writes n = 0, 6, 12, while stream 1 takes 1,
    // 13, 25 and only reads. Six streams write and six read. Streams 0 to 3 run 84 operations and
    // the other eight 83, together 1000, so no n is used twice.
    for (int op = first; op < 2 * kEach; op += kInFlight) {
        if (op % 2 == 0) {
            const int n = op / 2;
            co_await insertRow(till, n, tally);
        } else {
            co_await countRows(tally);
        }
    }
}

TEST(LanLoadChild, Server)
{
    if (!kbtest::isChild(kRoleVar, "server")) {
        GTEST_SKIP() << "runs as a child of LanLoad";
    }
    installDatabaseLink();
    kbtest::wait(
        kbtest::prefs().setString(DatabaseServer::kBindAddressKey, QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(kbtest::wait(DatabaseServer::instance().startServer(0)).has_value());
    LocalDbEngine engine;
    // Created before READY is sent, so no client can meet a missing table.
    ASSERT_TRUE(kbtest::wait(engine.insertToDB("CREATE TABLE load_rows (id INTEGER PRIMARY KEY, "
                                               "till INTEGER, n INTEGER, UNIQUE (till, n))"))
                    .ok());
    const QString token = kbtest::wait(ServerLinkConfig::token()).value_or(QString());
    kbtest::tellParent("READY", {QString::number(DatabaseServer::instance().port()), token,
                                 DatabaseServer::instance().certificateFingerprint()});
    // Longer than the three minutes the parent grants the clients, so the server does not leave
    // before they are done.
    EXPECT_TRUE(kbtest::awaitStopRequest(std::chrono::minutes(4)));
}

TEST(LanLoadChild, Client)
{
    if (!kbtest::isChild(kRoleVar, "client")) {
        GTEST_SKIP() << "runs as a child of LanLoad";
    }
    const int till = qEnvironmentVariableIntValue("KB_LAN_LOAD_TILL");
    ASSERT_TRUE(
        kbtest::wait(ServerLinkConfig::storeToken(qEnvironmentVariable("KB_LAN_LOAD_TOKEN"))));
    installDatabaseLink();
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
    kbtest::wait(kbtest::prefs().setBool(AppTypeDetector::kServerModeKey, true));
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kServerUrlKey,
                                           qEnvironmentVariable("KB_LAN_LOAD_URL")));
    kbtest::wait(kbtest::prefs().setString(ServerLinkConfig::kPinKey,
                                           qEnvironmentVariable("KB_LAN_LOAD_PIN")));
    // Only after token, role, address and pin are stored, since this call sets the process up as a
    // client from them.
    LocalDbManager::instance().initialize();
    auto tally = std::make_shared<Tally>();
    // Each stream awaits one statement before it starts the next, so twelve streams keep at most
    // twelve in flight.
    for (int first = 0; first < kInFlight; ++first) {
        diagnostics::safeRun([till, first, tally] { return statementStream(till, first, tally); });
    }
    // 500 writes and 500 reads make 1000. Running out of time fails the test but does not leave
    // it, so the tally is still reported.
    EXPECT_TRUE(
        kbtest::waitUntil([&] { return tally->done == 2 * kEach; }, std::chrono::minutes(3)));
    if (!tally->firstError.isEmpty()) {
        std::fprintf(stderr, "first failure: %s\n", qPrintable(tally->firstError));
    }
    kbtest::tellParent("FAILED", {QString::number(tally->failed)});
}

TEST(LanLoad, EightClientsWriteAndReadAtOnce)
{
    if (kbtest::isAnyChild(kRoleVar)) {
        GTEST_SKIP();
    }
    kbtest::ChildProcess server("LanLoadChild.Server", {{kRoleVar, "server"}});
    const std::optional<QStringList> ready = server.awaitLine("READY", std::chrono::seconds(60));
    ASSERT_TRUE(ready && ready->size() == 3) << server.tail();
    const QString url = "https://127.0.0.1:" + ready->at(0);
    const QByteArray token = ready->at(1).toUtf8();

    std::vector<std::unique_ptr<kbtest::ChildProcess>> clients;
    // Numbered from 1 to 8; the number goes into each row and keeps the tills' rows apart under
    // the UNIQUE rule.
    for (int till = 1; till <= kClients; ++till) {
        clients.push_back(std::make_unique<kbtest::ChildProcess>(
            "LanLoadChild.Client",
            QList<QPair<QString, QString>>{{kRoleVar, "client"},
                                           {"KB_LAN_LOAD_TILL", QString::number(till)},
                                           {"KB_LAN_LOAD_URL", url},
                                           {"KB_LAN_LOAD_PIN", ready->at(2)},
                                           {"KB_LAN_LOAD_TOKEN", QString::fromLatin1(token)}}));
    }
    EXPECT_TRUE(kbtest::waitUntil(
        [&] {
            for (const auto& p : clients) {
                if (p->running()) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::minutes(3)));
    for (const auto& p : clients) {
        // All clients should have ended by now, so a wait of zero seconds just collects the
        // result. A client that never reported gives an empty list, which does not equal "0" and
        // fails as well.
        EXPECT_TRUE(p->awaitExit(std::chrono::seconds(0))) << p->tail();
        EXPECT_EQ(p->awaitLine("FAILED", std::chrono::seconds(0)).value_or(QStringList()),
                  QStringList{"0"})
            << p->tail();
    }
    // Asked with a raw request, independent of what the clients claim: 8 tills with 500 rows each
    // must give exactly 4000.
    const HttpAnswer count =
        lantest::send(url + "/api/getDataTable", "POST",
                      lantest::json({{"query", "SELECT COUNT(*) AS c FROM load_rows"}}), token);
    EXPECT_EQ(QJsonDocument::fromJson(count.body).array().first().toObject().value("c").toInt(),
              kClients * kEach);

    server.requestStop();
    EXPECT_TRUE(server.awaitExit(std::chrono::seconds(60))) << server.tail();
}

} // namespace
