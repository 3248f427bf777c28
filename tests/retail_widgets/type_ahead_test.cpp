// The back office's type-ahead fields: the wide autocomplete, its resizable list, pick-or-create
// and the contact search built from them, driven with real key and mouse input.
#include "harness.h"
#include "platform/preference_store.h"
#include "retail/services/search_match.h"
#include "retail/widgets/contact_option_tile.h"
#include "retail/widgets/r_pick_or_create.h"
#include "retail/widgets/r_wide_autocomplete.h"
#include "retail/widgets/search_list_size.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointingDevice>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Options = RWideAutocomplete::Options;

// The id defaults to 0, so options made by name alone differ only in their name, and a
// whole-object comparison such as the one in the Enter test holds for two separate calls.
QJsonObject named(const QString& name, int id = 0)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

// A window with the autocomplete and a second field after it; the options come from `answers`,
// which a test fills later (in any order) or the default finder fills at once.
class TypeAheadTest : public ::testing::Test {
protected:
    // One call of the default finder: the text asked for and a copy of its callback, which stays
    // callable after the finder has returned. The index in `asked` is the order of asking.
    struct Asked {
        QString text;
        std::function<void(Options)> answer;
    };

    // Fills in only those inputs a test left empty, so a test can replace one callback and keep
    // the rest. A test that wants answers at once sets `autoAnswer` before calling this, because
    // the focus at the end can already ask for options. It returns void, as ASSERT_TRUE needs.
    void build(RWideAutocomplete::Inputs in, QWidget* host = nullptr)
    {
        root = host ? host : new QWidget;
        // Only a window made here goes into `owned`. A host passed in stays with the caller, for
        // example a dialog on the test's stack, which would otherwise be deleted twice.
        if (!host) {
            owned.reset(root);
            root->resize(800, 600);
        }
        auto* layout = new QVBoxLayout(root);
        field = new QLineEdit;
        // Much narrower than the 560 of the shared contact list, so the width test can tell the
        // list's width from the field's.
        field->setFixedWidth(200);
        if (!in.findOptions) {
            in.findOptions = [this](const QString& text, std::function<void(Options)> answer) {
                // Recorded before it is answered, so the question is already in `asked` when the
                // answer makes the list show.
                asked.append(Asked{text, answer});
                if (autoAnswer) {
                    answer(autoAnswer(text));
                }
            };
        }
        if (!in.labelOf) {
            in.labelOf = [](const QJsonObject& o) {
                return o.value(QStringLiteral("name")).toString();
            };
        }
        if (!in.buildOptions) {
            // Stacks one pressable row per option. The autocomplete hands in `pick` and the
            // highlighted index; the rows only report back through `pick`.
            in.buildOptions = [this](const RWideAutocomplete::Pick& pick, const Options& options,
                                     int highlighted) {
                auto* list = new QWidget;
                auto* rows = new QVBoxLayout(list);
                for (int i = 0; i < options.size(); ++i) {
                    const QJsonObject option = options.at(i);
                    // `pick` and `option` are captured by value, since the row is pressed long
                    // after this call and its reference parameters are gone.
                    rows->addWidget(new PickOnMouseDown(
                        [pick, option] { pick(option); },
                        [option, i, highlighted](std::function<void()>) {
                            auto* l = new QLabel(option.value(QStringLiteral("name")).toString());
                            // The object name is how a test finds the highlighted row with
                            // findChild(); the other rows get an empty name.
                            l->setObjectName(i == highlighted ? QStringLiteral("highlighted")
                                                              : QString());
                            return l;
                        }));
                }
                return list;
            };
        }
        if (!in.onPicked) {
            // Records the pick and leaves the focus alone, so a test can see what the autocomplete
            // itself does to the field.
            in.onPicked = [this](const QJsonObject& o) { picked.append(o); };
        }
        // The inputs are moved from here on, so every default has to be filled in above this line.
        autocomplete = new RWideAutocomplete(field, std::move(in));
        layout->addWidget(autocomplete);
        // The only other field in the window: the place Tab moves to and where tests send the
        // focus to leave the autocomplete.
        next = new QLineEdit;
        layout->addWidget(next);
        layout->addStretch(1);
        root->show();
        QApplication::setActiveWindow(root);
        // Widgets get the keyboard focus only in an active window, so the setFocus() below and the
        // later hasFocus() checks depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(root));
        field->setFocus();
        QApplication::processEvents();
    }

    // Names of the options on screen, in list order. A hidden list gives an empty result whatever
    // options() still holds, so one comparison checks both visibility and content.
    QStringList shownNames() const
    {
        QStringList names;
        if (!autocomplete->optionsShowing()) {
            return names;
        }
        for (const QJsonObject& o : autocomplete->options()) {
            names << o.value(QStringLiteral("name")).toString();
        }
        return names;
    }

    std::unique_ptr<QWidget> owned;
    QWidget* root = nullptr;
    QLineEdit* field = nullptr;
    QLineEdit* next = nullptr;
    RWideAutocomplete* autocomplete = nullptr;
    QList<Asked> asked;
    // While this is empty, questions stay unanswered in `asked` until the test calls their
    // `answer`. It is read at each question, not when the finder is built.
    std::function<Options(const QString&)> autoAnswer;
    QList<QJsonObject> picked;
};

// The order matters, because tests reach options by index: "b" leaves banana at 0 and blueberry at
// 1, "ch" leaves only cherry and "da" only date.
const Options kFruit{named(QStringLiteral("apple")),  named(QStringLiteral("apricot")),
                     named(QStringLiteral("banana")), named(QStringLiteral("blueberry")),
                     named(QStringLiteral("cherry")), named(QStringLiteral("date"))};

// A case-sensitive prefix match that keeps the order of kFruit. Empty text is a prefix of every
// name, so a cleared field gets all six, while "zz" gets none.
Options fruitFor(const QString& text)
{
    Options out;
    for (const QJsonObject& o : kFruit) {
        if (o.value(QStringLiteral("name")).toString().startsWith(text)) {
            out.append(o);
        }
    }
    return out;
}

// Answers are given by hand here, with no `autoAnswer`, so the test decides which one comes late.
TEST_F(TypeAheadTest, OnlyTheLatestTextsAnswerShowsWhateverOrderTheAnswersArriveIn)
{
    build({});
    // Drops whatever the focus in build() asked, so that the two keys below land at index 0 ("a")
    // and 1 ("ap").
    asked.clear();
    QTest::keyClicks(field, QStringLiteral("ap"));
    ASSERT_EQ(asked.size(), 2);
    // The answer for "ap" arrives first, then the late one for "a": the list keeps "ap"'s.
    asked.at(1).answer({named(QStringLiteral("apple"))});
    // Accepting this one would bring in avocado, which does not match "ap", so the check on the
    // names below would fail.
    asked.at(0).answer({named(QStringLiteral("apple")), named(QStringLiteral("avocado"))});
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("apple")});

    // Moving the caret or the selection asks nothing.
    QTest::keyClick(field, Qt::Key_Left);
    field->selectAll();
    EXPECT_EQ(asked.size(), 2);

    // An empty answer hides the list; the next text's options show it again.
    QTest::keyClicks(field, QStringLiteral("x"));
    // selectAll() left "ap" selected, so the x replaced it and this answers the text "x", not
    // "apx".
    asked.last().answer({});
    EXPECT_FALSE(autocomplete->optionsShowing());
    // This empties the field, and empty text is a question like any other: its answer opens the
    // list again.
    QTest::keyClick(field, Qt::Key_Backspace);
    asked.last().answer({named(QStringLiteral("apple"))});
    EXPECT_TRUE(autocomplete->optionsShowing());
    EXPECT_TRUE(RWideAutocomplete::optionsOpenAround(field));

    // Leaving hides the list; coming back shows the options from before at once.
    next->setFocus();
    EXPECT_FALSE(autocomplete->optionsShowing());
    // Counted while the field is left, so an equal count after the return proves that the options
    // were kept and not asked for anew.
    const qsizetype before = asked.size();
    field->setFocus();
    EXPECT_TRUE(autocomplete->optionsShowing());
    EXPECT_EQ(asked.size(), before);
}

// Covers both sides of the arrow keys: the caret moves when no list shows, and the highlight
// moves, held within the first and last option, when one does.
TEST_F(TypeAheadTest, ArrowsStopAtTheEndsAndPassOnWithoutAList)
{
    autoAnswer = fruitFor;
    build({});
    // Without a list the arrows are the caret's.
    next->setFocus();
    field->setFocus();
    field->setText(QStringLiteral("zz"));
    ASSERT_FALSE(autocomplete->optionsShowing());
    // At the end of "zz", so that one step left is visible as position 1.
    field->setCursorPosition(2);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 1);

    field->clear(); // every option
    ASSERT_EQ(shownNames().size(), 6);
    // One key press and the index that has to be highlighted after it.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int highlighted;
    };
    // The steps run in order and each starts where the last one ended. A page is four options:
    // PageDown goes from 1 to 5 and PageUp from 5 back to 1, while the next PageUp would reach -3
    // and stops at 0. With Ctrl or Meta an arrow jumps straight to the end.
    const Step steps[] = {
        {Qt::Key_Up, Qt::NoModifier, 0},        {Qt::Key_Down, Qt::NoModifier, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 5},  {Qt::Key_Down, Qt::NoModifier, 5},
        {Qt::Key_PageUp, Qt::NoModifier, 1},    {Qt::Key_PageUp, Qt::NoModifier, 0},
        {Qt::Key_Down, Qt::ControlModifier, 5}, {Qt::Key_Up, Qt::MetaModifier, 0},
    };
    for (const Step& s : steps) {
        QTest::keyClick(field, s.key, s.mods);
        EXPECT_EQ(autocomplete->highlighted(), s.highlighted) << s.key << " " << int(s.mods);
    }
    // The steps ended at 0, so this highlights index 1, apricot. The label shows that the new
    // index also reached buildOptions and not just highlighted().
    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_NE(autocomplete->optionsView()->findChild<QLabel*>(QStringLiteral("highlighted")),
              nullptr);
    EXPECT_EQ(
        autocomplete->optionsView()->findChild<QLabel*>(QStringLiteral("highlighted"))->text(),
        QStringLiteral("apricot"));
}

TEST_F(TypeAheadTest, EnterPicksTheHighlightedOptionOnlyWhileTheListShows)
{
    autoAnswer = fruitFor;
    build({});
    QTest::keyClicks(field, QStringLiteral("b"));
    // Taken after typing and before the pick, so that a question caused by writing the label into
    // the field would show up as a higher count.
    const qsizetype asks = asked.size();
    // From banana at 0 to blueberry at 1, so the pick cannot be mistaken for a default first
    // option.
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first(), named(QStringLiteral("blueberry")));
    // The label is written with the caret at its end and asks for no options of its own.
    EXPECT_EQ(field->text(), QStringLiteral("blueberry"));
    // The length of "blueberry", which puts the caret behind its last letter.
    EXPECT_EQ(field->cursorPosition(), 9);
    EXPECT_EQ(asked.size(), asks);
    EXPECT_FALSE(autocomplete->optionsShowing());
    // With the list hidden Enter picks nothing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(picked.size(), 1);
}

// Follows Tab through its three cases: it picks and stays, it finds the option already picked and
// moves on, or it is not allowed to pick and just moves on.
TEST_F(TypeAheadTest, TabPicksWhileTheTestAllowsAndMovesOnFromThePickedOption)
{
    autoAnswer = fruitFor;
    bool tabPicks = true;
    RWideAutocomplete::Inputs in;
    // Captured by reference, so the test can switch the answer between two key presses without
    // building the field again.
    in.tabSelectsWhen = [&tabPicks] { return tabPicks; };
    in.onPicked = [this](const QJsonObject& o) { picked.append(o); }; // stays in the field
    build(std::move(in));
    QTest::keyClicks(field, QStringLiteral("ch"));
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(field->text(), QStringLiteral("cherry"));
    // The Tab that picked was used up by the pick, so the focus has not moved to `next`.
    EXPECT_TRUE(field->hasFocus());

    // The highlighted option is already the pick: Tab closes the list and moves on.
    field->clearFocus();
    // The pick closed the list; leaving and returning opens it again with cherry, which is now
    // both highlighted and picked.
    field->setFocus();
    ASSERT_TRUE(autocomplete->optionsShowing());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(picked.size(), 1);
    EXPECT_FALSE(autocomplete->optionsShowing());
    EXPECT_TRUE(next->hasFocus());

    // While the test answers false Tab only moves the focus.
    tabPicks = false;
    field->setFocus();
    field->clear();
    // The highlighted option is now apple and not the earlier pick, so `tabPicks` alone keeps this
    // Tab from picking.
    QTest::keyClicks(field, QStringLiteral("a"));
    ASSERT_TRUE(autocomplete->optionsShowing());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(picked.size(), 1);
    EXPECT_TRUE(next->hasFocus());
}

// A mouse picks on the press and a finger on the release, and in both cases press and release
// together count once.
TEST_F(TypeAheadTest, AMousePressPicksOnceAndATouchTapPicksOnTheTap)
{
    autoAnswer = fruitFor;
    build({});
    // Matches only date, so the first tile found is the one for that option.
    QTest::keyClicks(field, QStringLiteral("da"));
    auto* tile = autocomplete->optionsView()->findChild<PickOnMouseDown*>();
    ASSERT_NE(tile, nullptr);
    QTest::mousePress(tile, Qt::LeftButton);
    EXPECT_EQ(picked.size(), 1);
    // The list is gone with the pick, but the release and the click that follow pick nothing.
    QTest::mouseRelease(tile, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(picked.size(), 1);
    EXPECT_FALSE(tile->armed());

    int taps = 0;
    // A tile outside any list, so that nothing hides it after the first pick and a second input
    // can follow.
    PickOnMouseDown lone([&taps] { ++taps; },
                         [](std::function<void()>) { return new QLabel("x"); });
    // Gives the tile a known area that contains the point (10, 10) used for the touch events.
    lone.resize(100, 30);
    QTest::mouseClick(&lone, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    // The events below are ordinary mouse events whose device is a touch screen. That device is
    // the only thing that sets them apart from the click above.
    QPointingDevice touch(QStringLiteral("touch"), 4242, QInputDevice::DeviceType::TouchScreen,
                          QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position,
                          1, 0);
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier, &touch);
    // sendEvent() delivers before it returns, so the count can be checked on the next line, and
    // the event may live on the stack.
    QApplication::sendEvent(&lone, &press);
    EXPECT_EQ(taps, 1);
    // No button is held any more at a release, hence NoButton as the state beside LeftButton as
    // the button that changed.
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, at, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier, &touch);
    QApplication::sendEvent(&lone, &release);
    EXPECT_EQ(taps, 2);
}

TEST_F(TypeAheadTest, EscapeInADialogClosesTheListThenTheDialog)
{
    autoAnswer = fruitFor;
    // Passed to build() as the host, so the fixture does not own it; it takes the field and the
    // list with it at the end of the test.
    QDialog dialog;
    dialog.resize(500, 400);
    build({}, &dialog);
    QTest::keyClicks(field, QStringLiteral("a"));
    ASSERT_TRUE(autocomplete->optionsShowing());
    // The open list uses up this Escape. If the key went on to the dialog, the dialog would close
    // together with the list.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(autocomplete->optionsShowing());
    EXPECT_FALSE(RWideAutocomplete::optionsOpenAround(field));
    EXPECT_TRUE(dialog.isVisible());
    // With no list to close, the key passes from the field up to the dialog, and QDialog answers
    // Escape with reject().
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Heights follow from the field's edges. Down from a field ending at 130 leaves 700 - 130 = 570;
// ending at 710 it leaves -10, which becomes 48. Up uses the field's top, so 400 gives 400.
// MoreRoom compares the two: 500 above beats 170 below, while 200 above loses to 470 below.
TEST(WideListBox, TakesTheListWidthUpToTheWindowEdgeAndAtLeast48High)
{
    using D = RWideAutocomplete::OpenDirection;
    // Starts at the origin, so the right edge is 1000 and the bottom 700 in the sums behind the
    // expected boxes.
    const QRect window(0, 0, 1000, 700);
    struct Case {
        const char* what;
        QRect field;
        double listWidth;
        D direction;
        QRect box;
    };
    // The width is the larger of list and field, cut to what is left up to 8 before the right
    // edge, but never below the field's. At x = 600 there is 1000 - 8 - 600 = 392 left, which
    // replaces 560. At x = 850 only 142 is left, so the field's 200 wins.
    const Case cases[] = {
        {"the list width when it fits", QRect(100, 100, 200, 30), 560, D::Down,
         QRect(100, 130, 560, 570)},
        {"never narrower than the field", QRect(100, 100, 300, 30), 0, D::Down,
         QRect(100, 130, 300, 570)},
        {"up to 8 from the right edge", QRect(600, 100, 200, 30), 560, D::Down,
         QRect(600, 130, 392, 570)},
        {"the field's width when less room is left", QRect(850, 100, 200, 30), 560, D::Down,
         QRect(850, 130, 200, 570)},
        {"48 high near the bottom", QRect(100, 680, 200, 30), 560, D::Down,
         QRect(100, 710, 560, 48)},
        {"up above the field", QRect(100, 400, 200, 30), 560, D::Up, QRect(100, 0, 560, 400)},
        {"the side with more room: up", QRect(100, 500, 200, 30), 560, D::MoreRoom,
         QRect(100, 0, 560, 500)},
        {"the side with more room: down", QRect(100, 200, 200, 30), 560, D::MoreRoom,
         QRect(100, 230, 560, 470)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RWideAutocomplete::listBox(c.field, window, c.listWidth, c.direction), c.box)
            << c.what;
    }
}

TEST_F(TypeAheadTest, TheOpenListFollowsTheSharedWidthAndItsGrip)
{
    autoAnswer = fruitFor;
    RWideAutocomplete::Inputs in;
    // One shared object goes both to the autocomplete and to the list with the grip, which is how
    // dragging the grip widens the open view.
    SearchListSize& size = SearchListSize::contacts();
    in.listWidth = &size;
    in.buildOptions = [&size](const RWideAutocomplete::Pick&, const Options& options, int) {
        auto* rows = new QWidget;
        auto* column = new QVBoxLayout(rows);
        for (const QJsonObject& o : options) {
            column->addWidget(new QLabel(o.value(QStringLiteral("name")).toString()));
        }
        return new ResizableSearchList(size, rows);
    };
    build(std::move(in));
    QTest::keyClicks(field, QStringLiteral("a"));
    QWidget* view = autocomplete->optionsView();
    ASSERT_TRUE(autocomplete->optionsShowing());
    // The width comes from the shared size and not from the field, which is only 200 wide.
    EXPECT_EQ(view->width(), 560);
    // Two rows: only as tall as they are plus the strip under the grip, below the stored height.
    EXPECT_LT(view->height(), 380);

    auto* list = view->findChild<ResizableSearchList*>();
    ASSERT_NE(list, nullptr);
    QWidget* grip = list->grip();
    // Pressed at x = 5 and moved to x = 45, so the width grows by 40, from 560 to 600. The y stays
    // at 5, which leaves the height at 380.
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(45, 5), grip->mapToGlobal(QPointF(45, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    EXPECT_EQ(size.width(), 600);
    EXPECT_EQ(view->width(), 600);
    // During the drag the size changes only in memory; it is stored once, on release.
    EXPECT_FALSE(kbtest::prefs().contains(size.widthKey()));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(45, 5));
    // The keys are spelled out here because sizes already stored are found under these names; a
    // changed key would lose them.
    EXPECT_EQ(kbtest::prefs().getNumber(QStringLiteral("search_list.contacts.w")), 600.0);
    // The height is stored along with the width although the drag did not change it.
    EXPECT_EQ(kbtest::prefs().getNumber(QStringLiteral("search_list.contacts.h")), 380.0);
}

TEST(SearchListSize, StoredSizesAreKeptWithinBoundsAndEachKindIsItsOwn)
{
    // The store writes asynchronously, so both writes are waited for before the sizes are read.
    kbtest::wait(kbtest::prefs().setDouble(QStringLiteral("search_list.contacts.w"), 2000));
    kbtest::wait(kbtest::prefs().setDouble(QStringLiteral("search_list.contacts.h"), 50));
    SearchListSize& contacts = SearchListSize::contacts();
    // 2000 is above the widest allowed and becomes 1400; 50 is below the lowest height and becomes
    // 160.
    EXPECT_EQ(contacts.width(), 1400);
    EXPECT_EQ(contacts.height(), 160);
    SearchListSize& accounts = SearchListSize::accounts();
    // Nothing was stored for this kind, so it has its own starting size, untouched by the values
    // stored for contacts.
    EXPECT_EQ(accounts.width(), 520);
    EXPECT_EQ(accounts.height(), 360);

    // Far past the limits in the other two directions: the width stops at 280 and the height at
    // 900.
    contacts.resize(QPointF(-5000, 5000));
    EXPECT_EQ(contacts.width(), 280);
    EXPECT_EQ(contacts.height(), 900);
    EXPECT_EQ(accounts.width(), 520);
    EXPECT_EQ(accounts.height(), 360);
}

// The contact search of the forms: contacts found by the search rule, shown as option tiles.
TEST_F(TypeAheadTest, TypingInTheContactSearchDownAndEnterPickTheSecondContact)
{
    // The first two share the first name and the third does not, so "aver" has to leave exactly
    // two, with id 3 in second place.
    const Options contacts{
        QJsonObject{{"id", 2}, {"name", "Avery Chen"}, {"city", "Vancouver"}},
        QJsonObject{{"id", 3}, {"name", "Avery Stone"}, {"mobile", "604-555-1002"}},
        QJsonObject{{"id", 4}, {"name", "Maya Thompson"}}};
    RWideAutocomplete::Inputs in;
    in.listWidth = &SearchListSize::contacts();
    // Holds `contacts` by reference and answers before it returns, so no late answers are involved
    // in this test.
    in.findOptions = [&contacts](const QString& text, std::function<void(Options)> answer) {
        Options found;
        for (const QJsonObject& c : contacts) {
            if (matchesSearch(text, contactSearchFields(c))) {
                found.append(c);
            }
        }
        answer(found);
    };
    in.buildOptions = [](const RWideAutocomplete::Pick& pick, const Options& options,
                         int highlighted) {
        auto* rows = new QWidget;
        auto* column = new QVBoxLayout(rows);
        for (int i = 0; i < options.size(); ++i) {
            const QJsonObject c = options.at(i);
            // Each tile is told when it is built whether it is highlighted, and keeps its own copy
            // of the contact for the pick.
            column->addWidget(
                new ContactOptionTile({std::nullopt, c.value("name").toString(), QString(), c,
                                       i == highlighted, [pick, c] { pick(c); }}));
        }
        return new ResizableSearchList(SearchListSize::contacts(), rows);
    };
    // labelOf and onPicked are left to build(), so the name is written into the field and the
    // contact ends up in `picked`.
    build(std::move(in));
    QTest::keyClicks(field, QStringLiteral("aver"));
    ASSERT_EQ(shownNames(),
              (QStringList{QStringLiteral("Avery Chen"), QStringLiteral("Avery Stone")}));
    QTest::keyClick(field, Qt::Key_Down);
    // Looked up after the Down key, so these are the tiles of the present highlight.
    const QList<ContactOptionTile*> tiles =
        autocomplete->optionsView()->findChildren<ContactOptionTile*>();
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_FALSE(tiles.at(0)->highlighted());
    EXPECT_TRUE(tiles.at(1)->highlighted());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first().value("id").toInt(), 3);
    EXPECT_EQ(field->text(), QStringLiteral("Avery Stone"));
}

// The ids start at 7, so an id can't be confused with a position in the list. "ann" is found in
// two names and "stone" only inside one.
const RPickOrCreate::Entries kPeople{{7, QStringLiteral("Ann Lee")},
                                     {8, QStringLiteral("Bob Stone")},
                                     {9, QStringLiteral("Annette Roy")}};

// Checks the two static rules without any widget: which ids a text leaves, and whether adding it
// as a new entry is offered.
TEST(PickOrCreateRules, MatchesAndTheAddHint)
{
    struct Case {
        const char* text;
        QList<int> ids;
        std::optional<QString> hint;
    };
    // The text is trimmed and compared without regard to case, anywhere in the name: "  ann "
    // becomes "ann" and finds 7 and 9. The hint depends on whole names only, so "ann" can still be
    // added although it has matches, while "ANN LEE" equals an entry and cannot.
    const Case cases[] = {
        {"", {7, 8, 9}, std::nullopt},
        {"  ann ", {7, 9}, QStringLiteral("Add \"ann\"")},
        {"abc", {}, QStringLiteral("Add \"abc\"")},
        {"ANN LEE", {7}, std::nullopt}, // the same name in other letters adds nothing
        {"stone", {8}, QStringLiteral("Add \"stone\"")},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(RPickOrCreate::matchesFor(kPeople, text), c.ids) << c.text;
        EXPECT_EQ(RPickOrCreate::addHintFor(kPeople, QStringLiteral("Add"), text), c.hint)
            << c.text;
    }
    RPickOrCreate::Entries many;
    for (int i = 1; i <= 40; ++i) {
        many.append({i, QStringLiteral("Person %1").arg(i)});
    }
    const QList<int> first = RPickOrCreate::matchesFor(many, QString());
    // The list is cut at 30 entries, keeping the first ones in their given order.
    ASSERT_EQ(first.size(), 30);
    EXPECT_EQ(first.front(), 1);
    EXPECT_EQ(first.back(), 30);
}

TEST(PickOrCreate, PicksReportTheIdEditsReportNoneAndOnlyMatchesOpenTheList)
{
    QWidget window;
    window.resize(600, 500);
    auto* layout = new QVBoxLayout(&window);
    auto* controller = new QLineEdit;
    // An entry of nullopt is a report that no id is chosen, which differs from no report at all.
    QList<std::optional<int>> reported;
    auto* field = new RPickOrCreate(
        controller, {kPeople, [&reported](std::optional<int> id) { reported.append(id); }});
    layout->addWidget(field);
    auto* other = new QLineEdit;
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    controller->setFocus(); // clicking in lists every entry
    EXPECT_TRUE(field->listShowing());
    EXPECT_EQ(field->shownHint(), std::nullopt);

    QTest::keyClicks(controller, QStringLiteral("xyz"));
    EXPECT_FALSE(field->listShowing()); // no match, no list, no hint
    controller->clear();
    QTest::keyClicks(controller, QStringLiteral("ann"));
    ASSERT_TRUE(field->listShowing());
    EXPECT_EQ(field->shownHint(), QStringLiteral("Add \"ann\""));
    controller->clear();
    // The whole name in small letters: it still matches the entry, but as the same name it offers
    // no hint.
    QTest::keyClicks(controller, QStringLiteral("bob stone"));
    EXPECT_TRUE(field->listShowing());
    EXPECT_EQ(field->shownHint(), std::nullopt);
    EXPECT_EQ(reported.last(), std::nullopt); // still no id until picked

    // Picks the one match. The field then takes the entry's own spelling in place of what was
    // typed.
    QTest::keyClick(controller, Qt::Key_Return);
    EXPECT_EQ(reported.last(), 8);
    EXPECT_EQ(controller->text(), QStringLiteral("Bob Stone"));
    // The text is now "Bob Ston", so it no longer names the picked entry and the id has to be
    // withdrawn.
    QTest::keyClick(controller, Qt::Key_Backspace);
    EXPECT_EQ(reported.last(), std::nullopt);

    // Disabling has to close the list and give up the focus, or keys would go on reaching a field
    // that is switched off.
    field->setInputEnabled(false);
    EXPECT_FALSE(field->listShowing());
    EXPECT_FALSE(controller->hasFocus());
}

} // namespace
