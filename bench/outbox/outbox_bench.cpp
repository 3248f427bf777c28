// 2,000 awaited recordApproved with a 20-line cart on the outbox file, beside the same row written
// by raw sqlite3 (statement prepared once, a transaction per row, the same pragmas, the same
// folder). A 1 ms timer watches the UI thread meanwhile. Prints medians, p95 and the longest
// stall. Goals: median <= raw + 1 ms; no stall above 20 ms.
#include "cart/services/cart_runtime.h"
#include "functions/payment_outbox.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"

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

// Both loops use this count, so the medians and p95 figures rest on equally many samples.
constexpr int kRows = 2000;

// Takes the samples by value, so sorting leaves the caller's vector in measured order. The rank is
// p times the size, cut down to an integer: 2,000 samples at p = 0.5 read sorted index 1000. The
// clamp to the last index covers p = 1.0, which would otherwise read one past the end.
double percentileOf(std::vector<double> v, double p)
{
    // Must come before the clamp below: size() is unsigned, so size() - 1 on an empty vector would
    // wrap to a huge index.
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

CartState twentyLineCart()
{
    CartState s;
    for (int i = 1; i <= 20; ++i) {
        CartLine l;
        l.cartLineId = i;
        l.productId = 100 + i;
        l.variationId = 200 + i;
        l.productName = QStringLiteral("Product number %1 with a longer name").arg(i);
        l.quantity = 1 + i % 3;
        l.baseUnitPrice = 2.5 * i;
        l.effectiveUnitPrice = 2.5 * i;
        l.lineTotal = l.effectiveUnitPrice * l.quantity;
        s.lines << l;
    }
    return s;
}

// The longest gap between ticks of a 1 ms timer while the loop below runs.
struct Stalls {
    // The timeout handler captures this, so the object has to stay where it was built. Ticks are
    // delivered only while this thread processes events, which is why a blocked thread shows up as
    // one long gap.
    QTimer tick;
    QElapsedTimer since;
    double longest = 0;
    // False until the first tick, which has no earlier tick to measure from and only starts the
    // clock.
    bool started = false;
    Stalls()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            if (started) {
                // Nanoseconds to milliseconds. The figure is the whole gap, so a punctual tick
                // already counts about 1 ms.
                longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
            }
            started = true;
            since.restart();
        });
        tick.start();
    }
};

// The baseline: one connection and one prepared statement, both reused for every row.
struct RawWriter {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;

    explicit RawWriter(const QString& path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        // With WAL and synchronous FULL, each commit syncs the log to disk, so every row pays for
        // its own durability.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS payment_outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "req_id TEXT NOT NULL, amount TEXT, status TEXT NOT NULL, card_json TEXT, "
                     "print_json TEXT, cart_json TEXT, context_json TEXT, attempts INTEGER DEFAULT 0, "
                     "last_error TEXT, created_at TEXT NOT NULL, updated_at TEXT)",
                     nullptr, nullptr, nullptr);
        // Each insert also has to update this index, so it is part of the measured cost.
        sqlite3_exec(db,
                     "CREATE INDEX IF NOT EXISTS idx_outbox_status_created ON payment_outbox "
                     "(status, created_at)",
                     nullptr, nullptr, nullptr);
        // Prepared after the table is created, because SQLite resolves table and column names at
        // this point. The columns left out take their defaults: attempts becomes 0, last_error and
        // updated_at stay NULL.
        sqlite3_prepare_v2(db,
                           "INSERT INTO payment_outbox (req_id, amount, status, card_json, print_json, "
                           "cart_json, context_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
    }
    ~RawWriter()
    {
        // The statement goes first: sqlite3_close refuses to close a connection that still has an
        // unfinalized statement.
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    // Expects the eight values in the order of the insert's placeholders, since binding goes
    // purely by position.
    void write(const QList<QByteArray>& values)
    {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < values.size(); ++i) {
            // SQLite numbers parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it copy the
            // bytes, so the list need not outlive the call.
            sqlite3_bind_text(insert, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        // Without the reset, the next row's binds would be rejected as misuse. Old bindings
        // survive a reset, but each row overwrites all eight.
        sqlite3_reset(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Comes first because the timers and waitFor below depend on the application's event handling.
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    // The services are filled in before platform::preferences() and the outbox are first used
    // below.
    PlatformServices& services = platform::registry();
    services.preferences = std::make_shared<MemoryPreferenceStore>();
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(home.path());

    PreferenceStore& prefs = platform::preferences();
    // Each waitFor finishes its write before the next starts, so all settings are in place before
    // the first row. The bid, service type and invoice number are repeated in the hand-written
    // context JSON further down; change them together.
    QCoro::waitFor(prefs.setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(prefs.setInt(QStringLiteral("types_of_service_id"), 2));
    QCoro::waitFor(prefs.setString(QStringLiteral("terminal_id"), QStringLiteral("B3N")));
    QCoro::waitFor(prefs.setString(QStringLiteral("order_invoice_no"), QStringLiteral("BenchB3N0000001AB")));
    QCoro::waitFor(prefs.setString(QStringLiteral("Global_payment_data"),
                                   QStringLiteral(R"({"cardNum":"****4242","cardType":"VISA",)"
                                                  R"("approvalCode":"OK1","creditTransactionId":"1"})")));
    const CartState cart = twentyLineCart();
    // recordApproved takes no cart argument, so the cart is set here, ahead of the timed loop.
    CartRuntime::setCurrentState(cart);

    // The outbox's own file.
    std::vector<double> outbox;
    double outboxStall = 0;
    {
        // The block ends this timer before the raw part starts its own, so neither stall figure
        // includes the other's work.
        Stalls stalls;
        for (int i = 0; i < kRows; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            // waitFor runs an event loop while the coroutine is suspended, which lets the tick
            // timer fire during the wait. The ids run from 100000000 to 100001999, clear of the
            // raw loop's, which start at 200000000.
            QCoro::waitFor(PaymentOutbox::recordApproved(QStringLiteral("62.50"), false,
                                                         QStringLiteral("%1").arg(100000000 + i)));
            outbox.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        outboxStall = stalls.longest;
    }

    // The same row by raw sqlite3 in the same folder.
    std::vector<double> raw;
    double rawStall = 0;
    {
        // Cart and context are turned into bytes once, outside the loop, so the raw samples leave
        // out that cost.
        const QByteArray cartJson = cart.toMap().toJson().toUtf8();
        const QByteArray context =
            QByteArrayLiteral(R"({"customer_id":"1","location_id":null,"table_id":null,"types_of_service_id":2,)"
                              R"("method":null,"provider":"Global","split_leg":false,"discount_type":null,)"
                              R"("discount_amount":0.0,"rp_redeemed":null,"rp_redeemed_amount":0.0,"shipping":0.0,)"
                              R"("packing":0.0,"waiter_id":null,"cashier":"","invoice_no":"BenchB3N0000001AB","bid":1})");
        // Opened before Stalls is built, so creating the file and its schema counts neither as a
        // sample nor as a stall.
        RawWriter writer(QDir(platform::appFolders().support()).filePath(QStringLiteral("raw_outbox.sqlite")));
        Stalls stalls;
        for (int i = 0; i < kRows; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            // The preference read and the timestamp are arguments of the call, so they fall inside
            // the timed span. Dereferencing the card data relies on the key having been set at
            // startup.
            writer.write({QByteArray::number(200000000 + i), "62.50", "approved_unrecorded",
                          prefs.getString(QStringLiteral("Global_payment_data"))->toUtf8(), QByteArray(),
                          cartJson, context, PaymentOutbox::timestamp().toUtf8()});
            raw.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            // write() blocks this thread without running events, so the tick gets its chance here.
            // It follows the clock reading and adds nothing to the sample.
            QCoreApplication::processEvents();
        }
        rawStall = stalls.longest;
    }

    std::printf("%d rows, 20-line cart          median      p95        longest UI stall\n", kRows);
    std::printf("recordApproved (own thread)   %7.3f ms  %7.3f ms  %7.3f ms\n", percentileOf(outbox, 0.5),
                percentileOf(outbox, 0.95), outboxStall);
    std::printf("raw sqlite3 (UI thread)       %7.3f ms  %7.3f ms  %7.3f ms\n", percentileOf(raw, 0.5),
                percentileOf(raw, 0.95), rawStall);
    // A positive difference means recordApproved is slower: medians of 1.8 and 1.1 ms would print
    // 0.700.
    std::printf("median - raw median = %.3f ms (goal <= 1); longest stall = %.3f ms (goal <= 20)\n",
                percentileOf(outbox, 0.5) - percentileOf(raw, 0.5), outboxStall);
    // Runs while the application and the temporary folder still exist; both are destroyed when
    // main returns.
    platform::resetRegistry();
    return 0;
}
