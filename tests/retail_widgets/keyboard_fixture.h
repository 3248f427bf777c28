#pragma once

// Two in-app windows "A" and "B" inside one shown top-level widget, a place outside both, and a
// log of which screen answered.

#include "harness.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

namespace keystest {

struct TwoWindows {
    TwoWindows()
    {
        auto* row = new QHBoxLayout(&root);
        frameA = new QWidget(&root);
        frameB = new QWidget(&root);
        outside = new QWidget(&root);
        for (QWidget* w : {frameA, frameB, outside}) {
            new QHBoxLayout(w);
            row->addWidget(w);
        }
        root.resize(900, 500);
        root.show();
        root.activateWindow();
        QApplication::setActiveWindow(&root);
        (void)QTest::qWaitForWindowExposed(&root);
        a = std::make_shared<RWindowEntry>(QStringLiteral("A"), frameA);
        b = std::make_shared<RWindowEntry>(QStringLiteral("B"), frameB);
        RWindowManager::instance().open(a);
        RWindowManager::instance().open(b);
        RWindowManager::instance().activate(QString());
    }
    ~TwoWindows() { RWindowManager::instance().reset(); }

    // A screen widget placed inside `frame` (or outside every window).
    QWidget* screenIn(QWidget* frame)
    {
        auto* s = new QWidget(frame);
        frame->layout()->addWidget(s);
        return s;
    }
    void activate(const char* id) { RWindowManager::instance().activate(QString::fromLatin1(id)); }

    QWidget root;
    QWidget* frameA = nullptr;
    QWidget* frameB = nullptr;
    QWidget* outside = nullptr;
    std::shared_ptr<RWindowEntry> a;
    std::shared_ptr<RWindowEntry> b;
    QStringList ran;
};

} // namespace keystest
