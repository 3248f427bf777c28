/*
 * Wraps the home page in a frame that slides a notification panel down over it. Each list the
 * manager publishes reaches onList, which queues a slide-in, refreshes the panel already down, or
 * removes it when the list is empty. One animation value between 0 and 1 drives the position, and
 * placePanel turns it into geometry on each tick and each resize.
 */
#include "widgets/notification_overlay.h"

#include "my_app.h"
#include "my_home_page.h"
#include "widgets/notification_panel.h"

#include <QEasingCurve>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

NotificationOverlay::NotificationOverlay(QWidget* child, QWidget* parent)
    : QWidget(parent), m_child(child)
{
    setObjectName(QStringLiteral("NotificationOverlay"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The child fills the frame through the layout. The panel is kept out of the layout, so
    // placePanel can let it lie over the child.
    layout->addWidget(child);
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_slideValue = v.toDouble();
        placePanel();
    });
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        // Run back to its start: the panel is gone for good.
        if (m_slide->direction() == QAbstractAnimation::Backward) {
            m_showing = false;
        }
    });
    connect(&NotificationManager::instance(), &NotificationManager::notificationsStream, this,
            &NotificationOverlay::onList);
}

void NotificationOverlay::installOnFirstScreen()
{
    MyApp::addPageWrapper([](QWidget* page) -> QWidget* {
        if (qobject_cast<MyHomePage*>(page)) {
            return new NotificationOverlay(page);
        }
        return page;
    });
}

void NotificationOverlay::onList(const QList<OrderNotification>& list)
{
    m_latest = list;
    if (list.isEmpty()) {
        if (m_showing) {
            hideNotifications();
        }
        // Nothing is drawn: the panel vanishes at once.
        if (m_panel) {
            m_panel->hide();
            m_panel->deleteLater();
            // deleteLater destroys the panel only back in the event loop. Clearing the pointer now
            // makes a list that arrives before then build a new panel instead of filling the dying
            // one.
            m_panel = nullptr;
        }
        return;
    }
    if (!m_showing) {
        if (!m_showQueued) {
            m_showQueued = true;
            // Several lists posted in one go lead to a single slide-in. The timer reads m_latest
            // when it fires, so a post followed at once by a clear shows nothing.
            QTimer::singleShot(0, this, [this] {
                m_showQueued = false;
                if (!m_latest.isEmpty()) {
                    showNotifications();
                }
            });
        }
        return;
    }
    // A panel already down takes the new list without sliding again; placePanel below then fits
    // its height.
    if (m_panel) {
        m_panel->setNotifications(list);
    } else {
        m_panel = new NotificationPanel(list, this);
        m_panel->show();
    }
    placePanel();
}

void NotificationOverlay::showNotifications()
{
    if (m_showing) {
        return;
    }
    m_showing = true;
    if (!m_panel) {
        m_panel = new NotificationPanel(m_latest, this);
    } else {
        m_panel->setNotifications(m_latest);
    }
    m_panel->show();
    m_panel->raise();
    m_slide->stop();
    m_slide->setDirection(QAbstractAnimation::Forward);
    m_slideValue = 0;
    placePanel();
    ++m_slideRuns;
    m_slide->start();
}

void NotificationOverlay::hideNotifications()
{
    if (!m_showing) {
        return;
    }
    m_slide->stop();
    m_slide->setDirection(QAbstractAnimation::Backward);
    m_slide->setCurrentTime(int(m_slideValue * kSlideMs));
    // No run is started from here, so the finished handler cannot clear the flag.
    if (m_slideValue <= 0) {
        m_showing = false;
        return;
    }
    m_slide->start();
}

void NotificationOverlay::placePanel()
{
    if (!m_panel) {
        return;
    }
    // A frame 1000 high gives the panel at most 700; a longer list scrolls inside it.
    const int h = std::min(m_panel->wantedHeight(width()), int(height() * kMaxHeightShare));
    // With h 200 and a slide value of 0.25, y is -150, so the lowest 50 pixels show.
    const int y = int(std::round(-(1.0 - m_slideValue) * h));
    m_panel->setGeometry(0, y, width(), h);
}

void NotificationOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePanel();
}
