// A tap on a quick-service button, timed on the register controller from the tap until the
// charge is stored; beside it the charge alone and addToCart alone. Carts of 0, 50 and 200 lines
// over bench/cart's catalogue of 100,000 products, restored before every sample. Goal at every
// size: median <= 10 ms, p95 <= 30 ms. The tap-to-add ratio is printed last.

#include "../support/bench_shop.h"
#include "../support/cart_catalogue.h"
#include "../support/sample_stats.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "tab/product_record.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_tap.h"
#include "tab/register_controller.h"

#include <QApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Passed to both prepare and randomProduct, so the random picks are drawn for the same number of
// products the catalogue was filled with.
constexpr int kProducts = 100'000;
// With 200 samples per cart size, about ten lie above the p95, so a single slow tap does not
// decide it.
constexpr int kSamples = 200;

std::unique_ptr<QTemporaryDir> g_home;
// Keyed by cart size. The benchmarks append to these while they run and report reads them
// afterwards. Each benchmark keeps a reference to its vector, which stays valid because a std::map
// does not move its values when other keys are added.
std::map<int, std::vector<double>> g_tapMs, g_chargeMs, g_addMs;

using benchstats::msSince;
using benchstats::percentile;
using benchshop::randomProduct;
using benchshop::recordOf;
using benchshop::restore;

QVariantMap buttonOf(const product& r)
{
    return QVariantMap{{QStringLiteral("product_id"), r.productId},
                       {QStringLiteral("var_id"), r.variationId},
                       {QStringLiteral("product_name"), r.name},
                       {QStringLiteral("display_name"), r.name},
                       {QStringLiteral("ask_quantity"), false}};
}

std::shared_ptr<RegisterController> shownController()
{
    auto c = RegisterController::create();
    c->setShown(true);
    return c;
}

// Each iteration puts the cart back to its starting size, offers one random product, times the tap
// until its task has finished, then checks the outcome with the timer paused.
void BM_QsrTap(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const CartState base = benchcart::cartOf(size);
    const auto controller = shownController();
    std::vector<double>& samples = g_tapMs[size];
    for (auto _ : state) {
        state.PauseTiming();
        restore(base);
        const product r = recordOf(randomProduct(kProducts));
        controller->state().products = {r};
        // Clears the charge of the previous iteration, which would otherwise satisfy the > 0 check
        // below even if this tap stored nothing.
        controller->state().qsrChargeAmount = -1;
        state.ResumeTiming();
        // A separate clock, started after ResumeTiming, keeps the cost of pausing and resuming out
        // of the samples that report prints.
        const auto t0 = std::chrono::steady_clock::now();
        QCoro::waitFor(qsr_tap::handleQsrProductTap(controller, nullptr, buttonOf(r)));
        samples.push_back(msSince(t0));
        state.PauseTiming();
        // The tap must add a line of its own: from a cart of 50 the count has to be 51, so a tap
        // that only raised an existing line's quantity would fail here.
        const bool stored = controller->state().qsrChargeAmount > 0 &&
                            controller->state().cartLines.size() == size + 1;
        // Resumed before the result is acted on, so every pause has its resume on both ways out of
        // the iteration.
        state.ResumeTiming();
        if (!stored) {
            state.SkipWithError("the tap did not reach the cart and the charge");
            break;
        }
    }
}

void BM_ChargeAlone(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const CartState base = benchcart::cartOf(size);
    const auto controller = shownController();
    // Restored once for the whole run, not per sample as in the two benchmarks that add a line.
    restore(base);
    std::vector<double>& samples = g_chargeMs[size];
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double charge = QCoro::waitFor(qsr_charge::qsrGetChargeAmount(controller));
        samples.push_back(msSince(t0));
        // An empty cart may rightly have no charge, so only the sizes 50 and 200 are held to a
        // positive one.
        if (size > 0 && charge <= 0) {
            state.SkipWithError("no charge for a cart with lines");
            break;
        }
    }
}

void BM_AddToCartAlone(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const CartState base = benchcart::cartOf(size);
    AddProductToCart road;
    std::vector<double>& samples = g_addMs[size];
    for (auto _ : state) {
        state.PauseTiming();
        restore(base);
        const product r = recordOf(randomProduct(kProducts));
        // The category and reference are built while the timer is paused, so the sample covers the
        // addToCart call and not these conversions.
        const QVariant category(r.categoryId);
        const CartProductRef ref{r.productId, r.name};
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const AddToCartResult added =
            QCoro::waitFor(road.addToCart(category, ref, r.variationId, nullptr, {}));
        samples.push_back(msSince(t0));
        if (!added.ok()) {
            state.SkipWithError(added.message().toUtf8().constData());
            break;
        }
    }
}

// The fixed iteration count also stops the library from making trial runs to choose one, whose
// samples would land in the same vectors.
BENCHMARK(BM_QsrTap)->Arg(0)->Arg(50)->Arg(200)->Iterations(kSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChargeAlone)->Arg(0)->Arg(50)->Arg(200)->Iterations(kSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddToCartAlone)
    ->Arg(0)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(kSamples)
    ->Unit(benchmark::kMillisecond);

void report()
{
    std::printf("\nquick-service tap (goal: median <= 10 ms, p95 <= 30 ms)\n");
    std::printf("lines  tap median  tap p95   charge median  charge p95  addToCart median  addToCart p95\n");
    // These sizes must match the Arg values registered above, because they are the keys the
    // samples are stored under.
    for (int size : {0, 50, 200}) {
        std::printf("%5d  %8.3f ms  %6.3f ms  %9.3f ms  %8.3f ms  %12.3f ms  %10.3f ms\n", size,
                    percentile(g_tapMs[size], 0.5), percentile(g_tapMs[size], 0.95),
                    percentile(g_chargeMs[size], 0.5), percentile(g_chargeMs[size], 0.95),
                    percentile(g_addMs[size], 0.5), percentile(g_addMs[size], 0.95));
    }
    std::printf("tap / addToCart (median):");
    for (int size : {0, 50, 200}) {
        const double add = percentile(g_addMs[size], 0.5);
        // Medians of 6 ms for the tap and 4 ms for addToCart print as 1.50; without a positive
        // addToCart median the ratio prints as 0.00 instead of dividing by zero.
        std::printf("  %d lines %.2f", size, add > 0 ? percentile(g_tapMs[size], 0.5) / add : 0.0);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (!benchshop::prepare(g_home, kProducts)) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report();
    return 0;
}
