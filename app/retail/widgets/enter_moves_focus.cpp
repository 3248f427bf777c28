#include "retail/widgets/enter_moves_focus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const char* const kKeepsEnterProperty = "kbKeepsEnter";

// The editable one-line field at `w` or around it; null for any other control (a multi-line
// text, a read-only field, a button).
QWidget* oneLineFieldAt(QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            return line->isReadOnly() ? nullptr : line;
        }
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            return spin->isReadOnly() ? nullptr : spin;
        }
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) {
            return combo;
        }
        if (w->testAttribute(Qt::WA_InputMethodEnabled) || w->isWindow()) {
            return nullptr; // another kind of text control, or no field at all
        }
    }
    return nullptr;
}

bool takesTabFocus(const QWidget* w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
           !w->focusProxy();
}

} // namespace

KeepsEnter::KeepsEnter(QWidget* child, QWidget* parent) : QWidget(parent)
{
    mark(this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (child) {
        box->addWidget(child);
    }
}

void KeepsEnter::mark(QWidget* w)
{
    if (w) {
        w->setProperty(kKeepsEnterProperty, true);
    }
}

bool KeepsEnter::around(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (w->property(kKeepsEnterProperty).toBool()) {
            return true;
        }
    }
    return false;
}

EnterMovesFocus::EnterMovesFocus(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (child) {
        box->addWidget(child);
    }
    // The field would act on Enter before the key travels up to this form, so the form looks
    // at key presses as the application delivers them.
    qApp->installEventFilter(this);
}

bool EnterMovesFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* focused = QApplication::focusWidget();
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched != focused || !focused || !isAncestorOf(focused) ||
        (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() &
         (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return QWidget::eventFilter(watched, event);
    }
    QWidget* field = oneLineFieldAt(focused);
    if (!field || KeepsEnter::around(field)) {
        return QWidget::eventFilter(watched, event);
    }
    // The next field in form order (the tab chain), going round within this form.
    for (QWidget* w = field->nextInFocusChain(); w && w != field; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && takesTabFocus(w) && !field->isAncestorOf(w)) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
