// The declined-card alarm: six beeps 450 ms apart, one series at a time, silenced at once.

#include "harness.h"
#include "services/decline_alarm.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Nothing in these tests resets the count, so within a test it is a running total over all series,
// not the beeps of the latest one.
int played()
{
    return static_cast<int>(kbtest::sound().played.size());
}

TEST(DeclineAlarm, SixBeepsTheSixthTwoAndAQuarterSecondsAfterTheFirst)
{
    DeclineAlarm& alarm = DeclineAlarm::instance();
    kbtest::wait(alarm.start());
    kbtest::wait(alarm.start()); // a second decline joins the same series
    EXPECT_EQ(played(), 1);
    EXPECT_EQ(kbtest::sound().played.first(), (QPair<QString, double>("sounds/beep2.mp3", 1.0)));
    // Beeps fall at 0, 450, 900, 1350, 1800 and 2250 ms: at 2249 ms five have sounded, and one
    // more millisecond brings the sixth.
    kbtest::clock().advance(2249ms);
    EXPECT_EQ(played(), 5);
    kbtest::clock().advance(1ms);
    EXPECT_EQ(played(), 6);
    EXPECT_TRUE(alarm.isActive());
    // The series stays active for one interval after its last beep and has ended by 2700 ms.
    kbtest::clock().advance(450ms);
    EXPECT_FALSE(alarm.isActive());
    kbtest::clock().advance(5s);
    EXPECT_EQ(played(), 6);
}

TEST(DeclineAlarm, StopSilencesAndANewStartBeginsAFreshSeries)
{
    DeclineAlarm& alarm = DeclineAlarm::instance();
    kbtest::wait(alarm.start());
    kbtest::clock().advance(450ms);
    EXPECT_EQ(played(), 2);
    kbtest::wait(alarm.stop());
    EXPECT_EQ(kbtest::sound().stops, 1);
    kbtest::clock().advance(5s);
    EXPECT_EQ(played(), 2);

    kbtest::wait(alarm.start());
    kbtest::clock().advance(5s);
    // Two beeps before the stop plus a full series of six; a resumed series would have ended at
    // six.
    EXPECT_EQ(played(), 8);
}

TEST(DeclineAlarm, WithoutTheSoundEveryBeepIsTheSystemAlert)
{
    kbtest::sound().failWith = QStringLiteral("not available");
    DeclineAlarm& alarm = DeclineAlarm::instance();
    kbtest::wait(alarm.start());
    kbtest::clock().advance(5s);
    // beepsSounded() counts a beep even when the sound failed and the alert stood in for it.
    EXPECT_EQ(alarm.beepsSounded(), 6);
    EXPECT_EQ(kbtest::sound().audio->countOf(QStringLiteral("system alert")), 6);
    EXPECT_FALSE(alarm.isActive());
}

} // namespace
