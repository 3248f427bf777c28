#pragma once

#include "harness.h"

#include "functions/terminal_connection.h"
#include "lan_terminal/lan_terminal.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace lantest {

// A task started now whose value is kept when it ends, so a test can move the fake clock while
// it runs.
template <typename T>
struct Running {
    std::shared_ptr<std::optional<T>> slot = std::make_shared<std::optional<T>>();
    bool done() const { return slot->has_value(); }
    const T& value() const { return **slot; }
};

template <typename T>
QCoro::Task<void> keepValue(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> slot)
{
    T value = co_await std::move(task);
    *slot = std::move(value);
}

template <typename T>
Running<T> startTask(QCoro::Task<T>&& task)
{
    Running<T> r;
    keepValue<T>(std::move(task), r.slot);
    return r;
}

// The shop-network address the tests give the terminal; the test dialer takes it (and any name
// in `aliases`) to the stand-in on loopback, so nothing dials a private range.
inline const QString kShopAddress = QStringLiteral("10.0.0.5");

// Dials the stand-in's loopback port for the shop address and the aliases, the real address
// otherwise; keeps the fake-clock time of every dial.
class LoopbackDialer {
public:
    explicit LoopbackDialer(quint16 standInPort, QStringList aliases = {});
    QList<qint64> dialTimes() const { return *m_times; }

private:
    std::shared_ptr<QList<qint64>> m_times = std::make_shared<QList<qint64>>();
};

// Installs a dialer whose connect never ends by itself (it gives up after `after` of fake time).
void installSilentDialer(std::chrono::milliseconds after = 60s);

// Writes the first `global_payment_setting` row.
void writeTerminalSettings(const QString& ip, const QString& port, const QString& ecrId = "7");

} // namespace lantest
