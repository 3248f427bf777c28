#pragma once

#include <QString>

#include <functional>

// Whether the user is selecting text in the back-office shell, and the background refreshes held
// back meanwhile so a rebuild does not throw the selection away.
class RetailSelection {
public:
    // True while the pointer is down in the shell or its selection area holds selected text.
    static bool active();
    // Called with the new value whenever `active` changes.
    static int subscribe(std::function<void(bool)> listener);
    static void unsubscribe(int id);

    // While active, holds `refresh` under `key` (replacing an action held under that key, which
    // keeps its place) and returns true: the caller must not refresh now. Otherwise returns
    // false and holds nothing. Held actions run once each, in the order first held, when the
    // selection ends.
    static bool deferWhileSelecting(const QString& key, std::function<void()> refresh);

    // The shell's reports: the pointer went down, or up / was cancelled.
    static void pointerDown(bool down);
    // Every change of the shell's selection area, with its selected plain text.
    static void selectionChanged(const QString& selectedText);
};
