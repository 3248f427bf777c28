// One server till and eight client tills, each its own process with its own home and network
// client: every client writes 500 rows and reads 500 times, all at once.

#include "database_helper/local_db_engine.h"
#include "diagnostics/safe_run.h"
#include "lan_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

const char* const kRoleVar = "KB_LAN_LOAD_CHILD";
constexpr int kClients = 8;
constexpr int kEach = 500;

bool isChild(const char* role)
{
    return qgetenv(kRoleVar) == role;
}

struct Tally {
    int failed = 0;
    int done = 0;
};

QCoro::Task<void> insertRow(int till, int n, std::shared_ptr<Tally> tally)
{
    LocalDB db;
    const QString sql = QStringLiteral("INSERT INTO load_rows (till, n) VALUES (?, ?)");
    const QVariantList args{till, n};
    const DbResult<std::optional<qint64>> r = co_await db.insertToDB(sql, args);
    tally->failed += r.failed ? 1 : 0;
    ++tally->done;
}

QCoro::Task<void> countRows(std::shared_ptr<Tally> tally)
{
    LocalDB db;
    const QString sql = QStringLiteral("SELECT COUNT(*) AS c FROM load_rows");
    const QVariantList none;
    const DbResult<DbRows> r = co_await db.getDataTable(sql, none);
    tally->failed += r.value.size() == 1 ? 0 : 1;
    ++tally->done;
}

TEST(LanLoadChild, Server)
{
    if (!isChild("server")) {
        GTEST_SKIP() << "runs as a child of LanLoad";
    }
    installDatabaseLink();
    ASSERT_TRUE(kbtest::wait(DatabaseServer::instance().startServer(0)).has_value());
    LocalDbEngine engine;
    ASSERT_TRUE(kbtest::wait(engine.insertToDB("CREATE TABLE load_rows (id INTEGER PRIMARY KEY, "
                                               "till INTEGER, n INTEGER, UNIQUE (till, n))"))
                    .ok());
    const QString token = kbtest::wait(ServerLinkConfig::token()).value_or(QString());
    std::printf("READY %d %s\n", DatabaseServer::instance().port(), qPrintable(token));
    std::fflush(stdout);
    const QString stop = qEnvironmentVariable("KB_LAN_LOAD_STOP");
    EXPECT_TRUE(kbtest::waitUntil([&] { return QFile::exists(stop); }, std::chrono::minutes(4)));
}

TEST(LanLoadChild, Client)
{
    if (!isChild("client")) {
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
    LocalDbManager::instance().initialize();
    auto tally = std::make_shared<Tally>();
    for (int n = 0; n < kEach; ++n) {
        diagnostics::safeRun([till, n, tally] { return insertRow(till, n, tally); });
        diagnostics::safeRun([tally] { return countRows(tally); });
    }
    EXPECT_TRUE(
        kbtest::waitUntil([&] { return tally->done == 2 * kEach; }, std::chrono::minutes(3)));
    std::printf("FAILED %d\n", tally->failed);
    std::fflush(stdout);
}

TEST(LanLoad, EightClientsWriteAndReadAtOnce)
{
    if (qEnvironmentVariableIsSet(kRoleVar)) {
        GTEST_SKIP();
    }
    const QString program = QCoreApplication::applicationFilePath();
    const QString stop = kbtest::home() + "/stop-server";
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRoleVar, "server");
    env.insert("KB_LAN_LOAD_STOP", stop);
    server.setProcessEnvironment(env);
    server.start(program, {"--gtest_filter=LanLoadChild.Server"});
    QByteArray out;
    ASSERT_TRUE(kbtest::waitUntil(
        [&] {
            out += server.readAllStandardOutput();
            return out.contains("READY ") && out.mid(out.indexOf("READY ")).contains('\n');
        },
        std::chrono::seconds(60)));
    const QList<QByteArray> ready =
        out.mid(out.indexOf("READY ")).split('\n').first().trimmed().split(' ');
    ASSERT_EQ(ready.size(), 3);
    const QString url = "http://127.0.0.1:" + QString::fromLatin1(ready.at(1));
    const QByteArray token = ready.at(2);

    std::vector<std::unique_ptr<QProcess>> clients;
    for (int till = 1; till <= kClients; ++till) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(kRoleVar, "client");
        e.insert("KB_LAN_LOAD_TILL", QString::number(till));
        e.insert("KB_LAN_LOAD_URL", url);
        e.insert("KB_LAN_LOAD_TOKEN", QString::fromLatin1(token));
        p->setProcessEnvironment(e);
        p->start(program, {"--gtest_filter=LanLoadChild.Client"});
        clients.push_back(std::move(p));
    }
    EXPECT_TRUE(kbtest::waitUntil(
        [&] {
            for (const auto& p : clients) {
                if (p->state() != QProcess::NotRunning) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::minutes(3)));
    for (const auto& p : clients) {
        const QByteArray got = p->readAllStandardOutput();
        EXPECT_EQ(p->exitCode(), 0) << got.right(2000).constData();
        EXPECT_TRUE(got.contains("FAILED 0\n")) << got.right(2000).constData();
    }
    const HttpAnswer count =
        lantest::send(url + "/api/getDataTable", "POST",
                      lantest::json({{"query", "SELECT COUNT(*) AS c FROM load_rows"}}), token);
    EXPECT_EQ(QJsonDocument::fromJson(count.body).array().first().toObject().value("c").toInt(),
              kClients * kEach);

    QFile marker(stop);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_TRUE(kbtest::waitUntil([&] { return server.state() == QProcess::NotRunning; },
                                  std::chrono::seconds(60)));
    EXPECT_EQ(server.exitCode(), 0) << server.readAllStandardOutput().right(2000).constData();
}

} // namespace
