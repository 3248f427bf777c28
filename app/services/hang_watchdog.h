#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

enum class AppLifecycleState : int;

// One recent activity kept for hang reports.
struct HangBreadcrumb {
    qint64 timeMs = 0; // wall clock, ms since the epoch
    QString kind;
    QString text;
    std::optional<qint64> elapsedMs;

    // "hh:mm:ss.mmm [KIND] text (12ms)", local time; made only when a report needs it.
    QString textForm() const;
};

// A performance report as the error reporter takes it.
struct HangReport {
    QString message; // "PERFORMANCE HANG: " + summary
    QString detail;  // the report text
    QString context; // "HangWatchdog/" + kind
    QJsonObject additionalData;
};

// Where reports go: the error reporter's custom error followed by an immediate send. A failure
// (an exception from the task) is logged and the report dropped.
using HangReportSink = std::function<QCoro::Task<void>(HangReport)>;

// Measures from inside the app how late the UI event loop runs, which frames were slow and which
// awaited operations took too long, keeps a ring of recent activity that other parts feed, and
// reports freezes the user must have felt and operations slower than 2 s.
class HangWatchdog final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds tickInterval{250};
    static constexpr qint64 eventLoopStallThresholdMs = 5'000;
    static constexpr qint64 suspendResumeCeilingMs = 60'000;
    static constexpr qint64 interactionWindowMs = 120'000;
    static constexpr qint64 startupGraceMs = 15'000;
    static constexpr qint64 slowOperationThresholdMs = 2'000;
    static constexpr qint64 slowOperationCeilingMs = 60'000;
    static constexpr qint64 reportThrottleMs = 20'000;
    static constexpr qint64 slowFrameMs = 300;
    static constexpr qint64 slowFrameBlameMs = 3'000;
    static constexpr qint64 slowDbCrumbMs = 500;
    static constexpr int ringCapacity = 80;

    // Process-wide; first reached on the UI thread. Test resets drop its state in place.
    static HangWatchdog& instance();

    // Starts (or restarts) the tick, listens to the lifecycle, the pointer and frame timings.
    void startEventLoopMonitor();
    void didChangeAppLifecycleState(AppLifecycleState state);

    // Adds a crumb to the ring, dropping the oldest beyond 80. Safe from any thread; never throws.
    static void breadcrumb(const QString& kind, const QString& text,
                           std::optional<qint64> elapsedMs = std::nullopt);

    // Times an awaited operation: `start` is called once and returns the QCoro task to await.
    // Crumbs OP_START, then OP_END or OP_ERROR; an operation of 2 s to 60 s is reported. A failing
    // operation's exception goes on to the caller unchanged.
    template <typename Start>
    static auto trace(QString label, Start start, QString detail = QString())
        -> QCoro::Task<typename std::invoke_result_t<Start&>::value_type>;

    // Points reports at the error reporter; the default logs them as warnings.
    static void setReportSink(HangReportSink sink);

    // The ring, oldest first.
    QList<HangBreadcrumb> breadcrumbs() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class HangWatchdogProbe; // tests

    struct SlowFrame {
        qint64 recordedMs; // monotonic
        qint64 buildMs;
        qint64 rasterMs;
    };

    HangWatchdog();
    void resetState();
    void scheduleTick();
    void onTick();
    void onFrameTimed(qint64 buildMs, qint64 rasterMs);
    void report(qint64 elapsedMs, const QString& key, const QString& kind, const QString& summary,
                const QString& detail);
    HangReport buildReport(qint64 elapsedMs, const QString& kind, const QString& summary,
                           const QString& detail, qint64 nowMs) const;
    QString likelyBlocker(qint64 nowMs) const;

    static qint64 operationStarted(const QString& label, const QString& detail);
    static void operationEnded(const QString& label, const QString& detail, qint64 startedMs,
                               const QString* error);
    static QString describeCurrentException();

    bool m_resumed = true;
    std::optional<qint64> m_monitorStartMs;
    std::optional<qint64> m_lastPointerDownMs;
    QHash<QString, qint64> m_lastReportMs;
    std::optional<int> m_tickId;
    qint64 m_lastTickMs = 0;
    std::optional<SlowFrame> m_lastSlowFrame;
    bool m_framesHooked = false;
    HangReportSink m_sink;

    mutable QMutex m_ringMutex;
    std::array<HangBreadcrumb, ringCapacity> m_ring;
    int m_ringHead = 0; // the oldest
    int m_ringSize = 0;
};

template <typename Start>
auto HangWatchdog::trace(QString label, Start start, QString detail)
    -> QCoro::Task<typename std::invoke_result_t<Start&>::value_type>
{
    using Result = typename std::invoke_result_t<Start&>::value_type;
    const qint64 startedMs = operationStarted(label, detail);
    try {
        if constexpr (std::is_void_v<Result>) {
            co_await start();
            operationEnded(label, detail, startedMs, nullptr);
        } else {
            Result result = co_await start();
            operationEnded(label, detail, startedMs, nullptr);
            co_return result;
        }
    } catch (...) {
        const QString error = describeCurrentException();
        operationEnded(label, detail, startedMs, &error);
        throw;
    }
}
