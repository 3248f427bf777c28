// Table export through RetailExport::bytesFor: 8 columns (half numeric) at 2,000 and 20,000
// rows as CSV and XLSX, 7 columns at 400 and 4,000 rows as PDF. The goal: in each format the
// tenfold table takes at most 12 times as long. Prints the six best-of times, the peak memory
// and the three ratios last.
#include "build_info.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/services/retail_export.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <limits>

namespace {

// Filled by BM_Export and read by main once the benchmarks have run. A case that did not run, for
// instance because of a filter flag, has no entry and reads as 0.
QMap<QPair<int, int>, double> g_bestMs; // (format, rows) -> best time

// Cell text depends only on row and column, so every run exports the same content.
RetailExportTable benchTable(int columns, int rows)
{
    RetailExportTable t;
    t.title = QStringLiteral("Inventory valuation");
    t.subtitle = QStringLiteral("As of 31 Mar 2026");
    for (int c = 0; c < columns; ++c) {
        t.columns << QStringLiteral("Column %1").arg(c + 1);
    }
    t.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            // Odd columns are numeric: four of eight, or three of seven for PDF. Row 100, column 1
            // gives 3711 and so "37.11"; the remainder keeps values at or below 999.99.
            if (c % 2 == 1) {
                row << QString::number((r * 37 + c * 11) % 100000 / 100.0, 'f', 2);
            } else {
                row << QStringLiteral("Item %1 bin %2").arg(r).arg(c);
            }
        }
        t.rows.append(row);
    }
    return t;
}

void BM_Export(benchmark::State& state)
{
    const auto format = static_cast<RetailExportFormat>(state.range(0));
    const int rows = int(state.range(1));
    // The table is built before the loop, so its cost is in neither the library's timing nor the
    // best time.
    const RetailExportTable table = benchTable(format == RetailExportFormat::pdf ? 7 : 8, rows);
    double best = std::numeric_limits<double>::max();
    qsizetype size = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Waits for the export task to finish, so the timer covers the whole export and not just
        // its start.
        const QByteArray bytes = QCoro::waitFor(RetailExport::bytesFor(format, table));
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        size = bytes.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["bytes"] = double(size);
    // The format's integer value is the key, and main looks results up by 0, 1 and 2 for CSV, XLSX
    // and PDF. Reordering the enum would put times under the wrong names. If a case is repeated,
    // the last repetition's best replaces the earlier one.
    g_bestMs[{int(format), rows}] = best;
}

// Row counts here must match the small sizes in main and their tenfold, or the summary finds no
// time for them. The fixed count of five stops the library from choosing its own number of
// iterations.
BENCHMARK(BM_Export)
    ->Args({int(RetailExportFormat::csv), 2000})
    ->Args({int(RetailExportFormat::csv), 20000})
    ->Args({int(RetailExportFormat::excel), 2000})
    ->Args({int(RetailExportFormat::excel), 20000})
    ->Args({int(RetailExportFormat::pdf), 400})
    ->Args({int(RetailExportFormat::pdf), 4000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object, which reads it when constructed; it overrides any value
    // from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    PlatformServices& services = platform::registry();
    auto prefs = std::make_shared<MemoryPreferenceStore>();
    services.preferences = prefs;
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(home.path());
    services.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));
    QCoro::waitFor(prefs->setInt(QStringLiteral("bid"), 1));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const char* names[] = {"CSV", "XLSX", "PDF"};
    const int small[] = {2000, 2000, 400};
    for (int f = 0; f < 3; ++f) {
        for (int rows : {small[f], small[f] * 10}) {
            std::printf("%-4s %6d rows: %9.1f ms\n", names[f], rows, g_bestMs.value({f, rows}));
        }
    }
    // Linux gives ru_maxrss in kilobytes, hence one division for megabytes. It is the peak of the
    // whole process, not of one format.
    std::printf("peak memory: %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    for (int f = 0; f < 3; ++f) {
        const double a = g_bestMs.value({f, small[f]});
        const double b = g_bestMs.value({f, small[f] * 10});
        // With 40 ms for the small table and 400 ms for the large one this prints 10.00. A missing
        // small time prints 0.00 instead of dividing by zero.
        std::printf("%-4s ratio x10 rows: %.2f (goal <= 12)\n", names[f], a > 0 ? b / a : 0.0);
    }
    platform::runResetHooks();
    return 0;
}
