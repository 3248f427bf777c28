#pragma once

#include "retail/widgets/retail_shortcuts.h"
#include "retail/windows/r_windows.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The in-app windows of the back office, as a model: which are open, their stacking and opening
// order, the active one, each one's rectangle and state. It draws nothing: the window layer
// draws the windows, the strip lists them. Every change a view must show ends with one
// notification of the listeners.
class RWindowManager {
public:
    static RWindowManager& instance();

    // Closes every in-app window without asking and completes their completions.
    static void closeAll();

    // Opens the window `entry` describes, or re-shows the open window of its id (its title,
    // subtitle, icon and content are replaced; its rectangle, sizes and flags stay), and makes
    // it active. Returns the window's completion (the first one for a re-shown window).
    RWindowCompletion open(std::shared_ptr<RWindowEntry> entry);
    // Closes without asking; its rectangle is remembered under its geometry key.
    void close(const QString& id);
    void minimize(const QString& id);
    // Shows the window in front and makes it active.
    void focus(const QString& id);
    // As focus; an empty or unknown id leaves no window active.
    void activate(const QString& id);
    void toggleMaximize(const QString& id);
    void setRect(const QString& id, const QRectF& rect);
    void retitle(const QString& id, const QString& title);
    // "cascade", "tile_vertical" or "tile_horizontal" over the visible windows.
    void arrange(const QString& mode);
    // Brings the next window in front (Ctrl+Tab; backwards with Shift); false without windows.
    bool cycle(bool backwards);
    // Escape in the active window; true when consumed.
    bool handleEscape();
    // Runs the active window's own handler of `action`: false without an active window; true
    // when it ran; otherwise true for a tool window (the key is used up) and false for a page
    // window (the key goes on to the page's shortcuts).
    bool dispatch(RetailAction action);

    // The active window while it is shown, else null.
    RWindowEntry* active() const;
    bool hasActive() const;
    // The open windows in stacking order, bottom first, as a fixed copy.
    QList<std::shared_ptr<RWindowEntry>> windows() const;
    // The open windows in opening order (the strip and the Window menu).
    QList<std::shared_ptr<RWindowEntry>> tabs() const;
    std::shared_ptr<RWindowEntry> find(const QString& id) const;

    // Window layers: windows only show while at least one is attached; when the last one
    // detaches every window closes.
    int attachLayer();
    void detachLayer();
    int layers() const;

    // The desk size the window layer last laid out; none before its first layout.
    std::optional<QSizeF> deskSize() const;
    void setDeskSize(const QSizeF& size);

    // The shell's screen, where confirmations are shown.
    void setContext(QWidget* context);
    QWidget* context() const;
    // Whether Escape closes (rather than minimises) a page window; answers false by default.
    void setClosePagesOnEscape(std::function<bool()> hook);
    // The hook handleEscape asks first (the shell installs RetailShortcuts::stepBack).
    void setStepBackHook(std::function<bool()> hook);

    // How the windows ask before unsaved work is dropped: confirmDiscardChanges unless tests
    // replace the question.
    using DiscardQuestion = std::function<QCoro::Task<bool>(QWidget* context, QString detail)>;
    void setDiscardQuestion(DiscardQuestion ask);
    DiscardQuestion discardQuestion() const;

    // Forgets every window and hook (tests, sign-out).
    void reset();

    // Called after every change, in subscription order.
    int listen(std::function<void()> listener);
    void unlisten(int id);

private:
    RWindowManager() = default;
    void notifyListeners();
    void bringToFront(const std::shared_ptr<RWindowEntry>& entry);
    void activateFrontMost();
    void bringBack(const std::optional<QString>& id);
    struct Impl;
    Impl& impl() const;
};

// The rectangles users gave windows, remembered per geometry key in "rwindow_geometry".
class _Geometry {
public:
    // Stores `rect` under `key` and writes the whole map without waiting (failures ignored).
    static void remember(const QString& key, const QRectF& rect);
    // Reads the preference once per process (a damaged value is ignored).
    static void load();
    static std::optional<QRectF> cached(const QString& key);
    // Forgets the map and the loaded flag (tests).
    static void reset();
};

// "You have changed the transaction." with `detail`, "Keep editing" (focused; false) and
// "Discard changes" (red; true); dismissing it answers false.
QCoro::Task<bool>
confirmDiscardChanges(QWidget* context,
                      QString detail = QStringLiteral("Leaving it now discards the changes."));
