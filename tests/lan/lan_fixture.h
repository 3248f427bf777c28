#pragma once

// A server till and a client till in one test process: the database server on 127.0.0.1 at a
// free port, and raw HTTPS to it.

#include "Local_db/database_server.h"
#include "Local_db/lan_tls.h"
#include "Local_db/local_db.h"
#include "Local_db/server_link_config.h"
#include "harness.h"
#include "retail/services/pooled_http.h"
#include "services/terminal_identity.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>

namespace lantest {

inline HttpAnswer send(const QString& url, const QByteArray& verb, const QByteArray& body,
                       const std::optional<QByteArray>& token)
{
    HttpCall call;
    call.verb = verb;
    call.url = QUrl(url);
    call.headers = {{"Content-Type", "application/json"}};
    if (token) {
        call.headers.append({"x-dirarizi-token", *token});
    }
    call.body = body;
    if (call.url.scheme() == QLatin1String("https")) {
        call.pinnedCertificate = QString(); // the test's own raw requests take any certificate
    }
    return kbtest::wait(PooledHttp::instance().send(call, std::chrono::seconds(30)));
}

inline QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

inline QCoro::Task<void> noStop()
{
    co_return;
}

// A port where nothing listens.
inline int deadPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class ServerTill : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDatabaseLink();
        // Tests listen on loopback only.
        kbtest::wait(
            kbtest::prefs().setString(DatabaseServer::kBindAddressKey, QStringLiteral("127.0.0.1")));
        const std::optional<QString> address =
            kbtest::wait(DatabaseServer::instance().startServer(0));
        ASSERT_TRUE(address.has_value());
        base = QStringLiteral("https://127.0.0.1:%1").arg(DatabaseServer::instance().port());
        pin = DatabaseServer::instance().certificateFingerprint();
        ASSERT_EQ(pin.size(), 64);
        token = kbtest::wait(ServerLinkConfig::token()).value_or(QString()).toUtf8();
        ASSERT_EQ(token.size(), 22);
    }

    HttpAnswer post(const QString& path, const QJsonObject& body, bool withToken = true)
    {
        return lantest::send(base + path, "POST", json(body),
                             withToken ? std::optional<QByteArray>(token) : std::nullopt);
    }

    QJsonArray rows(const QString& sql, const QJsonArray& args = {})
    {
        QJsonObject body{{"query", sql}};
        if (!args.isEmpty()) {
            body.insert("args", args);
        }
        const HttpAnswer a = post("/api/getDataTable", body);
        EXPECT_EQ(a.status, 200) << a.body.constData();
        return QJsonDocument::fromJson(a.body).array();
    }

    // Makes this test's own table with one row.
    void makeTable()
    {
        ASSERT_EQ(post("/api/insertToDB",
                       {{"query", "CREATE TABLE IF NOT EXISTS lan_t (id INTEGER PRIMARY KEY, v "
                                  "TEXT)"}})
                      .status,
                  200);
        ASSERT_EQ(post("/api/insertToDB", {{"query", "INSERT INTO lan_t (id, v) VALUES (1, 'a')"}})
                      .status,
                  200);
    }

    // Turns this process into a client till of the server above (no setServerMode: that would
    // stop the server).
    void becomeClient(const QString& url, std::optional<QString> pinned = std::nullopt)
    {
        kbtest::wait(
            kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
        kbtest::wait(kbtest::prefs().setBool(AppTypeDetector::kServerModeKey, true));
        kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kServerUrlKey, url));
        kbtest::wait(kbtest::prefs().setString(ServerLinkConfig::kPinKey, pinned.value_or(pin)));
        LocalDbManager::instance().initialize();
    }

    QString base;
    QString pin;
    QByteArray token;
};

// A TLS configuration with a certificate of its own (made once per test program).
inline QSslConfiguration ownTls()
{
    static const std::optional<LanTls::MadePair> made =
        LanTls::makeSelfSigned(QStringLiteral("stranger"), nullptr);
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(QSslCertificate(made->certificatePem, QSsl::Pem));
    c.setPrivateKey(QSslKey(made->keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey));
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    return c;
}

inline QString ownTlsPin()
{
    return LanTls::fingerprint(ownTls().localCertificate());
}

// A small HTTPS server of the test's own, with a certificate of its own (plain HTTP when asked):
// answers through `handler`, records the headers seen.
class FakeServer final : public QAbstractHttpServer {
public:
    using Handler =
        std::function<void(const QHttpServerRequest&, QHttpServerResponder&&, QTcpSocket*)>;

    explicit FakeServer(Handler h, bool tls = true, const QHostAddress& at = QHostAddress::LocalHost,
                        quint16 wanted = 0)
        : m_handler(std::move(h)), m_tls(tls)
    {
        if (tls) {
            sslSetup(ownTls());
        }
        port = listen(at, wanted);
        m_host = at.toString();
    }

    bool sawToken() const { return m_sawToken; }
    int requests() const { return m_requests; }
    QString url() const
    {
        return QStringLiteral("%1://%2:%3")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), m_host)
            .arg(port);
    }
    quint16 port = 0;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        ++m_requests;
        for (const auto& h : request.headers()) {
            if (h.first.toLower() == "x-dirarizi-token") {
                m_sawToken = true;
            }
        }
        m_handler(request, makeResponder(request, socket), socket);
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    Handler m_handler;
    bool m_tls = true;
    QString m_host;
    bool m_sawToken = false;
    int m_requests = 0;
};

inline void reply(QHttpServerResponder& r, int status, const QByteArray& body)
{
    r.write(body, "application/json", static_cast<QHttpServerResponder::StatusCode>(status));
}

// A relay's handler: passes every request on to `target` (any certificate) and its answers back.
inline FakeServer::Handler forwardTo(const QString& target)
{
    return [target](const QHttpServerRequest& req, QHttpServerResponder&& r, QTcpSocket*) {
        HttpCall call;
        call.verb = req.method() == QHttpServerRequest::Method::Get ? "GET" : "POST";
        call.url = QUrl(target + req.url().path());
        call.headers = {{"Content-Type", "application/json"}};
        for (const auto& h : req.headers()) {
            if (h.first.toLower() == "x-dirarizi-token") {
                call.headers.append(h);
            }
        }
        call.body = req.body();
        call.pinnedCertificate = QString();
        // Nested waiting keeps the fake short; the product never does this.
        const HttpAnswer a =
            kbtest::wait(PooledHttp::instance().send(call, std::chrono::seconds(30)));
        reply(r, a.status, a.body);
    };
}

} // namespace lantest
