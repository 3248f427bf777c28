// RetailApi against a bare client on loopback: 2,000 GETs and 2,000 POSTs of 2 KB each, with the
// same headers, connection policy (GETs pooled, writes with Connection: close) and JSON decode.
// The ratios come last; the goal is within 1.3x.
#include "books_backend/books_backend.h"
#include "helpers/secure_auth_helper.h"
#include "platform/clock.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "services/books_server.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

const QString kCredential = QStringLiteral("Bearer bench-token");
// This and g_bare point at locals of main and stay null until it sets them, so the benchmark
// functions may run only between that set-up and main's return.
books::BooksBackend* g_backend = nullptr;
QNetworkAccessManager* g_bare = nullptr;
QByteArray g_postBody;

// Adds entries until the compact JSON has at least `bytes` bytes, so the result overshoots by less
// than one entry. For 2048 it stops at 48 entries and 2,055 bytes. Each pass serialises the whole
// object again, which is affordable because main calls it once, outside the timed loops.
QJsonObject payloadOf(int bytes)
{
    QJsonObject lines;
    int i = 0;
    while (QJsonDocument(lines).toJson(QJsonDocument::Compact).size() < bytes) {
        lines.insert(QStringLiteral("line_%1").arg(i, 3, 10, QLatin1Char('0')),
                     QStringLiteral("Widget %1, 2 x 12.50, tax GST").arg(i));
        ++i;
    }
    return lines;
}

QNetworkRequest bareRequest(const QString& path, bool write)
{
    // Nothing is put between the two parts, so the base address has to end with the slash and
    // `path` must not start with one.
    QNetworkRequest r(QUrl(g_backend->baseUrl() + path));
    r.setRawHeader("Content-Type", "application/json");
    r.setRawHeader("Accept", "application/json");
    r.setRawHeader("Authorization", kCredential.toUtf8());
    // The same name main gives the network service as its host. The headers here are a hand-kept
    // copy: if RetailApi sends others, the ratio compares unlike requests.
    r.setRawHeader("X-Device-Name", "bench-host");
    if (write) {
        // Without this the bare POST could reuse a pooled connection and skip the cost of opening
        // one, which would distort the POST ratio.
        r.setRawHeader("Connection", "close");
    }
    r.setTransferTimeout(20'000);
    return r;
}

// Judges success by the body alone. A failed or timed-out request leaves no JSON object to read,
// so the result is false without a separate look at the reply's error.
QCoro::Task<bool> bareGet()
{
    QNetworkReply* reply = g_bare->get(bareRequest(QStringLiteral("bench/list"), false));
    co_await reply;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    // The manager does not delete finished replies by default, so without this 2,000 of them would
    // pile up. The body has to be read first.
    reply->deleteLater();
    co_return doc.isObject() && doc.object().value(QStringLiteral("data")).isObject();
}

QCoro::Task<bool> barePost()
{
    QNetworkReply* reply = g_bare->post(bareRequest(QStringLiteral("bench/save"), true), g_postBody);
    co_await reply;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    co_return doc.object().value(QStringLiteral("success")).toInt() == 1;
}

// waitFor blocks until the answer is decoded, so one request is in flight at a time and an
// iteration is one full round trip.
void BM_RetailApiGet(benchmark::State& state)
{
    for (auto _ : state) {
        const auto r = QCoro::waitFor(
            RetailApi::instance().get<QJsonObject>(QStringLiteral("bench/list"), RetailApi::asMap));
        if (!r.ok()) {
            state.SkipWithError("GET failed");
            // SkipWithError does not leave a range-based loop by itself, so the break is needed.
            break;
        }
    }
}

void BM_BareGet(benchmark::State& state)
{
    for (auto _ : state) {
        if (!QCoro::waitFor(bareGet())) {
            state.SkipWithError("GET failed");
            break;
        }
    }
}

void BM_RetailApiPost(benchmark::State& state)
{
    // Parsed once before timing starts. RetailApi takes an object while the bare client posts
    // ready bytes, so RetailApi's work of building the body counts towards its ratio.
    const QJsonObject body = QJsonDocument::fromJson(g_postBody).object();
    for (auto _ : state) {
        const auto r =
            QCoro::waitFor(RetailApi::instance().postForMap(QStringLiteral("bench/save"), body));
        if (!r.ok()) {
            state.SkipWithError("POST failed");
            break;
        }
    }
}

void BM_BarePost(benchmark::State& state)
{
    for (auto _ : state) {
        if (!QCoro::waitFor(barePost())) {
            state.SkipWithError("POST failed");
            break;
        }
    }
}

// A fixed iteration count becomes part of the reported name, as in "BM_BareGet/iterations:2000".
// The look-ups at the end of main spell these names out, so a new count has to be changed there
// too.
BENCHMARK(BM_BareGet)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetailApiGet)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePost)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetailApiPost)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Prints as usual and keeps each benchmark's time per request for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Time per iteration in the benchmark's own unit. All four use microseconds, so the
            // times can be divided directly. A later run of the same name replaces the earlier
            // one.
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PlatformServices& services = platform::registry();
    services.preferences = std::make_shared<MemoryPreferenceStore>();
    services.secureStore = std::make_shared<MemorySecureStore>();
    services.clock = std::make_shared<SystemClock>();
    auto network = std::make_shared<MemoryNetworkInfo>();
    network->host = QStringLiteral("bench-host");
    services.networkInfo = network;

    books::BooksBackend backend;
    g_backend = &backend;
    if (backend.start() == 0) {
        std::fprintf(stderr, "cannot start the books backend stand-in\n");
        return 1;
    }
    // The whole header value, "Bearer " included, is the credential. The backend, the saved token
    // and the bare client must all use this same string.
    backend.addCredential(kCredential, {1});
    const QJsonObject payload = payloadOf(2048);
    g_postBody = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    backend.setAnswer(QStringLiteral("bench/list"),
                      books::Answer::json(200, QJsonObject{{QStringLiteral("data"), payload}}));
    backend.setAnswer(QStringLiteral("bench/save"),
                      books::Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                                           {QStringLiteral("msg"), QStringLiteral("Saved")},
                                                           {QStringLiteral("data"), payload}}));
    // The address is known only after start(), so it is stored here, before any benchmark runs.
    QCoro::waitFor(platform::preferences().setString(BooksServer::kBaseUrlKey, backend.baseUrl()));
    QCoro::waitFor(SecureAuthHelper::saveToken(kCredential));
    QNetworkAccessManager bare;
    g_bare = &bare;

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A name that was not run, for example because of a command-line filter, reads as 0 from the
    // map. The guard then yields 0.00 instead of dividing by zero. 260 us against 200 us gives
    // 1.30, just on the goal.
    const auto ratio = [&](const char* ours, const char* theirs) {
        const double a = reporter.times[ours];
        const double b = reporter.times[theirs];
        return b > 0 ? a / b : 0.0;
    };
    std::printf("ratio GET  RetailApi / bare client: %.2f (goal <= 1.30)\n",
                ratio("BM_RetailApiGet/iterations:2000", "BM_BareGet/iterations:2000"));
    std::printf("ratio POST RetailApi / bare client: %.2f (goal <= 1.30)\n",
                ratio("BM_RetailApiPost/iterations:2000", "BM_BarePost/iterations:2000"));
    backend.clearExchanges();
    return 0;
}
