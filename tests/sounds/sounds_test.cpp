// The till's sounds on fake players and a fake clock: the key click and its tap detection, the
// catalogue-order ring with its command-line player, and the order-notification sounds.

#include "harness.h"
#include "platform/app_folders.h"
#include "platform/assets.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/audio_files.h"
#include "services/audio_service.h"
#include "services/beep_service.h"
#include "services/global_tap_beep.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The fake sound device's record: the events in order, the number of players created and the
// failures to inject. Tests set failures here before the code under test runs and read the events
// afterwards.
MemoryAudioState& audio()
{
    return *kbtest::sound().audio;
}

// Counts plays by any player; the events name the player first, as in "low#1 created", so the
// search text starts with a space.
int clicksPlayed()
{
    return audio().countOf(QStringLiteral(" play"));
}

// The system click is the fallback for a click that no player could sound, so it stays at zero
// while the player works.
int systemClicks()
{
    return audio().countOf(QStringLiteral("system click"));
}

// A page with one large button, wrapped as the root view wraps every page.
struct TapPage {
    TapPage()
    {
        button = new QPushButton(QStringLiteral("Pay"));
        button->setMinimumSize(300, 200);
        // The button is handed to the wrapper as its page and is not deleted by this struct.
        wrapper = std::make_unique<GlobalTapBeep>(button);
        wrapper->resize(400, 300);
        wrapper->show();
        // The handler captures this, so a page must stay where it was built. The count shows what
        // reached the button, independently of any sound.
        QObject::connect(button, &QPushButton::clicked, [this] { ++buttonClicks; });
    }
    QPoint centre() const { return button->rect().center(); }

    // A press at the centre, held `held`, released `moved` pixels to the right.
    void tap(std::chrono::milliseconds held = 0ms, int moved = 0)
    {
        // The events go to the button and not to the wrapper, as they would for a user, so the
        // wrapper has to notice them on their way.
        QTest::mousePress(button, Qt::LeftButton, {}, centre());
        // The hold is made by moving the fake clock between press and release, so a 400 ms press
        // costs no waiting.
        kbtest::clock().advance(held);
        QTest::mouseRelease(button, Qt::LeftButton, {}, centre() + QPoint(moved, 0));
    }

    QPushButton* button;
    std::unique_ptr<GlobalTapBeep> wrapper;
    int buttonClicks = 0;
};

// The hold and the move apply to both taps when there is a gap, and clicks is the total expected
// after the last one.
struct TapCase {
    const char* name;
    std::chrono::milliseconds held;
    int moved;
    std::chrono::milliseconds gap; // before a second tap; 0: one tap only
    int clicks;
};

class Taps : public ::testing::TestWithParam<TapCase> {};

TEST_P(Taps, ShortStillTapsClickOncePerNinetyMilliseconds)
{
    const TapCase c = GetParam();
    // Prepares the click player first, so that a tap sounds through it and not through the system
    // click.
    kbtest::wait(BeepService::instance().init());
    TapPage page;
    page.tap(c.held, c.moved);
    int taps = 1;
    if (c.gap > 0ms) {
        kbtest::clock().advance(c.gap);
        page.tap(c.held, c.moved);
        ++taps;
    }
    EXPECT_EQ(clicksPlayed(), c.clicks);
    EXPECT_EQ(systemClicks(), 0);
    // The wrapper only listens: every tap still reaches the button below.
    EXPECT_EQ(page.buttonClicks, taps);
}

// The cases lie on either side of three limits. A second tap after 50 ms is silent and after 100
// ms sounds; a move of 14 pixels is still a tap and one of 20 is not; a press of 350 ms sounds and
// one of 400 ms does not.
INSTANTIATE_TEST_SUITE_P(
    Sounds, Taps,
    ::testing::Values(TapCase{"two_taps_50ms_apart", 0ms, 0, 50ms, 1},
                      TapCase{"two_taps_100ms_apart", 0ms, 0, 100ms, 2},
                      TapCase{"drag_20px", 0ms, 20, 0ms, 0},
                      TapCase{"drag_14px", 0ms, 14, 0ms, 1},
                      TapCase{"press_400ms", 400ms, 0, 0ms, 0},
                      TapCase{"press_350ms", 350ms, 0, 0ms, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Beep, ATapPassedOnToParentsIsStillOneTap)
{
    kbtest::wait(BeepService::instance().init());
    // A label takes no clicks: the press and release travel up through its parents.
    auto* inner = new QWidget;
    auto* label = new QLabel(QStringLiteral("Total"), inner);
    label->setGeometry(0, 0, 200, 100);
    GlobalTapBeep wrapper(inner);
    wrapper.resize(300, 200);
    wrapper.show();
    const QPoint at(50, 50);
    QTest::mouseClick(label, Qt::LeftButton, {}, at);
    // The label, its parent and the wrapper can all see the same press and release, yet the sound
    // must come once.
    EXPECT_EQ(clicksPlayed(), 1);
    // A full second is well past the 90 ms limit, so a silent tap below cannot be blamed on the
    // one before it.
    kbtest::clock().advance(1s);
    QTest::mousePress(label, Qt::LeftButton, {}, at);
    kbtest::clock().advance(400ms);
    QTest::mouseRelease(label, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicksPlayed(), 1); // held too long, though at the same place as the last tap
    kbtest::clock().advance(1s);
    QTest::mouseClick(label, Qt::LeftButton, {}, at);
    // A refused long press leaves nothing behind that would silence the next proper tap.
    EXPECT_EQ(clicksPlayed(), 2);
}

TEST(Beep, AFingerTapClicksOnceAndAFingerDragNot)
{
    kbtest::wait(BeepService::instance().init());
    TapPage page;
    // Static, so the touch device is registered once and lives as long as the program.
    static QPointingDevice* screen = QTest::createTouchDevice();
    QWidget* target = page.button;
    const QPoint at = page.centre();
    // The temporary returned by touchEvent sends its event when it is destroyed at the end of the
    // statement, so each of these lines is one separate event.
    QTest::touchEvent(target, screen).press(0, at, target);
    QTest::touchEvent(target, screen).release(0, at, target);
    // The button does not take touch, so Qt makes mouse events from the finger as well. The same
    // tap can thus arrive twice and must still sound once.
    EXPECT_EQ(clicksPlayed(), 1);
    EXPECT_EQ(page.buttonClicks, 1);
    kbtest::clock().advance(1s);
    QTest::touchEvent(target, screen).press(0, at, target);
    // 30 pixels is beyond the distance still accepted as a tap, so the release that follows stays
    // silent.
    QTest::touchEvent(target, screen).move(0, at + QPoint(30, 0), target);
    QTest::touchEvent(target, screen).release(0, at + QPoint(30, 0), target);
    EXPECT_EQ(clicksPlayed(), 1);
}

TEST(Beep, AFingerOnAWidgetTakingTouchClicksOnce)
{
    kbtest::wait(BeepService::instance().init());
    // A widget that takes the touch itself: no mouse events are made from it.
    class TouchArea final : public QWidget {
    public:
        // Without this attribute Qt would not deliver touch events to the widget and would make
        // mouse events instead.
        TouchArea() { setAttribute(Qt::WA_AcceptTouchEvents); }
        int touches = 0;

    protected:
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchEnd) {
                ++touches;
                // Accepting the touch stops Qt from turning it into mouse events, so the wrapper
                // has nothing but the touch to go by.
                e->accept();
                return true;
            }
            return QWidget::event(e);
        }
    };
    auto* area = new TouchArea;
    GlobalTapBeep wrapper(area);
    wrapper.resize(300, 200);
    wrapper.show();
    static QPointingDevice* screen = QTest::createTouchDevice();
    QTest::touchEvent(area, screen).press(0, QPoint(50, 50), area);
    QTest::touchEvent(area, screen).release(0, QPoint(50, 50), area);
    // Begin and end both arrived, so the wrapper did not swallow the touch while listening to it.
    EXPECT_EQ(area->touches, 2);
    EXPECT_EQ(clicksPlayed(), 1);
}

TEST(Beep, SwitchedOffNeitherTapsNorButtonsClick)
{
    // Stored before init, so that the service starts up switched off.
    kbtest::wait(kbtest::prefs().setBool(BeepService::kEnabledKey, false));
    kbtest::wait(BeepService::instance().init());
    TapPage page;
    page.tap();
    kbtest::clock().advance(1s);
    BeepService::instance().beep(); // a register button's own click
    EXPECT_EQ(clicksPlayed(), 0);
    // Being switched off must not be treated as a failed player, which would sound the system
    // click instead.
    EXPECT_EQ(systemClicks(), 0);
    EXPECT_EQ(page.buttonClicks, 1);

    // The settings switch it back on at once.
    BeepService::instance().setEnabled(true);
    // No second init is made here: the switch alone has to be enough.
    BeepService::instance().beep();
    EXPECT_EQ(clicksPlayed(), 1);
}

TEST(Beep, ClickPlayerIsTheLowLatencyPlayerOnTheWavClick)
{
    kbtest::wait(BeepService::instance().init());
    kbtest::wait(BeepService::instance().init()); // later calls prepare nothing more
    // Two calls to init but one player: a repeated call must neither leak a player nor replace it.
    EXPECT_EQ(audio().created, 1);
    // Asserted, because the lines below index into the list.
    ASSERT_GE(audio().events.size(), 3);
    EXPECT_EQ(audio().events.at(0), QStringLiteral("low#1 created"));
    EXPECT_TRUE(audio().events.at(1).startsWith(QStringLiteral("low#1 source ")));
    EXPECT_TRUE(audio().events.at(1).endsWith(QStringLiteral("/sounds/beep.wav")));
    // The event reads "low#1 source" and then the path. Taking everything from the third word on
    // keeps a path with spaces whole.
    EXPECT_TRUE(QFile::exists(audio().events.at(1).section(QLatin1Char(' '), 2)));
    EXPECT_TRUE(BeepService::instance().soundAvailable());
}

TEST(Beep, AFailingPlayerFallsBackEveryTimeAndIsRebuiltAtMostOnceInTwentySeconds)
{
    // The player can still be created and just its play call fails, so each rebuild succeeds and
    // the next click fails again.
    audio().callFails[AudioPlayerKind::LowLatency][QStringLiteral("play")] =
        QStringLiteral("device lost");
    BeepService& beep = BeepService::instance();
    kbtest::wait(beep.init());
    // The five clicks fall at 0, 5, 10, 15 and 20 s. All of them fail, but the ones at 5, 10 and
    // 15 s come too soon after the rebuild at 0 s to start another.
    for (int i = 0; i < 5; ++i) {
        beep.beep();
        // Lets the rebuild finish before the clock moves, so it belongs to the moment of its own
        // click.
        kbtest::processEvents(); // the rebuild runs in the background
        kbtest::clock().advance(5s);
    }
    EXPECT_EQ(systemClicks(), 5);
    EXPECT_EQ(beep.failures(), 5);
    EXPECT_EQ(beep.rebuilds(), 2); // at 0 s and at 20 s
    // One player from init and two from the rebuilds.
    EXPECT_EQ(audio().created, 3);
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[BEEP] player rebuilt after failure (device lost) — rebuilds=1 failures=1 "
        "soundAvailable=true")));
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[BEEP] player rebuilt after failure (device lost) — rebuilds=2 failures=5 "
        "soundAvailable=true")));
}

TEST(Beep, WithoutAnyPlayerEachClickIsTheSystemClick)
{
    // Here the player cannot be created at all; init must still return, and the clicks fall back.
    audio().createFails[AudioPlayerKind::LowLatency] = QStringLiteral("no audio output device");
    BeepService& beep = BeepService::instance();
    kbtest::wait(beep.init());
    beep.beep();
    kbtest::processEvents();
    kbtest::clock().advance(1s);
    beep.beep();
    kbtest::processEvents();
    EXPECT_EQ(systemClicks(), 2);
    EXPECT_FALSE(beep.soundAvailable());
    // The second click comes 1 s after the first, inside the twenty seconds, so it sounds the
    // fallback without another attempt.
    EXPECT_EQ(beep.rebuilds(), 1);
    // The failure count is 0 because no player existed whose call could fail; the reason in
    // brackets says so instead.
    EXPECT_TRUE(kbtest::logged(QStringLiteral(
        "[BEEP] player rebuilt after failure (no player) — rebuilds=1 failures=0 "
        "soundAvailable=false")));
}

// The ring's command-line player is a script of the test's own: it notes its argument, then
// exits with the given code or hangs.
class Ring : public ::testing::Test {
protected:
    void useScript(const QString& body)
    {
        const QString path = QDir(kbtest::home()).filePath(QStringLiteral("ring-player.sh"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The argument is noted before the body runs, so it is on record even when the body hangs
        // or exits with an error.
        f.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n%2\n").arg(argsFile(), body).toUtf8());
        // Closed before use, so that the whole script is on disk when the service starts it.
        f.close();
        // The service starts the file as a program, which needs the execute permission.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        kbtest::wait(kbtest::prefs().setString(AudioService::kRingPlayerKey, path));
    }
    QString argsFile() const { return QDir(kbtest::home()).filePath(QStringLiteral("args.txt")); }
    // One entry per run of the script. An empty list means that it has not run yet, which the
    // hanging test uses to wait for the start.
    QStringList playerArgs() const
    {
        QFile f(argsFile());
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The copies that a ring puts into the temporary folder for the command-line player; none may
    // be left once the ring is over.
    QStringList ringCopies() const
    {
        return QDir(platform::appFolders().temporary())
            .entryList({QStringLiteral("ring_*.mp3")}, QDir::Files);
    }
    // Position of the first event with this prefix, or -1 if there is none; comparing two
    // positions shows which sound came first.
    int indexOf(const QString& prefix) const
    {
        for (qsizetype i = 0; i < audio().events.size(); ++i) {
            if (audio().events.at(i).startsWith(prefix)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

TEST_F(Ring, ThePlayerThatPlaysEndsTheRingAndThreeRingsLeaveNoCopy)
{
    useScript(QStringLiteral("exit 0"));
    for (int i = 0; i < 3; ++i) {
        kbtest::wait(AudioService::instance().playRingSound());
    }
    const QStringList args = playerArgs();
    // Three rings and three runs: a player that succeeds is started once per ring.
    ASSERT_EQ(args.size(), 3);
    EXPECT_TRUE(QFileInfo(args.first()).fileName().startsWith(QStringLiteral("ring_")));
    EXPECT_TRUE(ringCopies().isEmpty()) << qPrintable(ringCopies().join(QLatin1Char(',')));
    EXPECT_EQ(audio().countOf(QStringLiteral("system alert")), 0);
    // A successful script ends the ring, so no built-in player is even created.
    EXPECT_EQ(audio().created, 0);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("✅ [AudioService] Ring.mp3 played with afplay")));
}

TEST_F(Ring, APlayerExitingOneSoundsTheAlertThenTheFirstPlayerRings)
{
    useScript(QStringLiteral("exit 1"));
    kbtest::wait(AudioService::instance().playRingSound());
    const int alert = indexOf(QStringLiteral("system alert"));
    const int firstPlay = indexOf(QStringLiteral("first#"));
    ASSERT_GE(alert, 0);
    ASSERT_GE(firstPlay, 0);
    EXPECT_LT(alert, firstPlay);
    EXPECT_EQ(audio().countOf(QStringLiteral("system alert")), 1);
    // value(0) gives an empty string if no source was set, so the checks below fail cleanly
    // instead of reading past the list.
    const QString source = audio().events.filter(QStringLiteral(" source ")).value(0);
    EXPECT_TRUE(source.startsWith(QStringLiteral("first#"))) << qPrintable(source);
    EXPECT_TRUE(source.endsWith(QStringLiteral("/sounds/ring.mp3"))) << qPrintable(source);
    // One play is enough: the first built-in player worked, so the second is not tried.
    EXPECT_EQ(audio().events.filter(QStringLiteral(" play")).size(), 1);
    EXPECT_TRUE(ringCopies().isEmpty());
    EXPECT_TRUE(kbtest::logged(QStringLiteral("✅ [AudioService] System sound played as fallback")));
}

TEST_F(Ring, AHangingPlayerIsKilledAtFifteenSecondsAndCountsAsFailed)
{
    // With exec the sleep takes over the shell's process, so killing the player ends the sleep too
    // and leaves no child behind.
    useScript(QStringLiteral("exec sleep 60"));
    bool done = false;
    // The coroutine reaches done through the lambda's captures, so the lambda is kept in a named
    // variable that outlives the task.
    auto ring = [&]() -> QCoro::Task<void> {
        co_await AudioService::instance().playRingSound();
        done = true;
    };
    auto task = ring();
    // The script is a real process that the fake clock cannot hurry, so its start is awaited
    // before the clock is moved.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !playerArgs().isEmpty(); }));
    // One millisecond short of 15 s the ring must still be waiting; the single millisecond added
    // below reaches the limit.
    kbtest::clock().advance(14999ms);
    kbtest::processEvents();
    EXPECT_FALSE(done);
    kbtest::clock().advance(1ms);
    // Killing the process and going on to the fallback takes real time, so this waits for it.
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }, 5s));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("❌ [AudioService] macOS audio error: ")));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("did not finish within 15 s")));
    EXPECT_EQ(audio().countOf(QStringLiteral("system alert")), 1);
    EXPECT_GE(indexOf(QStringLiteral("first#")), 0);
    EXPECT_TRUE(ringCopies().isEmpty());
}

TEST_F(Ring, WhenNothingCanPlayTheRingEndsOnTheAlertAndCleansUp)
{
    // No file of this name is created, so the command-line player cannot even start.
    kbtest::wait(kbtest::prefs().setString(AudioService::kRingPlayerKey,
                                           QDir(kbtest::home()).filePath(QStringLiteral("none"))));
    // The two built-in players fail in different ways: the first cannot be created, the second is
    // created but cannot play.
    audio().createFails[AudioPlayerKind::First] = QStringLiteral("no audio output device");
    audio().callFails[AudioPlayerKind::Second][QStringLiteral("play")] =
        QStringLiteral("no audio output device");
    kbtest::wait(AudioService::instance().playRingSound());
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("❌ [AudioService] macOS audio error: ")));
    // The alert sounds once after the command-line player fails and again at the end, when both
    // built-in players have failed too.
    EXPECT_EQ(audio().countOf(QStringLiteral("system alert")), 2);
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("ℹ️ [AudioService] All audio methods failed, using system sound only")));
    EXPECT_TRUE(ringCopies().isEmpty());
}

// An empty createFails or playFails means that this stage works; a text there is the error to
// inject.
struct NotificationCase {
    const char* name;
    bool catalogue;
    QString createFails;
    QString playFails;
    QString expectedLog;
};

class Notification : public ::testing::TestWithParam<NotificationCase> {};

TEST_P(Notification, PlaysItsSoundOrSaysWhyNot)
{
    const NotificationCase c = GetParam();
    if (!c.createFails.isEmpty()) {
        // Notification sounds use the second kind of player, so the failures are injected for that
        // kind.
        audio().createFails[AudioPlayerKind::Second] = c.createFails;
    }
    if (!c.playFails.isEmpty()) {
        audio().callFails[AudioPlayerKind::Second][QStringLiteral("play")] = c.playFails;
    }
    if (c.catalogue) {
        AudioFiles::instance().playCatalogueOrderSound();
    } else {
        AudioFiles::instance().playOnlineOrderSound();
    }
    EXPECT_TRUE(kbtest::logged(c.expectedLog)) << qPrintable(kbtest::logs().join('\n'));
    const bool played = c.createFails.isEmpty() && c.playFails.isEmpty();
    // The fallback line must appear exactly when the sound did not play, so it is checked in both
    // directions.
    EXPECT_EQ(kbtest::logged(QStringLiteral("Using system notification sound (desktop)")), !played);
    // A player that was never created has no source to look at. One that fails at play has already
    // been given its file, so that case is still checked.
    if (c.createFails.isEmpty()) {
        const QString file = c.catalogue ? AudioFiles::kBell : AudioFiles::kRing;
        EXPECT_EQ(audio().events.filter(QStringLiteral(" source ")).value(0).section(' ', 2),
                  platform::assets().filePath(QStringLiteral("sounds/") + file));
    }
}

// The logged names begin with "notification/", while the file loaded comes from the sounds folder
// of the assets; the log text is therefore compared separately from the path.
INSTANTIATE_TEST_SUITE_P(
    Sounds, Notification,
    ::testing::Values(
        NotificationCase{"catalogue_bell", true, {}, {},
                         "Playing notification sound: notification/notification_bell.mp3"},
        NotificationCase{"online_ring", false, {}, {},
                         "Playing notification sound: notification/ring.mp3"},
        NotificationCase{"plug_in_missing", true,
                         "no media back end (the audio plug-in is missing)", {},
                         "Audio plug-in not available on this platform"},
        NotificationCase{"player_fails", false, {}, "device busy",
                         "Error playing notification sound: device busy"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
