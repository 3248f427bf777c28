#pragma once

#include <QRect>
#include <QString>

// The main window's frame, title and full-screen state.
class WindowManager {
public:
    virtual ~WindowManager() = default;
    // Makes window control ready; returns an empty text when ready, else why it is not.
    virtual QString prepare() { return {}; }
    virtual QRect frame() const = 0;
    virtual void setFrame(const QRect& frame) = 0;
    virtual QString title() const = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual bool isMinimised() const = 0;
    virtual void minimise() = 0;
    virtual void restore() = 0;
    // Maximised (zoomed) to its screen; platforms without the notion answer false.
    virtual bool isMaximised() const { return false; }
    virtual void unmaximise() {}
    virtual void focus() = 0;
};
