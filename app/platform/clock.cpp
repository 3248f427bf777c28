/*
 * Implements the clock on Qt's time functions and timers. Pending timers are kept by id, so
 * cancel() can find them and the destructor can delete them.
 */
#include "platform/clock.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <map>

struct SystemClock::Impl {
    QElapsedTimer monotonic;
    int nextId = 1;
    // A timer belongs to its context, which may delete it first; the guarded pointer then turns
    // null while the entry remains.
    std::map<int, QPointer<QTimer>> timers;
};

SystemClock::SystemClock() : d(std::make_unique<Impl>())
{
    d->monotonic.start();
}

SystemClock::~SystemClock()
{
    // The timeout handlers use this clock, so no timer may outlive it.
    for (auto& [id, timer] : d->timers) {
        delete timer.data();
    }
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::monotonicMs() const
{
    return d->monotonic.elapsed();
}

QCoro::Task<void> SystemClock::sleep(std::chrono::milliseconds ms)
{
    co_await QCoro::sleepFor(ms);
}

int SystemClock::singleShot(std::chrono::milliseconds ms, QObject* context,
                            std::function<void()> fn)
{
    const int id = d->nextId++;
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)]() {
        // The entry goes before the callback runs, so cancelling this id from inside `fn` does
        // nothing.
        d->timers.erase(id);
        timer->deleteLater();
        fn();
    });
    d->timers.emplace(id, timer);
    timer->start(ms);
    return id;
}

void SystemClock::cancel(int id)
{
    auto it = d->timers.find(id);
    if (it == d->timers.end()) {
        // Unknown, fired and already cancelled ids end here.
        return;
    }
    if (it->second) {
        it->second->stop();
        it->second->deleteLater();
    }
    d->timers.erase(it);
}
