/*
 * Fills the list cache with accounting answers before their screens ask. The shell's start
 * launches the list warm-up at once and, in the books edition, the books warm-up after a delay;
 * that one builds a job list which two lanes drain through a shared index. Statement, chart and
 * banking jobs skip an entry that is still fresh, and store an answer only if it succeeded and no
 * client's books are open by then.
 */
#include "retail/services/books_warm_up.h"

#include "diagnostics/safe_run.h"
#include "models/app_enums.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/accounting/ledger_health.h"
#include "retail/firm/firm_access.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_api.h"

#include <QDate>
#include <QPointer>

#include <memory>
#include <vector>

namespace {

enum class BooksWarmJob { BalanceSheet, ProfitLoss, TrialBalance, Chart, Banking, Health };

// Both lanes hold this through a shared_ptr, so the list and the index live until the last lane
// ends.
struct BooksWarmRun {
    std::vector<BooksWarmJob> jobs;
    std::size_t next = 0; // shared by both lanes
    QDate start;
    QDate end;
};

QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QCoro::Task<void> warmStatement(AccountingView view, QDate start, QDate end)
{
    const QString name = enumName(view);
    // The key names the view and the signature adds the period, so the same view over other dates
    // is a different signature under one key.
    const QString key = QStringLiteral("acct_main_") + name;
    const QString sig = accountingViewSig(name, start, end);
    if (ListCache::isFresh(key, sig)) {
        co_return;
    }
    const QString from = ymd(start);
    const QString to = ymd(end);
    RetailApi& api = RetailApi::instance();
    RetailResult<QJsonObject> r;
    if (view == AccountingView::balanceSheet) {
        r = co_await api.accountingBalanceSheet(from, to);
    } else if (view == AccountingView::profitLoss) {
        r = co_await api.accountingProfitLoss(from, to);
    } else {
        r = co_await api.accountingTrialBalance(from, to);
    }
    // An answer that arrives after entering a client's books belongs to the own books.
    if (!r.ok() || FirmContext::actingBusinessId()) {
        co_return;
    }
    const QJsonObject data = r.data().value_or(QJsonObject());
    // Only these two answers are read for a fiscal start month. It is adopted before the put, so a
    // cached statement never precedes the month it came with.
    if (view == AccountingView::balanceSheet || view == AccountingView::profitLoss) {
        const QJsonValue month = data.value(QStringLiteral("fy_start_month"));
        co_await api.adoptFiscalYearStart(month);
    }
    ListCache::put(key, sig, data);
}

QCoro::Task<void> warmChart(QDate start, QDate end)
{
    const QString name = enumName(AccountingView::chartOfAccounts);
    const QString key = QStringLiteral("acct_main_") + name;
    const QString sig = accountingViewSig(name, start, end);
    if (ListCache::isFresh(key, sig)) {
        co_return;
    }
    // The accounts request takes no dates; the period goes into the signature only.
    const RetailApi::AccountsQuery defaults;
    const RetailResult<QJsonArray> r = co_await RetailApi::instance().accountingAccounts(defaults);
    if (r.ok() && !FirmContext::actingBusinessId()) {
        ListCache::put(key, sig, r.data().value_or(QJsonArray()));
    }
}

QCoro::Task<void> warmBanking()
{
    // Banking has no period, so the key doubles as its signature.
    const QString key = QStringLiteral("banking");
    if (ListCache::isFresh(key, key)) {
        co_return;
    }
    RetailApi& api = RetailApi::instance();
    // QCoro tasks start when they are created, so both requests are under way before the first
    // await.
    auto accountsTask = api.bankAccounts();
    auto feedsTask = api.bankFeeds();
    const RetailResult<QJsonArray> accounts = co_await accountsTask;
    const RetailResult<QJsonArray> feeds = co_await feedsTask;
    if (!accounts.ok() || FirmContext::actingBusinessId()) {
        co_return;
    }
    // Only the accounts are required: failed feeds become an empty list and the accounts are still
    // cached.
    const QJsonArray live =
        feeds.ok() ? liveBankFeeds(feeds.data().value_or(QJsonArray())) : QJsonArray();
    const QJsonObject map{{QStringLiteral("accounts"), accounts.data().value_or(QJsonArray())},
                          {QStringLiteral("feeds"), live}};
    ListCache::put(key, key, map);
}

QCoro::Task<void> runBooksWarmJob(BooksWarmJob job, QDate start, QDate end)
{
    switch (job) {
    case BooksWarmJob::BalanceSheet:
        co_await warmStatement(AccountingView::balanceSheet, start, end);
        break;
    case BooksWarmJob::ProfitLoss:
        co_await warmStatement(AccountingView::profitLoss, start, end);
        break;
    case BooksWarmJob::TrialBalance:
        co_await warmStatement(AccountingView::trialBalance, start, end);
        break;
    case BooksWarmJob::Chart:
        co_await warmChart(start, end);
        break;
    case BooksWarmJob::Banking:
        co_await warmBanking();
        break;
    case BooksWarmJob::Health: {
        const bool force = false;
        co_await LedgerHealthService::refresh(force);
        break;
    }
    }
}

// Takes the next job not yet taken until none is left; a failed job does not stop the lane.
QCoro::Task<void> booksWarmLane(std::shared_ptr<BooksWarmRun> run)
{
    while (run->next < run->jobs.size()) {
        // The index moves on before anything suspends, so the other lane cannot take the same job.
        // There is no lock, which relies on both lanes running on one thread. With three jobs, one
        // lane takes 0, the other 1, and whichever finishes first takes 2.
        const BooksWarmJob job = run->jobs[run->next++];
        try {
            co_await runBooksWarmJob(job, run->start, run->end);
        } catch (...) {
            // A warm-up is only a head start; the screen fetches for itself when opened.
        }
    }
}

} // namespace

QCoro::Task<void> warmUpBooksCaches(QSet<QString> ids)
{
    if (ids.isEmpty() || FirmContext::actingBusinessId()) {
        co_return;
    }
    auto run = std::make_shared<BooksWarmRun>();
    const QDate today = platform::clock().now().date();
    // The period is the calendar year to date, and it is part of the signature the jobs store
    // under.
    run->start = QDate(today.year(), 1, 1);
    run->end = today;
    // A QSet has no order of its own, so this array decides which jobs go first.
    const std::pair<const char*, BooksWarmJob> order[] = {
        {"balance_sheet", BooksWarmJob::BalanceSheet},
        {"profit_loss", BooksWarmJob::ProfitLoss},
        {"trial_balance", BooksWarmJob::TrialBalance},
        {"coa", BooksWarmJob::Chart},
        {"banking", BooksWarmJob::Banking}};
    bool beyondBanking = false;
    for (const auto& [id, job] : order) {
        if (ids.contains(QString::fromLatin1(id))) {
            run->jobs.push_back(job);
            beyondBanking = beyondBanking || job != BooksWarmJob::Banking;
        }
    }
    // Banking alone does not bring in the health job: "banking" gives one job, while "coa" with
    // "banking" gives Chart, Banking, Health.
    if (beyondBanking) {
        run->jobs.push_back(BooksWarmJob::Health);
    }
    // Each lane already runs when its call returns, so the two overlap; awaiting both afterwards
    // means this ends only when every job is done.
    auto first = booksWarmLane(run);
    auto second = booksWarmLane(run);
    co_await first;
    co_await second;
}

QCoro::Task<void> warmUpOnShellOpen()
{
    co_await ListCache::restore();
    co_await warmUpListCaches();
}

QCoro::Task<void> warmUpBooksOnShellOpen(QSet<QString> ids)
{
    // The jobs test the cache for fresh entries, so the restore has to finish before they start.
    co_await ListCache::restore();
    co_await warmUpBooksCaches(std::move(ids));
}

void startShellWarmUps(QObject* shell, bool booksEdition, QSet<QString> visibleBooksIds)
{
    diagnostics::safeRun([] { return warmUpOnShellOpen(); });
    if (!booksEdition) {
        return;
    }
    platform::clock().singleShot(
        std::chrono::milliseconds(kBooksWarmUpDelayMs), shell, [ids = std::move(visibleBooksIds)] {
            // The ids are copied into the inner callable and again into the coroutine's by-value
            // parameter, so nothing points into the timer callback once it has returned.
            diagnostics::safeRun([ids] { return warmUpBooksOnShellOpen(ids); });
        });
}
