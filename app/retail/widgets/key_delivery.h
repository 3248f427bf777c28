#pragma once

#include <QPointer>

class QEvent;
class QObject;
class QWidget;

// An application event filter sees a key event once for every widget it travels through (the
// focused control, then its parents while they ignore it). This tells the first delivery from
// the later ones, so a filter decides each key press once.
class KeyDelivery {
public:
    // True when `event` reaches `watched` for the first time; false for its travel to parents.
    bool first(QObject* watched, const QEvent* event);

private:
    const QEvent* m_event = nullptr;
    QPointer<QWidget> m_receiver;
};
