/*
 * Opens modals over a TestWindow and checks where their frames stand, what closes them, which
 * result comes back and what still reaches the screen below. A show function puts its route on the
 * window's overlay and hands back a task; the test acts on the top route and then moves the task
 * into kbtest::wait to read the result. The modal has to be closed before that wait, or nothing
 * would finish the task. Leaving without an answer gives an invalid QVariant from
 * showOverlayDialog, no value from showResponsiveModal and false from showConfirmModal. Windows
 * below 650 pixels get the sheet form, so several tests run at a width on either side.
 */
#include "admin/modal_action_bar.h"
#include "dialog_fixture.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

using dialogtest::TestWindow;
using dialogtest::findNamed;

// A window width W and the frame expected in it. The side inset is half of what the frame leaves
// free: with W 1400 and an own maximum of 460 it is (1400 - 460) / 2 = 470.
struct FrameCase {
    double W;
    std::optional<double> ownMax;
    bool sheet;
    double width;
    double sideInset;
    double verticalInset;
};

class ResponsiveFrameTest : public ::testing::TestWithParam<FrameCase> {};

// Checks the layout functions by themselves first, then that a dialog on a real window follows the
// same numbers.
TEST_P(ResponsiveFrameTest, WidthAndInsets)
{
    const FrameCase& c = GetParam();
    const double H = 900;
    EXPECT_EQ(isPhoneWidth(c.W), c.sheet);
    const QMarginsF in = modal_layout::dialogInsets(c.W, c.ownMax);
    EXPECT_DOUBLE_EQ(in.left(), c.sideInset);
    EXPECT_DOUBLE_EQ(in.right(), c.sideInset);
    EXPECT_DOUBLE_EQ(in.top(), c.verticalInset);
    EXPECT_DOUBLE_EQ(in.bottom(), c.verticalInset);
    const QRectF r = modal_layout::responsiveDialogRect(c.W, H, c.ownMax, 300);
    EXPECT_DOUBLE_EQ(r.width(), c.width);
    EXPECT_DOUBLE_EQ(r.left(), c.sideInset);
    EXPECT_DOUBLE_EQ(r.height(), 300);
    // A sheet stands on the bottom edge even where the vertical inset is 60; other frames are
    // centred in the height.
    if (c.sheet) {
        EXPECT_DOUBLE_EQ(r.bottom(), H);
    } else {
        EXPECT_DOUBLE_EQ(r.center().y(), H / 2);
    }

    // The frame on an open window of that width stands where the function says.
    TestWindow w(static_cast<int>(c.W), static_cast<int>(H));
    // This body is not the 300 high content used above, so the real frame is compared by width,
    // left and bottom edge and not by height.
    auto* body = new QWidget;
    body->setFixedHeight(200);
    auto task = showOverlayDialog(&w.window, new ResponsiveDialog(body, std::nullopt, c.ownMax));
    auto* frame = qobject_cast<ResponsiveDialog*>(w.content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->isNarrow(), c.sheet);
    EXPECT_EQ(frame->dragHandle()->isVisible(), c.sheet);
    // Widget geometry is in whole pixels while the computed values are not: 454.3 becomes 454 or
    // so, and 300.5 is half a pixel from either neighbour.
    EXPECT_NEAR(frame->geometry().width(), c.width, 0.5);
    EXPECT_NEAR(frame->geometry().left(), c.sideInset, 0.5);
    if (c.sheet) {
        // QRect::bottom() is the last row inside the rectangle, one less than the edge.
        EXPECT_EQ(frame->geometry().bottom() + 1, static_cast<int>(H));
    }
    w.top()->pop();
    kbtest::wait(std::move(task));
}

// From 640 to 1200 the frame takes 70 % of the window: 640 gives 448 and leaves 96 on either side.
// At 1201 it drops to 600, and an own maximum of 460 replaces that. The pairs 649/650 and
// 1200/1201 pin both limits. At 640 the frame is already a sheet but keeps its side insets; at 400
// it fills the width.
INSTANTIATE_TEST_SUITE_P(
    ByWidth, ResponsiveFrameTest,
    ::testing::Values(FrameCase{400, std::nullopt, true, 400, 0, 0},
                      FrameCase{640, std::nullopt, true, 448, 96, 60},
                      FrameCase{649, std::nullopt, true, 454.3, 97.35, 60},
                      FrameCase{650, std::nullopt, false, 455, 97.5, 60},
                      FrameCase{1200, std::nullopt, false, 840, 180, 60},
                      FrameCase{1201, std::nullopt, false, 600, 300.5, 80},
                      FrameCase{1400, 460.0, false, 460, 470, 80}));

TEST(ResponsiveDialog, HeightIsCappedAndHeaderOnlyWithTitle)
{
    // 80 % of H on a wide window, 92 % as a sheet.
    EXPECT_DOUBLE_EQ(modal_layout::responsiveDialogRect(1000, 1000, std::nullopt, 5000).height(), 800);
    EXPECT_DOUBLE_EQ(modal_layout::responsiveDialogRect(500, 1000, std::nullopt, 5000).height(), 920);

    // The close button is asked for, but it lives in the header, and without a title there is no
    // header.
    std::unique_ptr<ResponsiveDialog> bare(new ResponsiveDialog(new QWidget, std::nullopt, std::nullopt, true));
    EXPECT_EQ(bare->header(), nullptr);
    EXPECT_EQ(bare->closeButton(), nullptr);
    // Looked up by name too, in case a button exists that the accessor does not report.
    EXPECT_EQ(findNamed<QWidget>(bare.get(), "kb_close_button"), nullptr);

    TestWindow w(900, 700);
    auto task = showOverlayDialog(&w.window, new ResponsiveDialog(new QWidget, QStringLiteral("Notes"),
                                                                  std::nullopt, true));
    auto* frame = qobject_cast<ResponsiveDialog*>(w.content());
    ASSERT_NE(frame->header(), nullptr);
    ASSERT_NE(frame->closeButton(), nullptr);
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(kbtest::wait(std::move(task)).isValid());
}

// Makes new widgets at each call and hands over a bare pointer, which the modal takes. The bar's
// callbacks are empty, as the tests that use this close through the scaffold or the route. An
// empty closeAction keeps the scaffold's own way of closing.
QWidget* scaffold(double maxWidth, std::function<void()> closeAction = {})
{
    auto* body = new QLabel(QStringLiteral("Body"));
    body->setObjectName(QStringLiteral("body"));
    ModalScaffold::Fields f;
    f.title = QStringLiteral("Printer");
    f.subtitle = QStringLiteral("Kitchen");
    f.body = body;
    f.footer = new ModalActionBar(QStringLiteral("Cancel"), {}, QStringLiteral("Save"), {});
    f.maxWidth = maxWidth;
    f.closeAction = std::move(closeAction);
    return new ModalScaffold(std::move(f));
}

TEST(ModalScaffold, WideContentWidthAndNarrowSheet)
{
    // The content takes 88 % of the window up to the maximum: 800 gives 704, below 900, while 1400
    // would give 1232 and is cut to 520.
    EXPECT_DOUBLE_EQ(modal_layout::scaffoldContentWidth(800, 900), 704);
    EXPECT_DOUBLE_EQ(modal_layout::scaffoldContentWidth(1400, 520), 520);
    struct Case {
        int W;
        double maxWidth;
        bool narrow;
        int contentWidth;
    };
    // 649 and 650 are the two sides of the sheet limit. At 650 the maximum of 520 applies; one
    // pixel less, and the sheet ignores it and fills all 649.
    for (const Case& c : {Case{800, 900, false, 704}, Case{1400, 520, false, 520},
                          Case{650, 520, false, 520}, Case{649, 520, true, 649}}) {
        SCOPED_TRACE(c.W);
        TestWindow w(c.W, 700);
        auto task = showResponsiveModal<int>(&w.window, [&] { return scaffold(c.maxWidth); });
        auto* s = findNamed<ModalScaffold>(w.top(), "kb_modal_scaffold");
        ASSERT_NE(s, nullptr);
        kbtest::processEvents();
        EXPECT_EQ(s->isNarrow(), c.narrow);
        // showResponsiveModal picks the sheet route by the same width rule.
        EXPECT_EQ(findNamed<QWidget>(w.top(), "kb_sheet") != nullptr, c.narrow);
        if (c.narrow) {
            EXPECT_EQ(s->width(), c.contentWidth);
            // The lower edge of the scaffold, in window coordinates, must meet the window's height
            // of 700.
            EXPECT_EQ(s->mapTo(&w.window, QPoint(0, s->height())).y(), 700);
            EXPECT_NE(findNamed<QWidget>(s, "kb_icon_tile"), nullptr);
        } else {
            // In the wide form the column is measured and not the scaffold, whose own width the
            // test leaves open. The footer has to line up with it.
            EXPECT_EQ(s->contentColumn()->width(), c.contentWidth);
            EXPECT_EQ(s->footer()->width(), c.contentWidth);
            EXPECT_EQ(findNamed<QWidget>(s, "kb_icon_tile"), nullptr);
        }
        // The value given to pop() travels through the route and comes back as the task's result.
        w.top()->pop(7);
        EXPECT_EQ(kbtest::wait(std::move(task)), 7);
    }
}

// Resizes the window under open modals: the frame on screen must change its form without being
// closed or opened again.
TEST(Frames, FollowTheWindowAcross650)
{
    TestWindow w(700, 700);
    auto dialogTask = showOverlayDialog(&w.window, new ResponsiveDialog(new QWidget, QStringLiteral("Note")));
    auto* frame = qobject_cast<ResponsiveDialog*>(w.content());
    EXPECT_FALSE(frame->isNarrow());
    w.window.resize(640, 700);
    kbtest::processEvents();
    EXPECT_TRUE(frame->isNarrow());
    // 448 is 70 % of 640, the same rule as for a dialog opened at that width.
    EXPECT_EQ(frame->geometry().width(), 448);
    EXPECT_EQ(frame->geometry().bottom() + 1, 700);
    w.top()->pop();
    kbtest::wait(std::move(dialogTask));

    // The scaffold rebuilds its form around the same body and footer.
    w.window.resize(900, 700);
    kbtest::processEvents();
    auto task = showOverlayDialog(&w.window, scaffold(520));
    auto* s = qobject_cast<ModalScaffold*>(w.content());
    QWidget* body = s->body();
    EXPECT_FALSE(s->isNarrow());
    // Starting from 900, each of these widths lies on the other side of 650 than the one before,
    // so the form is rebuilt three times.
    for (int width : {500, 900, 640}) {
        w.window.resize(width, 700);
        kbtest::processEvents();
        EXPECT_EQ(s->isNarrow(), width < 650);
        // The same pointer, still inside the scaffold and visible: what the user typed into a body
        // would be lost if a rebuild made a new one or left the old one behind.
        EXPECT_EQ(s->body(), body);
        EXPECT_TRUE(s->isAncestorOf(body));
        EXPECT_TRUE(body->isVisible());
        EXPECT_TRUE(s->footer()->isVisible());
        EXPECT_NE(s->closeButton(), nullptr);
    }
    // The button is asked for again after the last resize, since a pointer taken before a rebuild
    // may no longer be valid.
    QTest::mouseClick(s->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(kbtest::wait(std::move(task)).isValid());
}

// A closeAction replaces the closing and does not add to it: the click just runs the callback, and
// the route stays open until someone pops it.
TEST(ModalScaffold, OwnCloseActionDecides)
{
    TestWindow w(900, 700);
    int closes = 0;
    auto task = showResponsiveModal<int>(&w.window, [&] { return scaffold(520, [&closes] { ++closes; }); });
    auto* s = findNamed<ModalScaffold>(w.top(), "kb_modal_scaffold");
    ASSERT_NE(s->closeButton(), nullptr);
    QTest::mouseClick(s->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    ASSERT_NE(w.top(), nullptr);
    EXPECT_TRUE(w.top()->isOpen());
    w.top()->pop();
    EXPECT_EQ(kbtest::wait(std::move(task)), std::nullopt);

    // Without one, the close button closes the modal with no result.
    auto plain = showResponsiveModal<int>(&w.window, [] { return scaffold(520); });
    QTest::mouseClick(findNamed<ModalScaffold>(w.top(), "kb_modal_scaffold")->closeButton(), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(plain)), std::nullopt);
}

// Goes through the three ways out, a tap beside the frame, cancel and confirm, on both the sheet
// and the dialog form.
TEST(ConfirmModal, AnswersTrueOnlyForTheConfirmButton)
{
    for (int W : {500, 900}) {
        SCOPED_TRACE(W);
        TestWindow w(W, 700);
        auto tapped = showConfirmModal(&w.window, QStringLiteral("Clear & Log out"), QIcon(),
                                       QStringLiteral("All local data is removed."),
                                       QStringLiteral("Clear database & log out?"),
                                       QStringLiteral("Cancel"), true);
        auto* bar = findNamed<ModalActionBar>(w.top(), "kb_modal_action_bar");
        ASSERT_NE(bar, nullptr);
        // The last argument, true above, gives the confirm button the error colour. The calls
        // below leave it out and get the primary one.
        EXPECT_EQ(bar->confirmButton()->fillColor(), ThemeApplier::current().error);
        EXPECT_EQ(bar->cancelButton()->labelWidget()->text(), QStringLiteral("Cancel"));
        w.tapOutside();
        EXPECT_FALSE(kbtest::wait(std::move(tapped)));

        auto cancelled = showConfirmModal(&w.window, QStringLiteral("Go"), QIcon(), QStringLiteral("m"),
                                          QStringLiteral("t"));
        // Looked up anew, because the bar found before belonged to the modal that has just closed.
        bar = findNamed<ModalActionBar>(w.top(), "kb_modal_action_bar");
        EXPECT_EQ(bar->confirmButton()->fillColor(), ThemeApplier::current().primary);
        QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(kbtest::wait(std::move(cancelled)));

        auto confirmed = showConfirmModal(&w.window, QStringLiteral("Go"), QIcon(), QStringLiteral("m"),
                                          QStringLiteral("t"));
        QTest::mouseClick(findNamed<ModalActionBar>(w.top(), "kb_modal_action_bar")->confirmButton(),
                          Qt::LeftButton);
        EXPECT_TRUE(kbtest::wait(std::move(confirmed)));
    }
}

TEST(ResponsiveModal, NotDismissibleIgnoresTapsEscapeAndDrags)
{
    for (int W : {500, 900}) {
        SCOPED_TRACE(W);
        TestWindow w(W, 700);
        // The last argument, false, turns off dismissal by the user; pop() from code still works,
        // as the end of the loop shows.
        auto task = showResponsiveModal<QString>(&w.window, [] { return scaffold(520); }, false);
        ModalRoute* route = w.top();
        w.tapOutside();
        QTest::keyClick(route, Qt::Key_Escape);
        // The sheet exists at width 500 and not at 900, so the drag is tried in the first round
        // alone.
        if (auto* sheet = findNamed<QWidget>(route, "kb_sheet")) {
            QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(100, 5));
            QTest::mouseMove(sheet, QPoint(100, 600));
            QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(100, 600));
        }
        // Gives a close that was merely queued the chance to happen before the route is checked.
        kbtest::processEvents();
        ASSERT_EQ(w.top(), route);
        EXPECT_TRUE(route->isOpen());
        route->pop(QStringLiteral("done"));
        EXPECT_EQ(kbtest::wait(std::move(task)), QStringLiteral("done"));
    }
}

// The counterpart of the drag above: on a dismissible sheet a pull from its top edge down by the
// sheet's full height closes it with no result.
TEST(ResponsiveModal, DismissibleSheetClosesOnADownwardDrag)
{
    TestWindow w(500, 700);
    auto task = showResponsiveModal<int>(&w.window, [] { return scaffold(520); });
    auto* sheet = findNamed<QWidget>(w.top(), "kb_sheet");
    ASSERT_NE(sheet, nullptr);
    QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(100, 5));
    QTest::mouseMove(sheet, QPoint(100, 5 + sheet->height()));
    QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(100, 5 + sheet->height()));
    EXPECT_EQ(kbtest::wait(std::move(task)), std::nullopt);
}

// Sends input to the screen below in several ways while a modal is open, then repeats some of it
// after the close to show that the modal was what held it back.
TEST(OverlayLayer, ModalKeepsPointerKeysAndShortcutsFromTheScreen)
{
    TestWindow w(900, 700);
    auto* layout = new QVBoxLayout(&w.window);
    auto* field = new QLineEdit(&w.window);
    auto* button = new QPushButton(QStringLiteral("Below"), &w.window);
    layout->addWidget(field);
    layout->addWidget(button);
    int clicks = 0, shortcuts = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &w.window);
    QObject::connect(shortcut, &QShortcut::activated, [&shortcuts] { ++shortcuts; });
    kbtest::processEvents();
    field->setFocus();
    // The field needs the focus before the modal opens; otherwise the check at the end that it
    // gets the focus back would mean nothing.
    ASSERT_TRUE(field->hasFocus());

    auto* inner = new QLineEdit;
    inner->setObjectName(QStringLiteral("inner"));
    auto* body = new QWidget;
    (new QVBoxLayout(body))->addWidget(inner);
    // The modal has to outlast the clicks below, as w.top() is used again afterwards.
    auto task = showOverlayDialog(&w.window, new ResponsiveDialog(body), ModalOptions{false});
    kbtest::processEvents();
    EXPECT_TRUE(inner->hasFocus());

    // One click goes to the window and one to the route, both at the button's place, so neither
    // way of delivery may reach the button.
    QTest::mouseClick(&w.window, Qt::LeftButton, {}, button->geometry().center());
    QTest::mouseClick(w.top(), Qt::LeftButton, {}, button->geometry().center());
    // The keys are sent straight to the field although it has no focus, and the later setFocus()
    // tries to take the focus back; the modal must stop both.
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(&w.window, Qt::Key_K, Qt::ControlModifier);
    field->setFocus();
    kbtest::processEvents();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(shortcuts, 0);
    EXPECT_TRUE(inner->hasFocus());
    QTest::keyClicks(inner, QStringLiteral("xy"));
    EXPECT_EQ(inner->text(), QStringLiteral("xy"));
    // Tab stays inside the modal.
    QTest::keyClick(inner, Qt::Key_Tab);
    EXPECT_TRUE(ModalRoute::of(QApplication::focusWidget()) == w.top());

    w.top()->pop();
    kbtest::wait(std::move(task));
    kbtest::processEvents();
    EXPECT_TRUE(field->hasFocus());
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(&w.window, Qt::Key_K, Qt::ControlModifier);
    // Exactly one of each: the blocked click and shortcut are not replayed after the close.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(shortcuts, 1);
}

// Code waiting for a modal must always get an answer, even when the window goes away under it.
// Both stacked modals end with no result.
TEST(OverlayLayer, ClosingTheWindowResolvesItsModalsWithNone)
{
    TestWindow w(900, 700);
    auto first = showResponsiveModal<int>(&w.window, [] { return scaffold(520); });
    auto second = showOverlayDialog(&w.window, new ResponsiveDialog(new QWidget));
    EXPECT_EQ(w.layer()->routes().size(), 2);
    w.window.close();
    EXPECT_EQ(kbtest::wait(std::move(first)), std::nullopt);
    EXPECT_FALSE(kbtest::wait(std::move(second)).isValid());

    // A window destroyed outright does the same.
    auto* doomed = new QWidget;
    doomed->resize(800, 600);
    doomed->show();
    auto third = showResponsiveModal<int>(doomed, [] { return scaffold(520); });
    delete doomed;
    EXPECT_EQ(kbtest::wait(std::move(third)), std::nullopt);
}

TEST(OverlayLayer, SnackBarDrawsAboveModalsAndReplacesTheShownOne)
{
    TestWindow w(900, 700);
    auto task = showOverlayDialog(&w.window, new ResponsiveDialog(new QWidget));
    // A QPointer turns null when its widget is destroyed, so the checks below tell a deleted bar
    // from one that is merely hidden.
    QPointer<QWidget> first = showSnackBar(&w.window, QStringLiteral("Saved"), std::chrono::seconds(4));
    QPointer<QWidget> second =
        showSnackBar(&w.window, QStringLiteral("Refused"), std::chrono::seconds(4), QColor(0xC2, 0x2F, 0x2F));
    kbtest::processEvents();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(w.layer()->snackBar(), second.data());
    EXPECT_EQ(findNamed<QLabel>(second, "kb_snack_text")->text(), QStringLiteral("Refused"));
    const auto siblings = w.window.children();
    // Among sibling widgets the order of children is the stacking order, and a later one is drawn
    // on top.
    EXPECT_GT(siblings.indexOf(second.data()), siblings.indexOf(w.top()));
    EXPECT_EQ(second->geometry().bottom() + 1, 700);
    EXPECT_EQ(second->width(), 900);
    EXPECT_TRUE(second->isVisible());

    // A modal opened later still stays below it.
    auto later = showOverlayDialog(&w.window, new ResponsiveDialog(new QWidget));
    EXPECT_GT(w.window.children().indexOf(second.data()), w.window.children().indexOf(w.top()));

    // The harness clock moves just when told to: at 3999 ms the bar still stands, and at 4000, the
    // four seconds asked for, it is gone.
    kbtest::clock().advance(std::chrono::milliseconds(3999));
    EXPECT_TRUE(second->isVisible());
    kbtest::clock().advance(std::chrono::milliseconds(1));
    kbtest::processEvents();
    EXPECT_TRUE(second.isNull());
    // Two modals are open at this point, and both must be closed before their tasks can be waited
    // for.
    w.layer()->closeAll();
    kbtest::wait(std::move(task));
    kbtest::wait(std::move(later));
}

// The callback is asked at each attempt, so changing allow is enough to let the next Escape
// through.
TEST(ModalRoute, RefusingWillPopKeepsItOpen)
{
    TestWindow w(900, 700);
    auto task = showOverlayDialog(&w.window, new ResponsiveDialog(new QWidget));
    bool allow = false;
    w.top()->setWillPop([&allow] { return allow; });
    QTest::keyClick(w.top(), Qt::Key_Escape);
    ASSERT_NE(w.top(), nullptr);
    // A refused attempt answers false, and the route stays on top with its task pending.
    EXPECT_FALSE(w.top()->maybePop());
    allow = true;
    QTest::keyClick(w.top(), Qt::Key_Escape);
    EXPECT_FALSE(kbtest::wait(std::move(task)).isValid());
    EXPECT_EQ(w.top(), nullptr);
}

} // namespace
