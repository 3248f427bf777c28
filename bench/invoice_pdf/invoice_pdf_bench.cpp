// Invoice PDFs of 20- and 200-line sales through the invoice entry, in the professional, tax
// invoice and classic trade designs, and a print pack of three copies, against the books
// stand-in on loopback. The goal: the tenfold sale takes at most 12 times as long. Prints the
// best-of times with their page counts, then the four ratios last.
#include "../support/bench_platform.h"
#include "Local_db/local_db.h"
#include "books_backend/books_backend.h"
#include "helpers/secure_auth_helper.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/print/invoice_pdf.h"
#include "retail/qb/qb_prefs.h"
#include "retail/sales/invoice_print_pack.h"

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

// Each benchmark case builds one JSON sale in memory, switches the backend's invoice template, and
// times five builds by hand, keeping the fastest time and a page count in the global map. The main
// function must set up the home folder, backend, preferences, token and business rows before the
// benchmarks run, because the cases reach the backend through a global pointer. After the runs it
// reads the map again by the same kind and line numbers to print times and ratios. The enum values
// double as indexes into the two name arrays and as benchmark arguments, so their order must
// match.
enum Kind { professional = 0, taxInvoice = 1, classicTrade = 2, pack = 3 };
const char* const kKindNames[] = {"professional", "tax invoice", "classic trade", "pack of 3"};
// Indexed by Kind; the pack has no design of its own and reuses the professional one.
const char* const kDesignKeys[] = {"professional", "taxInvoice", "classicTrade", "professional"};

struct Best {
    // Starts at the largest double so that the first measured time always replaces it.
    double ms = std::numeric_limits<double>::max();
    int pages = 0;
};
QMap<QPair<int, int>, Best> g_best; // (kind, lines)
books::BooksBackend* g_backend = nullptr;

// Counts page objects by their type entry. The final character class rejects "/Pages", the page
// tree node, which would otherwise add to the count. Latin-1 maps every byte to one character, so
// binary streams in the PDF pass through the conversion.
int pagesOf(const QByteArray& pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(pdf).count(page));
}

// A sale of `lines` lines at 5 % GST, every fifth with a modifier, paid in part.
QJsonObject benchSale(int lines)
{
    QJsonArray rows;
    double subtotal = 0;
    for (int i = 0; i < lines; ++i) {
        const double qty = 1 + i % 4;
        const double price = 4.5 + i % 7;
        subtotal += qty * price;
        rows.append(QJsonObject{
            {"product", QJsonObject{{"name", QStringLiteral("Stoneware mug %1").arg(i)}}},
            {"quantity", QString::number(qty, 'f', 4)},
            {"unit_price", QString::number(price, 'f', 4)},
            {"unit_price_inc_tax", QString::number(price * 1.05, 'f', 4)},
            {"item_tax", QString::number(price * 0.05, 'f', 4)},
            {"tax_id", 3},
            {"sell_line_note", i % 6 ? QString() : QStringLiteral("Gift wrapped")}});
        // Modifier rows come on top of the requested lines and cost nothing, so the subtotal stays
        // right: 20 lines give 24 rows, 200 give 240.
        if (i % 5 == 0) {
            rows.append(QJsonObject{{"product", QJsonObject{{"name", "Lid"}}},
                                    {"children_type", "modifier"},
                                    {"quantity", "1"},
                                    {"unit_price", "0"}});
        }
    }
    const double total = subtotal * 1.05;
    return QJsonObject{
        {"invoice_no", QStringLiteral("INV-B%1").arg(lines)},
        {"transaction_date", "2026-03-05 10:00:00"},
        {"contact_name", "Acme Supplies Ltd"},
        {"final_total", QString::number(total, 'f', 2)},
        {"sell_lines", rows},
        {"payment_lines", QJsonArray{QJsonObject{{"method", "cash"},
                                                 {"amount", QString::number(total / 2, 'f', 2)}}}}};
}

void BM_Invoice(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const int lines = int(state.range(1));
    const QJsonObject sale = benchSale(lines);
    g_backend->setQbPreference(QStringLiteral("invoice_template"),
                               QString::fromLatin1(kDesignKeys[kind]));
    // Must follow the template change and precede the timed loop, since each case runs in the same
    // process as the one before it.
    QbPrefs::forget();
    const InvoicePackSettings three = InvoicePackSettings{}.copyWith(3, false, true);
    // The entry outlives this call, so a repeated run of the same case can only lower the stored
    // time.
    Best& best = g_best[{int(kind), lines}];
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QByteArray bytes;
        if (kind == pack) {
            // A pack that yields no value becomes empty bytes, which show up as 0 pages in the
            // printed table rather than stopping the run.
            bytes = QCoro::waitFor(buildInvoicePack(sale, QStringLiteral("1"), three))
                        .value_or(QByteArray());
        } else {
            bytes = QCoro::waitFor(invoice_pdf::buildInvoicePdfForTemplate(sale));
        }
        // The timer is read before the pages are counted, so the regular expression scan stays out
        // of this figure, though the library's own timing includes it.
        best.ms = std::min(best.ms, double(timer.nsecsElapsed()) / 1e6);
        best.pages = pagesOf(bytes);
        benchmark::DoNotOptimize(bytes.size());
    }
    state.counters["pages"] = best.pages;
}

// Four kinds times two sizes make eight cases, each with a fixed five iterations instead of a
// count chosen by the library.
BENCHMARK(BM_Invoice)
    ->ArgsProduct({{professional, taxInvoice, classicTrade, pack}, {20, 200}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to be set
    // first; no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    benchplatform::useOwnHome(home.path());
    platform::registry().networkInfo = std::make_shared<MemoryNetworkInfo>();

    // The books on loopback: the invoice business's rates and letterhead.
    books::BooksBackend backend;
    // The same string is registered with the backend and saved as the local token, and business 1
    // matches the "bid" preference below.
    const QString token = QStringLiteral("Bearer bench");
    backend.addCredential(token, {1});
    backend.setInvoiceTaxRates(true);
    // The port is known only once the backend has started, so the base URL is written afterwards.
    const quint16 port = backend.start();
    g_backend = &backend;
    QCoro::waitFor(platform::preferences().setString(
        QStringLiteral("books_base_url"),
        QStringLiteral("http://127.0.0.1:%1/connector/api/").arg(port)));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("location_id"), 1));
    QCoro::waitFor(SecureAuthHelper::saveToken(token));
    {
        LocalDB db;
        QCoro::waitFor(db.updateTable(
            QStringLiteral("INSERT INTO business (id, name, tax_label_1, tax_number_1) VALUES "
                           "(1, 'Northwind Market', 'GST', '123456789 RT0001')")));
        QCoro::waitFor(db.updateTable(
            QStringLiteral("INSERT INTO business_locations (id, business_id, name, city) VALUES "
                           "(1, 1, 'Northwind Market', 'Halifax')")));
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (int k = 0; k < 4; ++k) {
        for (int lines : {20, 200}) {
            const Best b = g_best.value({k, lines});
            std::printf("%-13s %4d lines: %8.1f ms, %3d pages\n", kKindNames[k], lines, b.ms,
                        b.pages);
        }
    }
    // Compares the best times of both sizes: 40 ms and 360 ms would print 9.00.
    for (int k = 0; k < 4; ++k) {
        const double a = g_best.value({k, 20}).ms;
        const double b = g_best.value({k, 200}).ms;
        std::printf("%-13s ratio x10 lines: %.2f (goal <= 12)\n", kKindNames[k],
                    a > 0 ? b / a : 0.0);
    }
    g_backend = nullptr;
    // Runs while the application, backend and temporary home still exist, as they are destroyed
    // only when main returns.
    platform::runResetHooks();
    return 0;
}
