#pragma once

// Enter in a one-line field of a form moves to the next field in form order instead of
// submitting.

#include <QWidget>

// A marker: Enter is left to the field inside (type-ahead searches, line editors). Shows its
// one child unchanged (or marks an existing widget with `mark`).
class KeepsEnter : public QWidget {
    Q_OBJECT
public:
    explicit KeepsEnter(QWidget* child, QWidget* parent = nullptr);
    static void mark(QWidget* w);
    static bool around(const QWidget* w);
};

// Shows `child` (the form) unchanged; Enter or keypad Enter without Shift, Control or Alt in an
// editable one-line field inside it moves the focus to the next field in tab (form) order,
// unless the field is inside a KeepsEnter. Every other key goes on.
class EnterMovesFocus : public QWidget {
    Q_OBJECT
public:
    explicit EnterMovesFocus(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_child;
};
