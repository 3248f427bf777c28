#pragma once

// Escape steps back inside a screen before its window closes or the back office navigates back,
// and the in-app window knows whether the form inside holds unsaved work.

#include "retail/widgets/f9_saves_form.h"

#include <QPointer>

#include <functional>
#include <memory>

class RWindowEntry;

// Registers the screen's back step: `escapeStepBack` answers true when it stepped back, false
// when there was nothing left. A closed screen's step answers false.
class EscapeStepsBack final : public FormBehaviour {
public:
    EscapeStepsBack(QWidget* screen, std::function<bool()> escapeStepBack);
    ~EscapeStepsBack() override;

protected:
    void start() override;

private:
    std::function<bool()> m_step;
};

// Hands the in-app window that holds the form the form's test for unsaved work; the window asks
// before Escape throws the work away. Outside windows it does nothing.
class RUnsavedWork final : public QObject {
    Q_OBJECT
public:
    explicit RUnsavedWork(QWidget* screen);
    ~RUnsavedWork() override;

    // Binds at the end of the current event-loop turn (when the screen is in place): stores the
    // window holding the screen and sets that window's unsaved-work test to `isDirty`.
    void watchUnsavedWork(std::function<bool()> isDirty);
    // True once bound to a window.
    bool guardsItsWindow() const;

    // The guarding form around `w`: the nearest RUnsavedWork of a screen holding it, or null.
    static RUnsavedWork* around(const QWidget* w);

private:
    QPointer<QWidget> m_screen;
    std::weak_ptr<RWindowEntry> m_window;
    bool m_bound = false;
    std::shared_ptr<std::function<bool()>> m_isDirty;
};
