// The account search field: the list it builds for a text, and the field driven with real keys,
// clicks and focus changes.
#include "harness.h"
#include "retail/accounting/account_search_field.h"
#include "retail/widgets/r_wide_autocomplete.h"

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Makes one chart row. A code that is left out defaults to JSON null, so gl_code is still written
// and holds null; only an explicit Undefined leaves the key out. An empty sub-type writes no key.
QJsonObject acct(const QJsonValue& id, const QString& name, const QJsonValue& code = {},
                 const QString& subType = {})
{
    QJsonObject o{{"id", id}, {"name", name}, {"account_primary_type", "asset"}};
    if (!code.isUndefined()) {
        o.insert("gl_code", code);
    }
    if (!subType.isEmpty()) {
        o.insert("sub_type", subType);
    }
    return o;
}

// Keeps the order of the rows, so a comparison with the result checks the sorting as well as the
// content.
QStringList names(const QList<QJsonObject>& rows)
{
    QStringList out;
    for (const QJsonObject& r : rows) {
        out << r.value("name").toString();
    }
    return out;
}

// The expected lists below rest on these five rows and their order. One id is text, Savings has a
// null code, the last code is the word null, and two rows share the cash sub-type.
const QJsonArray kChart{acct(1, "Checking", "1000", "cash_and_cash_equivalents"),
                        acct(2, "Insurance", "6200"),
                        acct("3", "Rent", "6100"),
                        acct(4, "Savings", QJsonValue(), "cash_and_cash_equivalents"),
                        acct(5, "Insurance claims", "null")};

// ---- Code, label and the list, without a display

TEST(AccountSearchRulesTest, CodeAndLabel)
{
    // Code and name are each trimmed, then joined by the dot. A code that is null or the word null
    // drops the dot too, while a missing name keeps it: the number 7000 gives "7000 · " with its
    // trailing blank.
    EXPECT_EQ(account_search::_labelOf(acct(3, " Rent ", " 6100 ")), "6100 · Rent");
    EXPECT_EQ(account_search::_labelOf(acct(5, "Claims", "null")), "Claims");
    EXPECT_EQ(account_search::_labelOf(acct(5, "Claims", QJsonValue())), "Claims");
    EXPECT_EQ(account_search::_labelOf(acct(5, "Claims")), "Claims");
    EXPECT_EQ(account_search::_labelOf(acct(6, QString(), 7000)), "7000 · ");
    EXPECT_EQ(account_search::_code(acct(5, "Claims", "null")), "");

    // Blank text is not a search, nor is the label itself, with outer blanks and case ignored. One
    // letter short of the label, as in "6100 · Ren", already counts as a search.
    EXPECT_FALSE(account_search::_searching("  ", "6100 · Rent"));
    EXPECT_FALSE(account_search::_searching(" 6100 · RENT", "6100 · Rent"));
    EXPECT_TRUE(account_search::_searching("6100 · Ren", "6100 · Rent"));
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. Text and label are UTF-8 bytes, since the label holds a dot outside ASCII.
struct ListCase {
    const char* name;
    const char* text;
    const char* label;
    QJsonValue value;
    bool justPicked;
    QStringList expected;
};

class AccountSearchListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(AccountSearchListTest, BuildsTheList)
{
    const ListCase& c = GetParam();
    EXPECT_EQ(names(account_search::options(QString::fromUtf8(c.text), QString::fromUtf8(c.label),
                                            c.value, c.justPicked, kChart)),
              c.expected);
}

// Text equal to the label is no search, so all rows come, with the chosen one moved rather than
// repeated: ids 3, 1, 2, 4, 5. A real search keeps chart order and gives the chosen row no special
// place. "61-00" finds code 6100 once stripped, and "bank" finds the two cash rows by their
// classic type, though neither row holds that word.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountSearchListTest,
    ::testing::Values(
        ListCase{"EmptyFieldOffersAllInOrder", "", "", QJsonValue(), false,
                 {"Checking", "Insurance", "Rent", "Savings", "Insurance claims"}},
        // The id is compared as text: the number 3 finds the row whose id is "3".
        ListCase{"LabelPutsTheChosenFirstOnce", "6100 · Rent", "6100 · Rent", 3, false,
                 {"Rent", "Checking", "Insurance", "Savings", "Insurance claims"}},
        ListCase{"JustPickedStaysClosed", "6100 · rent ", "6100 · Rent", 3, true, {}},
        ListCase{"TypingFiltersAllRowsChosenIncluded", "ins", "6100 · Rent", 3, false,
                 {"Insurance", "Insurance claims"}},
        ListCase{"StrippedFormsFindTheCode", "61-00", "", QJsonValue(), false, {"Rent"}},
        ListCase{"ClassicTypeLabelMatches", "bank", "", QJsonValue(), false,
                 {"Checking", "Savings"}},
        ListCase{"TheTextNullIsNoCode", "null", "", QJsonValue(), false, {}},
        ListCase{"NothingMatches", "zzz", "", QJsonValue(), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountSearchRulesTest, AtMostEightyRowsInLoaderOrderTheChosenCounted)
{
    QJsonArray many;
    // Row i gets the code 5000 + i, so row 100 carries 5100, which the label below must match. The
    // word "account" is in every name, so 120 rows compete for the places.
    for (int i = 1; i <= 120; ++i) {
        many.append(acct(i, QStringLiteral("Account %1").arg(i), QString::number(5000 + i)));
    }
    const QList<QJsonObject> typed = account_search::options("account", "", QJsonValue(), false,
                                                             many);
    ASSERT_EQ(typed.size(), account_search::kMaxRows);
    EXPECT_EQ(typed.first().value("id").toInt(), 1);
    EXPECT_EQ(typed.last().value("id").toInt(), 80);

    // The chosen row takes one of the eighty places: id 100 comes first, then 1 to 79, and id 80
    // no longer fits.
    const QList<QJsonObject> chosen =
        account_search::options("5100 · Account 100", "5100 · Account 100", 100, false, many);
    ASSERT_EQ(chosen.size(), account_search::kMaxRows);
    EXPECT_EQ(chosen.first().value("id").toInt(), 100);
    EXPECT_EQ(chosen.last().value("id").toInt(), 79);
}

// ---- The field in a form

class AccountSearchFieldTest : public ::testing::Test {
protected:
    // Puts the field between two plain line edits, so that Tab and Shift+Tab have somewhere to
    // come from and go to. A second call destroys the first window with its widgets and points the
    // members at the new ones.
    void build(QJsonValue value, QString label, bool withCleared = true, bool autofocus = false)
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window.get());
        before = new QLineEdit;
        layout->addWidget(before);
        AccountSearchField::Params p;
        // Counts each read and answers with the chart as it stands at that moment, so a test can
        // change the chart between two reads.
        p.loadRows = [this]() -> QCoro::Task<QJsonArray> {
            ++loads;
            const QJsonArray rows = chart;
            co_return rows;
        };
        p.value = value;
        p.label = label;
        p.hint = QStringLiteral("Choose an account");
        // Plays the owner's part: the pick is recorded, then handed back through setChoice. The
        // member field is looked up when the callback runs, which is why it may be assigned
        // further down.
        p.onPicked = [this](qint64 id, const QJsonObject& row) {
            picked << id;
            // The owner draws the field again with its new choice.
            field->setChoice(id, account_search::_labelOf(row));
        };
        // With no onCleared set, the field has nobody to tell that it was emptied and goes back to
        // its label.
        if (withCleared) {
            p.onCleared = [this] {
                ++cleared;
                field->setChoice(QJsonValue(), QString());
            };
        }
        p.autofocus = autofocus;
        // The layout gives this widget to the window, which deletes it, so the raw pointers in the
        // fixture own nothing.
        field = new AccountSearchField(std::move(p));
        layout->addWidget(field);
        after = new QLineEdit;
        layout->addWidget(after);
        layout->addStretch(1);
        window->show();
        // Focus changes and real keys need an active window, so the build waits for that before a
        // test sends anything.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        kbtest::processEvents();
    }
    QLineEdit* edit() const { return field->field(); }
    bool listOpen() const { return field->autocomplete()->optionsShowing(); }
    QStringList listed() const
    {
        // A closed list reads as empty, whatever options the autocomplete still holds.
        return listOpen() ? names(field->autocomplete()->options()) : QStringList();
    }
    void focusByTab()
    {
        // Starts from the line edit before, so the field gets its focus from a real Tab key. This
        // route opens the list and selects the text, which later typing relies on.
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        kbtest::processEvents();
    }
    void leave()
    {
        // Takes the focus away without a key press. A Tab would not do here, because Tab picks a
        // row while a search is running.
        after->setFocus(Qt::MouseFocusReason);
        kbtest::processEvents();
    }

    QJsonArray chart = kChart;
    std::unique_ptr<QWidget> window;
    QLineEdit* before = nullptr;
    QLineEdit* after = nullptr;
    AccountSearchField* field = nullptr;
    QList<qint64> picked;
    int cleared = 0;
    int loads = 0;
};

TEST_F(AccountSearchFieldTest, AChosenAccountOpensFirstThenEveryOtherAndTypingFilters)
{
    build(3, "6100 · Rent");
    EXPECT_EQ(edit()->text(), "6100 · Rent");
    focusByTab();
    ASSERT_TRUE(edit()->hasFocus());
    EXPECT_EQ(listed(), (QStringList{"Rent", "Checking", "Insurance", "Savings",
                                     "Insurance claims"}));
    EXPECT_EQ(edit()->selectedText(), "6100 · Rent");
    // The label is fully selected, so the first key replaces it; otherwise "ins" would be added to
    // the label and match nothing.
    QTest::keyClicks(edit(), "ins");
    EXPECT_EQ(listed(), (QStringList{"Insurance", "Insurance claims"}));
}

TEST_F(AccountSearchFieldTest, EnterPicksTheHighlightedRowThenTheListStaysClosedUntilAClick)
{
    build(QJsonValue(), QString());
    focusByTab();
    QTest::keyClicks(edit(), "ins");
    // The highlight starts on the first match, Insurance. One step down reaches Insurance claims,
    // id 5, whose label shows no code because its code is the word null.
    QTest::keyClick(edit(), Qt::Key_Down);
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(picked, (QList<qint64>{5}));
    EXPECT_EQ(edit()->text(), "Insurance claims");
    EXPECT_TRUE(field->justPicked());
    EXPECT_TRUE(after->hasFocus());

    // Back by Tab (Shift+Tab from the next field): still closed.
    QTest::keyClick(after, Qt::Key_Backtab);
    kbtest::processEvents();
    ASSERT_TRUE(edit()->hasFocus());
    // justPicked outlasts the loss of focus, so coming back by keyboard does not reopen the list
    // over a choice just made.
    EXPECT_FALSE(listOpen());
    // Tab while the text is the label moves on without picking again.
    QTest::keyClick(edit(), Qt::Key_Tab);
    kbtest::processEvents();
    EXPECT_TRUE(after->hasFocus());
    EXPECT_EQ(picked.size(), 1);

    // A click ends the justPicked state. The text still equals the label, so the full list opens
    // with id 5 first and the others in chart order.
    QTest::mouseClick(edit(), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_FALSE(field->justPicked());
    EXPECT_EQ(listed(), (QStringList{"Insurance claims", "Checking", "Insurance", "Rent",
                                     "Savings"}));
}

TEST_F(AccountSearchFieldTest, EnterOnAnEmptyFieldMovesOnAndEnterOnNoMatchStays)
{
    build(QJsonValue(), QString());
    focusByTab();
    EXPECT_TRUE(listOpen()); // an empty field opens with every account
    // Enter picks nothing here although the open list has rows: without a search it just moves to
    // the next widget.
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_TRUE(picked.isEmpty());

    focusByTab();
    QTest::keyClicks(edit(), "zzz");
    EXPECT_FALSE(listOpen());
    // With a search that finds nothing, Enter neither picks nor moves on, so the user stays with
    // the text to correct.
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_TRUE(edit()->hasFocus());
    EXPECT_TRUE(picked.isEmpty());
}

TEST_F(AccountSearchFieldTest, TabWhileSearchingPicks)
{
    build(QJsonValue(), QString());
    focusByTab();
    QTest::keyClicks(edit(), "61-00");
    QTest::keyClick(edit(), Qt::Key_Tab);
    // The row's id is the text "3", yet the callback receives the integer 3.
    EXPECT_EQ(picked, (QList<qint64>{3}));
    EXPECT_EQ(edit()->text(), "6100 · Rent");
}

TEST_F(AccountSearchFieldTest, LeavingDropsUnpickedTextAndAnEmptiedFieldClearsOnlyWithOnCleared)
{
    build(3, "6100 · Rent");
    focusByTab();
    QTest::keyClicks(edit(), "nothing like it");
    leave();
    EXPECT_EQ(edit()->text(), "6100 · Rent");
    EXPECT_TRUE(picked.isEmpty());

    focusByTab();
    edit()->clear();
    leave();
    // The clearing is reported once, when the focus leaves. The owner then sets a null choice, so
    // the field holds no value afterwards.
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(edit()->text(), "");
    EXPECT_FALSE(account_search::hasValue(field->params().value));

    // An owner without onCleared: the label comes back.
    cleared = 0;
    build(3, "6100 · Rent", false);
    focusByTab();
    edit()->clear();
    leave();
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(edit()->text(), "6100 · Rent");
}

// Out of focus a long label shows its start in a narrow box: the caret stands before the code.
TEST_F(AccountSearchFieldTest, OutOfFocusTheLabelShowsItsStart)
{
    build(3, "6100 · Rent");
    EXPECT_EQ(edit()->cursorPosition(), 0);
    focusByTab();
    // Moves the caret away from 0 first; otherwise the check after leaving would pass even if the
    // field never moved it back.
    QTest::keyClick(edit(), Qt::Key_End);
    leave();
    EXPECT_EQ(edit()->text(), "6100 · Rent");
    EXPECT_EQ(edit()->cursorPosition(), 0);
    // QLineEdit puts the caret at the end when its text is set, so the field has to return it to 0
    // after a new choice too. The label shown is the one passed in, not the chart's name for id 4.
    field->setChoice(4, QStringLiteral("6200 · Utilities"));
    EXPECT_EQ(edit()->text(), "6200 · Utilities");
    EXPECT_EQ(edit()->cursorPosition(), 0);
}

TEST_F(AccountSearchFieldTest, AutofocusSelectsTheTextAndKeepsTheListClosed)
{
    build(3, "6100 · Rent", true, true);
    // Focus is waited for, since it need not have arrived when build returns. Unlike focus by Tab,
    // it leaves the list closed until a key is typed.
    ASSERT_TRUE(kbtest::waitUntil([&] { return edit()->hasFocus(); }));
    kbtest::processEvents();
    EXPECT_EQ(edit()->selectedText(), "6100 · Rent");
    EXPECT_FALSE(listOpen());
    QTest::keyClicks(edit(), "sav");
    EXPECT_EQ(listed(), (QStringList{"Savings"}));
}

TEST_F(AccountSearchFieldTest, ANewChoiceWhileTypingKeepsTheTypedTextAndReadsTheRowsAgain)
{
    build(3, "6100 · Rent");
    focusByTab();
    QTest::keyClicks(edit(), "che");
    // This count hides the fixture's line edit of the same name inside this test.
    const int before = loads;
    chart.append(acct(9, "Cheques to deposit", "1200"));
    // The new row can only appear if the chart is read again. The choice changes under a running
    // search, so "che" stays and its list is rebuilt from the new rows.
    field->setChoice(2, "6200 · Insurance");
    kbtest::processEvents();
    EXPECT_EQ(edit()->text(), "che");
    EXPECT_EQ(loads, before + 1);
    EXPECT_EQ(listed(), (QStringList{"Checking", "Cheques to deposit"}));
    // Without the focus the text follows the owner.
    leave();
    EXPECT_EQ(edit()->text(), "6200 · Insurance");
}

TEST_F(AccountSearchFieldTest, ARowWhoseIdIsNotAnIntegerCannotBePicked)
{
    // The id "abc" has no integer value, so Enter calls no onPicked. The id -1 is an integer and
    // is picked: the rule is about whole numbers, not positive ones.
    chart = QJsonArray{acct("abc", "Broken", "9000"), acct(-1, "‹Add New›")};
    build(QJsonValue(), QString());
    focusByTab();
    QTest::keyClicks(edit(), "broken");
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_TRUE(picked.isEmpty());
    // Nothing was picked, so the field still has the focus and the old search text, which must go
    // before the next one is typed.
    edit()->clear();
    QTest::keyClicks(edit(), "add new");
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(picked, (QList<qint64>{-1}));
}

} // namespace
