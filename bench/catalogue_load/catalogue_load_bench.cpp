// The product list's load over a catalogue of 100,000 products and 200,000 variations (the
// locations, the business options and the catalogue read into the list's rows), against the same
// SELECT run through raw sqlite3 into the same rows (a map of column name to value per row), in
// one run each. Goal: the load takes at most twice the raw read. Prints both times, then the
// ratio.
#include "../support/bench_platform.h"
#include "../support/cart_catalogue.h"
#include "../support/sqlite_rows.h"
#include "Local_db/local_db.h"
#include "build_info.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/inventory/product_list_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int kProducts = 100'000;

// The catalogue SELECT through sqlite3 alone, each row made into the map the list keeps.
qsizetype rawRead(const QString& path, double& ms)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    const QByteArray sql = productListCatalogueSql().toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_bind_int64(stmt, 1, 0);
    sqlite3_bind_int64(stmt, 2, 1);
    QList<QVariantMap> rows;
    const QStringList names = benchsqlite::columnNames(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        rows.append(benchsqlite::rowOf(stmt, names));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    ms = double(timer.nsecsElapsed()) / 1e6;
    return rows.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    benchplatform::useOwnHome(home.path());
    // The FBA fetch the load starts beside itself has no backend here and fails at once.
    platform::registry().networkInfo = std::make_shared<MemoryNetworkInfo>();
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    if (!QCoro::waitFor(benchcart::fillCatalogue(kProducts))) {
        std::fprintf(stderr, "cannot fill the catalogue\n");
        return 1;
    }
    const DbResult<std::optional<LocalDbHandle>> handle = QCoro::waitFor(LocalDB().getDB());
    if (!handle.value) {
        std::fprintf(stderr, "no database file\n");
        return 1;
    }

    _ProductListScreenState state;
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(state._load());
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    if (state.error) {
        std::fprintf(stderr, "the load failed: %s\n", qPrintable(*state.error));
        return 1;
    }
    double rawMs = 0;
    const qsizetype rawRows = rawRead(handle.value->path, rawMs);
    if (rawRows != state.rows.size()) {
        std::fprintf(stderr, "the raw read gave %lld rows, the load %lld\n", qint64(rawRows),
                     qint64(state.rows.size()));
        return 1;
    }
    std::printf("rows: %lld\n", qint64(rawRows));
    std::printf("product list load: %.1f ms\n", loadMs);
    std::printf("raw sqlite3 read:  %.1f ms\n", rawMs);
    std::printf("load / raw = %.2f (goal <= 2)\n", rawMs > 0 ? loadMs / rawMs : 0.0);
    return 0;
}
