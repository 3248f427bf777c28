#include "services/decline_alarm.h"

#include "diagnostics/safe_run.h"
#include "platform/assets.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/sound.h"


namespace {

DeclineAlarm*& alarmInstance()
{
    static DeclineAlarm* instance = nullptr;
    return instance;
}

const bool kAlarmResetHook = [] {
    platform::onReset([] {
        delete alarmInstance();
        alarmInstance() = nullptr;
    });
    return true;
}();

} // namespace

DeclineAlarm& DeclineAlarm::instance()
{
    DeclineAlarm*& instance = alarmInstance();
    if (!instance) {
        instance = new DeclineAlarm;
    }
    return *instance;
}

QCoro::Task<void> DeclineAlarm::start()
{
    if (m_active) {
        co_return;
    }
    m_active = true;
    m_remaining = kBeeps;
    co_await init();
    fireOnce();
}

QCoro::Task<void> DeclineAlarm::stop()
{
    m_active = false;
    m_remaining = 0;
    if (m_timer) {
        platform::clock().cancel(m_timer);
        m_timer = 0;
    }
    if (m_ready) {
        platform::sound().stop();
    }
    co_return;
}

QCoro::Task<void> DeclineAlarm::init()
{
    if (m_initStarted) {
        co_return;
    }
    m_initStarted = true;
    // Tried once per process: without our sound every beep is the system's alert.
    m_ready = platform::assets().read(kSound).has_value();
    co_return;
}

void DeclineAlarm::fireOnce()
{
    m_timer = 0;
    if (!m_active || m_remaining == 0) {
        m_active = false;
        return;
    }
    --m_remaining;
    ++m_sounded;
    const QString notPlayed = m_ready ? platform::sound().play(kSound, 1.0) : QStringLiteral("-");
    if (!notPlayed.isEmpty()) {
        platform::sound().playSystemSound(SystemSound::Alert);
    }
    m_timer = platform::clock().singleShot(kGap, this, [this] {
        diagnostics::safeCall([this] { fireOnce(); });
    });
}
