#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>

// Wall and monotonic time, sleeps and single-shot timers. Product code asks the registered clock
// so tests can run hours of timers in microseconds with a fake one.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;          // wall clock, local time zone
    virtual qint64 nowMs() const = 0;           // wall clock, ms since the epoch
    virtual qint64 monotonicMs() const = 0;     // never goes back, unrelated to the wall clock

    // Completes after at least `ms` of this clock's time.
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds ms) = 0;

    // Calls `fn` once after `ms` unless `context` is gone by then. Returns an id for cancel().
    virtual int singleShot(std::chrono::milliseconds ms, QObject* context,
                           std::function<void()> fn) = 0;
    virtual void cancel(int id) = 0;
};

// The system clock, on Qt timers.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    QDateTime now() const override;
    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds ms) override;
    int singleShot(std::chrono::milliseconds ms, QObject* context,
                   std::function<void()> fn) override;
    void cancel(int id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
