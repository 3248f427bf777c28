// The database facade against raw sqlite3 on the same settings (WAL, synchronous NORMAL):
// 100,000 product rows through one LocalDB::insertBatch against one prepared statement in one
// transaction (goal within 1.3x), and 10,000 awaited point selects by id through
// LocalDB::getDataTable against a statement prepared once, bound, stepped and copied into the
// same row map (goal: facade median <= 50 us). The ratios come last.
#include "Local_db/local_db.h"
#include "build_info.h"
#include "database_helper/sqlite_connection.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// The row count is also the test for a filled table: both select benchmarks refill when COUNT(*)
// differs from it.
constexpr int kRows = 100'000;
constexpr int kSelects = 10'000;

// Used by both sides. rowArgs and the binds in rawInsertAll follow this column order, so a changed
// column has to be changed in all three.
const QString kInsertSql =
    QStringLiteral("INSERT INTO products (id, business_id, sku, name, type, unit_id, category_id, "
                   "tax_type, enable_stock) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kSelectSql = QStringLiteral("SELECT * FROM products WHERE id = ?");

// Filled once in main, so building the statements is not part of the facade's insert time.
QList<DbStatement> g_pairs;
QString g_rawPath;
// One sample per select, kept by hand because the library reports a mean over the iterations and
// the goal is set on the median.
std::vector<double> g_facadeSelectUs;
std::vector<double> g_rawSelectUs;

// Nine values for the nine placeholders. For i = 0 they hold id 1, "SKU-000001", "Product 1" and
// category 1; categories run from 1 to 50 and repeat. Ids from 1 to 100,000 are what the point
// selects count on.
QVariantList rowArgs(int i)
{
    return {i + 1,
            1,
            QStringLiteral("SKU-%1").arg(i + 1, 6, 10, QLatin1Char('0')),
            QStringLiteral("Product %1").arg(i + 1),
            QStringLiteral("single"),
            1,
            i % 50 + 1,
            QStringLiteral("exclusive"),
            1};
}

// Opened without the create flag, so a wrong path fails instead of making an empty database.
// Synchronous mode and busy timeout belong to the connection and must be set on each open. The
// caller closes the handle.
sqlite3* openRaw()
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_rawPath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=30000;",
                 nullptr, nullptr, nullptr);
    return db;
}

double microsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Works on a copy and gives 0 for no samples, as happens when a command-line filter leaves a
// benchmark out.
double median(std::vector<double> v)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_FacadeInsertBatch(benchmark::State& state)
{
    LocalDB db;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the table is outside the timing but needed on each repetition, since the same
        // ids are inserted again.
        QCoro::waitFor(db.emptyTable(QStringLiteral("DELETE FROM products")));
        state.ResumeTiming();
        const DbResult<int> r = QCoro::waitFor(db.insertBatch(g_pairs));
        // The batch counts as good only when the call succeeded and its value is 0.
        if (r.failed || r.value != 0) {
            state.SkipWithError("the batch failed");
            break;
        }
    }
}

// One prepared statement in one transaction, the values bound as the facade binds them.
bool rawInsertAll(sqlite3* db)
{
    // Takes the write lock at the start, so the loop does not have to upgrade from a read lock at
    // its first insert.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = kInsertSql.toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    bool ok = stmt != nullptr;
    for (int i = 0; i < kRows && ok; ++i) {
        const QByteArray sku = QStringLiteral("SKU-%1").arg(i + 1, 6, 10, QLatin1Char('0')).toUtf8();
        const QByteArray name = QStringLiteral("Product %1").arg(i + 1).toUtf8();
        sqlite3_bind_int64(stmt, 1, i + 1);
        sqlite3_bind_int64(stmt, 2, 1);
        // SQLite makes its own copy of these two, as the byte arrays are gone at the end of the
        // pass. The literals below live as long as the program and can be bound without a copy.
        sqlite3_bind_text(stmt, 3, sku.constData(), int(sku.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 5, "single", -1, SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 6, 1);
        sqlite3_bind_int64(stmt, 7, i % 50 + 1);
        sqlite3_bind_text(stmt, 8, "exclusive", -1, SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 9, 1);
        // An insert returns no rows, so DONE is the one good result; anything else ends the loop
        // and leads to the rollback.
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // A single commit covers all rows, which is what makes this comparable to one batch; after a
    // failure no row is kept.
    sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

void BM_RawInsert(benchmark::State& state)
{
    sqlite3* db = openRaw();
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM products", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        if (!rawInsertAll(db)) {
            state.SkipWithError("a raw insert failed");
            break;
        }
    }
    sqlite3_close(db);
}

// Fills the products table when an earlier benchmark has not (a filtered run).
QCoro::Task<bool> ensureRows(LocalDB& db)
{
    // The count is read through the facade, so it looks at the facade's own database, not at the
    // raw copy.
    const QString count = QStringLiteral("SELECT COUNT(*) AS n FROM products");
    const DbResult<DbRows> n = co_await db.getDataTable(count);
    if (!n.value.isEmpty() && n.value.first().value(QStringLiteral("n")).toInt() == kRows) {
        co_return true;
    }
    const QString empty = QStringLiteral("DELETE FROM products");
    const DbResult<DbNothing> emptied = co_await db.emptyTable(empty);
    const DbResult<int> filled = co_await db.insertBatch(g_pairs);
    // True only when both steps succeeded and the batch returned 0, the same test as in
    // BM_FacadeInsertBatch.
    co_return emptied.ok() && filled.ok() && filled.value == 0;
}

// One coroutine holds the whole loop, so each sample is an awaited call and does not include
// starting an event loop. The reference to the state stays valid because BM_FacadePointSelect
// blocks until this is done.
QCoro::Task<void> facadeSelects(benchmark::State& state)
{
    LocalDB db;
    const bool ready = co_await ensureRows(db);
    if (!ready) {
        state.SkipWithError("the products could not be written");
        co_return;
    }
    const QString sql = kSelectSql;
    int i = 0;
    for (auto _ : state) {
        // Ids start at 1 and would wrap after 100,000; the fixed 10,000 iterations read ids 1 to
        // 10,000, the same ones as the raw side.
        const QVariantList args{i++ % kRows + 1};
        const auto t0 = std::chrono::steady_clock::now();
        const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
        g_facadeSelectUs.push_back(microsSince(t0));
        if (r.value.size() != 1) {
            state.SkipWithError("a select found no row");
            break;
        }
    }
}

void BM_FacadePointSelect(benchmark::State& state)
{
    // The library may call this function more than once; samples of an earlier call must not mix
    // into the median.
    g_facadeSelectUs.clear();
    QCoro::waitFor(facadeSelects(state));
}

void BM_RawPointSelect(benchmark::State& state)
{
    g_rawSelectUs.clear();
    sqlite3* db = openRaw();
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM products", -1, &count, nullptr);
    // The raw table is normally filled by BM_RawInsert. A filtered run skips that, so the rows are
    // counted and written here, before anything is timed.
    const bool filled = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == kRows;
    sqlite3_finalize(count);
    if (!filled) {
        sqlite3_exec(db, "DELETE FROM products", nullptr, nullptr, nullptr);
        rawInsertAll(db);
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = kSelectSql.toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    int i = 0;
    for (auto _ : state) {
        // The span covers bind, step, copy and reset. The statement was prepared outside the loop,
        // so the raw side pays for parsing only once.
        const auto t0 = std::chrono::steady_clock::now();
        sqlite3_bind_int64(stmt, 1, i++ % kRows + 1);
        DbRows rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Builds the same kind of row map that the facade returns, so the difference between
            // the two is not just the cost of copying values.
            rows.append(SqliteConnection::readRow(stmt, SqliteConnection::BlobForm::ByteList));
        }
        sqlite3_reset(stmt);
        g_rawSelectUs.push_back(microsSince(t0));
        if (rows.size() != 1) {
            state.SkipWithError("a raw select found no row");
            break;
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The inserts are registered first and leave their tables full for the selects. One iteration is a
// whole batch of 100,000 rows, and three repetitions give the reporter three times to take a
// median from.
BENCHMARK(BM_RawInsert)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacadeInsertBatch)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
// Fixed iterations give both select benchmarks the same number of samples over the same ids.
BENCHMARK(BM_RawPointSelect)->Iterations(kSelects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FacadePointSelect)->Iterations(kSelects)->Unit(benchmark::kMicrosecond);

// Prints as usual and keeps each benchmark's median time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Repeated benchmarks also report mean, median and deviation as runs; those are
            // skipped so that only measured times enter the median.
            if (r.run_type == Run::RT_Iteration) {
                // The bare function name leaves out suffixes for iterations and repetitions, so
                // medianOf finds it by the plain name. Times are in each benchmark's own unit;
                // both inserts use milliseconds, so their ratio has none.
                times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
            }
        }
    }
    // An unknown name adds an empty entry to the map and gives 0, which the ratio lines in main
    // test for.
    double medianOf(const std::string& name) { return median(times[name]); }
    std::map<std::string, std::vector<double>> times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    PlatformServices& services = platform::registry();
    services.preferences = std::make_shared<MemoryPreferenceStore>();
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(home.path());
    services.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));

    g_rawPath = QDir(home.path()).filePath(QStringLiteral("raw.sqlite"));
    // The raw side works on its own copy of the reference database, so it has the products table
    // without creating it and never shares a file with the facade.
    if (!QFile::copy(QStringLiteral(KB_ASSETS_BUILD_DIR "/local_db/dirarizi.sqlite"), g_rawPath)) {
        std::fprintf(stderr, "cannot copy the reference database\n");
        return 1;
    }
    // A copy keeps the permissions of its source; if that is read-only, the raw connection could
    // not write.
    QFile(g_rawPath).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    g_pairs.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        g_pairs.append({kInsertSql, rowArgs(i)});
    }

    benchmark::Initialize(&argc, argv);
    // Passed by pointer and read after the run, so it has to outlive the benchmarks.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double facadeInsert = reporter.medianOf("BM_FacadeInsertBatch");
    const double rawInsert = reporter.medianOf("BM_RawInsert");
    const double facadeMedian = median(g_facadeSelectUs);
    const double rawMedian = median(g_rawSelectUs);
    std::printf("point select median: facade %.1f us, raw %.1f us (goal: facade <= 50 us)\n",
                facadeMedian, rawMedian);
    // A filtered-out raw benchmark has a median of 0; the ratio then prints as 0.00 instead of
    // dividing by zero.
    std::printf("ratio insert LocalDB.insertBatch / raw: %.2f (goal <= 1.30)\n",
                rawInsert > 0 ? facadeInsert / rawInsert : 0.0);
    std::printf("ratio point select median facade / raw: %.2f\n",
                rawMedian > 0 ? facadeMedian / rawMedian : 0.0);
    return 0;
}
