/*
 * Watches a scroll area's viewport and turns a pull past the top into a call of the refresh
 * action. Mouse and touch share one path: begin() decides whether the gesture counts, move() fires
 * it, end() closes it. Wheel steps add up separately in m_wheel. Mouse events are passed on to the
 * area, while touch events and counted wheel steps stop here.
 */
#include "widgets/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTouchEvent>
#include <QWheelEvent>

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, std::function<void()> onRefresh)
    : QObject(area), m_area(area), m_onRefresh(std::move(onRefresh))
{
    area->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    area->viewport()->installEventFilter(this);
}

bool PullToRefresh::atTop() const
{
    const QScrollBar* bar = m_area->verticalScrollBar();
    return !bar || bar->value() <= bar->minimum();
}

void PullToRefresh::begin(const QPointF& at)
{
    // Settled at the press: a drag that begins further down and scrolls up to the top on its way
    // does not count.
    m_tracking = atTop();
    m_fired = false;
    m_start = at;
}

void PullToRefresh::move(const QPointF& at)
{
    if (!m_tracking || m_fired) {
        return;
    }
    // Pressed at y 100, the drag fires at y 180; m_fired then holds off further moves until the
    // next begin().
    if (at.y() - m_start.y() >= kDragThreshold) {
        m_fired = true;
        if (m_onRefresh) {
            m_onRefresh();
        }
    }
}

void PullToRefresh::end()
{
    m_tracking = false;
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_area->viewport()) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            begin(e->position());
        }
        break;
    }
    case QEvent::MouseMove:
        move(static_cast<QMouseEvent*>(event)->position());
        break;
    case QEvent::MouseButtonRelease:
        end();
        break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* e = static_cast<QTouchEvent*>(event);
        if (!e->points().isEmpty()) {
            const QPointF at = e->points().first().position();
            if (event->type() == QEvent::TouchBegin) {
                begin(at);
            } else {
                move(at);
            }
        }
        if (event->type() == QEvent::TouchEnd) {
            end();
        }
        // Qt makes no mouse events out of an accepted touch, so one finger is not also counted as
        // a mouse drag.
        event->accept();
        return true;
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        const int dy = e->angleDelta().y();
        if (dy > 0 && atTop()) {
            // Two steps of 120 reach 240 and fire; a step down, or one made away from the top,
            // sets the sum back to zero.
            m_wheel += dy;
            if (m_wheel >= kWheelThreshold) {
                m_wheel = 0;
                if (m_onRefresh) {
                    m_onRefresh();
                }
            }
            return true;
        }
        m_wheel = 0;
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
