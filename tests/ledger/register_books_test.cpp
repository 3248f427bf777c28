// The account register against the books stand-in: the account it opens on, the remembered
// account, the foreign columns, ticking, and reclassifying rows through the dialog.
#include "ledger_books_fixture.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/register_screen.h"
#include "retail/firm/firm_access.h"
#include "retail/nav/retail_nav.h"
#include "retail/retail_workspace.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using books::Answer;
using books::Journal;
using books::JournalLine;

namespace {

constexpr int kChequing = 2; // the first bank-detail leaf of the stand-in's chart
constexpr int kSavings = 3;
constexpr int kPettyCash = 4;
constexpr int kRent = 22;

class RegisterBooks : public journaltest::JournalBooksTest {
protected:
    // The base set-up runs before the postings, which go through `backend`. Amounts are in cents,
    // so chequing ends at 100.00 + 50.00 - 30.00 = 120.00.
    void SetUp() override
    {
        JournalBooksTest::SetUp();
        // A manual journal, an invoice, and rent paid out of the chequing account.
        manualJournal = post({2026, 1, 5}, "journal", 0,
                             {{"Operating Chequing", 10000, 0, {}}, {"Sales", 0, 10000, {}}});
        invoice = post({2026, 1, 7}, "sale", 501,
                       {{"Operating Chequing", 5000, 0, {}}, {"Sales", 0, 5000, {}}});
        post({2026, 1, 9}, "journal", 0, {{"Rent", 3000, 0, {}}, {"Operating Chequing", 0, 3000, {}}});
    }

    // A refused posting fails the test but does not stop it, and gives id 0. ASSERT cannot be used
    // here because the function returns a value.
    int post(const QDate& date, const QString& kind, qint64 saleId, QList<JournalLine> lines)
    {
        Journal j;
        j.kind = kind;
        j.saleId = saleId;
        j.date = date;
        j.memo = kind;
        j.lines = std::move(lines);
        const auto id = backend->ledger().post(j);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    // Journal 7 gives row 7000. The tests use this only for the manual journal and the invoice,
    // both of which have their chequing line first.
    static qint64 rowIdOf(int journalId) { return qint64(journalId) * 1000; }

    QString lastKey() const { return registerLastAccountKey(); }

    // The caller owns the screen, so a test's local screen is destroyed before the fixture's
    // `window` that it was given.
    std::unique_ptr<RegisterScreen> open()
    {
        auto screen = std::make_unique<RegisterScreen>(nullptr, &window);
        screen->resize(1000, 600);
        screen->show();
        return screen;
    }

    // Waits until the screen shows a loaded answer for `account` beside the chart.
    static bool loaded(const RegisterScreen& s, qint64 account)
    {
        // The id is compared twice, with the screen's chosen account and with the account named
        // inside the answer, so data still held for another account does not pass.
        return kbtest::waitUntil([&] {
            return !s.loading && s.accountsLoaded && s.accountId == account &&
                   s.data.value("account").toObject().value("id").toInteger() == account;
        });
    }

    // The reclassify dialog shown now with that title (an earlier one may still await deletion).
    _ReclassifyDialog* dialogTitled(const QString& title)
    {
        // Stays null when the wait gives up, so callers assert on the result before they use it.
        // Matching on the title as well as visibility tells "1 entry" from an earlier "2 entries"
        // dialog.
        _ReclassifyDialog* found = nullptr;
        kbtest::waitUntil([&] {
            for (_ReclassifyDialog* d : window.findChildren<_ReclassifyDialog*>()) {
                if (d->isVisible() && d->titleLabel()->text() == title) {
                    found = d;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // A running total that includes the read made on opening, so tests note it before an action
    // and compare afterwards.
    int registerReads() const { return int(backend->exchanges("accounting/register").size()); }

    // Columns used by the tests: 0 the tick, 2 the type, 5 the memo, 6 debit, 7 credit, 8 balance.
    // A foreign account adds 9 and 10, the amount and balance in home currency. The row must
    // exist, so wait for the load first.
    static QString cellText(const RegisterScreen& s, int row, int column)
    {
        return s.table()->options().rows.at(row).cells.at(column).text;
    }

    int manualJournal = 0;
    int invoice = 0;
};

TEST_F(RegisterBooks, OpensOnTheFirstBankLeafAndRemembersIt)
{
    const auto screen = open();
    ASSERT_TRUE(loaded(*screen, kChequing));
    const QList<books::Exchange> asked = backend->exchanges("accounting/register");
    ASSERT_FALSE(asked.isEmpty());
    const QUrlQuery query(asked.last().query);
    EXPECT_EQ(query.queryItemValue("account_id"), "2");
    // The test sets no period, so these dates are the screen's own default.
    EXPECT_EQ(query.queryItemValue("start_date"), "2026-01-01");
    EXPECT_EQ(query.queryItemValue("end_date"), "2026-01-15");
    EXPECT_EQ(query.queryItemValue("group_receipts"), "1");
    // Waits because the account is stored asynchronously and may not be in the preferences yet
    // when the rows are shown.
    EXPECT_TRUE(kbtest::waitUntil([&] { return kbtest::prefs().getInt(lastKey()) == kChequing; }));

    EXPECT_EQ(screen->page()->titleLabel()->text(), "Register · Operating Chequing");
    // RetailFmt::money takes whole units where the ledger lines hold cents: the 12000 cents left
    // on the account appear as money(120).
    EXPECT_EQ(screen->subtitle(),
              "Bank · Balance " + RetailFmt::money(120) + " on 15 Jan 2026 · opened " +
                  RetailFmt::money(0) + " on 1 Jan 2026");
    ASSERT_EQ(screen->table()->options().rows.size(), 3);
    EXPECT_EQ(cellText(*screen, 0, 2), "Journal");
    EXPECT_EQ(cellText(*screen, 1, 2), "Invoice");
    EXPECT_EQ(cellText(*screen, 0, 6), RetailFmt::money(100));
    // Rent paid: no debit, so a blank Debit cell.
    EXPECT_EQ(cellText(*screen, 2, 6), "");
    EXPECT_EQ(cellText(*screen, 2, 7), RetailFmt::money(30));
    // The last row's balance agrees with the closing balance in the subtitle.
    EXPECT_EQ(cellText(*screen, 2, 8), RetailFmt::money(120));
    EXPECT_EQ(screen->table()->options().emptyText, "Nothing on this account in this period.");

    // A row that leads nowhere says so.
    kbtest::wait(screen->_openRow(QJsonObject{{"id", 1}}));
    EXPECT_EQ(screen->lastToast(), "That line has no entry to open.");
}

TEST_F(RegisterBooks, ARememberedAccountThatNoLongerServesIsDroppedSilently)
{
    // 999 is not in the books (the read fails); 24 is deactivated (the chart for pickers lacks it).
    for (const qint64 remembered : {999, 24}) {
        SCOPED_TRACE(remembered);
        // The preference must be stored before the screen opens, since it decides which account is
        // tried first. The loop writes it again because the previous round replaced it with
        // kChequing.
        kbtest::wait(kbtest::prefs().setInt(lastKey(), remembered));
        const auto screen = open();
        ASSERT_TRUE(loaded(*screen, kChequing));
        // The fallback must leave no trace of the failed attempt: no error flag, no panel, and
        // `restored` back to false.
        EXPECT_FALSE(screen->error);
        EXPECT_FALSE(screen->restored);
        EXPECT_FALSE(screen->page()->errorPanel());
        // The stale id is overwritten, so the next opening does not try it again.
        EXPECT_TRUE(kbtest::waitUntil([&] { return kbtest::prefs().getInt(lastKey()) == kChequing; }));
    }
}

TEST_F(RegisterBooks, EachClientBusinessRemembersItsOwnAccount)
{
    // Business 9 is the user's own and 1 is the client entered below. Both keys end in the same
    // user id, so only the business part can tell the two accounts apart.
    kbtest::wait(kbtest::prefs().setInt("business_id", 9));
    const QString user = kbtest::prefs().getString("user_id").value_or(QString());
    kbtest::wait(kbtest::prefs().setInt("register_last_account:1:" + user, kSavings));
    kbtest::wait(kbtest::prefs().setInt("register_last_account:9:" + user, kPettyCash));

    // While a client is entered its id replaces business_id in the key, although the preference
    // still says 9. The inner scope destroys the client's screen before leave() switches back.
    FirmContext::enter(1);
    {
        const auto screen = open();
        // EXPECT rather than ASSERT, so a failure here still reaches leave() and the client
        // context does not carry over into later tests.
        EXPECT_TRUE(loaded(*screen, kSavings));
    }
    FirmContext::leave();
    const auto own = open();
    EXPECT_TRUE(loaded(*own, kPettyCash));
}

TEST_F(RegisterBooks, AForeignAccountShowsBothCurrencies)
{
    backend->setAccountCurrency(kSavings, "USD");
    backend->setDayRate("USD", 1.25);
    // Built by hand because post() sets neither a currency nor an exchange rate.
    Journal j;
    j.kind = "journal";
    j.date = {2026, 1, 6};
    j.currency = "USD";
    j.exchangeRate = 1.5;
    // The lines are in home cents: 150.00 CAD at the journal's rate of 1.5 is 100.00 USD.
    j.lines = {{"Savings", 15000, 0, {}}, {"Sales", 0, 15000, {}}};
    ASSERT_TRUE(backend->ledger().post(j));
    // 1,234.00 at the day's 1.25 is 1,542.50.
    post({2026, 1, 8}, "journal", 0, {{"Savings", 0, 154250, {}}, {"Sales", 154250, 0, {}}});

    // Savings is not the default account, so it is stored as the remembered one to make the screen
    // open on it.
    kbtest::wait(kbtest::prefs().setInt(lastKey(), kSavings));
    const auto screen = open();
    ASSERT_TRUE(loaded(*screen, kSavings));
    QStringList labels;
    for (const RColumn& c : screen->table()->options().columns) {
        labels << c.label;
    }
    // mid(6) skips the six columns before the amounts.
    EXPECT_EQ(labels.mid(6), (QStringList{"Debit (USD)", "Credit (USD)", "Balance (USD)", "Amount (CAD)",
                                          "Balance (CAD)"}));
    ASSERT_EQ(screen->table()->options().rows.size(), 2);
    // The first row has a rate of its own, so it carries no "≈". The second was posted without a
    // currency and is converted at the day's rate, which makes it an estimate.
    EXPECT_EQ(cellText(*screen, 0, 6), "100.00");      // at the journal's own rate
    EXPECT_EQ(cellText(*screen, 1, 7), "≈ 1,234.00");  // at the rate of the day
    EXPECT_EQ(cellText(*screen, 1, 9), "-1,542.50");   // the home movement, asset-wise
    // The frame may shorten a long subtitle to fit; the whole text is the screen's.
    EXPECT_EQ(screen->subtitle(),
              "Bank · Balance USD -1,134.00 (CAD -1,392.50) on 15 Jan 2026 · opened USD 0.00 on 1 Jan "
              "2026 · 1 at the rate for the day");

    // Without a rate for the day the amount is unknown.
    backend->setDayRate("USD", 0);
    // The dates are the ones already shown; the call is there to read the register again now that
    // the rate is gone.
    screen->setPeriod({2026, 1, 1}, {2026, 1, 15});
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->loading && cellText(*screen, 1, 7) == "?"; }));
    // The second row is a credit, yet its debit cell shows "?" too instead of staying blank: with
    // no rate, neither side can be stated.
    EXPECT_EQ(cellText(*screen, 1, 6), "?");
    EXPECT_TRUE(screen->subtitle().endsWith("1 with no USD rate")) << screen->subtitle().toStdString();
}

TEST_F(RegisterBooks, AnOlderAnswerLandingLastIsDropped)
{
    const auto screen = open();
    ASSERT_TRUE(loaded(*screen, kChequing));
    // A minimal answer: the account id and a single row whose memo tells which of the two answers
    // the screen is showing.
    const auto answer = [](const QString& memo) {
        const QJsonObject row{{"id", 7000}, {"date", "2026-01-02"}, {"type", "journal"}, {"memo", memo}};
        return Answer::json(200, QJsonObject{{"success", 1},
                                             {"data", QJsonObject{{"account", QJsonObject{{"id", kChequing}}},
                                                                  {"rows", QJsonArray{row}}}}});
    };
    // The first period's answer is slow; the second period's comes at once.
    backend->script("accounting/register", {answer("first period").after(400), answer("second period")});
    // The two calls follow each other with no wait between them, so the second request goes out
    // while the first is still unanswered. The scripted answers are taken in request order, which
    // gives the slow one to the first period.
    screen->setPeriod({2026, 1, 1}, {2026, 1, 10});
    screen->setPeriod({2026, 1, 1}, {2026, 1, 12});
    // Both answered, the slow one last.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // Entry 0 is the read made on opening, 1 the slow read and 2 the quick one. A status of 0
        // means not answered yet, so the check below cannot run before the late answer has been
        // sent.
        const QList<books::Exchange> sent = backend->exchanges("accounting/register");
        return sent.size() == 3 && sent.at(1).status != 0 && sent.at(2).status != 0;
    }));
    // Lets the screen handle the late answer, so that a wrong overwrite would show in the cell
    // checked below.
    kbtest::processEvents();
    EXPECT_FALSE(screen->loading);
    EXPECT_EQ(cellText(*screen, 0, 5), "second period");
}

TEST_F(RegisterBooks, TicksClearWhenThePeriodChanges)
{
    const auto screen = open();
    ASSERT_TRUE(loaded(*screen, kChequing));
    // With nothing ticked there is nothing to reclassify, so the button starts disabled.
    EXPECT_FALSE(screen->reclassifyButton()->isEnabled());
    screen->setTicked(rowIdOf(manualJournal), true);
    screen->setTicked(rowIdOf(invoice), true);
    EXPECT_EQ(static_cast<RButton*>(screen->reclassifyButton())->label(), "Reclassify (2)");
    EXPECT_TRUE(screen->reclassifyButton()->isEnabled());
    EXPECT_EQ(cellText(*screen, 0, 0), "☑");

    // The new period leaves out the journal of 5 January but still holds the invoice of 7 January.
    // Both ticks must go all the same: the selection is cleared, not narrowed to the rows that
    // remain.
    screen->setPeriod({2026, 1, 6}, {2026, 1, 15});
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->loading; }));
    EXPECT_TRUE(screen->selected.isEmpty());
    EXPECT_EQ(static_cast<RButton*>(screen->reclassifyButton())->label(), "Reclassify ");
    EXPECT_FALSE(screen->reclassifyButton()->isEnabled());
}

TEST_F(RegisterBooks, TheDialogReclassifiesJournalAndDocumentRows)
{
    const auto screen = open();
    ASSERT_TRUE(loaded(*screen, kChequing));
    // The classes arrive apart from the register rows. Without them the dialog would have no class
    // tick, and classTick() below would be null.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->classes.isEmpty(); }));

    // A manual line and an invoice line: only class and job can change.
    screen->setTicked(rowIdOf(invoice), true);
    screen->setTicked(rowIdOf(manualJournal), true);
    // A QCoro task starts running at once, so the dialog appears while the flow is suspended on
    // it. The flow is awaited only after Apply is clicked; awaiting it here would block on a
    // dialog that nobody answers.
    auto flow = screen->_reclassify();
    _ReclassifyDialog* dialog = dialogTitled("Reclassify 2 entries");
    ASSERT_NE(dialog, nullptr);
    // One document row among the ticked ones takes the account choice away for the whole batch,
    // and the notice explains it.
    EXPECT_EQ(dialog->accountBox(), nullptr);
    ASSERT_NE(dialog->notice(), nullptr);
    dialog->classTick()->setChecked(true); // left on "No class"
    dialog->applyButton()->click();
    // Noted before the wait lets the flow finish, so the reload that follows the answer counts as
    // a new read.
    const int readsBefore = registerReads();
    kbtest::wait(std::move(flow));

    ASSERT_EQ(backend->reclassifications().size(), 1);
    const QJsonObject body = backend->reclassifications().last();
    // The row ids keep the order of ticking, invoice first, and not the order of the rows on
    // screen. The empty class_id clears the class, and the missing account_id and project_id leave
    // those two alone.
    EXPECT_EQ(body, (QJsonObject{{"row_ids", QJsonArray{rowIdOf(invoice), rowIdOf(manualJournal)}},
                                 {"class_id", ""}}));
    EXPECT_EQ(screen->lastToast(), "Reclassified 2 of 2 entries.");
    EXPECT_TRUE(screen->lastToastOk());
    EXPECT_EQ(snackText(), "Reclassified 2 of 2 entries.");
    EXPECT_GT(registerReads(), readsBefore);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->loading; }));
    EXPECT_TRUE(screen->selected.isEmpty());

    // The manual line alone can move to another account.
    screen->setTicked(rowIdOf(manualJournal), true);
    // The selection was cleared by the reload, so this second run covers just the one manual row
    // and the account choice is back.
    auto move = screen->_reclassify();
    dialog = dialogTitled("Reclassify 1 entry");
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->accountBox(), nullptr);
    const int savings = dialog->accountBox()->findText("Savings");
    // Index 0 is the "Leave the account alone" entry and -1 means not found, so a real account is
    // above 0.
    ASSERT_GT(savings, 0);
    dialog->accountBox()->setCurrentIndex(savings);
    dialog->applyButton()->click();
    kbtest::wait(std::move(move));
    EXPECT_EQ(backend->reclassifications().last().value("account_id").toInt(), kSavings);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->loading; }));
    // Three rows become two: the moved line now belongs to Savings and drops out of the chequing
    // register.
    EXPECT_EQ(screen->table()->options().rows.size(), 2);
    EXPECT_EQ(backend->ledger().journal(manualJournal)->lines.first().accountId, kSavings);
}

TEST_F(RegisterBooks, RefusedRowsAreReportedAndTheRegisterReloads)
{
    const auto screen = open();
    ASSERT_TRUE(loaded(*screen, kChequing));
    // Takes the place of the dialog and answers at once with a fixed choice, so the flow runs
    // through without any clicks.
    screen->setReclassifyAsk([](QWidget*, int, QJsonArray, QList<RetailClass>, QList<RetailProject>,
                                bool) -> QCoro::Task<std::optional<ReclassifyChoice>> {
        ReclassifyChoice c;
        c.accountId = kRent;
        co_return c;
    });

    // The stand-in's own refusal: an invoice's account follows the invoice.
    screen->setTicked(rowIdOf(invoice), true);
    kbtest::wait(screen->_reclassify());
    // The refusal names the entry by its journal id, and the count still covers the refused row: 0
    // of 1.
    EXPECT_EQ(screen->lastToast(), "Reclassified 0 of 1 entries.\n• JE-" + QString::number(invoice) +
                                       ": its account comes from the document.");
    // A message with reasons stays for 8 seconds, a plain one for 4, as at the end of this test.
    EXPECT_EQ(screen->lastToastSeconds(), 8);
    EXPECT_EQ(backend->ledger().journal(invoice)->lines.first().accountId, kChequing);

    // Five refusals: the message and the first three reasons (one of them not a map).
    const QJsonArray refused{QJsonObject{{"why", "one"}}, QJsonValue("two"), QJsonObject{{"why", "three"}},
                             QJsonObject{{"why", "four"}}, QJsonObject{{"why", "five"}}};
    backend->setAnswer("accounting/register/reclassify",
                       Answer::json(200, QJsonObject{{"success", 1},
                                                     {"msg", "Some were refused."},
                                                     {"data", QJsonObject{{"refused", refused}}}}));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->loading; }));
    screen->setTicked(rowIdOf(manualJournal), true);
    const int readsBefore = registerReads();
    kbtest::wait(screen->_reclassify());
    // The second entry is plain text with no "why" to read, so it leaves an empty line but still
    // uses up one of the three places. "four" and "five" are cut.
    EXPECT_EQ(screen->lastToast(), "Some were refused.\n• one\n\n• three");
    EXPECT_TRUE(screen->lastToastOk());
    EXPECT_EQ(screen->lastToastSeconds(), 8);
    // Refusals do not stop the reload, and it happens exactly once.
    EXPECT_EQ(registerReads(), readsBefore + 1);

    // Success without a message, nothing refused.
    backend->setAnswer("accounting/register/reclassify", Answer::json(200, QJsonObject{{"success", 1}}));
    screen->setTicked(rowIdOf(manualJournal), true);
    kbtest::wait(screen->_reclassify());
    EXPECT_EQ(screen->lastToast(), "Done.");
    EXPECT_EQ(screen->lastToastSeconds(), 4);
}

TEST_F(RegisterBooks, AFailedReclassifyKeepsTheTicksAndTheRows)
{
    const auto screen = open();
    ASSERT_TRUE(loaded(*screen, kChequing));
    screen->setReclassifyAsk([](QWidget*, int, QJsonArray, QList<RetailClass>, QList<RetailProject>,
                                bool) -> QCoro::Task<std::optional<ReclassifyChoice>> {
        ReclassifyChoice c;
        // Any one change will do here, since the scripted answers decide the outcome.
        c.clearProject = true;
        co_return c;
    });
    struct Case {
        Answer answer;
        QString shown;
    };
    // Failure is told by the body as well as by the HTTP status: the second case is a 200 with
    // success false. It has no msg, so the screen falls back on its own text.
    const QList<Case> cases{
        {Answer::json(422, QJsonObject{{"success", false}, {"msg", "The period is closed."}}),
         "The period is closed."},
        {Answer::json(200, QJsonObject{{"success", false}}), "The server refused the change."},
    };
    // Ticked once for both rounds: the second round has a row to send only because the first
    // failure kept the tick.
    screen->setTicked(rowIdOf(manualJournal), true);
    for (const Case& c : cases) {
        backend->setAnswer("accounting/register/reclassify", c.answer);
        const int readsBefore = registerReads();
        kbtest::wait(screen->_reclassify());
        EXPECT_EQ(screen->lastToast(), c.shown);
        EXPECT_FALSE(screen->lastToastOk());
        EXPECT_EQ(registerReads(), readsBefore);
        EXPECT_EQ(screen->selected, (QList<qint64>{rowIdOf(manualJournal)}));
    }
}

TEST_F(RegisterBooks, WithoutTheRightNothingIsAskedOrSent)
{
    signInAs(QStringLiteral("books@demo.test"));
    const auto screen = open();
    ASSERT_TRUE(loaded(*screen, kChequing));
    bool asked = false;
    // Stands where the dialog would be asked, so `asked` staying false shows that the permission
    // check comes before the dialog and not just before sending.
    screen->setReclassifyAsk([&asked](QWidget*, int, QJsonArray, QList<RetailClass>, QList<RetailProject>,
                                      bool) -> QCoro::Task<std::optional<ReclassifyChoice>> {
        asked = true;
        ReclassifyChoice c;
        c.accountId = kRent;
        co_return c;
    });
    screen->setTicked(rowIdOf(manualJournal), true);
    auto flow = screen->_reclassify();
    // The approval dialog offers a manager's approval; closing it refuses.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        // The label does not exist until the dialog is built, hence the null check inside the
        // wait.
        auto* title = window.findChild<QLabel*>("kb_permission_auth_title");
        return title && title->text() == "Approval Required";
    }));
    // Until the approval dialog is closed the flow stays suspended, and the wait below would have
    // nothing to end it.
    OverlayLayer::of(&window)->closeAll();
    kbtest::wait(std::move(flow));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(backend->reclassifications().isEmpty());
}

TEST_F(RegisterBooks, TheWorkspaceOpensTheRegisterForItsSubTab)
{
    // Declared before the workspace, which holds a pointer to it, so that it is destroyed after
    // it.
    RetailNavState nav;
    nav.go(RetailModule::accounting, QStringLiteral("registers"));
    RetailWorkspace workspace(&nav);
    workspace.build();
    EXPECT_NE(qobject_cast<RegisterScreen*>(workspace.content()), nullptr);
}

} // namespace
