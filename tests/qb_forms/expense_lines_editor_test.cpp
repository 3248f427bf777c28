// The expense grid on screen: its blank line, keys, columns and cells, the customer picker, and
// against the books stand-in an account's default tax and accounts added from the grid.
#include "../retail/books_fixture.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/account_form_dialog.h"
#include "retail/accounting/account_search_field.h"
#include "retail/accounting/qb_forms/expense_lines_editor.h"
#include "retail/accounting/qb_forms/qb_line_keys.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/line_tax_picker.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

// An editor in a shown window; the customer picker answers what the test queues.
class EditorHost {
public:
    // The lines and the chart are passed on as plain pointers and the host owns neither, so
    // whatever they point to has to outlive it. With the default null chart the grid is tested
    // without any books behind it.
    explicit EditorHost(ExpenseLines* lines, bool customerJob = true, bool tracking = true,
                        ChartForPicking* chart = nullptr)
    {
        window.resize(1300, 600);
        ExpenseLinesEditor::Params p;
        p.lines = lines;
        p.chart = chart;
        // The counter already holds 0 when this body runs, so a change reported while the editor
        // is still being built would be counted as well. The first test relies on that when it
        // expects 0.
        p.onChanged = [this] { ++changes; };
        p.showCustomerJob = customerJob;
        p.showTracking = tracking;
        // Stands in for the picker dialog. It notes whether Clear was offered, then answers with
        // whatever the test has queued at that moment. An empty answer means the user cancelled, a
        // contact with id 0 means Clear, and another id is a real pick.
        p.pickCustomer = [this](QWidget*, bool canClear) -> QCoro::Task<std::optional<PickedContact>> {
            pickerCanClear.append(canClear);
            const std::optional<PickedContact> answer = pickerAnswer;
            co_return answer;
        };
        // The window is the parent and deletes the editor with itself, so the raw pointer needs no
        // delete and must not be used once the window is gone.
        editor = new ExpenseLinesEditor(std::move(p), &window);
        // The window has no layout to stretch its child, so the editor is given the window's 1300
        // by 600 by hand.
        editor->resize(window.size());
    }

    void show()
    {
        window.show();
        // Focus, key presses and isVisible() mean little until the window is really on screen, so
        // tests that use them call show() first. Tests that only read headers or lines can leave
        // it out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    ExpenseLinesEditor* editor = nullptr;
    int changes = 0;
    std::optional<PickedContact> pickerAnswer;
    QList<bool> pickerCanClear;
};

// Follows one line from empty to typed and back to empty, checking the list behind the grid as
// well as the boxes.
TEST(ExpenseLinesEditorTest, AnEmptyListGetsItsBlankLineBeforeTheFirstPaintAndTypingAddsTheNext)
{
    ExpenseLines lines;
    EditorHost host(&lines);
    // The constructor itself has to add the line, as nothing has been shown yet. The check is an
    // ASSERT because the next line reads index 0.
    ASSERT_EQ(lines.size(), 1); // before any show
    EXPECT_TRUE(lines[0]->taxIncluded);
    EXPECT_EQ(host.changes, 0);
    host.show();

    QLineEdit* amount = host.editor->amountBox(0);
    ASSERT_TRUE(amount);
    amount->setFocus();
    QTest::keyClicks(amount, "5");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->amountText, "5");
    EXPECT_TRUE(lines[0]->typedGross);
    // Only a lower bound is checked, so the editor is free to report more than one change for a
    // keystroke.
    EXPECT_GE(host.changes, 1);
    EXPECT_TRUE(host.editor->amountBox(0)->hasFocus()); // the row was kept, not rebuilt
    EXPECT_EQ(host.editor->amountBox(1)->placeholderText(), "0.00");

    // Letters are refused by the box's filter.
    QTest::keyClicks(amount, "a(");
    EXPECT_EQ(lines[0]->amountText, "5");

    QTest::keyClick(amount, Qt::Key_Backspace);
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(ExpenseLinesModel::isBlank(*lines[0]));
    EXPECT_TRUE(ExpenseLinesModel::isBlank(*lines[1]));
}

TEST(ExpenseLinesEditorTest, BlankLinesHaveNoDeleteAndCtrlInsertPutsABlankLineAbove)
{
    ExpenseLine::Params rentLine;
    rentLine.accountId = 22;
    rentLine.accountLabel = QStringLiteral("6000 · Rent");
    rentLine.amount = 40;
    rentLine.amountIsNet = true;
    // The first argument is the line's taxIncluded flag. With false and amountIsNet set, the 40 is
    // a net amount and shows as 40.00.
    ExpenseLines lines{std::make_shared<ExpenseLine>(false, rentLine)};
    EditorHost host(&lines);
    host.show();
    ASSERT_EQ(lines.size(), 2);
    // These copies share ownership of the lines, so disposed() can still be asked after a line has
    // left the list.
    const auto rent = lines[0];
    const auto blank = lines[1];
    EXPECT_TRUE(host.editor->deleteButton(0)->isVisible());
    EXPECT_EQ(host.editor->deleteButton(0)->toolTip(), "Delete line (Ctrl+Del)");
    EXPECT_FALSE(host.editor->deleteButton(1)->isVisible());
    // Tab passes the delete button by, which leaves the mouse and Ctrl+Del as the ways to delete.
    EXPECT_TRUE(QbSkipTab::skipped(host.editor->deleteButton(0)));

    // Ctrl+Delete on the blank line does nothing.
    host.editor->memoBox(1)->setFocus();
    QTest::keyClick(host.editor->memoBox(1), Qt::Key_Delete, Qt::ControlModifier);
    // The list holds shared pointers, so this compares identity: the very same two line objects,
    // in the same order.
    EXPECT_EQ(lines, (ExpenseLines{rent, blank}));

    // Ctrl+Insert on the first line puts a blank line above it.
    host.editor->memoBox(0)->setFocus();
    QTest::keyClick(host.editor->memoBox(0), Qt::Key_Insert, Qt::ControlModifier);
    // The order is now new blank, rent, old blank. Rent has moved from row 0 to row 1, so the
    // boxes and keys used for it below are those of index 1.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(ExpenseLinesModel::isBlank(*lines[0]));
    EXPECT_EQ(lines[1], rent);
    EXPECT_EQ(host.editor->amountBox(1)->text(), "40.00");

    // The menu offers both on a line that counts; Ctrl+Delete removes and disposes it.
    std::unique_ptr<QMenu> menu(host.editor->rowKeys(1)->makeMenu());
    QStringList texts;
    for (QAction* a : menu->actions()) {
        texts << a->text();
    }
    EXPECT_EQ(texts, (QStringList{QbLineKeys::kInsertText, QbLineKeys::kDeleteText}));
    host.editor->memoBox(1)->setFocus();
    QTest::keyClick(host.editor->memoBox(1), Qt::Key_Delete, Qt::ControlModifier);
    // Three lines less rent leaves the inserted blank and the original one. No further blank is
    // added, since the last line is still blank.
    EXPECT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines.contains(rent));
    EXPECT_TRUE(rent->disposed());
    EXPECT_FALSE(blank->disposed());
}

TEST(ExpenseLinesEditorTest, TabWalksALineLeftToRightPassingTheTickBoxesAndDeleteThenTheNextLine)
{
    ExpenseLine::Params rentLine;
    rentLine.accountId = 22;
    rentLine.accountLabel = QStringLiteral("6000 · Rent");
    rentLine.amount = 40;
    rentLine.amountIsNet = true;
    ExpenseLines lines{std::make_shared<ExpenseLine>(false, rentLine)};
    EditorHost host(&lines);
    host.show();
    ExpenseLinesEditor* e = host.editor;
    // The stops are listed in the order Tab visits them, so first() and last() are the two ends of
    // the line's walk.
    const QList<QWidget*> stops = QbLineKeys::tabStops(e->rowKeys(0));
    ASSERT_GE(stops.size(), 3);
    EXPECT_EQ(stops.first(), e->accountField(0)->field());
    EXPECT_TRUE(stops.contains(e->amountBox(0)));
    EXPECT_EQ(stops.last(), e->customerBox(0)); // no class column without classes
    EXPECT_FALSE(stops.contains(e->excludeTaxBox(0)));
    EXPECT_FALSE(stops.contains(e->billableBox(0)));
    EXPECT_FALSE(stops.contains(e->deleteButton(0)));

    e->memoBox(0)->setFocus();
    QTest::keyClick(e->memoBox(0), Qt::Key_Tab);
    // The two tick boxes are not stops, so Tab goes from the memo straight to the customer cell.
    EXPECT_EQ(QApplication::focusWidget(), e->customerBox(0));
    QTest::keyClick(e->customerBox(0), Qt::Key_Tab);
    // The customer cell is the last stop of row 0, so Tab carries on to the first stop of row 1,
    // which is the blank line the editor added.
    EXPECT_EQ(QApplication::focusWidget(), e->accountField(1)->field());
}

TEST(ExpenseLinesEditorTest, ATaxIncludedAmountTurnsIntoItsNetWhenTheBoxIsLeft)
{
    ExpenseLine::Params gstLine;
    gstLine.accountId = 22;
    gstLine.taxId = 1;
    gstLine.taxName = QStringLiteral("GST");
    gstLine.taxPct = 5;
    ExpenseLines lines{std::make_shared<ExpenseLine>(true, gstLine)};
    EditorHost host(&lines);
    host.show();
    QLineEdit* amount = host.editor->amountBox(0);
    amount->setFocus();
    QTest::keyClicks(amount, "105");
    // Tab makes the box lose focus, and that is when the conversion runs. At 5 percent the typed
    // 105 becomes 105 / 1.05 = 100.00 net with 5 of tax, while keptGross still remembers the 105.
    QTest::keyClick(amount, Qt::Key_Tab);
    EXPECT_EQ(amount->text(), "100.00");
    EXPECT_EQ(lines[0]->keptGross, 105);
    EXPECT_DOUBLE_EQ(lines[0]->tax(), 5);

    // EXCL. TAX: enabled with a rate; ticking it makes the box a net.
    QCheckBox* excl = host.editor->excludeTaxBox(0);
    EXPECT_TRUE(excl->isEnabled());
    EXPECT_FALSE(excl->isChecked());
    EXPECT_TRUE(excl->toolTip().startsWith("An amount typed here INCLUDES the tax"));
    EXPECT_EQ(excl->focusPolicy(), Qt::ClickFocus);
    // The tick box shows the opposite of taxIncluded: it starts unticked on a tax-included line,
    // and one click sets the flag to false.
    QTest::mouseClick(excl, Qt::LeftButton);
    EXPECT_FALSE(lines[0]->taxIncluded);
    EXPECT_EQ(host.editor->excludeTaxBox(0)->toolTip(), "Tax is added on top of an amount typed here");

    // With rate 0 the box is disabled.
    EXPECT_FALSE(host.editor->excludeTaxBox(1)->isEnabled());
    EXPECT_EQ(host.editor->excludeTaxBox(1)->toolTip(), "Choose a tax first");
}

TEST(ExpenseLinesEditorTest, TheCustomerCellPicksAndClearsAndBillableFollows)
{
    ExpenseLine::Params netLine;
    netLine.accountId = 22;
    netLine.amount = 10;
    netLine.amountIsNet = true;
    ExpenseLines lines{std::make_shared<ExpenseLine>(false, netLine)};
    EditorHost host(&lines);
    host.show();
    QCheckBox* billable = host.editor->billableBox(0);
    // Billable needs somebody to charge, so without a customer the box is disabled and its tooltip
    // says what to do first.
    EXPECT_FALSE(billable->isEnabled());
    EXPECT_EQ(billable->toolTip(), "Choose the Customer:Job first");
    EXPECT_EQ(host.editor->customerBox(0)->text(), "—");

    // Cancelled: nothing changes.
    QTest::mouseClick(host.editor->customerBox(0), Qt::LeftButton);
    // The pick runs as a coroutine, so the test waits until the request has been recorded before
    // it looks at the line. The queued answer is still empty here, which counts as cancelling.
    ASSERT_TRUE(kbtest::waitUntil([&] { return host.pickerCanClear.size() == 1; }));
    EXPECT_FALSE(host.pickerCanClear[0]); // no customer yet: no Clear
    EXPECT_FALSE(lines[0]->contactId);

    host.pickerAnswer = PickedContact{12, QStringLiteral("Avery Chen"), {}};
    QTest::mouseClick(host.editor->customerBox(0), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return lines[0]->contactId == 12; }));
    EXPECT_EQ(host.editor->customerBox(0)->text(), "Avery Chen");
    // The box is fetched from the editor again instead of reusing the earlier pointer, so the
    // check also holds if the pick rebuilt the row.
    billable = host.editor->billableBox(0);
    EXPECT_TRUE(billable->isEnabled());
    EXPECT_EQ(billable->toolTip(), "Re-charge this cost to Avery Chen");
    QTest::mouseClick(billable, Qt::LeftButton);
    EXPECT_TRUE(lines[0]->billable);

    // Id 0 is the answer for Clear. It must empty the contact, not store a customer numbered 0.
    host.pickerAnswer = PickedContact{0, QString(), {}};
    QTest::mouseClick(host.editor->customerBox(0), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !lines[0]->contactId; }));
    EXPECT_TRUE(host.pickerCanClear.last()); // a customer was set: Clear is offered
    // Clearing the customer also drops the tick made above. Otherwise the line would stay marked
    // for re-charging with nobody to charge.
    EXPECT_FALSE(lines[0]->billable);
    EXPECT_FALSE(host.editor->billableBox(0)->isChecked());
}

// Compares the full header lists, so a column that is missing, extra or out of order fails the
// test.
TEST(ExpenseLinesEditorTest, ACardCreditHasNoBillableNorClassAndClassesShowOnlyWhenThereAreSome)
{
    // The cached classes are shared by all editors and outlive a test. An empty list is a known
    // answer of no classes, which differs from the unset state restored by the reset at the end.
    RetailClasses::cached() = QList<RetailClass>{};
    ExpenseLines credit;
    EditorHost card(&credit, true, false);
    EXPECT_EQ(card.editor->headerTexts(),
              (QStringList{"#", "ACCOUNT", "AMOUNT", "TAX", "EXCL. TAX", "MEMO", "CUSTOMER:JOB"}));
    // The accessors return null for a column that is not built, so callers must be ready for that.
    EXPECT_EQ(card.editor->billableBox(0), nullptr);
    EXPECT_EQ(card.editor->classPicker(0), nullptr);

    ExpenseLines cheque;
    EditorHost noClasses(&cheque);
    EXPECT_EQ(noClasses.editor->headerTexts(),
              (QStringList{"#", "ACCOUNT", "AMOUNT", "TAX", "EXCL. TAX", "MEMO", "CUSTOMER:JOB",
                           "BILLABLE"}));

    // The class is put in the cache before the third editor is built, so its columns are worked
    // out with one class present.
    RetailClasses::cached() = QList<RetailClass>{RetailClass{3, QStringLiteral("East"), {}, {}}};
    ExpenseLines tracked;
    EditorHost withClasses(&tracked);
    EXPECT_EQ(withClasses.editor->headerTexts().last(), "CLASS");
    // Puts the cache back to unset so that later tests do not inherit East. The checks above are
    // all EXPECTs, so this line is reached even when one of them fails.
    RetailClasses::cached().reset();
}

// A chart whose expense column offers expense accounts alone, as a form with a narrower column
// would (the plain chart offers every account, expenses first).
class ExpenseKindsChart : public ChartForPicking {
public:
    QCoro::Task<QJsonArray> forExpenses(std::optional<qint64> excludeId) override
    {
        // Waits for the full list from the base class, then keeps the matching rows in the order
        // they came. A row without a type reads as an empty string and is dropped too.
        const QJsonArray all = co_await ChartForPicking::forExpenses(excludeId);
        QJsonArray expenses;
        for (const QJsonValue& v : all) {
            if (v.toObject().value("account_primary_type").toString() == "expenses") {
                expenses.append(v);
            }
        }
        co_return expenses;
    }
};

// Against the books stand-in.
class ExpenseLinesBooksTest : public retailtest::BooksTest {
protected:
    // The accounts and tax rates have to be in place before the editor is built, since the tests
    // pick from them straight away.
    void SetUp() override
    {
        BooksTest::SetUp();
        backend->addDemoExpenseAccounts();
        // The catalogue is a single shared instance, so rates from an earlier test are cleared
        // before loading from this test's backend.
        TaxCatalog::instance().reset();
        kbtest::wait(TaxCatalog::instance().load(true));
        ASSERT_FALSE(TaxCatalog::instance().rates().isEmpty());
        host = std::make_unique<EditorHost>(&lines, true, true, &chart);
        host->show();
    }
    void TearDown() override
    {
        // The host is null when SetUp stopped at its ASSERT, so it has to be checked here.
        if (host) {
            // Open dialogs are closed and their events run while the editor still exists, because
            // an unfinished add would otherwise come back to a deleted editor.
            OverlayLayer::of(&host->window)->closeAll();
            kbtest::processEvents();
            host.reset();
        }
        kbtest::processEvents();
        TaxCatalog::instance().reset();
        BooksTest::TearDown();
    }

    QJsonObject chartRow(const QString& name)
    {
        // The chart's remembered rows are dropped first, so an account saved a moment ago is
        // found.
        chart.forget();
        const QJsonArray rows = kbtest::wait(chart.fresh());
        for (const QJsonValue& v : rows) {
            if (v.toObject().value("name").toString() == name) {
                return v.toObject();
            }
        }
        // Records the failure without stopping the test. The empty object returned next gives an
        // id of 0.
        ADD_FAILURE() << "no account " << name.toStdString();
        return {};
    }

    // Picks "‹Add New›" on line `index` and answers the dialog with a new account.
    AccountFormDialog* openNewAccountFromLine(int index)
    {
        host->editor->accountField(index)->_pick(ExpenseLinesModel::addNewRow());
        AccountFormDialog* d = nullptr;
        EXPECT_TRUE(kbtest::waitUntil([&] {
            d = host->window.findChild<AccountFormDialog*>();
            // The dialog fills itself in steps. It is ready once the types are loaded and the
            // sub-type box holds more than its "None" entry.
            return d && !d->loadingTypes() && d->subTypeBox()->count() > 1;
        }));
        return d;
    }

    // Returns void because the ASSERT macros need that. A failed one leaves this helper, not the
    // calling test.
    void saveAs(AccountFormDialog* d, const QString& name)
    {
        d->nameField()->setText(name);
        // The first real sub-type (the list starts with "None").
        d->subTypeBox()->setCurrentIndex(1);
        // Setting the index from code does not emit activated, which Qt sends only for a user's
        // choice, so the test emits it itself.
        emit d->subTypeBox()->activated(1);
        ASSERT_TRUE(kbtest::waitUntil([&] { return !d->loadingChildren(); }));
        // Checked before the click so that a draft the form would refuse fails here with its own
        // reason, not as a timeout below.
        ASSERT_FALSE(d->draft().problem()) << d->draft().problem()->toStdString();
        QTest::mouseClick(d->saveButton(), Qt::LeftButton);
        // The add is over only when adding() turns false, so callers can check the line and the
        // message right after this.
        ASSERT_TRUE(kbtest::waitUntil([&] { return !host->editor->adding(); }))
            << d->error().value_or(QString()).toStdString();
    }

    // Gives an empty string when there is no bar or no label, so an empty result means that no
    // message is showing.
    QString snackText()
    {
        QWidget* snack = OverlayLayer::of(&host->window)->snackBar();
        auto* label = snack ? snack->findChild<QLabel*>(QStringLiteral("kb_snack_text")) : nullptr;
        return label ? label->text() : QString();
    }

    // Members are destroyed in reverse order, so the host goes before the lines and the chart it
    // points to. Keep it declared last.
    ChartForPicking chart;
    ExpenseLines lines;
    std::unique_ptr<EditorHost> host;
};

TEST_F(ExpenseLinesBooksTest, AnAccountsDefaultTaxFillsUntilATaxIsPickedByHand)
{
    const QJsonObject supplies = chartRow("Supplies");
    const QJsonObject rent = chartRow("Rent");
    ASSERT_EQ(accountLabelOf(supplies), QStringLiteral("5300 · Supplies"));

    host->editor->accountField(0)->_pick(supplies);
    // An account without an amount already makes the line count, so a blank line follows it.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->accountLabel, QStringLiteral("5300 · Supplies"));
    EXPECT_DOUBLE_EQ(lines[0]->taxPct, 13);
    // A tax filled from the account is not a choice by hand, so a later account may still replace
    // it.
    EXPECT_FALSE(lines[0]->taxChosen);
    EXPECT_TRUE(host->editor->excludeTaxBox(0)->isEnabled());

    // The user picks GST from the line's tax menu.
    std::unique_ptr<QMenu> menu(host->editor->taxPicker(0)->buildMenu(nullptr));
    QAction* gst = nullptr;
    for (QAction* a : menu->actions()) {
        // Other rates may start with GST as well, so any whose text also names PST is passed over.
        if (a->text().startsWith("GST") && !a->text().contains("PST")) {
            gst = a;
        }
    }
    ASSERT_TRUE(gst);
    gst->trigger();
    ASSERT_TRUE(kbtest::waitUntil([&] { return lines[0]->taxPct == 5; }));
    EXPECT_TRUE(lines[0]->taxChosen);

    // Another account, then Supplies again: the hand-picked tax stays.
    host->editor->accountField(0)->_pick(rent);
    host->editor->accountField(0)->_pick(supplies);
    kbtest::processEvents();
    EXPECT_DOUBLE_EQ(lines[0]->taxPct, 5);
    EXPECT_EQ(lines[0]->accountId, supplies.value("id").toInt());
}

TEST_F(ExpenseLinesBooksTest, AddNewOpensTheFormForExpensesAndTheSavedAccountGoesOnTheLine)
{
    // Makes the backend add another user's account alongside the one saved here.
    backend->setRivalAccountOnCreate(true);
    AccountFormDialog* d = openNewAccountFromLine(0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->primaryType(), "expenses");
    EXPECT_TRUE(host->editor->adding());
    // The button is off while a form is open, so it cannot start a second add.
    EXPECT_FALSE(host->editor->addAccountButton()->isEnabled());
    saveAs(d, QStringLiteral("Shop Fittings"));

    const QJsonObject mine = chartRow("Shop Fittings");
    const QJsonObject theirs = chartRow("Shop Fittings (other user)");
    // The other account has the higher id, so taking the newest account would put the wrong one on
    // the line. The line must get the account this form saved.
    ASSERT_GT(theirs.value("id").toInt(), mine.value("id").toInt());
    EXPECT_EQ(lines[0]->accountId, mine.value("id").toInt());
    // saveAs fills in no account number, so the label is the bare name without the "5300 · " kind
    // of prefix.
    EXPECT_EQ(lines[0]->accountLabel, "Shop Fittings");
    EXPECT_EQ(host->editor->accountField(0)->params().label, "Shop Fittings");
    EXPECT_EQ(host->editor->versionOf(lines[0]), 1);
    EXPECT_TRUE(host->editor->addAccountButton()->isEnabled());
    EXPECT_TRUE(snackText().isEmpty());
}

TEST_F(ExpenseLinesBooksTest, ASavedAccountTheColumnDoesNotOfferIsNotPutOnTheLine)
{
    ExpenseKindsChart expensesOnly;
    // The old host goes first because it points to the lines that are cleared next. The new editor
    // then adds its own blank line.
    host.reset();
    lines.clear();
    host = std::make_unique<EditorHost>(&lines, true, true, &expensesOnly);
    host->show();
    const QJsonObject rent = chartRow("Rent");
    // Rent goes on the line first, so the check below can tell an account that was kept from a
    // line that was never filled.
    host->editor->accountField(0)->_pick(rent);
    AccountFormDialog* d = openNewAccountFromLine(0);
    ASSERT_TRUE(d);
    d->choosePrimaryType(QStringLiteral("income"));
    // Changing the primary type loads a new list of sub-types, so the wait is repeated before
    // saveAs picks from it.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return !d->loadingTypes() && d->subTypeBox()->count() > 1;
    }));
    saveAs(d, QStringLiteral("Consulting Income"));

    // The account was really created in the books. Only putting it on the line was refused.
    EXPECT_GT(chartRow("Consulting Income").value("id").toInt(), 0);
    EXPECT_EQ(lines[0]->accountId, rent.value("id").toInt());
    EXPECT_EQ(snackText(), "Account created — it is not a type this column takes, so it was "
                           "not put on the line.");
    // The local chart is destroyed when the test body ends, before TearDown runs, so the host must
    // be gone by then.
    host.reset(); // before the chart it reads
}

TEST_F(ExpenseLinesBooksTest, ACancelledFormChangesNothingButTheField)
{
    // Starts from the button instead of a line's field, and the form still opens on expenses.
    QTest::mouseClick(host->editor->addAccountButton(), Qt::LeftButton);
    AccountFormDialog* d = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] { return (d = host->window.findChild<AccountFormDialog*>()); }));
    EXPECT_EQ(d->primaryType(), "expenses");
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !host->editor->adding(); }));
    EXPECT_FALSE(lines[0]->accountId);
    // The version is 1 after a cancelled form just as after a saved one, so the account field is
    // renewed either way while the line keeps no account.
    EXPECT_EQ(host->editor->versionOf(lines[0]), 1);
    EXPECT_TRUE(snackText().isEmpty());
}

} // namespace
