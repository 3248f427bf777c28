#pragma once

// A register module in a window of a chosen width, and short ways to reach its parts.

#include "functions/common_functions.h"
#include "navigator.h"
#include "screens/dashboard_module.h"
#include "screens/dashboard_screen.h"
#include "tab/dashboard_tab.h"
#include "tab/shell_bar.h"
#include "tab/tab_navigator.h"

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace hsfix {

struct ShellWindow {
    explicit ShellWindow(int width)
    {
        module->resize(width, 800);
        module->show();
        const int resets = CommonFunctions::refreshesFinished();
        (void)QTest::qWaitForWindowExposed(module.get());
        turn();
        if (tablet()) {
            // The tablet home that opened resets the current order; let that reset land first,
            // however long a loaded machine takes.
            (void)QTest::qWaitFor(
                [resets] { return CommonFunctions::refreshesFinished() > resets; }, 5000);
        } else {
            QTest::qWait(200);
        }
    }
    // One turn of the event loop: what the shells follow is applied within it.
    static void turn() { QCoreApplication::processEvents(); }

    DashboardTab* tablet() const { return module->tabletShell(); }
    DashboardScreen* phone() const { return module->phoneShell(); }
    TabNavigator* tabs() const
    {
        if (tablet()) {
            return tablet()->tabs();
        }
        return phone() ? phone()->tabs() : nullptr;
    }
    Navigator* stack(int tab) const { return tabs() ? tabs()->navigatorAt(tab) : nullptr; }
    // Pushes a blank page onto tab `tab`'s stack.
    void pushOn(int tab) const
    {
        stack(tab)->push([] { return new QWidget; });
    }
    void tap(int slot) const
    {
        ShellBar* bar = tablet() ? tablet()->bar() : phone()->bar();
        QTest::mouseClick(bar->slotButton(slot), Qt::LeftButton);
        turn();
    }
    int lit() const
    {
        ShellBar* bar = tablet() ? tablet()->bar() : phone()->bar();
        for (int i = 0; i < 3; ++i) {
            if (bar->slotButton(i)->isChecked()) {
                return i;
            }
        }
        return -1;
    }

    std::unique_ptr<DashboardModule> module = std::make_unique<DashboardModule>();
};

} // namespace hsfix
