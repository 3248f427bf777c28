// A tap on a product card of the register, timed on the register controller from the tap until
// both cart forms (the canonical cart and the legacy `products` list) hold the new line and
// getPaymentAmount has answered; beside it, addToCart alone. Carts of 0, 50 and 200 lines over
// bench/cart's catalogue of 100,000 products, restored before every sample. Goal at every size:
// median <= 10 ms, p95 <= 30 ms.
#include "card_tap.h"

#include "../support/bench_shop.h"
#include "../support/cart_catalogue.h"
#include "../support/sample_stats.h"
#include "build_info.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "functions/add_product_to_cart.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/sqlite_preference_store.h"
#include "tab/product_record.h"
#include "tab/register_controller.h"
#include "tab/register_selection.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace cardtap {

namespace {

constexpr int kProducts = 100'000;
constexpr int kSamples = 200;

// Held at namespace scope so that a directory placed here by prepare outlasts the benchmarks and
// is removed only at program exit.
std::unique_ptr<QTemporaryDir> g_home;
// Samples in milliseconds by cart size, filled by the two benchmarks and read by report once they
// have run.
std::map<int, std::vector<double>> g_tapMs, g_addMs;

using benchstats::msSince;
using benchstats::percentile;
using benchshop::randomProduct;
using benchshop::recordOf;
using benchshop::restore;

// Both forms of the cart hold `lines` lines.
bool bothFormsHold(int lines)
{
    const std::optional<CartState>& canonical = CartRuntime::currentState();
    const OrderedJson legacy = LegacyProductsStore::read();
    // The optional is tested before it is dereferenced, and the legacy value must be an array,
    // since an object with the same number of entries would also match on size.
    return canonical && canonical->lines.size() == lines && legacy.isArray() &&
           legacy.size() == lines;
}

// The timed span covers two awaited steps, the selection and then the payment amount, so a sample
// is the sum of both. Checking the two cart forms happens after the sample is taken and with the
// library's timer paused.
void BM_CardTap(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const CartState base = benchcart::cartOf(size);
    const std::shared_ptr<RegisterController> controller = RegisterController::create();
    std::vector<double>& samples = g_tapMs[size];
    for (auto _ : state) {
        state.PauseTiming();
        restore(base);
        // The list holds just this one product, which is why the selection below is always made at
        // index 0.
        controller->state().products = {recordOf(randomProduct(kProducts))};
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        QCoro::waitFor(register_selection::handleProductSelection(controller, nullptr, 0));
        const QString amount = QCoro::waitFor(controller->getPaymentAmount());
        samples.push_back(msSince(t0));
        state.PauseTiming();
        // Relies on the restore above: a cart of 200 must show 201 lines in both forms, and the
        // amount must not be an empty string.
        const bool held = bothFormsHold(size + 1) && !amount.isEmpty();
        state.ResumeTiming();
        if (!held) {
            state.SkipWithError("the tap did not reach both cart forms and the amount");
            break;
        }
    }
}

// The baseline beside the tap: the same restored cart and the same kind of random product, but
// straight through addToCart without the controller. Here the category and reference are built
// inside the timed call.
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
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const AddToCartResult added = QCoro::waitFor(road.addToCart(
            QVariant(r.categoryId), CartProductRef{r.productId, r.name}, r.variationId, nullptr, {}));
        samples.push_back(msSince(t0));
        if (!added.ok()) {
            // The temporary UTF-8 bytes live until the end of this statement, so the pointer stays
            // valid for the whole call.
            state.SkipWithError(added.message().toUtf8().constData());
            break;
        }
    }
}

// BENCHMARK registers through static objects at start-up, so the main in register_bench.cpp runs
// these without naming them. The fixed count gives exactly 200 iterations per size unless one
// fails and breaks off.
BENCHMARK(BM_CardTap)->Arg(0)->Arg(50)->Arg(200)->Iterations(kSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddToCartAlone)
    ->Arg(0)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(kSamples)
    ->Unit(benchmark::kMillisecond);

} // namespace

// Has to succeed before the benchmarks run, since they restore carts and pick products from this
// catalogue. The register benchmark adds its own company afterwards and sets the "bid" preference
// back to 1 when its searches are done.
bool prepare()
{
    return benchshop::prepare(g_home, kProducts);
}

void report()
{
    std::printf("\ncard tap (goal: median <= 10 ms, p95 <= 30 ms)\n");
    std::printf("lines  tap median  tap p95   addToCart median  addToCart p95\n");
    // The same sizes as the registered Arg values; a size missing here would be measured but not
    // printed.
    for (int size : {0, 50, 200}) {
        std::printf("%5d  %8.3f ms  %6.3f ms  %12.3f ms  %10.3f ms\n", size,
                    percentile(g_tapMs[size], 0.5), percentile(g_tapMs[size], 0.95),
                    percentile(g_addMs[size], 0.5), percentile(g_addMs[size], 0.95));
    }
}

} // namespace cardtap
