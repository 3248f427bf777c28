// The list cache with five entries of about 1.4 M characters and 200 small ones: written,
// restored and read. A 1 ms repeating timer watches the UI thread during the write and the
// restore; the goal is no stall above 50 ms. Prints the worker's times and the median `get`.
#include "../support/stall_watch.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/services/list_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using benchstall::StallWatch;

// About `chars` characters of invoice rows.
QJsonArray bigList(qsizetype chars, int seed)
{
    QJsonArray rows;
    // An estimate of 120 characters a row, not a measurement. A target of 1,400,000 gives 11,667
    // rows and one of 500 gives 5.
    qsizetype size = 0;
    for (int i = 0; size < chars; ++i) {
        // The seed moves the ids by 100,000, more than any list here has rows, so lists with
        // different seeds share no id.
        const QJsonObject row{
            {QStringLiteral("id"), seed * 100000 + i},
            {QStringLiteral("invoice_no"), QStringLiteral("INV-%1").arg(i)},
            {QStringLiteral("customer"), QStringLiteral("Customer %1").arg(i % 97)},
            {QStringLiteral("final_total"), QStringLiteral("%1.50").arg(i)},
            {QStringLiteral("transaction_date"), QStringLiteral("2026-01-15")}};
        rows.append(row);
        size += 120;
    }
    return rows;
}

// Runs the event loop instead of sleeping, because the stall watch depends on timer events being
// handled on this thread.
void waitWhile(const std::function<bool()>& busy)
{
    while (busy()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

// The results are gathered before the benchmarks run and printed after them. The file's bytes are
// kept for its size and for writing it back.
QByteArray g_file;
double g_writeStallMs = 0;
double g_restoreStallMs = 0;
ListCache::WorkerTimes g_times;

// The lists are built and put before the watch starts, so the cost of making them is not taken for
// a stall of the write.
void fillAndWrite(StallWatch& watch)
{
    for (int i = 0; i < 5; ++i) {
        ListCache::put(QStringLiteral("big_%1").arg(i), QStringLiteral("s"), bigList(1'400'000, i));
    }
    for (int i = 0; i < 200; ++i) {
        ListCache::put(QStringLiteral("small_%1").arg(i), QStringLiteral("s"), bigList(500, i));
    }
    watch.start();
    waitWhile([] { return ListCache::writeBusy(); });
    g_writeStallMs = watch.stopMs();
}

void restoreAgain(StallWatch& watch)
{
    // The 1 and the 5 are the `bid` and `logged_user_id` set in main; change them together.
    const QString path = QDir(ListCache::folder()).filePath(QStringLiteral("lc_1_5.json"));
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        g_file = in.readAll();
    }
    in.close();
    // The file's bytes are saved before this call and put back after it, so the restore has to
    // decode the file and cannot answer from entries still in memory.
    QCoro::waitFor(ListCache::forget());
    QFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(g_file);
    }
    // Closing flushes the bytes, so the restore reads the complete file.
    out.close();
    watch.start();
    QCoro::waitFor(ListCache::restore());
    g_restoreStallMs = watch.stopMs();
}

void BM_ListCacheGet(benchmark::State& state)
{
    const QString key = QStringLiteral("big_2");
    const QString sig = QStringLiteral("s");
    for (auto _ : state) {
        auto rows = ListCache::get(key, sig);
        benchmark::DoNotOptimize(rows);
    }
}
// Nine repetitions, of which only the aggregates are shown, the median among them.
BENCHMARK(BM_ListCacheGet)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    PlatformServices& services = platform::registry();
    services.preferences = std::make_shared<MemoryPreferenceStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(home.path());
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("logged_user_id"), 5));
    ListCache::setWriteDelay(std::chrono::milliseconds(0));
    QCoro::waitFor(ListCache::restore());

    StallWatch watch;
    fillAndWrite(watch);
    // Taken before the second restore, so encode and file times are those of the big write; only
    // the decode time is replaced afterwards.
    g_times = ListCache::workerTimes();
    restoreAgain(watch);
    g_times.decodeUs = ListCache::workerTimes().decodeUs;
    // Also catches a file that could not be read or written back, which would otherwise show up as
    // a very short restore.
    if (!ListCache::get(QStringLiteral("big_2"), QStringLiteral("s"))) {
        std::fprintf(stderr, "the restore gave nothing back\n");
        return 1;
    }

    // The read benchmark needs the restored entries, so the cache is forgotten only after the
    // figures are printed.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("file: %.1f MB\n", static_cast<double>(g_file.size()) / 1e6);
    std::printf("worker encode: %.1f ms, file write: %.1f ms, decode: %.1f ms\n",
                static_cast<double>(g_times.encodeUs) / 1000,
                static_cast<double>(g_times.fileUs) / 1000,
                static_cast<double>(g_times.decodeUs) / 1000);
    std::printf("longest UI stall: write %.1f ms, restore %.1f ms (goal <= 50 ms)\n",
                g_writeStallMs, g_restoreStallMs);
    QCoro::waitFor(ListCache::forget());
    return 0;
}
