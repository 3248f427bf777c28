// The cost of one breadcrumb: the SQLite engine adds one for every statement it runs.

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "services/hang_watchdog.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Both strings are built before the timed loop, so an iteration pays for the breadcrumb call and
// not for making its text.
void BM_Breadcrumb(benchmark::State& state)
{
    const QString kind = QStringLiteral("DB");
    const QString statement =
        QStringLiteral("SELECT * FROM products WHERE id = ? AND deleted_at = 'null'");
    qint64 elapsed = 0;
    for (auto _ : state) {
        // The counter is raised before the remainder is taken, so the last argument runs 1, 2, up
        // to 39, then 0, and repeats.
        HangWatchdog::breadcrumb(kind, statement, ++elapsed % 40);
    }
}
BENCHMARK(BM_Breadcrumb);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The clock is registered before any benchmark runs and released after the last one, while the
    // application object still exists.
    platform::registry().clock = std::make_shared<SystemClock>();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    platform::resetRegistry();
    return 0;
}
