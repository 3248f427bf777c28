// The ledger's reads against a bare client on loopback: the books stand-in holds 100,000 journal
// lines over 300 accounts. The general ledger at windows of 2,000 and 10,000 lines and the trial
// balance, each from the request to the rows the table renders, against a bare
// QNetworkAccessManager GET and JSON decode of the same answer (goal: within 1.5x); then the
// cache-first paint of the 10,000-line answer: the cached copy read, its rows made and the table
// drawn once at window size (goal: <= 100 ms). Medians of interleaved runs; ratios last.
#include "../support/bench_platform.h"
#include "books_backend/books_backend.h"
#include "books_backend/books_ledger.h"
#include "helpers/secure_auth_helper.h"
#include "retail/accounting/chart_view.h"
#include "retail/accounting/general_ledger_view.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/r_data_table_view.h"
#include "services/books_server.h"

#include <QApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPixmap>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kCredential = QStringLiteral("Bearer bench-token");
constexpr int kAccounts = 300;
constexpr int kJournals = 50'000; // two lines each
// The range covers the whole of 2025, the 365 days over which fillBooks spreads its journals, so
// no line is filtered out by date.
const QString kStart = QStringLiteral("2025-01-01");
const QString kEnd = QStringLiteral("2025-12-31");

// Both point at locals of main, which owns them. They are set before the first run and must not be
// used after main returns.
books::BooksBackend* g_backend = nullptr;
QNetworkAccessManager* g_bare = nullptr;

// Creates the accounts first, then posts journals that name them. Everything is computed from the
// index, so each run of the benchmark reads the same books.
void fillBooks(books::Ledger& ledger)
{
    QStringList names;
    for (int i = 0; i < kAccounts; ++i) {
        // Padded to three digits: i = 7 gives "Bench account 007".
        names << QStringLiteral("Bench account %1").arg(i, 3, 10, QLatin1Char('0'));
        ledger.accountIdFor(names.last());
    }
    const QDate first(2025, 1, 1);
    for (int j = 0; j < kJournals; ++j) {
        books::Journal journal;
        journal.kind = QStringLiteral("journal");
        // Day offsets 0 to 364 run from 1 January to 31 December and then start over.
        journal.date = first.addDays(j % 365);
        journal.memo = QStringLiteral("Bench entry %1").arg(j);
        // Amounts run from 100 to at most 90,099 cents: j = 2,433 gives 90,021, which wraps to 21
        // and makes 121. The largest product, 49,999 x 37, fits an int.
        const qint64 cents = 100 + (j * 37) % 90'000;
        // The same amount stands once on each side, so every journal balances. The two accounts
        // always differ: they would meet only if 6j + 1 were a multiple of 300, and it is never
        // even. Journal 0 uses accounts 0 and 1, journal 1 uses 1 and 8.
        journal.lines = {books::JournalLine{names.at(j % kAccounts), cents, 0, {}},
                         books::JournalLine{names.at((j * 7 + 1) % kAccounts), 0, cents, {}}};
        ledger.post(journal);
    }
}

// The device name equals the host that main registers. The 20-second timeout turns a hanging read
// into a failed one instead of blocking the run.
QNetworkRequest bareRequest(const QString& path, const QUrlQuery& query)
{
    QUrl url(g_backend->baseUrl() + path);
    url.setQuery(query);
    QNetworkRequest r(url);
    r.setRawHeader("Content-Type", "application/json");
    r.setRawHeader("Accept", "application/json");
    r.setRawHeader("Authorization", kCredential.toUtf8());
    r.setRawHeader("X-Device-Name", "bench-host");
    r.setTransferTimeout(20'000);
    return r;
}

// Path and query are taken by value because the coroutine suspends while the reply is on its way.
// Reading and decoding the body belong to the measured work.
QCoro::Task<bool> bareGet(QString path, QUrlQuery query)
{
    QNetworkReply* reply = g_bare->get(bareRequest(path, query));
    co_await reply;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    // The coroutine may be resumed from within the reply's own signal, where deleting it directly
    // would be unsafe.
    reply->deleteLater();
    // A network error, a timeout or an error body leaves no `data` object, so it counts as a
    // failed read and not as a fast one.
    const bool ok = doc.object().value(QStringLiteral("data")).isObject();
    co_return ok;
}

// The limit must equal the window given to oursGl, or the two sides would be timed on answers of
// different size.
QUrlQuery glQuery(int window)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("start_date"), kStart);
    q.addQueryItem(QStringLiteral("end_date"), kEnd);
    q.addQueryItem(QStringLiteral("limit"), QString::number(window));
    return q;
}

// Ours: the read through RetailApi and the table's rows made from it.
bool oursGl(int window)
{
    const auto r = QCoro::waitFor(
        RetailApi::instance().accountingGeneralLedger(kStart, kEnd, std::nullopt, window, {}));
    if (!r.ok()) {
        return false;
    }
    const RDataTableOptions o = glTableOptions(*r.data(), kStart, kEnd, [](qint64) {}, {});
    // The table must have more rows than the lines asked for: at a window of 2,000, exactly 2,000
    // rows still fail. A short answer therefore cannot pass as a quick one.
    return o.rows.size() > window;
}

bool oursTb()
{
    const auto r = QCoro::waitFor(RetailApi::instance().accountingTrialBalance(kStart, kEnd));
    if (!r.ok()) {
        return false;
    }
    const RDataTableOptions o = trialBalanceTableOptions(*r.data(), kEnd, {});
    return !o.rows.isEmpty();
}

// Times one call, its own success check included. A failure ends the process, since its time would
// spoil the median.
double ms(const std::function<bool()>& f)
{
    QElapsedTimer t;
    t.start();
    if (!f()) {
        std::fprintf(stderr, "a read failed\n");
        std::exit(1);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// Takes the upper middle of an even count and index 7 of 15. The series must not be empty; main
// guarantees at least three runs.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Pair {
    double ours = 0;
    double bare = 0;
};

// Interleaved runs after one warm-up of each.
Pair compare(const char* name, int runs, const std::function<bool()>& ours,
             const std::function<bool()>& bare)
{
    ms(ours);
    ms(bare);
    std::vector<double> a;
    std::vector<double> b;
    // Taking turns spreads a slow spell of the machine over both sides, which keeps their ratio
    // steadier than two separate blocks would.
    for (int i = 0; i < runs; ++i) {
        a.push_back(ms(ours));
        b.push_back(ms(bare));
    }
    const Pair p{median(a), median(b)};
    std::printf("%-28s ours %8.2f ms   bare %8.2f ms   (median of %d)\n", name, p.ours, p.bare,
                runs);
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
    // it lets the table be drawn without a display.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    QTemporaryDir home;
    benchplatform::useOwnHome(home.path());
    // Registered after useOwnHome so that this host name is the one in force during the runs.
    auto network = std::make_shared<MemoryNetworkInfo>();
    network->host = QStringLiteral("bench-host");
    platform::registry().networkInfo = network;
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("logged_user_id"), 5));
    ListCache::setWriteDelay(std::chrono::milliseconds(0));
    QCoro::waitFor(ListCache::restore());

    books::BooksBackend backend;
    g_backend = &backend;
    if (backend.start() == 0) {
        std::fprintf(stderr, "cannot start the books backend stand-in\n");
        return 1;
    }
    backend.addCredential(kCredential, {1});
    fillBooks(backend.ledger());
    QCoro::waitFor(platform::preferences().setString(BooksServer::kBaseUrlKey, backend.baseUrl()));
    QCoro::waitFor(SecureAuthHelper::saveToken(kCredential));
    QNetworkAccessManager bare;
    g_bare = &bare;

    // Text that is no number gives 0 and is raised to the minimum of 3; without an argument there
    // are 15 runs.
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const Pair gl2k = compare("general ledger, 2,000", runs, [] { return oursGl(2000); },
                              [] { return QCoro::waitFor(bareGet(QStringLiteral("accounting/general-ledger"), glQuery(2000))); });
    const Pair gl10k = compare("general ledger, 10,000", runs, [] { return oursGl(10000); },
                               [] { return QCoro::waitFor(bareGet(QStringLiteral("accounting/general-ledger"), glQuery(10000))); });
    // Where ours spends its time: the read alone, and the rows made from a held answer.
    compare("  of which the read", runs,
            [] { return QCoro::waitFor(RetailApi::instance().accountingGeneralLedger(
                                           kStart, kEnd, std::nullopt, 10000, {}))
                     .ok(); },
            [] { return QCoro::waitFor(bareGet(QStringLiteral("accounting/general-ledger"), glQuery(10000))); });
    QUrlQuery tbQuery;
    tbQuery.addQueryItem(QStringLiteral("start_date"), kStart);
    tbQuery.addQueryItem(QStringLiteral("end_date"), kEnd);
    const Pair tb = compare("trial balance", runs, [] { return oursTb(); },
                            [&] { return QCoro::waitFor(bareGet(QStringLiteral("accounting/trial-balance"), tbQuery)); });

    // The cache-first paint: the cached 10,000-line answer read back, its rows made, the table
    // built and drawn once at a window's size (only the visible rows are made into widgets).
    const auto answer = QCoro::waitFor(
        RetailApi::instance().accountingGeneralLedger(kStart, kEnd, std::nullopt, 10000, {}));
    const QString key = QStringLiteral("acct_main_generalLedger");
    const QString sig = QStringLiteral("bench");
    // Key and signature must be the same ones that getMap is given below.
    ListCache::put(key, sig, answer.data().value_or(QJsonObject()));
    {
        // No request and no decoding here, so this is the share of the general ledger time spent
        // turning an answer into rows.
        const QJsonObject held = answer.data().value_or(QJsonObject());
        std::vector<double> made;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            const RDataTableOptions o = glTableOptions(held, kStart, kEnd, [](qint64) {}, {});
            made.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("%-28s %8.2f ms   (median of %d)\n", "  rows made from a held copy", median(made), runs);
    }
    std::vector<double> paints;
    // One pass more than `runs`, because the first is not recorded.
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer t;
        t.start();
        // Reading the cached copy is inside the timed span, as a screen would have to do it before
        // painting.
        const std::optional<QJsonObject> cached = ListCache::getMap(key, sig);
        if (!cached) {
            std::fprintf(stderr, "nothing cached\n");
            return 1;
        }
        auto* table = new RDataTable(glTableOptions(*cached, kStart, kEnd, [](qint64) {}, {}));
        table->resize(1280, 720);
        table->show();
        // Rendering into a pixmap draws the table at once, so the time does not depend on when a
        // paint event arrives.
        QPixmap frame(table->size());
        table->render(&frame);
        if (i > 0) { // the first is a warm-up
            paints.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // The table has no parent, so nothing else frees it. The sample is already taken, which
        // keeps the teardown out of it.
        delete table;
    }
    const double paint = median(paints);
    std::printf("%-28s %8.2f ms   (median of %d)\n", "cache-first paint, 10,000", paint, runs);

    // Below 1.50 is within the goal: 12 ms against 10 ms prints 1.20. The goals are for reading
    // only; the exit code stays 0 when one is missed.
    std::printf("ratio general ledger 2,000  ours / bare: %.2f (goal <= 1.50)\n", gl2k.ours / gl2k.bare);
    std::printf("ratio general ledger 10,000 ours / bare: %.2f (goal <= 1.50)\n", gl10k.ours / gl10k.bare);
    std::printf("ratio trial balance         ours / bare: %.2f (goal <= 1.50)\n", tb.ours / tb.bare);
    std::printf("cache-first paint of 10,000 lines: %.1f ms (goal <= 100 ms)\n", paint);
    QCoro::waitFor(ListCache::forget());
    return 0;
}
