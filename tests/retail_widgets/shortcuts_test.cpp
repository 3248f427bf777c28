/*
 * Checks how keyboard actions reach the right form, how unsaved work marks a window as dirty, and
 * which chords stand for which action. The registry cases share one table: each gets a fresh pair
 * of windows, registers handlers under an owner and a frame, activates a window and reads from a
 * common list which handlers ran and in what order. The frame given at registration decides the
 * scope, and within a scope the newest entry answers. The unsaved-work tests use the same windows,
 * while the key table is checked without any.
 */
#include "harness.h"
#include "keyboard_fixture.h"
#include "retail/retail_shell_keys.h"
#include "retail/widgets/escape_steps.h"
#include "retail/widgets/retail_shortcuts.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <stdexcept>

using keystest::TwoWindows;

namespace {

// A table case prints as its name.
template <typename Case>
    requires requires(const Case& c) { c.name; }
// The constraint limits this to types with a name member, so other values keep their usual
// printing. Without it a failing case would be printed as raw bytes, since the struct has no
// output operator.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

RetailShortcuts& registry()
{
    return RetailShortcuts::instance();
}

// A handler that notes its name when it runs.
std::function<void()> noting(TwoWindows& w, const QString& name)
{
    // Holds the windows by reference, so a handler must not run after its case has ended and they
    // are gone.
    return [&w, name] { w.ran << name; };
}

// Like noting, but for a back step: the given answer is what stepBack is expected to pass on to
// its caller.
std::function<bool()> stepNoting(TwoWindows& w, const QString& name, bool answer)
{
    return [&w, name, answer] {
        w.ran << name;
        return answer;
    };
}

// One row of the table. The function does its own registering and checking; the windows are
// created for it by the parameterised test.
struct RegistryCase {
    const char* name;
    std::function<void(TwoWindows&)> run;
};

// Owners are only compared, never read: any distinct addresses do.
const char formA = 0, formB = 0, formOut = 0, viewer = 0;

const RegistryCase kRegistryCases[] = {
    {"ReRegisteringMovesToNewestPlaceWithNewScope",
     [](TwoWindows& w) {
         registry().registerHandler(RetailAction::save, &formA, noting(w, "first"), w.frameA);
         registry().registerHandler(RetailAction::save, &formB, noting(w, "second"), w.frameA);
         // The first owner registers again, now from window B: it leaves A for B.
         registry().registerHandler(RetailAction::save, &formA, noting(w, "first"), w.frameB);
         // Had the move failed, window B would have no handler and its dispatch would return
         // false. As it is, A is left with "second" and B has "first".
         w.activate("A");
         EXPECT_TRUE(registry().dispatch(RetailAction::save));
         w.activate("B");
         EXPECT_TRUE(registry().dispatch(RetailAction::save));
         EXPECT_EQ(w.ran, QStringList({"second", "first"}));
         // One entry only: clearing it leaves B without a handler.
         registry().clear(RetailAction::save, &formA);
         // B is still active. An entry left over from the first registration would be in A's
         // scope, so the order noted above and this check together show the move.
         EXPECT_FALSE(registry().dispatch(RetailAction::save));
     }},
    {"TwoFormsInTwoWindowsSaveOnlyInTheActiveOne",
     [](TwoWindows& w) {
         registry().registerHandler(RetailAction::save, &formA, noting(w, "A"), w.frameA);
         registry().registerHandler(RetailAction::save, &formB, noting(w, "B"), w.frameB);
         w.activate("A");
         EXPECT_TRUE(registry().dispatch(RetailAction::save));
         EXPECT_EQ(w.ran, QStringList({"A"}));
         w.activate("B");
         EXPECT_TRUE(registry().dispatch(RetailAction::save));
         EXPECT_EQ(w.ran, QStringList({"A", "B"}));
     }},
    {"FormOutsideWindowsAnswersOnlyWhileNoneIsActive",
     [](TwoWindows& w) {
         // This frame belongs to neither window, so its handler is in the scope that counts while
         // no window is active.
         registry().registerHandler(RetailAction::charge, &formOut, noting(w, "out"), w.outside);
         w.activate("A"); // A has no handler of its own: the outside form is still passed over
         EXPECT_FALSE(registry().dispatch(RetailAction::charge));
         EXPECT_TRUE(w.ran.isEmpty());
         w.activate("");
         EXPECT_TRUE(registry().dispatch(RetailAction::charge));
         EXPECT_EQ(w.ran, QStringList({"out"}));
     }},
    {"NewestOfTheScopeWinsUntilItClears",
     [](TwoWindows& w) {
         registry().registerHandler(RetailAction::charge, &formA, noting(w, "form"), w.frameA);
         registry().registerHandler(RetailAction::save, &formA, noting(w, "form"), w.frameA);
         // The screen registers after the form for the same action and frame and so takes charge
         // over from it. Clearing the screen's entry hands the action back to the form, which is
         // still registered.
         registry().registerHandler(RetailAction::charge, &viewer, noting(w, "screen"), w.frameA);
         w.activate("A");
         registry().dispatch(RetailAction::charge);
         registry().clear(RetailAction::charge, &viewer);
         registry().dispatch(RetailAction::charge);
         // The same owner's two actions are independent entries.
         registry().clear(RetailAction::charge, &formA);
         EXPECT_FALSE(registry().dispatch(RetailAction::charge));
         EXPECT_TRUE(registry().dispatch(RetailAction::save));
         // The three runs are charge by the screen, charge by the form after the screen has
         // cleared, and save by the form.
         EXPECT_EQ(w.ran, QStringList({"screen", "form", "form"}));
         EXPECT_FALSE(registry().hasAction(RetailAction::charge));
     }},
    {"StepBackAsksOnlyTheNewestStepOfTheActiveScope",
     [](TwoWindows& w) {
         registry().registerBackStep(&formA, stepNoting(w, "older", true), w.frameA);
         registry().registerBackStep(&viewer, stepNoting(w, "newer", false), w.frameA);
         registry().registerBackStep(&formB, stepNoting(w, "inB", true), w.frameB);
         w.activate("A");
         // The newer step answers false and that is final: the older step of the same frame is not
         // asked, although it would have answered true.
         EXPECT_FALSE(registry().stepBack());
         EXPECT_EQ(w.ran, QStringList({"newer"}));
         w.activate("");
         EXPECT_FALSE(registry().stepBack()); // steps only in other scopes: none is run
         EXPECT_EQ(w.ran, QStringList({"newer"}));
         registry().clearBackStep(&viewer);
         w.activate("A");
         EXPECT_TRUE(registry().stepBack());
         EXPECT_EQ(w.ran, QStringList({"newer", "older"}));
     }},
    {"AfterClearAllNothingAnswers",
     [](TwoWindows& w) {
         // Written out by hand, so a new action has to be added here before this case covers it.
         const RetailAction all[] = {RetailAction::charge,  RetailAction::save,
                                     RetailAction::memorize, RetailAction::find,
                                     RetailAction::filter,   RetailAction::print,
                                     RetailAction::summary,  RetailAction::refresh};
         for (RetailAction a : all) {
             registry().registerHandler(a, &formOut, noting(w, retailActionName(a)), w.outside);
         }
         registry().registerBackStep(&formOut, stepNoting(w, "step", true), w.outside);
         // Has to drop handlers and back steps alike; both kinds are tried afterwards.
         registry().clearAll();
         for (RetailAction a : all) {
             EXPECT_FALSE(registry().dispatch(a)) << qPrintable(retailActionName(a));
         }
         EXPECT_FALSE(registry().stepBack());
         EXPECT_TRUE(w.ran.isEmpty());
     }},
};

class RegistryTable : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryTable, AnswersInItsScope)
{
    TwoWindows w;
    GetParam().run(w);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Shortcuts, RegistryTable, ::testing::ValuesIn(kRegistryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two forms in one window compete for its single test. The one that registers later takes over,
// and the earlier one going away must not remove a test that is no longer its own.
TEST(UnsavedWork, LaterFormOwnsTheWindowTestAndAThrowingTestReadsClean)
{
    TwoWindows w;
    QWidget* earlierScreen = w.screenIn(w.frameA);
    QWidget* laterScreen = w.screenIn(w.frameA);
    bool earlierDirty = true;
    auto earlier = std::make_unique<RUnsavedWork>(earlierScreen);
    earlier->watchUnsavedWork([&] { return earlierDirty; });
    kbtest::processEvents();
    EXPECT_TRUE(earlier->guardsItsWindow());
    EXPECT_TRUE(w.a->isDirty());

    bool laterThrows = false;
    RUnsavedWork later(laterScreen);
    later.watchUnsavedWork([&]() -> bool {
        if (laterThrows) {
            throw std::runtime_error("no answer");
        }
        return true;
    });
    kbtest::processEvents();
    // The earlier form now answers clean and the later one dirty, so a dirty window shows whose
    // test is being asked.
    earlierDirty = false; // the earlier form's test no longer decides
    EXPECT_TRUE(w.a->isDirty());

    earlier.reset(); // leaves the later form's test in place
    EXPECT_TRUE(w.a->isDirty());
    laterThrows = true;
    // The exception is swallowed on the way and counts as "nothing unsaved"; it must not reach the
    // code that asks the window.
    EXPECT_FALSE(w.a->isDirty());
    EXPECT_FALSE(w.b->isDirty()); // a window without a test is clean
}

// The form's test would answer true, so a window it had wrongly attached to would show up as
// dirty.
TEST(UnsavedWork, OutsideWindowsNothingIsGuarded)
{
    TwoWindows w;
    RUnsavedWork form(w.screenIn(w.outside));
    form.watchUnsavedWork([] { return true; });
    kbtest::processEvents();
    EXPECT_FALSE(form.guardsItsWindow());
    EXPECT_FALSE(w.a->isDirty());
    EXPECT_FALSE(w.b->isDirty());
}

// Chords must match exactly. S saves with Control, Meta or Alt, but not alone and not with Control
// and Shift together; A saves with Alt and not with Control. An empty action means that the table
// leaves the key alone.
TEST(ShellKeyTable, ControlAndMetaAlikeAndOnlyTheListedChords)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<RetailAction> action;
    };
    const Case cases[] = {
        {Qt::Key_F9, {}, RetailAction::charge},
        {Qt::Key_S, Qt::ControlModifier, RetailAction::save},
        {Qt::Key_S, Qt::MetaModifier, RetailAction::save},
        {Qt::Key_S, Qt::AltModifier, RetailAction::save},
        {Qt::Key_A, Qt::AltModifier, RetailAction::save},
        {Qt::Key_M, Qt::MetaModifier, RetailAction::memorize},
        {Qt::Key_F3, {}, RetailAction::find},
        {Qt::Key_F, Qt::ControlModifier, RetailAction::find},
        {Qt::Key_F7, {}, RetailAction::filter},
        {Qt::Key_P, Qt::ControlModifier, RetailAction::print},
        {Qt::Key_F5, {}, RetailAction::summary},
        {Qt::Key_S, {}, std::nullopt},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
        {Qt::Key_A, Qt::ControlModifier, std::nullopt},
        {Qt::Key_P, Qt::AltModifier, std::nullopt},
    };
    for (const Case& c : cases) {
        // The chord is added to the failure message in readable form, because the case itself has
        // no name.
        EXPECT_EQ(retailActionForKey(c.key, c.mods), c.action)
            << QKeySequence(c.key | c.mods.toInt()).toString().toStdString();
    }
}

} // namespace
