// A client till's database calls against the server till's own: a server-till child process
// with its own home times 5,000 selects through its own LocalDB and prints them with its port;
// this process, a client till with its own home, then times 5,000 LocalDB selects forwarded to
// it over the pinned TLS link and 5,000 /api/health calls. Beside them, the same select exchange
// (POST /api/getDataTable with the token) over TLS and over plain HTTP to a plain copy of the
// statement route that only this benchmark runs, both on kept-alive connections, and plain on a
// connection per request as the link was before it was encrypted. Goals: client p95 <= 5 ms,
// <= 10 x (server-local p50 + health p50), and TLS p95 <= 1.5 x the plain p95. Every figure is
// printed.
#include "Local_db/database_server.h"
#include "Local_db/lan_tls.h"
#include "database_helper/local_db_engine.h"
#include "Local_db/local_db.h"
#include "Local_db/server_link_config.h"
#include "build_info.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/services/pooled_http.h"
#include "services/terminal_identity.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Sample count of each timed series. With 5,000 samples p50 is read at sorted index 2,500 and p95
// at index 4,750, so 249 slower calls lie above the p95.
constexpr int kCalls = 5'000;
// LocalDB and the hand-built HTTP calls share this text, so every select figure times the same
// statement; the id is bound instead of written in, which keeps the text equal from call to call.
const QString kSelect = QStringLiteral("SELECT id, name FROM bench_rows WHERE id = ?");

// Must run before anything in the process uses the registry. Both processes call it with a
// directory of their own, and preferences and secure store live in memory, so nothing stored by
// one is seen by the other. That is why port, token and certificate fingerprint have to travel
// over the child's standard output.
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

// Sorts a copy, so the caller's samples keep their order. An empty series, which is what timeCalls
// returns after a failure, gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    // The clamp is for p near 1: with p = 1 the product equals the size, one past the last
    // element.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// All or nothing: the first failing call drops the whole series and returns an empty vector,
// because a failure can be much quicker than a real answer and would pull the percentiles down.
// main turns an empty series into exit code 1.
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

// Both processes time this same function; only the settings made beforehand decide where the
// statement runs. Ids cycle over 1 to 1,000 (i = 999 asks for 1,000, i = 1,000 for 1 again), so
// exactly one row must come back.
bool selectOne(LocalDB& db, int i)
{
    const DbResult<DbRows> r = QCoro::waitFor(db.getDataTable(kSelect, {i % 1000 + 1}));
    return r.value.size() == 1;
}

// Body and responder are taken by value because the coroutine suspends at the engine call and goes
// on after handleRequest has returned; references to the request would dangle by then.
QCoro::Task<void> answerSelect(QByteArray body, std::shared_ptr<QHttpServerResponder> responder)
{
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    LocalDbEngine engine(LocalDbEngine::Origin::Lan);
    const QString sql = o.value(QStringLiteral("query")).toString();
    const QVariantList args = o.value(QStringLiteral("args")).toArray().toVariantList();
    const DbResult<DbRows> r = co_await engine.getDataTable(sql, args);
    QJsonArray rows;
    for (const DbRow& row : r.value) {
        rows.append(QJsonObject::fromVariantMap(row));
    }
    // A select without a match is written as an empty array, which oneRow counts as a failed call.
    responder->write(QJsonDocument(rows).toJson(QJsonDocument::Compact), "application/json");
}

// The statement route in plain HTTP, for the comparison only: the product serves TLS alone.
class PlainSelectServer final : public QAbstractHttpServer {
protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        // A responder can be moved but not copied; the shared pointer lets the coroutine hold it
        // until the answer is written.
        auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        auto task = answerSelect(request.body(), responder);
        // Dropping the task does not cancel it: a QCoro coroutine starts at once and runs to its
        // end without its Task object.
        Q_UNUSED(task);
        // True claims the request although its answer may be written later; with false the server
        // would pass it to missingHandler.
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}
};

// Builds the same request for the TLS and the plain server, so the transport is what differs
// between their figures. The certificate pin is left unset; callers with an https address add it.
HttpCall selectCall(const QString& base, int i, const QByteArray& token)
{
    HttpCall call;
    call.verb = "POST";
    call.url = QUrl(base + QStringLiteral("/api/getDataTable"));
    call.headers = {{"Content-Type", "application/json"}, {"X-DirarIZI-Token", token}};
    call.body = QJsonDocument(QJsonObject{{QStringLiteral("query"), kSelect},
                                          {QStringLiteral("args"), QJsonArray{i % 1000 + 1}}})
                    .toJson(QJsonDocument::Compact);
    return call;
}

// Checks transport, status and content. An error body that is a JSON object, or no JSON at all,
// reads as an empty array and so fails the size test.
bool oneRow(const HttpAnswer& a)
{
    return a.outcome == HttpAnswer::Outcome::Answered && a.status == 200 &&
           QJsonDocument::fromJson(a.body).array().size() == 1;
}

// The server-till role. The SERVER line is printed last, after the rows exist and the local series
// is done, so the parent's wait for that line is also its wait for the data. If the server does
// not start, nothing is printed and the parent finds too few fields.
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
    // Ids 1 to 1,000 match the `i % 1000 + 1` in selectOne and selectCall; change the three
    // together, or selects will find no row.
    for (int i = 1; i <= 1000; ++i) {
        rows.append({QStringLiteral("INSERT INTO bench_rows (id, name) VALUES (?, ?)"),
                     {i, QStringLiteral("Row %1").arg(i)}});
    }
    QCoro::waitFor(db.insertBatch(rows));
    // Timed before the parent knows the port, so no client load mixes into the local figures.
    const std::vector<double> local = timeCalls([&db](int i) { return selectOne(db, i); });
    const QString token = QCoro::waitFor(ServerLinkConfig::token()).value_or(QString());
    PlainSelectServer plain;
    // Port 0 lets the system pick a free one; the number it returns goes to the parent in the line
    // below.
    const quint16 plainPort = plain.listen(QHostAddress::LocalHost, 0);
    // Seven fields split by single spaces: marker, port, token, p50, p95, fingerprint, plain port.
    // main reads them by position and checks the count, so a new field needs a change on both
    // sides.
    std::printf("SERVER %d %s %.1f %.1f %s %d\n", DatabaseServer::instance().port(),
                qPrintable(token), percentile(local, 0.5), percentile(local, 0.95),
                qPrintable(DatabaseServer::instance().certificateFingerprint()), int(plainPort));
    // Standard output is a pipe here and therefore buffered; without the flush the line would stay
    // in this process while the parent waits.
    std::fflush(stdout);
    QTimer poll;
    // The event loop has to keep running to answer the client, so the end is signalled by a file
    // appearing. The lambda's reference to stopFile holds because exec() returns before this
    // function does.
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
    // The same executable plays both roles; the parent starts itself with this switch and the path
    // of the stop file.
    if (argc == 3 && QByteArray(argv[1]) == "--server") {
        return runServer(QString::fromLocal8Bit(argv[2]));
    }
    QTemporaryDir home;
    useOwnHome(home.path());
    // Only a path so far. The file is created after the last series, and its existence alone ends
    // the child.
    const QString stop = home.filePath(QStringLiteral("stop"));
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--server"), stop});
    QByteArray line;
    // The line may arrive in pieces, so they are joined until a newline is seen. The wait also
    // ends when the child exits or is silent for 60 seconds, and the field count below catches
    // both.
    while (!line.contains('\n') && server.waitForReadyRead(60'000)) {
        line += server.readAllStandardOutput();
    }
    const QList<QByteArray> f = line.mid(line.indexOf("SERVER ")).trimmed().split(' ');
    if (f.size() != 7) {
        std::fprintf(stderr, "the server till did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("https://127.0.0.1:") + QString::fromLatin1(f[1]);
    const QByteArray token = f[2];
    const double serverP50 = f[3].toDouble();
    const double serverP95 = f[4].toDouble();
    const QString pin = QString::fromLatin1(f[5]);
    const QString plainUrl = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(f[6]);

    // Link, token, client role, address and pin are all in place before the manager is initialised
    // and before the first LocalDB call, since this process starts with empty preferences.
    installDatabaseLink();
    QCoro::waitFor(ServerLinkConfig::storeToken(QString::fromLatin1(f[2])));
    QCoro::waitFor(
        platform::preferences().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
    QCoro::waitFor(platform::preferences().setBool(AppTypeDetector::kServerModeKey, true));
    QCoro::waitFor(platform::preferences().setString(AppTypeDetector::kServerUrlKey, url));
    QCoro::waitFor(platform::preferences().setString(ServerLinkConfig::kPinKey, pin));
    LocalDbManager::instance().initialize();

    LocalDB db;
    const std::vector<double> client = timeCalls([&db](int i) { return selectOne(db, i); });
    // This call runs no select, so its p50 serves as the cost of the link itself in the bound
    // worked out below.
    HttpCall healthCall;
    healthCall.verb = "GET";
    healthCall.url = QUrl(url + QStringLiteral("/api/health"));
    healthCall.pinnedCertificate = pin;
    const std::vector<double> healthUs = timeCalls([&healthCall](int) {
        const HttpAnswer a =
            QCoro::waitFor(PooledHttp::instance().fetch(healthCall, std::chrono::seconds(10)));
        return a.outcome == HttpAnswer::Outcome::Answered && a.status == 200;
    });
    // `fetch` is the kept-alive way and `send`, in the next series, takes a connection per
    // request; otherwise the two TLS series are the same.
    const std::vector<double> tlsRaw = timeCalls([&](int i) {
        HttpCall call = selectCall(url, i, token);
        call.pinnedCertificate = pin;
        return oneRow(QCoro::waitFor(PooledHttp::instance().fetch(call, std::chrono::seconds(10))));
    });
    const std::vector<double> tlsFresh = timeCalls([&](int i) {
        HttpCall call = selectCall(url, i, token);
        call.pinnedCertificate = pin;
        return oneRow(QCoro::waitFor(PooledHttp::instance().send(call, std::chrono::seconds(10))));
    });
    const std::vector<double> plainRaw = timeCalls([&](int i) {
        const HttpCall call = selectCall(plainUrl, i, token);
        return oneRow(QCoro::waitFor(PooledHttp::instance().fetch(call, std::chrono::seconds(10))));
    });
    const std::vector<double> plainFresh = timeCalls([&](int i) {
        const HttpCall call = selectCall(plainUrl, i, token);
        return oneRow(QCoro::waitFor(PooledHttp::instance().send(call, std::chrono::seconds(10))));
    });

    // Pooled TLS connections close now, while the application object exists.
    PooledHttp::instance().client().clearConnectionCache();
    QFile marker(stop);
    marker.open(QIODevice::WriteOnly);
    marker.close();
    // Gives the child time to see the file and leave its loop. `server` is declared after `home`,
    // so the process object is destroyed before the directory is removed.
    server.waitForFinished(10'000);

    const double clientP50 = percentile(client, 0.5);
    const double clientP95 = percentile(client, 0.95);
    const double healthP50 = percentile(healthUs, 0.5);
    // In microseconds: a server p50 of 40 and a health p50 of 200 would allow the client a p95 of
    // 10 x 240 = 2,400.
    const double bound = 10 * (serverP50 + healthP50);
    std::printf("server-local select: p50 %.1f us, p95 %.1f us\n", serverP50, serverP95);
    std::printf("client select:       p50 %.1f us, p95 %.1f us\n", clientP50, clientP95);
    std::printf("health call:         p50 %.1f us, p95 %.1f us\n", healthP50,
                percentile(healthUs, 0.95));
    const double tlsRawP95 = percentile(tlsRaw, 0.95);
    const double plainP95 = percentile(plainRaw, 0.95);
    std::printf("select exchange, TLS, kept alive:   p50 %.1f us, p95 %.1f us\n",
                percentile(tlsRaw, 0.5), tlsRawP95);
    std::printf("select exchange, plain, kept alive: p50 %.1f us, p95 %.1f us\n",
                percentile(plainRaw, 0.5), plainP95);
    std::printf("select exchange, plain, connection per request: p50 %.1f us, p95 %.1f us\n",
                percentile(plainFresh, 0.5), percentile(plainFresh, 0.95));
    std::printf("select exchange, TLS, connection per request (as writes go): p50 %.1f us, "
                "p95 %.1f us\n",
                percentile(tlsFresh, 0.5), percentile(tlsFresh, 0.95));
    std::printf("TLS / plain p95: client select %.2f, exchange %.2f\n", clientP95 / plainP95,
                tlsRawP95 / plainP95);
    std::printf("goal client p95 <= 5000 us: %s\n", clientP95 <= 5000 ? "met" : "missed");
    // Compares the whole LocalDB select, not the bare TLS exchange, with the plain exchange.
    std::printf("goal client select p95 over TLS <= 1.5 x plain p95 = %.1f us: %s\n",
                1.5 * plainP95, clientP95 <= 1.5 * plainP95 ? "met" : "missed");
    std::printf("goal client p95 <= 10 x (server p50 + health p50) = %.1f us: %s\n", bound,
                clientP95 <= bound ? "met" : "missed");
    // A failed series prints as 0, so the exit code is what tells it from a fast one. Missed goals
    // are only printed and do not change the code.
    return client.empty() || healthUs.empty() || tlsRaw.empty() || plainRaw.empty() ||
                   plainFresh.empty() || tlsFresh.empty()
               ? 1
               : 0;
}
