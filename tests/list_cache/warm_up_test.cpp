/*
 * Runs the cache warm-ups, the ledger health reads and the fiscal month setting against a scripted
 * backend and a test clock, and judges them by the requests that arrived and by what is stored
 * afterwards. A warm-up skips entries that are still fresh, fetches the rest and stores them under
 * a name and a signature; when ledger views are among them, a health read that is due follows. The
 * work is asynchronous, so tests wait for the returned task or poll a condition before they check.
 * Cache, preferences and the API object are reached as shared state, which makes the order of
 * steps inside a test matter.
 */
#include "../retail/books_fixture.h"
#include "functions/common_functions.h"
#include "retail/accounting/ledger_health.h"
#include "retail/firm/firm_access.h"
#include "retail/services/books_warm_up.h"
#include "retail/services/list_cache.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

using books::Answer;
using namespace std::chrono_literals;

namespace {

// Tail of the signature under which the period views are stored, with the period from 1 to 15
// January 2026 in it. It has to stay equal to what the warm-up builds, since the lookups below
// pass it as it stands.
const QString kPeriodSig = QStringLiteral("|2026-01-01|2026-01-15|0|2000||none");

class WarmUpTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The restore has to finish before a test touches the cache. Persisting is asserted
        // because the first test reads the file that the cache writes.
        kbtest::wait(ListCache::restore());
        ASSERT_TRUE(ListCache::persisting());
    }

    // Counts from the last clearExchanges(), so a test with several phases clears first when it
    // wants to start again at zero.
    int requests(const QString& path) const
    {
        return static_cast<int>(backend->exchanges(path).size());
    }

    // The view appears in both parts of the lookup: balanceSheet is read as acct_main_balanceSheet
    // with the signature balanceSheet|2026-01-01 and so on. The result is empty when nothing was
    // cached.
    static std::optional<QJsonObject> statement(const QString& view)
    {
        return ListCache::getMap(QStringLiteral("acct_main_") + view, view + kPeriodSig);
    }

    // Answers carry their payload under "data"; the cache keeps only the inner object.
    static QJsonObject dataMap(const QJsonObject& data)
    {
        return QJsonObject{{QStringLiteral("data"), data}};
    }
};

} // namespace

TEST_F(WarmUpTest, ListsAreFetchedUnlessFreshAndARestoredEntryIsNotFresh)
{
    const QString invoiceSig = invoiceListSig();
    // An entry put during this run counts as fresh, so the warm-up asks for purchases only. Its
    // single empty object also serves as a marker: a later size of 5 shows that it was replaced.
    ListCache::put(QStringLiteral("invoices"), invoiceSig, QJsonArray{QJsonObject{}});
    kbtest::wait(warmUpListCaches());
    EXPECT_EQ(requests(QStringLiteral("sell")), 0);
    ASSERT_EQ(requests(QStringLiteral("purchases")), 1);
    const QUrlQuery purchaseQuery(backend->exchanges(QStringLiteral("purchases")).first().query);
    EXPECT_EQ(purchaseQuery.queryItemValue(QStringLiteral("per_page")), QStringLiteral("100"));
    EXPECT_EQ(purchaseQuery.queryItemValue(QStringLiteral("fields")), QStringLiteral("list"));
    EXPECT_EQ(ListCache::get(QStringLiteral("purchases"), purchaseListSig())->size(), 3);

    // The file outlives a sign-out and sign-in; what it gives back is fetched again.
    kbtest::clock().advance(3s);
    // The file is copied only after the cache has stopped writing, or the copy could be
    // incomplete.
    ASSERT_TRUE(kbtest::waitUntil([] { return !ListCache::writeBusy(); }));
    const QString file = QDir(ListCache::folder()).filePath(QStringLiteral("lc_1_5.json"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    f.close();
    // The bytes stay in memory across forget() and are written back, so restore() finds the same
    // file whatever forget() did to it.
    kbtest::wait(ListCache::forget());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    kbtest::wait(ListCache::restore());
    // A restored entry can be read at once, although it is not fresh and will be fetched again.
    ASSERT_TRUE(ListCache::get(QStringLiteral("invoices"), invoiceSig));
    backend->clearExchanges();

    kbtest::wait(warmUpListCaches());
    ASSERT_EQ(requests(QStringLiteral("sell")), 1);
    const QUrlQuery sellQuery(backend->exchanges(QStringLiteral("sell")).first().query);
    EXPECT_EQ(sellQuery.queryItemValue(QStringLiteral("fields")), QStringLiteral("list"));
    EXPECT_EQ(sellQuery.queryItemValue(QStringLiteral("order_by_date")), QStringLiteral("desc"));
    EXPECT_EQ(sellQuery.queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
    // Seven demo sales, one quotation and one suspended sale among them.
    EXPECT_EQ(ListCache::get(QStringLiteral("invoices"), invoiceSig)->size(), 5);
    EXPECT_TRUE(ListCache::isFresh(QStringLiteral("invoices"), invoiceSig));
}

TEST_F(WarmUpTest, BankingAloneRefreshesNoLedgerHealth)
{
    // A name that matches no job is passed over: the total of two requests below belongs to
    // banking alone.
    kbtest::wait(warmUpBooksCaches({QStringLiteral("banking"), QStringLiteral("unknown")}));
    EXPECT_EQ(requests(QStringLiteral("bank/accounts")), 1);
    EXPECT_EQ(requests(QStringLiteral("bank/feeds")), 1);
    EXPECT_EQ(requests(QStringLiteral("accounting/health")), 0);
    EXPECT_EQ(backend->exchanges().size(), 2);
    const auto banking = ListCache::getMap(QStringLiteral("banking"), QStringLiteral("banking"));
    ASSERT_TRUE(banking);
    EXPECT_EQ(banking->value(QStringLiteral("accounts")).toArray().size(), 2);
    EXPECT_EQ(banking->value(QStringLiteral("feeds")).toArray().size(), 1); // one disconnected
}

TEST_F(WarmUpTest, TwoLanesTheTrialBalanceWaitsForAStatementToEnd)
{
    backend->script(
        QStringLiteral("accounting/balance-sheet"),
        {Answer::json(200, dataMap({{QStringLiteral("fy_start_month"), 4}})).after(300)});
    // With delays of 300 and 200, profit and loss ends first while the balance sheet is still
    // open. The third request can then only come from the lane that was freed.
    backend->script(QStringLiteral("accounting/profit-loss"),
                    {Answer::json(200, dataMap({{QStringLiteral("net"), 5}})).after(200)});
    // At each answer: how many statement requests had arrived.
    QList<int> seenAtAnswers;
    QObject::connect(backend.get(), &books::BooksBackend::exchanged,
                     [&] { seenAtAnswers << static_cast<int>(backend->exchanges().size()); });
    kbtest::wait(warmUpBooksCaches({QStringLiteral("balance_sheet"), QStringLiteral("profit_loss"),
                                    QStringLiteral("trial_balance"), QStringLiteral("coa"),
                                    QStringLiteral("banking")}));

    const QList<books::Exchange> all = backend->exchanges();
    ASSERT_GE(all.size(), 2);
    // Compared as sets, because either of the two lanes may reach the backend first.
    EXPECT_EQ((QSet<QString>{all[0].path, all[1].path}),
              (QSet<QString>{QStringLiteral("accounting/balance-sheet"),
                             QStringLiteral("accounting/profit-loss")}));
    ASSERT_FALSE(seenAtAnswers.isEmpty());
    EXPECT_EQ(seenAtAnswers.first(), 2); // nothing more started before one ended
    EXPECT_EQ(all[2].path, QStringLiteral("accounting/trial-balance"));
    // The requested dates are the ones in kPeriodSig, so the answer is stored under the period it
    // covers.
    const QUrlQuery q(all[2].query);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("start_date")), QStringLiteral("2026-01-01"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("end_date")), QStringLiteral("2026-01-15"));
    // The ledger jobs share one health read, and it comes after all of them.
    EXPECT_EQ(requests(QStringLiteral("accounting/health")), 1);
    EXPECT_EQ(all.last().path, QStringLiteral("accounting/health"));

    for (const QString& view : {QStringLiteral("balanceSheet"), QStringLiteral("profitLoss"),
                                QStringLiteral("trialBalance")}) {
        EXPECT_TRUE(statement(view)) << view.toStdString();
    }
    EXPECT_EQ(ListCache::get(QStringLiteral("acct_main_chartOfAccounts"),
                             QStringLiteral("chartOfAccounts") + kPeriodSig)
                  ->size(),
              backend->ledger().accounts().size());
    EXPECT_TRUE(ListCache::getMap(QStringLiteral("banking"), QStringLiteral("banking")));
    // The month sent with the balance sheet is taken into use and also saved in the preferences.
    EXPECT_EQ(RetailApi::instance().fiscalYearStartMonth(), 4);
    EXPECT_EQ(kbtest::prefs().getInt(RetailApi::kFiscalYearStartKey), 4);

    // Everything is fresh now: a second warm-up asks only for the (not stale) health: nothing.
    backend->clearExchanges();
    kbtest::wait(warmUpBooksCaches({QStringLiteral("balance_sheet"), QStringLiteral("coa")}));
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

TEST_F(WarmUpTest, AStatementWithoutFiscalMonthIsCachedAndChangesNothing)
{
    backend->setAnswer(QStringLiteral("accounting/balance-sheet"),
                       Answer::json(200, dataMap({{QStringLiteral("assets"), 1}})));
    // 13 is no month, so it is ignored: the month in use stays 1 and no preference is written. The
    // statement that carried it is cached all the same.
    backend->setAnswer(QStringLiteral("accounting/profit-loss"),
                       Answer::json(200, dataMap({{QStringLiteral("fy_start_month"), 13}})));
    kbtest::wait(
        warmUpBooksCaches({QStringLiteral("balance_sheet"), QStringLiteral("profit_loss")}));
    EXPECT_EQ(statement(QStringLiteral("balanceSheet")),
              (QJsonObject{{QStringLiteral("assets"), 1}}));
    EXPECT_TRUE(statement(QStringLiteral("profitLoss")));
    EXPECT_EQ(RetailApi::instance().fiscalYearStartMonth(), 1);
    EXPECT_FALSE(kbtest::prefs().getInt(RetailApi::kFiscalYearStartKey));
}

TEST_F(WarmUpTest, AFailedStatementCachesNothingAndTheOtherJobsRun)
{
    backend->setAnswer(
        QStringLiteral("accounting/profit-loss"),
        Answer::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("boom")}}));
    kbtest::wait(warmUpBooksCaches({QStringLiteral("balance_sheet"), QStringLiteral("profit_loss"),
                                    QStringLiteral("trial_balance"), QStringLiteral("coa")}));
    // A failed job leaves no entry, yet it holds up neither the remaining jobs nor the health
    // read.
    EXPECT_FALSE(statement(QStringLiteral("profitLoss")));
    EXPECT_TRUE(statement(QStringLiteral("balanceSheet")));
    EXPECT_TRUE(statement(QStringLiteral("trialBalance")));
    EXPECT_EQ(requests(QStringLiteral("accounting/accounts")), 1);
    EXPECT_EQ(requests(QStringLiteral("accounting/health")), 1);
}

TEST_F(WarmUpTest, NothingIsCachedForTheOwnBooksWhileActingForAClient)
{
    // The delay keeps the request open long enough to switch to a client before its answer
    // arrives.
    backend->setAnswer(QStringLiteral("accounting/balance-sheet"),
                       Answer::json(200, dataMap({{QStringLiteral("assets"), 1}})).after(200));
    auto warming = warmUpBooksCaches({QStringLiteral("balance_sheet")});
    // The request must have arrived before the switch; otherwise this would only repeat the second
    // half of the test, where no request is sent.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return requests(QStringLiteral("accounting/balance-sheet")) == 1; }));
    FirmContext::enter(2);
    kbtest::wait(std::move(warming));
    // The answer came back after the switch and was dropped, so the context is checked again after
    // the wait and not just at the start.
    EXPECT_FALSE(statement(QStringLiteral("balanceSheet")));

    // Already acting: no request at all.
    backend->clearExchanges();
    kbtest::wait(warmUpBooksCaches({QStringLiteral("balance_sheet")}));
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

TEST_F(WarmUpTest, TheShellWarmsListsAtOnceAndTheBooks600MsLater)
{
    QObject shell;
    startShellWarmUps(&shell, true, {QStringLiteral("coa")});
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return ListCache::get(QStringLiteral("invoices"), invoiceListSig()) &&
               ListCache::get(QStringLiteral("purchases"), purchaseListSig());
    }));
    EXPECT_EQ(requests(QStringLiteral("accounting/accounts")), 0);
    // 599 ms and then 1 ms more pin the delay to exactly 600 ms. Events are processed in between
    // so that a timer due too early would show up in the count.
    kbtest::clock().advance(599ms);
    kbtest::processEvents();
    EXPECT_EQ(requests(QStringLiteral("accounting/accounts")), 0);
    kbtest::clock().advance(1ms);
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return requests(QStringLiteral("accounting/health")) == 1; }));
    EXPECT_EQ(requests(QStringLiteral("accounting/accounts")), 1);

    // The register edition, or a shell closed within the delay, warms no books.
    startShellWarmUps(&shell, false, {QStringLiteral("banking")});
    {
        // The object dies at the end of the block, before the clock moves, and its pending warm-up
        // must die with it.
        QObject closing;
        startShellWarmUps(&closing, true, {QStringLiteral("banking")});
    }
    kbtest::clock().advance(1s);
    // Anything those started would have reached the backend before this warm-up ends.
    kbtest::wait(warmUpBooksCaches({QStringLiteral("trial_balance")}));
    EXPECT_EQ(requests(QStringLiteral("accounting/trial-balance")), 1);
    EXPECT_EQ(requests(QStringLiteral("bank/accounts")), 0);
}

TEST_F(WarmUpTest, LedgerHealthIsReadWhenStaleOrForcedAndForgottenAtSignOut)
{
    int notified = 0;
    LedgerHealthService::subscribe([&notified] { ++notified; });
    kbtest::wait(LedgerHealthService::refresh());
    ASSERT_TRUE(LedgerHealthService::last());
    EXPECT_EQ(LedgerHealthService::checkedAtMs(), kbtest::clock().nowMs());

    // Each step's time counts from the step before. At 179 s the first read is still fresh; the
    // forced read happens at that same moment and restarts the age; 181 s later the answer is
    // stale. The limit therefore lies between 179 and 181 s, and subscribers are told once per
    // read, not per call.
    const struct {
        const char* name;
        std::chrono::milliseconds later;
        bool force;
        int requests;
    } steps[] = {{"fresh", 179s, false, 1}, {"forced", 0s, true, 2}, {"stale", 181s, false, 3}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        kbtest::clock().advance(step.later);
        kbtest::wait(LedgerHealthService::refresh(step.force));
        EXPECT_EQ(requests(QStringLiteral("accounting/health")), step.requests);
        EXPECT_EQ(notified, step.requests);
    }

    // A failed read keeps the last answer and its time.
    const std::optional<qint64> keptAt = LedgerHealthService::checkedAtMs();
    backend->setAnswer(
        QStringLiteral("accounting/health"),
        Answer::json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("down")}}));
    // Force is needed because the last answer has no age yet and a plain refresh would send
    // nothing.
    kbtest::wait(LedgerHealthService::refresh(true));
    EXPECT_TRUE(LedgerHealthService::last());
    EXPECT_EQ(LedgerHealthService::checkedAtMs(), keptAt);

    // Signing out drops both the answer and its time, so the next session starts without a health
    // state.
    kbtest::wait(CommonFunctions::logoutFunc(false));
    EXPECT_FALSE(LedgerHealthService::last());
    EXPECT_FALSE(LedgerHealthService::checkedAtMs());
}

TEST_F(WarmUpTest, ListAndChartReadsSendTheirOptions)
{
    RetailApi::ListQuery sorted;
    sorted.page = 2;
    sorted.filters = {{QStringLiteral("order_by"), QStringLiteral("total")}};
    const auto sales = kbtest::wait(api().invoices(3, sorted));
    ASSERT_TRUE(sales.ok());
    EXPECT_EQ(sales.data()->size(), 3);
    // Page and size come first in the query, then the filters, passed on under their own names.
    EXPECT_EQ(backend->exchanges(QStringLiteral("sell")).first().query,
              QStringLiteral("page=2&per_page=3&order_by=total"));

    RetailApi::AccountsQuery both;
    both.onlyActive = true;
    both.noBalances = true;
    const auto accounts = kbtest::wait(api().accountingAccounts(both));
    // The chart holds one inactive account.
    EXPECT_EQ(accounts.data()->size(), backend->ledger().accounts().size() - 1);
    const auto plain = kbtest::wait(api().accountingAccounts());
    EXPECT_TRUE(plain.ok());
    const QList<books::Exchange> reads = backend->exchanges(QStringLiteral("accounting/accounts"));
    ASSERT_EQ(reads.size(), 2);
    // A set flag is sent as 1 and an unset one is left out, so the plain call has an empty query.
    EXPECT_EQ(reads[0].query, QStringLiteral("only_active=1&no_balances=1"));
    EXPECT_EQ(reads[1].query, QString());
}

TEST(FiscalYearStartTest, OnlyAValidNewMonthIsKept)
{
    // In order: each case starts from the month the one before left in use.
    const struct {
        const char* name;
        QJsonValue month;
        int inUse;
        bool written;
    } cases[] = {{"zero", 0, 1, false},
                 {"thirteen", 13, 1, false},
                 {"fraction", 4.5, 1, false},
                 {"missing", QJsonValue(), 1, false},
                 {"word", QStringLiteral("April"), 1, false},
                 {"number", 4, 4, true},
                 {"text", QStringLiteral(" 7 "), 7, true},
                 {"same month", 7, 7, false}};
    // The first case needs the month in use to be 1. A fraction is refused instead of being cut to
    // 4, while text is trimmed and read as a number, so " 7 " gives 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the key each time lets has_value() tell whether this very case wrote it. In the
        // last case the key is gone while 7 is still in use, and nothing is written, so a new
        // month is compared with the one in use and not with the preference.
        kbtest::wait(kbtest::prefs().remove(RetailApi::kFiscalYearStartKey));
        kbtest::wait(RetailApi::instance().adoptFiscalYearStart(c.month));
        EXPECT_EQ(RetailApi::instance().fiscalYearStartMonth(), c.inUse);
        EXPECT_EQ(kbtest::prefs().getInt(RetailApi::kFiscalYearStartKey).has_value(), c.written);
    }
}
