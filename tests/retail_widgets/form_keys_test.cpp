/*
 * Sends real key presses to small screens and checks who answers them: the form, the open dialog,
 * the window or the focused field. Most tests build a pair of windows, put a screen with one field
 * in a frame, attach the key helpers to that screen, then install the shell keys on the root and
 * focus the field before typing. Counters captured by the callbacks show which handler ran and how
 * often. The last test needs no shell keys and checks how plain Enter walks through a form of its
 * own.
 */
#include "harness.h"
#include "keyboard_fixture.h"
#include "retail/retail_shell_keys.h"
#include "retail/widgets/enter_moves_focus.h"
#include "retail/widgets/escape_owner.h"
#include "retail/widgets/escape_steps.h"
#include "retail/widgets/f9_saves_form.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using keystest::TwoWindows;

namespace {

// A table case prints as its name.
template <typename Case>
requires requires(const Case& c)
{
    c.name;
}
// googletest finds PrintTo through the namespace of the printed type, so it has to stay beside the
// case structs. The constraint keeps it away from types without a name member.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A screen with a field, placed in `frame`.
struct FieldScreen {
    FieldScreen(TwoWindows& w, QWidget* frame) : screen(w.screenIn(frame))
    {
        auto* box = new QVBoxLayout(screen);
        field = new QLineEdit(screen);
        box->addWidget(field);
    }
    QWidget* screen;
    QLineEdit* field;
};

// Events are processed before the check so that a focus change has settled. The ASSERT leaves only
// this helper: the calling test records the failure but goes on.
void focusOn(QWidget* w)
{
    w->setFocus(Qt::OtherFocusReason);
    kbtest::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w);
}

// The counter comes in as a pointer parameter because a coroutine keeps its parameters in its own
// frame. A coroutine lambda with captures would depend on the lambda object living until the
// coroutine ends.
QCoro::Task<bool> answerAfterNoting(int* asked, bool answer)
{
    ++*asked;
    co_return answer;
}

TEST(FormKeys, ClickInWindowBThenCtrlSSavesOnlyBOnce)
{
    TwoWindows w;
    w.a->isPage = true; // module pages: keys they do not keep go on to the forms
    w.b->isPage = true;
    FieldScreen inA(w, w.frameA), inB(w, w.frameB);
    int savedA = 0, savedB = 0;
    F9SavesForm formA(inA.screen, [&] { ++savedA; });
    F9SavesForm formB(inB.screen, [&] { ++savedB; });
    RetailShellKeys keys(&w.root);
    keys.install();
    // A starts as the active window, so the save landing in B shows that the click moved the keys
    // there.
    w.activate("A");

    QTest::mouseClick(inB.field, Qt::LeftButton);
    focusOn(inB.field);
    QTest::keyClick(inB.field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(savedB, 1);
    EXPECT_EQ(savedA, 0);
    QTest::keyClick(inB.field, Qt::Key_F9);
    // F9 and Ctrl+S run the same save, so B's count goes from 1 to 2.
    EXPECT_EQ(savedB, 2);
    EXPECT_EQ(inB.field->text(), QString()); // the key never reached the field
}

TEST(FormKeys, F9UnderAnOpenConfirmSavesNothing)
{
    TwoWindows w;
    FieldScreen form(w, w.outside);
    int saved = 0;
    // Held in an optional so that the helper can be destroyed and built again within the test, as
    // when a form closes and reopens.
    std::optional<F9SavesForm> f9;
    f9.emplace(form.screen, [&] { ++saved; });
    RetailShellKeys keys(&w.root);
    keys.install();

    auto question = rConfirm(&w.root, QStringLiteral("Void it?"), QStringLiteral("Sure?"),
                             QStringLiteral("Void"));
    kbtest::processEvents();
    ModalRoute* route = OverlayLayer::of(&w.root)->top();
    ASSERT_NE(route, nullptr);
    // keyClick needs a widget to send to, so the route itself stands in when nothing has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : route, Qt::Key_F9);
    EXPECT_EQ(saved, 0);

    // The value popped here becomes the answer of the waiting question, which is why the wait
    // below gives false.
    route->pop(false);
    EXPECT_FALSE(kbtest::wait(std::move(question)));
    focusOn(form.field);
    QTest::keyClick(form.field, Qt::Key_F9);
    EXPECT_EQ(saved, 1);

    // Closed and opened again: the new form answers, once.
    f9.reset();
    QTest::keyClick(form.field, Qt::Key_F9);
    // With the helper gone the key finds no form, so the count stays at 1.
    EXPECT_EQ(saved, 1);
    // A second counter tells the new callback from the old one. If the first were still
    // registered, saved would rise to 2.
    int savedAgain = 0;
    f9.emplace(form.screen, [&] { ++savedAgain; });
    QTest::keyClick(form.field, Qt::Key_F9);
    EXPECT_EQ(savedAgain, 1);
    EXPECT_EQ(saved, 1);
}

TEST(FormKeys, EscapeClearsTheFilledBoxThenStepsBack)
{
    TwoWindows w;
    FieldScreen page(w, w.outside);
    int steps = 0;
    EscapeStepsBack back(page.screen, [&] {
        ++steps;
        // True says that the page took a step, which ends the handling of this key.
        return true;
    });
    int cleared = 0;
    new EscapeClears(page.field, [&] { ++cleared; });
    RetailShellKeys keys(&w.root);
    keys.install();
    page.field->setText(QStringLiteral("acme"));
    focusOn(page.field);

    // The box is filled, so this Escape is spent on emptying it and the page does not hear of it.
    // The next one finds the box empty and goes on to the page, giving one clear and one step.
    QTest::keyClick(page.field, Qt::Key_Escape);
    EXPECT_EQ(page.field->text(), QString());
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(steps, 0);
    QTest::keyClick(page.field, Qt::Key_Escape);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(cleared, 1);
}

// One row of the dialog table: dismissible goes into the modal options, keepsOpen decides whether
// the content gets the special route name, and closes is the expected result.
struct DialogEscapeCase {
    const char* name;
    bool dismissible;
    bool keepsOpen;
    bool closes;
};

class DialogEscape : public ::testing::TestWithParam<DialogEscapeCase> {};

TEST_P(DialogEscape, ClosesUnlessNamedToStayAndNeverReachesThePage)
{
    const DialogEscapeCase& c = GetParam();
    TwoWindows w;
    FieldScreen page(w, w.outside);
    int steps = 0;
    EscapeStepsBack back(page.screen, [&] {
        ++steps;
        return true;
    });
    RetailShellKeys keys(&w.root);
    keys.install();

    auto* content = new QWidget;
    auto* box = new QVBoxLayout(content);
    auto* field = new QLineEdit(QStringLiteral("typed"), content);
    box->addWidget(field);
    if (c.keepsOpen) {
        setRouteName(content, kEscapeKeepsOpen);
    }
    ModalOptions options;
    options.dismissible = c.dismissible;
    // The task is kept and awaited at the end, after the route has been popped, so it finishes
    // while the windows it uses still exist.
    auto shown = showOverlayDialog(&w.root, content, options);
    kbtest::processEvents();
    ModalRoute* route = OverlayLayer::of(&w.root)->top();
    ASSERT_NE(route, nullptr);
    focusOn(field);

    QTest::keyClick(field, Qt::Key_Escape);
    kbtest::processEvents();
    EXPECT_EQ(route->isOpen(), !c.closes);
    // Holds in every row: even a dialog that stays open keeps Escape from the page beneath.
    EXPECT_EQ(steps, 0);
    if (route->isOpen()) {
        // A dialog that stayed open has to be closed by hand, or the wait below would have nothing
        // to end it.
        route->pop();
    }
    kbtest::wait(std::move(shown));
}

// Only the route name keeps a dialog open. Being not dismissible does not, as the second row
// shows.
const DialogEscapeCase kDialogEscapeCases[] = {
    {"NamedEscapeKeepsOpenStays", false, true, false},
    {"NotDismissibleCloses", false, false, true},
    {"DismissibleClosesByItsOwnEscape", true, false, true},
};

// The case name becomes part of the test name, where googletest takes only letters, digits and
// underscores, so the names have no spaces.
INSTANTIATE_TEST_SUITE_P(FormKeys, DialogEscape, ::testing::ValuesIn(kDialogEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of the window table. The text shows that an empty and a filled field behave alike in a
// guarded form, and asks is the expected outcome for the question, the step and the closing
// together.
struct WindowEscapeCase {
    const char* name;
    const char* text;
    bool guarded;
    bool asks;
};

class WindowEscape : public ::testing::TestWithParam<WindowEscapeCase> {};

TEST_P(WindowEscape, AGuardedWindowAsksBeforeClosingAPlainFieldOnlyLeaves)
{
    const WindowEscapeCase& c = GetParam();
    TwoWindows w;
    w.a->isPage = true;
    FieldScreen form(w, w.frameA);
    int steps = 0;
    EscapeStepsBack back(form.screen, [&] {
        ++steps;
        return false; // nothing left to step back inside
    });
    RUnsavedWork work(form.screen);
    if (c.guarded) {
        // The guard reports unsaved work at every call, so closing this window has to ask first.
        work.watchUnsavedWork([] { return true; });
    }
    int asked = 0;
    // The question is answered yes at once, so a window that asks also closes. The counter shows
    // whether it was asked.
    RWindowManager::instance().setDiscardQuestion(
        [&asked](QWidget*, QString) { return answerAfterNoting(&asked, true); });
    RetailShellKeys keys(&w.root);
    keys.install();
    w.activate("A");
    form.field->setText(QString::fromLatin1(c.text));
    focusOn(form.field);

    QTest::keyClick(form.field, Qt::Key_Escape);
    kbtest::processEvents();
    EXPECT_EQ(asked, c.asks ? 1 : 0);
    // The step back is tried before the window is closed. It returns false here, so a guarded form
    // counts one step and then one question, while a plain field uses up the key before either.
    EXPECT_EQ(steps, c.asks ? 1 : 0);
    EXPECT_EQ(RWindowManager::instance().find(QStringLiteral("A")) == nullptr, c.asks);
    if (!c.asks) {
        EXPECT_NE(QApplication::focusWidget(), form.field); // it only left the field
    }
}

const WindowEscapeCase kWindowEscapeCases[] = {
    {"EmptyFieldOfGuardedForm", "", true, true},
    {"FilledFieldOfGuardedForm", "12.50", true, true},
    {"FilledFieldWithoutGuard", "12.50", false, false},
};

INSTANTIATE_TEST_SUITE_P(FormKeys, WindowEscape, ::testing::ValuesIn(kWindowEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormKeys, F5IsSummaryThenRefresh)
{
    TwoWindows w;
    FieldScreen page(w, w.outside);
    // Only the address matters: it identifies the owner of both handlers.
    const char viewer = 0;
    RetailShortcuts::instance().registerHandler(
        RetailAction::refresh, &viewer, [&] { w.ran << "refresh"; }, page.screen);
    RetailShellKeys keys(&w.root);
    keys.install();
    focusOn(page.field);
    // With only refresh registered F5 falls through to it. Once summary is there too, the same key
    // runs summary alone, so the list reads refresh, summary.
    QTest::keyClick(page.field, Qt::Key_F5);
    RetailShortcuts::instance().registerHandler(
        RetailAction::summary, &viewer, [&] { w.ran << "summary"; }, page.screen);
    QTest::keyClick(page.field, Qt::Key_F5);
    EXPECT_EQ(w.ran, QStringList({"refresh", "summary"}));
    keys.uninstall(); // the shell closing empties the registry
    EXPECT_FALSE(RetailShortcuts::instance().dispatch(RetailAction::refresh));
}

// A form of five fields in tab order: a, b (standing left of a), a multi-line note, a
// read-only field and a search that keeps Enter.
struct EnterForm {
    EnterForm()
    {
        auto* inner = new QWidget;
        auto* row = new QHBoxLayout(inner);
        // Laid out from right to left, the screen order is the reverse of the order of creation.
        // Moving by position would thus give another result than moving by form order.
        row->setDirection(QBoxLayout::RightToLeft);
        a = new QLineEdit(inner);
        b = new QLineEdit(inner);
        note = new QPlainTextEdit(inner);
        fixed = new QLineEdit(QStringLiteral("fixed"), inner);
        fixed->setReadOnly(true);
        search = new QLineEdit;
        row->addWidget(a);
        row->addWidget(b);
        row->addWidget(note);
        row->addWidget(fixed);
        // The wrapper marks this one field as keeping Enter for itself.
        row->addWidget(new KeepsEnter(search));
        form = new EnterMovesFocus(inner, &window);
        (new QVBoxLayout(&window))->addWidget(form);
        window.resize(900, 200);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Maps the letters of the case table to widgets. Any letter not listed, 's' included, gives
    // the search field.
    QWidget* field(char letter) const
    {
        switch (letter) {
        case 'a':
            return a;
        case 'b':
            return b;
        case 'n':
            return note;
        case 'r':
            return fixed;
        default:
            return search;
        }
    }

    // Lives by value and is the parent of the whole form, so destroying the struct frees the
    // fields behind the raw pointers.
    QWidget window;
    EnterMovesFocus* form;
    QLineEdit* a;
    QLineEdit* b;
    QPlainTextEdit* note;
    QLineEdit* fixed;
    QLineEdit* search;
};

TEST(EnterMovesFocus, MovesInFormOrderOnlyOnPlainEnterInAOneLineField)
{
    // Fields by letter: a, b, n(ote), r(ead-only), s(earch).
    struct Case {
        const char* name;
        char from;
        int key;
        Qt::KeyboardModifiers mods;
        char to;
    };
    // Where from and to are the same letter, Enter must leave the focus in place. The keypad's
    // Enter carries a modifier of its own and still counts as plain.
    const Case cases[] = {
        {"Enter", 'a', Qt::Key_Return, {}, 'b'},
        {"KeypadEnter", 'a', Qt::Key_Enter, Qt::KeypadModifier, 'b'},
        {"ShiftEnter", 'a', Qt::Key_Return, Qt::ShiftModifier, 'a'},
        {"ControlEnter", 'a', Qt::Key_Return, Qt::ControlModifier, 'a'},
        {"AltEnter", 'a', Qt::Key_Return, Qt::AltModifier, 'a'},
        {"MultiLine", 'n', Qt::Key_Return, {}, 'n'},
        {"ReadOnly", 'r', Qt::Key_Return, {}, 'r'},
        {"KeepsEnter", 's', Qt::Key_Return, {}, 's'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case, so focus and typed text do not carry over.
        EnterForm f;
        ASSERT_LT(f.b->x(), f.a->x()); // b stands to the left of a on screen
        QSignalSpy searched(f.search, &QLineEdit::returnPressed);
        QWidget* from = f.field(c.from);
        focusOn(from);
        QTest::keyClick(from, static_cast<Qt::Key>(c.key), c.mods);
        EXPECT_EQ(QApplication::focusWidget(), f.field(c.to));
        if (from == f.note) {
            EXPECT_EQ(f.note->toPlainText(), QStringLiteral("\n")); // its own new line
        }
        // Enter must reach the search field exactly once when typed there, and never when typed
        // elsewhere.
        EXPECT_EQ(searched.count(), from == f.search ? 1 : 0);
    }
}

} // namespace
