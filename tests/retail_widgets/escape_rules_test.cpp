/*
 * Checks who gets the Escape key: the focused field, the top page of a navigator, or a dialog. A
 * table of cases builds a field in a pair of test windows, gives it the focus and compares two
 * answers about it. A second test pushes two pages and closes the top one, with its field first
 * filled and then empty. The last table sends a real Escape key to a dialog that cannot be
 * dismissed, with and without a wrapper around its content. Focus is shared by the whole
 * application, so each check first puts it where the case needs it.
 */
#include "harness.h"
#include "keyboard_fixture.h"
#include "navigator.h"
#include "retail/widgets/escape_owner.h"
#include "retail/widgets/escape_steps.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using keystest::TwoWindows;

namespace {

template <typename Case>
    requires requires(const Case& c) { c.name; }
// GoogleTest finds this by the argument's type and prints the case name in its messages. Without
// it a case would appear as raw bytes. The constraint limits it to types that have a name member.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The holder must already have a layout, since the field is added to it without a check.
QLineEdit* fieldIn(QWidget* holder, const QString& text)
{
    auto* field = new QLineEdit(text, holder);
    holder->layout()->addWidget(field);
    return field;
}

struct QuestionCase {
    const char* name;
    // Builds the place and gives the control to focus (null: nothing has the focus).
    std::function<QWidget*(TwoWindows&)> place;
    bool belongs;
    bool onlyLeaves;
};

class EscapeQuestions : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(EscapeQuestions, FieldOwnsEscapeByTheRules)
{
    const QuestionCase& c = GetParam();
    TwoWindows w;
    QWidget* focus = c.place(w);
    kbtest::processEvents();
    if (focus) {
        focus->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* current = QApplication::focusWidget()) {
        // Showing the windows may have given some widget the focus, so it is taken away for the
        // case that needs none.
        current->clearFocus();
    }
    kbtest::processEvents();
    // Both questions read the application's focus, so the test stops here if the focus did not
    // land on the intended control.
    ASSERT_EQ(QApplication::focusWidget(), focus);
    EXPECT_EQ(escapeBelongsToFocusedField(), c.belongs);
    EXPECT_EQ(escapeOnlyLeavesField(), c.onlyLeaves);
}

// Text in the field or an open options list makes Escape the field's own, and an empty field lets
// it pass. Only the filled plain field is merely left: the KeepsEscape mark on the same text turns
// the second answer to false.
const QuestionCase kQuestionCases[] = {
    {"NothingFocused", [](TwoWindows&) -> QWidget* { return nullptr; }, false, false},
    {"FilledPlainField", [](TwoWindows& w) -> QWidget* { return fieldIn(w.outside, "abc"); }, true,
     true},
    {"EmptyPlainField", [](TwoWindows& w) -> QWidget* { return fieldIn(w.outside, ""); }, false,
     false},
    {"FilledKeepsEscape",
     [](TwoWindows& w) -> QWidget* {
         QLineEdit* f = fieldIn(w.outside, "abc");
         KeepsEscape::mark(f);
         return f;
     },
     true, false},
    {"EmptyKeepsEscape",
     [](TwoWindows& w) -> QWidget* {
         QLineEdit* f = fieldIn(w.outside, "");
         KeepsEscape::mark(f);
         return f;
     },
     false, false},
    {"OptionsOpenOnEmptyField",
     [](TwoWindows& w) -> QWidget* {
         QLineEdit* f = fieldIn(w.outside, "");
         setOptionsOpen(f, true);
         return f;
     },
     true, false},
    {"FilledFieldOfGuardingForm",
     [](TwoWindows& w) -> QWidget* {
         QWidget* screen = w.screenIn(w.frameA);
         // fieldIn adds to the screen's layout, so it has to exist before the last line of this
         // case.
         new QVBoxLayout(screen);
         auto* work = new RUnsavedWork(screen);
         work->setParent(screen);
         // The callback reports false, yet the field inside the watched form does not own Escape
         // even with text in it.
         work->watchUnsavedWork([] { return false; });
         return fieldIn(screen, "abc");
     },
     false, false},
};

INSTANTIATE_TEST_SUITE_P(EscapeRules, EscapeQuestions, ::testing::ValuesIn(kQuestionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EscapeRules, TopPagePopsOnAnEmptyFieldLeavesAFilledOneNeverTheFirstPage)
{
    TwoWindows w;
    auto* stack = new QStackedWidget(w.outside);
    w.outside->layout()->addWidget(stack);
    Navigator nav;
    nav.attach(stack);
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    // Makes a page builder that also hands the page's field back through the pointer. The builder
    // writes to the test's own variable, which must therefore outlive it.
    const auto pageWith = [](QLineEdit** field) {
        return [field]() -> QWidget* {
            auto* page = new QWidget;
            *field = new QLineEdit(page);
            return page;
        };
    };
    nav.push(pageWith(&first));
    kbtest::processEvents();
    first->setFocus();
    // The first page is never closed, so the call returns false even though its field is empty.
    EXPECT_FALSE(escapeClosesTopPage());

    nav.push(pageWith(&second));
    kbtest::processEvents();
    second->setText(QStringLiteral("draft"));
    second->setFocus();
    // True means that Escape was used, not that a page closed. With "draft" in the field the depth
    // stays at 2 and only the focus goes; once the field is empty, the next call brings the depth
    // to 1.
    EXPECT_TRUE(escapeClosesTopPage());
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    second->clear();
    second->setFocus();
    EXPECT_TRUE(escapeClosesTopPage());
    EXPECT_EQ(nav.depth(), 1);
}

struct CancelCase {
    const char* name;
    bool wrapped;
    bool closes;
};

class EscapeCancelsDialog : public ::testing::TestWithParam<CancelCase> {};

TEST_P(EscapeCancelsDialog, ClosesADialogThatIsNotDismissible)
{
    const CancelCase& c = GetParam();
    TwoWindows w;
    auto* body = new QWidget;
    auto* field = new QLineEdit(body);
    (new QVBoxLayout(body))->addWidget(field);
    QWidget* content = c.wrapped ? new EscapeCancels(body) : body;
    ModalOptions options;
    // With ordinary dismissal off, the wrapper is the only difference between the two cases, so it
    // alone accounts for the dialog closing.
    options.dismissible = false;
    auto shown = showOverlayDialog(&w.root, content, options);
    kbtest::processEvents();
    ModalRoute* route = OverlayLayer::of(&w.root)->top();
    ASSERT_NE(route, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(route->isOpen(), !c.closes);
    if (route->isOpen()) {
        // The plain dialog ignored the key and is closed by hand, so that the wait on its result
        // below can end.
        route->pop();
    }
    kbtest::wait(std::move(shown));
}

const CancelCase kCancelCases[] = {
    {"Wrapped", true, true},
    {"Plain", false, false},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(EscapeRules, EscapeCancelsDialog, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
