#pragma once

// Who owns Escape: the focused field (it clears, closes its list or is left), a dialog or page
// on top, or the screen's back steps. The shell's key handler asks these questions in order;
// the wrappers below mark fields and dialogs for them.

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;

// A marker: the field inside handles Escape itself while it holds text. Shows its one child
// unchanged (or marks an existing widget with `mark`).
class KeepsEscape : public QWidget {
    Q_OBJECT
public:
    explicit KeepsEscape(QWidget* child, QWidget* parent = nullptr);
    static void mark(QWidget* w);
    // Whether `w` or one of its ancestors is marked.
    static bool around(const QWidget* w);
};

// A list of options standing open for a field: a type-ahead field marks itself while its list
// shows, and the Escape rules read it around the focused control.
void setOptionsOpen(QWidget* field, bool open);
bool optionsOpenAround(const QWidget* focused);

// The route name that keeps a dialog open on Escape.
inline const QString kEscapeKeepsOpen = QStringLiteral("escape-keeps-open");
// Names the route (dialog or page) holding `content`, read by escapeClosesTopPopup.
void setRouteName(QWidget* content, const QString& name);

// The four Escape questions; each reads the focused control afresh.
bool escapeBelongsToFocusedField();
bool escapeOnlyLeavesField();
bool escapeClosesTopPage();
bool escapeClosesTopPopup();

// Escape in a search box: while the box holds text, Escape empties it, runs `onCleared` and is
// used up; in an empty box it travels on. The box is marked KeepsEscape.
class EscapeClears : public QObject {
    Q_OBJECT
public:
    EscapeClears(QLineEdit* field, std::function<void()> onCleared);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    std::function<void()> m_onCleared;
};

// A dialog's content that Escape closes (through its route's maybe-pop), whatever the route's
// own dismiss setting. Shows its one child unchanged.
class EscapeCancels : public QWidget {
    Q_OBJECT
public:
    explicit EscapeCancels(QWidget* child, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
