// Re-downloading a large company's products into an empty company file. The books stand-in runs
// in a child process with 100,000 products (500 pages of 200); this process, a till with its own
// home, runs the completeness checker's reconcile of the products while a 10 ms timer on the UI
// thread notes how late it fires. A page is decoded on the UI thread and written on the engine's
// thread. Prints pages per second and the longest stall. Goal: no stall above 100 ms.
#include "../support/books_child.h"
#include "database_helper/local_db_engine.h"
#include "helpers/secure_auth_helper.h"
#include "platform/preference_store.h"
#include "services/master_data_completeness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int kProducts = 100'000;
const QString kToken = QStringLiteral("Bearer completeness-bench");

QString g_lastLine;
QtMessageHandler g_previousHandler = nullptr;

void keepLastLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_lastLine = message.left(120);
    if (type != QtInfoMsg && type != QtDebugMsg && g_previousHandler) {
        g_previousHandler(type, context, message);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--backend") {
        return benchbooks::runBackend(kToken, QByteArray(argv[2]).toInt());
    }
    const int products = argc == 2 ? QByteArray(argv[1]).toInt() : kProducts;
    QProcess backend;
    const int port = benchbooks::startBackend(backend, products);
    if (port <= 0) {
        std::fprintf(stderr, "the books stand-in did not start\n");
        return 1;
    }

    QTemporaryDir home;
    benchbooks::signedInTill(home.path(), port, kToken);

    // The production collaborators, with the pages counted (the one-row probes left out).
    auto pages = std::make_shared<int>(0);
    MasterDataCompleteness::Collaborators c = MasterDataCompleteness::defaults();
    c.fetch = [pages](QString path, qint64 page, int size) -> QCoro::Task<MasterFetch> {
        const MasterFetch f = co_await MasterDataCompleteness::fetchPage(path, page, size);
        if (size > 1 && f.page) {
            ++*pages;
        }
        co_return f;
    };
    auto checker = std::make_unique<MasterDataCompleteness>(c);

    // The UI thread's 10 ms timer: its longest stall while the reconcile runs.
    QElapsedTimer run;
    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    qint64 stallAt = 0;
    QString stallAfter;
    int stallsOver100 = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 stall = sinceTick.elapsed() - 10;
        if (stall > longestStallMs) {
            longestStallMs = stall;
            stallAt = run.elapsed();
            stallAfter = g_lastLine;
        }
        if (stall > 100) {
            ++stallsOver100;
        }
        sinceTick.restart();
    });

    g_previousHandler = qInstallMessageHandler(&keepLastLine);
    run.start();
    sinceTick.start();
    tick.start();
    const bool ok = QCoro::waitFor(checker->reconcile(MasterTable::products));
    tick.stop();
    const double seconds = double(run.elapsed()) / 1000.0;
    const MasterTableStatus status = checker->status(MasterTable::products);
    checker.reset();
    QCoro::waitFor(LocalDbEngine().closeDataBase());

    std::printf("reconcile of %d products into an empty company file: %s\n", products,
                ok ? "whole" : "NOT whole");
    std::printf("local rows: %lld of %lld\n", qlonglong(status.local),
                qlonglong(status.server.value_or(-1)));
    std::printf("pages: %d in %.1f s = %.1f pages/s\n", *pages, seconds,
                seconds > 0 ? *pages / seconds : 0.0);
    std::printf("longest stall of the 10 ms timer: %lld ms at %lld ms (after \"%s\")\n",
                qlonglong(longestStallMs), qlonglong(stallAt), stallAfter.toUtf8().constData());
    std::printf("stalls over 100 ms: %d\n", stallsOver100);
    backend.kill();
    backend.waitForFinished(5'000);
    return ok && stallsOver100 == 0 ? 0 : 1;
}
