// The chart of accounts and trial balance views as the accounting screen draws them over the
// books stand-in's answers.
#include "../retail/books_fixture.h"

#include "retail/accounting/accounting_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"

#include <QCheckBox>
#include <QLabel>

using books::Answer;

namespace {

// Wraps the data in the success envelope in which the screen expects its answers.
QJsonObject answerOf(const QJsonValue& data)
{
    return QJsonObject{{"success", true}, {"data", data}};
}

// A cell that holds no text reads as empty here, so an empty result does not tell a blank text
// from a cell of another kind.
QString cellText(const RRow& row, int column)
{
    return _textOf(row.cells.at(column)).value_or(QString());
}

// The caption of a row button, the empty text when the cell holds none.
QString caption(const RRow& row, int column)
{
    const RCell& cell = row.cells.at(column);
    return cell.kind == RCellKind::button ? cell.text : QString();
}

// Each test gives the backend its answer first and then builds the screen, because the screen
// starts loading by itself. The table is then read through its options and not from painted
// pixels.
class LedgerViewsTest : public retailtest::BooksTest {
protected:
    // The restore of the list cache is waited for, so that it is finished before a test builds its
    // screen and cannot run into that screen's own load.
    void SetUp() override
    {
        BooksTest::SetUp();
        kbtest::wait(ListCache::restore());
    }

    // Waits until the screen has finished loading and a table of this name exists. It returns null
    // if that does not happen in time, so callers assert on the result before using it.
    RDataTable* table(AccountingScreen& screen, const char* name)
    {
        RDataTable* found = nullptr;
        kbtest::waitUntil([&] {
            // The result is cleared while the screen is loading, so a table found in an earlier
            // round is not handed out once a new load has begun.
            found = screen.loading ? nullptr : screen.findChild<RDataTable*>(QLatin1String(name));
            return found != nullptr;
        });
        return found;
    }

    // The screens get a pointer to this state. It belongs to the fixture and so outlives the
    // screen that a test body creates.
    RetailNavState nav;
};

// A row with the fields the chart draws. The code is null and the balance is text by default, and
// the id is a raw JSON value so that a test can send one that is not a number.
QJsonObject account(const QJsonValue& id, const QString& name, const QJsonValue& parent,
                    const QString& status = QStringLiteral("active"))
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"gl_code", QJsonValue::Null},
                       {"parent_account_id", parent},
                       {"account_primary_type", "asset"},
                       {"sub_type", "cash_and_cash_equivalents"},
                       {"detail_type", "petty_cash"},
                       {"status", status},
                       {"balance", "10"}};
}

// The five accounts cover a system account with a child, a grandchild, a deactivated account and a
// child of that deactivated account. The checkbox must then bring the hidden row back from the
// data already loaded.
TEST_F(LedgerViewsTest, TheChartDrawsItsTreeAndHidesInactiveAccountsUntilAsked)
{
    QJsonObject bank = account(1, "Bank", QJsonValue::Null);
    bank.insert("system_key", "bank");
    bank.insert("gl_code", "1000");
    // The row already has a balance of 10. The amount drawn further down must be 1250.5, which
    // shows that the total is preferred.
    bank.insert("balance_total", "1250.5");
    QJsonObject grandchild = account(4, "Float", 2);
    // An empty code, in contrast to the null that the helper sets: null is drawn as a dash and
    // empty text as nothing.
    grandchild.insert("gl_code", "");
    grandchild.insert("system_key", "float");
    const QJsonArray chart{bank, account(2, "Till", 1),
                           account(3, "Closed branch", QJsonValue::Null, "deactivated"),
                           account("x", "Odd", 3), grandchild};
    // The answer must be in place before the next line, as building the screen is what sends the
    // request.
    backend->setAnswer("accounting/accounts", Answer::json(200, answerOf(chart)));
    AccountingScreen screen(AccountingView::chartOfAccounts, &nav);
    RDataTable* coa = table(screen, "coa-table");
    ASSERT_NE(coa, nullptr);
    // The header counts every account, hidden ones too.
    EXPECT_EQ(screen.periodText()->text(), "5 accounts");

    // This reference points into the present table's options. Ticking the box below redraws the
    // chart, so the later checks read the rows from the table found then and not through this
    // name.
    const QList<RRow>& rows = coa->options().rows;
    ASSERT_EQ(rows.size(), 4); // Bank, Till under it, Odd lifted to the top, Float at the end
    EXPECT_EQ(cellText(rows[0], 0), "1000");
    EXPECT_EQ(cellText(rows[0], 1), "Bank");
    // Asserted, not just expected, because the next line takes the last of the cell's parts, which
    // needs a cell that has some.
    ASSERT_EQ(rows[0].cells[1].kind, RCellKind::hrow); // the name, the lock and the words
    EXPECT_EQ(rows[0].cells[1].parts.last().text, "System account");
    EXPECT_EQ(cellText(rows[0], 2), "Bank"); // a bank heading: it has a sub-account
    EXPECT_EQ(cellText(rows[0], 3), "Bank and cash equivalents");
    EXPECT_EQ(cellText(rows[0], 5), RetailFmt::money(1250.5));
    EXPECT_EQ(caption(rows[0], 6), "Edit");
    EXPECT_EQ(caption(rows[0], 7), QString()); // a system account offers no status change…
    EXPECT_EQ(caption(rows[0], 8), QString()); // …and no merge
    // Till has a null code, which is drawn as a dash.
    EXPECT_EQ(cellText(rows[1], 0), "—");
    EXPECT_TRUE(cellText(rows[1], 1).endsWith("Till"));
    EXPECT_NE(cellText(rows[1], 1), "Till"); // indented
    // An ordinary active account offers both actions, in contrast to the system account in the row
    // above.
    EXPECT_EQ(caption(rows[1], 7), "Deactivate");
    EXPECT_EQ(caption(rows[1], 8), "Merge");
    EXPECT_EQ(cellText(rows[2], 1), "Odd"); // its parent is hidden: drawn at the top, in bold
    EXPECT_TRUE(rows[2].cells[1].strong);
    EXPECT_FALSE(rows[1].cells[1].strong);
    EXPECT_TRUE(cellText(rows[3], 1).endsWith("Float"));
    EXPECT_EQ(cellText(rows[3], 0), QString()); // an empty code stays empty
    EXPECT_EQ(rows[3].cells[1].kind, RCellKind::text); // a system sub-account has no mark…
    EXPECT_EQ(caption(rows[3], 7), QString());         // …but keeps its lock

    // The number of requests so far is noted before the box is ticked, so that the check at the
    // end can prove that none was added.
    const int asked = static_cast<int>(backend->exchanges().size());
    auto* box = screen.findChild<QCheckBox*>("coa-include-inactive");
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
    EXPECT_TRUE(screen.includeInactive);
    // The old table may still be among the screen's children while the new one is put up, so all
    // tables of this name are looked at and the one with five rows is taken. The lookup by name
    // alone could return the old one.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        for (RDataTable* t : screen.findChildren<RDataTable*>("coa-table")) {
            if (t->options().rows.size() == 5) {
                coa = t;
                return true;
            }
        }
        return false;
    }));
    // With the hidden account back, the order is Bank, Till, Closed branch, Odd, Float: Odd is
    // again a child of the closed account, and Float stays at the end as a grandchild.
    const RRow& closed = coa->options().rows[2];
    EXPECT_EQ(cellText(closed, 1), "Closed branch");
    EXPECT_TRUE(closed.dimmed);
    EXPECT_EQ(caption(closed, 7), "Reactivate");
    EXPECT_EQ(static_cast<int>(backend->exchanges().size()), asked); // no request
    // The box is looked up afresh, since the one that was ticked may have been replaced by the
    // redraw. Its tick has to survive that.
    EXPECT_TRUE(screen.findChild<QCheckBox*>("coa-include-inactive")->isChecked());
}

// The figures are chosen so that the rows do not add up to the totals. Any sum made by the screen
// itself would therefore show up as a wrong footer or verdict.
TEST_F(LedgerViewsTest, TheTrialBalanceShowsTheBackendsFiguresAndVerdict)
{
    // The second row lacks a code and has an id that is not a number, and the third entry is no
    // object at all. Amounts come both as text and as numbers.
    const QJsonObject data{
        {"rows", QJsonArray{QJsonObject{{"id", 7}, {"name", "Cash"}, {"gl_code", "1000"},
                                        {"account_primary_type", "asset"},
                                        {"debit_balance", "0.004"}, {"credit_balance", -0.01}},
                            QJsonObject{{"id", "n/a"}, {"name", "Sales"},
                                        {"account_primary_type", "income"},
                                        {"debit_balance", 0}, {"credit_balance", "80"}},
                            QJsonValue("not a row")}},
        {"total_debit", 100},
        {"total_credit", "112.5"},
        {"balanced", false},
        {"difference", -12.5}};
    backend->setAnswer("accounting/trial-balance", Answer::json(200, answerOf(data)));
    AccountingScreen screen(AccountingView::trialBalance, &nav);
    RDataTable* tb = table(screen, "tb-table");
    ASSERT_NE(tb, nullptr);
    const QList<RRow>& rows = tb->options().rows;
    // Three entries were sent and two are drawn: the one that is not an object is dropped.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(cellText(rows[0], 2), "Asset");
    EXPECT_EQ(cellText(rows[0], 3), QString());                  // 0.004 shows nothing
    EXPECT_EQ(cellText(rows[0], 4), RetailFmt::money(-0.01));    // a cent does
    EXPECT_EQ(cellText(rows[1], 0), "—");
    // The sort key is the raw type, while the cell shows a label made from it, such as "Asset" for
    // "asset" in the first row.
    EXPECT_EQ(rows[1].sortKeys->at(2), QVariant("income"));      // sorted by the backend's key
    // The expected date is read from the screen's own end field, so the check does not depend on
    // the day the test runs.
    EXPECT_EQ(tb->options().subtitle, "As at " + screen._end.date().toString("yyyy-MM-dd"));

    auto* verdict = screen.findChild<QWidget*>("tb-verdict");
    ASSERT_NE(verdict, nullptr);
    const QString out = "OUT OF BALANCE by " + RetailFmt::money(12.5) + " — debits " +
                        RetailFmt::money(100) + " vs credits " + RetailFmt::money(112.5);
    // The verdict may hold several labels, so it is enough that one of them carries the whole
    // sentence.
    bool shown = false;
    for (const QLabel* l : verdict->findChildren<QLabel*>()) {
        shown = shown || l->text() == out;
    }
    EXPECT_TRUE(shown);
    // The footer states the backend's totals, not what the rows add up to.
    EXPECT_EQ(screen.findChild<QLabel*>("tb-total")->text(),
              "Total  " + RetailFmt::money(100) + "  /  " + RetailFmt::money(112.5));

    // Opening a row drills into its ledger; a row whose id is not a number opens nothing.
    rows[1].onOpen();
    EXPECT_FALSE(nav.isDrilledIn());
    rows[0].onOpen();
    // The size is asserted first because taking the first entry of an empty list is not allowed.
    ASSERT_EQ(nav.drill().size(), 1);
    EXPECT_EQ(nav.drill().first().title(), "Cash");
}

// An answer that reports success but carries no data is treated as an empty trial balance: the
// table and footer are still drawn, with its own empty text and zero totals.
TEST_F(LedgerViewsTest, AnEmptyTrialBalanceSaysSo)
{
    backend->setAnswer("accounting/trial-balance", Answer::json(200, QJsonObject{{"success", true}}));
    AccountingScreen screen(AccountingView::trialBalance, &nav);
    RDataTable* tb = table(screen, "tb-table");
    ASSERT_NE(tb, nullptr);
    EXPECT_TRUE(tb->options().rows.isEmpty());
    EXPECT_EQ(tb->options().emptyText, "No journal entries in this period.");
    EXPECT_EQ(screen.findChild<QLabel*>("tb-total")->text(),
              "Total  " + RetailFmt::money(0) + "  /  " + RetailFmt::money(0));
}

} // namespace
