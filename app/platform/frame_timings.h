#pragma once

#include <QObject>

class QEvent;

// Frame timings for Qt Widgets, which paints a whole top-level window while it handles one
// UpdateRequest. The host's QApplication::notify wrapper brackets every event delivery on the UI
// thread; only outermost deliveries count:
//  - build: the time spent delivering LayoutRequest, Polish and PolishRequest since the previous
//    frame;
//  - raster: one UpdateRequest delivered to a top-level window, which paints it.
// Each raster delivery ends a frame and emits frameTimed().
class FrameTimings final : public QObject {
    Q_OBJECT
public:
    static FrameTimings& instance();

    void beginDelivery(const QObject* receiver, const QEvent* event);
    void endDelivery();

    // Build time separated from the next frame by an idle gap longer than this belonged to no
    // frame (layout of a hidden window, say) and is dropped rather than blamed on a later paint.
    static constexpr qint64 buildGapMs = 250;

signals:
    void frameTimed(qint64 buildMs, qint64 rasterMs);

private:
    enum class Phase { Other, Build, Raster };
    FrameTimings() = default;
    void reset();

    int m_depth = 0;
    Phase m_phase = Phase::Other;
    qint64 m_startedMs = 0;
    qint64 m_buildMs = 0;
    qint64 m_lastBuildEndMs = 0;
};

// Brackets one event delivery, also when the handler throws.
class FrameDeliveryScope {
public:
    FrameDeliveryScope(const QObject* receiver, const QEvent* event)
    {
        FrameTimings::instance().beginDelivery(receiver, event);
    }
    ~FrameDeliveryScope() { FrameTimings::instance().endDelivery(); }
    FrameDeliveryScope(const FrameDeliveryScope&) = delete;
    FrameDeliveryScope& operator=(const FrameDeliveryScope&) = delete;
};
