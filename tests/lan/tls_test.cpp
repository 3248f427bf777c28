// The encrypted link between tills: TLS only on the server's port, the pin that the pairing
// proof establishes, and what a listener, a relay or a stranger gets (nothing).

#include "Local_db/lan_pairing.h"
#include "Local_db/server_db.h"
#include "lan_fixture.h"
#include "platform/app_folders.h"
#include "screens/database_settings.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

using lantest::FakeServer;
using lantest::ServerTill;

namespace {

class TlsLink : public ServerTill {
protected:
    void SetUp() override
    {
        ServerTill::SetUp();
        ServerDB::setReporter([](const QString&, const QString&, const QString&) {});
        LocalDbManager::setDatabaseServerStopper([] { return lantest::noStop(); });
    }
};

// Raw bytes in and out of one plain TCP connection; what came back within `wait`.
QByteArray plainExchange(int port, const QByteArray& request, std::chrono::milliseconds wait)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(socket.waitForConnected(5000));
    socket.write(request);
    socket.flush();
    QByteArray got;
    kbtest::waitUntil(
        [&] {
            got += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        wait);
    return got + socket.readAll();
}

TEST_F(TlsLink, TheServerAnswersOnlyTlsOnItsPort)
{
    ASSERT_TRUE(QSslSocket::supportsSsl()) << "Qt has no TLS backend";
    const QByteArray health = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray plain = plainExchange(DatabaseServer::instance().port(), health,
                                           std::chrono::seconds(3));
    EXPECT_FALSE(plain.contains("HTTP/1.1")) << plain.constData();
    EXPECT_FALSE(plain.contains("healthy"));
    const QByteArray statement =
        "POST /api/getDataTable HTTP/1.1\r\nHost: x\r\nX-DirarIZI-Token: " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: 23\r\n\r\n{\"query\":\"SELECT 1 AS\"}";
    const QByteArray refused = plainExchange(DatabaseServer::instance().port(), statement,
                                             std::chrono::seconds(3));
    EXPECT_FALSE(refused.contains("HTTP/1.1")) << refused.constData();

    // Over TLS it answers, with the certificate it made and keeps.
    const HttpAnswer a = lantest::send(base + "/api/health", "GET", {}, std::nullopt);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.peerCertificate, pin);
    EXPECT_EQ(pin, LanTls::fingerprint(QSslCertificate::fromPath(LanTls::certificatePath()).value(0)));
}

// A relay at an address the server names (so only the certificate binding can stop it) that
// terminates TLS with its own certificate and forwards to the real server.
TEST_F(TlsLink, ARelayWithItsOwnCertificateGetsNoTokenAndAPairedTillSendsItNothing)
{
    kbtest::networkInfo().address = QStringLiteral("127.0.0.2");
    const std::optional<QString> restarted = kbtest::wait(DatabaseServer::instance().startServer(0));
    ASSERT_TRUE(restarted.has_value());
    const int port = DatabaseServer::instance().port();
    base = QStringLiteral("https://127.0.0.1:%1").arg(port);
    ASSERT_TRUE(DatabaseServer::instance().listenAddresses().contains(
        QStringLiteral("127.0.0.2:%1").arg(port)));
    FakeServer relay(lantest::forwardTo(base), true, QHostAddress(QStringLiteral("127.0.0.2")),
                     quint16(port));
    ASSERT_EQ(relay.port, port);

    const LanPairing::Outcome o = kbtest::wait(LanPairing::check(relay.url(), token));
    EXPECT_EQ(o.result, LanPairing::Result::NotProven);
    EXPECT_EQ(o.message, LanPairing::kNotProvenText);
    EXPECT_GT(relay.requests(), 0); // it did answer the health check and the proof
    EXPECT_FALSE(relay.sawToken());

    // A till paired with the real server, pointed at the relay's address.
    const int before = relay.requests();
    becomeClient(relay.url());
    LocalDB db;
    const auto r = kbtest::wait(db.getDataTable("SELECT 1 AS one"));
    EXPECT_TRUE(r.value.isEmpty());
    EXPECT_EQ(r.error, ServerLinkConfig::kCertificateChangedText);
    EXPECT_TRUE(kbtest::wait(db.insertToDB("CREATE TABLE relay_t (id INTEGER)")).failed);
    EXPECT_EQ(relay.requests(), before);
    EXPECT_FALSE(relay.sawToken());
    EXPECT_TRUE(kbtest::logged(
        "🔒 [ServerDB] The server's certificate changed — pair this till again in Database "
        "Settings."));
    EXPECT_EQ(DatabaseSettings::linkProblem(), ServerLinkConfig::kCertificateChangedText);
    // The address and the pin stay for the real server's return.
    EXPECT_EQ(LocalDbManager::instance().serverUrl(), relay.url());
    EXPECT_EQ(ServerLinkConfig::pin(), pin);
    {
        kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey,
                                               AppTypeDetector::kClient));
        DatabaseSettingsPage page;
        auto* shown = page.findChild<QLabel*>("linkProblem");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), ServerLinkConfig::kCertificateChangedText);
    }
}

// A TCP pass-through between the client till and the server that keeps every byte it carries.
class Tap final : public QTcpServer {
public:
    explicit Tap(int target) : m_target(target)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* in = nextPendingConnection()) {
                auto* out = new QTcpSocket(in);
                out->connectToHost(QHostAddress::LocalHost, quint16(m_target));
                connect(in, &QTcpSocket::readyRead, out, [this, in, out] {
                    const QByteArray b = in->readAll();
                    toServer += b;
                    out->write(b);
                });
                connect(out, &QTcpSocket::readyRead, in, [this, in, out] {
                    const QByteArray b = out->readAll();
                    toClient += b;
                    in->write(b);
                });
                connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
                connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
            }
        });
    }
    QByteArray toServer;
    QByteArray toClient;

private:
    int m_target;
};

TEST_F(TlsLink, AListenerOnTheWireSeesNeitherTheTokenNorTheRows)
{
    const QByteArray secret = "Row text nobody on the wire may read 7731";
    ASSERT_EQ(post("/api/insertToDB", {{"query", "CREATE TABLE tap_t (id INTEGER, v TEXT)"}}).status,
              200);
    ASSERT_EQ(post("/api/insertToDB",
                   {{"query", "INSERT INTO tap_t VALUES (1, ?)"}, {"args", QJsonArray{QString(secret)}}})
                  .status,
              200);
    Tap tap(DatabaseServer::instance().port());
    ASSERT_NE(tap.serverPort(), 0);
    becomeClient(QStringLiteral("https://127.0.0.1:%1").arg(tap.serverPort()));
    LocalDB db;
    const auto r = kbtest::wait(db.getDataTable("SELECT v FROM tap_t WHERE id = ?", {1}));
    ASSERT_EQ(r.value.size(), 1) << r.error.toStdString();
    EXPECT_EQ(r.value.first().value("v").toByteArray(), secret);
    EXPECT_FALSE(tap.toServer.isEmpty());
    EXPECT_FALSE(tap.toServer.contains(token));
    EXPECT_FALSE(tap.toServer.contains("tap_t"));
    EXPECT_FALSE(tap.toClient.contains(secret));
    EXPECT_FALSE(tap.toClient.contains(secret.toBase64()));
}

// A till paired before the link was encrypted (an http:// address, no pin) sends nothing until
// it is paired again; then its writes reach the server.
TEST_F(TlsLink, AnOldPairingSendsNothingUntilPairedAgain)
{
    FakeServer old(
        [](const QHttpServerRequest&, QHttpServerResponder&& r, QTcpSocket*) {
            lantest::reply(r, 200, "[]");
        },
        false);
    ASSERT_NE(old.port, 0);
    becomeClient(old.url());
    kbtest::wait(kbtest::prefs().remove(ServerLinkConfig::kPinKey));
    LocalDB db;
    const auto held = kbtest::wait(db.insertToDB("CREATE TABLE IF NOT EXISTS old_t (v TEXT)"));
    EXPECT_TRUE(held.failed);
    EXPECT_EQ(held.error, ServerLinkConfig::kPairAgainText);
    EXPECT_FALSE(kbtest::wait(db.checkDB()).value);
    // Even a pinned call made by hand does not go out over plain HTTP.
    HttpCall byHand;
    byHand.verb = "GET";
    byHand.url = QUrl(old.url() + "/api/health");
    byHand.pinnedCertificate = pin;
    const HttpAnswer plain =
        kbtest::wait(PooledHttp::instance().send(byHand, std::chrono::seconds(5)));
    EXPECT_TRUE(plain.certificateRefused);
    EXPECT_EQ(old.requests(), 0);
    EXPECT_TRUE(kbtest::logged("🔒 [ServerDB] " + ServerLinkConfig::kPairAgainText));
    EXPECT_EQ(DatabaseSettings::linkProblem(), ServerLinkConfig::kPairAgainText);
    // An https address without a pin is no better.
    becomeClient(base);
    kbtest::wait(kbtest::prefs().remove(ServerLinkConfig::kPinKey));
    EXPECT_EQ(kbtest::wait(db.insertToDB("CREATE TABLE IF NOT EXISTS old_t (v TEXT)")).error,
              ServerLinkConfig::kPairAgainText);

    DatabaseSettings s;
    // The cashier types the old http:// address form; the link is encrypted all the same.
    s.setAddress(QStringLiteral("http://127.0.0.1:%1").arg(DatabaseServer::instance().port()));
    s.setToken(QString::fromUtf8(token));
    EXPECT_EQ(kbtest::wait(s.check()), LanPairing::pairedText(base));
    ASSERT_TRUE(kbtest::wait(s.save()));
    EXPECT_EQ(ServerLinkConfig::pin(), pin);
    EXPECT_TRUE(DatabaseSettings::linkProblem().isEmpty());
    const auto sent = kbtest::wait(db.insertToDB("CREATE TABLE IF NOT EXISTS old_t (v TEXT)"));
    EXPECT_FALSE(sent.failed) << sent.error.toStdString();
    EXPECT_TRUE(kbtest::wait(db.insertToDB("INSERT INTO old_t VALUES ('sale')")).ok());
    EXPECT_EQ(rows("SELECT v FROM old_t").size(), 1);
}

TEST_F(TlsLink, TheKeyStaysInTheSecureStoreAndARenewalNeedsANewPairing)
{
    const QString keyPem = kbtest::secureStore().values.value(LanTls::kKeyName);
    ASSERT_TRUE(keyPem.startsWith("-----BEGIN PRIVATE KEY-----")) << keyPem.toStdString();
    const QByteArray keyBody = keyPem.section('\n', 1, 1).toLatin1();
    ASSERT_GT(keyBody.size(), 20);
    int files = 0;
    QDirIterator it(kbtest::home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains(keyBody) || bytes.contains("PRIVATE KEY"))
            << f.fileName().toStdString();
        ++files;
    }
    EXPECT_GT(files, 0);
    QFile cert(LanTls::certificatePath());
    ASSERT_TRUE(cert.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cert.readAll().startsWith("-----BEGIN CERTIFICATE-----"));
    const QSslCertificate served = QSslCertificate::fromPath(LanTls::certificatePath()).value(0);
    EXPECT_EQ(served.subjectInfo(QSslCertificate::CommonName), QStringList{"test-host"});
    EXPECT_GT(served.expiryDate(), QDateTime::currentDateTimeUtc().addDays(3640));

    // A later start serves the same certificate.
    ASSERT_TRUE(kbtest::wait(DatabaseServer::instance().startServer(0)).has_value());
    base = QStringLiteral("https://127.0.0.1:%1").arg(DatabaseServer::instance().port());
    EXPECT_EQ(DatabaseServer::instance().certificateFingerprint(), pin);

    becomeClient(base);
    LocalDB db;
    EXPECT_EQ(kbtest::wait(db.getDataTable("SELECT 1 AS one")).value.size(), 1);
    ASSERT_TRUE(kbtest::wait(DatabaseServer::instance().renewCertificate()));
    const QString renewed = DatabaseServer::instance().certificateFingerprint();
    EXPECT_NE(renewed, pin);
    EXPECT_NE(kbtest::secureStore().values.value(LanTls::kKeyName), keyPem);
    base = QStringLiteral("https://127.0.0.1:%1").arg(DatabaseServer::instance().port());
    becomeClient(base, pin); // still pinned to the old certificate
    EXPECT_EQ(kbtest::wait(db.getDataTable("SELECT 1 AS one")).error,
              ServerLinkConfig::kCertificateChangedText);

    const LanPairing::Outcome again = kbtest::wait(LanPairing::check(base, token));
    ASSERT_EQ(again.result, LanPairing::Result::Paired) << again.message.toStdString();
    EXPECT_EQ(again.certificate, renewed);
    ASSERT_TRUE(kbtest::wait(LanPairing::save(base, QString::fromUtf8(token), again.certificate)));
    EXPECT_EQ(kbtest::wait(db.getDataTable("SELECT 1 AS one")).value.size(), 1);
}

TEST_F(TlsLink, ALockedSecureStoreKeepsTheServerFromStarting)
{
    kbtest::wait(DatabaseServer::instance().stopServer());
    kbtest::secureStore().failWith = QStringLiteral("locked");
    EXPECT_FALSE(kbtest::wait(DatabaseServer::instance().startServer(0)).has_value());
    EXPECT_FALSE(DatabaseServer::instance().isRunning());
    EXPECT_TRUE(kbtest::logged(LanTls::kLockedText));
    EXPECT_FALSE(kbtest::wait(DatabaseServer::instance().renewCertificate()));
    kbtest::secureStore().failWith.clear();
}

TEST(LanTlsParts, AMadeCertificateIsSelfSignedForItsKey)
{
    QString why;
    const std::optional<LanTls::MadePair> made = LanTls::makeSelfSigned("till-7", &why);
    ASSERT_TRUE(made.has_value()) << why.toStdString();
    const QSslCertificate c(made->certificatePem, QSsl::Pem);
    ASSERT_FALSE(c.isNull());
    EXPECT_TRUE(c.isSelfSigned());
    EXPECT_EQ(c.subjectInfo(QSslCertificate::CommonName), QStringList{"till-7"});
    EXPECT_EQ(LanTls::fingerprint(c).size(), 64);
    EXPECT_FALSE(QSslKey(made->keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey).isNull());
    const std::optional<LanTls::MadePair> other = LanTls::makeSelfSigned("", &why);
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->keyPem, made->keyPem);
    EXPECT_EQ(QSslCertificate(other->certificatePem, QSsl::Pem).subjectInfo(QSslCertificate::CommonName),
              QStringList{"DirarIZI till"});
}

} // namespace
