// A client till's database calls against the server till's own: a server-till child process
// with its own home times 5,000 selects through its own LocalDB and prints them with its port;
// this process, a client till with its own home, then times 5,000 LocalDB selects forwarded to
// it and 5,000 /api/health calls. Goal: client p95 <= 5 ms and <= 10 x (server-local p50 +
// health p50). Every figure is printed.
#include "Local_db/database_server.h"
#include "Local_db/local_db.h"
#include "Local_db/server_link_config.h"
#include "build_info.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/services/pooled_http.h"
#include "services/terminal_identity.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCalls = 5'000;
const QString kSelect = QStringLiteral("SELECT id, name FROM bench_rows WHERE id = ?");

void useOwnHome(const QString& home)
{
    PlatformServices& services = platform::registry();
    services.preferences = std::make_shared<MemoryPreferenceStore>();
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.networkInfo = std::make_shared<MemoryNetworkInfo>();
    services.appFolders = std::make_shared<RootedAppFolders>(home);
    services.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

template <typename Call> std::vector<double> timeCalls(Call call)
{
    std::vector<double> us;
    us.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!call(i)) {
            std::fprintf(stderr, "call %d failed\n", i);
            return {};
        }
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    return us;
}

bool selectOne(LocalDB& db, int i)
{
    const DbResult<DbRows> r = QCoro::waitFor(db.getDataTable(kSelect, {i % 1000 + 1}));
    return r.value.size() == 1;
}

int runServer(const QString& stopFile)
{
    QTemporaryDir home;
    useOwnHome(home.path());
    const std::optional<QString> address =
        QCoro::waitFor(DatabaseServer::instance().startServer(0));
    if (!address) {
        return 1;
    }
    LocalDB db;
    QCoro::waitFor(db.insertToDB(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bench_rows (id INTEGER PRIMARY KEY, name TEXT)")));
    QList<DbStatement> rows;
    for (int i = 1; i <= 1000; ++i) {
        rows.append({QStringLiteral("INSERT INTO bench_rows (id, name) VALUES (?, ?)"),
                     {i, QStringLiteral("Row %1").arg(i)}});
    }
    QCoro::waitFor(db.insertBatch(rows));
    const std::vector<double> local = timeCalls([&db](int i) { return selectOne(db, i); });
    const QString token = QCoro::waitFor(ServerLinkConfig::token()).value_or(QString());
    std::printf("SERVER %d %s %.1f %.1f\n", DatabaseServer::instance().port(), qPrintable(token),
                percentile(local, 0.5), percentile(local, 0.95));
    std::fflush(stdout);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&stopFile] {
        if (QFile::exists(stopFile)) {
            QCoreApplication::quit();
        }
    });
    poll.start(50);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--server") {
        return runServer(QString::fromLocal8Bit(argv[2]));
    }
    QTemporaryDir home;
    useOwnHome(home.path());
    const QString stop = home.filePath(QStringLiteral("stop"));
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--server"), stop});
    QByteArray line;
    while (!line.contains('\n') && server.waitForReadyRead(60'000)) {
        line += server.readAllStandardOutput();
    }
    const QList<QByteArray> f = line.mid(line.indexOf("SERVER ")).trimmed().split(' ');
    if (f.size() != 5) {
        std::fprintf(stderr, "the server till did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(f[1]);
    const double serverP50 = f[3].toDouble();
    const double serverP95 = f[4].toDouble();

    installDatabaseLink();
    QCoro::waitFor(ServerLinkConfig::storeToken(QString::fromLatin1(f[2])));
    QCoro::waitFor(
        platform::preferences().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
    QCoro::waitFor(platform::preferences().setBool(AppTypeDetector::kServerModeKey, true));
    QCoro::waitFor(platform::preferences().setString(AppTypeDetector::kServerUrlKey, url));
    LocalDbManager::instance().initialize();

    LocalDB db;
    const std::vector<double> client = timeCalls([&db](int i) { return selectOne(db, i); });
    const QUrl health(url + QStringLiteral("/api/health"));
    const std::vector<double> healthUs = timeCalls([&health](int) {
        const HttpAnswer a =
            QCoro::waitFor(PooledHttp::instance().get(health, {}, std::chrono::seconds(10)));
        return a.outcome == HttpAnswer::Outcome::Answered && a.status == 200;
    });

    QFile marker(stop);
    marker.open(QIODevice::WriteOnly);
    marker.close();
    server.waitForFinished(10'000);

    const double clientP50 = percentile(client, 0.5);
    const double clientP95 = percentile(client, 0.95);
    const double healthP50 = percentile(healthUs, 0.5);
    const double bound = 10 * (serverP50 + healthP50);
    std::printf("server-local select: p50 %.1f us, p95 %.1f us\n", serverP50, serverP95);
    std::printf("client select:       p50 %.1f us, p95 %.1f us\n", clientP50, clientP95);
    std::printf("health call:         p50 %.1f us, p95 %.1f us\n", healthP50,
                percentile(healthUs, 0.95));
    std::printf("goal client p95 <= 5000 us: %s\n", clientP95 <= 5000 ? "met" : "missed");
    std::printf("goal client p95 <= 10 x (server p50 + health p50) = %.1f us: %s\n", bound,
                clientP95 <= bound ? "met" : "missed");
    return client.empty() || healthUs.empty() ? 1 : 0;
}
