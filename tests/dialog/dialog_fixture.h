#pragma once

// A shown, active top-level window of a given size, and ways to reach its overlay.

#include "harness.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace dialogtest {

struct TestWindow {
    explicit TestWindow(int w = 1000, int h = 800)
    {
        window.resize(w, h);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
    }
    OverlayLayer* layer() { return OverlayLayer::of(&window); }
    ModalRoute* top() { return layer()->top(); }
    QWidget* content() { return top() ? top()->content() : nullptr; }
    // A click on the barrier, away from any frame.
    void tapOutside()
    {
        ASSERT_NE(top(), nullptr);
        QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(2, 2));
    }
    QWidget window;
};

template <typename T>
T* findNamed(QWidget* root, const char* name)
{
    return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

} // namespace dialogtest
