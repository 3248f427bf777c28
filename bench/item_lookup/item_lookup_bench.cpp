// The item lookup over 200,000 variations: ten names typed key by key, each keystroke timed
// through _ItemLookup::_search (as the dialog runs it) and through the same query prepared once
// on raw sqlite3 over the same file (same rows, same order). Goal: p95 <= 20 ms per keystroke.
// The p95s and their ratio come last.
#include "../support/bench_platform.h"
#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/quick_keys.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Fills a temporary database with generated products and variations, then replays the same growing
// name prefixes through two paths, one after the other. The first path awaits the lookup object's
// search; the second opens the same file read-only and runs the statement that the lookup's static
// query function returns. Both collect one time per keystroke, and a keystroke without rows ends
// the run with exit code 1. The database must be filled before its path is taken and the raw
// connection opened.
constexpr int kProducts = 50'000;
constexpr int kPerProduct = 4; // 200,000 variations

const char* const kWords[] = {"apple", "bamboo", "cedar", "delta", "ember", "falcon", "garnet",
                              "harbor", "indigo", "juniper", "kettle", "lantern", "marble", "nectar"};

// Takes the vector by value because it sorts it. The index is rounded down, so 200 samples give
// index 190, the 191st smallest, and it stays below the size for any non-empty input.
double p95(std::vector<double> v)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(v.size() * 95 / 100)];
}

// The two words repeat after 196 products, but the number keeps each name unique. Product 7 is
// "harbor apple 7" and product 4118 is "cedar apple 4118".
QString productName(int i)
{
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(kWords[i % 14]), QLatin1String(kWords[(i / 14) % 14]))
        .arg(i);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    benchplatform::useOwnHome(home.path());
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));

    LocalDB db;
    QList<DbStatement> rows;
    // One product row plus four variation rows for each product: 250,000 statements.
    rows.reserve(kProducts * (kPerProduct + 1));
    for (int p = 0; p < kProducts; ++p) {
        rows.append({QStringLiteral("INSERT INTO products (id, business_id, name) VALUES (?, 1, ?)"),
                     {p + 1, productName(p)}});
        for (int v = 0; v < kPerProduct; ++v) {
            // Gives consecutive ids from 1 to 200,000 without gaps; p = 1 and v = 2 give 7.
            const int id = p * kPerProduct + v + 1;
            rows.append({QStringLiteral("INSERT INTO variations (id, product_id, name, sub_sku, "
                                        "sell_price_inc_tax) VALUES (?, ?, ?, ?, ?)"),
                         {id, p + 1, QStringLiteral("Size %1").arg(v), QStringLiteral("SK-%1").arg(id),
                          (id % 97) + 0.5}});
        }
    }
    const DbResult<int> filled = QCoro::waitFor(db.insertBatch(rows));
    // A nonzero value counts as failure as well as the flag, so timing never starts on a partly
    // filled catalogue.
    if (filled.failed || filled.value != 0) {
        std::fprintf(stderr, "filling failed: %s\n", qPrintable(filled.error));
        return 1;
    }
    const auto handle = QCoro::waitFor(db.getDB());
    const QString file = handle.value ? handle.value->path : QString();

    // The typed texts: ten names, key by key.
    QStringList keystrokes;
    // The largest number used is 9 * 4111 + 7 = 37,006, below the product count, so every typed
    // name exists and each of its prefixes has something to match.
    for (int n = 0; n < 10; ++n) {
        const QString name = productName(n * 4111 + 7);
        for (int k = 1; k <= name.size(); ++k) {
            keystrokes << name.left(k);
        }
    }

    std::vector<double> facadeMs;
    // One object serves all keystrokes, so whatever it holds from one search is there for the
    // next.
    _ItemLookup lookup;
    for (const QString& text : keystrokes) {
        const auto t0 = std::chrono::steady_clock::now();
        QCoro::waitFor(lookup._search(text));
        // The time is taken before the results are checked, which keeps the check out of the
        // measurement.
        facadeMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (lookup.results().isEmpty()) {
            std::fprintf(stderr, "no rows for %s\n", qPrintable(text));
            return 1;
        }
    }

    // The same query on raw sqlite3, prepared once per statement text.
    sqlite3* raw = nullptr;
    if (file.isEmpty() || sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open the database file %s\n", qPrintable(file));
        return 1;
    }
    std::vector<double> rawMs;
    for (const QString& text : keystrokes) {
        // The statement is built before the clock starts. The text is trimmed because some
        // prefixes end in the space between words, and 1 is the business id used for the rows and
        // the "bid" preference.
        const auto [sql, args] = _ItemLookup::query(text.trimmed(), 1);
        const auto t0 = std::chrono::steady_clock::now();
        sqlite3_stmt* stmt = nullptr;
        // Preparing lies inside the timed span, as do binding, stepping and finalizing. If it
        // fails, the statement stays null, stepping returns no row, and the keystroke is reported
        // below as having no rows.
        sqlite3_prepare_v2(raw, sql.toUtf8().constData(), -1, &stmt, nullptr);
        for (int i = 0; i < args.size(); ++i) {
            if (args[i].typeId() == QMetaType::QString) {
                const QByteArray b = args[i].toString().toUtf8();
                // SQLite numbers parameters from 1, hence i + 1. It must copy the text, because
                // the byte array is destroyed at the end of this block, before the statement is
                // stepped.
                sqlite3_bind_text(stmt, i + 1, b.constData(), b.size(), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(stmt, i + 1, args[i].toLongLong());
            }
        }
        int n = 0;
        // Rows are only stepped and counted; no column value is read.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++n;
        }
        sqlite3_finalize(stmt);
        rawMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (n == 0) {
            std::fprintf(stderr, "raw: no rows for %s\n", qPrintable(text));
            return 1;
        }
    }
    // Every statement has been finalized by now; sqlite3_close would refuse to close with one
    // still open.
    sqlite3_close(raw);

    const double f = p95(facadeMs);
    const double r = p95(rawMs);
    std::printf("keystrokes: %zu over %d variations\n", facadeMs.size(), kProducts * kPerProduct);
    std::printf("p95 _search: %.2f ms, p95 raw prepared query: %.2f ms (goal: _search <= 20 ms)\n", f, r);
    std::printf("ratio p95 _search / raw: %.2f\n", r > 0 ? f / r : 0.0);
    return 0;
}
