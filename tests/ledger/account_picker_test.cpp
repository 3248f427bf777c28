// The account picker: its order by type and name, its matching, its keys and its answers.
#include "harness.h"
#include "diagnostics/safe_run.h"
#include "retail/accounting/account_picker.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QJsonObject acct(const QJsonValue& id, const QString& name, const QString& type,
                 const QString& code = {})
{
    QJsonObject o{{"id", id}, {"name", name}, {"account_primary_type", type}};
    // The test is for a null string, not an empty one: the default argument is null and leaves
    // gl_code out, while an explicit "" would be stored as an empty code.
    if (!code.isNull()) {
        o.insert("gl_code", code);
    }
    return o;
}

QStringList names(const QList<QJsonObject>& rows)
{
    QStringList out;
    for (const QJsonObject& r : rows) {
        out << r.value("name").toString();
    }
    return out;
}

// ---- Ranking and labels

struct TypeCase {
    const char* type;
    int rank;
    const char* label;
};

class PickerTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(PickerTypeTest, RankAndGroupLabel)
{
    const TypeCase& c = GetParam();
    EXPECT_EQ(account_picker::_rank(QString::fromUtf8(c.type)), c.rank);
    EXPECT_EQ(account_picker::_typeLabel(QString::fromUtf8(c.type)), QString::fromUtf8(c.label));
}

// Singular and plural forms share a rank and a label. The comparison is case-sensitive, so "Asset"
// is an unknown type: it ranks 99 and keeps its own text as the label. An empty type ranks 99 as
// well, under "Other".
INSTANTIATE_TEST_SUITE_P(
    Types, PickerTypeTest,
    ::testing::Values(TypeCase{"asset", 0, "Assets"}, TypeCase{"assets", 0, "Assets"},
                      TypeCase{"liability", 1, "Liabilities"},
                      TypeCase{"liabilities", 1, "Liabilities"}, TypeCase{"equity", 2, "Equity"},
                      TypeCase{"income", 3, "Income"}, TypeCase{"revenue", 3, "Income"},
                      TypeCase{"expense", 4, "Expenses"}, TypeCase{"expenses", 4, "Expenses"},
                      TypeCase{"Asset", 99, "Asset"}, TypeCase{"cost_of_sales", 99, "cost_of_sales"},
                      TypeCase{"", 99, "Other"}),
    [](const auto& info) {
        // GoogleTest needs a unique, non-empty name for each case, so the empty type gets a word
        // of its own.
        const std::string t = info.param.type;
        return t.empty() ? std::string("none") : t;
    });

TEST(PickerOrderTest, GroupsByTypeRankThenNameWithOneHeadingPerRun)
{
    const QJsonArray rows{acct(1, "Rent", "expenses"),       acct(2, "Cash", "asset"),
                          acct(3, "Sales", "income"),        acct(4, "Loan", "liability"),
                          acct(5, "Capital", "equity"),      acct(6, "Bank", "asset"),
                          acct(7, "Old stock", "Asset"),     acct(8, "Misc", ""),
                          QJsonValue(42),                    acct(9, "bank fees", "expenses")};
    const QList<QJsonObject> m = account_picker::_matches(rows, QString());
    // Lower-case names sort after capitals (plain character-code order); the non-object is
    // dropped; "Asset" and the empty type rank 99, ordered by name alone.
    EXPECT_EQ(names(m), (QStringList{"Bank", "Cash", "Loan", "Capital", "Sales", "Rent",
                                     "bank fees", "Misc", "Old stock"}));
    // There is one entry per row, empty where the row continues the group above: Bank opens
    // ASSETS, so Cash gets "". A heading follows a change of label, not of rank, and so Misc and
    // Old stock, both ranked 99, each get one.
    EXPECT_EQ(account_picker::headings(m),
              (QStringList{"ASSETS", "", "LIABILITIES", "EQUITY", "INCOME", "EXPENSES", "", "OTHER",
                           "ASSET"}));
}

struct MatchCase {
    const char* query;
    QStringList expected;
};

class PickerMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PickerMatchTest, MatchesNameCodeAndTypeByWordsAndStrippedForms)
{
    const QJsonArray rows{acct(1, "Bank charges", "expenses", "1000"),
                          acct(2, "Cash on hand", "asset", "1010"),
                          acct(3, "Rent", "expenses", "6100"),
                          acct(4, "Sales", "income", QStringLiteral("null"))};
    const MatchCase& c = GetParam();
    EXPECT_EQ(names(account_picker::_matches(rows, QString::fromUtf8(c.query))), c.expected)
        << c.query;
}

// Each word has to match somewhere in the row: "bank 10" finds "bank" in the name and "10" in code
// 1000, while Cash on hand has 1010 but no "bank". Spaces and punctuation may be missing or extra,
// as in "cashonhand" and "61-00". A code holding the text "null" counts as no code. The empty
// query returns all rows in type order.
INSTANTIATE_TEST_SUITE_P(
    Queries, PickerMatchTest,
    ::testing::Values(MatchCase{"bank 10", {"Bank charges"}},
                      MatchCase{"cashonhand", {"Cash on hand"}},
                      MatchCase{"  RENT ", {"Rent"}}, MatchCase{"61-00", {"Rent"}},
                      MatchCase{"expenses", {"Bank charges", "Rent"}},
                      MatchCase{"null", {}}, MatchCase{"zzz", {}},
                      MatchCase{"", {"Cash on hand", "Sales", "Bank charges", "Rent"}}));

TEST(PickerKeysTest, MoveIsHeldWithinTheMatchesAndEnterNeedsATouch)
{
    EXPECT_EQ(account_picker::_move(0, -1, 3), 0);
    EXPECT_EQ(account_picker::_move(0, 1, 3), 1);
    EXPECT_EQ(account_picker::_move(2, 1, 3), 2);
    // With no matches there is no range to hold the index in, so it comes back unchanged.
    EXPECT_EQ(account_picker::_move(1, 1, 0), 1);

    EXPECT_FALSE(account_picker::enterPicks("", 0, false, 3)); // untouched
    // A query of spaces counts as empty, so on its own it does not let Enter pick the first
    // account.
    EXPECT_FALSE(account_picker::enterPicks("   ", 0, false, 3));
    EXPECT_FALSE(account_picker::enterPicks("cash", 0, true, 0)); // nothing matches
    EXPECT_TRUE(account_picker::enterPicks("cash", 0, false, 3));
    EXPECT_TRUE(account_picker::enterPicks("", 0, true, 3)); // arrows used, query cleared again
}

// ---- The dialog, driven with real keys

class PickerDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(900, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
    }

    // The window is the dialog's parent and owns it, so the fixture never deletes it. The window
    // is made active first because keyboard focus takes effect only in an active window.
    AccountPickerDialog* make(const QJsonArray& rows, std::optional<qint64> current = {})
    {
        dialog = new AccountPickerDialog(rows, current, "Which account?", &window);
        dialog->setOnDone([this](const QVariant& v) { answers << v; });
        dialog->show();
        QApplication::setActiveWindow(&window);
        dialog->searchField()->setFocus();
        kbtest::processEvents();
        return dialog;
    }
    void key(Qt::Key k) { QTest::keyClick(dialog->searchField(), k); }

    QWidget window;
    AccountPickerDialog* dialog = nullptr;
    // Each answer is appended, not overwritten, so a size of 1 proves that the dialog answered
    // once.
    QVariantList answers;
    // The dialog shows these in another order: Bank (11), Cash (10), Rent (12). The row positions
    // in the tests below refer to that order.
    const QJsonArray rows{acct(10, "Cash", "asset", "1000"), acct(11, "Bank", "asset", "1010"),
                          acct(12, "Rent", "expenses", "6100")};
};

TEST_F(PickerDialogTest, EnterOnAnUntouchedDialogDoesNothingAndDownThenEnterPicksTheSecond)
{
    make(rows);
    key(Qt::Key_Return);
    EXPECT_TRUE(answers.isEmpty());
    // The highlight cannot go above row 0, but the key press still counts as navigation, and from
    // here on Enter would pick even with an empty query.
    key(Qt::Key_Up); // stays on the first row
    EXPECT_EQ(dialog->highlight(), 0);
    EXPECT_TRUE(dialog->navigated());
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).toLongLong(), 10); // Bank, Cash: the second is Cash
}

TEST_F(PickerDialogTest, TypingResetsTheHighlightAndEnterThenPicksTheFirstMatch)
{
    make(rows);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(dialog->highlight(), 2);
    // Only Rent contains an "r", so one of the three rows is left. The highlight goes back from 2
    // to 0, as the old position would lie outside the shorter list.
    QTest::keyClicks(dialog->searchField(), "r");
    EXPECT_EQ(dialog->highlight(), 0);
    EXPECT_EQ(dialog->countText(), "1 of 3");
    // Cleared again: everything shows, the arrows were used, so Enter picks the first.
    dialog->searchField()->clear();
    EXPECT_EQ(dialog->highlight(), 0);
    key(Qt::Key_Return);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).toLongLong(), 11);
}

TEST_F(PickerDialogTest, NoMatchShowsTheQueryAndEnterDoesNothing)
{
    // The total counts the rows as they were handed in, including the one that is not an object,
    // hence "0 of 2".
    make(QJsonArray{acct(1, "Cash", "asset"), QJsonValue("junk")});
    QTest::keyClicks(dialog->searchField(), "zz top");
    EXPECT_EQ(dialog->countText(), "0 of 2");
    auto* none = dialog->findChild<QLabel*>("account_picker_none");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), QStringLiteral("No account matches “zz top”."));
    key(Qt::Key_Return);
    EXPECT_TRUE(answers.isEmpty());
}

TEST_F(PickerDialogTest, ARowWithoutAnIdAnswersNoneAndTheCurrentRowIsMarked)
{
    QJsonObject noId{{"name", "Nameless"}, {"account_primary_type", "asset"}};
    make(QJsonArray{noId, acct(5, "Petty cash", "asset")}, 5);
    EXPECT_NE(dialog->findChild<QLabel*>("account_picker_current"), nullptr);
    // Both rows are assets and sort by name, so match 0 is Nameless. Without an id there is
    // nothing to return, and the answer is an invalid QVariant, not 0.
    dialog->pickMatch(0);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_FALSE(answers.at(0).isValid());
}

// An empty answer is also what Escape gives, so the done flag is needed to tell a cancelled picker
// from one that is still open.
struct Shown {
    bool done = false;
    std::optional<qint64> answer;
};

AccountPickerDialog* openPicker(QWidget& window, Shown& shown, const QJsonArray& rows)
{
    diagnostics::safeRun([&window, &shown, rows]() -> QCoro::Task<void> {
        shown.answer = co_await showAccountPicker(&window, rows, std::nullopt, "Which account?");
        shown.done = true;
    });
    AccountPickerDialog* found = nullptr;
    // Focus is part of the condition because the Escape test types into the search field as soon
    // as this returns.
    kbtest::waitUntil([&] {
        found = window.findChild<AccountPickerDialog*>();
        return found && found->isVisible() && found->searchField()->hasFocus();
    });
    return found;
}

TEST_F(PickerDialogTest, ClearAnswersZeroEscapeAnswersNoneAndAClickPicksTheRow)
{
    QApplication::setActiveWindow(&window);
    {
        Shown shown;
        AccountPickerDialog* d = openPicker(window, shown, rows);
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(d->findChild<QPushButton*>("account_picker_clear"), Qt::LeftButton);
        ASSERT_TRUE(kbtest::waitUntil([&] { return shown.done; }));
        // Zero means that the account is to be cleared, whereas no value means that the user
        // backed out. A caller must keep the two apart.
        EXPECT_EQ(shown.answer, std::optional<qint64>(0));
    }
    // findChild returns a single match, so the closed dialog has to be gone before the next picker
    // opens, or openPicker could find the old one.
    kbtest::processEvents();
    {
        Shown shown;
        AccountPickerDialog* d = openPicker(window, shown, rows);
        ASSERT_NE(d, nullptr);
        QTest::keyClick(d->searchField(), Qt::Key_Escape);
        ASSERT_TRUE(kbtest::waitUntil([&] { return shown.done; }));
        EXPECT_EQ(shown.answer, std::nullopt);
    }
    kbtest::processEvents();
    {
        Shown shown;
        AccountPickerDialog* d = openPicker(window, shown, rows);
        ASSERT_NE(d, nullptr);
        const QList<QWidget*> lines = d->findChildren<QWidget*>("account_picker_row");
        // Group headings are not among these widgets: two headings are on show, ASSETS and
        // EXPENSES, yet three rows are found, and index 2 is Rent.
        ASSERT_EQ(lines.size(), 3);
        QTest::mouseClick(lines.at(2), Qt::LeftButton); // Rent, under EXPENSES
        ASSERT_TRUE(kbtest::waitUntil([&] { return shown.done; }));
        EXPECT_EQ(shown.answer, std::optional<qint64>(12));
    }
}

} // namespace
