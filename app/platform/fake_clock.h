#pragma once

#include "platform/clock.h"

#include <QPointer>

#include <map>
#include <optional>

// A clock that moves only when told. Sleeps and timers due within an advance fire in time order
// (ties in the order they were set), each seeing now() at its own due time.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(10, 0)));

    QDateTime now() const override;
    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds ms) override;
    int singleShot(std::chrono::milliseconds ms, QObject* context,
                   std::function<void()> fn) override;
    void cancel(int id) override;

    // Moves time forward by `ms`, firing what falls due on the way.
    void advance(std::chrono::milliseconds ms);
    // Moves time forward by `ms` without firing anything, as if the event loop were busy; what fell
    // due meanwhile fires late, on the next advance.
    void block(std::chrono::milliseconds ms);
    // Sets the wall clock without moving monotonic time (a user changing the system clock).
    void setWallTime(const QDateTime& t);
    int pendingCount() const { return static_cast<int>(m_pending.size()); }
    // How long until the earliest pending timer or sleep is due; none when nothing is pending.
    std::optional<std::chrono::milliseconds> untilNextDue() const
    {
        if (m_order.empty()) {
            return std::nullopt;
        }
        return std::chrono::milliseconds(
            std::max<qint64>(0, m_order.begin()->first.first - m_monotonic));
    }

private:
    struct Pending {
        qint64 dueMonotonic;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };
    qint64 m_wallOffsetMs; // wall = monotonic + offset
    qint64 m_monotonic = 0;
    int m_nextId = 1;
    std::multimap<std::pair<qint64, int>, int> m_order; // (due, id) -> id
    std::map<int, Pending> m_pending;
};
