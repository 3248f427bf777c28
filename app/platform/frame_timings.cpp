/*
 * Measures event deliveries on the platform clock and gathers them into frames. beginDelivery
 * picks a phase and notes the start; the matching endDelivery adds the time to the build sum or,
 * for a raster, emits that sum with the raster time and starts again from zero. The two calls must
 * come in pairs, since a depth counter finds the outermost one.
 */
#include "platform/frame_timings.h"

#include "platform/clock.h"
#include "platform/platform_services.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

FrameTimings& FrameTimings::instance()
{
    // Never deleted: the notify wrapper may still deliver events while statics are torn down.
    static FrameTimings* timings = [] {
        auto* created = new FrameTimings;
        platform::onReset([created] { created->reset(); });
        return created;
    }();
    return *timings;
}

// m_depth is left alone, so a reset in the middle of a delivery still matches its endDelivery.
void FrameTimings::reset()
{
    m_phase = Phase::Other;
    m_buildMs = 0;
    m_lastBuildEndMs = 0;
}

namespace {

bool isTopLevelWindow(const QObject* receiver)
{
    if (receiver->isWidgetType()) {
        return static_cast<const QWidget*>(receiver)->isWindow();
    }
    if (receiver->isWindowType()) {
        return static_cast<const QWindow*>(receiver)->parent() == nullptr;
    }
    return false;
}

} // namespace

void FrameTimings::beginDelivery(const QObject* receiver, const QEvent* event)
{
    // Counted before any early return, because endDelivery lowers the depth whatever the event
    // was.
    if (m_depth++ > 0) {
        return;
    }
    m_phase = Phase::Other;
    if (!receiver || !event) {
        return;
    }
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Polish:
    case QEvent::PolishRequest:
        m_phase = Phase::Build;
        break;
    case QEvent::UpdateRequest:
        if (isTopLevelWindow(receiver)) {
            m_phase = Phase::Raster;
        }
        break;
    default:
        return;
    }
    // Events arrive before the host registers its services.
    if (m_phase == Phase::Other || !platform::registry().clock) {
        m_phase = Phase::Other;
        return;
    }
    m_startedMs = platform::clock().monotonicMs();
    // With the last build ending at 1000, a delivery starting at 1250 keeps the sum and one at
    // 1251 drops it.
    if (m_buildMs > 0 && m_startedMs - m_lastBuildEndMs > buildGapMs) {
        m_buildMs = 0;
    }
}

void FrameTimings::endDelivery()
{
    if (m_depth == 0 || --m_depth > 0 || m_phase == Phase::Other) {
        return;
    }
    const Phase phase = m_phase;
    m_phase = Phase::Other;
    // Handling the event may itself have unregistered the clock.
    if (!platform::registry().clock) {
        return;
    }
    const qint64 now = platform::clock().monotonicMs();
    const qint64 spent = std::max<qint64>(0, now - m_startedMs);
    if (phase == Phase::Build) {
        m_buildMs += spent;
        m_lastBuildEndMs = now;
        return;
    }
    const qint64 build = m_buildMs;
    // Cleared before the signal: the depth is already zero, so events delivered by a slot start
    // timings of their own.
    m_buildMs = 0;
    emit frameTimed(build, spent);
}
