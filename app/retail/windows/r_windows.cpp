#include "retail/windows/r_windows.h"

#include "retail/windows/r_window_manager.h"

#include <QApplication>

#include <exception>

RWindowEntry::RWindowEntry(QString id_, QWidget* frame_, bool pageWindow_)
    : id(std::move(id_)), frame(frame_), pageWindow(pageWindow_)
{
}

bool RWindowEntry::isDirty() const
{
    const auto test = unsavedTest; // the test may clear the window's test while it runs
    if (!test || !*test) {
        return false;
    }
    try {
        return (*test)();
    } catch (...) {
        // A test that cannot answer leaves the window clean: Escape must still close it.
        return false;
    }
}

RWindowEntry* RWindows::of(const QWidget* context)
{
    if (!context) {
        return nullptr;
    }
    // The innermost window frame holding the context.
    RWindowEntry* best = nullptr;
    for (const auto& entry : RWindowManager::instance().windows()) {
        QWidget* frame = entry->frame;
        if (!frame || (frame != context && !frame->isAncestorOf(context))) {
            continue;
        }
        if (!best || best->frame->isAncestorOf(frame)) {
            best = entry.get();
        }
    }
    return best;
}

RWindowEntry* RWindows::focusedWindow()
{
    return of(QApplication::focusWidget());
}
