/*
 * Drives the accounting screen against a scripted backend and checks what it shows, requests and
 * caches. A screen starts loading as soon as it is built, so a test that needs a certain answer or
 * cache entry sets it up first. The tests then run the event loop until the screen or the backend
 * reaches a given state, and read the screen's members, its labels and the cache. Cache entries
 * are found by a key for the view together with a signature that includes the period, so figures
 * of one period are not taken for another's. Ledgers open through the shared navigation state,
 * which holds the pages to build.
 */
#include "../retail/books_fixture.h"
#include "retail/accounting/account_ledger_page.h"
#include "retail/accounting/accounting_screen.h"
#include "retail/accounting/ledger_health.h"
#include "retail/nav/retail_nav.h"
#include "retail/services/list_cache.h"
#include "retail/widgets/r_period_picker.h"

#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

using books::Answer;

namespace {

const QString kTbPath = QStringLiteral("accounting/trial-balance");
const QString kTbKey = QStringLiteral("acct_main_trialBalance");
// The fake clock's today is 2026-01-15: the default period is this year to date.
const QString kDefaultTbSig = QStringLiteral("trialBalance|2026-01-01|2026-01-15|0|2000||none");

// The total doubles as a marker: each answer gets its own number, so a test can tell which one the
// screen shows or the cache holds.
QJsonObject trialBalance(double debit)
{
    return QJsonObject{{QStringLiteral("rows"), QJsonArray{}},
                       {QStringLiteral("total_debit"), debit},
                       {QStringLiteral("total_credit"), debit},
                       {QStringLiteral("balanced"), true}};
}

// Wraps the figures as the server sends them. The cache stores the inner data alone, so this
// wrapper belongs in backend answers and not in ListCache::put.
QJsonObject answerOf(const QJsonObject& data)
{
    return QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}};
}

bool showsText(const QWidget* w, const QString& text)
{
    for (const QLabel* label : w->findChildren<QLabel*>()) {
        // Visibility is asked relative to the given widget, so this works for a screen that was
        // never shown, while labels hidden inside it do not count.
        if (label->isVisibleTo(w) && label->text() == text) {
            return true;
        }
    }
    return false;
}

bool showsTextStarting(const QWidget* w, const QString& text)
{
    // Matches only the beginning, for messages that end with the name of the view.
    for (const QLabel* label : w->findChildren<QLabel*>()) {
        if (label->isVisibleTo(w) && label->text().startsWith(text)) {
            return true;
        }
    }
    return false;
}

// Compared with the whole text of a label, so a change of wording in the screen has to be made
// here too.
const QString kStale = QStringLiteral(
    "The refresh failed — these figures are from an earlier read. Check the connection and "
    "refresh before relying on them.");

class AccountingScreenTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The cache is restored before any screen exists. If it is not persisting, the failed
        // assertion ends the set-up and the test body does not run.
        kbtest::wait(ListCache::restore());
        ASSERT_TRUE(ListCache::persisting());
    }

    int requests(const QString& path) const
    {
        // A request counts as soon as the backend has it, even while its answer is still held
        // back.
        return static_cast<int>(backend->exchanges(path).size());
    }

    // Every request of that path answered or dropped.
    bool settled(const QString& path) const
    {
        // With no request at all this is true as well, so callers first wait until the request has
        // been made.
        for (const books::Exchange& e : backend->exchanges(path)) {
            if (e.closedAt == 0) {
                return false;
            }
        }
        return true;
    }

    // Belongs to the fixture, so it outlives the screens that tests create and that keep a pointer
    // to it.
    RetailNavState nav;
};

} // namespace

TEST_F(AccountingScreenTest, CachedFiguresStayUnderTheStaleBoxWhenTheRefreshFails)
{
    // Stored under the signature the screen will ask for, before the screen is built, so its first
    // paint can already use it.
    ListCache::put(kTbKey, kDefaultTbSig, trialBalance(640));
    backend->setAnswer(kTbPath, Answer::dropped());
    AccountingScreen screen(AccountingView::trialBalance, &nav);

    // Painted from the cache at once: no spinner, the cached totals, no box yet.
    EXPECT_FALSE(screen.loading);
    EXPECT_EQ(screen.data.value(QStringLiteral("total_debit")).toDouble(), 640);
    EXPECT_FALSE(showsText(&screen, kStale));

    // Waiting for loading to end would prove nothing, since cached figures mean it was never set.
    // The stale flag marks the failed refresh.
    ASSERT_TRUE(kbtest::waitUntil([&] { return screen.stale; }));
    EXPECT_FALSE(screen.loading);
    EXPECT_FALSE(screen.error);
    EXPECT_EQ(screen.data.value(QStringLiteral("total_debit")).toDouble(), 640);
    EXPECT_TRUE(showsText(&screen, kStale));
    EXPECT_FALSE(showsTextStarting(&screen, QStringLiteral("Could not load")));

    // A refresh that works takes the box away and caches the new figures.
    backend->setAnswer(kTbPath, Answer::json(200, answerOf(trialBalance(700))));
    // The load is awaited directly, so its answer has been dealt with when the checks run.
    kbtest::wait(screen._load());
    EXPECT_FALSE(screen.stale);
    EXPECT_FALSE(showsText(&screen, kStale));
    EXPECT_EQ(ListCache::getMap(kTbKey, kDefaultTbSig)->value(QStringLiteral("total_debit")).toDouble(), 700);
}

TEST_F(AccountingScreenTest, WithoutACacheAFailureShowsTheErrorPanelAndTryAgainLoads)
{
    backend->setAnswer(kTbPath, Answer::dropped());
    AccountingScreen screen(AccountingView::trialBalance, &nav);
    EXPECT_TRUE(screen.loading);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading; }));

    // Must hold before the next line reads the text inside the optional.
    ASSERT_TRUE(screen.error);
    EXPECT_TRUE(screen.error->startsWith(QStringLiteral("Exception: Network error: "))) << screen.error->toStdString();
    EXPECT_FALSE(screen.stale);
    EXPECT_TRUE(showsText(&screen, QStringLiteral("Could not load Trial Balance.")));
    EXPECT_TRUE(showsText(&screen, *screen.error));
    EXPECT_FALSE(showsText(&screen, kStale));
    // A failed read leaves no entry behind, so the next screen does not paint from one.
    EXPECT_FALSE(ListCache::getMap(kTbKey, kDefaultTbSig));

    backend->setAnswer(kTbPath, Answer::json(200, answerOf(trialBalance(90))));
    // Counted just before the click, so the check measures the retry alone.
    const int before = requests(kTbPath);
    auto* retry = screen.findChild<QPushButton*>(QStringLiteral("ledgerRetry"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    // Both conditions are needed: loading is already false after the failure, so on its own it
    // could let the wait end before the retry has done anything.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading && !screen.error; }));
    EXPECT_EQ(requests(kTbPath), before + 1);
    EXPECT_EQ(screen.data.value(QStringLiteral("total_debit")).toDouble(), 90);
    EXPECT_FALSE(showsTextStarting(&screen, QStringLiteral("Could not load")));
}

TEST_F(AccountingScreenTest, AnOlderAnswerLandingLastIsNeitherShownNorCached)
{
    // The default period's answer is slow; the next period's comes at once.
    backend->script(kTbPath, {Answer::json(200, answerOf(trialBalance(111))).after(400),
                              Answer::json(200, answerOf(trialBalance(222)))});
    AccountingScreen screen(AccountingView::trialBalance, &nav);
    // The first request must reach the backend before the second is sent, so that it takes the
    // slow answer, 111, and the later period takes 222.
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests(kTbPath) == 1; }));

    // The period is set on the members directly, and the second load starts while the first is
    // still unanswered.
    screen._start = QDate(2025, 12, 1).startOfDay();
    screen._end = QDate(2025, 12, 31).startOfDay();
    kbtest::wait(screen._load());
    EXPECT_EQ(screen.data.value(QStringLiteral("total_debit")).toDouble(), 222);

    // Waits until the slow answer has really landed and its events have run; checked earlier, 222
    // would prove nothing.
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled(kTbPath); }));
    kbtest::processEvents();
    EXPECT_EQ(screen.data.value(QStringLiteral("total_debit")).toDouble(), 222);
    EXPECT_FALSE(screen.loading);
    // The late answer is dropped from the cache too, even under its own period's signature.
    EXPECT_FALSE(ListCache::getMap(kTbKey, kDefaultTbSig));
    const QString decemberSig = QStringLiteral("trialBalance|2025-12-01|2025-12-31|0|2000||none");
    ASSERT_TRUE(ListCache::getMap(kTbKey, decemberSig));
    EXPECT_EQ(ListCache::getMap(kTbKey, decemberSig)->value(QStringLiteral("total_debit")).toDouble(), 222);
    // The header states the period of the figures shown.
    EXPECT_EQ(screen.periodText()->text(), QStringLiteral("as at 2025-12-31"));
}

TEST_F(AccountingScreenTest, AnAnswerAfterTheScreenClosedChangesNothing)
{
    backend->setAnswer(kTbPath, Answer::json(200, answerOf(trialBalance(5))).after(200));
    // Made on the heap so that it can be destroyed while its request is still open.
    auto* screen = new AccountingScreen(AccountingView::trialBalance, &nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests(kTbPath) == 1; }));
    delete screen;
    // The backend has to finish with the request first, or the empty cache would only show that no
    // answer had come yet.
    ASSERT_TRUE(kbtest::waitUntil([&] { return settled(kTbPath); }));
    kbtest::processEvents();
    EXPECT_FALSE(ListCache::getMap(kTbKey, kDefaultTbSig));
}

TEST_F(AccountingScreenTest, TheChartLoadsAllAccountsAndCountsThemInTheHeader)
{
    AccountingScreen screen(AccountingView::chartOfAccounts, &nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading; }));
    ASSERT_FALSE(screen.error) << screen.error->toStdString();
    // Also guards the call to first() below, which needs at least one exchange.
    ASSERT_EQ(requests(QStringLiteral("accounting/accounts")), 1);
    // No query: inactive accounts and balances come too.
    EXPECT_TRUE(backend->exchanges(QStringLiteral("accounting/accounts")).first().query.isEmpty());
    EXPECT_FALSE(screen.accounts.isEmpty());
    EXPECT_EQ(screen.periodText()->text(), QString::number(screen.accounts.size()) + QStringLiteral(" accounts"));
    // The chart is cached as a list, read by get rather than getMap. Its signature carries the
    // period although this view offers no period button.
    EXPECT_EQ(ListCache::get(QStringLiteral("acct_main_chartOfAccounts"),
                             QStringLiteral("chartOfAccounts|2026-01-01|2026-01-15|0|2000||none"))
                  ->size(),
              screen.accounts.size());
    // The health banner heads the screen; the chart has no period button; the note follows.
    EXPECT_NE(screen.findChild<LedgerHealthBanner*>(), nullptr);
    EXPECT_EQ(screen.periodButton(), nullptr);
    EXPECT_TRUE(showsText(&screen, QStringLiteral("Figures are read straight from the ledger — nothing on this "
                                                  "screen changes them. What posts into it is set in "
                                                  "Accounting ▸ Setup.")));
}

TEST_F(AccountingScreenTest, AChangeOfViewKeepsThePeriodAndLoadsTheNewView)
{
    AccountingScreen screen(AccountingView::chartOfAccounts, &nav);
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen.loading; }));
    // Each of these differs from a new screen's state, so the checks after the change of view show
    // what was kept and what was reset.
    screen._start = QDate(2025, 1, 1).startOfDay();
    screen._end = QDate(2025, 12, 31).startOfDay();
    screen.includeInactive = true;
    screen.folded.insert(QStringLiteral("Income"));

    // setView starts the load by itself. The period and includeInactive survive it, while the
    // folded groups are emptied.
    screen.setView(AccountingView::trialBalance);
    ASSERT_TRUE(kbtest::waitUntil([&] { return requests(kTbPath) == 1 && !screen.loading; }));
    const QUrlQuery query(backend->exchanges(kTbPath).first().query);
    // The whole query is compared, so it also shows that includeInactive adds no parameter to the
    // trial balance.
    EXPECT_EQ(query.toString(), QStringLiteral("start_date=2025-01-01&end_date=2025-12-31"));
    EXPECT_TRUE(screen.includeInactive);
    EXPECT_TRUE(screen.folded.isEmpty());
    EXPECT_EQ(screen.periodText()->text(), QStringLiteral("as at 2025-12-31"));
}

TEST_F(AccountingScreenTest, PickingAPeriodReloadsForItAndResetsTheLedgerWindow)
{
    QWidget window;
    window.resize(1000, 700);
    // The window is the screen's parent and deletes it. The picker is later searched for among the
    // window's children.
    auto* screen = new AccountingScreen(AccountingView::trialBalance, &nav, &window);
    window.show();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !screen->loading; }));
    screen->glWindow = 3000;

    // The task stays suspended while the picker is open, so it is kept and awaited only after a
    // choice is made.
    auto picking = screen->_pickRange();
    kbtest::processEvents();
    auto* picker = window.findChild<RPeriodPickerDialog*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(showsText(picker, QStringLiteral("Reporting period")));
    QPushButton* lastMonth = nullptr;
    for (QPushButton* chip : picker->findChildren<QPushButton*>(QStringLiteral("rperiod-chip"))) {
        if (chip->text() == QStringLiteral("Last month")) {
            lastMonth = chip;
        }
    }
    ASSERT_NE(lastMonth, nullptr);
    // One click on the chip completes the choice; no further button is pressed.
    lastMonth->click();
    // Finishes after the reload as well, which is why the query can be read without another wait.
    kbtest::wait(std::move(picking));

    // Counted from 2026-01-15, last month crosses into the year before: 1 to 31 December 2025.
    EXPECT_EQ(screen->_start.date(), QDate(2025, 12, 1));
    EXPECT_EQ(screen->_end.date(), QDate(2025, 12, 31));
    EXPECT_EQ(screen->glWindow, 2000);
    // Takes the last exchange, because the first belongs to the load the screen made when it was
    // built.
    const QUrlQuery query(backend->exchanges(kTbPath).last().query);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("start_date")), QStringLiteral("2025-12-01"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("end_date")), QStringLiteral("2025-12-31"));
}

TEST_F(AccountingScreenTest, OpeningALedgerPushesTheAccountPageForTheViewsPeriod)
{
    struct Case {
        AccountingView view;
        QJsonValue id;
        std::optional<qint64> opened;
        const char* start;
        const char* end;
        bool allDates;
    };
    // An id may be a whole number or text holding one, so "12" opens account 12, while "abc", 7.5
    // and null open nothing. The chart asks for all dates, from 1900-01-01 to the fake today; the
    // trial balance passes on its own period.
    const QList<Case> cases{
        {AccountingView::chartOfAccounts, QJsonValue(QStringLiteral("12")), 12, "1900-01-01", "2026-01-15", true},
        {AccountingView::trialBalance, QJsonValue(7), 7, "2026-01-01", "2026-01-15", false},
        {AccountingView::trialBalance, QJsonValue(QStringLiteral("abc")), std::nullopt, "", "", false},
        {AccountingView::trialBalance, QJsonValue(7.5), std::nullopt, "", "", false},
        {AccountingView::trialBalance, QJsonValue(), std::nullopt, "", "", false},
    };
    for (const Case& c : cases) {
        // Removes the page a previous case pushed, so the checks below speak only of this one.
        nav.popAllDrill();
        AccountingScreen screen(c.view, &nav);
        screen._openLedger(c.id, QStringLiteral("Cash on hand"));
        if (!c.opened) {
            EXPECT_FALSE(nav.isDrilledIn()) << c.id.toVariant().toString().toStdString();
            continue;
        }
        ASSERT_EQ(nav.drill().size(), 1);
        EXPECT_EQ(nav.drill().first().title(), QStringLiteral("Cash on hand"));
        // The navigation holds a builder, not a widget. The page built here has no parent, so the
        // test must own and delete it.
        std::unique_ptr<QWidget> built(nav.drill().first().build());
        // Gives null for a page of another class, which the next check catches before the members
        // are read.
        auto* page = qobject_cast<AccountLedgerPage*>(built.get());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->accountId, *c.opened);
        EXPECT_EQ(page->accountName, QStringLiteral("Cash on hand"));
        EXPECT_EQ(page->startDate, QString::fromLatin1(c.start));
        EXPECT_EQ(page->endDate, QString::fromLatin1(c.end));
        EXPECT_EQ(page->allDates, c.allDates);
    }
}
