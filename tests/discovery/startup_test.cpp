/*
 * Runs the start-up decision of a till from stored preferences to its end and checks the role it
 * settles on, the server and discovery state, and the log. The role, server mode and saved URL in
 * the preferences choose between standalone, client and server. Real sockets on loopback play the
 * held port, the stranger and the returning server, while waits run on the fake clock. The last
 * two tests leave start-up aside and run the discovery scan directly, reading its targets from the
 * recorder. Preferences, pin and token have to be in place before start-up or the scan begins.
 */
#include "Local_db/lan_tls.h"
#include "Local_db/local_db_backend.h"
#include "Local_db/server_initialization_service.h"
#include "discovery_fixture.h"
#include "platform/fake_clock.h"

using namespace disctest;

namespace {

using Init = ServerInitializationService;

// Counts log lines, not occurrences: a line holding the text twice adds one. Tests use it where a
// message must appear an exact number of times.
int startupLinesContaining(const QString& part)
{
    int n = 0;
    for (const QString& line : kbtest::logs()) {
        n += line.contains(part) ? 1 : 0;
    }
    return n;
}

// drive() takes a task without a result, so the outcome goes out through the pointer. The bool
// must outlive the task; the callers keep it on their stack until drive() returns.
QCoro::Task<void> manualStart(bool* result)
{
    *result = co_await Init::manualStartServer();
}

class Startup : public Till {
protected:
    // Start-up can sleep on the fake clock between tries, so it is driven with the clock moving on
    // rather than just awaited.
    void startUp() { drive(Init::initializeOnStartup()); }
    static QString role() { return stored(AppTypeDetector::kAppTypeKey); }
};

TEST_F(Startup, NoRoleAndNoServerModeIsStandalone)
{
    startUp();
    EXPECT_EQ(role(), AppTypeDetector::kStandalone);
    EXPECT_EQ(kbtest::prefs().getBool(AppTypeDetector::kServerModeKey), false);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("💾 Standalone mode - using local SQLite database")));
    EXPECT_EQ(startupLinesContaining(QStringLiteral("✅ Server initialization completed")), 1);
    EXPECT_FALSE(ServerDiscoveryService::instance().isListening());
    EXPECT_FALSE(DatabaseServer::instance().isRunning());
}

TEST_F(Startup, ServerModeWithAUrlMakesAClientThatFollowsItsServer)
{
    // startServer also stores the server's fingerprint as the pin, so this till already counts as
    // paired. The role is then put back to standalone, which leaves it to start-up to turn server
    // mode plus a URL into the client role.
    const QString url = startServer();
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kStandalone);
    setBool(AppTypeDetector::kServerModeKey, true);
    set(AppTypeDetector::kServerUrlKey, url);
    startUp();
    EXPECT_EQ(role(), AppTypeDetector::kClient);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("✅ Saved server ") + url +
                               QStringLiteral(" is reachable")));
    EXPECT_EQ(LocalDbManager::instance().serverUrl(), url);
    // Listens on so a server whose address changes is followed.
    EXPECT_TRUE(ServerDiscoveryService::instance().isListening());
}

TEST_F(Startup, AHeldPortGivesThreeTriesTwoSecondsApartAndNoAnnouncement)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // Makes sure the port check sees the holder at all; otherwise the three failures below could
    // have some other cause.
    ASSERT_TRUE(Init::_isPortInUse(holder.serverPort()));
    setInt(Init::kServerPortKey, holder.serverPort());
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kServer);
    // The key pair is made beforehand: its real time would move the driven clock on.
    ASSERT_TRUE(kbtest::wait(LanTls::ensureIdentity()).identity.has_value());
    // Read after the key pair exists, so the measured span covers the start attempts alone.
    const qint64 before = kbtest::clock().monotonicMs();
    // Time moves only from one pending wait to the next, however slowly the real work between
    // them runs (a sanitizer build is several times slower).
    QCoro::Task<void> task = Init::initializeOnStartup();
    // Start-up gets up to 10 ms of real time per turn to reach its next sleep or finish. The turn
    // limit keeps a hung start-up from blocking the test for good.
    for (int i = 0; i < 2000 && !task.isReady(); ++i) {
        kbtest::waitUntil([&] { return task.isReady(); }, std::chrono::milliseconds(10));
        const std::optional<std::chrono::milliseconds> next = kbtest::clock().untilNextDue();
        if (!task.isReady() && next) {
            // Jumps exactly to the next due wait instead of by a fixed step, so slow real work
            // adds nothing to the measured time. With no wait pending the clock stays where it is.
            kbtest::clock().advance(*next);
        }
    }
    ASSERT_TRUE(task.isReady());
    kbtest::wait(std::move(task));
    // Three waits of 1 s and two of 2 s make 7'000 ms, as no retry wait follows the last try. The
    // upper bound leaves 100 ms of slack, too little for a fourth try or a third retry wait to
    // slip in.
    const qint64 took = kbtest::clock().monotonicMs() - before;
    // Each try waits 1 s after finding the port held, and 2 s before the next try.
    EXPECT_GE(took, 7'000);
    EXPECT_LE(took, 7'100);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("🔄 Server start attempt 3 of 3...")));
    EXPECT_FALSE(kbtest::loggedContaining(QStringLiteral("attempt 4")));
    EXPECT_EQ(startupLinesContaining(QStringLiteral("⏳ Waiting 2 seconds before retry...")), 2);
    EXPECT_EQ(startupLinesContaining(QStringLiteral("⚠️ Port ") + QString::number(holder.serverPort()) +
                              QStringLiteral(" is already in use")),
              3);
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("❌ Failed to start database server after multiple attempts")));
    // Giving up leaves a lasting mark that the server needs a manual start, but the till keeps its
    // server role and start-up still completes.
    EXPECT_EQ(kbtest::prefs().getBool(Init::kNeedsManualStartKey), true);
    EXPECT_EQ(kbtest::prefs().getBool(DatabaseServer::kRunningKey), false);
    EXPECT_EQ(role(), AppTypeDetector::kServer);
    EXPECT_FALSE(ServerDiscoveryService::instance().isBroadcasting());
    EXPECT_EQ(startupLinesContaining(QStringLiteral("✅ Server initialization completed")), 1);
}

TEST_F(Startup, ManualStartTwiceAnnouncesOnce)
{
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    // Announcements go to the listener's own port, so the test can count the datagrams that really
    // arrive.
    setInt(DiscoverySettings::kDiscoveryPortKey, listener.localPort());
    setInt(Init::kServerPortKey, 0);
    setBool(Init::kNeedsManualStartKey, true);
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kServer);
    bool first = false;
    bool second = false;
    drive(manualStart(&first));
    // The running server holds the stored port now: it is stopped and started again.
    drive(manualStart(&second));
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(DatabaseServer::instance().isRunning());
    // One broadcast line against two success lines: the second start restarts the server but does
    // not begin a second broadcast.
    EXPECT_EQ(startupLinesContaining(QStringLiteral("🔊 [SERVER_DISCOVERY] Starting server broadcast")), 1);
    EXPECT_EQ(startupLinesContaining(QStringLiteral("✅ Manual server start successful: ")), 2);
    EXPECT_EQ(kbtest::prefs().getBool(Init::kNeedsManualStartKey), false);
    EXPECT_EQ(kbtest::prefs().getBool(DatabaseServer::kRunningKey), true);
    EXPECT_EQ(stored(Init::kLastServerAddressKey), DatabaseServer::instance().reportedAddress());
    EXPECT_FALSE(stored(Init::kServerLastStartedKey).isEmpty());
    ASSERT_TRUE(kbtest::waitUntil([&] { return listener.hasPendingDatagrams(); }));
    // Takes the first datagram off the socket. One queued by a second broadcast would then still
    // be pending and fail the last check.
    listener.receiveDatagram();
    kbtest::processEvents();
    EXPECT_FALSE(listener.hasPendingDatagrams());
}

// The saved server is silent at start-up, someone else answers at its address later, then the
// real server comes back: nothing carrying the token reaches the stranger (not even the sign-in
// check), the address and pin are kept, and the till reconnects without being paired again.
TEST_F(Startup, AStrangerAtTheSavedAddressGetsNothingAndTheRealServerIsReachedAgain)
{
    // What a pairing would have left: the token, the server's certificate pinned, its address.
    ASSERT_TRUE(kbtest::wait(ServerLinkConfig::ensureToken()).has_value());
    const LanTls::IdentityResult identity = kbtest::wait(LanTls::ensureIdentity());
    ASSERT_TRUE(identity.identity.has_value());
    // One port serves all three phases: silent during start-up, then held by the stranger, then by
    // the real server. The saved URL can therefore stay the same throughout.
    const int port = deadPort();
    const QString url = serverUrlOf(QStringLiteral("127.0.0.1"), port);
    set(ServerLinkConfig::kPinKey, identity.identity->fingerprint);
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient);
    setBool(AppTypeDetector::kServerModeKey, true);
    set(AppTypeDetector::kServerUrlKey, url);
    startUp();
    EXPECT_TRUE(kbtest::logged(QStringLiteral("❌ Saved server ") + url +
                               QStringLiteral(" is not reachable - starting discovery...")));
    EXPECT_EQ(role(), AppTypeDetector::kClient);
    EXPECT_EQ(stored(AppTypeDetector::kServerUrlKey), url);
    EXPECT_EQ(LocalDbManager::instance().serverUrl(), url);

    LocalDB db;
    const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS disc_t (id INTEGER)");
    {
        // The stranger answers with a certificate of its own, not the pinned one. The enclosing
        // block ends its life before the real server has to bind the same port.
        FakeServer stranger(
            [](const QHttpServerRequest&) {
                return std::pair{200, QByteArray(R"({"result":true})")};
            },
            QHostAddress::LocalHost, quint16(port));
        // Port 0 would mean that listening failed. The refusals below would then come from a
        // silent address and prove nothing about the certificate.
        ASSERT_EQ(stranger.port, port);
        const auto refused = kbtest::wait(db.insertToDB(sql));
        EXPECT_TRUE(refused.failed);
        EXPECT_EQ(refused.error, ServerLinkConfig::kCertificateChangedText);
        EXPECT_FALSE(kbtest::wait(db.checkDB()).value); // the sign-in check's road
        // The counter rises in handleRequest, so 0 means that neither the write nor the sign-in
        // check got as far as an HTTP request.
        EXPECT_EQ(stranger.requests, 0);
        EXPECT_TRUE(kbtest::logged("🔒 [ServerDB] " + ServerLinkConfig::kCertificateChangedText));
        EXPECT_EQ(ServerLinkConfig::linkProblem(), ServerLinkConfig::kCertificateChangedText);
        EXPECT_EQ(stored(AppTypeDetector::kServerUrlKey), url);
        EXPECT_EQ(ServerLinkConfig::pin(), identity.identity->fingerprint);
    }

    // The server till comes back at its address with its own certificate.
    EXPECT_EQ(startServer(QStringLiteral("127.0.0.1"), port), url);
    // The same LocalDB object and the same statement as before: the earlier refusal must not
    // stick, and a successful exchange also clears the link problem.
    const auto reached = kbtest::wait(db.insertToDB(sql));
    EXPECT_FALSE(reached.failed) << reached.error.toStdString();
    EXPECT_TRUE(ServerLinkConfig::linkProblem().isEmpty());
}

// A till paired before the link was encrypted: nothing is sent at start, not even a probe; the
// saved address stays and the till is asked to pair again.
TEST_F(Startup, AnOldHttpPairingProbesNothingAndAsksToPairAgain)
{
    FakeServer old([](const QHttpServerRequest&) {
        return std::pair{200, QByteArray(R"({"status":"healthy","server":"DirarIZI Database Server"})")};
    });
    ASSERT_TRUE(kbtest::wait(ServerLinkConfig::ensureToken()).has_value());
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(old.port);
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient);
    setBool(AppTypeDetector::kServerModeKey, true);
    set(AppTypeDetector::kServerUrlKey, url);
    startUp();
    EXPECT_TRUE(kbtest::logged("🔒 " + ServerLinkConfig::kPairAgainText));
    EXPECT_EQ(ServerLinkConfig::linkProblem(), ServerLinkConfig::kPairAgainText);
    EXPECT_EQ(stored(AppTypeDetector::kServerUrlKey), url);
    EXPECT_EQ(role(), AppTypeDetector::kClient);
    EXPECT_EQ(old.requests, 0);
    // The recorder sees the targets of discovery too, so an empty list rules out a scan as well as
    // a probe of the saved address.
    EXPECT_TRUE(NetworkTargets::recorded().isEmpty());
    EXPECT_EQ(startupLinesContaining(QStringLiteral("✅ Server initialization completed")), 1);
}

TEST_F(Till, AScanPlansTheFirstThreePrefixes)
{
    // The planned targets lie in 192.168.x.x, which TearDown would report as failures. The flag is
    // set first so that it holds even if an assertion ends the test early.
    refusedTargetsExpected = true;
    kbtest::wait(kbtest::prefs().setStringList(DiscoverySettings::kInterfacePrefixesKey,
                                               {QStringLiteral("192.168.1")}));
    kbtest::wait(kbtest::prefs().setStringList(DiscoverySettings::kFixedPrefixesKey,
                                               DiscoverySettings::kDefaultFixedPrefixes));
    setInt(DiscoverySettings::kScanPortKey, 19091);
    kbtest::wait(ServerDiscoveryService::instance()._scanForServers());
    const QStringList targets = NetworkTargets::recorded();
    ASSERT_EQ(targets.size(), 3 * 254);
    const QList<std::pair<int, QString>> expected = {
        {0, QStringLiteral("192.168.1.1:19091")},   {253, QStringLiteral("192.168.1.254:19091")},
        {254, QStringLiteral("192.168.1.1:19091")}, {508, QStringLiteral("192.168.0.1:19091")},
        {761, QStringLiteral("192.168.0.254:19091")}};
    for (const auto& [index, target] : expected) {
        EXPECT_EQ(targets[index], target) << index;
    }
    // Refused by the gate, never sent.
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("🚫 [SERVER_DISCOVERY] Refused target outside loopback: 192.168.1.7:19091")));
}

TEST_F(Till, AScanTakesTheFirstHitThatProvesItself)
{
    FakeServer stranger([](const QHttpServerRequest&) {
        return std::pair{200, QByteArray(R"({"status":"ok"})")};
    });
    // With port 0 startServer would pick a free port of its own, and the two servers would no
    // longer share the single port a scan tries.
    ASSERT_NE(stranger.port, 0);
    const QString url = startServer(QStringLiteral("127.0.0.3"), stranger.port);
    ASSERT_EQ(url, QStringLiteral("https://127.0.0.3:%1").arg(stranger.port));
    setInt(DiscoverySettings::kScanPortKey, stranger.port);
    kbtest::wait(ServerDiscoveryService::instance()._scanForServers());
    EXPECT_EQ(stranger.requests, 0); // probed, but its certificate is not the pinned one
    // Nothing in this test stored a server URL before the scan, so the value found here was
    // written by the scan.
    EXPECT_EQ(stored(AppTypeDetector::kServerUrlKey), url);
    EXPECT_EQ(LocalDbManager::instance().serverUrl(), url);
    // Shows that the stranger's address was really tried, so its zero requests come from the
    // failed certificate check and not from being left out of the scan.
    EXPECT_TRUE(NetworkTargets::recorded().contains(QStringLiteral("127.0.0.1:%1").arg(stranger.port)));
}

} // namespace
