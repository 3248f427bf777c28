#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

// One pending order alert.
struct OrderNotification {
    QString id;
    QString title;
    QString body;
    QDateTime receivedAt;
};

// The process's pending order notifications, published as a stream of whole lists: every
// listener gets the lists published after it connected.
class NotificationManager : public QObject {
    Q_OBJECT
public:
    static NotificationManager& instance();

    const QList<OrderNotification>& pending() const { return m_pending; }
    // Adds an entry and publishes the list. Nothing in the program posts yet: the order inbox
    // will.
    void post(const OrderNotification& notification);
    // Empties the list and publishes it.
    void clearAll();

signals:
    void notificationsStream(const QList<OrderNotification>& notifications);

private:
    NotificationManager() = default;
    QList<OrderNotification> m_pending;
};
