// Routing a 30-line order to 4 kitchen stations, 200 times: on a standalone till, then as a
// client of a server-till child process (its database server on 127.0.0.1, a home of its own).
// Every station prints on its own network printer stand-in in this process. Prints both medians
// and the requests the client sent to its server till per route. Goal: client median <= 100 ms.
#include "Local_db/database_server.h"
#include "Local_db/local_db.h"
#include "Local_db/local_db_backend.h"
#include "Local_db/server_db.h"
#include "Local_db/server_link_config.h"
#include "build_info.h"
#include "escpos_printer/escpos_printer.h"
#include "functions/kot_function.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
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
#include <memory>
#include <vector>

namespace {

// Runs the same order through the routing code twice in one parent process, first on its own
// seeded database and then over a link to a child process started from the same executable. The
// child seeds a database of its own with the parent's printer ports, starts the database server
// and reports its port, token and certificate fingerprint on one output line. The parent stores
// these, replaces the client backend with a counting wrapper and repeats the timing. A marker file
// tells the child to quit. The standalone round has to come first, since the client settings are
// never undone.
constexpr int kRoutes = 200;
constexpr int kLines = 30;
constexpr int kStations = 4;

// Both processes call this before touching preferences or the database. The preference and secure
// stores live in memory, so nothing set in one process reaches the other; that is why the token
// and fingerprint travel over the child's output.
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

// Settings shared by the standalone till, the client and the server till; the callers add their
// role settings afterwards.
void setPrefs()
{
    PreferenceStore& p = platform::preferences();
    QCoro::waitFor(p.setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(p.setInt(QStringLiteral("location_id"), 1));
    QCoro::waitFor(p.setBool(QStringLiteral("isKotEnabled"), true));
    QCoro::waitFor(p.setBool(QStringLiteral("isKdsEnabled"), true));
    QCoro::waitFor(p.setString(QStringLiteral("order_id"), QStringLiteral("5001")));
}

// 30 products over 4 categories; station k takes category k on printer k.
bool seed(const QList<int>& ports)
{
    QList<DbStatement> s;
    // Categories follow i % 4 + 1, so product 1 goes to category 2 and product 4 to category 1.
    // The four stations get 7, 8, 8 and 7 lines.
    for (int i = 1; i <= kLines; ++i) {
        s.append({QStringLiteral("INSERT INTO products (id, business_id, name, type, category_id, "
                                 "food_type) VALUES (?, 1, ?, 'single', ?, '4')"),
                  {i, QStringLiteral("Dish %1").arg(i), i % kStations + 1}});
    }
    // Printer, station and category share the number k, which ties the three tables together. The
    // list must hold one port for each station, as port k - 1 belongs to printer k.
    for (int k = 1; k <= kStations; ++k) {
        s.append({QStringLiteral("INSERT INTO printers (id, name, connection_type, "
                                 "capability_profile, char_per_line, address, port, is_deleted) "
                                 "VALUES (?, ?, 'network', 'ESC-POS', '80mm', '127.0.0.1', ?, 0)"),
                  {k, QStringLiteral("Printer %1").arg(k), ports.at(k - 1)}});
        s.append({QStringLiteral("INSERT INTO kots (id, name, printer_id, printer_name, "
                                 "is_deleted) VALUES (?, ?, ?, ?, 0)"),
                  {k, QStringLiteral("Station %1").arg(k), k, QStringLiteral("Printer %1").arg(k)}});
        s.append({QStringLiteral("INSERT INTO category_kot (kot_id, kot_name, category_id) VALUES "
                                 "(?, ?, ?)"),
                  {k, QStringLiteral("Station %1").arg(k), k}});
    }
    LocalDB db;
    // Everything goes in as one transaction, so a failed statement leaves no half-seeded routing
    // tables.
    const DbResult<DbNothing> r = QCoro::waitFor(db.runInTransaction(s));
    if (r.failed) {
        std::fprintf(stderr, "seed failed: %s\n", qPrintable(r.error));
    }
    return r.ok();
}

OrderedJson order()
{
    OrderedJson lines = OrderedJson::array();
    // Product ids match the seeded rows, which is what leads a line to its category and station.
    // Quantities cycle through 2, 3 and 1, and each line carries two modifiers as comma-separated
    // text.
    for (int i = 1; i <= kLines; ++i) {
        OrderedJson l = OrderedJson::object();
        l.insert(QStringLiteral("product_id"), i);
        l.insert(QStringLiteral("product_name"), QStringLiteral("Dish %1").arg(i));
        l.insert(QStringLiteral("variation_id"), i * 10);
        l.insert(QStringLiteral("quantity"), 1 + i % 3);
        l.insert(QStringLiteral("unit_price"), 9.5);
        l.insert(QStringLiteral("modifier_name"), QStringLiteral("Extra,Side"));
        l.insert(QStringLiteral("modifier_quantity"), QStringLiteral("1,2"));
        lines.append(l);
    }
    return lines;
}

// Builds the order once and routes it again and again, timing each call until its task has
// finished. A returned text means failure: the times so far are dropped and an empty vector tells
// main to exit with 1.
std::vector<double> timeRoutes()
{
    const OrderedJson lines = order();
    std::vector<double> ms;
    for (int i = 0; i < kRoutes; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::optional<QString> failed = QCoro::waitFor(KOTFunction::startKotPrint(
            nullptr, QStringLiteral("INV-1"), lines, QStringLiteral("Ana"), OrderedJson::array(),
            QStringLiteral("3"), QString(), QString()));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (failed) {
            std::fprintf(stderr, "route %d: %s\n", i, qPrintable(*failed));
            return {};
        }
    }
    return ms;
}

// Works on a copy because it sorts. With an even count it takes the upper of the two middle
// values: 200 samples give index 100.
double median(std::vector<double> v)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The link to the server till, counting what it forwards.
class CountingLink final : public ClientDbBackend {
public:
    explicit CountingLink(const QString& url) : m_inner(std::make_shared<ServerDB>(url)) {}
    // Static, so the total covers every link the factory creates, and main can reset and read it
    // without holding one.
    static inline int requests = 0;

    // Not a coroutine itself: it counts at the moment of the call and hands back the inner task,
    // so a request that later fails is counted too. The other overrides work the same way.
    QCoro::Task<DbResult<DbRows>> getDataTable(QString q, QVariantList a) override
    {
        ++requests;
        return m_inner->getDataTable(std::move(q), std::move(a));
    }
    QCoro::Task<DbResult<DbRows>> getTextTable(QString q, QVariantList a) override
    {
        ++requests;
        return m_inner->getTextTable(std::move(q), std::move(a));
    }
    QCoro::Task<DbResult<std::optional<qint64>>> insertToDB(QString q, QVariantList a) override
    {
        ++requests;
        return m_inner->insertToDB(std::move(q), std::move(a));
    }
    QCoro::Task<DbResult<DbNothing>> updateTable(QString q, QVariantList a) override
    {
        ++requests;
        return m_inner->updateTable(std::move(q), std::move(a));
    }
    QCoro::Task<DbResult<DbNothing>> emptyTable(QString q, QVariantList a) override
    {
        ++requests;
        return m_inner->emptyTable(std::move(q), std::move(a));
    }
    QCoro::Task<DbResult<DbNothing>> runInTransaction(QList<DbStatement> s) override
    {
        // A whole list of statements counts as one request, however long it is.
        ++requests;
        return m_inner->runInTransaction(std::move(s));
    }
    QCoro::Task<DbResult<bool>> checkDB() override
    {
        ++requests;
        return m_inner->checkDB();
    }

private:
    std::shared_ptr<ServerDB> m_inner;
};

// The child's side. It sets the bind address and server role before seeding and starting, then
// stays in its event loop until the stop file appears. A failed seed or start returns 1 without
// printing the line the parent waits for.
int runServer(const QString& stopFile, const QList<int>& ports)
{
    QTemporaryDir home;
    useOwnHome(home.path());
    setPrefs();
    // The bench's server till listens on loopback only.
    QCoro::waitFor(platform::preferences().setString(DatabaseServer::kBindAddressKey,
                                                     QStringLiteral("127.0.0.1")));
    QCoro::waitFor(AppTypeDetector::instance().setAppType(AppTypeDetector::kServer));
    if (!seed(ports)) {
        return 1;
    }
    installDatabaseLink();
    if (!QCoro::waitFor(DatabaseServer::instance().startServer(0))) {
        return 1;
    }
    const QString token = QCoro::waitFor(ServerLinkConfig::token()).value_or(QString());
    // The parent splits this line on single spaces and expects exactly four fields: the word
    // SERVER, port, token and fingerprint.
    std::printf("SERVER %d %s %s\n", DatabaseServer::instance().port(), qPrintable(token),
                qPrintable(DatabaseServer::instance().certificateFingerprint()));
    // Output to a pipe is normally held in a buffer; without the flush the parent would not see
    // the line and would wait until its timeout.
    std::fflush(stdout);
    QTimer poll;
    // Capturing the path by reference is fine because exec below runs inside this function, while
    // the parameter is still alive.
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
    // The child is started with the switch, the stop file and one port per station, which makes 7
    // arguments with the program name. Any other form runs the parent's side.
    if (argc == 3 + kStations && QByteArray(argv[1]) == "--server") {
        QList<int> ports;
        for (int k = 0; k < kStations; ++k) {
            ports << QByteArray(argv[3 + k]).toInt();
        }
        return runServer(QString::fromLocal8Bit(argv[2]), ports);
    }
    QTemporaryDir home;
    useOwnHome(home.path());
    std::vector<std::unique_ptr<escpos::EscPosPrinter>> printers;
    QList<int> ports;
    QStringList portArgs;
    for (int k = 0; k < kStations; ++k) {
        printers.push_back(std::make_unique<escpos::EscPosPrinter>());
        ports << printers.back()->start();
        portArgs << QString::number(ports.last());
    }

    // Standalone.
    setPrefs();
    if (!seed(ports)) {
        return 1;
    }
    // Timed before the database link is installed and before any client preference is set.
    const std::vector<double> standalone = timeRoutes();

    // A client of a server till.
    const QString stop = home.filePath(QStringLiteral("stop"));
    QProcess server;
    // Errors of the child go straight to this process's error stream, so its standard output can
    // be read separately for the SERVER line.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(),
                 QStringList{QStringLiteral("--server"), stop} + portArgs);
    QByteArray line;
    // The line may arrive in pieces, so they are joined until a newline appears. Each wait lasts
    // at most 60 seconds and also ends if the child exits.
    while (!line.contains('\n') && server.waitForReadyRead(60'000)) {
        line += server.readAllStandardOutput();
    }
    // Skips anything printed ahead of the SERVER word. A line such as "SERVER 40123 abc def"
    // yields the four parts used below as f[1] to f[3].
    const QList<QByteArray> f = line.mid(line.indexOf("SERVER ")).trimmed().split(' ');
    if (f.size() != 4) {
        std::fprintf(stderr, "the server till did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("https://127.0.0.1:") + QString::fromLatin1(f[1]);
    installDatabaseLink();
    // The counting factory is set after the link is installed and before initialize, so the routes
    // below go through the counter.
    LocalDbManager::setClientBackendFactory(
        [](const QString& u) { return std::make_shared<CountingLink>(u); });
    QCoro::waitFor(ServerLinkConfig::storeToken(QString::fromLatin1(f[2])));
    PreferenceStore& p = platform::preferences();
    QCoro::waitFor(p.setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
    QCoro::waitFor(p.setBool(AppTypeDetector::kServerModeKey, true));
    QCoro::waitFor(p.setString(AppTypeDetector::kServerUrlKey, url));
    // The fingerprint reported by the child is stored as the pin for its certificate, next to the
    // https address.
    QCoro::waitFor(p.setString(ServerLinkConfig::kPinKey, QString::fromLatin1(f[3])));
    LocalDbManager::instance().initialize();
    // Drops whatever was counted during initialize, leaving only requests made while routing.
    CountingLink::requests = 0;
    const std::vector<double> client = timeRoutes();
    // The average over all routes: 1,000 requests over 200 routes would give 5.00.
    const double perRoute = double(CountingLink::requests) / kRoutes;

    // Drops the client's cached connections before the server is told to stop.
    PooledHttp::instance().client().clearConnectionCache();
    QFile marker(stop);
    // The child checks only that the file exists, so it stays empty. The poll runs every 50 ms,
    // well within the 10 seconds allowed below.
    marker.open(QIODevice::WriteOnly);
    marker.close();
    server.waitForFinished(10'000);

    int tickets = 0;
    for (const auto& printer : printers) {
        // Adds up the connections of both rounds. If each station connects once per route, that is
        // 2 * 200 * 4 = 1,600.
        tickets += int(printer->connections().size());
    }
    std::printf("kitchen routing of a %d-line order to %d stations, %d routes each\n", kLines,
                kStations, kRoutes);
    std::printf("standalone median:         %8.2f ms\n", median(standalone));
    std::printf("client median:             %8.2f ms\n", median(client));
    std::printf("server requests per route: %8.2f\n", perRoute);
    std::printf("tickets at the printers:   %d\n", tickets);
    std::printf("goal client median <= 100 ms: %s\n", median(client) <= 100 ? "met" : "missed");
    // A missed goal does not change the exit code; only a round that failed does.
    return standalone.empty() || client.empty() ? 1 : 0;
}
