#pragma once

// A till in one test process: the database server on a loopback address at a free port, the
// discovery settings on loopback, and every target the discovery seam sees recorded.

#include "Local_db/database_server.h"
#include "Local_db/discovery_settings.h"
#include "Local_db/local_db.h"
#include "Local_db/server_discovery_service.h"
#include "Local_db/server_link_config.h"
#include "harness.h"
#include "../lan/lan_fixture.h"
#include "retail/services/pooled_http.h"
#include "services/terminal_identity.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>

namespace disctest {

using lantest::deadPort;
using lantest::noStop;
using lantest::ownTlsPin;

// Runs `task` to its end, moving the fake clock on in `step`s while it waits.
inline void drive(QCoro::Task<void>&& task, std::chrono::milliseconds step = std::chrono::milliseconds(100))
{
    for (int i = 0; i < 2000 && !task.isReady(); ++i) {
        kbtest::waitUntil([&] { return task.isReady(); }, std::chrono::milliseconds(10));
        if (!task.isReady()) {
            kbtest::clock().advance(step);
        }
    }
    ASSERT_TRUE(task.isReady());
    kbtest::wait(std::move(task));
}

// An HTTPS server of the test's own on a loopback address, with a certificate of its own
// (ownTlsPin); `handler` gives status and body.
class FakeServer final : public QAbstractHttpServer {
public:
    using Handler = std::function<std::pair<int, QByteArray>(const QHttpServerRequest&)>;

    FakeServer(Handler h, const QHostAddress& at = QHostAddress::LocalHost, quint16 wanted = 0)
        : m_handler(std::move(h))
    {
        sslSetup(lantest::ownTls());
        port = listen(at, wanted);
        host = at.toString();
    }

    QString url() const { return serverUrlOf(host, port); }
    int requests = 0;
    quint16 port = 0;
    QByteArray serverHeader; // sent as the `Server` header when set
    QString host;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        ++requests;
        const auto [status, body] = m_handler(request);
        const auto code = static_cast<QHttpServerResponder::StatusCode>(status);
        if (serverHeader.isEmpty()) {
            makeResponder(request, socket).write(body, "application/json", code);
        } else {
            makeResponder(request, socket)
                .write(body, {{"Content-Type", "application/json"}, {"Server", serverHeader}},
                       code);
        }
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    Handler m_handler;
};

class Till : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDatabaseLink();
        // One process plays both tills: adopting a server must not stop the one under test.
        LocalDbManager::setDatabaseServerStopper(&noStop);
        NetworkTargets::setRecording(true);
        set(DatabaseServer::kBindAddressKey, QStringLiteral("127.0.0.1"));
        setInt(DiscoverySettings::kDiscoveryPortKey, 0);
        setInt(DiscoverySettings::kScanPortKey, deadPort());
    }

    void TearDown() override
    {
        if (refusedTargetsExpected) {
            return;
        }
        for (const QString& target : NetworkTargets::recorded()) {
            EXPECT_TRUE(target.startsWith(QLatin1String("127."))) << target.toStdString();
        }
    }

    bool refusedTargetsExpected = false;

    // The database server on `host` at `port` (0: a free one); its URL.
    QString startServer(const QString& host = QStringLiteral("127.0.0.1"), int port = 0)
    {
        set(DatabaseServer::kBindAddressKey, host);
        kbtest::networkInfo().address = host;
        const std::optional<QString> address =
            kbtest::wait(DatabaseServer::instance().startServer(port));
        EXPECT_TRUE(address.has_value());
        // This one process is also the client till paired with it.
        set(ServerLinkConfig::kPinKey, DatabaseServer::instance().certificateFingerprint());
        return serverUrlOf(host, DatabaseServer::instance().port());
    }

    static void set(const QString& key, const QString& value)
    {
        kbtest::wait(kbtest::prefs().setString(key, value));
    }
    static void setInt(const QString& key, qint64 value)
    {
        kbtest::wait(kbtest::prefs().setInt(key, value));
    }
    static void setBool(const QString& key, bool value)
    {
        kbtest::wait(kbtest::prefs().setBool(key, value));
    }
    static QString stored(const QString& key)
    {
        return kbtest::prefs().getString(key).value_or(QString());
    }
};

} // namespace disctest
