// The register's product search typed key by key over 200,000 products of the program's own
// company file (its schema, indexes and trigram index), each keystroke timed until the first
// page of suggestions is back from the database's engine thread, as the search field asks for
// it. Each keystroke of a few typed words is one sample; the road each text took, p50, p95 and
// each road's plan are printed. Goal: p95 <= 5 ms per keystroke. The card tap half
// (card_tap_bench.cpp) runs first and prints its table last.
#include "card_tap.h"

#include "../support/sample_stats.h"
#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/product_suggestions.h"

#include <QApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

namespace rs = register_search;

constexpr int kProducts = 200'000;
// The search's own company inside the card tap's file, so the card tap's catalogue stays apart.
constexpr int kBusiness = 2;
constexpr int kIterations = 5;

// Names are made of three syllables each, two words and a number, as varied as a large
// catalogue's; the typed texts are taken from names that exist.
const char* const kSyllables[] = {"ba", "ke", "lo", "mi", "nu", "ra", "so", "ti", "vo", "ze",
                                  "cha", "dri", "fen", "gol", "hux", "jor", "kal", "lem",
                                  "mor", "nix", "pel", "qua", "ros", "sul", "tam", "ulv",
                                  "ver", "wix", "yor", "zan"};
constexpr int kSyllableCount = 30;

std::string word(long long n)
{
    std::string w;
    for (int i = 0; i < 3; ++i) {
        w += kSyllables[n % kSyllableCount];
        n /= kSyllableCount;
    }
    w[0] = char(std::toupper(w[0]));
    return w;
}

std::string nameOf(long long i)
{
    return word(i * 7919 % 27000) + " " + word(i * 104729 % 27000) + " " + std::to_string(i);
}

// The products of the search's company: a code "SKU1000001" and up, one variation each, and a
// stock row for two in three.
bool fill()
{
    QList<DbStatement> rows;
    rows.append({QStringLiteral("INSERT INTO business (id, name, is_active) VALUES (?, 'Search', 1)"),
                 {kBusiness}});
    const QString product = QStringLiteral(
        "INSERT INTO products (id, business_id, sku, name, type, category_id) VALUES (?, ?, ?, ?, "
        "'single', ?)");
    const QString variation = QStringLiteral(
        "INSERT INTO variations (id, name, product_id, default_sell_price, deleted_at) VALUES (?, "
        "'DUMMY', ?, 4.5, 'null')");
    const QString stock = QStringLiteral(
        "INSERT INTO variation_location_details (product_id, variation_id, location_id, "
        "qty_available) VALUES (?, ?, 1, ?)");
    for (int i = 1; i <= kProducts; ++i) {
        const qint64 id = 1'000'000 + i;
        rows.append({product, {id, kBusiness, QStringLiteral("SKU%1").arg(1'000'000 + i),
                               QString::fromStdString(nameOf(i)), i % 20}});
        rows.append({variation, {id * 10, id}});
        if (i % 3 != 0) {
            rows.append({stock, {id, id * 10, QString::number(i % 37)}});
        }
    }
    LocalDB db;
    const DbResult<int> r = QCoro::waitFor(db.insertBatch(rows));
    return r.ok() && r.value == 0;
}

std::vector<std::string> keystrokes()
{
    std::vector<std::string> out;
    const std::vector<std::string> typedTexts{word(1234LL * 7919 % 27000) + " " + word(1234LL * 104729 % 27000),
                                              "SKU1054321", word(777LL * 7919 % 27000),
                                              word(42LL * 104729 % 27000) + " 42"};
    for (const std::string& t : typedTexts) {
        for (size_t n = 3; n <= t.size(); ++n) {
            out.push_back(t.substr(0, n));
        }
    }
    return out;
}

void printPlan(rs::SearchRoad road, int keyset)
{
    const QString sql = rs::CustomerApi::pageSql(road, keyset);
    const QVariantList args(sql.count(QLatin1Char('?')));
    LocalDB db;
    const DbResult<DbRows> plan =
        QCoro::waitFor(db.getDataTable(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, args));
    std::printf("plan of the %s road%s:\n", rs::roadName(road).toUtf8().constData(),
                keyset ? " (a later page)" : "");
    if (!plan.error.isEmpty()) {
        std::printf("  %s\n", plan.error.toUtf8().constData());
    }
    for (const DbRow& row : plan.value) {
        std::printf("  %s\n", row.value(QStringLiteral("detail")).toString().toUtf8().constData());
    }
}

struct Sample {
    std::vector<double> ms;
    std::vector<double> indexedMs; // the same first page by each road, forced
    std::vector<double> walkMs;
    rs::SearchRoad road = rs::SearchRoad::None;
    int rows = 0;
    bool more = false;
};
std::vector<double> g_all;
std::vector<double> g_allCpu; // the process's CPU time per keystroke (the engine's work)

// The CPU time of the whole process, in milliseconds: unlike the wall time it leaves out the
// time spent waiting for a core on a busy machine.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
std::map<std::string, Sample> g_byText;

void setBusiness(int business)
{
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), business));
}

void BM_SuggestionFirstPagePerKeystroke(benchmark::State& state)
{
    const std::vector<std::string> keys = keystrokes();
    setBusiness(kBusiness);
    // One untimed pass reads the file into the page cache, as a till's first searches do.
    for (const std::string& text : keys) {
        QCoro::waitFor(rs::CustomerApi::getUserSuggestion(QString::fromStdString(text)));
    }
    for (auto _ : state) {
        for (const std::string& text : keys) {
            const double cpu0 = processCpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            const rs::SuggestionPage page = QCoro::waitFor(
                rs::CustomerApi::getUserSuggestion(QString::fromStdString(text)));
            const double ms = benchstats::msSince(t0);
            g_allCpu.push_back(processCpuMs() - cpu0);
            if (!page.error.isEmpty() || page.rows.isEmpty()) {
                state.SkipWithError("a typed text found nothing");
                break;
            }
            g_all.push_back(ms);
            Sample& s = g_byText[text];
            s.ms.push_back(ms);
            s.road = page.road;
            s.rows = static_cast<int>(page.rows.size());
            s.more = page.more;
        }
    }
    setBusiness(1); // the card tap's shop
}
BENCHMARK(BM_SuggestionFirstPagePerKeystroke)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// The first page of every keystroke by the trigram index (all its candidates) and by the walk,
// whichever the search would choose: where the choice pays off.
void BM_SuggestionRoadsCompared(benchmark::State& state)
{
    setBusiness(kBusiness);
    for (auto _ : state) {
        for (const std::string& text : keystrokes()) {
            rs::SuggestionCursor first;
            first.text = QString::fromStdString(text);
            for (const rs::SearchRoad road : {rs::SearchRoad::Indexed, rs::SearchRoad::Walk}) {
                const auto t0 = std::chrono::steady_clock::now();
                const rs::SuggestionPage page = QCoro::waitFor(
                    rs::CustomerApi::fetchPage(first, rs::CustomerApi::kPageSize, road));
                const double ms = benchstats::msSince(t0);
                benchmark::DoNotOptimize(page.rows.size());
                Sample& s = g_byText[text];
                (road == rs::SearchRoad::Indexed ? s.indexedMs : s.walkMs).push_back(ms);
            }
        }
    }
    setBusiness(1);
}
BENCHMARK(BM_SuggestionRoadsCompared)->Iterations(3)->Unit(benchmark::kMillisecond);

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

void report()
{
    std::printf("\nproduct search, first page per keystroke over %d products (goal: p95 <= 5 ms)\n",
                kProducts);
    std::printf("%-22s %-14s %5s  %10s  %16s  %16s\n", "text", "road", "page", "median",
                "index (forced)", "walk (forced)");
    for (const std::string& text : keystrokes()) {
        const Sample& s = g_byText[text];
        std::printf("%-22s %-14s %4d%s  %7.3f ms  %13.3f ms  %13.3f ms\n", text.c_str(),
                    rs::roadName(s.road).toUtf8().constData(), s.rows, s.more ? "+" : " ",
                    benchstats::percentile(s.ms, 0.5), benchstats::percentile(s.indexedMs, 0.5),
                    benchstats::percentile(s.walkMs, 0.5));
    }
    std::printf("keystrokes %zu  p50 %.3f ms  p95 %.3f ms  max %.3f ms\n", g_all.size(),
                benchstats::percentile(g_all, 0.5), benchstats::percentile(g_all, 0.95),
                benchstats::percentile(g_all, 1.0));
    std::printf("process CPU time per keystroke  p50 %.3f ms  p95 %.3f ms (load average %.1f)\n",
                benchstats::percentile(g_allCpu, 0.5), benchstats::percentile(g_allCpu, 0.95),
                loadAverage());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (!cardtap::prepare()) {
        return 1;
    }
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the search catalogue\n");
        return 1;
    }
    const auto indexStart = std::chrono::steady_clock::now();
    if (!QCoro::waitFor(rs::CustomerApi::ensureIndex())) {
        std::fprintf(stderr, "the trigram index is not available\n");
        return 1;
    }
    const double indexMs = benchstats::msSince(indexStart);
    LocalDB db;
    const DbResult<DbRows> all =
        QCoro::waitFor(db.getDataTable(QStringLiteral("SELECT count(*) AS n FROM products")));
    std::printf("trigram index made over the file's %lld products in %.0f ms\n",
                all.value.isEmpty() ? 0LL : all.value.first().value(QStringLiteral("n")).toLongLong(),
                indexMs);
    for (const rs::SearchRoad road : {rs::SearchRoad::Exact, rs::SearchRoad::Indexed,
                                      rs::SearchRoad::Walk, rs::SearchRoad::Plain}) {
        printPlan(road, 0);
    }
    printPlan(rs::SearchRoad::Walk, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report();
    cardtap::report();
    return 0;
}
