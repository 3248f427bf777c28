/*
 * Decides who gets an Escape press: the focused field, the page or the popup around it. The
 * decisions start from the application's focus widget and walk up its parents, reading dynamic
 * properties that the marking functions set beforehand. Two functions only answer whom the key
 * belongs to; the two closing functions act on it and return true when the key is used up.
 * EscapeClears and EscapeCancels handle the key directly, on a single line edit and on a wrapper
 * around a popup's content.
 */
#include "retail/widgets/escape_owner.h"

#include "navigator.h"
#include "retail/widgets/escape_steps.h"
#include "widgets/overlay_layer.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Dynamic property names, so any existing widget can be marked without a subclass of its own.
const char* const kKeepsEscapeProperty = "kbKeepsEscape";
const char* const kOptionsOpenProperty = "kbOptionsOpen";
const char* const kRouteNameProperty = "kbRouteName";

bool markedAround(const QWidget* w, const char* property)
{
    // The walk starts at the widget itself. A false or unset value does not end it, so a mark
    // further out still counts.
    for (; w; w = w->parentWidget()) {
        if (w->property(property).toBool()) {
            return true;
        }
    }
    return false;
}

// The text of the nearest editable text control around `w`; none counts as empty.
QString focusedText(const QWidget* w)
{
    // The nearest control answers, so the line edit inside a spin box or an editable combo box is
    // read before its owner. A combo box that is not editable is passed over.
    for (; w; w = w->parentWidget()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
            return line->text();
        }
        if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
            return plain->toPlainText();
        }
        if (const auto* rich = qobject_cast<const QTextEdit*>(w)) {
            return rich->toPlainText();
        }
        if (const auto* combo = qobject_cast<const QComboBox*>(w); combo && combo->isEditable()) {
            return combo->currentText();
        }
        if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) {
            return spin->text();
        }
    }
    return {};
}

QString routeNameOf(const ModalRoute* route)
{
    // A name on the route itself wins; otherwise the one that setRouteName() put on its content is
    // used.
    const QString own = route->property(kRouteNameProperty).toString();
    return own.isEmpty() && route->content()
               ? route->content()->property(kRouteNameProperty).toString()
               : own;
}

// Wraps `child` in `wrapper` with nothing around it.
void holdOnly(QWidget* wrapper, QWidget* child)
{
    auto* box = new QVBoxLayout(wrapper);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    if (child) {
        // The layout makes the wrapper the child's parent, so the child is deleted with it. A null
        // child leaves the wrapper empty.
        box->addWidget(child);
    }
}

} // namespace

KeepsEscape::KeepsEscape(QWidget* child, QWidget* parent) : QWidget(parent)
{
    mark(this);
    holdOnly(this, child);
}

void KeepsEscape::mark(QWidget* w)
{
    if (w) {
        w->setProperty(kKeepsEscapeProperty, true);
    }
}

bool KeepsEscape::around(const QWidget* w)
{
    return markedAround(w, kKeepsEscapeProperty);
}

void setOptionsOpen(QWidget* field, bool open)
{
    if (field) {
        field->setProperty(kOptionsOpenProperty, open);
    }
}

bool optionsOpenAround(const QWidget* focused)
{
    // The nearest field that keeps a list answers (a wide autocomplete marks itself while its
    // list shows); an outer one is not asked.
    for (const QWidget* w = focused; w; w = w->parentWidget()) {
        const QVariant open = w->property(kOptionsOpenProperty);
        // An explicit false also ends the walk: a field whose list has closed answers false even
        // inside an outer field marked true. Only widgets that were never marked are passed over.
        if (open.isValid()) {
            return open.toBool();
        }
    }
    return false;
}

void setRouteName(QWidget* content, const QString& name)
{
    if (content) {
        content->setProperty(kRouteNameProperty, name);
    }
}

bool escapeBelongsToFocusedField()
{
    const QWidget* focused = QApplication::focusWidget();
    if (!focused) {
        return false;
    }
    // The order of the tests matters. An open list claims the key even when the field is empty,
    // whereas a KeepsEscape mark counts only once there is text, so Escape in an empty marked
    // field goes on to the page.
    if (optionsOpenAround(focused)) {
        return true;
    }
    if (focusedText(focused).isEmpty()) {
        return false;
    }
    // Asked before the unsaved-work form, so a filled search box marked this way keeps Escape even
    // inside a form that guards its window.
    if (KeepsEscape::around(focused)) {
        return true;
    }
    // In a form that guards its window, Escape from a filled field goes to the window, which
    // asks about unsaved work before closing.
    if (const RUnsavedWork* form = RUnsavedWork::around(focused); form && form->guardsItsWindow()) {
        return false;
    }
    return true;
}

bool escapeOnlyLeavesField()
{
    const QWidget* focused = QApplication::focusWidget();
    // These two cases have their own use for the key. What remains is a filled plain field outside
    // a guarding form, where Escape has nothing to do but leave the field.
    if (!focused || optionsOpenAround(focused) || KeepsEscape::around(focused)) {
        return false;
    }
    return escapeBelongsToFocusedField();
}

bool escapeClosesTopPage()
{
    QWidget* focused = QApplication::focusWidget();
    // Focus inside a modal route is left to escapeClosesTopPopup().
    if (!focused || ModalRoute::of(focused)) {
        return false;
    }
    Navigator* nav = Navigator::of(focused);
    QWidget* current = nav ? nav->currentScreen() : nullptr;
    // The focus must lie in the current screen, and a page must remain underneath: at depth 1
    // nothing is popped.
    if (!current || (current != focused && !current->isAncestorOf(focused)) || nav->depth() < 2) {
        return false;
    }
    if (!escapeBelongsToFocusedField()) {
        nav->pop();
        return true;
    }
    // A filled plain field just loses the focus and the page stays open. If a list is open or the
    // field keeps Escape, the function returns false and the key is left to them.
    if (escapeOnlyLeavesField()) {
        focused->clearFocus();
        return true;
    }
    return false;
}

bool escapeClosesTopPopup()
{
    const QWidget* focused = QApplication::focusWidget();
    // Unlike the page version, this does not ask whether the field has text; only an open list
    // holds the popup back.
    if (!focused || optionsOpenAround(focused)) {
        return false;
    }
    ModalRoute* route = ModalRoute::of(focused);
    // Dismissible routes are not handled here, nor are those no longer open.
    if (!route || route->isDismissible() || !route->isOpen()) {
        return false;
    }
    const OverlayLayer* layer = OverlayLayer::of(route);
    // Only the topmost route of its layer may close, so a popup covered by another one stays.
    if (!layer || layer->top() != route) {
        return false;
    }
    // A route with this name stays open, yet true is returned so that the key does nothing
    // further.
    if (routeNameOf(route) == kEscapeKeepsOpen) {
        return true;
    }
    route->maybePop(); // its own guard may refuse; the key is still used up
    return true;
}

// ---------------------------------------------------------------------------------------------

EscapeClears::EscapeClears(QLineEdit* field, std::function<void()> onCleared)
    : QObject(field), m_field(field), m_onCleared(std::move(onCleared))
{
    // The mark makes escapeBelongsToFocusedField() leave the key to this field while it has text.
    // The field must not be null; as the parent of this object it also ends the filter's life with
    // its own.
    KeepsEscape::mark(field);
    field->installEventFilter(this);
}

bool EscapeClears::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (m_field->text().isEmpty()) {
            event->ignore(); // not ours: the form around the box gets it
            return false;
        }
        // Cleared before the callback runs, so the callback finds the field empty. Returning true
        // then keeps the key from the line edit.
        m_field->clear();
        if (m_onCleared) {
            m_onCleared();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

EscapeCancels::EscapeCancels(QWidget* child, QWidget* parent) : QWidget(parent)
{
    holdOnly(this, child);
}

void EscapeCancels::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // The key arrives here when the focused child has not accepted it. Outside a modal route
        // there is nothing to cancel, and the base class lets it travel on to the parent.
        if (ModalRoute* route = ModalRoute::of(this)) {
            event->accept();
            route->maybePop();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
