#include "lan_fixture.h"

#include <QSslSocket>

#include <QTcpSocket>

using lantest::ServerTill;

namespace {

struct WireCase {
    const char* name;
    QByteArray verb;
    const char* path;
    QByteArray body;
    enum { None, Right, Wrong } token;
    int status;
    QByteArray answer; // the whole answer body
};

const QByteArray kUnauthorized =
    R"({"error":"Missing or invalid access token","hint":"Enter the token shown in Database Settings on the server till."})";

class Wire : public ServerTill, public ::testing::WithParamInterface<WireCase> {};

TEST_P(Wire, AnswersAsTheProtocolSays)
{
    const WireCase& c = GetParam();
    const std::optional<QByteArray> t =
        c.token == WireCase::None ? std::nullopt
        : c.token == WireCase::Right
            ? std::optional(token)
            : std::optional<QByteArray>((token.startsWith('x') ? "y" : "x") + token.mid(1));
    const HttpAnswer a = lantest::send(base + c.path, c.verb, c.body, t);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Lan, Wire,
    ::testing::Values(
        WireCase{"NoTokenUnknownPath", "GET", "/nope", {}, WireCase::None, 401, kUnauthorized},
        WireCase{"NoTokenStatement", "POST", "/api/getDataTable", R"({"query":"SELECT 1"})",
                 WireCase::None, 401, kUnauthorized},
        WireCase{"WrongToken", "POST", "/api/checkDB", "{}", WireCase::Wrong, 401, kUnauthorized},
        WireCase{"UnknownPath", "GET", "/nope", {}, WireCase::Right, 404, "Endpoint not found"},
        WireCase{
            "TrailingSlash", "GET", "/api/health/", {}, WireCase::Right, 404, "Endpoint not found"},
        WireCase{"GetOnStatement",
                 "GET",
                 "/api/getDataTable",
                 {},
                 WireCase::Right,
                 405,
                 "Method not allowed"},
        WireCase{"EmptyQuery", "POST", "/api/getDataTable", R"({"query":""})", WireCase::Right, 400,
                 R"({"error":"Query parameter is required"})"},
        WireCase{"MissingQuery", "POST", "/api/insertToDB", R"({"args":[1]})", WireCase::Right, 400,
                 R"({"error":"Query parameter is required"})"},
        WireCase{"QueryNotText", "POST", "/api/insertToDB", R"({"query":5})", WireCase::Right, 500,
                 R"({"error":"query must be text"})"},
        WireCase{"ArgsNotScalars", "POST", "/api/getDataTable",
                 R"({"query":"SELECT ?","args":[{"a":1}]})", WireCase::Right, 400,
                 R"({"error":"args may hold only numbers, text, true, false or null"})"},
        WireCase{
            "FailingSelect", "POST", "/api/getDataTable",
            R"({"query":"SELECT * FROM no_such_table"})", WireCase::Right, 500,
            R"j({"error":"Database error: no such table: no_such_table (code 1 SQLITE_ERROR)"})j"},
        WireCase{
            "FailingInsert", "POST", "/api/insertToDB",
            R"j({"query":"INSERT INTO no_such_table VALUES (1)"})j", WireCase::Right, 500,
            R"j({"error":"Database error: no such table: no_such_table (code 1 SQLITE_ERROR)"})j"},
        WireCase{"EmptyBusiness", "POST", "/api/checkDB", "{}", WireCase::Right, 200,
                 R"({"result":false})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTill, HealthIsOpenAndABodyThatIsNotJsonFailsWithTheDecodingError)
{
    const HttpAnswer health = lantest::send(base + "/api/health", "GET", {}, std::nullopt);
    ASSERT_EQ(health.status, 200);
    const QJsonObject h = QJsonDocument::fromJson(health.body).object();
    EXPECT_EQ(h.value("status").toString(), "healthy");
    EXPECT_EQ(h.value("server").toString(), DatabaseServer::kServerName);
    EXPECT_TRUE(
        QDateTime::fromString(h.value("timestamp").toString(), Qt::ISODateWithMs).isValid());
    EXPECT_FALSE(h.value("timestamp").toString().endsWith('Z'));

    const HttpAnswer broken = lantest::send(base + "/api/getDataTable", "POST", "{not json", token);
    EXPECT_EQ(broken.status, 500);
    EXPECT_FALSE(QJsonDocument::fromJson(broken.body).object().value("error").toString().isEmpty());
}

TEST_F(ServerTill, WholeNumbersBindAsIntegersAndRowsComeBack)
{
    struct Case {
        QJsonValue arg;
        const char* type;
    };
    for (const Case& c : {Case{5, "integer"}, Case{5.5, "real"}, Case{"5", "text"},
                          Case{QJsonValue::Null, "null"}, Case{true, "integer"}}) {
        const QJsonArray r = rows("SELECT typeof(?) AS t", QJsonArray{c.arg});
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r.first().toObject().value("t").toString(), c.type);
    }
    makeTable();
    const QJsonArray r = rows("SELECT id, v FROM lan_t WHERE id = ?", {1});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.first().toObject().value("v").toString(), "a");
}

TEST_F(ServerTill, StatementsThatReachBeyondRowsAreRefusedAndChangeNothing)
{
    makeTable();
    const int versionBefore =
        rows("PRAGMA user_version").first().toObject().value("user_version").toInt();
    struct Case {
        const char* sql;
        bool authorizer; // refused by the authorizer (403) rather than by the one-statement rule
    };
    const Case cases[] = {
        {"ATTACH DATABASE 'other.db' AS other", true},
        {"VACUUM", true},
        {"DROP TABLE lan_t", true},
        {"PRAGMA user_version=5", true},
        {"BEGIN", true},
        {"SELECT load_extension('libevil')", true},
        {"CREATE TRIGGER t_ai AFTER INSERT ON lan_t BEGIN DELETE FROM lan_t; END", true},
        {"ALTER TABLE lan_t ADD COLUMN w TEXT", true},
        {"SELECT 1; DELETE FROM lan_t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const HttpAnswer a = post("/api/insertToDB", {{"query", c.sql}});
        if (c.authorizer) {
            EXPECT_EQ(a.status, 403);
            EXPECT_TRUE(
                QJsonDocument::fromJson(a.body).object().value("error").toString().startsWith(
                    "Statement refused: "))
                << a.body.constData();
        } else {
            EXPECT_EQ(a.status, 500);
        }
        // Through a read route it runs no more: refused, or a failing read's empty list.
        const HttpAnswer read = post("/api/getDataTable", {{"query", c.sql}});
        EXPECT_TRUE(read.status != 200 || read.body == "[]") << read.body.constData();
        EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM lan_t").first().toObject().value("n").toInt(), 1);
    }
    EXPECT_EQ(rows("PRAGMA user_version").first().toObject().value("user_version").toInt(),
              versionBefore);
    EXPECT_EQ(rows("PRAGMA database_list").size(), 1);

    // Allowed: a trailing semicolon, creating a table that may exist, reading a table's shape.
    EXPECT_EQ(rows("SELECT 1 AS one;").size(), 1);
    EXPECT_EQ(post("/api/insertToDB", {{"query", "CREATE TABLE IF NOT EXISTS lan_t (id INTEGER)"}})
                  .status,
              200);
    EXPECT_EQ(rows("PRAGMA table_info(lan_t)").size(), 2);
}

TEST_F(ServerTill, ABodyOver8MiBIsRefused)
{
    const QByteArray big =
        R"({"query":"SELECT 1","pad":")" + QByteArray(9 * 1024 * 1024, 'a') + R"("})";
    const HttpAnswer a = lantest::send(base + "/api/getDataTable", "POST", big, token);
    EXPECT_EQ(a.status, 413);
    EXPECT_EQ(a.body, R"({"error":"Request body too large"})");
}

TEST_F(ServerTill, StartingAgainRestartsOnOnePortAndStoppingTwiceLeavesThePreference)
{
    const int first = DatabaseServer::instance().port();
    EXPECT_EQ(kbtest::prefs().getBool(DatabaseServer::kRunningKey), true);
    const std::optional<QString> again = kbtest::wait(DatabaseServer::instance().startServer(0));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->startsWith("127.0.0.1:"));
    const int second = DatabaseServer::instance().port();
    EXPECT_EQ(*again, QStringLiteral("127.0.0.1:%1").arg(second));
    if (first != second) {
        const HttpAnswer old = lantest::send(
            QStringLiteral("https://127.0.0.1:%1/api/health").arg(first), "GET", {}, std::nullopt);
        EXPECT_NE(old.outcome, HttpAnswer::Outcome::Answered);
    }
    EXPECT_TRUE(kbtest::logged("🟢 Database server started on https://" + *again));

    kbtest::wait(DatabaseServer::instance().stopServer());
    EXPECT_EQ(kbtest::prefs().getBool(DatabaseServer::kRunningKey), false);
    EXPECT_TRUE(kbtest::logged("🔴 Database server stopped"));
    kbtest::wait(kbtest::prefs().setBool(DatabaseServer::kRunningKey, true));
    kbtest::wait(DatabaseServer::instance().stopServer());
    EXPECT_EQ(kbtest::prefs().getBool(DatabaseServer::kRunningKey), true);
}

TEST_F(ServerTill, APortHeldElsewhereFailsTheStart)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, 0));
    const std::optional<QString> r =
        kbtest::wait(DatabaseServer::instance().startServer(holder.serverPort()));
    EXPECT_FALSE(r.has_value());
    EXPECT_FALSE(DatabaseServer::instance().isRunning());
    EXPECT_TRUE(kbtest::loggedContaining("❌ Failed to start database server: "));
}

// Raw bytes to the server over TLS; what came back before it closed (or the wait ended).
QByteArray exchangeRaw(int port, const QByteArray& request, bool hangUp, bool* closed = nullptr)
{
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
    EXPECT_TRUE(kbtest::waitUntil([&] { return socket.isEncrypted(); }));
    socket.write(request);
    socket.flush();
    if (hangUp) {
        socket.abort();
        return {};
    }
    QByteArray got;
    const bool ended = kbtest::waitUntil([&] {
        got += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    if (closed) {
        *closed = ended;
    }
    return got + socket.readAll();
}

TEST_F(ServerTill, AClientHangingUpMidStatementLeavesTheServerServing)
{
    makeTable();
    const QByteArray body = R"j({"query":"INSERT INTO lan_t (v) VALUES ('late')"})j";
    for (int i = 0; i < 5; ++i) {
        exchangeRaw(DatabaseServer::instance().port(),
                    "POST /api/insertToDB HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                    "X-DirarIZI-Token: " +
                        token + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\n\r\n" + body,
                    true);
    }
    // A statement that had reached the database ran; one still waiting was dropped. Nothing
    // else changed and the server goes on.
    kbtest::processEvents();
    const int n = rows("SELECT COUNT(*) AS n FROM lan_t").first().toObject().value("n").toInt();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 6);
    EXPECT_EQ(lantest::send(base + "/api/health", "GET", {}, std::nullopt).status, 200);
}

TEST_F(ServerTill, AWebSocketUpgradeIsClosedEvenWithTheToken)
{
    const QByteArray upgrade = "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n"
                               "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nX-DirarIZI-Token: " +
                               token + "\r\n\r\n";
    bool closed = false;
    const QByteArray got = exchangeRaw(DatabaseServer::instance().port(), upgrade, false, &closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(got.contains("101"));
    EXPECT_EQ(lantest::send(base + "/api/health", "GET", {}, std::nullopt).status, 200);
}

TEST(LanServerParts, TokensCompareWholeAndTheLanAddressFallsBack)
{
    EXPECT_TRUE(DatabaseServer::tokenMatches("abc", "abc"));
    EXPECT_FALSE(DatabaseServer::tokenMatches("abd", "abc"));
    EXPECT_FALSE(DatabaseServer::tokenMatches("ab", "abc"));
    EXPECT_FALSE(DatabaseServer::tokenMatches("abcd", "abc"));
    EXPECT_FALSE(DatabaseServer::tokenMatches("", ""));
    EXPECT_FALSE(DatabaseServer::_getLocalIPAddress().isEmpty());
}

} // namespace
