// One product tap through AddProductToCart::addToCart on a catalogue of 100,000 products and
// 200,000 variations, with carts of 0, 50 and 200 lines restored before every sample, the event
// loop turning and the program's own preference store writing durably, its file holding no,
// about 1 MB and about 5 MB of other keys (settings, held orders, cached lists). Beside it, per size, the
// same product-row read as one raw prepared sqlite3 query and a raw save of the cart (the
// `cart_state_v2` text made once by QJsonDocument, written and synced to disk). Goals: add median
// <= 2 ms at 0 and 50 lines; at 200 lines median <= 4 ms and p95 <= 8 ms, at every store size.
// The 200-line ratio of the add to raw read + save (goal <= 5) comes last, per store size.
#include "../support/cart_catalogue.h"
#include "../support/preference_fill.h"
#include "../support/sample_stats.h"
#include "Local_db/local_db.h"
#include "build_info.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "functions/add_to_cart_line.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/sqlite_preference_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kProducts = 100'000;
constexpr int kSamples = 200;

QString g_dbPath;
QString g_rawSavePath;
std::map<int, std::vector<double>> g_readMs, g_saveMs;
std::map<std::pair<int, int>, std::vector<double>> g_addMs; // (lines, MB of other keys)
std::map<std::pair<int, int>, int> g_tapTransactions; // preference transactions during the taps
int g_transactions = 0;
int g_filledMb = 0;
int g_fillRounds = 0;

// Grows the other keys of the store to about `mb` MB (the sizes run in increasing order).
void fillStoreTo(int mb)
{
    if (mb > g_filledMb) {
        g_fillRounds = benchfill::fillOtherPreferences(
            platform::preferences(), qint64(mb - g_filledMb) * 1024 * 1024, g_fillRounds);
        g_filledMb = mb;
    }
}

using benchstats::msSince;
using benchstats::percentile;

void BM_AddToCart(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int storeMb = static_cast<int>(state.range(1));
    fillStoreTo(storeMb);
    const CartState base = benchcart::cartOf(size);
    AddProductToCart road;
    std::vector<double>& samples = g_addMs[{size, storeMb}];
    for (auto _ : state) {
        state.PauseTiming();
        QCoro::waitFor(CartRuntime::service().clear());
        QCoro::waitFor(CartRuntime::service().saveState(base));
        const int p = static_cast<int>(QRandomGenerator::global()->bounded(kProducts)) + 1;
        const CartProductRef product{QString::number(p), QStringLiteral("Product %1").arg(p)};
        const QString variation = QString::number(p * 2 + p % 2);
        state.ResumeTiming();
        const int transactionsBefore = g_transactions;
        const auto t0 = std::chrono::steady_clock::now();
        const AddToCartResult r = QCoro::waitFor(
            road.addToCart(QVariant(p % 40 + 1), product, variation, nullptr, {}));
        samples.push_back(msSince(t0));
        g_tapTransactions[{size, storeMb}] += g_transactions - transactionsBefore;
        if (!r.ok()) {
            state.SkipWithError(r.message().toUtf8().constData());
            break;
        }
    }
}

void BM_RawReadAndSave(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = addcart::sql::productRow().toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    // The cart text of size + 1 lines, made once.
    const QByteArray cartText =
        QJsonDocument::fromVariant(benchcart::cartOf(size + 1).toMap().toVariant()).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        const int p = static_cast<int>(QRandomGenerator::global()->bounded(kProducts)) + 1;
        auto t0 = std::chrono::steady_clock::now();
        sqlite3_bind_int64(stmt, 1, 1);
        sqlite3_bind_int64(stmt, 2, p * 2);
        sqlite3_bind_int64(stmt, 3, p);
        int found = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++found;
        }
        sqlite3_reset(stmt);
        g_readMs[size].push_back(msSince(t0));

        t0 = std::chrono::steady_clock::now();
        QFile file(g_rawSavePath);
        bool saved = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                     file.write(cartText) == cartText.size() && file.flush() &&
                     ::fsync(file.handle()) == 0;
        file.close();
        g_saveMs[size].push_back(msSince(t0));
        if (found != 1 || !saved) {
            state.SkipWithError("the raw read or save failed");
            break;
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

BENCHMARK(BM_AddToCart)
    ->ArgsProduct({{0, 50, 200}, {0, 1, 5}})
    ->ArgNames({"lines", "other_mb"})
    ->Iterations(kSamples)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadAndSave)->Arg(0)->Arg(50)->Arg(200)->Iterations(kSamples)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    PlatformServices& services = platform::registry();
    auto preferences = std::make_shared<SqlitePreferenceStore>(
        QDir(home.path()).filePath(QStringLiteral("preferences.sqlite")));
    QObject::connect(preferences.get(), &SqlitePreferenceStore::flushed, [] { ++g_transactions; });
    services.preferences = preferences;
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(home.path());
    services.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));
    g_rawSavePath = QDir(home.path()).filePath(QStringLiteral("raw_cart.json"));

    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    if (!QCoro::waitFor(benchcart::fillCatalogue(kProducts))) {
        std::fprintf(stderr, "cannot fill the catalogue\n");
        return 1;
    }
    const DbResult<std::optional<LocalDbHandle>> handle = QCoro::waitFor(LocalDB().getDB());
    if (!handle.value) {
        std::fprintf(stderr, "no database file\n");
        return 1;
    }
    g_dbPath = handle.value->path;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nother keys  lines  add median  add p95  raw read median  raw save median  "
                "transactions per tap\n");
    for (int mb : {0, 1, 5}) {
        for (int size : {0, 50, 200}) {
            const std::vector<double>& add = g_addMs[{size, mb}];
            std::printf("%5d MB  %5d  %8.3f ms  %6.3f ms  %11.3f ms  %11.3f ms  %8.2f\n", mb, size,
                        percentile(add, 0.5), percentile(add, 0.95),
                        percentile(g_readMs[size], 0.5), percentile(g_saveMs[size], 0.5),
                        add.empty() ? 0.0
                                    : double(g_tapTransactions[{size, mb}]) / double(add.size()));
        }
    }
    const double raw = percentile(g_readMs[200], 0.5) + percentile(g_saveMs[200], 0.5);
    for (int mb : {0, 1, 5}) {
        std::printf("200 lines, %d MB of other keys: add / (raw read + save) = %.2f\n", mb,
                    raw > 0 ? percentile(g_addMs[{200, mb}], 0.5) / raw : 0.0);
    }
    return 0;
}
