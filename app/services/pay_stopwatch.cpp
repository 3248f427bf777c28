/*
 * Times the steps of a payment path and writes each reading both to the log and to the hang
 * watchdog's breadcrumbs.
 */
#include "services/pay_stopwatch.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "services/hang_watchdog.h"

#include <QDebug>

namespace {
const QString kTimingKind = QStringLiteral("PAY_TIMING");
}

// The label is moved into the member, so the body must use m_label. The monotonic clock keeps
// readings unaffected by changes to the wall clock.
PayStopwatch::PayStopwatch(QString label)
    : m_label(std::move(label)), m_startMs(platform::clock().monotonicMs())
{
    qInfo().noquote() << QStringLiteral("[PAY_TIMING] ▶ START ") + m_label;
    HangWatchdog::breadcrumb(kTimingKind, QStringLiteral("▶ START ") + m_label);
}

qint64 PayStopwatch::elapsedMs() const
{
    return platform::clock().monotonicMs() - m_startMs;
}

void PayStopwatch::mark(const QString& step)
{
    const qint64 t = elapsedMs();
    // m_lastMarkMs is an offset from the start, not a clock reading: marks at 120 and 200 ms log
    // +120 and +80.
    const qint64 stepMs = t - m_lastMarkMs;
    m_lastMarkMs = t;
    qInfo().noquote() << QStringLiteral("[PAY_TIMING] %1 · %2 · +%3ms (total %4ms)")
                             .arg(m_label, step)
                             .arg(stepMs)
                             .arg(t);
    HangWatchdog::breadcrumb(kTimingKind, m_label + QStringLiteral(" · ") + step, stepMs);
}

void PayStopwatch::end()
{
    const qint64 t = elapsedMs();
    qInfo().noquote() << QStringLiteral("[PAY_TIMING] ■ END %1 · total %2ms").arg(m_label).arg(t);
    HangWatchdog::breadcrumb(kTimingKind, QStringLiteral("■ END ") + m_label, t);
}
