#include "retail/widgets/key_delivery.h"

#include <QWidget>

bool KeyDelivery::first(QObject* watched, const QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        return false; // the window hands the key on to its widgets
    }
    const bool travelling = event == m_event && m_receiver && widget->isAncestorOf(m_receiver);
    m_event = event;
    m_receiver = widget;
    return !travelling;
}
