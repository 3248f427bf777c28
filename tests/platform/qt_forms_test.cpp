#include "harness.h"
#include "platform/qt_platform.h"
#include "platform/assets.h"
#include "platform/platform_services.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(QtWindowManager, DrivesTheWindowItWasGiven)
{
    QWidget window;
    window.show();
    QtWindowManager wm(&window);
    wm.setTitle(QStringLiteral("KavroBooks"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KavroBooks"));
    EXPECT_EQ(wm.title(), QStringLiteral("KavroBooks"));

    wm.setFrame(QRect(10, 20, 640, 480));
    EXPECT_EQ(wm.frame().size(), QSize(640, 480));

    wm.setFullScreen(true);
    EXPECT_TRUE(wm.isFullScreen());
    wm.setFullScreen(false);
    EXPECT_FALSE(wm.isFullScreen());
}

TEST(QtWindowManager, OutlivesItsWindowSafely)
{
    auto* window = new QWidget;
    QtWindowManager wm(window);
    delete window;
    wm.setTitle(QStringLiteral("x"));
    wm.setFullScreen(true);
    EXPECT_TRUE(wm.title().isEmpty());
    EXPECT_FALSE(wm.isFullScreen());
}

// A shell script in the test's home that runs `body` with its output going to `out` (written
// whole, then moved into place).
QString writeFakeProgram(const QString& name, const QString& body, const QString& out)
{
    const QString script = QDir(kbtest::home()).filePath(name);
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write " << qPrintable(script);
        return script;
    }
    f.write(QStringLiteral("#!/bin/sh\n{ %1; } > '%2.tmp'\nmv '%2.tmp' '%2'\n").arg(body, out).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

// A second window is the same program started detached with `multi_window <id> <json>`; the
// JSON reaches it as one argument, spaces and quotes intact.
TEST(ProcessSecondWindows, StartsTheProgramWithTheWindowArguments)
{
    const QString out = QDir(kbtest::home()).filePath(QStringLiteral("args.txt"));
    const QString script = writeFakeProgram(
        QStringLiteral("fake_program.sh"), QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done"),
        out);

    const QString json = QStringLiteral(R"({"kind":"retail_page","title":"Sales 'today'"})");
    ProcessSecondWindows windows(script);
    EXPECT_TRUE(windows.open(3, json).isEmpty());
    ASSERT_TRUE(kbtest::waitUntil([&] { return QFile::exists(out); }));
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(result.readAll()),
              QStringLiteral("multi_window\n3\n") + json + QStringLiteral("\n"));

    ProcessSecondWindows missing(QDir(kbtest::home()).filePath(QStringLiteral("no-such-program")));
    EXPECT_FALSE(missing.open(1, QStringLiteral("{}")).isEmpty());
}

// A request's frame, title and entries reach the new process in its environment; the command
// line stays the three window arguments.
TEST(ProcessSecondWindows, HandsFrameTitleAndEntriesThroughTheEnvironmentOnly)
{
    const QString out = QDir(kbtest::home()).filePath(QStringLiteral("env.txt"));
    const QString script = writeFakeProgram(
        QStringLiteral("env_program.sh"),
        QStringLiteral("printf '%s\\n' \"$#\" \"$KAVROBOOKS_WINDOW_FRAME\" \"$KAVROBOOKS_WINDOW_TITLE\" "
                       "\"$SECRET_ENTRY\""),
        out);

    SecondWindowRequest request;
    request.windowId = 2;
    request.json = QStringLiteral("{}");
    request.frame = QRect(-300, 20, 1180, 780);
    request.title = QStringLiteral("Bills — KavroBooks");
    request.environment = {{QStringLiteral("SECRET_ENTRY"), QStringLiteral("t0k3n")}};
    ProcessSecondWindows windows(script);
    EXPECT_TRUE(windows.open(request).isEmpty());
    ASSERT_TRUE(kbtest::waitUntil([&] { return QFile::exists(out); }));
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(result.readAll()),
              QStringLiteral("3\n-300,20,1180,780\nBills — KavroBooks\nt0k3n\n"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("SECRET_ENTRY"));
}

TEST(QtSound, PlayersRefuseWhatTheyCannotPlayAndNeverNeedADevice)
{
    // Whether this machine has an audio output or not, every call answers; without one no
    // player is made and the callers take their fallbacks.
    QtSound sound;
    const QString missing = QDir(kbtest::home()).filePath(QStringLiteral("missing.wav"));
    const QString mp3 = platform::assets().filePath(QStringLiteral("sounds/ring.mp3"));
    ASSERT_FALSE(mp3.isEmpty());
    for (AudioPlayerKind kind :
         {AudioPlayerKind::LowLatency, AudioPlayerKind::First, AudioPlayerKind::Second}) {
        QString error;
        std::unique_ptr<AudioPlayer> player = sound.createPlayer(kind, &error);
        if (!player) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_FALSE(player->play().isEmpty()); // nothing to play yet
        EXPECT_FALSE(player->setSource(missing).isEmpty());
        if (kind == AudioPlayerKind::LowLatency) {
            EXPECT_EQ(player->setSource(mp3), QStringLiteral("the low-latency player plays WAV files only"));
        }
    }
    EXPECT_FALSE(sound.play(QStringLiteral("sounds/no_such_sound.mp3"), 1.0).isEmpty());
    EXPECT_TRUE(sound.playSystemSound(SystemSound::Alert).isEmpty());
}

} // namespace
