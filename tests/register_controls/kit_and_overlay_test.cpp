// The form kit, the order notification overlay and the button size pickers.

#include "../dialog/dialog_fixture.h"
#include "harness.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/form_kit.h"
#include "widgets/kit_widgets.h"
#include "widgets/notification_overlay.h"
#include "widgets/notification_panel.h"
#include "widgets/pay_button_size_dialog.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

using dialogtest::TestWindow;

// The number goes into both the id and the title, so notes posted with different numbers are
// different orders.
OrderNotification note(int i)
{
    return OrderNotification{QString::number(i), QStringLiteral("Order #%1").arg(i),
                             QStringLiteral("2 items"), {}};
}

// Puts an overlay over a plain label. No layout manages the overlay, so it is given the window's
// size by hand.
struct OverlayWindow {
    explicit OverlayWindow(int h = 800)
    {
        child = new QLabel(QStringLiteral("first screen"));
        overlay = new NotificationOverlay(child, &window);
        window.resize(400, h);
        overlay->resize(400, h);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    QWidget window;
    QLabel* child;
    NotificationOverlay* overlay;
};

} // namespace

TEST(FormKit, MissingRolesFallBackAndStillDraw)
{
    // A copy of a complete theme with two roles blanked. An invalid QColor stands for a role the
    // theme does not set.
    AppTheme bare = AppThemes::getTheme(QStringLiteral("corporate_blue"));
    bare.onSurfaceVariant = QColor();
    bare.outlineVariant = QColor();
    const form_kit::Colours c = form_kit::coloursOf(bare);
    // The two roles fall back to different colours: the muted text to onSurface, the outline to
    // onBackground.
    EXPECT_EQ(c.onSurfaceVariant, bare.onSurface);
    EXPECT_EQ(c.outlineVariant, bare.onBackground);
    EXPECT_EQ(form_kit::fieldFill(c), withOpacity(bare.surface, 0.35));

    AppTextField field(QStringLiteral("e.g. Kitchen, Bar, Pizza"), QStringLiteral("label"));
    field.applyTheme(bare);
    // The blanked role reaches the widget as well: the icon and the placeholder are both drawn in
    // the fallback colour.
    EXPECT_EQ(field.iconColour(), bare.onSurface);
    EXPECT_EQ(field.palette().color(QPalette::PlaceholderText), bare.onSurface);
    AppPickerField picker(QStringLiteral("Select categories"), QStringLiteral("category"), [] {});
    picker.applyTheme(bare);
    picker.resize(300, 50);
    // The row's fill is the surface at 35 % over whatever lies behind it.
    const QImage shot = picker.grab().toImage();
    // The middle of the 300 × 50 row. An alpha above 0 shows that something was painted there
    // despite the missing roles.
    EXPECT_NE(shot.pixelColor(150, 25).alpha(), 0);
}

TEST(FormKit, ParTsWithoutAnActionDoNotReact)
{
    // A null action disables the button itself, while the picker below reports the same state
    // through isTappable().
    AppPrimaryButton disabled(QStringLiteral("SAVE KOT"), QStringLiteral("check_circle"), nullptr);
    EXPECT_FALSE(disabled.isEnabled());
    int presses = 0;
    AppPrimaryButton enabled(QStringLiteral("SAVE KOT"), QStringLiteral("check_circle"),
                             [&presses] { ++presses; });
    enabled.resize(200, 50);
    EXPECT_TRUE(enabled.isEnabled());
    QTest::mouseClick(&enabled, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_EQ(presses, 1);

    AppPickerField inert(QStringLiteral("Select categories"), QStringLiteral("category"), nullptr);
    inert.resize(300, 50);
    EXPECT_FALSE(inert.isTappable());
    // Passes if the click returns normally, since a null action must not be called.
    QTest::mouseClick(&inert, Qt::LeftButton, {}, QPoint(100, 25)); // nothing to run
    int taps = 0;
    AppPickerField picker(QStringLiteral("Select categories"), QStringLiteral("category"),
                          [&taps] { ++taps; });
    picker.resize(300, 50);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(100, 25));
    EXPECT_EQ(taps, 1);
}

TEST(NotificationOverlay, DrawsOnlyTheChildUntilAListArrives)
{
    OverlayWindow w;
    // The panel does not exist until there is something to show, so a null panel is the normal
    // state with no notes.
    EXPECT_EQ(w.overlay->panel(), nullptr);
    EXPECT_FALSE(w.overlay->isShowing());
    EXPECT_TRUE(w.child->isVisible());
}

TEST(NotificationOverlay, ClearAllRemovesThePanelAtOnce)
{
    OverlayWindow w;
    for (int i = 1; i <= 3; ++i) {
        NotificationManager::instance().post(note(i));
    }
    // The list reaches the overlay some time after the posts, so the panel is waited for before it
    // is used.
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.overlay->panel() != nullptr; }));
    EXPECT_TRUE(w.overlay->isShowing());
    EXPECT_EQ(w.overlay->panel()->countText(), QStringLiteral("3"));
    // isVisibleTo asks whether the button would show if the panel did, so the panel's own state
    // does not matter. With three notes the button is offered; with one, in the next test, it is
    // not.
    EXPECT_TRUE(w.overlay->panel()->clearAllButton()->isVisibleTo(w.overlay->panel()));
    QTest::mouseClick(qobject_cast<QAbstractButton*>(w.overlay->panel()->clearAllButton()),
                      Qt::LeftButton);
    EXPECT_TRUE(NotificationManager::instance().pending().isEmpty());
    // No events are processed between the click and this check, so a panel that was still sliding
    // away would be caught.
    EXPECT_EQ(w.overlay->panel(), nullptr); // gone at once, not slid away
}

TEST(NotificationOverlay, ASecondListRedrawsWithoutReplayingTheSlide)
{
    OverlayWindow w;
    NotificationManager::instance().post(note(1));
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.overlay->panel() != nullptr; }));
    EXPECT_FALSE(w.overlay->panel()->clearAllButton()->isVisibleTo(w.overlay->panel()));
    EXPECT_EQ(w.overlay->slideRuns(), 1);
    NotificationManager::instance().post(note(2));
    kbtest::processEvents();
    EXPECT_EQ(w.overlay->slideRuns(), 1);
    // The count proves that the second list was drawn. Without it, an unchanged number of slides
    // could just mean that the list had not arrived yet.
    EXPECT_EQ(w.overlay->panel()->countText(), QStringLiteral("2"));
}

TEST(NotificationOverlay, NeverCoversMoreThanSeventyPercent)
{
    OverlayWindow w(300);
    for (int i = 1; i <= 20; ++i) {
        NotificationManager::instance().post(note(i));
    }
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.overlay->panel() != nullptr; }));
    // The panel slides in from another position, so its height is read only once it rests at the
    // top.
    ASSERT_TRUE(kbtest::waitUntil([&] { return w.overlay->panel()->y() == 0; }));
    // 70 % of 300 is 210. Twenty notes press against that limit, and the lower bound of 150
    // catches a panel that has collapsed.
    EXPECT_LE(w.overlay->panel()->height(), 210);
    EXPECT_GT(w.overlay->panel()->height(), 150);
}

namespace {
// Gives an empty list when no dialog is open, so the size checks fail cleanly instead of following
// a null pointer.
QList<SizeOptionRow*> rowsOf(TestWindow& w)
{
    return w.content() ? w.content()->findChildren<SizeOptionRow*>() : QList<SizeOptionRow*>{};
}
} // namespace

TEST(ButtonSize, StoredPaymentSizeIsReadWithinItsRange)
{
    // Nothing has been stored yet, so this is the default.
    EXPECT_DOUBLE_EQ(loadPayButtonScale(), 1.5);
    // A value outside 1.0 to 2.0 is dropped for the default and not moved to the nearest end: 0.9
    // reads as 1.5, not 1.0. Both ends are themselves allowed.
    const QList<std::pair<double, double>> table{{0.9, 1.5}, {2.5, 1.5}, {1.0, 1.0}, {2.0, 2.0}};
    for (const auto& [stored, read] : table) {
        kbtest::wait(kbtest::prefs().setDouble(button_size::kPayButtonKey, stored));
        EXPECT_DOUBLE_EQ(loadPayButtonScale(), read) << stored;
    }
}

TEST(ButtonSize, OpensWithTheCurrentSizeSelected)
{
    TestWindow w(1000, 800);
    // The task is kept and not awaited yet. It ends when the dialog closes, so waiting here would
    // leave nobody to tap.
    auto task = showPayButtonSizeDialog(&w.window, nullptr, loadPayButtonScale());
    QList<SizeOptionRow*> rows = rowsOf(w);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(1)->name(), QStringLiteral("Large"));
    EXPECT_TRUE(rows.at(1)->isSelected());
    EXPECT_FALSE(rows.at(0)->isSelected());
    w.tapOutside();
    kbtest::wait(std::move(task));

    // 1.25 matches none of the three sizes. No row is marked then, not even the nearest one.
    auto other = showButtonSizeDialog(&w.window, nullptr, button_size::kUtilityButtonKey,
                                      QStringLiteral("Applies to Hold, Delivery, Adjust, Split and Print"),
                                      QStringLiteral("Bottom Button Size"), 1.25);
    rows = rowsOf(w);
    ASSERT_EQ(rows.size(), 3);
    for (SizeOptionRow* row : rows) {
        EXPECT_FALSE(row->isSelected()) << row->name().toStdString();
    }
    w.tapOutside();
    kbtest::wait(std::move(other));
}

TEST(ButtonSize, ChoosingWritesClosesAndReportsEvenTheSelectedRow)
{
    TestWindow w(1000, 800);
    QList<double> reported;
    // The callback refers to the list above, which is declared first so that it outlives the
    // dialog.
    auto task = showButtonSizeDialog(
        &w.window, [&reported](double s) { reported << s; }, button_size::kQtyKeypadKey,
        QStringLiteral("Applies to the slide-up quantity number pad"),
        QStringLiteral("Quantity Keypad Size"), 2.0);
    QList<SizeOptionRow*> rows = rowsOf(w);
    ASSERT_EQ(rows.size(), 3);
    ASSERT_TRUE(rows.at(2)->isSelected());
    // The third row is already the selected one, yet choosing it still counts as a choice: it is
    // reported once, written and closes the dialog.
    QTest::mouseClick(rows.at(2), Qt::LeftButton, {}, QPoint(20, 10));
    kbtest::wait(std::move(task));
    EXPECT_EQ(reported, QList<double>{2.0});
    EXPECT_EQ(kbtest::prefs().getDouble(button_size::kQtyKeypadKey), 2.0);
    EXPECT_EQ(w.top(), nullptr);
}

TEST(ButtonSize, ATapOutsideWritesNothing)
{
    TestWindow w(400, 800); // a sheet on a phone width
    QList<double> reported;
    auto task = showPayButtonSizeDialog(&w.window, [&reported](double s) { reported << s; }, 1.0);
    ASSERT_EQ(rowsOf(w).size(), 3);
    w.tapOutside();
    kbtest::wait(std::move(task));
    EXPECT_TRUE(reported.isEmpty());
    // Asks for the key and not for its value, since reading the size would give the default and
    // hide whether anything was written.
    EXPECT_FALSE(kbtest::prefs().contains(button_size::kPayButtonKey));
}

TEST(ButtonSize, TheWideTitleTakesTheThemesOnSurfaceColour)
{
    // Set before the dialog is built, so the title takes its colour from this theme.
    ThemeApplier::apply(QStringLiteral("stone_gray"));
    TestWindow w(1000, 800);
    auto task = showPayButtonSizeDialog(&w.window, nullptr, 1.5);
    ThemedLabel* title = nullptr;
    // The title has no handle of its own here, so it is found among the labels by its text.
    for (ThemedLabel* label : w.content()->findChildren<ThemedLabel*>()) {
        if (label->styledText() == QStringLiteral("Payment Button Size")) {
            title = label;
        }
    }
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textStyle().color,
              textRoles(AppThemes::getTheme(QStringLiteral("stone_gray"))).onSurface);
    w.tapOutside();
    kbtest::wait(std::move(task));
    // The applied theme is shared by the whole program, so it is set back for the tests that
    // follow.
    ThemeApplier::apply(QStringLiteral("corporate_blue"));
}
