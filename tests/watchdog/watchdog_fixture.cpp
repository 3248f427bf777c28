/*
 * Turns simulated time into watchdog ticks and collects what comes out. Tests start the monitor,
 * tap, and then stall by blocking the fake clock; the late tick leaves crumbs in the shared
 * watchdog and may pass a report to the sink, which appends it to the running test's list.
 */
#include "watchdog_fixture.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace {
QCoro::Task<void> reportTaken()
{
    // The sink has to return a task, and this one has nothing left to wait for: the report is
    // already in the list.
    co_return;
}
} // namespace

void WatchdogTest::SetUp()
{
    HangWatchdog::setReportSink([this](HangReport report) {
        reports.append(std::move(report));
        return reportTaken();
    });
}

void WatchdogTest::startPastGrace()
{
    watchdog().startEventLoopMonitor();
    clock().advance(20s);
}

void WatchdogTest::stallFor(qint64 latenessMs)
{
    // A tick is due one interval after the last, so blocking for 5,200 + 250 ms makes it 5,200
    // late. Called midway between ticks, the lateness would come out larger.
    clock().block(std::chrono::milliseconds(latenessMs) + HangWatchdog::tickInterval);
    // Moves no time, only lets the overdue tick run.
    clock().advance(0ms);
}

void WatchdogTest::tap()
{
    QObject target;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
}

QStringList WatchdogTest::crumbKinds()
{
    QStringList kinds;
    for (const HangBreadcrumb& crumb : watchdog().breadcrumbs()) {
        kinds << crumb.kind;
    }
    return kinds;
}

QStringList WatchdogTest::crumbLines()
{
    QStringList lines;
    for (const HangBreadcrumb& crumb : watchdog().breadcrumbs()) {
        lines << crumb.textForm();
    }
    return lines;
}
