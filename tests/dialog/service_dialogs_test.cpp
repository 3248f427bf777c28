/*
 * Checks the service dialogs for an ended session, an optional update and a forced update, both in
 * how they look and in how they may be closed. The first two hand back a task that yields the
 * index of the pressed button, or -1 when there was no press; the forced one returns its widget
 * and reports presses through a callback. Two helpers carry the shared checks: one for the icon
 * beside the title, one for dialogs that must survive a tap outside and Escape. Widgets are found
 * by object name, so renaming one breaks the lookups here.
 */
#include "dialog_fixture.h"
#include "retail/widgets/r_alert_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/painted_glyph.h"
#include "ui_widgets/service_dialogs.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QApplication>

namespace {

using dialogtest::TestWindow;
using dialogtest::findNamed;

const QColor kWarningOrange(0xFF, 0x98, 0x00);

// The icon stands before the title, on one line with it.
void expectIconBeforeTitle(QWidget* dialog, Glyph glyph, const QColor& colour)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
    auto* icon = findNamed<GlyphView>(dialog, "kb_service_dialog_icon");
    auto* title = findNamed<ThemedLabel>(dialog, "kb_service_dialog_title");
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(icon->glyph(), glyph);
    // The tone, made readable on the dialog where it is not.
    EXPECT_EQ(icon->colour(), toneTextOnSurfaces(ThemeApplier::current(), colour));
    // Both boxes are mapped into the dialog's coordinates, since the widgets may have different
    // parents. Sharing a line means that the vertical spans overlap: the icon ends below the
    // title's top and starts above its bottom.
    const QRect iconBox(icon->mapTo(dialog, QPoint(0, 0)), icon->size());
    const QRect titleBox(title->mapTo(dialog, QPoint(0, 0)), title->size());
    EXPECT_LE(iconBox.right(), titleBox.left());
    EXPECT_GT(iconBox.bottom(), titleBox.top());
    EXPECT_LT(iconBox.top(), titleBox.bottom());
}

// A tap outside and Escape leave a dialog that may not be dismissed where it is.
void expectNotDismissed(TestWindow& w)
{
    // The route is remembered so that the check is about this very dialog: a different one on top
    // afterwards fails as well. Events are processed before comparing, so a close that was only
    // queued is noticed too.
    ModalRoute* route = w.top();
    ASSERT_NE(route, nullptr);
    w.tapOutside();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    kbtest::processEvents();
    EXPECT_EQ(w.top(), route);
    EXPECT_TRUE(route->isOpen());
}

TEST(SessionEndedDialog, WaitsForItsOrangeButton)
{
    TestWindow w(800, 600);
    auto task = showSessionEndedDialog(&w.window, SessionEndedDialogSpec::standard());
    auto* dialog = qobject_cast<RAlertDialog*>(w.content());
    ASSERT_NE(dialog, nullptr);
    expectIconBeforeTitle(dialog, Glyph::Lock, kWarningOrange);
    EXPECT_EQ(findNamed<ThemedLabel>(dialog, "kb_service_dialog_title")->styledText(),
              QStringLiteral("Session Terminated"));

    auto* message = findNamed<ThemedLabel>(dialog, "kb_service_dialog_message");
    auto* note = findNamed<ThemedLabel>(dialog, "kb_service_dialog_note");
    ASSERT_NE(message, nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(message->styledText(), SessionEndedDialogSpec::standard().message);
    EXPECT_EQ(note->styledText(), SessionEndedDialogSpec::standard().note);
    EXPECT_GT(note->mapTo(dialog, QPoint(0, 0)).y(), message->mapTo(dialog, QPoint(0, 0)).y());
    EXPECT_TRUE(note->font().italic());
    EXPECT_FALSE(message->font().italic());
    EXPECT_LT(note->font().pointSizeF(), message->font().pointSizeF());
    EXPECT_NE(note->textStyle().color, message->textStyle().color);

    // A single button means a single way out, and its index 0 is the answer expected at the end.
    const QList<KitButton*> buttons = dialog->findChildren<KitButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("Sign In Again"));
    EXPECT_EQ(buttons.first()->fillColor(), kWarningOrange);
    // White reads 2.2:1 on the orange; the label takes the dark text instead.
    EXPECT_GE(contrastRatio(buttons.first()->labelColor(), kWarningOrange), kTextContrast);

    expectNotDismissed(w);
    // The task must still be pending after the tap and the Escape. Without this check an early
    // answer would go unnoticed until the wait below.
    EXPECT_FALSE(task.isReady());
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(task)), 0);
    kbtest::processEvents();
    EXPECT_EQ(w.top(), nullptr);
}

TEST(OptionalUpdateDialog, AnswersTheButtonOrMinusOneWhenDismissed)
{
    TestWindow w(800, 600);
    OptionalUpdateDialogSpec spec;
    spec.title = QStringLiteral("Update Available");
    spec.message = QStringLiteral("KavroBooks 2.5.0 is available with improvements and fixes.");
    spec.buttons = QStringList{QStringLiteral("Later"), QStringLiteral("Update")};
    // The tap outside in the table relies on this flag.
    spec.dismissOnTapOutside = true;

    enum class Close { Later, Update, TapOutside, Escape, WindowGone };
    struct Case {
        Close close;
        int expected;
    };
    // The answer is the position in spec.buttons: "Later" is 0 and "Update" is 1. Each way of
    // closing without a button gives -1, so a caller must not treat every answer other than 1 as a
    // press of "Later".
    for (const Case& c : {Case{Close::Later, 0}, Case{Close::Update, 1}, Case{Close::TapOutside, -1},
                          Case{Close::Escape, -1}, Case{Close::WindowGone, -1}}) {
        SCOPED_TRACE(static_cast<int>(c.close));
        auto task = showOptionalUpdateDialog(&w.window, spec);
        auto* dialog = qobject_cast<RAlertDialog*>(w.content());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(findNamed<ThemedLabel>(dialog, "kb_service_dialog_title")->styledText(), spec.title);
        EXPECT_EQ(findNamed<ThemedLabel>(dialog, "kb_service_dialog_message")->styledText(), spec.message);
        // The spec names no icon, so no icon widget may be created, not even an empty one.
        EXPECT_EQ(findNamed<GlyphView>(dialog, "kb_service_dialog_icon"), nullptr);
        // The first text goes to the row's cancel button and the second to its confirm button.
        // Swapping the texts in the spec would swap both the fill and the answers.
        auto* row = dialog->findChild<ButtonRow*>();
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->cancelButton()->text(), QStringLiteral("Later"));
        ASSERT_EQ(row->confirmButton()->text(), QStringLiteral("Update"));
        // "Update" is the filled one.
        EXPECT_EQ(row->confirmButton()->fillColor(), AppThemes::corporateBlue().primary);
        EXPECT_EQ(row->cancelButton()->fillColor(), QColor(Qt::transparent));
        for (KitButton* b : {row->cancelButton(), row->confirmButton()}) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << "no label is cut";
        }
        switch (c.close) {
        case Close::Later:
            QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
            break;
        case Close::Update:
            QTest::mouseClick(row->confirmButton(), Qt::LeftButton);
            break;
        case Close::TapOutside:
            w.tapOutside();
            break;
        case Close::Escape:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case Close::WindowGone:
            // Closes the routes from the layer's side, without any input to the dialog. The task
            // has to finish all the same.
            w.layer()->closeAll();
            break;
        }
        EXPECT_EQ(kbtest::wait(std::move(task)), c.expected);
        // The layer must be empty before the next turn, which takes whatever w.content() returns
        // as its own dialog.
        kbtest::processEvents();
        EXPECT_EQ(w.top(), nullptr);
    }
}

TEST(ForcedUpdateDialog, ItsFullWidthButtonAsksEveryTimeAndNothingClosesIt)
{
    TestWindow w(800, 600);
    int presses = 0;
    ForcedUpdateDialogSpec spec;
    spec.icon = QStringLiteral("system_update");
    spec.title = QStringLiteral("Update Required");
    spec.message = QStringLiteral("A new version is required to continue.");
    spec.button = QStringLiteral("Update Now");
    spec.buttonIcon = QStringLiteral("download");
    spec.fullWidthButton = true;
    // The callback is the only report of a press, as there is no task to wait for. It counts, so a
    // press that is lost or delivered twice shows up.
    spec.onPress = [&presses] { ++presses; };

    QWidget* shown = showForcedUpdateDialog(&w.window, spec);
    auto* dialog = qobject_cast<RAlertDialog*>(w.content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(shown, dialog);
    expectIconBeforeTitle(dialog, Glyph::SystemUpdate, ThemeApplier::current().primary);

    const QList<KitButton*> buttons = dialog->findChildren<KitButton*>();
    ASSERT_EQ(buttons.size(), 1);
    KitButton* button = buttons.first();
    EXPECT_EQ(button->text(), QStringLiteral("Update Now"));
    // isVisibleTo asks whether the icon would show if the button did, so the result does not
    // depend on the window being on screen.
    ASSERT_TRUE(button->iconWidget()->isVisibleTo(button));
    EXPECT_FALSE(button->iconWidget()->pixmap().isNull());
    auto* body = findNamed<QWidget>(dialog, "kb_forced_update_body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(button->width(), body->width());

    ModalRoute* route = w.top();
    // Each press runs the callback once and leaves the same route on top, so the user can try
    // again when the first attempt leads nowhere.
    for (int i = 1; i <= 3; ++i) {
        QTest::mouseClick(button, Qt::LeftButton);
        kbtest::processEvents();
        EXPECT_EQ(presses, i);
        EXPECT_EQ(w.top(), route);
    }
    expectNotDismissed(w);
    // The tap outside and Escape must not count as presses either.
    EXPECT_EQ(presses, 3);
}

// A null window is accepted: the tasks finish with -1, the same answer as a dismissal, and the
// forced dialog returns null. Callers of the forced dialog have to check the pointer before using
// it.
TEST(ServiceDialogs, WithoutAWindowNothingShows)
{
    EXPECT_EQ(kbtest::wait(showSessionEndedDialog(nullptr, SessionEndedDialogSpec::standard())), -1);
    OptionalUpdateDialogSpec optional;
    optional.buttons = QStringList{QStringLiteral("Later"), QStringLiteral("Update")};
    EXPECT_EQ(kbtest::wait(showOptionalUpdateDialog(nullptr, optional)), -1);
    EXPECT_EQ(showForcedUpdateDialog(nullptr, ForcedUpdateDialogSpec{}), nullptr);
}

} // namespace
