// The daily sales report at 5,000 product rows and 300 other rows: the parse of the answer into
// a fresh report with every figure, metric, section and the Z payload; and the report screen's
// page built and painted offscreen from that report (its tables drawn through one view each).
// Prints both medians. Goals: parse and figures median <= 50 ms; first paint <= 300 ms.
#include "../support/sample_stats.h"
#include "books_backend/books_backend.h"
#include "build_info.h"
#include "drawer/daily_sales_report.h"
#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "platform/sqlite_preference_store.h"
#include "provider/drawer_provider.h"
#include "provider/dsr_report.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <QCoroTask>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// This number is also the load test in main: the screen counts as loaded when the provider's
// report holds exactly this many product rows.
constexpr int kProducts = 5000;
constexpr int kRuns = 31;

QJsonObject bigDay()
{
    books::BooksBackend seed;
    QJsonObject data = seed.dailySaleReportData(QUrlQuery());
    QJsonArray products;
    for (int i = 0; i < kProducts; ++i) {
        // Quantities run from 1 to 17 and totals repeat every 500 rows: row 499 gets "623.75" and
        // row 500 starts again at "0.00". Both are sent as strings.
        products.append(QJsonObject{{"name", QStringLiteral("Product %1").arg(i)},
                                    {"quantity", QString::number(i % 17 + 1)},
                                    {"total", QString::number((i % 500) * 1.25, 'f', 2)}});
    }
    data.insert("product_sale", products);
    // 300 other rows: categories, discounts and payment methods, 100 each.
    QJsonArray categories, discounts, payments;
    for (int i = 0; i < 100; ++i) {
        categories.append(QJsonObject{{"name", QStringLiteral("Category %1").arg(i)},
                                      {"quantity", QString::number(i + 1)},
                                      {"total", QString::number(i * 3.5, 'f', 2)}});
        discounts.append(QJsonObject{{"discount_type", QStringLiteral("DISCOUNT %1").arg(i)},
                                     {"discount_amount", QString::number(i * 0.5, 'f', 2)},
                                     {"no_of_tickets", i}});
        // Amounts here are JSON numbers, while the lists above carry theirs as strings, so the
        // parse meets both forms. Row 3, for example, has amount 6.75 and count 3.
        payments.append(QJsonObject{{"method", QStringLiteral("method %1").arg(i)},
                                    {"amount", i * 2.25},
                                    {"transaction_count", i}});
    }
    data.insert("category_sale", categories);
    data.insert("discounts", discounts);
    data.insert("payment_mode_wise", payments);
    return data;
}

double median(const std::vector<double>& v)
{
    return benchstats::percentile(v, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A value already in the environment is kept, which allows a run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir home;
    PlatformServices& services = platform::registry();
    services.preferences = std::make_shared<SqlitePreferenceStore>(
        QDir(home.path()).filePath(QStringLiteral("preferences.sqlite")));
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    services.appFolders = std::make_shared<RootedAppFolders>(home.path());
    services.assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));

    const QJsonObject data = bigDay();
    // Serialised once, outside the timed loop, so building the JSON text does not count towards
    // the parse time.
    const QByteArray body = QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);

    // 1. Parse into a fresh report, every figure, the metrics, the sections and the payload.
    std::vector<double> parseMs;
    // Writes to a volatile must really happen, so adding the result sizes to it keeps the compiler
    // from dropping the work being timed.
    volatile qsizetype sink = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        dsr::Report report;
        // A result that tests true means failure; the parsed report comes back through the last
        // argument. An empty report goes in as the third argument on each run, so no run builds on
        // the one before.
        if (dsr::Report::parse(200, body, dsr::Report{}, report)) {
            std::fprintf(stderr, "the answer did not parse\n");
            return 1;
        }
        const QStringList figures{
            report.itemSalesDisplay(), report.addonsDisplay(),      report.grossSalesDisplay(),
            report.discountsDisplay(), report.returnsDisplay(),     report.reconNetSalesDisplay(),
            report.taxDisplay(),       report.netSalesDisplay(),    report.preTaxSalesDisplay(),
            report.apcDisplay(),       report.billsDisplay(),       report.tipsDisplay(),
            report.surchargeDisplay(), report.deliveryDisplay(),    report.collectedDisplay(),
            report.roundingDisplay(),  report.payoutsDisplay(),     report.netCollectionDisplay(),
            report.varianceDisplay()};
        // The payload is also turned into JSON text inside the timed span, so its serialisation is
        // part of the parse figure.
        const QByteArray payload = dsr::orderedJson(report.buildDsrReportPayload(
            QStringLiteral("today"), QStringLiteral("$"), QStringLiteral("Cafe"), QDateTime::currentDateTime()));
        sink = sink + figures.size() + payload.size() + report.productSales.size();
        // The time is taken before the report, the strings and the payload go out of scope, so
        // freeing them is not counted.
        parseMs.push_back(benchstats::msSince(t0));
    }

    // 2. The screen's page from that report, loaded once from the books stand-in on loopback.
    books::BooksBackend backend;
    if (backend.start() == 0) {
        std::fprintf(stderr, "the books stand-in did not start\n");
        return 1;
    }
    const QString session = QStringLiteral("Bearer dsr-bench");
    // The same string is registered here and saved as the token below, and the business id 1
    // listed here matches the stored "bid". Change them together, or the screen's request no
    // longer matches the credential.
    backend.addCredential(session, {1});
    backend.setAnswer(QStringLiteral("daily-sale-report"),
                      books::Answer::json(200, QJsonObject{{"data", data}}));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("bid"), 1));
    QCoro::waitFor(platform::preferences().setInt(QStringLiteral("location_id"), 7));
    QCoro::waitFor(platform::preferences().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
    QCoro::waitFor(SecureAuthHelper::saveToken(session));

    QWidget window;
    window.resize(1280, 800);
    window.show();
    // The window owns the screen and deletes it. The window is declared after the application
    // object, so it is destroyed first, as Qt requires of widgets.
    auto* screen = new DailySalesReport(&window);
    screen->resize(window.size());
    screen->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // No exec() runs in this program, so this loop has to deliver the events that let the load
    // progress. Not loading is not enough by itself, because that could also hold before a load
    // begins; a report and the full row count are needed too. After 30 seconds the loop gives up
    // and the check below reports the failure.
    while ((screen->isLoading() || !screen->hasReport() ||
            DrawerProvider::instance().report().productSales.size() != kProducts) &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (DrawerProvider::instance().report().productSales.size() != kProducts) {
        std::fprintf(stderr, "the report did not load: %s\n", qPrintable(screen->message()));
        return 1;
    }
    std::vector<double> paintMs;
    for (int i = 0; i < kRuns; ++i) {
        // A new width rebuilds the whole page; grab() paints it.
        const auto t0 = std::chrono::steady_clock::now();
        // Widths go 1280, 1282, 1281, 1282 and so on, so every run differs from the one before,
        // including the first. A repeated width would cause no resize and leave the rebuild out of
        // the time.
        window.resize(1280 + (i % 2 ? 1 : 2), 800);
        screen->resize(window.size());
        // Delivers pending events before the grab, so work the resize has queued falls inside the
        // timed span.
        QCoreApplication::processEvents();
        const QPixmap shot = screen->grab();
        sink = sink + shot.width();
        paintMs.push_back(benchstats::msSince(t0));
        QCoreApplication::processEvents(); // the old page's widgets go
    }
    std::printf("dsr parse+figures+payload (%d product rows + 300): median %.2f ms (goal <= 50)\n",
                kProducts, median(parseMs));
    std::printf("dsr screen first paint: median %.2f ms (goal <= 300)\n", median(paintMs));
    return 0;
}
