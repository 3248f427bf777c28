#pragma once

#include "../retail/books_fixture.h"
#include "books_backend/books_gp_relay.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "retail/services/pooled_http.h"
#include "services/global_pay_cloud_service.h"

#include <QElapsedTimer>

#include <memory>
#include <optional>

namespace cloudtest {

inline const QString kDevice = QStringLiteral("GP-T1");

template <typename T>
QCoro::Task<void> keepResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    T value = co_await task;
    *out = std::move(value);
}

// Runs a task that may sleep on the fake clock: while no request is in flight, the clock moves
// to the next timer that is due.
template <typename T>
T drive(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<std::optional<T>>();
    auto runner = keepResult<T>(std::move(task), out);
    QElapsedTimer spent;
    spent.start();
    // The limit is 20 seconds of real time, so jumps of the fake clock do not use it up.
    while (!out->has_value() && spent.elapsed() < 20000) {
        if (PooledHttp::instance().inFlightCount() > 0) {
            kbtest::waitUntil(
                [&] { return out->has_value() || PooledHttp::instance().inFlightCount() == 0; },
                std::chrono::milliseconds(200));
            continue;
        }
        // This short real wait lets a reply that has just landed resume the task before the clock
        // jumps to the next timer.
        kbtest::waitUntil([&] { return out->has_value(); }, std::chrono::milliseconds(20));
        if (!out->has_value() && PooledHttp::instance().inFlightCount() == 0) {
            if (const auto due = kbtest::clock().untilNextDue()) {
                kbtest::clock().advance(*due);
            }
        }
    }
    // On a timeout the test is marked failed but goes on, with a default-constructed value.
    EXPECT_TRUE(out->has_value()) << "the task did not finish";
    return out->value_or(T{});
}

// The books stand-in with its relay: one terminal, bound to this till, whose polls are not held.
class CloudTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        relay().addDevice({kDevice, QString(), QStringLiteral("Front till"), true});
        relay().setHoldPerWaitSecondMs(0);
        kbtest::wait(kbtest::prefs().setString(GlobalPayCloudService::kDeviceReferenceKey, kDevice));
    }

    books::GpRelay& relay() { return backend->gpRelay(); }

    QList<books::Exchange> relayCalls(const QString& path) const
    {
        return backend->exchanges(QStringLiteral("gp-uci/") + path);
    }

    int relayCallCount() const
    {
        // Counts every relay request whatever its path, so the command that starts a test and its
        // polls are both included.
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            n += e.path.startsWith(QStringLiteral("gp-uci/")) ? 1 : 0;
        }
        return n;
    }

    void unbind()
    {
        kbtest::wait(kbtest::prefs().remove(GlobalPayCloudService::kDeviceReferenceKey));
    }
};

} // namespace cloudtest
