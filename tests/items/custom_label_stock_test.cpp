// The custom label size editor: what its boxes start with, how a switch to a roll resets them,
// and the stock the typed values make.
#include "harness.h"
#include "retail/inventory/custom_label_stock.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Follows the text in the size editor's boxes until it becomes a label stock. The first tests work
// on the entries alone: filling them from a stock, switching between sheet and roll, and turning
// typed text into bounded numbers. The dialog tests then drive the same path through real boxes
// and buttons. This helper switches to a roll before it sets the text, because the switch may
// itself rewrite the number across.
CustomStockEntries roll(const QString& lw, const QString& lh, const QString& across,
                        const QString& gap)
{
    CustomStockEntries e = CustomStockEntries::of(LabelStock::defaultStock());
    e.switchTo(LabelMedia::roll);
    e.lw = lw;
    e.lh = lh;
    e.cols = across;
    e.gx = gap;
    return e;
}

TEST(CustomLabelStock, StartsFromTheCurrentStocksMeasurements)
{
    const CustomStockEntries e =
        CustomStockEntries::of(*LabelStock::preset(QStringLiteral("a4_65")));
    EXPECT_EQ(e.media, LabelMedia::sheet);
    // Measurements are shown with one decimal and counts as whole numbers, so 210 mm reads "210.0"
    // while 13 rows read "13".
    const QStringList shown{e.lw, e.lh, e.cols, e.rows, e.pw, e.ph, e.ml, e.mt, e.gx, e.gy};
    EXPECT_EQ(shown, (QStringList{"38.1", "21.2", "5", "13", "210.0", "297.0", "4.7", "10.7", "2.5",
                                  "0.0"}));
}

TEST(CustomLabelStock, ARollIsOneRowAsWideAsItsLabels)
{
    const LabelStock three = roll("50.8", "25.4", "3", "2.4").toStock();
    EXPECT_EQ(three.id, QStringLiteral("custom"));
    EXPECT_EQ(three.name, QStringLiteral("Custom · 50.8 × 25.4 mm · 3 across"));
    EXPECT_EQ(three.media, LabelMedia::roll);
    EXPECT_EQ(three.cols, 3);
    EXPECT_EQ(three.rows, 1);
    // Three labels and the two gaps between them: 3 × 50.8 + 2 × 2.4 = 157.2 mm.
    EXPECT_NEAR(three.pw, 157.2, 1e-9);
    EXPECT_DOUBLE_EQ(three.ph, 25.4);
    EXPECT_DOUBLE_EQ(three.ml, 0);
    EXPECT_DOUBLE_EQ(three.mt, 0);
    EXPECT_DOUBLE_EQ(three.gx, 2.4);

    const LabelStock one = roll("50.8", "25.4", "1", "2.4").toStock();
    EXPECT_EQ(one.name, QStringLiteral("Custom · 50.8 × 25.4 mm"));
    EXPECT_DOUBLE_EQ(one.pw, 50.8);
    // A single label has no neighbour, so the typed gap of 2.4 is dropped and the roll is just
    // 50.8 mm wide.
    EXPECT_DOUBLE_EQ(one.gx, 0);
}

TEST(CustomLabelStock, TypedValuesAreReadOrTakeTheirDefaultOrNearestBound)
{
    struct Case {
        const char* across;
        int cols;
    };
    // A roll takes 1 to 6 across: "8" comes down to 6, "0" and "-4" go up to 1. "abc" and "3.0"
    // are not whole numbers and take the default of 1, so "3.0" does not become 3.
    for (const Case& c : {Case{"8", 6}, Case{"0", 1}, Case{"abc", 1}, Case{"3.0", 1},
                          Case{" 2 ", 2}, Case{"-4", 1}}) {
        EXPECT_EQ(roll("40", "20", QString::fromLatin1(c.across), "0").toStock().cols, c.cols)
            << c.across;
    }

    CustomStockEntries sheet = CustomStockEntries::of(LabelStock::defaultStock());
    // An empty box and one holding only spaces are treated alike: the width takes its default of
    // 50 and the height 25.
    sheet.lw.clear();
    sheet.lh = QStringLiteral("  ");
    sheet.cols = QStringLiteral("3.0");
    sheet.rows = QStringLiteral("500");
    // Numbers that can be read but lie out of range go to the nearest bound, 5000 to the largest
    // size and 0.2 to the smallest. Text that is no number takes the default instead, as the gap
    // below does.
    sheet.pw = QStringLiteral("5000");
    sheet.ph = QStringLiteral("0.2");
    sheet.ml = QStringLiteral("-3");
    sheet.gy = QStringLiteral("nonsense");
    const LabelStock s = sheet.toStock();
    EXPECT_DOUBLE_EQ(s.lw, 50);
    EXPECT_DOUBLE_EQ(s.lh, 25);
    EXPECT_EQ(s.cols, 1);
    EXPECT_EQ(s.rows, LabelStock::kMaxCount);
    EXPECT_DOUBLE_EQ(s.pw, LabelStock::kMaxSize);
    EXPECT_DOUBLE_EQ(s.ph, LabelStock::kMinSize);
    EXPECT_DOUBLE_EQ(s.ml, 0);
    EXPECT_DOUBLE_EQ(s.gy, 0);
    // The name is made from the values after defaults and bounds, not from the typed text.
    EXPECT_EQ(s.name, QStringLiteral("Custom · 50.0 × 25.0 mm"));
    EXPECT_TRUE(s.withinBounds());
}

TEST(CustomLabelStock, SwitchingToARollResetsTheSheetOnlyBoxesAndBackKeepsThem)
{
    CustomStockEntries e = CustomStockEntries::of(*LabelStock::preset(QStringLiteral("a4_65")));
    // 9 is more than a roll takes, and the switch resets it to 1. That differs from toStock(),
    // which brings a typed 8 down to 6.
    e.cols = QStringLiteral("9");
    e.switchTo(LabelMedia::roll);
    EXPECT_EQ(e.media, LabelMedia::roll);
    EXPECT_EQ(e.cols, QStringLiteral("1"));
    EXPECT_EQ(e.rows, QStringLiteral("1"));
    EXPECT_EQ(e.ml, QStringLiteral("0"));
    EXPECT_EQ(e.mt, QStringLiteral("0"));
    EXPECT_EQ(e.gy, QStringLiteral("0"));
    EXPECT_EQ(e.pw, QStringLiteral("210.0")); // hidden, not cleared
    e.switchTo(LabelMedia::sheet);
    EXPECT_EQ(e.media, LabelMedia::sheet);
    // The 13 rows of the preset do not come back: the switch to a roll overwrote the text, and
    // switching back only changes the medium.
    EXPECT_EQ(e.rows, QStringLiteral("1"));
    EXPECT_EQ(e.gy, QStringLiteral("0"));

    CustomStockEntries few = CustomStockEntries::of(*LabelStock::preset(QStringLiteral("a4_65")));
    few.switchTo(LabelMedia::roll);
    EXPECT_EQ(few.cols, QStringLiteral("5")); // six or fewer stay
}

// Gives each dialog test a shown window with an overlay layer attached, which is where the editor
// is opened. A test starts the editor, keeps its task, works the boxes and awaits the task only
// after pressing a button.
class CustomLabelStockDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(900, 700);
        window.show();
        // Clicks and visibility checks need a window that is really on screen, so set-up stops
        // here if it never gets there.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        OverlayLayer::attach(&window);
    }

    // Looks the box up by object name on each call and gives null while the editor is not built
    // yet, which is what the tests poll for.
    QLineEdit* box(const char* key)
    {
        return window.findChild<QLineEdit*>(QStringLiteral("custom-stock-") +
                                            QString::fromLatin1(key));
    }

    QWidget window;
};

TEST_F(CustomLabelStockDialog, ARollTypedInIsTheStockUsed)
{
    const LabelStock current = *LabelStock::preset(QStringLiteral("a4_65"));
    // The editor answers only once a button is pressed, so awaiting the task here would block the
    // test before it could type.
    auto task = editCustomStock(&window, current);
    ASSERT_TRUE(kbtest::waitUntil([&] { return box("lw") != nullptr; }));
    EXPECT_EQ(box("lw")->text(), QStringLiteral("38.1"));
    auto* rollChip = window.findChild<QWidget*>(QStringLiteral("custom-stock-roll"));
    ASSERT_TRUE(rollChip);
    QTest::mouseClick(rollChip, Qt::LeftButton);
    kbtest::processEvents();
    // The sheet-only boxes are hidden but still exist, so their text can be read even though the
    // cashier no longer sees them.
    EXPECT_FALSE(box("rows")->isVisibleTo(&window));
    EXPECT_FALSE(box("ml")->isVisibleTo(&window));
    EXPECT_TRUE(box("gx")->isVisibleTo(&window));
    EXPECT_EQ(box("rows")->text(), QStringLiteral("1"));
    for (const auto& [key, text] : {std::pair{"lw", "50.8"}, std::pair{"lh", "25.4"},
                                    std::pair{"cols", "3"}, std::pair{"gx", "2.4"}}) {
        // Keys are inserted into what the box already holds; without the clear, "50.8" would be
        // mixed with the earlier "38.1".
        box(key)->clear();
        QTest::keyClicks(box(key), QString::fromLatin1(text));
    }
    // To look at: KB_LABEL_DESIGNER_SHOT=dir writes the editor on the roll, in the default and
    // a dark theme.
    const QString shots = qEnvironmentVariable("KB_LABEL_DESIGNER_SHOT");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        EXPECT_TRUE(window.grab().save(shots + "/custom_label_size.png"));
        ThemeApplier::apply(QStringLiteral("stone_gray"));
        kbtest::processEvents();
        EXPECT_TRUE(window.grab().save(shots + "/custom_label_size_dark.png"));
        // The theme is applied through a static call and not to this window alone, so it is put
        // back before the test goes on.
        ThemeApplier::apply(QStringLiteral("corporate_blue"));
    }
    auto* use = window.findChild<KitButton*>(QStringLiteral("custom-stock-use"));
    ASSERT_TRUE(use);
    use->click();
    const std::optional<LabelStock> made = kbtest::wait(std::move(task));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, QStringLiteral("Custom · 50.8 × 25.4 mm · 3 across"));
    EXPECT_NEAR(made->pw, 157.2, 1e-9);
}

TEST_F(CustomLabelStockDialog, CancelMakesNothing)
{
    auto task = editCustomStock(&window, LabelStock::defaultStock());
    ASSERT_TRUE(kbtest::waitUntil([&] { return box("lw") != nullptr; }));
    // Something is typed first, so that the empty answer shows the change was thrown away.
    QTest::keyClicks(box("lw"), QStringLiteral("9"));
    window.findChild<KitButton*>(QStringLiteral("custom-stock-cancel"))->click();
    EXPECT_FALSE(kbtest::wait(std::move(task)));
}

} // namespace
