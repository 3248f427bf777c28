#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

// Waits for a piece of work at most a given time on the platform clock. When the time runs out
// the caller goes on and the work keeps running to its end: the limit ends the wait only.
class BoundedWaitRace final : public QObject {
    Q_OBJECT
public:
    explicit BoundedWaitRace(std::chrono::milliseconds limit);
    ~BoundedWaitRace() override;

    void finish();
    bool settled() const { return m_finished || m_timedOut; }
    bool timedOut() const { return m_timedOut; }
    // Completes once the work finished or the limit passed.
    QCoro::Task<void> untilSettled();

signals:
    void settledNow();

private:
    int m_timer = 0;
    bool m_finished = false;
    bool m_timedOut = false;
};

namespace bounded_wait_detail {

template <typename T>
QCoro::Task<void> runBoundedWork(QCoro::Task<T> work, std::shared_ptr<std::optional<T>> slot,
                                 std::shared_ptr<BoundedWaitRace> race)
{
    T value = co_await std::move(work);
    *slot = std::move(value);
    race->finish();
}

QCoro::Task<void> runBoundedVoid(QCoro::Task<void> work, std::shared_ptr<BoundedWaitRace> race);

} // namespace bounded_wait_detail

// The work's value, or none when `limit` passed first.
template <typename T>
QCoro::Task<std::optional<T>> waitAtMost(QCoro::Task<T> work, std::chrono::milliseconds limit)
{
    auto slot = std::make_shared<std::optional<T>>();
    auto race = std::make_shared<BoundedWaitRace>(limit);
    bounded_wait_detail::runBoundedWork<T>(std::move(work), slot, race); // runs on by itself
    co_await race->untilSettled();
    if (race->timedOut()) {
        co_return std::nullopt;
    }
    co_return *slot;
}

// True when the work finished within `limit`.
QCoro::Task<bool> waitAtMost(QCoro::Task<void> work, std::chrono::milliseconds limit);
