/*
 * Decides from raw pointer events whether the user tapped, and plays a beep if so. An
 * application-wide filter sorts out the events of the wrapped page; presses go to down(), which
 * stores one pending press, and releases go to up(), which takes it out and checks distance and
 * duration.
 */
#include "services/global_tap_beep.h"

#include "my_app.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "services/beep_service.h"

#include <QApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QVBoxLayout>

GlobalTapBeep::GlobalTapBeep(QWidget* child, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GlobalTapBeep"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
    }
    // Events reach the page's own widgets, not this one: watch them on their way there.
    qApp->installEventFilter(this);
}

GlobalTapBeep::~GlobalTapBeep()
{
    qApp->removeEventFilter(this);
}

void GlobalTapBeep::install()
{
    MyApp::addPageWrapper([](QWidget* page) -> QWidget* { return new GlobalTapBeep(page); });
}

bool GlobalTapBeep::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool pointer = type == QEvent::MouseButtonPress ||
                         type == QEvent::MouseButtonRelease || type == QEvent::TouchBegin ||
                         type == QEvent::TouchEnd;
    // An application filter also sees events of windows and other plain objects; the cast to
    // QWidget below is valid only after this test.
    if (!pointer || !watched->isWidgetType()) {
        return false;
    }
    auto* target = static_cast<QWidget*>(watched);
    // isAncestorOf() stops at window borders, so taps in a dialog or popup opened from the page do
    // not count.
    if (target != this && !isAncestorOf(target)) {
        return false;
    }
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        // A finger on a widget that takes no touch arrives as mouse events made from it.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress) {
            down(mouse->globalPosition(), mouse->timestamp());
        } else {
            up(mouse->globalPosition());
        }
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty()) {
            break;
        }
        const QPointF at = touch->points().first().globalPosition();
        if (type == QEvent::TouchBegin) {
            down(at, touch->timestamp());
        } else {
            up(at);
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void GlobalTapBeep::down(const QPointF& globalPos, quint64 eventTime)
{
    // A press that travels up to a parent arrives again: it stays the same press.
    if (m_pending && m_pending->position == globalPos && m_pending->eventTime == eventTime) {
        return;
    }
    m_pending = Press{globalPos, eventTime, platform::clock().monotonicMs()};
}

void GlobalTapBeep::up(const QPointF& globalPos)
{
    // Taking the press out ends it, so the same release arriving again at a parent finds nothing
    // and stays silent.
    const std::optional<Press> press = std::exchange(m_pending, std::nullopt);
    if (!press) {
        return;
    }
    const qreal moved = QLineF(press->position, globalPos).length();
    const qint64 held = platform::clock().monotonicMs() - press->atMs;
    // Distance is the straight line between the two ends, limits included: 10 right and 9 down is
    // about 13.5 and beeps, 10 and 10 is about 14.1 and does not.
    if (moved <= kMaxMove && held <= kMaxPressMs) {
        BeepService::instance().beep();
    }
}
