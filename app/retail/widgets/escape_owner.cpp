#include "retail/widgets/escape_owner.h"

#include <QKeyEvent>
#include <QLineEdit>

EscapeClears::EscapeClears(QLineEdit* field, std::function<void()> onCleared)
    : QObject(field), m_field(field), m_onCleared(std::move(onCleared))
{
    field->installEventFilter(this);
}

bool EscapeClears::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (m_field->text().isEmpty()) {
            event->ignore(); // not ours: the form around the box gets it
            return false;
        }
        m_field->clear();
        if (m_onCleared) {
            m_onCleared();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}
