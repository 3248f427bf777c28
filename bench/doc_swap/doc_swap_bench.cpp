// Switching between open sales documents: five open documents of 200 lines each, on the durable
// preference file and the drafts file. 200 swaps between two of them and 200 header changes with
// their scheduled saves are timed, beside the same work done raw: the two drafts writes of a swap
// in raw sqlite3 (same pragmas) plus one raw write of the preference keys a swap rewrites. A 10 ms
// timer on the UI thread records its longest wait. Goals: swap median <= 100 ms, within 3x of the
// raw side, no UI wait over 50 ms. The ratio is printed last.
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/sqlite_preference_store.h"
#include "retail/sales/draft_store.h"
#include "retail/sales/retail_checkout.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLines = 200;
constexpr int kSwaps = 200;
constexpr int kHeaderChanges = 200;

double percentileOf(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The longest wait of a 10 ms timer while the work runs.
struct UiWaits {
    QTimer tick;
    QElapsedTimer since;
    double longest = 0;
    bool started = false;
    UiWaits()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            if (started) {
                longest = std::max(longest, double(since.nsecsElapsed()) / 1e6 - 10.0);
            }
            started = true;
            since.restart();
        });
        tick.start();
    }
};

// A document of 200 lines in the live cart: the legacy list and its per-line keys.
void fillLiveCart(PreferenceStore& prefs, int doc)
{
    QString products = QStringLiteral("[");
    for (int i = 1; i <= kLines; ++i) {
        const int serial = doc * 1000 + i;
        if (i > 1) {
            products += QLatin1Char(',');
        }
        products += QStringLiteral(R"({"product_sr_no":"%1","product_name":"Product %1 of document %2","unit_price":"%3","quantity":"2"})")
                        .arg(serial)
                        .arg(doc)
                        .arg(1.25 * i);
        (void)prefs.setString(QString::number(serial), QStringLiteral("line %1").arg(serial));
        (void)prefs.setDouble(QString::number(serial) + QStringLiteral("price"), 1.25 * i);
    }
    products += QLatin1Char(']');
    QCoro::waitFor(prefs.setString(QStringLiteral("products"), products));
    QCoro::waitFor(prefs.setString(QStringLiteral("total"), QString::number(250 * doc)));
    QCoro::waitFor(prefs.setString(QStringLiteral("customer_id"), QString::number(doc)));
}

struct RawSide {
    sqlite3* drafts = nullptr;
    sqlite3* prefs = nullptr;
    sqlite3_stmt* insertDraft = nullptr;
    sqlite3_stmt* insertPref = nullptr;

    explicit RawSide(const QString& folder)
    {
        sqlite3_open(QFile::encodeName(QDir(folder).filePath("raw_drafts.sqlite")).constData(), &drafts);
        sqlite3_open(QFile::encodeName(QDir(folder).filePath("raw_prefs.sqlite")).constData(), &prefs);
        for (sqlite3* db : {drafts, prefs}) {
            sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "PRAGMA busy_timeout=10000", nullptr, nullptr, nullptr);
        }
        sqlite3_exec(drafts,
                     "CREATE TABLE IF NOT EXISTS edit_invoices (bid INTEGER NOT NULL, slot TEXT NOT NULL, "
                     "invoice_id TEXT, invoice_no TEXT, is_live INTEGER NOT NULL DEFAULT 0, payload TEXT NOT NULL, "
                     "updated_at INTEGER NOT NULL, PRIMARY KEY (bid, slot))",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(prefs, "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, value TEXT)", nullptr,
                     nullptr, nullptr);
        sqlite3_prepare_v2(drafts,
                           "INSERT OR REPLACE INTO edit_invoices VALUES (1, ?, NULL, NULL, ?, ?, 0)", -1,
                           &insertDraft, nullptr);
        sqlite3_prepare_v2(prefs, "INSERT OR REPLACE INTO prefs VALUES (?, ?)", -1, &insertPref, nullptr);
    }
    ~RawSide()
    {
        sqlite3_finalize(insertDraft);
        sqlite3_finalize(insertPref);
        sqlite3_close(drafts);
        sqlite3_close(prefs);
    }
    void writeDrafts(const QList<QByteArray>& payloads)
    {
        sqlite3_exec(drafts, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        int n = 0;
        for (const QByteArray& p : payloads) {
            const QByteArray slot = QByteArray("slot") + QByteArray::number(n);
            sqlite3_bind_text(insertDraft, 1, slot.constData(), int(slot.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(insertDraft, 2, n++ == 0 ? 1 : 0);
            sqlite3_bind_text(insertDraft, 3, p.constData(), int(p.size()), SQLITE_TRANSIENT);
            sqlite3_step(insertDraft);
            sqlite3_reset(insertDraft);
        }
        sqlite3_exec(drafts, "COMMIT", nullptr, nullptr, nullptr);
    }
    void writePrefs(const QList<std::pair<QByteArray, QByteArray>>& values)
    {
        sqlite3_exec(prefs, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const auto& v : values) {
            sqlite3_bind_text(insertPref, 1, v.first.constData(), int(v.first.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insertPref, 2, v.second.constData(), int(v.second.size()), SQLITE_TRANSIENT);
            sqlite3_step(insertPref);
            sqlite3_reset(insertPref);
        }
        sqlite3_exec(prefs, "COMMIT", nullptr, nullptr, nullptr);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    PlatformServices& services = platform::registry();
    services.preferences = std::make_shared<SqlitePreferenceStore>(QDir(home.path()).filePath("prefs.sqlite"));
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(home.path());
    PreferenceStore& prefs = platform::preferences();
    QCoro::waitFor(prefs.setInt(QStringLiteral("bid"), 1));

    const QStringList keys = {RetailCheckout::kNewInvoice, RetailCheckout::kNewEstimate,
                              RetailCheckout::kNewSalesOrder, RetailCheckout::editSlotKey(QStringLiteral("1")),
                              RetailCheckout::editSlotKey(QStringLiteral("2"))};
    for (int doc = 0; doc < keys.size(); ++doc) {
        QCoro::waitFor(RetailCheckout::useSlot(keys.at(doc)));
        fillLiveCart(prefs, doc + 1);
    }

    // Swaps between two documents, each followed by a header change and its save.
    std::vector<double> swaps;
    std::vector<double> headerSaves;
    double uiWait = 0;
    {
        UiWaits waits;
        for (int i = 0; i < kSwaps; ++i) {
            RetailCheckout& target = RetailCheckout::slot(keys.at(i % 2));
            auto t0 = std::chrono::steady_clock::now();
            QCoro::waitFor(target.activate());
            swaps.push_back(msSince(t0));
            if (i < kHeaderChanges) {
                t0 = std::chrono::steady_clock::now();
                QCoro::waitFor(prefs.setString(QStringLiteral("doc_sale_note"), QStringLiteral("note %1").arg(i)));
                RetailCheckout::scheduleSave();
                // The save starts on the next turn and posts its write to the drafts file's
                // thread; a read of a business with nothing stored queues behind that write.
                QCoreApplication::processEvents();
                QCoro::waitFor(DraftStore::read(999));
                headerSaves.push_back(msSince(t0));
            }
        }
        uiWait = waits.longest;
    }

    // The raw side: the same two drafts writes and one write of the keys a swap rewrites.
    std::vector<double> raw;
    {
        QList<QByteArray> payloads;
        QList<std::pair<QByteArray, QByteArray>> cartValues;
        const OrderedJson cart = RetailCheckout::captureCart(prefs);
        for (int doc = 0; doc < keys.size(); ++doc) {
            payloads << RetailCheckout::slot(keys.at(doc))._payloadFor(prefs).toJson().toUtf8();
        }
        for (const auto& m : cart.members()) {
            cartValues.append({m.first.toUtf8(), m.second.toJson().toUtf8()});
        }
        RawSide side(home.path());
        for (int i = 0; i < kSwaps; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            side.writeDrafts(payloads);
            side.writePrefs(cartValues);
            side.writeDrafts(payloads);
            raw.push_back(msSince(t0));
            QCoreApplication::processEvents();
        }
    }

    const double swapMedian = percentileOf(swaps, 0.5);
    const double rawMedian = percentileOf(raw, 0.5);
    std::printf("5 documents of %d lines        median      p95\n", kLines);
    std::printf("swap (capture, 2 saves, put)  %7.2f ms  %7.2f ms\n", swapMedian, percentileOf(swaps, 0.95));
    std::printf("header change and its save    %7.2f ms  %7.2f ms\n", percentileOf(headerSaves, 0.5),
                percentileOf(headerSaves, 0.95));
    std::printf("raw: 2 drafts writes + prefs  %7.2f ms  %7.2f ms\n", rawMedian, percentileOf(raw, 0.95));
    std::printf("longest UI wait = %.2f ms (goal <= 50); swap median goal <= 100 ms\n", uiWait);
    std::printf("ratio swap median / raw median = %.2f (goal <= 3)\n", rawMedian > 0 ? swapMedian / rawMedian : 0.0);
    RetailCheckout::resetRegistry();
    platform::resetRegistry();
    return 0;
}
