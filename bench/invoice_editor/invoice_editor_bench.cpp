// The sales editor's catalogue over 200,000 variations stocked in 3 locations, one run:
// `loadCatalog` against the same rows read by a raw prepared query without the stock sums, then
// ten names typed key by key, each keystroke ranked as the editor does (`CatalogSearch`, which
// narrows the last answer while the text grows) against a plain lower-case substring scan of the
// same rows (both over the search texts the load prepares); `rankCatalogMatches` afresh on every
// keystroke is shown too, and must give the same rows. Goals: load within 3 x raw; p95 per
// keystroke <= 20 ms and within 4 x the plain scan. The ratios come last.
#include "../support/bench_platform.h"
#include "../support/sample_stats.h"
#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/invoice_catalog.h"

#include <QApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int kProducts = 50'000;
constexpr int kPerProduct = 4; // 200,000 variations
constexpr int kLocations = 3;

const char* const kWords[] = {"apple", "bamboo", "cedar", "delta", "ember", "falcon", "garnet",
                              "harbor", "indigo", "juniper", "kettle", "lantern", "marble", "nectar"};

QString productName(int i)
{
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(kWords[i % 14]), QLatin1String(kWords[(i / 14) % 14]))
        .arg(i);
}

bool fill()
{
    LocalDB db;
    QList<DbStatement> rows;
    rows.reserve(kProducts * (1 + kPerProduct * (1 + kLocations)));
    for (int p = 0; p < kProducts; ++p) {
        rows.append({QStringLiteral("INSERT INTO products (id, business_id, name, tax, not_for_selling)"
                                    " VALUES (?, 1, ?, 1, 0)"),
                     {p + 1, productName(p)}});
        for (int v = 0; v < kPerProduct; ++v) {
            const int id = p * kPerProduct + v + 1;
            rows.append({QStringLiteral("INSERT INTO variations (id, product_id, name, sub_sku,"
                                        " default_sell_price, default_purchase_price)"
                                        " VALUES (?, ?, ?, ?, ?, ?)"),
                         {id, p + 1, QStringLiteral("Size %1").arg(v), QStringLiteral("SK-%1").arg(id),
                          (id % 97) + 0.5, (id % 50) + 0.25}});
            for (int l = 1; l <= kLocations; ++l) {
                rows.append({QStringLiteral("INSERT INTO variation_location_details (product_id,"
                                            " variation_id, location_id, qty_available)"
                                            " VALUES (?, ?, ?, ?)"),
                             {p + 1, id, l, QString::number((id + l) % 13)}});
            }
        }
    }
    rows.append({QStringLiteral("INSERT INTO tax_rates (id, business_id, name, amount) VALUES (1, 1, 'VAT', 5)"), {}});
    const DbResult<int> filled = QCoro::waitFor(db.insertBatch(rows));
    if (filled.failed || filled.value != 0) {
        std::fprintf(stderr, "filling failed: %s\n", qPrintable(filled.error));
        return false;
    }
    return true;
}

// The catalogue's rows without the stock sums, stepped on raw sqlite3 with every column read.
double rawLoadMs(const QString& file, int* count)
{
    // Drop the stock columns and the join of the stock sums.
    QString sql = invoice_catalog::catalogSql();
    const QString columns = QStringLiteral(", ifnull(s.qty_all, 0) AS qty_all, ifnull(s.qty_here, 0) AS qty_here");
    const qsizetype from = sql.indexOf(QStringLiteral(" LEFT JOIN (SELECT d.variation_id"));
    const qsizetype to = sql.indexOf(QStringLiteral(" WHERE p.business_id"));
    if (!sql.contains(columns) || from < 0 || to < from) {
        std::fprintf(stderr, "the catalogue query changed shape; the raw query needs updating\n");
        return -1;
    }
    sql = sql.left(from) + sql.mid(to);
    sql.remove(columns);
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        return -1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(raw, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "raw prepare failed: %s\n", sqlite3_errmsg(raw));
        sqlite3_close(raw);
        return -1;
    }
    sqlite3_bind_int64(stmt, 1, 1);
    int n = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            sqlite3_column_text(stmt, c);
        }
        ++n;
    }
    sqlite3_finalize(stmt);
    const double ms = benchstats::msSince(t0);
    sqlite3_close(raw);
    *count = n;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    benchplatform::useOwnHome(home.path());
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("location_id"), 2));
    if (!fill()) {
        return 1;
    }
    LocalDB db;
    const auto handle = QCoro::waitFor(db.getDB());
    const QString file = handle.value ? handle.value->path : QString();

    // One load each, the raw read first (both then find the file's pages in the cache).
    int rawRows = 0;
    const double raw = rawLoadMs(file, &rawRows);
    const auto t0 = std::chrono::steady_clock::now();
    const invoice_catalog::LoadResult loaded = QCoro::waitFor(invoice_catalog::loadCatalog());
    const double load = benchstats::msSince(t0);
    if (!loaded.catalog || raw < 0 || loaded.catalog->rows.size() != rawRows) {
        std::fprintf(stderr, "load failed: %s (%d raw rows)\n", qPrintable(loaded.error), rawRows);
        return 1;
    }
    const QList<invoice_catalog::Row>& rows = loaded.catalog->rows;
    const QList<invoice_catalog::SearchKey>& keys = loaded.catalog->keys;

    QStringList keystrokes;
    for (int n = 0; n < 10; ++n) {
        const QString name = productName(n * 4111 + 7);
        for (int k = 1; k <= name.size(); ++k) {
            keystrokes << name.left(k);
        }
    }

    std::vector<double> rankMs;
    std::vector<double> freshMs;
    invoice_catalog::CatalogSearch search;
    for (const QString& text : keystrokes) {
        const auto s0 = std::chrono::steady_clock::now();
        const QList<invoice_catalog::Row> hits = search.rank(rows, keys, text, true);
        rankMs.push_back(benchstats::msSince(s0));
        const auto f0 = std::chrono::steady_clock::now();
        const QList<invoice_catalog::Row> fresh = invoice_catalog::rankCatalogMatches(rows, keys, text, true);
        freshMs.push_back(benchstats::msSince(f0));
        if (hits.isEmpty()) {
            std::fprintf(stderr, "no matches for %s\n", qPrintable(text));
            return 1;
        }
        if (hits != fresh) {
            std::fprintf(stderr, "narrowed and fresh rankings differ for %s\n", qPrintable(text));
            return 1;
        }
    }
    // The plain scan: each row's lower-cased name, variation and SKU searched for the text,
    // the matching rows copied out.
    std::vector<double> scanMs;
    for (const QString& text : keystrokes) {
        const QString q = text.trimmed().toLower();
        const auto s0 = std::chrono::steady_clock::now();
        QList<invoice_catalog::Row> found;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys.at(i).haystack.text.contains(q)) {
                found.append(rows.at(i));
            }
        }
        const qsizetype hits = found.size();
        scanMs.push_back(benchstats::msSince(s0));
        if (hits == 0) {
            std::fprintf(stderr, "scan: no matches for %s\n", qPrintable(text));
            return 1;
        }
    }
    const double rankP95 = benchstats::percentile(rankMs, 0.95);
    const double scanP95 = benchstats::percentile(scanMs, 0.95);
    const double freshP95 = benchstats::percentile(freshMs, 0.95);
    std::printf("catalogue: %lld variations, %d locations each\n", static_cast<long long>(rows.size()),
                kLocations);
    std::printf("loadCatalog: %.1f ms, raw prepared query without stock sums: %.1f ms (goal: within 3x)\n",
                load, raw);
    std::printf("keystrokes: %zu; p95 CatalogSearch::rank: %.2f ms, p95 plain scan: %.2f ms"
                " (goal: <= 20 ms, within 4x); p95 rankCatalogMatches afresh: %.2f ms\n",
                rankMs.size(), rankP95, scanP95, freshP95);
    std::printf("ratio loadCatalog / raw: %.2f\n", raw > 0 ? load / raw : 0.0);
    std::printf("ratio rankCatalogMatches afresh / plain scan (p95): %.2f\n",
                scanP95 > 0 ? freshP95 / scanP95 : 0.0);
    std::printf("ratio CatalogSearch::rank / plain scan (p95): %.2f\n", scanP95 > 0 ? rankP95 / scanP95 : 0.0);
    return 0;
}
