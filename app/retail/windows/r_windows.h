#pragma once

#include "retail/widgets/retail_shortcuts.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// One in-app window of the back office: the frame widget that holds its screens, its own key
// handlers and what it knows about unsaved work.
class RWindowEntry {
public:
    RWindowEntry(QString id, QWidget* frame, bool pageWindow = false);

    // The window's id: the scope of keyboard registrations made inside it.
    QString id;
    // The widget holding the window's content; a control inside it is inside the window.
    QPointer<QWidget> frame;
    // The window's own key handlers, filled by screens that live in it.
    QHash<RetailAction, std::function<void()>> keys;
    // A module page opened as a window (its unhandled keys go on to the registry).
    bool pageWindow = false;
    // Shown (not minimised); only a shown window can be the active one.
    bool shown = true;
    // The window it was opened from, where Escape returns to.
    QString openedFrom;

    // The unsaved-work test, set and cleared by RUnsavedWork; compared by identity.
    std::shared_ptr<std::function<bool()>> unsavedTest;
    // Runs the test: no test, or a test that throws, gives false.
    bool isDirty() const;
};

class RWindows {
public:
    // The in-app window holding `context`, or null outside windows. Only reads.
    static RWindowEntry* of(const QWidget* context);
    // The window holding the control with the keyboard focus, or null.
    static RWindowEntry* focusedWindow();
};
