#pragma once

#include "harness.h"
#include "services/hang_watchdog.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// A watchdog whose reports are recorded instead of handed to the error reporter.
class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override;

    static HangWatchdog& watchdog() { return HangWatchdog::instance(); }
    static FakeClock& clock() { return kbtest::clock(); }

    // Starts the monitor and runs past the start-up grace, ending right after a tick.
    static void startPastGrace();
    // Blocks the event loop so that the next tick runs `latenessMs` late, then lets it run.
    // Must be called right after a tick.
    static void stallFor(qint64 latenessMs);
    // A pointer press somewhere in the app.
    static void tap();

    static QStringList crumbKinds();
    static QStringList crumbLines();

    QList<HangReport> reports;
};
