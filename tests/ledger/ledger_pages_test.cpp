// One account's ledger and the cash-flow statement, read from the books stand-in's postings
// through the program's own requests, and the two screens that show them.
#include "../retail/books_fixture.h"
#include "retail/accounting/account_ledger_page.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/cash_flow_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

using books::Answer;
using books::BooksBackend;
using books::Journal;
using books::JournalLine;

namespace {

// Matches the whole text. isVisibleTo(w) asks whether the label would show if w were shown, so it
// works on pages that a test builds but never shows, and it still passes over labels hidden inside
// w.
bool showsText(const QWidget* w, const QString& text)
{
    for (const QLabel* label : w->findChildren<QLabel*>()) {
        if (label->isVisibleTo(w) && label->text() == text) {
            return true;
        }
    }
    return false;
}

// Prefix form of showsText, for messages whose ending varies, such as a load failure followed by
// further text.
bool showsTextStarting(const QWidget* w, const QString& text)
{
    for (const QLabel* label : w->findChildren<QLabel*>()) {
        if (label->isVisibleTo(w) && label->text().startsWith(text)) {
            return true;
        }
    }
    return false;
}

// Posts journals to the backend's ledger and then reads them back through api() or a screen. The
// helpers below hold the postings and the period that several tests share, so changing an amount
// or a date in them shifts the figures those tests expect.
class LedgerPages : public retailtest::BooksTest {
protected:
    // The base set-up runs first. Waiting for the restore means it has finished before a test
    // builds a screen that may paint from cached data.
    void SetUp() override
    {
        BooksTest::SetUp();
        kbtest::wait(ListCache::restore());
    }

    // Each line is account, debit, credit, in cents: {chequing, 50000, 0, {}} debits 500.00.
    // ASSERT_TRUE leaves only this helper when a posting is refused; the failure is recorded, but
    // the calling test runs on.
    void post(const QDate& date, const QString& kind, QList<JournalLine> lines)
    {
        Journal j;
        j.kind = kind;
        j.date = date;
        j.memo = kind;
        j.lines = std::move(lines);
        ASSERT_TRUE(backend->ledger().post(j));
    }

    // Dereferences the lookup directly, so the name must be an account the ledger holds.
    int idOf(const QString& name) { return backend->ledger().accountNamed(name)->id; }

    // January 2026 on top of 1,000.00 put into the chequing account before it: a sale of
    // 500.00, rent 200.00, a laptop 300.00, a loan of 400.00 and stock of 100.00 on account.
    void january()
    {
        const QString chequing = QStringLiteral("Operating Chequing");
        // Dated the day before the period, so it counts as opening cash and not as a movement.
        post({2025, 12, 31}, "opening", {{chequing, 100000, 0, {}}, {"Opening Balance Equity", 0, 100000, {}}});
        // Net income comes from this sale and the rent: 500.00 - 200.00 = 300.00. Chequing ends at
        // 1,000 + 500 - 200 - 300 + 400 = 1,400.00.
        post({2026, 1, 3}, "journal", {{chequing, 50000, 0, {}}, {"Sales", 0, 50000, {}}});
        post({2026, 1, 5}, "journal", {{"Rent", 20000, 0, {}}, {chequing, 0, 20000, {}}});
        post({2026, 1, 7}, "journal", {{"Laptops", 30000, 0, {}}, {chequing, 0, 30000, {}}});
        post({2026, 1, 9}, "journal", {{chequing, 40000, 0, {}}, {"Equipment Loan", 0, 40000, {}}});
        // Touches no cash. Stock and payables both rise by 100.00, so their two operating lines
        // cancel.
        post({2026, 1, 11}, "journal", {{"Inventory", 10000, 0, {}}, {"Accounts Payable", 0, 10000, {}}});
    }

    // Uses the same dates as the period a new CashFlowStatementScreen starts with, so figures read
    // here and on the screen agree. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value; after a failed request the empty object makes the later
    // checks fail instead of crashing.
    QJsonObject cashFlow()
    {
        const auto r = kbtest::wait(api().accountingCashFlow("2026-01-01", "2026-01-15"));
        EXPECT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
        return r.data().value_or(QJsonObject());
    }

    // Screens are given a pointer to this. As a fixture member it outlives the screens, which are
    // locals of the test bodies.
    RetailNavState nav;
};

} // namespace

// Petty cash opens at 200.00 from the December journal, then runs +50 = 250, +20 = 270, -45 = 225.
// Each row carries an unsigned amount with its side in "type", so the credit of 45 lowers the
// balance.
TEST_F(LedgerPages, TheLedgerRunsFromTheOpeningBalanceOneRowPerJournal)
{
    const QString petty = QStringLiteral("Petty Cash");
    post({2025, 12, 20}, "journal", {{petty, 20000, 0, {}}, {"Operating Chequing", 0, 20000, {}}});
    post({2026, 1, 5}, "journal", {{petty, 5000, 0, {}}, {"Operating Chequing", 0, 5000, {}}});
    // One journal posting twice to the account is one row of its net.
    post({2026, 1, 7}, "journal", {{petty, 3000, 0, {}}, {petty, 0, 1000, {}}, {"Operating Chequing", 0, 2000, {}}});
    post({2026, 1, 9}, "journal", {{"Rent", 4500, 0, {}}, {petty, 0, 4500, {}}});
    // Falls after the end date. If it were counted, there would be a fourth row and the balance
    // would close at 324.00.
    post({2026, 2, 1}, "journal", {{petty, 9900, 0, {}}, {"Operating Chequing", 0, 9900, {}}});

    // The end date comes before the start date in this call; the query checks below pin which is
    // which.
    const auto r = kbtest::wait(api().accountingLedger(idOf(petty), "2026-01-31", "2026-01-01"));
    ASSERT_TRUE(r.ok()) << r.msg().value_or(QString()).toStdString();
    const QJsonObject data = *r.data();
    EXPECT_DOUBLE_EQ(data["opening_balance"].toDouble(), 200.0);
    EXPECT_DOUBLE_EQ(data["closing_balance"].toDouble(), 225.0);
    const QJsonArray rows = data["rows"].toArray();
    // Must be an ASSERT: the loop indexes the expected list by row number, and a fourth row would
    // read past its end.
    ASSERT_EQ(rows.size(), 3);
    struct Expected {
        const char* date;
        const char* type;
        double amount;
        double running;
    };
    // The second row is the net of its journal's two petty cash lines, 30.00 debit less 10.00
    // credit, hence a debit of 20.
    const QList<Expected> expected{{"2026-01-05", "debit", 50, 250},
                                   {"2026-01-07", "debit", 20, 270},
                                   {"2026-01-09", "credit", 45, 225}};
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows[i].toObject();
        EXPECT_EQ(row["operation_date"].toString(), QString::fromLatin1(expected[i].date));
        EXPECT_EQ(row["type"].toString(), QString::fromLatin1(expected[i].type));
        EXPECT_DOUBLE_EQ(row["amount"].toDouble(), expected[i].amount);
        EXPECT_DOUBLE_EQ(row["running_balance"].toDouble(), expected[i].running);
        // A manual journal opens as its journal.
        EXPECT_FALSE(ledgerRowTarget(row).transactionId);
        EXPECT_TRUE(ledgerRowTarget(row).mappingId);
    }
    // Reads the query of the last request made for this account. The grouping flag is sent
    // although the call above never mentions it.
    const QUrlQuery sent(backend->exchanges("accounting/ledger/" + QString::number(idOf(petty))).last().query);
    EXPECT_EQ(sent.queryItemValue("group_receipts"), "1");
    EXPECT_EQ(sent.queryItemValue("start_date"), "2026-01-01");
    EXPECT_EQ(sent.queryItemValue("end_date"), "2026-01-31");

    // A credit-natural account runs in its own sign.
    const auto loan = kbtest::wait(api().accountingLedger(idOf("Equipment Loan"), "2026-01-31", "2026-01-01"));
    ASSERT_TRUE(loan.ok());
    EXPECT_DOUBLE_EQ(loan.data()->value("closing_balance").toDouble(), 0.0);
}

// The balance here is 200.00 - 45.00 = 155.00. That figure must be on the page after the first
// load and still be there after a refresh that fails.
TEST_F(LedgerPages, TheLedgerPageShowsTheFiguresAndKeepsThemThroughAFailedRefresh)
{
    const QString petty = QStringLiteral("Petty Cash");
    post({2025, 12, 20}, "journal", {{petty, 20000, 0, {}}, {"Operating Chequing", 0, 20000, {}}});
    post({2026, 1, 5}, "journal", {{"Rent", 4500, 0, {}}, {petty, 0, 4500, {}}});
    const int id = idOf(petty);
    const QString path = "accounting/ledger/" + QString::number(id);

    // The chart opens it for all dates: the label names only the end, the start is still sent.
    AccountLedgerPage page(id, petty, "1900-01-01", "2026-01-15", true);
    // Loading starts in the constructor, so the figures can be checked only after the wait below.
    EXPECT_TRUE(page.loading);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !page.loading; }));
    EXPECT_EQ(QUrlQuery(backend->exchanges(path).last().query).queryItemValue("start_date"), "1900-01-01");
    EXPECT_TRUE(showsText(&page, QStringLiteral("All dates to 2026-01-15")));
    // Nothing before 1900: both postings are movements.
    EXPECT_TRUE(showsText(&page, RetailFmt::money(0)));     // opening
    EXPECT_TRUE(showsText(&page, RetailFmt::money(155)));   // closing
    // An exact match on "2", so a longer label that merely contains the digit does not count.
    EXPECT_TRUE(showsText(&page, QStringLiteral("2")));     // movements
    EXPECT_FALSE(page.error);

    // A failed refresh shows the failure panel; the tiles keep the last answer.
    backend->setAnswer(path, Answer::json(500, QJsonObject{{"success", false}, {"msg", "down"}}));
    // Awaits the reload itself, so the failed answer has been handled before the checks run.
    kbtest::wait(page._load());
    ASSERT_TRUE(page.error);
    EXPECT_TRUE(showsText(&page, QStringLiteral("Could not load the ledger.")));
    EXPECT_TRUE(showsText(&page, RetailFmt::money(155)));
    // A failure must release the button too, or the user could not try again.
    EXPECT_TRUE(page.refreshButton()->isEnabled());
}

// Starts from net income of 300, takes off the 100 of stock bought and adds back the 100 still
// owed for it, so operating comes to 300. With -300 for the laptop and +400 from the loan, the net
// change is 400, the same as cash going from 1,000 to 1,400.
TEST_F(LedgerPages, TheCashFlowFollowsTheIndirectMethodAndTiesToTheCashAccounts)
{
    january();
    const QJsonObject cf = cashFlow();
    EXPECT_DOUBLE_EQ(cf["net_income"].toDouble(), 300);
    const auto section = [&](const char* key) { return cf[QLatin1String(key)].toObject(); };
    // Finds a line by its account name. A missing line gives NaN, which equals nothing, so the
    // check fails where a default of zero would report a misleading figure.
    const auto amountOf = [&](const char* key, const QString& name) {
        for (const QJsonValue& v : section(key)["lines"].toArray()) {
            if (v["name"].toString() == name) {
                return v["amount"].toDouble();
            }
        }
        return std::nan("");
    };
    EXPECT_DOUBLE_EQ(amountOf("operating", "Inventory"), -100);
    EXPECT_DOUBLE_EQ(amountOf("operating", "Accounts Payable"), 100);
    EXPECT_DOUBLE_EQ(amountOf("investing", "Laptops"), -300);
    EXPECT_DOUBLE_EQ(amountOf("financing", "Equipment Loan"), 400);
    EXPECT_DOUBLE_EQ(section("operating")["total"].toDouble(), 300);
    EXPECT_DOUBLE_EQ(section("investing")["total"].toDouble(), -300);
    EXPECT_DOUBLE_EQ(section("financing")["total"].toDouble(), 400);
    // Two routes to one number: the sum of the three sections, and the movement on the cash
    // accounts themselves. "ties" states that they agree.
    EXPECT_DOUBLE_EQ(cf["net_change"].toDouble(), 400);
    EXPECT_DOUBLE_EQ(cf["cash_movement"].toDouble(), 400);
    EXPECT_EQ(cf["ties"], QJsonValue(true));
    EXPECT_DOUBLE_EQ(cf["opening_cash"].toDouble(), 1000);
    EXPECT_DOUBLE_EQ(cf["closing_cash"].toDouble(), 1400);
    EXPECT_EQ(cf["vacuous"], QJsonValue(false));
    // Counts accounts marked as cash whether or not they moved; january() posts to just one of
    // them.
    EXPECT_EQ(cf["cash_accounts"].toInt(), 5);

    // An unbalanced journal to cash breaks the proof by its size.
    Journal odd;
    // A single debit with no opposite side, which is why it goes in through postUnchecked. The
    // sections still come to 400.00 while cash moves by 412.34, and the difference is sections
    // less cash: -12.34.
    odd.kind = "legacy";
    odd.date = {2026, 1, 12};
    odd.lines = {{"Petty Cash", 1234, 0, {}}};
    backend->ledger().postUnchecked(odd);
    const QJsonObject broken = cashFlow();
    EXPECT_EQ(broken["ties"], QJsonValue(false));
    EXPECT_DOUBLE_EQ(broken["difference"].toDouble(), -12.34);

    // The switches: one location's note, and an older answer without the key.
    backend->setCashFlowTies(BooksBackend::CashFlowTies::null);
    // A null and an absent key are different answers, and the screen treats them differently. Qt
    // gives Undefined for an absent key, for which isNull() is false, so presence is checked
    // separately.
    EXPECT_TRUE(cashFlow().contains("ties"));
    EXPECT_TRUE(cashFlow()["ties"].isNull());
    backend->setCashFlowTies(BooksBackend::CashFlowTies::missing);
    EXPECT_FALSE(cashFlow().contains("ties"));
}

// The journals are the usual ones, but no account counts as cash any more, so the statement has
// nothing to follow.
TEST_F(LedgerPages, NoCashAccountMakesTheStatementVacuous)
{
    january();
    // Moves each account of sub-type 1 to sub-type 3. The loop variable is const, so the change
    // goes through a second lookup by id.
    for (const books::Account& a : backend->ledger().accounts()) {
        if (a.subTypeId == 1) {
            backend->ledger().account(a.id)->subTypeId = 3;
        }
    }
    const QJsonObject cf = cashFlow();
    EXPECT_EQ(cf["vacuous"], QJsonValue(true));
    EXPECT_EQ(cf["cash_accounts"].toInt(), 0);

    CashFlowStatementScreen screen(&nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen._loading; }));
    EXPECT_TRUE(showsText(&screen, QStringLiteral("No account is marked as cash")));
    // No banner at all: with no cash to compare against, the screen claims neither that the
    // statement ties nor that it fails.
    EXPECT_EQ(screen.frame()->findChild<AccountingProofBanner*>(), nullptr);
}

// One screen is reloaded under the three forms of "ties". True passes and null gives the amber
// note, but an absent key counts as a failed proof, so an answer that says nothing about tying is
// never shown as proven.
TEST_F(LedgerPages, TheCashFlowScreenStatesItsProofForEachAnswerOfTies)
{
    january();
    CashFlowStatementScreen screen(&nav);
    // The default period is set during construction, before any answer arrives.
    EXPECT_EQ(screen._start, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen._loading; }));
    EXPECT_TRUE(showsText(&screen, QStringLiteral("2026-01-01 → 2026-01-15 · indirect method")));
    EXPECT_TRUE(showsText(&screen, QStringLiteral("Statement of Cash Flows")));

    struct Case {
        BooksBackend::CashFlowTies ties;
        std::optional<bool> passed; // none: the amber note
    };
    for (const Case c : {Case{BooksBackend::CashFlowTies::computed, true},
                         Case{BooksBackend::CashFlowTies::null, std::nullopt},
                         Case{BooksBackend::CashFlowTies::missing, false}}) {
        backend->setCashFlowTies(c.ties);
        kbtest::wait(screen._load());
        // Looked up again after each load. The null case must find no banner even though the case
        // before it had one, which shows that the old proof does not linger.
        auto* proof = screen.frame()->findChild<AccountingProofBanner*>();
        if (!c.passed) {
            EXPECT_EQ(proof, nullptr);
            EXPECT_TRUE(showsText(&screen, QStringLiteral("This statement covers one location, so "
                                                          "it need not tie on its own. Difference: ") +
                                               RetailFmt::money(0) + QStringLiteral(".")));
            continue;
        }
        ASSERT_NE(proof, nullptr);
        EXPECT_EQ(proof->passed(), *c.passed);
        if (*c.passed) {
            EXPECT_TRUE(proof->textLabel()->text().contains(RetailFmt::money(400) +
                                                            ", which is exactly how much cash"));
        } else {
            // Both amounts read 400.00 because the books do tie here; only the key is gone. The
            // wording follows the key and not a comparison made by the screen.
            EXPECT_TRUE(proof->textLabel()->text().startsWith(
                "This statement does NOT tie — the sections come to " + RetailFmt::money(400) +
                " while cash and bank actually moved " + RetailFmt::money(400)));
        }
    }
    // The net change tile: 400.00 up, captioned "increase".
    EXPECT_TRUE(showsText(&screen, QStringLiteral("increase")));
}

// Follows a failed load twice: over cached figures it keeps them and marks them stale, and without
// cached figures it shows the error panel.
TEST_F(LedgerPages, AFailedRefreshOverTheCachedStatementShowsTheStaleBanner)
{
    january();
    {
        // Exists to fill the cache. It is destroyed at the end of the block, so the next screen
        // can take the figures from nowhere but the cache.
        CashFlowStatementScreen first(&nav);
        ASSERT_TRUE(kbtest::waitUntil([&] { return !first._loading; }));
    }
    backend->setAnswer("accounting/cash-flow", Answer::dropped());
    CashFlowStatementScreen screen(&nav);
    // Painted from the cache at once.
    EXPECT_FALSE(screen._loading);
    EXPECT_DOUBLE_EQ(screen._data["net_change"].toDouble(), 400);
    // The refresh still runs behind the cached figures. Its failure sets _stale and leaves _error
    // alone, so the statement stays on view under a banner.
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen._stale; }));
    EXPECT_FALSE(screen._error);
    auto* frame = qobject_cast<AccountingPage*>(screen.frame());
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->staleBanner(), nullptr);
    EXPECT_DOUBLE_EQ(screen._data["net_change"].toDouble(), 400);

    // With nothing cached for a new period, the failure is the error panel.
    screen.setPeriod({2025, 1, 1}, {2025, 6, 30});
    // Relies on setPeriod having set _loading before it returns; otherwise this wait would end at
    // once, ahead of the failure.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen._loading; }));
    EXPECT_TRUE(screen._error);
    EXPECT_TRUE(showsTextStarting(&screen, QStringLiteral("Could not load Statement of Cash Flows")));
}

// Calls the row handler with hand-made lines. An id may be a number or a string of digits, a
// missing name becomes "Account", and an id that is null or not a plain whole number opens
// nothing.
TEST_F(LedgerPages, ALineOpensItsAccountsLedgerOverTheStatementsPeriod)
{
    // The lines come from the table below, so no statement is needed.
    backend->setAnswer("accounting/cash-flow", Answer::dropped());
    CashFlowStatementScreen screen(&nav);
    struct Case {
        QJsonObject line;
        std::optional<qint64> opened;
        const char* title;
    };
    const QList<Case> cases{
        {{{"account_id", "17"}, {"name", "Owner's Draw"}}, 17, "Owner's Draw"},
        {{{"account_id", 17}}, 17, "Account"},
        {{{"account_id", QJsonValue()}, {"name", "x"}}, std::nullopt, ""},
        {{{"account_id", "17/../1"}, {"name", "x"}}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // Drops the page pushed by the previous case, so that the size check below sees this case
        // alone.
        nav.popAllDrill();
        screen._openAccount(c.line);
        if (!c.opened) {
            EXPECT_FALSE(nav.isDrilledIn());
            continue;
        }
        ASSERT_EQ(nav.drill().size(), 1);
        EXPECT_EQ(nav.drill().first().title(), QString::fromUtf8(c.title));
        // The drill entry builds a widget without a parent to own it, so the test holds it and
        // frees it at the end of each round.
        std::unique_ptr<QWidget> built(nav.drill().first().build());
        auto* page = qobject_cast<AccountLedgerPage*>(built.get());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->accountId, *c.opened);
        // The ledger takes over the statement's own period, and allDates stays false so that its
        // label gives both ends.
        EXPECT_EQ(page->startDate, "2026-01-01");
        EXPECT_EQ(page->endDate, "2026-01-15");
        EXPECT_FALSE(page->allDates);
    }
}
