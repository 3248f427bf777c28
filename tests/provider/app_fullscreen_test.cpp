#include "functions/app_fullscreen.h"
#include "harness.h"
#include "models/app_state.h"

#include <gtest/gtest.h>

namespace {

TEST(AppFullscreen, AFailedInitMakesEverySwitchDoNothing)
{
    kbtest::windowManager().prepareFailure = QStringLiteral("no window");
    kbtest::wait(AppFullscreen::init());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[FULLSCREEN] init failed: no window")));
    kbtest::wait(AppFullscreen::set(true));
    kbtest::wait(AppFullscreen::toggle());
    // Changing the mode drives full screen as well, so this path must also stay silent after the
    // failed init.
    AppState::instance().setKiosk(true);
    EXPECT_TRUE(kbtest::windowManager().calls.isEmpty());
}

TEST(AppFullscreen, SetSendsNothingWhenAlreadyInThatState)
{
    kbtest::wait(AppFullscreen::init());
    MemoryWindowManager& wm = kbtest::windowManager();
    kbtest::wait(AppFullscreen::set(false));
    kbtest::wait(AppFullscreen::set(true));
    kbtest::wait(AppFullscreen::set(true));
    kbtest::wait(AppFullscreen::toggle());
    // Four calls leave two commands: switching off at the start and the second switch on change
    // nothing, and the toggle turns it off.
    EXPECT_EQ(wm.calls,
              QStringList({QStringLiteral("fullScreen:on"), QStringLiteral("fullScreen:off")}));
}

TEST(AppState, KioskAndKitchenDisplayExcludeEachOtherAndDriveFullScreen)
{
    kbtest::wait(AppFullscreen::init());
    AppState& state = AppState::instance();
    MemoryWindowManager& wm = kbtest::windowManager();
    EXPECT_EQ(state.mode(), AppMode::normal);

    state.setKiosk(true);
    EXPECT_EQ(state.mode(), AppMode::kiosk);
    state.setKds(true);
    EXPECT_EQ(state.mode(), AppMode::kds);
    EXPECT_FALSE(state.isKiosk());
    EXPECT_TRUE(wm.isFullScreen());
    state.setKds(false);
    EXPECT_EQ(state.mode(), AppMode::normal);
    // Full screen went on once and off once: switching between the two modes sent nothing.
    EXPECT_EQ(wm.calls,
              QStringList({QStringLiteral("fullScreen:on"), QStringLiteral("fullScreen:off")}));
}

} // namespace
