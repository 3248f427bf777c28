/*
 * Exercises MasterDataCompleteness, which counts contacts, products and variations here and on the
 * server and downloads what is short, against a test backend whose paging can be bent. The fixture
 * gives the checker a store whose counts can be made to fail, a delay that records its length and
 * returns at once, and a fetch that calls a hook before the real request. Tests start work through
 * checkNow, nudge, start, pullNewest or reconcile, then read the recorded exchanges, the local
 * tables, the saved sync state, the log and the test clock. Since retry timers sit on that clock,
 * minutes of waiting pass by advancing it.
 */
#include "services/master_data_completeness.h"
#include "services/terminal_identity.h"
#include "sync_fixture.h"

#include <QUrlQuery>

namespace {

using books::PagingSwitch;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Reads as the till's store does, except that the local counts fail while `failCounts` is set.
class SwitchableStore final : public CompletenessStore {
public:
    bool failCounts = false;
    QCoro::Task<DbResult<DbRows>> rows(QString statement, QVariantList values) override
    {
        // Statements without COUNT(DISTINCT still reach the real store, so a pass can fail at its
        // count while its other reads and writes keep working.
        if (failCounts && statement.contains(QStringLiteral("COUNT(DISTINCT"))) {
            DbResult<DbRows> r;
            r.error = QStringLiteral("disk I/O error");
            co_return r;
        }
        const DbResult<DbRows> r = co_await m_real.rows(statement, values);
        co_return r;
    }
    QCoro::Task<DbResult<DbNothing>> exec(QString statement, QVariantList values) override
    {
        const DbResult<DbNothing> r = co_await m_real.exec(statement, values);
        co_return r;
    }
    QCoro::Task<DbResult<int>> batch(QList<DbStatement> statements) override
    {
        const DbResult<int> r = co_await m_real.batch(statements);
        co_return r;
    }

private:
    LocalDbCompletenessStore m_real;
};

// Owns the checker and the objects it shares with a test: store, recorded waits and fetch hook are
// held by shared pointer, so a test can change or read them while the checker is in use. The table
// specs are handed over when the checker is built, so changing them calls for makeChecker() again.
class Completeness : public synctest::Download {
protected:
    void SetUp() override
    {
        Download::SetUp();
        makeChecker();
    }

    // Replaces any earlier checker, and with it the statuses it held in memory; what was saved in
    // the store stays.
    void makeChecker()
    {
        MasterDataCompleteness::Collaborators c = MasterDataCompleteness::defaults();
        c.store = store;
        c.specs = specs;
        // Records the wait and finishes without suspending, so back-off between tries costs no
        // real time and its lengths can be asserted.
        c.delay = [waits = waits](milliseconds ms) -> QCoro::Task<void> {
            waits->append(ms);
            co_return;
        };
        // The pointer is captured, not the function it points to, so a hook assigned to *onFetch
        // after the checker was built still takes effect.
        auto fetched = onFetch;
        c.fetch = [fetched](QString path, qint64 page, int size) -> QCoro::Task<MasterFetch> {
            // The hook runs before the request and even when no request can be sent, so it sees
            // tries that the backend never records. An empty hook is skipped, as calling an empty
            // std::function throws.
            if (*fetched) {
                (*fetched)(path, page, size);
            }
            const MasterFetch f = co_await MasterDataCompleteness::fetchPage(path, page, size);
            co_return f;
        };
        checker = std::make_unique<MasterDataCompleteness>(c);
    }
    void TearDown() override { checker.reset(); }

    // Small pages, so that a few rows make many pages.
    void useSmallContactPages(int size)
    {
        // The contacts spec is the first in the list; the other tables keep their own page sizes.
        specs[0].pageSize = size;
        makeChecker();
    }

    // Runs one pass to its end, pumping events meanwhile. True means the tables ended whole; a
    // failed or abandoned pass gives false.
    bool check() { return kbtest::wait(checker->checkNow()); }

    // The pages of `path` asked for with the table's page size (the one-row probes left out).
    QList<int> pagesAsked(const QString& path) const
    {
        // Pages stay in the order they were sent and repeats are kept, so a page tried three times
        // appears three times.
        QList<int> out;
        for (const books::Exchange& e : backend.exchanges(path)) {
            const QUrlQuery q(e.query);
            if (q.queryItemValue("per_page") != "1") {
                out.append(q.queryItemValue("page").toInt());
            }
        }
        return out;
    }

    // ASSERT_TRUE needs a void function and returns from this helper alone: after a failed
    // statement the calling test is marked failed but runs on.
    static void sql(const QString& statement)
    {
        LocalDB db;
        ASSERT_TRUE(kbtest::wait(db.updateTable(statement)).ok()) << statement.toStdString();
    }

    std::shared_ptr<SwitchableStore> store = std::make_shared<SwitchableStore>();
    QList<MasterTableSpec> specs = MasterTableSpec::all();
    std::shared_ptr<QList<milliseconds>> waits = std::make_shared<QList<milliseconds>>();
    std::shared_ptr<std::function<void(QString, qint64, int)>> onFetch =
        std::make_shared<std::function<void(QString, qint64, int)>>();
    std::unique_ptr<MasterDataCompleteness> checker;
};

TEST_F(Completeness, AFirstPassDownloadsAllThreeWholeWithThePartsHeaders)
{
    // At 400 rows a page, 500 contacts fill page 1 and leave 100 for page 2, so exactly two pages
    // are expected.
    backend.catalogue().growContacts(500);
    EXPECT_TRUE(check());
    for (const MasterTableStatus& s : checker->statuses()) {
        EXPECT_EQ(s.complete, true);
        EXPECT_FALSE(s.downloading);
        EXPECT_EQ(s.local, s.server.value_or(-1));
    }
    EXPECT_EQ(count("contacts"), 500);
    EXPECT_EQ(pagesAsked("contactapi"), (QList<int>{1, 2}));
    const books::Exchange e = backend.exchanges("contactapi").last();
    EXPECT_EQ(e.query, "order_by=contacts.id&direction=asc&per_page=400&page=2");
    EXPECT_EQ(e.header("Authorization").value_or(""), synctest::kToken.toUtf8());
    EXPECT_EQ(e.header("Accept").value_or(""), "application/json");
    EXPECT_EQ(e.header("Content-Type").value_or(""), "application/json");
    EXPECT_TRUE(kbtest::logged("[Completeness] contacts: complete — 500 of 500"));
    // Read from the store rather than the checker, which shows that the whole marks for business 1
    // were saved.
    const QSet<QString> whole = kbtest::wait(MasterSyncState::completeTables(*store, 1));
    EXPECT_EQ(whole, (QSet<QString>{"contacts", "products", "variations"}));
    // Whole: no retry waits, and the next pass only counts.
    EXPECT_EQ(kbtest::clock().pendingCount(), 0);
    backend.clearExchanges();
    EXPECT_TRUE(check());
    EXPECT_TRUE(pagesAsked("contactapi").isEmpty());
    // The single exchange is the one-row probe that asks for the server's total.
    EXPECT_EQ(backend.exchanges("contactapi").size(), 1);
}

TEST_F(Completeness, WithoutATokenNothingIsSentAndTheTablesStayIncomplete)
{
    kbtest::wait(SecureAuthHelper::clearToken());
    EXPECT_FALSE(check());
    EXPECT_TRUE(backend.exchanges().isEmpty());
    const MasterTableStatus s = checker->status(MasterTable::contacts);
    EXPECT_EQ(s.complete, false);
    EXPECT_EQ(s.failures, 1);
    EXPECT_EQ(s.lastError.value_or(""), "the server could not be reached to count");
    // Three tries per probe, waiting 2 s and then 4 s.
    EXPECT_EQ(waits->mid(0, 2), (QList<milliseconds>{seconds(2), seconds(4)}));
    // Two waits for each of the three tables' probes make six.
    EXPECT_EQ(waits->size(), 6);
    EXPECT_EQ(checker->headline()->table, MasterTable::contacts);
}

TEST_F(Completeness, MoreRowsHereThanOnTheServerIsWholeWithoutADownload)
{
    backend.catalogue().growContacts(1234);
    ASSERT_TRUE(check());
    // Without the saved marks the next pass has to judge by the counts, 1234 here against 1200 on
    // the server.
    sql("DELETE FROM sync_state");
    backend.catalogue().setPaging("contactapi", PagingSwitch{.total = 1200});
    backend.clearExchanges();
    EXPECT_TRUE(check());
    EXPECT_TRUE(pagesAsked("contactapi").isEmpty());
    EXPECT_TRUE(kbtest::logged("[Completeness] contacts: 1234 here, 1200 on the server — already "
                               "whole, marked without downloading"));
    const MasterTableStatus s = checker->status(MasterTable::contacts);
    EXPECT_EQ(s.server, 1200);
    // The local figure is capped at the server's total, so 1234 rows here never read as more than
    // all.
    EXPECT_EQ(s.progress(), "1,200 of 1,200");
}

// The demo's grown catalogue: the café's items stay, made-up ones follow, and the next pass
// finds the copy short and downloads the rest.
TEST_F(Completeness, ACatalogueThatGrowsAfterTheFirstDownloadIsDownloadedWhole)
{
    ASSERT_TRUE(check());
    const qint64 cafe = count("products");
    const QString firstName =
        rows("SELECT name FROM products WHERE id = 1").value(0).value("name").toString();
    backend.catalogue().growProducts(600);
    EXPECT_TRUE(check());
    EXPECT_EQ(count("products"), 600);
    // Each made-up product brings two variations: if the café had 20 products, the 580 new ones
    // would add 1160 rows.
    EXPECT_EQ(count("variations WHERE product_id > " + QString::number(cafe)), 2 * (600 - cafe));
    EXPECT_EQ(rows("SELECT name FROM products WHERE id = 1").value(0).value("name").toString(),
              firstName);
    EXPECT_EQ(checker->status(MasterTable::products).progress(), "600 of 600");
}

TEST_F(Completeness, AFailedPageIsWhereTheNextPassResumes)
{
    useSmallContactPages(10);
    backend.catalogue().growContacts(100);
    // The 100 contacts make ten pages; pages 1 to 6 store 60 rows before page 7 fails.
    backend.catalogue().setPaging("contactapi", PagingSwitch{.failingPage = 7});
    EXPECT_FALSE(check());
    EXPECT_TRUE(
        kbtest::logged("⛔ [Completeness] contacts: page 7 failed 3x — will resume there"));
    const MasterSyncState state = kbtest::wait(MasterSyncState::read(*store, "contacts", 1)).value;
    EXPECT_EQ(state.nextPage, 7);
    // Failures count passes, not tries: the page failed three times but the pass adds one.
    EXPECT_EQ(state.failures, 1);
    EXPECT_EQ(state.lastError.value_or(""), "page 7 could not be downloaded");
    EXPECT_EQ(checker->status(MasterTable::contacts).lastError.value_or(""),
              "page 7 could not be downloaded");
    EXPECT_FALSE(checker->status(MasterTable::contacts).downloading);

    backend.catalogue().clearPaging();
    backend.clearExchanges();
    EXPECT_TRUE(check());
    // Resuming at the saved page fetches the missing 40 rows without asking for pages 1 to 6
    // again.
    EXPECT_EQ(pagesAsked("contactapi"), (QList<int>{7, 8, 9, 10}));
    EXPECT_EQ(count("contacts"), 100);
}

TEST_F(Completeness, TheDownloadStopsAtTheLastPageOrAnEmptyOne)
{
    useSmallContactPages(10);
    backend.catalogue().growContacts(25);
    struct Case {
        const char* name;
        PagingSwitch paging;
        QList<int> pages;
    };
    // The 25 contacts fill pages of 10, 10 and 5. A stated last page of 2 ends the download
    // although page 3 has rows; a stated 99 does not prolong it, because page 4 comes back empty.
    const QList<Case> cases{{"last page 2 of 3", PagingSwitch{.lastPage = 2}, {1, 2}},
                            {"last page said 99", PagingSwitch{.lastPage = 99}, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows and saved state both go, so that the second case starts at page 1 and not from what
        // the first one left.
        sql("DELETE FROM contacts");
        sql("DELETE FROM sync_state");
        backend.catalogue().setPaging("contactapi", c.paging);
        backend.clearExchanges();
        check();
        EXPECT_EQ(pagesAsked("contactapi"), c.pages);
    }
}

TEST_F(Completeness, TheRetryWaitsGrowToTenMinutesAndRestartAfterAWholePass)
{
    backend.catalogue().growContacts(500);
    kbtest::wait(SecureAuthHelper::clearToken());
    check();
    QList<qint64> waited;
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(kbtest::clock().pendingCount(), 1);
        const milliseconds due = *kbtest::clock().untilNextDue();
        waited.append(due.count() / 1000);
        kbtest::clock().advance(due);
        // Advancing fires the due retry; waiting for a pending timer lets that pass fail and arm
        // the next one before its delay is read.
        ASSERT_TRUE(kbtest::waitUntil([] { return kbtest::clock().pendingCount() == 1; }));
    }
    // The delay doubles from 30 s until 480 s; the next doubling would be 960 s and is held at 600
    // s.
    EXPECT_EQ(waited, (QList<qint64>{30, 60, 120, 240, 480, 600, 600}));

    kbtest::wait(SecureAuthHelper::saveToken(synctest::kToken));
    kbtest::clock().advance(seconds(600));
    ASSERT_TRUE(kbtest::waitUntil([this] { return checker->allComplete(); }));
    EXPECT_EQ(kbtest::clock().pendingCount(), 0);
    // With three contacts left the copy is short again, and page 2 fails. The wait is then 30 s
    // and not 600 s, because the whole pass before it reset the growth.
    sql("DELETE FROM contacts WHERE id > 3");
    backend.catalogue().setPaging("contactapi", PagingSwitch{.failingPage = 2});
    EXPECT_FALSE(check());
    EXPECT_EQ(kbtest::clock().untilNextDue(), milliseconds(seconds(30)));
}

TEST_F(Completeness, TwoNudgesWithinThirtySecondsRunOnePass)
{
    kbtest::wait(SecureAuthHelper::clearToken());
    // Counted in the hook because nothing reaches the backend without a token. The hook refers to
    // this local, so no fetch may run once the test body has returned.
    int probes = 0;
    *onFetch = [&probes](QString path, qint64, int size) {
        if (path == "product" && size == 1) {
            ++probes;
        }
    };
    checker->nudge();
    checker->nudge();
    ASSERT_TRUE(kbtest::waitUntil([] { return kbtest::clock().pendingCount() == 1; }));
    checker->nudge();
    EXPECT_EQ(probes, 3); // one pass: three tries of one probe
    // At 29 s a nudge is still ignored; the 2 s below bring it to 31 s, past the limit, and a
    // second pass adds three more tries.
    kbtest::clock().block(seconds(29));
    checker->nudge();
    EXPECT_EQ(probes, 3);
    kbtest::clock().block(seconds(2));
    checker->nudge();
    EXPECT_TRUE(kbtest::waitUntil([&probes] { return probes == 6; }));
    EXPECT_TRUE(kbtest::waitUntil([] { return kbtest::clock().pendingCount() == 1; }));
}

TEST_F(Completeness, ASwitchOfBusinessMidDownloadStopsBeforeTheNextPage)
{
    useSmallContactPages(10);
    backend.catalogue().growContacts(50);
    *onFetch = [](QString path, qint64 page, int size) {
        // The size check leaves out the one-row probe. The switch happens just before page 2 is
        // requested, so that page still goes out, and pages 3 to 5 are never asked for.
        if (path.startsWith("contactapi") && size == 10 && page == 2) {
            kbtest::prefs().setInt(QStringLiteral("bid"), 2);
        }
    };
    EXPECT_FALSE(check());
    EXPECT_EQ(pagesAsked("contactapi"), (QList<int>{1, 2}));
    EXPECT_FALSE(checker->status(MasterTable::contacts).downloading);
    // The next operation forgets the first business's statuses.
    *onFetch = nullptr;
    kbtest::wait(SecureAuthHelper::clearToken());
    check();
    EXPECT_EQ(checker->businessId(), 2);
    EXPECT_EQ(checker->status(MasterTable::contacts).local, 0);
}

TEST_F(Completeness, NewestRowsOf801ContactsArePagesTwoAndThree)
{
    backend.catalogue().growContacts(801);
    checker->pullNewest({MasterTable::contacts});
    ASSERT_TRUE(kbtest::waitUntil([this] { return checker->allComplete(); }, seconds(20)));
    // 801 rows at 400 a page end with a single row on page 3, so page 2 is taken as well. The
    // first request is the probe whose total tells where the end lies; rows come in ascending id
    // order, which puts the newest last.
    const QList<books::Exchange> asked = backend.exchanges("contactapi");
    ASSERT_GE(asked.size(), 3);
    EXPECT_EQ(QUrlQuery(asked[0].query).queryItemValue("per_page"), "1");
    EXPECT_EQ(QUrlQuery(asked[1].query).queryItemValue("page"), "2");
    EXPECT_EQ(QUrlQuery(asked[2].query).queryItemValue("page"), "3");
}

TEST_F(Completeness, AClientTillStartsNothing)
{
    kbtest::wait(AppTypeDetector::instance().setAppType(AppTypeDetector::kClient));
    checker->start();
    // The log line shows that start() has reached its decision; without this wait the checks below
    // could pass before it had done anything.
    ASSERT_TRUE(kbtest::waitUntil([] {
        return kbtest::logged("[Completeness] client till — the server till keeps the data");
    }));
    EXPECT_EQ(kbtest::clock().pendingCount(), 0);
    EXPECT_TRUE(backend.exchanges().isEmpty());
}

TEST_F(Completeness, StartRunsAPassAndEveryTenMinutesAnother)
{
    checker->start();
    ASSERT_TRUE(kbtest::waitUntil([this] { return checker->allComplete(); }, seconds(20)));
    // The pending timer is the ten-minute one that start() sets; a whole pass run through
    // checkNow() alone leaves none.
    EXPECT_EQ(kbtest::clock().untilNextDue(), milliseconds(seconds(600)));
    backend.clearExchanges();
    kbtest::clock().advance(seconds(600));
    ASSERT_TRUE(kbtest::waitUntil([this] { return backend.exchanges("variation").size() == 1; }));
}

TEST_F(Completeness, AReconcileMarksWhatTheServerDroppedUnlessEditedHere)
{
    backend.catalogue().growContacts(500);
    ASSERT_TRUE(check());
    // Picks a row by its position in id order, so the test does not depend on how ids are
    // numbered.
    const auto idAt = [](int offset) {
        return int(rows("SELECT id FROM contacts ORDER BY id LIMIT 1 OFFSET " +
                        QString::number(offset))
                       .value(0)
                       .value("id")
                       .toLongLong());
    };
    // A live row may hold SQL NULL, an empty string or the text 'null' in deleted_at; anything
    // else counts as deleted.
    const auto deleted = [](int id) {
        return count("contacts WHERE id = " + QString::number(id) +
                     " AND deleted_at IS NOT NULL AND deleted_at NOT IN ('', 'null')") == 1;
    };
    const int dropped = idAt(200);
    const int editedHere = idAt(300);
    const int third = idAt(400);
    // The is_offline flag marks a row as edited here, which keeps the reconcile from marking it
    // though the server no longer lists it.
    sql("UPDATE contacts SET is_offline = 1 WHERE id = " + QString::number(editedHere));
    backend.catalogue().setPaging("contactapi", PagingSwitch{.droppedIds = {dropped, editedHere}});
    EXPECT_TRUE(kbtest::wait(checker->reconcile(MasterTable::contacts)));
    EXPECT_TRUE(deleted(dropped));
    EXPECT_FALSE(deleted(editedHere));
    EXPECT_TRUE(kbtest::logged("[Completeness] contacts: 1 deleted on the server, marked here"));

    // Pages that deliver fewer ids than the server's total mark nothing.
    backend.catalogue().setPaging(
        "contactapi", PagingSwitch{.total = 499, .droppedIds = {dropped, editedHere, third}});
    // Three dropped ids leave 497 of 500 against a stated total of 499, so the list is taken as
    // incomplete and `third` stays. The call still returns true.
    EXPECT_TRUE(kbtest::wait(checker->reconcile(MasterTable::contacts)));
    EXPECT_FALSE(deleted(third));
}

TEST_F(Completeness, AReconcileRemovesAProductTheServerDropped)
{
    ASSERT_TRUE(check());
    const qint64 before = count("products");
    const int id = int(
        rows("SELECT id FROM products ORDER BY id LIMIT 1 OFFSET 4").value(0).value("id").toLongLong());
    // A missing fifth product would convert to id 0 and make the checks below meaningless.
    ASSERT_GT(id, 0);
    backend.catalogue().setPaging("product", PagingSwitch{.droppedIds = {id}});
    EXPECT_TRUE(kbtest::wait(checker->reconcile(MasterTable::products)));
    // Products are removed outright, whereas a dropped contact keeps its row and gets a
    // deleted_at.
    EXPECT_EQ(count("products WHERE id = " + QString::number(id)), 0);
    EXPECT_EQ(count("products"), before - 1);
}

TEST_F(Completeness, AFailedReadFailsThePassAndRetriesNeverCountingZero)
{
    store->failCounts = true;
    EXPECT_FALSE(check());
    EXPECT_TRUE(kbtest::loggedContaining("[Completeness] pass failed: disk I/O error"));
    // The status stays unknown rather than false: a failed count says nothing about the table, and
    // reading it as zero would start a needless download.
    EXPECT_EQ(checker->status(MasterTable::contacts).complete, std::nullopt);
    EXPECT_TRUE(pagesAsked("contactapi").isEmpty());
    EXPECT_EQ(kbtest::clock().untilNextDue(), milliseconds(seconds(30)));
    EXPECT_FALSE(kbtest::wait(checker->reconcile(MasterTable::contacts)));
    EXPECT_TRUE(kbtest::loggedContaining("[Completeness] refresh of contacts failed: disk I/O"));
}

TEST(MasterTableStatus, ProgressAndHeadline)
{
    MasterTableStatus s;
    s.local = 1300;
    // With no server total known there is nothing to measure against, so the local count stands
    // alone and uncapped.
    EXPECT_EQ(s.progress(), "1,300 so far");
    s.server = 1200;
    EXPECT_EQ(s.progress(), "1,200 of 1,200");
    s.local = 1234567;
    s.server = 5000000;
    EXPECT_EQ(s.progress(), "1,234,567 of 5,000,000");
    // copyWith cannot clear a field.
    MasterTableStatus::Change c;
    // Only `failures` is set in the change, so the copy keeps the server total of 5000000.
    c.failures = 2;
    const MasterTableStatus t = s.copyWith(c);
    EXPECT_EQ(t.server, 5000000);
    EXPECT_EQ(t.failures, 2);
}

} // namespace
