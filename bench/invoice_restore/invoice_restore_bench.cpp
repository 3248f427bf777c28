// Loading stored invoices for correction from the books stand-in on loopback, over a local
// catalogue of 100,000 products: sales of 50, 100 and 200 lines, each loaded five times into a
// fresh correction slot (median). Goals: 200 lines <= 2 s; the 200-to-50 ratio <= 6 (the time
// grows with the lines, not faster). The ratio is printed last.
#include "../support/bench_shop.h"
#include "books_backend/books_backend.h"
#include "helpers/secure_auth_helper.h"
#include "retail/sales/invoice_edit_loader.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_api.h"
#include "services/books_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kProducts = 100'000;
constexpr int kRuns = 5;
const QString kCredential = QStringLiteral("Bearer bench-token");

// A stored sale of `lines` lines spread over the catalogue, sold at a price of its own.
QJsonObject saleOf(int id, int lines)
{
    QJsonArray sold;
    for (int i = 0; i < lines; ++i) {
        const int product = 1 + (i * 1999 + id * 7) % kProducts;
        const double price = 3.25 + (i % 17);
        sold.append(QJsonObject{{"variation_id", product * 2}, {"quantity", 1 + i % 3},
                                {"unit_price", price}, {"tax_id", 2},
                                {"item_tax", price / 10}});
    }
    return QJsonObject{{"id", id}, {"invoice_no", QStringLiteral("INV-%1").arg(id)},
                       {"sell_lines", sold},
                       {"payment_lines", QJsonArray{QJsonObject{{"id", id}, {"amount", 10},
                                                                {"method", "cash"}}}}};
}

// Median milliseconds of fetching and loading the sale into a fresh slot; negative on failure.
double timeLoad(int id)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        QCoro::waitFor(RetailCheckout::discardSlot(RetailCheckout::editSlotKey(QString::number(id))));
        const auto t0 = std::chrono::steady_clock::now();
        const RetailResult<QJsonObject> sale = QCoro::waitFor(RetailApi::instance().sellById(id));
        if (!sale.ok() || !sale.data()) {
            return -1;
        }
        const bool loaded =
            QCoro::waitFor(loadInvoiceForEditing(nullptr, sale.data()->toVariantMap()));
        if (!loaded) {
            return -1;
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<QTemporaryDir> home;
    if (!benchshop::prepare(home, kProducts)) {
        return 1;
    }
    auto network = std::make_shared<MemoryNetworkInfo>();
    network->host = QStringLiteral("bench-host");
    platform::registry().networkInfo = network;
    books::BooksBackend backend;
    if (backend.start() == 0) {
        std::fprintf(stderr, "cannot start the books backend stand-in\n");
        return 1;
    }
    backend.addCredential(kCredential, {1});
    QCoro::waitFor(platform::preferences().setString(BooksServer::kBaseUrlKey, backend.baseUrl()));
    QCoro::waitFor(SecureAuthHelper::saveToken(kCredential));

    const QList<int> sizes{50, 100, 200};
    QList<double> medians;
    for (int lines : sizes) {
        backend.addStoredSale(saleOf(9000 + lines, lines));
        const double ms = timeLoad(9000 + lines);
        if (ms < 0) {
            std::fprintf(stderr, "the sale of %d lines did not load\n", lines);
            return 1;
        }
        medians << ms;
        std::printf("load %3d lines: %8.1f ms (median of %d)\n", lines, ms, kRuns);
    }
    std::printf("200 lines: %.1f ms (goal <= 2000)\n", medians[2]);
    std::printf("ratio 200 / 50 lines: %.2f (goal <= 6)\n",
                medians[0] > 0 ? medians[2] / medians[0] : 0.0);
    (void)argv;
    return 0;
}
