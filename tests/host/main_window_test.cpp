/*
 * Checks that putting up the app's view leaves the window's frame alone, and that start arguments
 * reach the entry only when they mark a second window.
 */
#include "harness.h"
#include "main_window.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// A root view that would like much more room than the window has.
class LargeView final : public QLabel {
public:
    // Larger than the 900 by 600 frame both ways, so a window following its content would grow.
    QSize sizeHint() const override { return {1900, 1200}; }
};

TEST(MainWindow, KeepsItsFrameWhenTheAppPutsItsViewUp)
{
    MainWindow window;
    window.show();
    const QRect frame(100, 120, 900, 600);
    window.setGeometry(frame);
    kbtest::processEvents();

    auto* view = new LargeView;
    window.runApp(view, QStringLiteral("KavroBooks"));
    kbtest::processEvents();
    EXPECT_EQ(window.geometry(), frame);
    EXPECT_EQ(window.centralWidget(), view);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KavroBooks"));
}

TEST(MainWindow, OnlyASecondWindowHandsArgumentsToTheEntry)
{
    const QString program = QStringLiteral("KavroBooks");
    const QString mw = QStringLiteral("multi_window");
    EXPECT_EQ(entryArguments({program}), QStringList());
    EXPECT_EQ(entryArguments({program, QStringLiteral("--verbose")}), QStringList());
    // The marker counts only directly after the program name; behind another argument it is
    // ignored.
    EXPECT_EQ(entryArguments({program, QStringLiteral("x"), mw}), QStringList());
    EXPECT_EQ(entryArguments({program, mw, QStringLiteral("1"), QStringLiteral("{}")}),
              QStringList({mw, QStringLiteral("1"), QStringLiteral("{}")}));
    // The marker passes even without an id or payload.
    EXPECT_EQ(entryArguments({program, mw}), QStringList({mw}));
}

} // namespace
