#pragma once

#include <QObject>
#include <QPointF>

#include <functional>

class QAbstractScrollArea;

// Pull-to-refresh on a scroll area: a downward drag of the mouse or a finger that starts at the
// top of the content, or a wheel pulled further up while at the top, past a threshold, runs the
// action once per gesture. It works also when the content fits and nothing scrolls.
class PullToRefresh final : public QObject {
    Q_OBJECT
public:
    static constexpr int kDragThreshold = 80; // logical pixels
    static constexpr int kWheelThreshold = 240; // two wheel notches

    PullToRefresh(QAbstractScrollArea* area, std::function<void()> onRefresh);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;
    void begin(const QPointF& at);
    void move(const QPointF& at);
    void end();

    QAbstractScrollArea* m_area;
    std::function<void()> m_onRefresh;
    bool m_tracking = false;
    bool m_fired = false;
    QPointF m_start;
    int m_wheel = 0;
};
