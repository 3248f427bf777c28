#pragma once

#include "harness.h"

#include <QWidget>

namespace kbtest {

// Runs the event loop until `root` holds a visible child of type T (named `name` when given);
// that child, or nullptr when none showed in time.
template <typename T>
T* waitForVisibleChild(const QWidget& root, const char* name = nullptr)
{
    T* found = nullptr;
    waitUntil([&] {
        found = name ? root.findChild<T*>(QLatin1String(name)) : root.findChild<T*>();
        return found != nullptr && found->isVisible();
    });
    return found;
}

} // namespace kbtest
