/*
 * Detects a blocked UI thread by re-arming a 250 ms timer and measuring how late it fires. Pointer
 * presses, slow frames and lifecycle changes leave time stamps and flags that decide whether a
 * late tick counts as a freeze and what probably caused it. Crumbs go into a ring guarded by a
 * mutex, since they may come from other threads. Freezes and slow operations meet in report(),
 * which filters them, builds the text and JSON, and starts the sink. Freezes are detected only
 * after startEventLoopMonitor(); crumbs and operation timing work without it.
 */
#include "services/hang_watchdog.h"

#include "helpers/legacy_cart.h"
#include "platform/app_lifecycle.h"
#include "platform/clock.h"
#include "platform/frame_timings.h"
#include "platform/platform_services.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QMutexLocker>

namespace {

const QString kPlatformName = QStringLiteral("macos");

const QString kFreezeHint = QStringLiteral(
    "How to read this freeze: a FRAME line with a large build time means building or layout on "
    "the UI thread; a large raster time means painting. A DB line with a long duration means the "
    "database thread. When neither is slow near the stall, the UI thread was blocked outside the "
    "app's code: a synchronous native call (USB or printer enumeration, a blocking socket) or an "
    "operating-system stall (virus scan, disk I/O, garbage collection).");

const QString kSlowOperationHint = QStringLiteral(
    "An awaited operation exceeded 2000ms. The slowest DB line around it, or a long run of DB "
    "lines on the single database thread, is the blocker.");

QString localIsoText(qint64 epochMs)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QCoro::Task<void> logHangReport(HangReport report)
{
    qWarning("%s\n%s", qUtf8Printable(report.message), qUtf8Printable(report.detail));
    co_return;
}

// Hands one report over; a failure is logged, never passed on.
QCoro::Task<void> deliverHangReport(HangReportSink sink, HangReport report)
{
    // Sink and report are taken by value, so both live in the coroutine while it waits, even if
    // m_sink is replaced meanwhile.
    try {
        co_await sink(std::move(report));
    } catch (const std::exception& e) {
        qWarning("⚠️ [HANG_WATCHDOG] failed to enqueue report: %s", e.what());
    } catch (...) {
        qWarning("⚠️ [HANG_WATCHDOG] failed to enqueue report: unknown error");
    }
}

} // namespace

QString HangBreadcrumb::textForm() const
{
    QString out = QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    out += QStringLiteral(" [") + kind + QStringLiteral("] ") + text;
    if (elapsedMs) {
        out += QStringLiteral(" (") + QString::number(*elapsedMs) + QStringLiteral("ms)");
    }
    return out;
}

HangWatchdog& HangWatchdog::instance()
{
    // Never deleted: crumbs may arrive from the database thread at any time, and the reset hook
    // drops the state in place.
    static HangWatchdog* watchdog = [] {
        auto* created = new HangWatchdog;
        platform::onReset([created] { created->resetState(); });
        return created;
    }();
    return *watchdog;
}

HangWatchdog::HangWatchdog() : m_sink(logHangReport) {}

void HangWatchdog::resetState()
{
    // The registry may already be without a clock here; the id is then simply dropped.
    if (m_tickId && platform::registry().clock) {
        platform::clock().cancel(*m_tickId);
    }
    m_tickId.reset();
    if (auto* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
    disconnect(&AppLifecycle::instance(), nullptr, this, nullptr);
    disconnect(&FrameTimings::instance(), nullptr, this, nullptr);
    // Must go back to false together with the disconnect above, or the next start would skip
    // connecting to the frame timings.
    m_framesHooked = false;
    m_resumed = true;
    m_monitorStartMs.reset();
    m_lastPointerDownMs.reset();
    m_lastReportMs.clear();
    m_lastTickMs = 0;
    m_lastSlowFrame.reset();
    m_sink = logHangReport;
    QMutexLocker lock(&m_ringMutex);
    m_ring.fill(HangBreadcrumb{});
    m_ringHead = 0;
    m_ringSize = 0;
}

void HangWatchdog::setReportSink(HangReportSink sink)
{
    // An empty function falls back to logging, because calling one would throw and lose the
    // report.
    instance().m_sink = sink ? std::move(sink) : HangReportSink(logHangReport);
}

void HangWatchdog::startEventLoopMonitor()
{
    Clock& clock = platform::clock();
    // With a second tick chain running, each would move m_lastTickMs and shorten the delay the
    // other measures.
    if (m_tickId) {
        clock.cancel(*m_tickId);
        m_tickId.reset();
    }

    AppLifecycle& lifecycle = AppLifecycle::instance();
    connect(&lifecycle, &AppLifecycle::changed, this, &HangWatchdog::didChangeAppLifecycleState,
            Qt::UniqueConnection);
    const auto state = lifecycle.state();
    m_resumed = !state || *state == AppLifecycleState::Resumed;

    // Installing again moves the filter to the front instead of adding a second one.
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }

    if (!m_framesHooked) {
        connect(&FrameTimings::instance(), &FrameTimings::frameTimed, this,
                &HangWatchdog::onFrameTimed);
        m_framesHooked = true;
    }

    // A restart begins a new startup grace period as well, and sets the tick base before the timer
    // is armed.
    m_monitorStartMs = clock.monotonicMs();
    m_lastTickMs = *m_monitorStartMs;
    scheduleTick();
}

void HangWatchdog::didChangeAppLifecycleState(AppLifecycleState state)
{
    m_resumed = state == AppLifecycleState::Resumed;
    // The first tick after a return must not count the time away.
    m_lastTickMs = platform::clock().monotonicMs();
}

bool HangWatchdog::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        // Only presses mark the user as working; keys, moves and releases leave the stamp alone.
        m_lastPointerDownMs = platform::clock().monotonicMs();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void HangWatchdog::scheduleTick()
{
    m_tickId = platform::clock().singleShot(tickInterval, this, [this] { onTick(); });
}

void HangWatchdog::onTick()
{
    const qint64 now = platform::clock().monotonicMs();
    const qint64 elapsed = now - m_lastTickMs;
    m_lastTickMs = now;
    // Re-armed before the early returns below, so ignored ticks do not end the monitoring.
    scheduleTick();
    if (!m_resumed) {
        return;
    }
    const qint64 lateness = elapsed - tickInterval.count();
    // A tick 6250 ms after the last one is 6000 ms late and goes on; one after 5250 ms is exactly
    // 5000 ms late and is ignored.
    if (lateness <= eventLoopStallThresholdMs) {
        return;
    }
    if (lateness > suspendResumeCeilingMs) {
        // The process was suspended or the machine slept: not a freeze.
        breadcrumb(QStringLiteral("RESUME"), QStringLiteral("process resumed after suspend/sleep"),
                   lateness);
        return;
    }
    // Counts back to the last tick: at 200000 with 6250 elapsed the stall began at 193750, and a
    // press at 100000 lies 93750 before it, inside the 120000 window. A press later than the start
    // gives a negative gap and counts too.
    const qint64 stallBeganMs = now - elapsed;
    const bool userWasWorking =
        m_lastPointerDownMs && stallBeganMs - *m_lastPointerDownMs <= interactionWindowMs;
    if (!userWasWorking) {
        breadcrumb(QStringLiteral("IDLE_STALL"),
                   QStringLiteral("event loop late while app idle — OS throttling, not reported"),
                   lateness);
        return;
    }
    // Written before report(), so that the report's activity list includes the stall itself.
    breadcrumb(QStringLiteral("UI_STALL"), QStringLiteral("event loop blocked"), lateness);
    report(lateness, QStringLiteral("ui_freeze"), QStringLiteral("UI_FREEZE"),
           QStringLiteral("UI thread blocked for %1ms").arg(lateness), QString());
}

void HangWatchdog::onFrameTimed(qint64 buildMs, qint64 rasterMs)
{
    // The sum counts: 180 build and 130 raster make 310, slow although neither reaches 300 alone.
    if (buildMs + rasterMs < slowFrameMs) {
        return;
    }
    m_lastSlowFrame = SlowFrame{platform::clock().monotonicMs(), buildMs, rasterMs};
    breadcrumb(QStringLiteral("FRAME"),
               QStringLiteral("slow frame build=%1ms raster=%2ms").arg(buildMs).arg(rasterMs));
}

void HangWatchdog::breadcrumb(const QString& kind, const QString& text,
                              std::optional<qint64> elapsedMs)
{
    try {
        const qint64 now = platform::clock().nowMs();
        HangWatchdog& self = instance();
        QMutexLocker lock(&self.m_ringMutex);
        int slot;
        // While there is room the new crumb goes behind the newest: head 0 and size 3 give slot 3.
        // In a full ring the oldest slot is overwritten and the next one becomes oldest, so head
        // 79 wraps to 0.
        if (self.m_ringSize < ringCapacity) {
            slot = (self.m_ringHead + self.m_ringSize) % ringCapacity;
            ++self.m_ringSize;
        } else {
            slot = self.m_ringHead;
            self.m_ringHead = (self.m_ringHead + 1) % ringCapacity;
        }
        self.m_ring[slot] = HangBreadcrumb{now, kind, text, elapsedMs};
    } catch (...) {
        // A lost crumb must never break the statement or screen that wrote it.
    }
}

QList<HangBreadcrumb> HangWatchdog::breadcrumbs() const
{
    // Copies under the lock, so callers can format the crumbs without holding up threads that
    // write.
    QMutexLocker lock(&m_ringMutex);
    QList<HangBreadcrumb> out;
    out.reserve(m_ringSize);
    for (int i = 0; i < m_ringSize; ++i) {
        out.append(m_ring[(m_ringHead + i) % ringCapacity]);
    }
    return out;
}

qint64 HangWatchdog::operationStarted(const QString& label, const QString& detail)
{
    const qint64 started = platform::clock().monotonicMs();
    breadcrumb(QStringLiteral("OP_START"),
               label + QStringLiteral(" {") + detail + QStringLiteral("}"));
    return started;
}

void HangWatchdog::operationEnded(const QString& label, const QString& detail, qint64 startedMs,
                                  const QString* error)
{
    const qint64 elapsed = platform::clock().monotonicMs() - startedMs;
    // A null pointer means success; a failed operation is still reported below if it was slow.
    if (error) {
        breadcrumb(QStringLiteral("OP_ERROR"), label + QStringLiteral(" error=") + *error, elapsed);
    } else {
        breadcrumb(QStringLiteral("OP_END"), label, elapsed);
    }
    // Both limits are included; anything longer than 60 s leaves only the crumb. The label is part
    // of the key, so each operation is throttled on its own.
    if (elapsed >= slowOperationThresholdMs && elapsed <= slowOperationCeilingMs) {
        instance().report(elapsed, QStringLiteral("op:") + label, QStringLiteral("SLOW_OPERATION"),
                          QStringLiteral("%1 took %2ms").arg(label).arg(elapsed), detail);
    }
}

QString HangWatchdog::describeCurrentException()
{
    try {
        // Rethrows to learn the type, which works only inside a catch block; with no exception
        // active the program would terminate.
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void HangWatchdog::report(qint64 elapsedMs, const QString& key, const QString& kind,
                          const QString& summary, const QString& detail)
{
    if (!m_resumed) {
        return;
    }
    const qint64 now = platform::clock().monotonicMs();
    // Without a started monitor there is no grace period, so slow operations are reported at once.
    if (m_monitorStartMs && now - *m_monitorStartMs < startupGraceMs) {
        qInfo("🐢 [HANG_WATCHDOG] (startup grace) %s", qUtf8Printable(summary));
        return;
    }
    const auto last = m_lastReportMs.constFind(key);
    if (last != m_lastReportMs.constEnd() && now - *last < reportThrottleMs) {
        qInfo("🐢 [HANG_WATCHDOG] (throttled) %s", qUtf8Printable(summary));
        return;
    }
    // Stamped only for reports that pass, so suppressed ones do not extend the wait: of three with
    // the same key at 0, 15 and 21 s, the first and third go out.
    m_lastReportMs.insert(key, now);
    qWarning("🚨 [HANG_WATCHDOG] %s — %s", qUtf8Printable(kind), qUtf8Printable(summary));

    try {
        // Built before the hand-over, so it shows the ring and last frame as they are now; the
        // catches here cover building, while deliverHangReport() handles the sink's failures.
        HangReport built = buildReport(elapsedMs, kind, summary, detail, now);
        // Runs on by itself; the sink may outlive this call.
        deliverHangReport(m_sink, std::move(built));
    } catch (const std::exception& e) {
        qWarning("⚠️ [HANG_WATCHDOG] failed to enqueue report: %s", e.what());
    } catch (...) {
        qWarning("⚠️ [HANG_WATCHDOG] failed to enqueue report: unknown error");
    }
}

HangReport HangWatchdog::buildReport(qint64 elapsedMs, const QString& kind, const QString& summary,
                                     const QString& detail, qint64 nowMs) const
{
    int cartItems = 0;
    // A failing cart must not cost the report; the count then reads 0.
    try {
        cartItems = LegacyCart::instance().itemCount();
    } catch (...) {
        cartItems = 0;
    }
    // Only a freeze gets a guess; for a slow operation the text stays empty and both the line and
    // the JSON key are left out.
    const QString blocker = kind == QLatin1String("UI_FREEZE") ? likelyBlocker(nowMs) : QString();

    QStringList lines;
    lines << QStringLiteral("DirarIZI PERFORMANCE / HANG REPORT") << QStringLiteral("Kind: ") + kind
          << QStringLiteral("Summary: ") + summary << QStringLiteral("Platform: ") + kPlatformName
          << QStringLiteral("Cart items at stall: %1").arg(cartItems)
          << QStringLiteral("Slow-op threshold: %1ms").arg(slowOperationThresholdMs);
    if (!blocker.isEmpty()) {
        lines << QStringLiteral("Likely blocker: ") + blocker;
    }
    // Shown whatever its age, unlike in likelyBlocker(), which ignores frames 3 s old or more.
    if (m_lastSlowFrame) {
        lines << QStringLiteral("Last slow frame: build=%1ms raster=%2ms")
                     .arg(m_lastSlowFrame->buildMs)
                     .arg(m_lastSlowFrame->rasterMs);
    }
    if (!detail.isEmpty()) {
        lines << QStringLiteral("Detail: ") + detail;
    }
    lines << QString() << QStringLiteral("--- Recent activity (oldest → newest) ---");
    const QList<HangBreadcrumb> crumbs = breadcrumbs();
    if (crumbs.isEmpty()) {
        lines << QStringLiteral("(no breadcrumbs captured)");
    }
    for (const HangBreadcrumb& crumb : crumbs) {
        lines << crumb.textForm();
    }

    QJsonObject data{
        {QStringLiteral("kind"), kind},
        {QStringLiteral("elapsed_ms"), elapsedMs},
        {QStringLiteral("platform"), kPlatformName},
        {QStringLiteral("cart_items"), cartItems},
        {QStringLiteral("occurred_at"), localIsoText(platform::clock().nowMs())},
    };
    if (!blocker.isEmpty()) {
        data.insert(QStringLiteral("likely_blocker"), blocker);
    }
    if (m_lastSlowFrame) {
        data.insert(QStringLiteral("last_frame_build_ms"), m_lastSlowFrame->buildMs);
        data.insert(QStringLiteral("last_frame_raster_ms"), m_lastSlowFrame->rasterMs);
    }
    data.insert(QStringLiteral("reason_hint"),
                kind == QLatin1String("UI_FREEZE") ? kFreezeHint : kSlowOperationHint);

    return HangReport{QStringLiteral("PERFORMANCE HANG: ") + summary, lines.join(QLatin1Char('\n')),
                      QStringLiteral("HangWatchdog/") + kind, data};
}

QString HangWatchdog::likelyBlocker(qint64 nowMs) const
{
    // Tried first: a slow frame less than 3 s old outranks any database crumb. nowMs must be
    // monotonic, like recordedMs.
    if (m_lastSlowFrame && nowMs - m_lastSlowFrame->recordedMs < slowFrameBlameMs) {
        // A tie is put down to building.
        if (m_lastSlowFrame->buildMs < m_lastSlowFrame->rasterMs) {
            return QStringLiteral("painting (raster %1ms): an expensive paint such as a shader, "
                                  "a huge list, a blur or a shadow")
                .arg(m_lastSlowFrame->rasterMs);
        }
        return QStringLiteral("building or layout on the UI thread (build %1ms): a rebuild or "
                              "layout pass; look at what the last operation or screen rebuilt")
            .arg(m_lastSlowFrame->buildMs);
    }
    // Looks at every timed DB crumb still in the ring, whatever its age; -1 keeps the result under
    // the limit when there is none.
    qint64 slowestDb = -1;
    for (const HangBreadcrumb& crumb : breadcrumbs()) {
        if (crumb.kind.startsWith(QLatin1String("DB")) && crumb.elapsedMs) {
            slowestDb = std::max(slowestDb, *crumb.elapsedMs);
        }
    }
    if (slowestDb >= slowDbCrumbMs) {
        return QStringLiteral("the database thread (slowest query %1ms): a long query or a run "
                              "of queries serialized on the single database thread")
            .arg(slowestDb);
    }
    return QStringLiteral("outside the app's own code: a synchronous native call or an "
                          "operating-system stall; correlate with the last non-database action "
                          "before the freeze");
}
