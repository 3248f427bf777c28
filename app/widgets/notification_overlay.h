#pragma once

#include "widgets/notification_manager.h"
#include "widgets/notification_panel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// The frame of the first screen: the screen below and, above it, the order notifications
// sliding down from the top edge while any are pending.
class NotificationOverlay : public QWidget {
    Q_OBJECT
public:
    explicit NotificationOverlay(QWidget* child, QWidget* parent = nullptr);

    static constexpr double kMaxHeightShare = 0.7;
    static constexpr int kSlideMs = 300;

    QWidget* child() const { return m_child; }
    bool isShowing() const { return m_showing; }
    // The panel drawn now, or null.
    NotificationPanel* panel() const { return m_panel; }
    // How often the slide-in started.
    int slideRuns() const { return m_slideRuns; }

    // Wraps the app's first screen (the page-wrapper hook of the root view).
    static void installOnFirstScreen();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onList(const QList<OrderNotification>& list);
    void showNotifications();
    void hideNotifications();
    void placePanel();

    QWidget* m_child;
    QPointer<NotificationPanel> m_panel;
    QVariantAnimation* m_slide;
    double m_slideValue = 0; // 0: one panel height above its place, 1: in place
    bool m_showing = false;
    bool m_showQueued = false;
    int m_slideRuns = 0;
    QList<OrderNotification> m_latest;
};
