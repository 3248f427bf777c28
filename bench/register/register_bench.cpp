// The register's product search typed key by key over 200,000 products: the containment query
// (every key scans the table) against the trigram index kept by triggers. Each keystroke of a
// few typed words is one sample; p50, p95 and each query's plan are printed. Goal: p95 <= 5 ms
// per keystroke through the index. The card tap half (card_tap_bench.cpp) runs first and
// prints its table last.
#include "card_tap.h"
#include "tab/product_suggestions.h"

#include <QApplication>

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kProducts = 200'000;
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

sqlite3* g_db = nullptr;

void exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(g_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error);
        sqlite3_free(error);
        std::exit(1);
    }
}

void build(const std::string& path)
{
    sqlite3_open(path.c_str(), &g_db);
    exec("PRAGMA journal_mode=WAL");
    exec("CREATE TABLE products (id INTEGER PRIMARY KEY, business_id INTEGER, sku TEXT, name "
         "TEXT, type TEXT, category_id INTEGER)");
    exec("CREATE TABLE variations (id INTEGER PRIMARY KEY, product_id INTEGER, "
         "default_sell_price TEXT)");
    exec("CREATE INDEX variations_product ON variations(product_id)");
    exec("CREATE TABLE variation_location_details (id INTEGER PRIMARY KEY, product_id INTEGER, "
         "qty_available TEXT)");
    exec("CREATE INDEX vld_product ON variation_location_details(product_id)");
    exec("BEGIN");
    sqlite3_stmt* p = nullptr;
    sqlite3_stmt* v = nullptr;
    sqlite3_prepare_v2(g_db, "INSERT INTO products VALUES (?, 1, ?, ?, 'single', ?)", -1, &p, nullptr);
    sqlite3_prepare_v2(g_db, "INSERT INTO variations (product_id, default_sell_price) VALUES (?, ?)",
                       -1, &v, nullptr);
    for (int i = 1; i <= kProducts; ++i) {
        const std::string name = word(static_cast<long long>(i) * 7919 % 27000) + " " + word(static_cast<long long>(i) * 104729 % 27000) + " " +
                                 std::to_string(i);
        const std::string sku = "SKU" + std::to_string(1000000 + i);
        sqlite3_bind_int(p, 1, i);
        sqlite3_bind_text(p, 2, sku.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(p, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(p, 4, i % 20);
        sqlite3_step(p);
        sqlite3_reset(p);
        sqlite3_bind_int(v, 1, i);
        sqlite3_bind_text(v, 2, "4.50", -1, SQLITE_STATIC);
        sqlite3_step(v);
        sqlite3_reset(v);
    }
    sqlite3_finalize(p);
    sqlite3_finalize(v);
    exec("COMMIT");
}

void makeIndex()
{
    // The same statements the register runs once per company file.
    exec("CREATE VIRTUAL TABLE IF NOT EXISTS product_search USING fts5(name, sku, tokenize = "
         "'trigram')");
    exec("INSERT INTO product_search(rowid, name, sku) SELECT id, name, CAST(sku AS TEXT) FROM "
         "products");
}

int runQuery(const QString& sql, const std::string& text, bool indexed)
{
    sqlite3_stmt* s = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_prepare_v2(g_db, utf8.constData(), -1, &s, nullptr);
    const std::string pattern = "%" + text + "%";
    int at = 1;
    sqlite3_bind_int(s, at++, 1);
    if (indexed) {
        const std::string phrase = "\"" + text + "\"";
        sqlite3_bind_text(s, at++, phrase.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_text(s, at++, pattern.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, at++, pattern.c_str(), -1, SQLITE_TRANSIENT);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        ++rows;
    }
    sqlite3_finalize(s);
    return rows;
}

void printPlan(const char* label, const QString& sql, bool indexed)
{
    const QByteArray utf8 = (QStringLiteral("EXPLAIN QUERY PLAN ") + sql).toUtf8();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(g_db, utf8.constData(), -1, &s, nullptr);
    for (int i = 1; i <= (indexed ? 4 : 3); ++i) {
        sqlite3_bind_text(s, i, i == 2 && indexed ? "\"lat\"" : "%lat%", -1, SQLITE_STATIC);
    }
    std::printf("plan of %s:\n", label);
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
    }
    sqlite3_finalize(s);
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

void report(const char* label, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s keystrokes %3zu  p50 %7.3f ms  p95 %7.3f ms\n", label, ms.size(),
                ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
}

void BM_SuggestionPerKeystroke(benchmark::State& state)
{
    const bool indexed = state.range(0) == 1;
    const QString sql = indexed ? register_search::CustomerApi::indexedSql()
                                : register_search::CustomerApi::likeSql();
    std::vector<double> ms;
    for (auto _ : state) {
        for (const std::string& text : keystrokes()) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(runQuery(sql, text, indexed));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                             .count());
        }
    }
    report(indexed ? "trigram index" : "containment scan", ms);
}
BENCHMARK(BM_SuggestionPerKeystroke)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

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
    QTemporaryDir dir;
    build(dir.filePath(QStringLiteral("search.sqlite")).toStdString());
    makeIndex();
    printPlan("the containment query", register_search::CustomerApi::likeSql(), false);
    printPlan("the indexed query", register_search::CustomerApi::indexedSql(), true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close(g_db);
    cardtap::report();
    return 0;
}
