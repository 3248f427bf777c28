#pragma once

#include "widgets/notification_manager.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

// The panel of pending order notifications hanging from the top edge: a header with a bell, the
// title "Order Notifications", the number of entries and, with more than one, "Clear All"; the
// entries under it, the list as tall as its content.
class NotificationPanel : public QWidget {
    Q_OBJECT
public:
    explicit NotificationPanel(QList<OrderNotification> notifications, QWidget* parent = nullptr);

    void setNotifications(QList<OrderNotification> notifications);
    const QList<OrderNotification>& notifications() const { return m_list; }
    QWidget* clearAllButton() const { return m_clearAll; }
    QString countText() const;
    // The height the panel wants at `width`.
    int wantedHeight(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildEntries();

    QList<OrderNotification> m_list;
    QWidget* m_header;
    QLabel* m_count;
    QWidget* m_clearAll;
    QWidget* m_entries;
    QVBoxLayout* m_entriesLayout;
    class QScrollArea* m_scroll;
};
