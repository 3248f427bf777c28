#include "retail/widgets/key_delivery.h"

#include <QWidget>

bool KeyDelivery::first(QObject* watched, const QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        return false; // the window hands the key on to its widgets
    }
    // (isAncestorOf also answers true for the widget itself: the same address may come back as
    // the next key event, built where the last one was.)
    const bool travelling =
        event == m_event && m_receiver && widget != m_receiver && widget->isAncestorOf(m_receiver);
    m_event = event;
    m_receiver = widget;
    return !travelling;
}
