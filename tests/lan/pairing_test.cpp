#include "Local_db/lan_pairing.h"
#include "lan_fixture.h"

#include <QPointer>

using lantest::FakeServer;
using lantest::ServerTill;

namespace {

class Pairing : public ServerTill {
protected:
    LanPairing::Outcome check(const QString& url, const QByteArray& t)
    {
        return kbtest::wait(LanPairing::check(url, QString::fromUtf8(t)));
    }
};

TEST_F(Pairing, TheRightServerPairsAndATakenIdIsDrawnAnew)
{
    // In one process the client's id is the server's own: the server refuses it, the till
    // draws another.
    const QString serverId = *kbtest::wait(TerminalIdentity::id());
    const LanPairing::Outcome o = check(base, token);
    EXPECT_EQ(o.result, LanPairing::Result::Paired) << o.message.toStdString();
    EXPECT_EQ(o.message, "Paired with the server till at " + base + ".");
    EXPECT_EQ(o.certificate, pin); // the certificate the proof named
    EXPECT_NE(o.terminalId, serverId);
    EXPECT_EQ(*kbtest::wait(TerminalIdentity::id()), o.terminalId);
    const QStringList paired = *kbtest::prefs().getStringList(DatabaseServer::kPairedTillsKey);
    ASSERT_EQ(paired.size(), 1);
    EXPECT_TRUE(paired.first().endsWith("=" + o.terminalId));

    // Checking again from the same install keeps one entry.
    EXPECT_EQ(check(base, token).result, LanPairing::Result::Paired);
    EXPECT_EQ(kbtest::prefs().getStringList(DatabaseServer::kPairedTillsKey)->size(), 1);
}

TEST_F(Pairing, RegisteringRefusesAnIdAnotherInstallHolds)
{
    const QString install = ServerLinkConfig::_generateToken();
    auto registerAs = [&](const QString& id, const QString& inst) {
        return post("/api/registerTill", {{"terminal_id", id}, {"install_id", inst}});
    };
    EXPECT_EQ(registerAs("AB1", install).status, 200);
    const HttpAnswer taken = registerAs("AB1", ServerLinkConfig::_generateToken());
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.body, R"({"error":"Till id already in use"})");
    EXPECT_EQ(registerAs("AB2", install).status, 200); // an install may change its id
    EXPECT_EQ(registerAs("ab!", install).status, 400);
    EXPECT_EQ(lantest::send(base + "/api/registerTill", "POST",
                            lantest::json({{"terminal_id", "AB3"}, {"install_id", install}}),
                            std::nullopt)
                  .status,
              401);
}

TEST_F(Pairing, NoServerOrAnotherTokenIsNotPaired)
{
    const QString dead = QStringLiteral("https://127.0.0.1:%1").arg(lantest::deadPort());
    const LanPairing::Outcome none = check(dead, token);
    EXPECT_EQ(none.result, LanPairing::Result::NoServer);
    EXPECT_EQ(none.message, "No server till answered at " + dead + ".");

    const QByteArray other = ServerLinkConfig::_generateToken().toUtf8();
    const LanPairing::Outcome wrong = check(base, other);
    EXPECT_EQ(wrong.result, LanPairing::Result::NotProven);
    EXPECT_EQ(wrong.message, LanPairing::kNotProvenText);
    EXPECT_FALSE(kbtest::prefs().getStringList(DatabaseServer::kPairedTillsKey).has_value());
}

TEST_F(Pairing, AStrangerOrARelayNeverGetsTheToken)
{
    // Answers health as the server does, and the proof with made-up values.
    FakeServer stranger([](const QHttpServerRequest& req, QHttpServerResponder&& r, QTcpSocket*) {
        if (req.url().path() == "/api/health") {
            lantest::reply(
                r, 200,
                lantest::json({{"status", "healthy"}, {"server", DatabaseServer::kServerName}}));
        } else {
            lantest::reply(
                r, 200, lantest::json({{"addresses", QJsonArray{"127.0.0.1:1"}}, {"mac", "00"}}));
        }
    });
    ASSERT_NE(stranger.port, 0);
    EXPECT_EQ(check(stranger.url(), token).result, LanPairing::Result::NotProven);
    EXPECT_FALSE(stranger.sawToken());

    // Passes every request on to the real server and its answers back.
    const QString target = base;
    FakeServer relay(lantest::forwardTo(target));
    ASSERT_NE(relay.port, 0);
    EXPECT_EQ(check(relay.url(), token).result, LanPairing::Result::NotProven);
    EXPECT_FALSE(relay.sawToken());
}

TEST_F(Pairing, SavingStoresTheTokenAndMakesThisTillAClient)
{
    LocalDbManager::setDatabaseServerStopper([] { return lantest::noStop(); });
    kbtest::wait(kbtest::secureStore().remove(ServerLinkConfig::kTokenKey));
    ASSERT_TRUE(kbtest::wait(LanPairing::save(base, QString::fromUtf8(token), pin)));
    EXPECT_EQ(ServerLinkConfig::pin(), pin);
    EXPECT_EQ(kbtest::wait(ServerLinkConfig::token()), QString::fromUtf8(token));
    EXPECT_FALSE(kbtest::prefs().getString(ServerLinkConfig::kTokenKey).has_value());
    EXPECT_EQ(kbtest::prefs().getString(AppTypeDetector::kAppTypeKey), AppTypeDetector::kClient);
    EXPECT_EQ(LocalDbManager::instance().serverUrl(), base);
    LocalDB db;
    EXPECT_TRUE(kbtest::wait(db.getDataTable("SELECT 1 AS one")).value.size() == 1);
}

TEST(LanPairingParts, TokensHaveTheirFormAndTheProofDependsOnEveryPart)
{
    const QString t = ServerLinkConfig::_generateToken();
    EXPECT_TRUE(ServerLinkConfig::isTokenShaped(t));
    EXPECT_NE(t, ServerLinkConfig::_generateToken());
    for (const char* bad : {"", "short", "aaaaaaaaaaaaaaaaaaaaa=", "aaaaaaaaaaaaaaaaaaaaa+",
                            "aaaaaaaaaaaaaaaaaaaaaaa"}) {
        EXPECT_FALSE(ServerLinkConfig::isTokenShaped(bad)) << bad;
    }
    const QString cert(64, QLatin1Char('a'));
    const QString mac = DatabaseServer::proofMac(t, "n", {"a:1", "b:2"}, cert);
    EXPECT_EQ(mac.size(), 64);
    EXPECT_NE(mac, DatabaseServer::proofMac(t, "m", {"a:1", "b:2"}, cert));
    EXPECT_NE(mac, DatabaseServer::proofMac(t, "n", {"a:1"}, cert));
    EXPECT_NE(mac, DatabaseServer::proofMac(t, "n", {"a:1", "b:2"}, QString(64, QLatin1Char('b'))));
    EXPECT_NE(mac, DatabaseServer::proofMac(ServerLinkConfig::_generateToken(), "n", {"a:1", "b:2"},
                                            cert));
}

} // namespace
