/*
 * Holds the pending alerts in one process-wide list and emits the whole list after each change, so
 * a listener can redraw from the signal alone and need not track single additions or removals.
 */
#include "widgets/notification_manager.h"

#include "platform/platform_services.h"

NotificationManager& NotificationManager::instance()
{
    // Lives until the program ends; tests start from an empty list.
    static NotificationManager* manager = [] {
        auto* m = new NotificationManager;
        platform::onReset([m] { m->m_pending.clear(); });
        return m;
    }();
    return *manager;
}

void NotificationManager::post(const OrderNotification& notification)
{
    m_pending.append(notification);
    emit notificationsStream(m_pending);
}

void NotificationManager::clearAll()
{
    m_pending.clear();
    emit notificationsStream(m_pending);
}
