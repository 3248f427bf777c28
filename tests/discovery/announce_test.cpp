/*
 * Exercises server discovery over UDP from both ends: a client till that hears announcements and
 * may adopt the announced server, and a server that sends them. A datagram passes through parsing,
 * a comparison with the stored URL, a minimum wait between changes and a connection test before
 * the URL is stored and the callback runs. Handling is asynchronous, so the tests follow it
 * through log lines, whose exact wording is therefore part of what they check. The discovery
 * service is a single shared instance, and time moves by advancing a test clock.
 */
#include "discovery_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>

using namespace disctest;

namespace {

const QString kChangedPrefix = QStringLiteral("✅ [SERVER_DISCOVERY] Updated server URL to: ");

// Counts lines, not occurrences, among those logged since the log was last cleared. Tests use it
// to show that something happened exactly once, which a plain search could not.
int linesContaining(const QString& part)
{
    int n = 0;
    for (const QString& line : kbtest::logs()) {
        n += line.contains(part) ? 1 : 0;
    }
    return n;
}

// Uses the service's own encoder, so the datagrams sent here have the same form as real ones.
QByteArray announcement(const QString& ip, int port)
{
    return ServerDiscoveryService::_datagram(ip, port);
}

class Announcements : public Till {
protected:
    void SetUp() override
    {
        // The role has to be stored before discovery starts, because a till with any other role
        // does not begin listening. The listener must be up before a test delivers anything, as
        // its port is the destination.
        Till::SetUp();
        set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient);
        kbtest::wait(ServerDiscoveryService::instance().startClientDiscovery());
        ASSERT_TRUE(ServerDiscoveryService::instance().isListening());
        ServerDiscoveryService::instance().onServerUrlChanged = [this](const QString& url) {
            notified.append(url);
        };
    }

    // Sends `datagram` to the listener and waits until it has been handled as far as `line`.
    void deliver(const QByteArray& datagram, const QString& linePrefix)
    {
        QUdpSocket sender;
        sender.writeDatagram(datagram, QHostAddress::LocalHost,
                             quint16(ServerDiscoveryService::instance().listeningPort()));
        EXPECT_TRUE(kbtest::waitUntil([&] { return kbtest::loggedContaining(linePrefix); }))
            << linePrefix.toStdString();
    }

    QStringList notified;
};

TEST_F(Announcements, MalformedOrForeignDatagramsChangeNothing)
{
    const QString marker = QStringLiteral("https://127.0.0.1:1");
    set(AppTypeDetector::kServerUrlKey, marker);
    struct Case {
        const char* name;
        QByteArray datagram;
    };
    const QList<Case> cases = {
        {"other service",
         QByteArray(announcement("127.0.0.1", 4242))
             .replace("DIRARIZI_SERVER", "OTHER_SERVER")},
        {"no port", QByteArray(R"({"service":"DIRARIZI_SERVER","server_ip":"127.0.0.1"})")},
        {"not JSON", QByteArray("DIRARIZI_SERVER 127.0.0.1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing for each case keeps the previous marker line from ending the wait early, and
        // limits the counts below to the current case.
        kbtest::clearLogs();
        QUdpSocket sender;
        sender.writeDatagram(c.datagram, QHostAddress::LocalHost,
                             quint16(ServerDiscoveryService::instance().listeningPort()));
        // The stored server announced after it: once that is handled, so is the case.
        deliver(announcement(QStringLiteral("127.0.0.1"), 1),
                QStringLiteral("ℹ️ [SERVER_DISCOVERY] Server URL unchanged: ") + marker);
        // The one line comes from the marker announcement, so the datagram under test did not get
        // as far as being reported as a server.
        EXPECT_EQ(linesContaining(QStringLiteral("🎯")), 1);
        EXPECT_EQ(stored(AppTypeDetector::kServerUrlKey), marker);
    }
    // The log now holds only the last case, the text that is not JSON. That case has to stay last,
    // or this would count the errors of another one.
    EXPECT_EQ(linesContaining(QStringLiteral("⚠️ [SERVER_DISCOVERY] Error handling broadcast: ")), 1);
    EXPECT_TRUE(notified.isEmpty());
}

TEST_F(Announcements, TheStoredServerIsNotTestedAgain)
{
    FakeServer server([](const QHttpServerRequest&) {
        return std::pair{200, QByteArray(R"({"server":"DirarIZI Database Server"})")};
    });
    set(AppTypeDetector::kServerUrlKey, server.url());
    deliver(announcement(QStringLiteral("127.0.0.1"), server.port),
            QStringLiteral("ℹ️ [SERVER_DISCOVERY] Server URL unchanged: "));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("ℹ️ [SERVER_DISCOVERY] Server URL unchanged: ") +
                               server.url()));
    // An announcement of the URL already stored is settled by comparison alone, without any
    // request to the server.
    EXPECT_EQ(server.requests, 0);
}

TEST_F(Announcements, AProvenServerIsAdoptedAndASecondChangeWaitsOutTheGuard)
{
    const QString url = startServer();
    deliver(announcement(QStringLiteral("127.0.0.1"), DatabaseServer::instance().port()),
            kChangedPrefix);
    EXPECT_EQ(LocalDbManager::instance().serverUrl(), url);
    EXPECT_TRUE(LocalDbManager::instance().serverMode());
    EXPECT_EQ(stored(AppTypeDetector::kServerUrlKey), url);
    EXPECT_EQ(notified, QStringList{url});

    // 5,400 ms is still within the wait between two changes, and the log reports it in whole
    // seconds as "5s ago". The second announcement names another address and port, so it counts as
    // a change and not as a repeat.
    kbtest::clock().advance(std::chrono::milliseconds(5'400));
    deliver(announcement(QStringLiteral("127.0.0.2"), 4242),
            QStringLiteral("⏳ [SERVER_DISCOVERY] Server change too soon ("));
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("⏳ [SERVER_DISCOVERY] Server change too soon (5s ago), waiting...")));
    EXPECT_EQ(stored(AppTypeDetector::kServerUrlKey), url);
    EXPECT_EQ(notified.size(), 1);
}

TEST_F(Announcements, StrangersAndRelaysAreNotAdopted)
{
    // The real server runs so that the relay has genuine answers to pass on. Captured by value,
    // its URL stays valid inside the handler.
    const QString real = startServer();
    // Answers its health like the server but cannot prove the token.
    FakeServer stranger([](const QHttpServerRequest&) {
        return std::pair{200, QByteArray(R"({"status":"healthy","server":"DirarIZI Database Server"})")};
    });
    // Passes every request on to the real server and hands back its answers.
    FakeServer relay([real](const QHttpServerRequest& r) {
        HttpCall call;
        call.verb = r.method() == QHttpServerRequest::Method::Post ? "POST" : "GET";
        call.url = QUrl(real + r.url().path());
        call.headers = {{"Content-Type", "application/json"}};
        call.body = r.body();
        call.pinnedCertificate = QString();
        // The handler must return its answer directly, so it waits here for the real server's
        // reply, for which the request allows 30 seconds.
        const HttpAnswer a = kbtest::wait(PooledHttp::instance().send(call, std::chrono::seconds(30)));
        return std::pair{a.status, a.body};
    });
    for (FakeServer* fake : {&stranger, &relay}) {
        SCOPED_TRACE(fake->url().toStdString());
        // Moves the clock well past the 5 seconds at which a change is still held back, so the
        // fake is turned down by the connection test and not by that wait.
        kbtest::clock().advance(std::chrono::seconds(31));
        deliver(announcement(QStringLiteral("127.0.0.1"), fake->port),
                QStringLiteral("⚠️ [SERVER_DISCOVERY] Discovered server ") + fake->url());
        // Their certificate is not the pinned one: not even the health request reaches them.
        EXPECT_EQ(fake->requests, 0);
        EXPECT_TRUE(stored(AppTypeDetector::kServerUrlKey).isEmpty());
    }
    EXPECT_TRUE(notified.isEmpty());
}

// The health test passes on a body naming the server, or else on a `Server` header naming ours;
// anything else at that address is someone else's service.
TEST_F(Till, TheHealthTestReadsTheBodyOrElseTheServerHeader)
{
    // The first row passes on its body with no header at all. The other three share a body that
    // names no server, so the header alone separates the one that passes from the two that fail.
    struct Case {
        QByteArray body;
        QByteArray serverHeader;
        bool passes;
    };
    const Case cases[] = {
        {R"({"status":"healthy","server":"x"})", {}, true},
        {R"({"ok":true})", "DirarIZI-DB/1.0", true},
        {R"({"ok":true})", "nginx", false},
        {R"({"ok":true})", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString() + " / " + c.serverHeader.toStdString());
        FakeServer fake([body = c.body](const QHttpServerRequest&) { return std::pair{200, body}; });
        fake.serverHeader = c.serverHeader;
        set(ServerLinkConfig::kPinKey, ownTlsPin());
        // The pin stored just above lets the request through to the fake, so the result depends on
        // its answer. With a pin that does not match, as in the test before, no request would
        // arrive.
        EXPECT_EQ(kbtest::wait(ServerDiscoveryService::instance()._testServerConnection(fake.url())),
                  c.passes);
        // Checked in both directions: the line must appear for a rejected server and must be
        // absent for an accepted one.
        EXPECT_EQ(kbtest::logged(QStringLiteral("⚠️ [SERVER_DISCOVERY] Server at ") + fake.url() +
                                 " is not a DirarIZI server (might be router/other service)"),
                  !c.passes);
    }
}

TEST_F(Till, ATillWithoutATokenAdoptsNothing)
{
    const QString url = startServer();
    // Removed once the server is running, so the server is there to be reached and the missing
    // token is what makes the connection test fail.
    kbtest::wait(kbtest::secureStore().remove(ServerLinkConfig::kTokenKey));
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient);
    // Calls the handler directly instead of going through a socket. The wait ends when handling
    // has finished, so the log can be checked at once without polling.
    kbtest::wait(ServerDiscoveryService::instance()._handleServerBroadcast(
        announcement(QStringLiteral("127.0.0.1"), DatabaseServer::instance().port())));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("⚠️ [SERVER_DISCOVERY] Discovered server ") + url +
                               QStringLiteral(" failed connection test")));
    EXPECT_TRUE(stored(AppTypeDetector::kServerUrlKey).isEmpty());
}

TEST_F(Till, TheAnnouncementIsExactAndRepeatsWithAFreshTimestamp)
{
    QUdpSocket listener;
    // Port 0 lets the system pick a free port. It is stored as the discovery port before
    // broadcasting starts, so the announcements arrive at this socket.
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    setInt(DiscoverySettings::kDiscoveryPortKey, listener.localPort());
    ServerDiscoveryService& discovery = ServerDiscoveryService::instance();
    kbtest::wait(discovery.startServerBroadcast(QStringLiteral("127.0.0.1:5123"), 5123));
    // A second start while broadcasting must change nothing: the datagrams below still carry port
    // 5123, and the start line is logged once.
    kbtest::wait(discovery.startServerBroadcast(QStringLiteral("127.0.0.9:7000"), 7000));
    ASSERT_TRUE(discovery.isBroadcasting());

    auto expected = [] {
        return QByteArrayLiteral(
                   R"({"service":"DIRARIZI_SERVER","server_ip":"127.0.0.1","server_port":5123,"timestamp":)") +
               QByteArray::number(kbtest::clock().nowMs()) +
               QByteArrayLiteral(R"(,"app_name":"DirarIZI"})");
    };
    QByteArray first = expected();
    ASSERT_TRUE(kbtest::waitUntil([&] { return listener.hasPendingDatagrams(); }));
    EXPECT_EQ(listener.receiveDatagram().data(), first);
    EXPECT_FALSE(listener.hasPendingDatagrams());

    kbtest::clock().advance(std::chrono::seconds(30));
    // Computed after the clock has moved, so it holds the new time. The check that it differs from
    // the first is what makes the later match proof of a fresh timestamp.
    QByteArray second = expected();
    ASSERT_NE(second, first);
    ASSERT_TRUE(kbtest::waitUntil([&] { return listener.hasPendingDatagrams(); }));
    EXPECT_EQ(listener.receiveDatagram().data(), second);
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("📡 [SERVER_DISCOVERY] Broadcasting server at 127.0.0.1:5123")));
    EXPECT_EQ(linesContaining(QStringLiteral("🔊")), 1);
}

TEST_F(Till, ClientDiscoveryRunsOnAClientTillOnly)
{
    for (const QString& role : {AppTypeDetector::kServer, AppTypeDetector::kStandalone}) {
        set(AppTypeDetector::kAppTypeKey, role);
        kbtest::wait(ServerDiscoveryService::instance().startClientDiscovery());
        EXPECT_FALSE(ServerDiscoveryService::instance().isListening()) << role.toStdString();
    }
    set(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient);
    kbtest::wait(ServerDiscoveryService::instance().startClientDiscovery());
    const int port = ServerDiscoveryService::instance().listeningPort();
    // Starting again on a till that already listens must keep the same socket: the port stays the
    // same and the listening line is logged only once.
    kbtest::wait(ServerDiscoveryService::instance().startClientDiscovery());
    EXPECT_NE(port, 0);
    EXPECT_EQ(ServerDiscoveryService::instance().listeningPort(), port);
    EXPECT_EQ(linesContaining(QStringLiteral("👂")), 1);
}

TEST_F(Till, AThrowingCallbackIsLoggedAndContained)
{
    ServerDiscoveryService::instance().onServerUrlChanged = [](const QString&) {
        throw std::runtime_error("screen gone");
    };
    // An exception that escaped this call would fail the test by itself. The log check adds that
    // the exception's own text, "screen gone", is kept.
    ServerDiscoveryService::instance()._notifyServerUrlChanged(QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("❌ [SERVER_DISCOVERY] Error in server URL change callback: screen gone")));
}

} // namespace
