#include "retail/accounting/ledger_health.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/services/retail_api.h"
#include "utils/listener_list.h"

namespace {

struct HealthState {
    std::optional<QJsonObject> result;
    std::optional<qint64> checkedAtMs;
    bool busy = false;
    quint64 generation = 0; // moves at clear, so a read begun before it keeps nothing
    ListenerList<> listeners;
};

quint64& healthEpoch()
{
    static quint64 epoch = 0;
    return epoch;
}

HealthState& healthState()
{
    static HealthState state;
    static const bool hooked = [] {
        platform::onReset([] {
            healthState() = HealthState{};
            ++healthEpoch();
        });
        return true;
    }();
    (void)hooked;
    return state;
}

} // namespace

QCoro::Task<RetailResult<QJsonObject>> LedgerHealthService::refresh(bool force)
{
    HealthState& s = healthState();
    if (s.busy) {
        co_return RetailResult<QJsonObject>::success(s.result.value_or(QJsonObject()));
    }
    const qint64 now = platform::clock().nowMs();
    if (!force && s.checkedAtMs && now - *s.checkedAtMs < kStaleAfterMs) {
        co_return RetailResult<QJsonObject>::success(s.result.value_or(QJsonObject()));
    }
    const quint64 epoch = healthEpoch();
    const quint64 generation = s.generation;
    s.busy = true;
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().accountingHealth();
    if (epoch != healthEpoch()) {
        co_return RetailResult<QJsonObject>::success(s.result.value_or(QJsonObject()));
    }
    s.busy = false;
    if (!r.ok()) {
        co_return r;
    }
    if (generation != s.generation) {
        co_return RetailResult<QJsonObject>::success(s.result.value_or(QJsonObject()));
    }
    s.result = r.data().value_or(QJsonObject());
    s.checkedAtMs = platform::clock().nowMs();
    s.listeners.notify();
    co_return r;
}

void LedgerHealthService::clear()
{
    HealthState& s = healthState();
    s.result.reset();
    s.checkedAtMs.reset();
    ++s.generation;
}

std::optional<QJsonObject> LedgerHealthService::result()
{
    return healthState().result;
}

std::optional<qint64> LedgerHealthService::checkedAtMs()
{
    return healthState().checkedAtMs;
}

bool LedgerHealthService::busy()
{
    return healthState().busy;
}

int LedgerHealthService::subscribe(std::function<void()> listener)
{
    return healthState().listeners.add(std::move(listener));
}

void LedgerHealthService::unsubscribe(int id)
{
    healthState().listeners.remove(id);
}
