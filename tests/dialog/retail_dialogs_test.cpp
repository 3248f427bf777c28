/*
 * Drives the retail dialogs with synthetic mouse and key input inside a test window and checks
 * their geometry, colours, texts, focus and answers. A dialog test follows one path: a call opens
 * the dialog and hands back a pending task, w.content() gives the widget on top, input closes it,
 * and kbtest::wait takes the answer from the moved task. The closing input has to come before the
 * wait, which otherwise has nothing to end it. Layout functions are checked with plain numbers,
 * and the movable dialog tests expect matching geometry on screen and in kbtest::prefs(), where
 * size and place are stored.
 */
#include "dialog_fixture.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/closing_password_dialog.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_movable_dialog.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"
#include "themes/app_themes.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QLineEdit>
#include <QStyle>

namespace {

using dialogtest::TestWindow;
using dialogtest::findNamed;
using movable_layout::Grip;

// Compares the whole text and returns the first match, or null when no button carries the label.
// Check for null before handing the result to mouseClick.
KitButton* buttonLabelled(QWidget* root, const QString& label)
{
    for (auto* b : root->findChildren<KitButton*>()) {
        if (b->text() == label) {
            return b;
        }
    }
    return nullptr;
}

// The expected limits equal half the window less 60 across and 40 down, held at zero: 800x600
// gives 400 - 60 = 340 and 300 - 40 = 260, while a width of 119 gives 59.5 - 60 = -0.5 and so 0.
// The 121x81 row is just past the point where dragging becomes possible and leaves 0.5 each way.
TEST(AlertDrag, BoundsFollowTheWindow)
{
    struct Case {
        double W, H, bx, by;
    };
    for (const Case& c : {Case{800, 600, 340, 260}, Case{119, 600, 0, 260}, Case{120, 79, 0, 0},
                          Case{121, 81, 0.5, 0.5}}) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
        const QSizeF b = alertDragBounds(c.W, c.H);
        EXPECT_DOUBLE_EQ(b.width(), c.bx);
        EXPECT_DOUBLE_EQ(b.height(), c.by);
        // Each axis is held on its own and keeps its sign, so a far drag right and up ends at (bx,
        // -by). With 119x600 that is (0, -260): no play sideways, full play vertically.
        EXPECT_EQ(clampAlertOffset(QPointF(5000, -5000), c.W, c.H), QPointF(c.bx, -c.by));
    }
    EXPECT_EQ(clampAlertOffset(QPointF(-20, 30), 800, 600), QPointF(-20, 30));
}

TEST(AlertDrag, DraggingTheTitleMovesTheDialogWithinTheWindow)
{
    TestWindow w(800, 600);
    auto task = rConfirm(&w.window, QStringLiteral("Delete bill?"), QStringLiteral("It cannot be undone."),
                         QStringLiteral("Delete"));
    auto* dialog = qobject_cast<RAlertDialog*>(w.content());
    ASSERT_NE(dialog, nullptr);
    QWidget* handle = dialog->titleHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->cursor().shape(), Qt::SizeAllCursor);
    // One pixel of slack is allowed because QRect::center() works in whole pixels.
    const QPoint centred = dialog->geometry().center();
    EXPECT_NEAR(centred.x(), 400, 1);
    EXPECT_NEAR(centred.y(), 300, 1);

    // Positions are local to the handle, so going from (10, 5) to (40, 25) is a drag of (30, 20).
    // The offset must still be exactly that after the release, which therefore may not add a
    // movement of its own.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(handle, QPoint(10 + 30, 5 + 20));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(40, 25));
    EXPECT_EQ(dialog->offset(), QPointF(30, 20));
    EXPECT_NEAR(dialog->geometry().center().x(), 430, 1);

    // dragBy moves on from the current offset and is then clamped: 30 + 2000 is held at 340, which
    // puts the centre at 400 + 340 = 740. The drag back is long enough to reach the opposite
    // limit.
    dialog->dragBy(QPointF(2000, 2000));
    EXPECT_EQ(dialog->offset(), QPointF(340, 260));
    EXPECT_NEAR(dialog->geometry().center().x(), 740, 1);
    EXPECT_NEAR(dialog->geometry().center().y(), 560, 1);
    dialog->dragBy(QPointF(-5000, -5000));
    EXPECT_EQ(dialog->offset(), QPointF(-340, -260));
    // The dialog's centre is now near (60, 40), so a click close to the bottom right corner lands
    // outside it. Dismissing this way answers false, the same as refusing.
    QTest::mouseClick(w.top(), Qt::LeftButton, {}, QPoint(790, 590));
    EXPECT_FALSE(kbtest::wait(std::move(task)));

    // Without a title there is nothing to drag by.
    RAlertDialog::Fields f;
    f.content = new QLabel(QStringLiteral("Body"));
    std::unique_ptr<RAlertDialog> untitled(new RAlertDialog(f));
    EXPECT_EQ(untitled->titleHandle(), nullptr);
}

TEST(RConfirm, AnswersAndColours)
{
    TestWindow w(800, 600);
    struct Case {
        const char* press; // null: tap outside
        bool danger;
        bool expected;
    };
    // The last two rows press the same button with and without danger: the fill colour changes,
    // the answer does not.
    for (const Case& c : {Case{nullptr, true, false}, Case{"Cancel", true, false},
                          Case{"Delete", true, true}, Case{"Delete", false, true}}) {
        SCOPED_TRACE(testing::Message() << (c.press ? c.press : "outside") << c.danger);
        auto task = rConfirm(&w.window, QStringLiteral("Duplicate cheque number"),
                             QStringLiteral("Cheque 100 exists."), QStringLiteral("Delete"), c.danger);
        KitButton* confirm = buttonLabelled(w.content(), QStringLiteral("Delete"));
        ASSERT_NE(confirm, nullptr);
        ASSERT_NE(buttonLabelled(w.content(), QStringLiteral("Cancel")), nullptr);
        if (c.danger) {
            EXPECT_EQ(confirm->fillColor(), QColor(0xC2, 0x2F, 0x2F));
        } else {
            EXPECT_NE(confirm->fillColor(), QColor(0xC2, 0x2F, 0x2F));
            EXPECT_EQ(confirm->fillColor(), AppThemes::corporateBlue().primary);
        }
        if (c.press) {
            QTest::mouseClick(buttonLabelled(w.content(), QString::fromLatin1(c.press)), Qt::LeftButton);
        } else {
            w.tapOutside();
        }
        // Taking the answer ends this turn's dialog before the next one opens in the same window,
        // so w.content() on the next turn finds the new dialog.
        EXPECT_EQ(kbtest::wait(std::move(task)), c.expected);
    }
}

TEST(ConfirmDiscardChanges, TextsFocusAndAnswers)
{
    TestWindow w(800, 600);
    struct Case {
        const char* press; // null: tap outside
        bool expected;
    };
    // Only pressing the discard button answers true. A tap outside counts as keeping the edits, so
    // losing them takes a deliberate press.
    for (const Case& c :
         {Case{nullptr, false}, Case{"Keep editing", false}, Case{"Discard changes", true}}) {
        SCOPED_TRACE(c.press ? c.press : "outside");
        auto task = confirmDiscardChanges(&w.window);
        // Queued events run before the checks, since the focus check further down reads where the
        // focus has ended up.
        kbtest::processEvents();
        EXPECT_EQ(findNamed<ThemedLabel>(w.content(), "kb_alert_title")->styledText(),
                  QStringLiteral("You have changed the transaction."));
        EXPECT_EQ(findNamed<ThemedLabel>(w.content(), "kb_alert_body")->styledText(),
                  QStringLiteral("Leaving it now discards the changes."));
        KitButton* keep = buttonLabelled(w.content(), QStringLiteral("Keep editing"));
        KitButton* discard = buttonLabelled(w.content(), QStringLiteral("Discard changes"));
        ASSERT_NE(keep, nullptr);
        ASSERT_NE(discard, nullptr);
        // The keyboard starts on the button that loses nothing; moving the first focus to the
        // discard button would let a stray key throw the changes away.
        EXPECT_EQ(QApplication::focusWidget(), keep);
        EXPECT_EQ(discard->fillColor(), QColor(0xC2, 0x2F, 0x2F));
        if (c.press) {
            QTest::mouseClick(buttonLabelled(w.content(), QString::fromLatin1(c.press)),
                              Qt::LeftButton);
        } else {
            w.tapOutside();
        }
        EXPECT_EQ(kbtest::wait(std::move(task)), c.expected);
    }
}

// Turns the end of a notice, which carries no value, into something countable: the counter rises
// only once the co_await has resumed. The coroutine keeps just the pointer, so the int behind it
// must outlive the task.
QCoro::Task<int> noticeThenCount(QWidget* window, int* completions)
{
    co_await rNotice(window, QStringLiteral("Saved."), QStringLiteral("Done"));
    ++*completions;
    co_return *completions;
}

TEST(RNotice, CompletesOnceByOkOrDismissal)
{
    TestWindow w(800, 600);
    int completions = 0;
    auto byOk = noticeThenCount(&w.window, &completions);
    EXPECT_EQ(findNamed<ThemedLabel>(w.content(), "kb_alert_body")->styledText(), QStringLiteral("Saved."));
    QTest::mouseClick(buttonLabelled(w.content(), QStringLiteral("OK")), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(byOk)), 1);
    // The counter is shared by both notices, so 2 here means that the dismissal completed the
    // second one exactly once and that the first did not complete again.
    auto byTap = noticeThenCount(&w.window, &completions);
    w.tapOutside();
    EXPECT_EQ(kbtest::wait(std::move(byTap)), 2);
    // Gives a late completion the chance to show itself before the count is read for the last
    // time.
    kbtest::processEvents();
    EXPECT_EQ(completions, 2);
}

// --- movable dialog --------------------------------------------------------------------------

TEST(MovableLayout, PanelIsKeptInsideTheWindow)
{
    // W and H are the window, w and h the wanted panel size, and place the chosen top left corner.
    // Without a place the panel is centred, as in (1000 - 600) / 2 = 200.
    struct Case {
        const char* name;
        double W, H, w, h;
        std::optional<QPointF> place;
        QRectF expected;
    };
    // An oversized panel first leaves 8 pixels on either side: 1000 - 16 = 984. The minimum of 420
    // x 320 outranks that margin, and the window outranks the minimum: at 400 wide, 384 would be
    // too narrow and 420 does not fit, so the panel takes all 400 from x = 0. A chosen place is
    // held to the window's edge without the margin, so x = 900 becomes 1000 - 600 = 400.
    const Case cases[] = {
        {"default, centred", 1000, 800, 600, 400, std::nullopt, {200, 200, 600, 400}},
        {"stored width beyond the window", 1000, 800, 2000, 400, std::nullopt, {8, 200, 984, 400}},
        {"window narrower than the minimum", 400, 800, 600, 400, std::nullopt, {0, 200, 400, 400}},
        {"dragged past the right edge", 1000, 800, 600, 400, QPointF(900, 100), {400, 100, 600, 400}},
        {"dragged above the top", 1000, 800, 600, 400, QPointF(-50, -80), {0, 0, 600, 400}},
        {"shorter than the minimum height", 1000, 300, 600, 400, std::nullopt, {200, 0, 600, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(movable_layout::panelRect(c.W, c.H, c.w, c.h, 420, 320, c.place), c.expected);
    }
}

TEST(MovableLayout, GripsKeepTheOppositeEdge)
{
    const QRectF panel(100, 100, 600, 400);
    // Pulling the left edge inwards by 50 takes 50 off the width and adds 50 to x, so the right
    // edge stays at 150 + 550 = 700.
    auto left = movable_layout::applyGrip(Grip::Left, 50, 0, panel, 420, 320, 1000, 800);
    EXPECT_EQ(left.w, 550);
    EXPECT_EQ(left.place, QPointF(150, 100));
    EXPECT_EQ(left.place.x() + left.w, 700);
    const QRectF after(left.place, QSizeF(left.w, left.h));
    // A further 500 would leave 50, so the width stops at the minimum of 420. The place has to
    // follow the width reached and not the pointer: x is 700 - 420 = 280, otherwise the panel
    // would slide to the right.
    auto stopped = movable_layout::applyGrip(Grip::Left, 500, 0, after, 420, 320, 1000, 800);
    EXPECT_EQ(stopped.w, 420);
    EXPECT_EQ(stopped.place.x() + stopped.w, 700);

    auto topLeft = movable_layout::applyGrip(Grip::TopLeft, -30, -40, panel, 420, 320, 1000, 800);
    EXPECT_EQ(topLeft.w, 630);
    EXPECT_EQ(topLeft.h, 440);
    EXPECT_EQ(topLeft.place, QPointF(70, 60));
    // Size is capped at the window's, but the place is left alone, so this result reaches to 100 +
    // 1000 = 1100. applyGrip by itself does not keep the panel inside; panelRect is the function
    // that does.
    auto bottomRight = movable_layout::applyGrip(Grip::BottomRight, 5000, 5000, panel, 420, 320, 1000, 800);
    EXPECT_EQ(bottomRight.w, 1000);
    EXPECT_EQ(bottomRight.h, 800);
    EXPECT_EQ(bottomRight.place, panel.topLeft());
    // An edge grip uses one axis only: the 99 across is ignored, and the 20 down shortens the
    // panel to 380 while its bottom stays at 500.
    auto top = movable_layout::applyGrip(Grip::Top, 99, 20, panel, 420, 320, 1000, 800);
    EXPECT_EQ(top.w, 600);
    EXPECT_EQ(top.h, 380);
    EXPECT_EQ(top.place, QPointF(100, 120));

    // Corners win over the edges that meet there.
    EXPECT_EQ(movable_layout::gripArea(Grip::TopLeft, QSize(600, 400)), QRect(0, 0, 16, 16));
    // The strip spans the full width, 8 high from 400 - 8 = 392, and so overlaps the 16 x 16
    // corner squares. Which grip gets the mouse there depends on the corners lying on top.
    EXPECT_EQ(movable_layout::gripArea(Grip::Bottom, QSize(600, 400)), QRect(0, 392, 600, 8));
}

// Pairs the pending answer with the dialog it belongs to. The pointer does not own the dialog, and
// the tests use it only while the dialog is open.
struct MovableRun {
    QCoro::Task<std::optional<int>> task;
    RMovableDialog* dialog;
};

// Opens a dialog that wants 600 x 400. The id becomes part of the preference keys, as in
// rdlg_customer_ledger_w, so two runs with the same id share their stored size and place.
MovableRun openMovable(TestWindow& w, const QString& id = QStringLiteral("customer_ledger"))
{
    // A QCoro task starts running at the call, so the dialog can be looked up on the next line.
    // The task can be moved but not copied, hence the std::move into the result.
    auto task = showMovableDialog<int>(&w.window, QStringLiteral("Customer ledger"),
                                       QStringLiteral("Acme"), id, 600, 400, new QLabel(QStringLiteral("Rows")));
    auto* dialog = qobject_cast<RMovableDialog*>(w.content());
    return {std::move(task), dialog};
}

TEST(MovableDialog, FirstShowingIsCentredAndWritesNothing)
{
    TestWindow w(1000, 800);
    auto run = openMovable(w);
    ASSERT_NE(run.dialog, nullptr);
    EXPECT_EQ(run.dialog->geometry(), QRect(200, 200, 600, 400));
    EXPECT_EQ(run.dialog->titleBar()->height(), 44);
    EXPECT_EQ(run.dialog->titleBar()->mapTo(run.dialog, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_FALSE(run.dialog->isInWindow());
    EXPECT_EQ(RWindows::of(run.dialog), nullptr);
    for (Grip g : {Grip::Bottom, Grip::Right, Grip::Left, Grip::Top, Grip::BottomRight,
                   Grip::BottomLeft, Grip::TopRight, Grip::TopLeft}) {
        ASSERT_NE(run.dialog->grip(g), nullptr);
        EXPECT_EQ(run.dialog->grip(g)->geometry(), movable_layout::gripArea(g, QSize(600, 400)));
    }
    // The barrier neither closes it nor lets the click through.
    w.tapOutside();
    ASSERT_EQ(w.content(), run.dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(kbtest::wait(std::move(run.task)), std::nullopt);
    // Opening, tapping outside and closing with Escape leave the preferences empty; a size or
    // place is stored only after the user has changed it.
    EXPECT_TRUE(kbtest::prefs().keys().isEmpty());
}

TEST(MovableDialog, StoredWidthLargerThanTheWindowIsHeldInside)
{
    // The stored width has to be there before the dialog opens. It is shown as 1000 - 16 = 984,
    // yet the preference still reads 2000 at the end: fitting to a small window must not overwrite
    // what was stored.
    kbtest::wait(kbtest::prefs().setDouble(RMovableDialog::widthKey(QStringLiteral("customer_ledger")), 2000));
    TestWindow w(1000, 800);
    auto run = openMovable(w);
    EXPECT_EQ(run.dialog->geometry(), QRect(8, 200, 984, 400));
    w.top()->pop(3);
    EXPECT_EQ(kbtest::wait(std::move(run.task)), 3);
    EXPECT_EQ(kbtest::prefs().getDouble(QStringLiteral("rdlg_customer_ledger_w")), 2000.0);
}

TEST(MovableDialog, DoubleClickMaximisesThenRestoresAndTheLastPlaceIsKept)
{
    TestWindow w(1000, 800);
    auto run = openMovable(w);
    QTest::mouseDClick(run.dialog->titleBar(), Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(run.dialog->geometry(), QRect(8, 8, 984, 784));
    EXPECT_EQ(kbtest::prefs().getDouble(QStringLiteral("rdlg_customer_ledger_w")), 984.0);
    EXPECT_EQ(kbtest::prefs().getDouble(QStringLiteral("rdlg_customer_ledger_x")), 8.0);
    // The second double click brings back the earlier geometry and stores the width of 600 again,
    // but the stored place stays at the maximised (8, 8). That is why the next opening shows 600 x
    // 400 at (8, 8) and not centred.
    QTest::mouseDClick(run.dialog->titleBar(), Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(run.dialog->geometry(), QRect(200, 200, 600, 400));
    EXPECT_EQ(kbtest::prefs().getDouble(QStringLiteral("rdlg_customer_ledger_w")), 600.0);
    EXPECT_EQ(kbtest::prefs().getDouble(QStringLiteral("rdlg_customer_ledger_y")), 8.0);
    w.top()->pop();
    kbtest::wait(std::move(run.task));

    auto again = openMovable(w);
    EXPECT_EQ(again.dialog->geometry(), QRect(8, 8, 600, 400));
    w.top()->pop();
    kbtest::wait(std::move(again.task));
}

TEST(MovableDialog, LeftGripAndTitleDragsAreRemembered)
{
    TestWindow w(1000, 800);
    auto run = openMovable(w);
    QWidget* left = run.dialog->grip(Grip::Left);
    // The pointer moves 50 to the right in the grip's own coordinates, so the width becomes 600 -
    // 50 = 550 and x becomes 250. Both are in the preferences right after the release.
    QTest::mousePress(left, Qt::LeftButton, {}, QPoint(4, 200));
    QTest::mouseMove(left, QPoint(54, 200));
    QTest::mouseRelease(left, Qt::LeftButton, {}, QPoint(54, 200));
    EXPECT_EQ(run.dialog->geometry(), QRect(250, 200, 550, 400));
    EXPECT_EQ(kbtest::prefs().getDouble(QStringLiteral("rdlg_customer_ledger_w")), 550.0);
    EXPECT_EQ(kbtest::prefs().getDouble(QStringLiteral("rdlg_customer_ledger_x")), 250.0);
    // Another 400 would leave 150, so the width stops at 420 with the right edge still at 800,
    // which gives x = 380.
    run.dialog->dragGrip(Grip::Left, QPointF(400, 0));
    EXPECT_EQ(run.dialog->geometry(), QRect(380, 200, 420, 400));

    QWidget* bar = run.dialog->titleBar();
    // A drag of 900 would put x at 1280; the window allows 1000 - 420 = 580. QRect::right() is one
    // less than the true edge, hence the + 1 in the check. The y of 200 is stored although the
    // drag was purely sideways.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseMove(bar, QPoint(100 + 900, 20));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(1000, 20));
    // Stops with its right side on the window's edge.
    EXPECT_EQ(run.dialog->geometry().right() + 1, 1000);
    EXPECT_EQ(kbtest::prefs().getDouble(QStringLiteral("rdlg_customer_ledger_y")), 200.0);
    w.top()->pop();
    kbtest::wait(std::move(run.task));
}

TEST(MovableDialog, EscapeRespectsARouteThatRefuses)
{
    TestWindow w(1000, 800);
    auto run = openMovable(w);
    bool allow = false;
    // The callback reads allow by reference, so the same route refuses the first Escape and
    // accepts the second. Escape must go through this question and not close the dialog directly.
    w.top()->setWillPop([&allow] { return allow; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(w.content(), run.dialog);
    allow = true;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(kbtest::wait(std::move(run.task)), std::nullopt);
}

TEST(RetailTheme, WindowEdgeIsTheHueUnder28PercentBlack)
{
    EXPECT_EQ(RetailTheme::primary(), QColor(0x2C, 0x3A, 0xA8));
    // Outside the back-office shell window bars take the second navigation colour.
    EXPECT_EQ(RetailTheme::windowHue(), RetailTheme::nav2());
    // 28 percent black leaves 72 percent of each channel. The hue is the second navigation colour
    // and not primary(): the red of primary, 44, would come to about 32, not the 16 expected here.
    EXPECT_EQ(RetailTheme::windowBarEdgeActive(), QColor(0x10, 0x16, 0x38));
}

// --- closing-date password -------------------------------------------------------------------

TEST(ClosingPasswordDialog, ShowsItsTextsAndMasksTheField)
{
    TestWindow w(1000, 800);
    auto task = showClosingDatePasswordDialog(&w.window);
    QWidget* dialog = w.content();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(findNamed<ThemedLabel>(dialog, "kb_alert_title")->styledText(),
              QStringLiteral("Closing date password"));
    EXPECT_EQ(findNamed<ThemedLabel>(dialog, "kb_closing_password_text")->styledText(),
              QStringLiteral("That is dated in a closed period. Enter the closing date password to save "
                             "into it, then save again. It is kept for 30 minutes on this computer, in "
                             "memory only."));
    EXPECT_EQ(findNamed<QWidget>(dialog, "kb_closing_password_body")->width(), 400);
    auto* field = findNamed<QLineEdit>(dialog, "kb_closing_password_field");
    ASSERT_NE(field, nullptr);
    // Later steps type into QApplication::focusWidget(), so the field must have the focus as soon
    // as the dialog is open.
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), 0x2022);
    EXPECT_NE(buttonLabelled(dialog, QStringLiteral("Cancel")), nullptr);
    EXPECT_NE(buttonLabelled(dialog, QStringLiteral("OK")), nullptr);
    // The blanks around the word come back unchanged: this dialog returns the text exactly as
    // typed, and Return answers like the OK button.
    QTest::keyClicks(field, QStringLiteral(" s3cret "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(kbtest::wait(std::move(task)), QStringLiteral(" s3cret "));

    // Cancelling drops what was typed. The answer is nullopt and not an empty string, so a caller
    // can tell the two apart.
    auto cancelled = showClosingDatePasswordDialog(&w.window);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw"));
    QTest::mouseClick(buttonLabelled(w.content(), QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(cancelled)), std::nullopt);
}

TEST(ClosingPasswordDialog, OkShowsTheSnackBarAndBlanksRememberNothing)
{
    TestWindow w(1000, 800);
    auto ok = askClosingDatePassword(&w.window);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw"));
    QTest::mouseClick(buttonLabelled(w.content(), QStringLiteral("OK")), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(ok)), QStringLiteral("pw"));
    QWidget* snack = w.layer()->snackBar();
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(findNamed<QLabel>(snack, "kb_snack_text")->text(),
              QStringLiteral("Password noted — save again. If it is wrong, the save is refused again."));
    // The snack bar stays for exactly 4000 ms of the test clock: still there after 3999, gone one
    // millisecond later.
    kbtest::clock().advance(std::chrono::milliseconds(3999));
    EXPECT_NE(w.layer()->snackBar(), nullptr);
    kbtest::clock().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(w.layer()->snackBar(), nullptr);

    // Text made only of blanks counts as no password here, so there is neither an answer nor a
    // snack bar. The earlier snack bar had to be gone first, or the null check below would prove
    // nothing.
    auto blank = askClosingDatePassword(&w.window);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("   "));
    QTest::mouseClick(buttonLabelled(w.content(), QStringLiteral("OK")), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(blank)), std::nullopt);
    EXPECT_EQ(w.layer()->snackBar(), nullptr);

    // The window closing under the dialog answers none.
    auto closed = askClosingDatePassword(&w.window);
    // Comes last because the window is closed for good. The pending task must still finish, or
    // code awaiting the password would hang.
    w.window.close();
    EXPECT_EQ(kbtest::wait(std::move(closed)), std::nullopt);
}

} // namespace
