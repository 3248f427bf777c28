/*
 * Exercises the database facade on a client till, whose statements travel over HTTPS to a server
 * till running in the same process. The fixture creates a table on the server, then points the
 * client settings at it, so each LocalDB call goes out through ServerDB and comes back as a result
 * or an error text. The tests cover values and failures on the way, the access token, changes of
 * server URL or mode, and transactions. ServerDB's breaker is shared by all facades: missed
 * answers open it, while error answers from a server that responds do not.
 */
#include "Local_db/local_db_backend.h"
#include "Local_db/server_db.h"
#include "lan_fixture.h"

using lantest::ServerTill;

namespace {

class ClientTill : public ServerTill {
protected:
    void SetUp() override
    {
        ServerTill::SetUp();
        // The lambda holds its own shared pointer to the list, so a report that arrives after the
        // fixture is gone still has somewhere to go.
        ServerDB::setReporter(
            [reports = reports](const QString& error, const QString&, const QString& context) {
                reports->append(context + ": " + error);
            });
        // The table is made before the switch to client mode and starts with one row, id 1, which
        // the counts and the duplicate-key cases below build on.
        makeTable();
        becomeClient(base);
    }

    // Counts through the facade, so it tests the link as well as the table. A failed read comes
    // back without rows, which gives -1 here and keeps it apart from an empty table's 0.
    int count()
    {
        LocalDB db;
        const auto r = kbtest::wait(db.getDataTable("SELECT COUNT(*) AS n FROM lan_t"));
        return r.value.isEmpty() ? -1 : r.value.first().value("n").toInt();
    }

    std::shared_ptr<QStringList> reports = std::make_shared<QStringList>();
};

TEST_F(ClientTill, StatementsGoToTheServerTillWithTheirValues)
{
    LocalDB db;
    const auto inserted =
        kbtest::wait(db.insertToDB("INSERT INTO lan_t (id, v) VALUES (?, ?)", {2, "b"}));
    ASSERT_TRUE(inserted.ok()) << inserted.error.toStdString();
    EXPECT_FALSE(inserted.value.has_value()); // a client till gets no row id
    const auto read = kbtest::wait(db.getDataTable("SELECT id, v FROM lan_t WHERE id = ?", {2}));
    ASSERT_EQ(read.value.size(), 1);
    EXPECT_EQ(read.value.first().value("v"), "b");
    EXPECT_EQ(read.value.first().value("id").toLongLong(), 2);
    EXPECT_TRUE(kbtest::wait(db.updateTable("UPDATE lan_t SET v = ? WHERE id = ?", {"c", 2})).ok());
    EXPECT_EQ(
        kbtest::wait(db.getTextTable("SELECT v FROM lan_t WHERE id = 2")).value.first().value("v"),
        "c");
    EXPECT_TRUE(kbtest::wait(db.emptyTable("DELETE FROM lan_t WHERE id = ?", {2})).ok());
    // Row 2 was added and deleted again, so only the row from the fixture is left.
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(kbtest::wait(db.checkDB()).value); // the server's business table is empty
    EXPECT_TRUE(reports->isEmpty());
}

TEST_F(ClientTill, ServerFailuresReachTheCaller)
{
    LocalDB db;
    // Id 1 is already taken, so the statement reaches the server till and fails there, and the
    // server's own error text comes back inside the message.
    const auto failedInsert = kbtest::wait(db.insertToDB("INSERT INTO lan_t (id) VALUES (1)"));
    ASSERT_TRUE(failedInsert.failed);
    EXPECT_TRUE(failedInsert.error.startsWith("Server error: 500 - {\"error\":\"Database error: "))
        << failedInsert.error.toStdString();
    const auto failedUpdate = kbtest::wait(db.updateTable("UPDATE no_such_table SET v = 1"));
    EXPECT_TRUE(failedUpdate.failed);
    EXPECT_TRUE(failedUpdate.error.startsWith("Server error: 500 - "));
    // Reads fail differently from writes: the result is still ok() and merely empty, so a caller
    // can't tell a broken query from a table without rows.
    const auto failedRead = kbtest::wait(db.getDataTable("SELECT * FROM no_such_table"));
    EXPECT_TRUE(failedRead.ok());
    EXPECT_TRUE(failedRead.value.isEmpty());

    // A batch travels pair by pair: the failing second pair is counted, the others written.
    const auto batch =
        kbtest::wait(db.insertBatch({{"INSERT INTO lan_t (id, v) VALUES (10, 'x')", {}},
                                     {"INSERT INTO lan_t (id, v) VALUES (1, 'dup')", {}},
                                     {"INSERT INTO lan_t (id, v) VALUES (?, ?)", {12, "z"}}}));
    ASSERT_TRUE(batch.ok());
    // The value is the number of pairs that failed, not the number written. Ids 10 and 12 go in
    // and the duplicate id 1 is the one failure, so the table then holds rows 1, 10 and 12.
    EXPECT_EQ(batch.value, 1);
    EXPECT_EQ(kbtest::wait(db.getDataTable("SELECT id FROM lan_t ORDER BY id")).value.size(), 3);
    // Answers, even 500s, keep the breaker closed.
    EXPECT_TRUE(ServerDB::breaker().connected);
    EXPECT_EQ(ServerDB::breaker().failureCount, 0);
    EXPECT_TRUE(reports->isEmpty());
}

TEST_F(ClientTill, AWrongOrMissingTokenIsRejectedAndNamed)
{
    // Only the token is removed. The URL stays valid, so the server till answers and the failure
    // is a 401, not a missed answer.
    kbtest::wait(kbtest::secureStore().remove(ServerLinkConfig::kTokenKey));
    EXPECT_TRUE(kbtest::wait(ServerLinkConfig::authHeaders()).isEmpty());
    LocalDB db;
    const auto r = kbtest::wait(db.insertToDB("INSERT INTO lan_t (v) VALUES ('x')"));
    ASSERT_TRUE(r.failed);
    EXPECT_TRUE(
        r.error.startsWith("Server error: 401 - {\"error\":\"Missing or invalid access token\""));
    EXPECT_TRUE(kbtest::logged("🔒 [ServerDB] Access token rejected by " + base +
                               " — check the token in Database Settings."));
    // The read is turned away for the same reason and yields no rows, hence -1.
    EXPECT_EQ(count(), -1);
}

TEST_F(ClientTill, ATokenLeftInThePreferencesMovesToTheSecureStore)
{
    const QString t = QString::fromUtf8(token);
    kbtest::wait(kbtest::secureStore().remove(ServerLinkConfig::kTokenKey));
    kbtest::wait(kbtest::prefs().setString(ServerLinkConfig::kTokenKey, t));
    // Asking for the token is what moves it: after this call the preference is gone and the secure
    // store holds the value.
    EXPECT_EQ(kbtest::wait(ServerLinkConfig::token()), t);
    EXPECT_FALSE(kbtest::prefs().getString(ServerLinkConfig::kTokenKey).has_value());
    const auto stored = kbtest::wait(kbtest::secureStore().read(ServerLinkConfig::kTokenKey));
    EXPECT_EQ(stored.value, t);
    // The one row comes back only if the server till accepts the moved token.
    EXPECT_EQ(count(), 1);
}

TEST_F(ClientTill, TheBreakerOpensOnTheThirdMissedAnswerAndTriesAgainAfter300Seconds)
{
    const QString dead = QStringLiteral("https://127.0.0.1:%1").arg(lantest::deadPort());
    becomeClient(dead);
    LocalDB db;
    // These three requests really go out and get no answer, so their error must differ from the
    // breaker's text. The third one opens the breaker.
    for (int i = 0; i < 3; ++i) {
        const auto r = kbtest::wait(db.getDataTable("SELECT 1"));
        EXPECT_TRUE(r.value.isEmpty());
        EXPECT_NE(r.error, ServerDB::kBreakerOpenText);
    }
    EXPECT_EQ(reports->size(), 3);
    EXPECT_TRUE(reports->first().startsWith(ServerDB::kReportContext + ": "));
    EXPECT_FALSE(ServerDB::breaker().connected);

    // From here calls are refused without a request, so no further report is added and the failure
    // count stays at 3.
    EXPECT_EQ(kbtest::wait(db.getDataTable("SELECT 1")).error, ServerDB::kBreakerOpenText);
    const auto insert = kbtest::wait(db.insertToDB("INSERT INTO lan_t (v) VALUES ('x')"));
    EXPECT_TRUE(insert.failed);
    EXPECT_EQ(insert.error, ServerDB::kBreakerOpenText);
    // A batch keeps its way of reporting with the breaker open: its single pair counts as one
    // failure.
    EXPECT_EQ(kbtest::wait(db.insertBatch({{"INSERT INTO lan_t (v) VALUES ('x')", {}}})).value, 1);
    EXPECT_FALSE(kbtest::wait(db.checkDB()).value);
    // The limit itself is still closed to requests: at exactly 300 s the call is refused, and one
    // second more lets it through.
    kbtest::clock().advance(std::chrono::seconds(300));
    EXPECT_EQ(kbtest::wait(db.getDataTable("SELECT 1")).error, ServerDB::kBreakerOpenText);
    EXPECT_EQ(reports->size(), 3);
    EXPECT_EQ(ServerDB::breaker().failureCount, 3);

    // More than 300 s after the last failure one request goes out, and its failure counts anew.
    kbtest::clock().advance(std::chrono::seconds(1));
    EXPECT_NE(kbtest::wait(db.getDataTable("SELECT 1")).error, ServerDB::kBreakerOpenText);
    EXPECT_EQ(reports->size(), 4);
    // The count restarts at 1 and does not go on to 4, although the failed attempt is reported
    // like the others.
    EXPECT_EQ(ServerDB::breaker().failureCount, 1);

    // A new server URL closes the breaker: the facade in use reaches the live server at once.
    becomeClient(base);
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(ServerDB::breaker().connected);
}

TEST_F(ClientTill, AnOpenFacadeFollowsTheServerUrlSetLater)
{
    // Changing server mode stops this process's database server, as the next test shows. Here that
    // server also plays the remote till, so the stopper is replaced to keep it answering.
    LocalDbManager::setDatabaseServerStopper([] { return lantest::noStop(); });
    const QString dead = QStringLiteral("https://127.0.0.1:%1").arg(lantest::deadPort());
    ASSERT_TRUE(kbtest::wait(LocalDbManager::instance().setServerMode(true, dead)));
    // One facade is used for all three URLs, which shows that it looks up the server address again
    // after each change and does not keep the one it started with.
    LocalDB db;
    EXPECT_TRUE(kbtest::wait(db.getDataTable("SELECT v FROM lan_t")).value.isEmpty());
    ASSERT_TRUE(kbtest::wait(LocalDbManager::instance().setServerMode(true, base)));
    EXPECT_EQ(kbtest::wait(db.getDataTable("SELECT v FROM lan_t")).value.size(), 1);
    // With no URL nothing is sent and writes fail as on a till without a server.
    ASSERT_TRUE(kbtest::wait(LocalDbManager::instance().setServerMode(true, QString())));
    EXPECT_EQ(kbtest::wait(db.insertToDB("INSERT INTO lan_t (v) VALUES ('x')")).error,
              NoServerBackend::kNoServerText);
}

TEST_F(ClientTill, ChangingServerModeStopsThisTillsServer)
{
    // No stopper is replaced in this test, so the change of mode acts on the running server. The
    // check beforehand keeps the test from passing on a server that was never up.
    ASSERT_TRUE(DatabaseServer::instance().isRunning());
    ASSERT_TRUE(kbtest::wait(LocalDbManager::instance().setServerMode(false, QString())));
    EXPECT_FALSE(DatabaseServer::instance().isRunning());
}

} // namespace

namespace {

// What a client till puts on the wire, against a fake that answers 500 to every statement and
// {} to checkDB.
TEST_F(ClientTill, TheWireCarriesArgsOnlyWhenGivenAndAnAlways500ServerNeverOpensTheBreaker)
{
    // Declared before the fake server, whose handler refers to it, so that it is destroyed after
    // the server.
    QList<QJsonObject> bodies;
    lantest::FakeServer fake(
        [&bodies](const QHttpServerRequest& req, QHttpServerResponder&& r, QTcpSocket*) {
            bodies.append(QJsonDocument::fromJson(req.body()).object());
            lantest::reply(r, req.url().path() == "/api/checkDB" ? 200 : 500, "{}");
        });
    ASSERT_NE(fake.port, 0);
    becomeClient(fake.url(), lantest::ownTlsPin());
    LocalDB db;
    // Five failures in a row are more than the three missed answers that open the breaker, so a
    // count of 0 afterwards shows that answered errors are not counted at all.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(
            kbtest::wait(db.insertToDB("INSERT INTO t VALUES (?, ?, ?)", {7, "x", QVariant()}))
                .failed);
    }
    EXPECT_TRUE(kbtest::wait(db.getDataTable("SELECT 1")).value.isEmpty());
    EXPECT_TRUE(ServerDB::breaker().connected);
    EXPECT_EQ(ServerDB::breaker().failureCount, 0);
    EXPECT_TRUE(reports->isEmpty());
    EXPECT_FALSE(kbtest::wait(db.checkDB()).value); // no `result` in the answer

    // Five inserts, one read and one checkDB make seven requests, so nothing was sent twice or
    // held back.
    ASSERT_EQ(bodies.size(), 7);
    // The empty QVariant travels as a JSON null and keeps its place, so the three values still
    // match the three placeholders.
    EXPECT_EQ(bodies.first(), (QJsonObject{{"query", "INSERT INTO t VALUES (?, ?, ?)"},
                                           {"args", QJsonArray{7, "x", QJsonValue::Null}}}));
    // Without values the args key is left out altogether, not sent as an empty array.
    EXPECT_EQ(bodies.at(5), (QJsonObject{{"query", "SELECT 1"}}));
    EXPECT_EQ(bodies.at(6), QJsonObject{});
    EXPECT_TRUE(fake.sawToken());
}

} // namespace

TEST_F(ClientTill, ATransactionRunsWholeOnTheServerTillOrNotAtAll)
{
    LocalDB db;
    const QString insert = QStringLiteral("INSERT INTO lan_t (id, v) VALUES (?, ?)");
    // The third statement collides with row 1: the delete and the first insert are undone.
    const auto failed = kbtest::wait(db.runInTransaction(
        {{QStringLiteral("DELETE FROM lan_t"), {}}, {insert, {2, "b"}}, {insert, {2, "again"}}}));
    ASSERT_TRUE(failed.failed);
    EXPECT_TRUE(failed.error.startsWith("Server error: 500 - ")) << failed.error.toStdString();
    EXPECT_EQ(count(), 1);

    const auto done = kbtest::wait(db.runInTransaction(
        {{QStringLiteral("DELETE FROM lan_t"), {}}, {insert, {3, "c"}}, {insert, {4, "d"}}}));
    ASSERT_TRUE(done.ok()) << done.error.toStdString();
    const auto rows = kbtest::wait(db.getDataTable("SELECT id FROM lan_t ORDER BY id"));
    // The delete removed row 1 and the two inserts added rows 3 and 4, so the statements ran in
    // the order given.
    ASSERT_EQ(rows.value.size(), 2);
    EXPECT_EQ(rows.value.first().value("id").toLongLong(), 3);
}

// Built on the server fixture, without the switch to client mode, because it posts to the route
// directly and checks the HTTP status of each answer.
TEST_F(ServerTill, TheTransactionRouteRefusesControlStatementsAndOversizeBodies)
{
    makeTable();
    const QJsonObject begin{{"query", "BEGIN"}};
    const QJsonObject add{{"query", "INSERT INTO lan_t (id, v) VALUES (?, ?)"},
                          {"args", QJsonArray{5, "e"}}};
    // The valid insert stands before the refused BEGIN. Row 1 alone afterwards shows that one
    // refused statement keeps the whole list from running, including what came before it.
    const HttpAnswer refused = post("/api/transaction", {{"statements", QJsonArray{add, begin}}});
    EXPECT_EQ(refused.status, 403) << refused.body.constData();
    EXPECT_TRUE(refused.body.contains("Statement refused: transactions are not allowed"));
    EXPECT_EQ(rows("SELECT id FROM lan_t").size(), 1);

    // The body is the one accepted at the end of this test, so the 401 comes from the request's
    // missing authorization and not from its content.
    EXPECT_EQ(post("/api/transaction", {{"statements", QJsonArray{add}}}, false).status, 401);
    EXPECT_EQ(post("/api/transaction", {{"statements", "x"}}).status, 400);
    // The argument alone is 9 MiB of text, 9,437,184 characters. The statement itself is harmless,
    // so it is the size that gets the 413.
    const QJsonObject huge{{"query", "SELECT ?"},
                           {"args", QJsonArray{QString(9 * 1024 * 1024, QLatin1Char('x'))}}};
    EXPECT_EQ(post("/api/transaction", {{"statements", QJsonArray{huge}}}).status, 413);
    EXPECT_EQ(post("/api/transaction", {{"statements", QJsonArray{add}}}).status, 200);
    // Row 1 plus the insert from the accepted post; the same insert in the refused posts left
    // nothing behind.
    EXPECT_EQ(rows("SELECT id FROM lan_t").size(), 2);
}
