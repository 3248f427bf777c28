// Purchase orders and transfer slips laid out on the page flow: 50 and 500 lines each. The goal:
// the tenfold document takes at most 12 times as long. Prints the four best-of times with their
// page counts, then the two ratios last.
#include "../support/bench_platform.h"
#include "Local_db/local_db.h"
#include "platform/preference_store.h"
#include "retail/print/purchase_order_pdf.h"
#include "retail/print/transfer_slip_pdf.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>

namespace {

// The values serve as benchmark arguments, as keys in g_best and as indexes into the names array
// in main, so all three must keep this order.
enum Doc { order = 0, slip = 1 };

struct Best {
    // Starts at the largest double so that the first measured run replaces it.
    double ms = std::numeric_limits<double>::max();
    int pages = 0;
};
// Global because the benchmark functions return nothing: BM_Document fills it and main reads it
// once the library has finished.
QMap<QPair<int, int>, Best> g_best; // (document, lines)

// Counts page objects by searching the PDF bytes. The [^s] keeps out the "/Type /Pages" tree node,
// and \s* accepts the name with or without a space. Latin-1 maps every byte to one character, so
// binary streams pass through the conversion unharmed.
int pagesOf(const QByteArray& pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(pdf).count(page));
}

QJsonObject benchOrder(int lines)
{
    QJsonArray rows;
    for (int i = 0; i < lines; ++i) {
        // The remainders mix row shapes: every third row has no variation name, every fourth a
        // higher list cost and a discount. Row 4 has quantity 8, list cost 5.0, discount 2.0 and
        // total 36. Locations alternate between "2" and "3", which main inserts into the database.
        rows.append(QJsonObject{{"product_name", QStringLiteral("Stoneware mug %1").arg(i)},
                                {"variation_name", i % 3 ? QStringLiteral("Large") : QString()},
                                {"sku", QStringLiteral("MUG-%1").arg(i)},
                                {"qty", 4 + i % 9},
                                {"unit_cost", 4.5},
                                {"list_cost", i % 4 ? 4.5 : 5.0},
                                {"line_discount", i % 4 ? 0.0 : 2.0},
                                {"tax_name", "HST 15%"},
                                {"line_total", (4 + i % 9) * 4.5},
                                {"location_id", QString::number(2 + i % 2)}});
    }
    // The totals are fixed figures that do not depend on the number of rows.
    return QJsonObject{{"is_po", true},
                       {"ref_no", "PO-BENCH"},
                       {"date", "2026-03-05"},
                       {"status", "ordered"},
                       {"supplier", QJsonObject{{"company", "Acme Supplies Ltd"}}},
                       {"lines", rows},
                       {"totals", QJsonObject{{"subtotal", 1000}, {"tax", 150}, {"total", 1150}}}};
}

QList<TransferSlipLine> benchSlip(int lines)
{
    QList<TransferSlipLine> out;
    out.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        // Every fifth line carries a lot and the others none, so both cases are laid out. The
        // third value cycles from 1.5 to 7.5.
        out.append(
            {QStringLiteral("SKU-%1").arg(i), QStringLiteral("Demo item %1").arg(i), 1.5 + i % 7,
             i % 5 ? std::nullopt : std::optional<QString>(QStringLiteral("LOT-%1").arg(i))});
    }
    return out;
}

// The first argument picks the document, the second its line count. Both inputs are built before
// the loop, so their cost stays out of the times.
void BM_Document(benchmark::State& state)
{
    const Doc doc = Doc(state.range(0));
    const int lines = int(state.range(1));
    const QJsonObject po = benchOrder(lines);
    const QList<TransferSlipLine> slipLines = benchSlip(lines);
    // Creates the entry on first use. The reference stays valid because nothing else touches the
    // map during the loop.
    Best& best = g_best[{int(doc), lines}];
    for (auto _ : state) {
        // A separate timer is needed because the ratios use the fastest run, while the library
        // reports an average over the iterations.
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = doc == order
                                     ? QCoro::waitFor(purchase_order_pdf::buildPurchaseOrderPdf(po))
                                     : QCoro::waitFor(transfer_slip_pdf::buildTransferSlipPdf(
                                           QDateTime(QDate(2026, 3, 5), QTime(14, 7)), QString(),
                                           QStringLiteral("Main Warehouse"), slipLines, QString(),
                                           QStringLiteral("TR-BENCH"), QStringLiteral("In transit"),
                                           QString(), QStringLiteral("Spring Garden Store")));
        // The time is taken before pagesOf runs, so scanning the bytes does not count towards the
        // best time.
        best.ms = std::min(best.ms, double(timer.nsecsElapsed()) / 1e6);
        best.pages = pagesOf(bytes);
        benchmark::DoNotOptimize(bytes.size());
    }
    state.counters["pages"] = best.pages;
}

// The line counts must match the 50 and 500 that main looks up, or it would print an untouched
// Best. The fixed five iterations stop the library from choosing its own number.
BENCHMARK(BM_Document)
    ->Args({order, 50})
    ->Args({order, 500})
    ->Args({slip, 50})
    ->Args({slip, 500})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to precede the QGuiApplication constructor, which loads the platform plugin. The
    // offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    // Comes before the first use of preferences and LocalDB below.
    benchplatform::useOwnHome(home.path());
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("location_id"), 1));
    {
        // The inner block closes this LocalDB object's life before any benchmark starts.
        LocalDB db;
        const QString sql = QStringLiteral("INSERT INTO business_locations (id, business_id, name, "
                                           "city) VALUES (?, 1, ?, ?)");
        // Ids 2 and 3 are the locations the order lines refer to, and id 1 matches the location_id
        // preference set above.
        for (const QVariantList& row : {QVariantList{1, "Northwind Market", "Halifax"},
                                        QVariantList{2, "Main Warehouse", "Dartmouth"},
                                        QVariantList{3, "Spring Garden Store", "Halifax"}}) {
            QCoro::waitFor(db.updateTable(sql, row));
        }
    }

    // Takes the library's own flags out of argc and argv before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* names[] = {"purchase order", "transfer slip"};
    for (int d = 0; d < 2; ++d) {
        for (int lines : {50, 500}) {
            const Best b = g_best.value({d, lines});
            std::printf("%-14s %4d lines: %8.1f ms, %3d pages\n", names[d], lines, b.ms, b.pages);
        }
    }
    for (int d = 0; d < 2; ++d) {
        const double a = g_best.value({d, 50}).ms;
        const double b = g_best.value({d, 500}).ms;
        // The larger document's best time over the smaller's: 5 ms and 55 ms give 11.00, within
        // the goal. The check on a avoids dividing by zero.
        std::printf("%-14s ratio x10 lines: %.2f (goal <= 12)\n", names[d], a > 0 ? b / a : 0.0);
    }
    // Called while the application and the temporary home still exist.
    platform::runResetHooks();
    return 0;
}
