// One awaited setString of 100 characters on the program's durable preference store, with about
// 0.2, 1 and 5 MB of other keys in the store (settings, held orders, cached lists), each size in
// a fresh file. Per size: the median and p95 of 500 writes, then the longest gap between the
// ticks of a 1 ms timer while 1,000 writes are awaited one after another (how long the UI thread
// was held). Goals: medians within 1.3x of each other across the sizes; longest gap <= 2 ms.
#include "../support/preference_fill.h"
#include "platform/sqlite_preference_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double percentileOf(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct SizeFigures {
    double megabytes = 0;
    double fileMegabytes = 0;
    double median = 0;
    double p95 = 0;
    double longestGap = 0;
    double gapP99 = 0;
    double idleLongestGap = 0; // the same timer for as long with no writes: the machine's noise
    int failures = 0;
};

SizeFigures measure(double megabytes)
{
    QTemporaryDir home;
    const QString path = QDir(home.path()).filePath(QStringLiteral("preferences.sqlite"));
    SqlitePreferenceStore store(path);
    benchfill::fillOtherPreferences(store, static_cast<qint64>(megabytes * 1024 * 1024));

    SizeFigures f;
    f.megabytes = megabytes;
    f.fileMegabytes = double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size()) /
                      (1024.0 * 1024.0);
    const QString value(100, QLatin1Char('x'));
    const QString key = QStringLiteral("payment_invoice_ref");
    std::vector<double> samples;
    for (int i = 0; i < 500; ++i) {
        const QString v = value.left(96) + QString::number(1000 + i);
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = QCoro::waitFor(store.setString(key, v));
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        f.failures += ok ? 0 : 1;
    }
    f.median = percentileOf(samples, 0.5);
    f.p95 = percentileOf(samples, 0.95);

    // The gaps between the ticks of a 1 ms timer while `work` runs the event loop.
    const auto tickGaps = [](const std::function<void()>& work) {
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QElapsedTimer since;
        std::vector<double> gaps;
        bool started = false;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (started) {
                gaps.push_back(double(since.nsecsElapsed()) / 1e6);
            }
            started = true;
            since.restart();
        });
        tick.start();
        work();
        tick.stop();
        return gaps;
    };
    QElapsedTimer writing;
    writing.start();
    const std::vector<double> gaps = tickGaps([&] {
        for (int i = 0; i < 1000; ++i) {
            const QString v = value.left(96) + QString::number(5000 + i);
            f.failures += QCoro::waitFor(store.setString(key, v)) ? 0 : 1;
        }
    });
    const qint64 writingMs = writing.elapsed();
    f.longestGap = percentileOf(gaps, 1.0);
    f.gapP99 = percentileOf(gaps, 0.99);
    const std::vector<double> idle = tickGaps([writingMs] {
        QEventLoop loop;
        QTimer::singleShot(std::max<qint64>(writingMs, 100), &loop, &QEventLoop::quit);
        loop.exec();
    });
    f.idleLongestGap = percentileOf(idle, 1.0);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<SizeFigures> all;
    for (double mb : {0.2, 1.0, 5.0}) {
        all.push_back(measure(mb));
    }
    std::printf("other keys  file      setString median  p95        1 ms tick gap during "
                "1,000 writes: longest  p99       idle, longest  failures\n");
    for (const SizeFigures& f : all) {
        std::printf("%4.1f MB     %5.2f MB  %8.3f ms       %7.3f ms %38.3f ms %7.3f ms %11.3f ms  %d\n",
                    f.megabytes, f.fileMegabytes, f.median, f.p95, f.longestGap, f.gapP99,
                    f.idleLongestGap, f.failures);
    }
    double lo = all.front().median;
    double hi = lo;
    double gap = 0;
    for (const SizeFigures& f : all) {
        lo = std::min(lo, f.median);
        hi = std::max(hi, f.median);
        gap = std::max(gap, f.longestGap);
    }
    std::printf("median ratio, largest / smallest across sizes = %.2f (goal <= 1.3)\n",
                lo > 0 ? hi / lo : 0.0);
    std::printf("median ratio, 5 MB / 0.2 MB = %.2f\n",
                all.front().median > 0 ? all.back().median / all.front().median : 0.0);
    std::printf("longest tick gap at any size = %.3f ms (goal <= 2)\n", gap);
    return 0;
}
