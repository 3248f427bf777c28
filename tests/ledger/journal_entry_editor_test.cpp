// The journal entry editor and its line grid against the books stand-in: a new entry, balancing a
// line by picking its account, the amount fields, Tab off the last line, the line keys, the
// currency row, the accrual row, loading a saved entry or a template, and the unsaved-work test.
#include "../retail/books_fixture.h"
#include "books_backend/books_ledger.h"
#include "retail/accounting/account_search_field.h"
#include "retail/accounting/journal_entry_editor.h"
#include "retail/accounting/journal_lines.h"
#include "retail/accounting/qb_forms/qb_line_keys.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

using books::Answer;

namespace {

// Answering this path fills editor->chartRows. One test counts the requests made to it, and
// another makes it answer with an error.
const QString kPostingMap = QStringLiteral("accounting/posting-map");

// The helpers find widgets by object name, while the tests also read the editor's own fields such
// as lines, rateText and saving. Most checks therefore compare what the screen shows with what the
// editor holds, and renaming a "je-" widget breaks them.
class JournalEditor : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        BusinessCurrencies::reset();
        window.resize(1300, 800);
        // Giving the window as parent installs the layout on it, and open() reaches it through
        // window.layout().
        new QVBoxLayout(&window);
    }

    void TearDown() override
    {
        // The editor goes before the base tear-down and before the window member. Deleting it
        // takes it out of the window's children, so the window does not delete it again. A test
        // that deleted it earlier must have set the pointer to null, which makes this a no-op.
        delete editor;
        BooksTest::TearDown();
    }

    // The editor on a saved entry, and on a template (a copy keeps the template's date).
    static JournalEntryEditor::Params editing(const QVariantMap& entry)
    {
        JournalEntryEditor::Params params;
        params.entry = entry;
        return params;
    }
    static JournalEntryEditor::Params prefilled(const QVariantMap& prefill, bool keepDate = false)
    {
        // Filling prefill instead of entry is what makes the editor treat the map as a new entry:
        // _editing() stays false and the source's ref_no is not taken over.
        JournalEntryEditor::Params params;
        params.prefill = prefill;
        params.keepPrefillDate = keepDate;
        return params;
    }

    // Only overwrites the editor pointer, so a test that opens a second editor must first delete
    // the old one and null the pointer. A failed ASSERT in here returns from open() alone; the
    // calling test carries on.
    void open(JournalEntryEditor::Params params = {})
    {
        editor = new JournalEntryEditor(std::move(params));
        // Adding the widget to the layout makes the window its parent, and so its owner.
        window.layout()->addWidget(editor);
        window.show();
        // Loading and the lookups finish through the event loop. Without this wait a test could
        // read the chart or the lines before they are there; row(1) also proves that the grid has
        // been built.
        ASSERT_TRUE(kbtest::waitUntil(
            [&] { return !editor->loading && editor->lookupsSettled() && row(1); }));
        // Focus moves (Tab, the new line's account field) need the window active.
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Line numbers on screen start at 1 while editor->lines starts at 0, so row(1) shows lines[0].
    // The row is looked up by name on each call, because inserting or removing a line renumbers
    // the rows.
    QWidget* row(int number) const
    {
        return editor->findChild<QWidget*>(QStringLiteral("je-line-%1").arg(number));
    }
    // Gives null when the row or the field is missing, whereas account() below uses the row
    // unchecked and needs a line that exists.
    QLineEdit* cell(int number, const char* name) const
    {
        QWidget* r = row(number);
        return r ? r->findChild<QLineEdit*>(QLatin1String(name)) : nullptr;
    }
    AccountSearchField* account(int number) const
    {
        return row(number)->findChild<AccountSearchField*>();
    }
    // Picks the chart row at `at` on line `number`, as a click in the account list does.
    qint64 pickAccount(int number, int at)
    {
        // Two countings meet here: `at` is a 0-based index into chartRows, while `number` is the
        // 1-based screen line.
        const QJsonObject chartRow = editor->chartRows.at(at).toObject();
        account(number)->_pick(chartRow);
        kbtest::processEvents();
        // The id goes back to the test so that it can be compared with the line's accountId or
        // looked up on the trial balance.
        return chartRow.value(QStringLiteral("id")).toInteger();
    }
    QString text(const char* name) const
    {
        // Pending events run first, so that a label updated through the event loop is read in its
        // new state.
        kbtest::processEvents();
        if (auto* label = editor->findChild<QLabel*>(QLatin1String(name))) {
            return label->text();
        }
        // Check boxes such as je-accrual carry their text as buttons, not labels, hence the second
        // search.
        if (auto* box = editor->findChild<QAbstractButton*>(QLatin1String(name))) {
            return box->text();
        }
        // A missing widget yields a text no test expects, so the comparison fails with a readable
        // value instead of a crash on a null pointer.
        return QStringLiteral("<none>");
    }
    QWidget* button(const char* name) const { return editor->findChild<QWidget*>(QLatin1String(name)); }
    // Keys are added to what the field already holds: typing "5" into a field with "100" gives
    // "1005". The events are run afterwards so that the editor has taken in the change before the
    // test goes on.
    void type(QLineEdit* field, const QString& keys)
    {
        field->setFocus();
        QTest::keyClicks(field, keys);
        kbtest::processEvents();
    }

    QWidget window;
    JournalEntryEditor* editor = nullptr;
};

TEST_F(JournalEditor, ANewEntryOpensBlankWithTheChartAndEverySaveLocked)
{
    open();
    // Opening asks for the chart once; a second request here would mean that it is loaded twice.
    EXPECT_EQ(backend->exchanges(kPostingMap).size(), 1);
    ASSERT_FALSE(editor->chartRows.isEmpty());
    // The books' active accounts in chart order; a deactivated one is not offered.
    QList<qint64> active;
    for (const books::Account& a : backend->ledger().accounts()) {
        if (a.active) {
            active << a.id;
        }
    }
    QList<qint64> offered;
    for (const QJsonValue& v : editor->chartRows) {
        offered << v.toObject().value("id").toInteger();
        EXPECT_FALSE(v.toObject().value("name").toString().isEmpty());
    }
    EXPECT_EQ(offered, active);
    // Proves that the books do hold a deactivated account. Without one, the comparison above would
    // pass even if the editor offered everything.
    EXPECT_LT(active.size(), backend->ledger().accounts().size());
    EXPECT_FALSE(editor->_editing());
    ASSERT_EQ(editor->lines.size(), 2);
    for (const auto& line : editor->lines) {
        EXPECT_FALSE(line->accountId);
        EXPECT_TRUE(line->debitText.isEmpty() && line->creditText.isEmpty());
    }
    EXPECT_EQ(editor->entryDate, QDate::currentDate());
    EXPECT_TRUE(editor->currencyText.isEmpty());
    EXPECT_EQ(text("je-title"), "General Entry");
    EXPECT_EQ(text("je-status"), "Nothing entered yet");
    EXPECT_EQ(text("je-message"), journal_lines::kTooFewLinesMessage);
    EXPECT_EQ(text("je-head-debit"), "DEBIT");
    for (const char* name : {"je-duplicate", "je-memorize", "je-save-new", "je-save-close"}) {
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(editor->findChild<QCheckBox*>("je-accrual")->isChecked());
    // isVisibleTo asks whether the field would show if the editor did, so the answer does not hang
    // on the state of the window.
    EXPECT_FALSE(editor->findChild<QWidget*>("je-rate")->isVisibleTo(editor));
    EXPECT_FALSE(editor->_hasUnsavedWork());
}

TEST_F(JournalEditor, TheChartCannotLoadButTheEditorStillOpens)
{
    // The answer has to be set before open(), since the chart is requested while the editor opens.
    backend->setAnswer(kPostingMap, Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Server Error"}}));
    open();
    EXPECT_TRUE(editor->chartRows.isEmpty());
    ASSERT_TRUE(editor->loadError);
    EXPECT_TRUE(text("je-load-error").startsWith("Could not load the chart of accounts — "));
    EXPECT_EQ(editor->lines.size(), 2);
    // With no chart rows to search, an account id gives an empty label.
    EXPECT_EQ(editor->_labelFor(5), "");
}

TEST_F(JournalEditor, PickingAnAccountOnAnEmptyLinePutsTheDifferenceOnIt)
{
    open();
    const qint64 first = pickAccount(1, 0);
    // A line with an account but no amount: the account field asks for one.
    EXPECT_EQ(account(1)->field()->placeholderText(), "Choose an account");
    type(cell(1, "je-debit"), "100");
    EXPECT_EQ(editor->lines[0]->accountId, first);
    EXPECT_EQ(text("je-status"), "Out by $100.00");
    // The balance buttons only work while the entry is out.
    EXPECT_TRUE(row(2)->findChild<QToolButton*>("je-balance")->isEnabled());

    pickAccount(2, 1);
    EXPECT_EQ(editor->lines[1]->creditText, "100.00");
    EXPECT_EQ(cell(2, "je-credit")->text(), "100.00");
    EXPECT_EQ(editor->lines[0]->accountLabel, JournalEntryEditor::_label(
        editor->chartRows.at(0).toObject().value("gl_code"), editor->chartRows.at(0).toObject().value("name")));
    EXPECT_EQ(text("je-status"), "Balanced");
    EXPECT_FALSE(row(1)->findChild<QToolButton*>("je-balance")->isEnabled());
    for (const char* name : {"je-duplicate", "je-memorize", "je-save-new", "je-save-close"}) {
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(editor->_hasUnsavedWork());

    // On a balanced entry, picking an account on a new line changes no amount.
    editor->_addLine();
    kbtest::processEvents();
    pickAccount(3, 2);
    EXPECT_TRUE(editor->lines[2]->debitText.isEmpty() && editor->lines[2]->creditText.isEmpty());
    EXPECT_EQ(text("je-status"), "Balanced");

    // The balance button puts the difference in place of what the line held, so the entry
    // balances after the press.
    type(cell(1, "je-debit"), "5"); // 1005 against 100
    // Debits are 1005 and credits 100 + 1 = 101, which leaves 904.
    type(cell(3, "je-credit"), "1");
    EXPECT_EQ(text("je-status"), "Out by $904.00");
    // The line's own 1 is left out of the sum before the difference is taken: 1005 - 100 = 905,
    // not 904. Adding 904 to the line or writing 904 over it would be two different results, and
    // only the first would balance.
    row(3)->findChild<QToolButton*>("je-balance")->click();
    kbtest::processEvents();
    EXPECT_EQ(editor->lines[2]->creditText, "905.00");
    EXPECT_EQ(cell(3, "je-credit")->text(), "905.00");
    EXPECT_EQ(text("je-status"), "Balanced");
}

TEST_F(JournalEditor, AmountFieldsTakeDigitsAndKeepALineToOneSide)
{
    open();
    // Letters and the minus sign are dropped, leaving 25, so a negative amount cannot be typed
    // this way. The draft keeps the text as typed, without adding decimals.
    type(cell(1, "je-debit"), "a-2x5");
    EXPECT_EQ(cell(1, "je-debit")->text(), "25");
    EXPECT_EQ(editor->lines[0]->debitText, "25");
    // Typing a credit empties the debit in the draft and in its field; a line never ends up with
    // both sides here.
    type(cell(1, "je-credit"), "25");
    EXPECT_EQ(editor->lines[0]->creditText, "25");
    EXPECT_TRUE(editor->lines[0]->debitText.isEmpty());
    EXPECT_TRUE(cell(1, "je-debit")->text().isEmpty());
    // Emptying one side leaves the other alone.
    type(cell(1, "je-debit"), "7");
    // Typing the 7 had already cleared the credit of 25. Deleting it leaves both sides empty: the
    // old credit does not come back.
    QTest::keyClick(cell(1, "je-debit"), Qt::Key_Backspace);
    kbtest::processEvents();
    EXPECT_TRUE(editor->lines[0]->debitText.isEmpty());
    EXPECT_TRUE(editor->lines[0]->creditText.isEmpty());
    // An amount without an account is what the footer names.
    type(cell(1, "je-debit"), "3");
    // The wording depends on the amount: a line with money but no account adds "(needed)", while a
    // line with neither or with only an account does not hold up the entry in this way.
    EXPECT_EQ(account(1)->field()->placeholderText(), "Choose an account (needed)");
    EXPECT_EQ(text("je-message"), journal_lines::kIncompleteMessage);
}

TEST_F(JournalEditor, TabOffTheLastLineAddsALineOnlyWhenItHoldsSomething)
{
    open();
    auto tabOffLast = [&] {
        // The last row is worked out on each call, so the lambda still aims at the end of the grid
        // after a line has been added.
        QWidget* last = row(static_cast<int>(editor->lines.size()));
        const QList<QWidget*> stops = QbLineKeys::tabStops(last);
        EXPECT_FALSE(stops.isEmpty());
        stops.last()->setFocus();
        // The key is sent only once the field has focus, because leaving the line by Tab starts
        // from the focused stop.
        EXPECT_TRUE(kbtest::waitUntil([&] { return stops.last()->hasFocus(); }));
        QTest::keyClick(stops.last(), Qt::Key_Tab);
        kbtest::processEvents();
    };
    // Both lines are blank, so Tab adds nothing and the count stays at 2.
    tabOffLast();
    EXPECT_EQ(editor->lines.size(), 2);

    // A memo alone is enough for Tab to add a line, although it does not count as unsaved work on
    // a new entry.
    type(cell(2, "je-line-memo"), "note only");
    tabOffLast();
    ASSERT_EQ(editor->lines.size(), 3);
    // Focus lands on the account field of the new line, so entry can go on from the keyboard.
    ASSERT_TRUE(kbtest::waitUntil([&] { return row(3) && account(3)->field()->hasFocus(); }));

    // The balance, remove and name-clear buttons are out of Tab.
    const QList<QWidget*> stops = QbLineKeys::tabStops(row(1));
    for (QWidget* stop : stops) {
        EXPECT_NE(stop->objectName(), "je-balance");
        EXPECT_NE(stop->objectName(), "je-remove");
        EXPECT_NE(stop->objectName(), "je-name-clear");
    }
    EXPECT_EQ(stops.first(), account(1)->field());
}

TEST_F(JournalEditor, LineKeysInsertAndRemoveButKeepTwoLines)
{
    open();
    editor->lines[0]->classId = 7;
    QToolButton* remove = row(1)->findChild<QToolButton*>("je-remove");
    // With only two lines the button clears instead of removing, and its tooltip says so; from
    // three lines on it reads "Remove this line".
    EXPECT_EQ(remove->toolTip(), "Clear this line");
    type(cell(1, "je-debit"), "12");
    remove->click();
    kbtest::processEvents();
    ASSERT_EQ(editor->lines.size(), 2);
    EXPECT_TRUE(editor->lines[0]->debitText.isEmpty());
    EXPECT_EQ(editor->lines[0]->classId, 7); // a cleared line keeps its class

    editor->_addLine();
    kbtest::processEvents();
    const qint64 second = pickAccount(2, 1);
    JournalLineDraft* oldSecond = editor->lines[1].get();
    AccountSearchField* oldField = account(2);
    EXPECT_EQ(row(1)->findChild<QToolButton*>("je-remove")->toolTip(), "Remove this line");

    // Ctrl+Insert on line 2 of three: a blank line 2, the old line 2 moves down with its field.
    cell(2, "je-debit")->setFocus();
    QTest::keyClick(cell(2, "je-debit"), Qt::Key_Insert, Qt::ControlModifier);
    kbtest::processEvents();
    ASSERT_EQ(editor->lines.size(), 4);
    EXPECT_FALSE(editor->lines[1]->accountId);
    EXPECT_EQ(editor->lines[2].get(), oldSecond);
    EXPECT_EQ(editor->lines[2]->accountId, second);
    // Finding the old field under number 3 shows that the rows were renumbered while their widgets
    // were kept.
    EXPECT_EQ(account(3), oldField);
    EXPECT_EQ(account(3)->field()->text(), oldSecond->accountLabel);

    // Ctrl+Delete removes the line it is pressed on.
    cell(3, "je-credit")->setFocus();
    QTest::keyClick(cell(3, "je-credit"), Qt::Key_Delete, Qt::ControlModifier);
    kbtest::processEvents();
    ASSERT_EQ(editor->lines.size(), 3);
    for (const auto& line : editor->lines) {
        // Compares addresses only. The removed draft may already be destroyed, so oldSecond must
        // not be read through from here on.
        EXPECT_NE(line.get(), oldSecond);
    }
}

TEST_F(JournalEditor, AForeignCurrencyFillsTheRateAndHeadsTheAmountColumns)
{
    backend->setAnswer(QStringLiteral("accounting/exchange-rate"),
                       Answer::json(200, QJsonObject{{"success", 1},
                                                     {"data", QJsonObject{{"rate", "1.4725"}}}}));
    open();
    QMetaObject::invokeMethod(editor, [this] { editor->_onCurrencyChosen(QStringLiteral("EUR")); });
    // The rate comes with the server's answer, after the currency has been chosen, so it has to be
    // waited for.
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->rateText == "1.4725"; }));
    auto* rate = editor->findChild<QLineEdit*>("je-rate");
    EXPECT_TRUE(rate->isVisibleTo(editor));
    EXPECT_TRUE(rate->isEnabled());
    EXPECT_EQ(rate->text(), "1.4725");
    EXPECT_EQ(text("je-rate-lead"), "1 EUR =");
    EXPECT_EQ(text("je-head-debit"), "DEBIT (EUR)");
    EXPECT_EQ(text("je-head-credit"), "CREDIT (EUR)");
    const QUrlQuery asked(backend->exchanges("accounting/exchange-rate").last().query);
    EXPECT_EQ(asked.queryItemValue("currency"), "EUR");
    // The rate is asked for the entry's date, which on a new entry is today.
    EXPECT_EQ(asked.queryItemValue("date"), QDate::currentDate().toString("yyyy-MM-dd"));

    auto* hca = editor->findChild<QCheckBox*>("je-hca");
    // With this box ticked the amounts are in home currency, so the rate is locked and the
    // headings lose the "(EUR)".
    hca->setChecked(true);
    kbtest::processEvents();
    EXPECT_FALSE(rate->isEnabled());
    EXPECT_EQ(text("je-head-debit"), "DEBIT");
    EXPECT_EQ(text("je-head-credit"), "CREDIT");

    // Back to the home currency: the rate row goes; the rate and the box keep their values.
    QMetaObject::invokeMethod(editor, [this] { editor->_onCurrencyChosen(QString()); });
    kbtest::processEvents();
    EXPECT_FALSE(rate->isVisibleTo(editor));
    EXPECT_EQ(editor->rateText, "1.4725");
    EXPECT_TRUE(editor->homeAdjust);
}

TEST_F(JournalEditor, TheAccrualRowNamesTheFirstOfNextMonth)
{
    QVariantMap saved{{"id", 42},
                      {"operation_date", "2025-12-31 09:30:00"},
                      {"auto_reverse_on", "2026-01-01"},
                      {"lines", QVariantList{}}};
    // The saved entry has no lines, yet open() waits for row 1, so the grid must still supply one.
    open(editing(saved));
    EXPECT_EQ(editor->entryDate, QDate(2025, 12, 31));
    EXPECT_TRUE(editor->autoReverse);
    // December is the case where the next month also moves the year: 31 December 2025 gives 1
    // January 2026.
    EXPECT_EQ(text("je-accrual"), "Reverse this automatically on 1 January 2026");
    EXPECT_TRUE(text("je-accrual-note").startsWith("The mirror image posts by itself"));
    editor->findChild<QCheckBox*>("je-accrual")->setChecked(false);
    EXPECT_TRUE(text("je-accrual-note").startsWith("For a month-end accrual, tick this."));
}

// What the editor reads from a saved entry or a template.
TEST_F(JournalEditor, ASavedEntryOrATemplateFillsTheScreen)
{
    // Amounts and ids come both as numbers and as strings (150 and "150", "5" and 7), and either
    // form must load. The contact name "null" counts as empty, and the last element is no map, so
    // it is dropped and two lines remain.
    const QVariantList lines{
        QVariantMap{{"type", "debit"}, {"amount", 150}, {"fc_amount", "100.5"},
                    {"accounting_account_id", "5"}, {"gl_code", "6100"}, {"account_name", "Rent"},
                    {"note", "March"}, {"contact_id", 9}, {"contact_name", "Ada"}, {"class_id", "3"},
                    {"project_id", 0}},
        QVariantMap{{"type", "credit"}, {"amount", "150"}, {"fc_amount", "100.5"},
                    {"accounting_account_id", 7}, {"account_name", "Cash"},
                    {"contact_name", "null"}, {"project_id", "4"}},
        QVariant(QStringLiteral("not a line")),
    };
    const QVariantMap source{{"id", 42},
                             {"operation_date", "2024-03-31"},
                             {"updated_at", "2024-04-01 10:00:00"},
                             {"adjusting", true},
                             {"currency", " EUR "},
                             {"exchange_rate", 1},
                             {"note", "null"},
                             {"ref_no", "JE-7"},
                             {"lines", lines}};

    open(editing(source));
    EXPECT_TRUE(editor->_editing());
    EXPECT_EQ(text("je-title"), "Edit General Entry");
    EXPECT_EQ(editor->entryDate, QDate(2024, 3, 31));
    EXPECT_TRUE(editor->isAdjusting);
    EXPECT_FALSE(editor->autoReverse);
    EXPECT_EQ(editor->currencyText, "EUR");
    EXPECT_EQ(editor->rateText, "1.0");
    EXPECT_TRUE(editor->memoText.isEmpty());
    EXPECT_EQ(editor->refNoText, "JE-7");
    // The job belongs to the whole entry but is read from the lines: project 0 on the first counts
    // as none, so the 4 on the second is used.
    EXPECT_EQ(editor->jobId, 4);
    ASSERT_EQ(editor->lines.size(), 2);
    const JournalLineDraft& d = *editor->lines[0];
    // With EUR set and no home adjustment, fc_amount 100.5 is shown rather than amount 150.
    EXPECT_EQ(d.debitText, "100.50"); // the foreign amount
    EXPECT_TRUE(d.creditText.isEmpty());
    EXPECT_EQ(d.accountId, 5);
    EXPECT_EQ(d.accountLabel, "6100 · Rent");
    EXPECT_EQ(d.noteText, "March");
    EXPECT_EQ(d.contactId, 9);
    EXPECT_EQ(d.contactName, "Ada");
    EXPECT_EQ(d.classId, 3);
    EXPECT_EQ(editor->lines[1]->creditText, "100.50");
    // Without a gl_code the label is the name alone, with no separator.
    EXPECT_EQ(editor->lines[1]->accountLabel, "Cash");
    EXPECT_TRUE(editor->lines[1]->contactName.isEmpty());

    // Unchanged: no warning; a line's class changed: a warning.
    EXPECT_FALSE(editor->_hasUnsavedWork());
    editor->lines[1]->classId = 3;
    EXPECT_TRUE(editor->_hasUnsavedWork());
    // Putting the class back ends the warning, so the test compares the present state with the
    // loaded one and does not just remember that something changed.
    editor->lines[1]->classId.reset();
    EXPECT_FALSE(editor->_hasUnsavedWork());
    delete editor;
    editor = nullptr;

    // The same map as a template: dated today, no entry number, home amounts with the box ticked.
    QVariantMap templ = source;
    // The flag switches the lines from fc_amount to amount, so the debit below reads 150.00
    // instead of 100.50.
    templ.insert("home_adjustment", true);
    open(prefilled(templ));
    EXPECT_FALSE(editor->_editing());
    EXPECT_EQ(editor->entryDate, QDate::currentDate());
    EXPECT_TRUE(editor->refNoText.isEmpty());
    EXPECT_TRUE(editor->homeAdjust);
    EXPECT_EQ(editor->lines[0]->debitText, "150.00");
    delete editor;
    editor = nullptr;

    // A copy keeps the source's date; a one-line source gets a blank second line.
    QVariantMap copy{{"operation_date", "2024-03-31T00:00:00.000Z"},
                     {"lines", QVariantList{lines.first()}}};
    open(prefilled(copy, true));
    // The date part of the timestamp is kept as written, whatever the time and zone that follow
    // it.
    EXPECT_EQ(editor->entryDate, QDate(2024, 3, 31));
    ASSERT_EQ(editor->lines.size(), 2);
    EXPECT_FALSE(editor->lines[1]->accountId);
}

TEST_F(JournalEditor, ANewEntryWarnsOnlyForTypedAmounts)
{
    open();
    pickAccount(1, 0);
    type(cell(1, "je-line-memo"), "memo");
    // An account and a memo are not enough on a new entry; the credit typed next is.
    EXPECT_FALSE(editor->_hasUnsavedWork());
    type(cell(2, "je-credit"), "1");
    EXPECT_TRUE(editor->_hasUnsavedWork());
    // While a save is running the warning is held back, even though the typed amount is still
    // there.
    editor->saving = true;
    EXPECT_FALSE(editor->_hasUnsavedWork());
}

} // namespace

namespace {

TEST_F(JournalEditor, AForeignEntryWithoutARateOrAnUnbalancedOneSendsNothing)
{
    // A successful answer whose data is null: the books have no rate to offer, so rateText stays
    // empty.
    backend->setAnswer(QStringLiteral("accounting/exchange-rate"),
                       Answer::json(200, QJsonObject{{"success", 1}, {"data", QJsonValue()}}));
    open();
    pickAccount(1, 0);
    type(cell(1, "je-debit"), "100");
    // F9 while the totals carry a message does nothing and says nothing.
    QTest::keyClick(cell(1, "je-debit"), Qt::Key_F9);
    kbtest::processEvents();
    EXPECT_TRUE(editor->lastToast().isEmpty());
    EXPECT_FALSE(editor->saving);

    pickAccount(2, 1);
    QMetaObject::invokeMethod(editor, [this] { editor->_onCurrencyChosen(QStringLiteral("EUR")); });
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->exchanges("accounting/exchange-rate").isEmpty(); }));
    kbtest::processEvents();
    EXPECT_TRUE(editor->rateText.isEmpty());
    auto* save = editor->findChild<QPushButton*>("je-save-close");
    // A missing rate does not lock the button. It is checked on the click, which shows the message
    // and stops before a request is sent.
    ASSERT_TRUE(save->isEnabled());
    save->click();
    kbtest::processEvents();
    EXPECT_EQ(editor->lastToast(), "Enter the exchange rate: 1 EUR = how much in home currency?");
    EXPECT_TRUE(backend->exchanges("accounting/journal-entries").isEmpty());
    // The flag must be down after a refused save, since it marks a save in progress and also
    // silences the unsaved-work warning.
    EXPECT_FALSE(editor->saving);
}

} // namespace

namespace {

// The account's net (debit less credit) on the books' trial balance of this year.
double netOnTrialBalance(qint64 accountId)
{
    // The range covers the whole calendar year, so an entry dated today falls inside it.
    const QDate today = QDate::currentDate();
    const QString start = QDate(today.year(), 1, 1).toString(Qt::ISODate);
    const QString end = QDate(today.year(), 12, 31).toString(Qt::ISODate);
    const auto tb = kbtest::wait(RetailApi::instance().accountingTrialBalance(start, end));
    EXPECT_TRUE(tb.ok());
    for (const QJsonValue& row : tb.data()->value(QStringLiteral("rows")).toArray()) {
        if (row[QStringLiteral("id")].toInteger() == accountId) {
            return row[QStringLiteral("debit_balance")].toDouble() -
                   row[QStringLiteral("credit_balance")].toDouble();
        }
    }
    // An account without a row on the report counts as zero, so a reading taken before its first
    // posting still works.
    return 0;
}

} // namespace

TEST_F(JournalEditor, SaveAndClosePostsOnceAndAnEditThatUnticksTheReversalClearsIt)
{
    int savedCalls = 0;
    JournalEntryEditor::Params params;
    params.onSaved = [&] { ++savedCalls; };
    open(std::move(params));
    const qint64 debited = pickAccount(1, 0);
    type(cell(1, "je-debit"), "250");
    const qint64 credited = pickAccount(2, 1);
    ASSERT_EQ(text("je-status"), "Balanced");
    // The books may already hold postings on this account, so the test measures the change across
    // the save, not the balance itself.
    const double before = netOnTrialBalance(credited);

    qobject_cast<QAbstractButton*>(button("je-save-close"))->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->saved; }));
    EXPECT_EQ(savedCalls, 1);
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("Journal entry posted — %1 each side.").arg(RetailFmt::money(250)));
    const QList<books::Exchange> posts = backend->exchanges(QStringLiteral("accounting/journal-entries"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0].header("Idempotency-Key").has_value());
    // Net is debit less credit, so a credit of 250 moves it by -250.
    EXPECT_DOUBLE_EQ(netOnTrialBalance(credited) - before, -250.0);
    ASSERT_TRUE(RetailApi::instance().lastJournalId.has_value());
    const qint64 id = *RetailApi::instance().lastJournalId;
    EXPECT_NE(debited, credited);

    // Schedule its reversal, then open it for editing and untick the box: the edit is saved
    // first, then the books are asked to clear the reversal.
    ASSERT_TRUE(kbtest::wait(RetailApi::instance().scheduleJournalReversal(id, false)).ok());
    const auto found = kbtest::wait(RetailApi::instance().journalEntryById(id));
    ASSERT_TRUE(found.ok() && found.data()->has_value());
    // Two steps of unwrapping: the first star reaches the optional, the second the entry inside
    // it, which is why both are asserted above.
    const QJsonObject entry = **found.data();
    // Unticking the box proves something only if the reversal is really on the entry.
    ASSERT_FALSE(entry.value(QStringLiteral("auto_reverse_on")).toString().isEmpty());
    delete editor;
    editor = nullptr;
    // Drops the first save and the scheduling calls from the log, so that the order checked below
    // holds only what the edit sends.
    backend->clearExchanges();

    open(editing(entry.toVariantMap()));
    ASSERT_TRUE(editor->autoReverse);
    editor->findChild<QCheckBox*>(QStringLiteral("je-accrual"))->click();
    kbtest::processEvents();
    qobject_cast<QAbstractButton*>(button("je-save-close"))->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->saved; }));
    EXPECT_EQ(editor->lastToast(), QStringLiteral("Journal entry updated."));

    QStringList order;
    QJsonObject clearBody;
    for (const books::Exchange& e : backend->exchanges()) {
        // Leaves out the other requests made on opening, such as the chart.
        if (e.path.startsWith(QStringLiteral("accounting/journal-entries"))) {
            order << QString::fromLatin1(e.method) + u' ' + e.path;
            if (e.path.endsWith(QStringLiteral("/auto-reverse"))) {
                clearBody = QJsonDocument::fromJson(e.body).object();
            }
        }
    }
    // Comparing the whole list checks the order and also that no further journal request was sent,
    // such as a second POST of the entry.
    EXPECT_EQ(order, (QStringList{QStringLiteral("PUT accounting/journal-entries/%1").arg(id),
                                  QStringLiteral("POST accounting/journal-entries/%1/auto-reverse").arg(id)}));
    EXPECT_EQ(clearBody, (QJsonObject{{QStringLiteral("clear"), true}}));
}
