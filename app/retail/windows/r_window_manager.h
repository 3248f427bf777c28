#pragma once

#include "retail/widgets/retail_shortcuts.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class RWindowEntry;

// The in-app windows of the back office, as a model: which are open and which is active. The
// shell's windows code opens and shows them; the keyboard model reads it.
class RWindowManager {
public:
    static RWindowManager& instance();

    // Closes every in-app window; no result.
    static void closeAll();

    // The active window while it is shown, else null.
    RWindowEntry* active() const;
    // The open windows, oldest first, as a fixed copy.
    QList<std::shared_ptr<RWindowEntry>> windows() const;
    std::shared_ptr<RWindowEntry> find(const QString& id) const;

    // Opens `entry` (replacing one of the same id) and makes it the active window.
    void open(std::shared_ptr<RWindowEntry> entry);
    // Makes the window of `id` active; an empty id leaves no window active.
    void activate(const QString& id);
    // Closes the window of `id`; the window it was opened from becomes active when still open.
    void close(const QString& id);

    // Runs the active window's own handler of `action`: false without an active window; true
    // when it ran; otherwise true for a window that is not a page window (the key is used up)
    // and false for a page window (the key goes on to the registry).
    bool dispatch(RetailAction action);
    // Escape for the active window: false without one; the shell's back-step hook first, then
    // the window closes, a page window with unsaved work only after confirmDiscardChanges.
    bool handleEscape();
    // The hook handleEscape asks first (the shell installs RetailShortcuts::stepBack).
    void setStepBackHook(std::function<bool()> hook);

    // How a dirty page window asks before closing (tests replace the question).
    using DiscardQuestion = std::function<QCoro::Task<bool>(QWidget* context)>;
    void setDiscardQuestion(DiscardQuestion ask);

    // Forgets every window and hook (tests, sign-out).
    void reset();

    // Called after every change of the open windows or the active one, in subscription order.
    int listen(std::function<void()> listener);
    void unlisten(int id);
    // How many window layers (the surfaces windows are drawn on) are attached; windows only
    // show while at least one is.
    int layers() const;
    void attachLayer();
    void detachLayer();

private:
    RWindowManager() = default;
    void notifyListeners();
    struct Impl;
    Impl& impl() const;
};

// "You have changed the transaction." with `detail`, "Keep editing" (focused; false) and
// "Discard changes" (red; true); dismissing it answers false.
QCoro::Task<bool>
confirmDiscardChanges(QWidget* context,
                      QString detail = QStringLiteral("Leaving it now discards the changes."));
