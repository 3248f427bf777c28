#include "Local_db/local_db.h"
#include "books_backend/books_catalogue.h"
#include "books_fixture.h"
#include "retail/services/retail_selection.h"
#include "retail/services/retail_stock_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

using std::chrono::seconds;

const QString kStockPath = QStringLiteral("variation-locations-details-all");

void sql(const QString& statement)
{
    LocalDB db;
    ASSERT_TRUE(kbtest::wait(db.updateTable(statement)).ok()) << statement.toStdString();
}

// The stand-in's demo business (its café: 24 variations at locations 1 and 2), a service of the
// test's own on the production fetcher and local reader.
class LiveStock : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        service = std::make_unique<RetailStockService>(RetailStockService::defaults());
    }
    void TearDown() override
    {
        // The pointer state is static and would hold back polls in the next test. It is released
        // while the service still exists, and the service goes before the base class tears down.
        RetailSelection::pointerDown(false);
        service.reset();
        BooksTest::TearDown();
    }

    QList<books::Exchange> stockGets() const { return backend->exchanges(kStockPath); }
    // The `last_sync_time` a stock request sent; none when it sent none.
    static std::optional<QString> markSent(const books::Exchange& e)
    {
        const QUrlQuery q(e.query);
        if (!q.hasQueryItem(QStringLiteral("last_sync_time"))) {
            return std::nullopt;
        }
        return q.queryItemValue(QStringLiteral("last_sync_time"), QUrl::FullyDecoded);
    }
    // Waits until `count` stock requests were answered and the service took the last one in.
    bool pollsEnded(int count)
    {
        return kbtest::waitUntil([&] {
            const QList<books::Exchange> gets = stockGets();
            return gets.size() == count && gets.last().closedAt != 0 && !service->polling();
        });
    }

    std::unique_ptr<RetailStockService> service;
};

TEST_F(LiveStock, TwoListenersShareOneTimerThatStopsAtZero)
{
    QObject first;
    QObject second;
    int firstHeard = 0;
    service->addListener(&first, [&firstHeard] { ++firstHeard; });
    service->addListener(&second, {});
    service->addListener(&first, {}); // counted once
    EXPECT_EQ(service->listenerCount(), 2);
    ASSERT_TRUE(pollsEnded(1));
    EXPECT_EQ(markSent(stockGets().at(0)), std::nullopt); // the first poll is a full one
    EXPECT_TRUE(service->fullyLoaded());
    EXPECT_GE(firstHeard, 1);

    // Each advance of 25 seconds brings one timer poll, and its end is awaited before the clock
    // moves again, so that the polls stay apart.
    kbtest::clock().advance(seconds(25));
    ASSERT_TRUE(pollsEnded(2));
    EXPECT_EQ(markSent(stockGets().at(1)), books::Catalogue::kStockUpdatedAt);

    service->removeListener(&first);
    EXPECT_TRUE(service->timerRunning());
    kbtest::clock().advance(seconds(25));
    ASSERT_TRUE(pollsEnded(3));

    service->removeListener(&second);
    service->removeListener(&second); // never below zero
    EXPECT_EQ(service->listenerCount(), 0);
    EXPECT_FALSE(service->timerRunning());
    // A hundred seconds is four times the step that brought a poll above, and events are processed
    // so that a stray request would show; the count has to stay at 3.
    kbtest::clock().advance(seconds(100));
    QCoreApplication::processEvents();
    EXPECT_EQ(stockGets().size(), 3);

    // A new first listener starts again, with an ordinary poll now that there is a mark.
    {
        // The inner scope destroys the third listener without a removeListener call, which is what
        // the checks after it are about.
        QObject third;
        service->addListener(&third, {});
        ASSERT_TRUE(pollsEnded(4));
        EXPECT_TRUE(markSent(stockGets().at(3)).has_value());
    }
    EXPECT_EQ(service->listenerCount(), 0); // a destroyed listener is removed
    EXPECT_FALSE(service->timerRunning());
}

TEST_F(LiveStock, AFailedPollKeepsEveryRowAndFlagsThemStale)
{
    kbtest::wait(service->refresh(true));
    const QList<StockRow> before = service->rowsFor(5);
    ASSERT_EQ(before.size(), 2);
    const std::optional<QDateTime> refreshed = service->lastRefresh();
    ASSERT_TRUE(refreshed.has_value());

    backend->catalogue().setStockSwitch({500, 0});
    // Moving the clock makes the time of the failed poll differ from that of the good one, so an
    // unchanged lastRefresh() proves that a failure doesn't touch it.
    kbtest::clock().advance(seconds(3));
    kbtest::wait(service->refresh());
    EXPECT_TRUE(service->stale());
    EXPECT_EQ(service->lastError(), QStringLiteral("HTTP 500"));
    EXPECT_TRUE(kbtest::logged("[RETAIL_STOCK] poll failed (stale figures flagged): HTTP 500"));
    EXPECT_EQ(service->rowsFor(5), before);
    EXPECT_EQ(service->lastRefresh(), refreshed);

    backend->catalogue().setStockSwitch({});
    kbtest::wait(service->refresh());
    EXPECT_FALSE(service->stale());
    EXPECT_EQ(service->lastError(), std::nullopt);
    EXPECT_EQ(service->lastRefresh(), kbtest::clock().now());
}

TEST_F(LiveStock, AnOrdinaryPollReplacesOnlyTheChangedLocationAndSendsTheLargestMark)
{
    // This row gets a newer stamp than the demo rows, which makes the largest mark differ from
    // kStockUpdatedAt.
    backend->catalogue().setStock(5, 3, 4);
    kbtest::wait(service->refresh(true));
    EXPECT_EQ(service->qtyAt(5, 1), 25.0);
    EXPECT_EQ(service->qtyAt(5, 2), 15.0);
    EXPECT_EQ(service->qtyAt(5, 3), 4.0);

    const QString stamp = backend->catalogue().setStock(5, 2, 9.5);
    kbtest::wait(service->refresh());
    const QList<books::Exchange> gets = stockGets();
    ASSERT_EQ(gets.size(), 2);
    // The mark after the full poll is the newest row it brought: (5, 3).
    ASSERT_TRUE(markSent(gets.at(1)).has_value());
    // The stamps are compared as text. The mark has to lie after the demo rows' stamp and before
    // the one just given to (5, 2), which leaves the stamp of (5, 3).
    EXPECT_GT(*markSent(gets.at(1)), books::Catalogue::kStockUpdatedAt);
    EXPECT_LT(*markSent(gets.at(1)), stamp);
    EXPECT_EQ(service->qtyAt(5, 2), 9.5);
    // Rows are replaced by variation and location together: 9.5 lands at location 2, while 25 at
    // location 1 and 4 at location 3 stay.
    EXPECT_EQ(service->qtyAt(5, 1), 25.0);
    EXPECT_EQ(service->qtyAt(5, 3), 4.0);
    EXPECT_EQ(service->rowsFor(5).size(), 3);
    EXPECT_EQ(service->changeMark(), stamp);

    // Nothing changed since: the next poll sends the new mark and changes nothing.
    kbtest::wait(service->refresh());
    EXPECT_EQ(markSent(stockGets().last()), stamp);
    EXPECT_EQ(service->rowsFor(5).size(), 3);
    EXPECT_EQ(service->qtyAt(7, 1), 27.0);
}

TEST_F(LiveStock, ThePollCarriesTheSessionAndGoesOnlyToASafeAddress)
{
    kbtest::wait(service->refresh(true));
    ASSERT_EQ(stockGets().size(), 1);
    const books::Exchange e = stockGets().first();
    EXPECT_EQ(e.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(e.header("Authorization"), retailtest::kCredential.toUtf8());
    EXPECT_EQ(e.header("Content-Type"), std::nullopt);

    // An http address is refused with an error of its own. The poll counts as failed, so even a
    // full one leaves the earlier 25 in place.
    kbtest::wait(kbtest::prefs().setString(
        BooksServer::kBaseUrlKey, QStringLiteral("http://books.example.test/connector/api/")));
    kbtest::wait(service->refresh(true));
    EXPECT_TRUE(service->stale());
    EXPECT_EQ(service->lastError(), QStringLiteral("The books server address must use https"));
    EXPECT_EQ(service->qtyAt(5, 1), 25.0);
}

TEST_F(LiveStock, QuantitiesAreUnknownUntilAFullPollEnds)
{
    EXPECT_EQ(service->qtyAt(999, 1), std::nullopt);
    EXPECT_TRUE(service->rowsFor(999).isEmpty());
    kbtest::wait(service->refresh()); // ordinary, without a mark: rows, but no full answer yet
    EXPECT_EQ(service->qtyAt(5, 1), 25.0);
    EXPECT_EQ(service->qtyAt(999, 1), std::nullopt);
    kbtest::wait(service->refresh(true));
    // After a full answer a missing row means zero stock, both for the unknown variation 999 and
    // for location 9 of a known one. Before it, a missing row means unknown.
    EXPECT_EQ(service->qtyAt(999, 1), 0.0);
    EXPECT_EQ(service->qtyAt(5, 9), 0.0);
}

// Answers a full poll takes as "no rows": a success that leaves nothing.
TEST_F(LiveStock, AFullPollOfAnyOtherShapeLeavesNoRowsAndSucceeds)
{
    const QList<QByteArray> bodies{"[]", "{}", R"([{"result":{}}])", "[5]", R"([{"rows":[]}])"};
    for (const QByteArray& body : bodies) {
        backend->clearAnswer(kStockPath);
        // Each round starts empty and takes in the normal answer first, so that there are rows for
        // the odd body to clear.
        service->reset();
        kbtest::wait(service->refresh(true));
        ASSERT_FALSE(service->rowsFor(5).isEmpty());
        backend->setAnswer(kStockPath, books::Answer::text(200, body, "application/json"));
        kbtest::wait(service->refresh(true));
        EXPECT_TRUE(service->rowsFor(5).isEmpty()) << body.toStdString();
        EXPECT_TRUE(service->fullyLoaded()) << body.toStdString();
        EXPECT_FALSE(service->stale()) << body.toStdString();
    }
    // A body that is not JSON is a failure: the rows stay.
    backend->clearAnswer(kStockPath);
    kbtest::wait(service->refresh(true));
    // The status is still 200, so it is the unreadable body that makes the poll fail.
    backend->setAnswer(kStockPath, books::Answer::text(200, "<html>", "text/html"));
    kbtest::wait(service->refresh(true));
    EXPECT_TRUE(service->stale());
    EXPECT_FALSE(service->rowsFor(5).isEmpty());
}

TEST(StockRowTest, IdsAreReadFromTheirTextAndABadQuantityCountsZero)
{
    struct Case {
        const char* json;
        std::optional<StockRow> row;
    };
    // Ids may be numbers or text, with blanks trimmed, but a missing, null, fractional or
    // non-numeric id drops the row. A bad or missing quantity keeps the row with 0: n/a gives {5,
    // 2, 0}.
    const Case cases[] = {
        {R"({"variation_id": 5, "location_id": 2, "qty_available": "3.5000"})",
         StockRow{5, 2, 3.5}},
        {R"({"variation_id": "5", "location_id": " 2 ", "qty_available": 7})", StockRow{5, 2, 7}},
        {R"({"variation_id": 5, "location_id": 2, "qty_available": "n/a"})", StockRow{5, 2, 0}},
        {R"({"variation_id": 5, "location_id": 2})", StockRow{5, 2, 0}},
        {R"({"variation_id": 5, "qty_available": "1"})", std::nullopt},
        {R"({"variation_id": "five", "location_id": 2})", std::nullopt},
        {R"({"variation_id": 5.5, "location_id": 2})", std::nullopt},
        {R"({"variation_id": null, "location_id": 2})", std::nullopt},
    };
    for (const Case& c : cases) {
        const QJsonObject o = QJsonDocument::fromJson(c.json).object();
        EXPECT_EQ(StockRow::tryParse(o), c.row) << c.json;
    }
}

TEST_F(LiveStock, TheLocalSeedNeverOverwritesAPolledRowAndRunsOnce)
{
    sql("DELETE FROM variation_location_details");
    // The five rows are one that the poll also brings, one for a location it doesn't, one with an
    // id that is no number, one with a bad quantity, which counts 0, and one without a location,
    // which is dropped.
    sql("INSERT INTO variation_location_details (variation_id, location_id, qty_available) VALUES "
        "(5, 1, '100'), (5, 9, '7.25'), ('abc', 1, '3'), (900, 1, 'n/a'), (901, NULL, '1')");
    kbtest::wait(service->refresh(true));
    int heard = 0;
    // Connecting after the poll keeps that poll's own signals out of the count.
    QObject::connect(service.get(), &RetailStockService::changed, [&heard] { ++heard; });
    kbtest::wait(service->seedFromLocal());
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(service->qtyAt(5, 1), 25.0); // the backend's figure wins
    EXPECT_EQ(service->qtyAt(5, 9), 7.25);
    EXPECT_EQ(service->rowsFor(900), (QList<StockRow>{{900, 1, 0}}));
    EXPECT_EQ(service->rowsFor(901).size(), 0);

    // A second seed that read the table again would show 1 here; 7.25 and an unchanged signal
    // count prove that it did nothing.
    sql("UPDATE variation_location_details SET qty_available = '1' WHERE location_id = 9");
    kbtest::wait(service->seedFromLocal());
    EXPECT_EQ(service->qtyAt(5, 9), 7.25);
    EXPECT_EQ(heard, 1);
}

TEST_F(LiveStock, AFailingSeedIsLoggedAndLeavesTheServiceToThePolls)
{
    RetailStockService::Collaborators c = RetailStockService::defaults();
    // Only the local reader is replaced; the fetcher stays the production one, so the poll further
    // down works as usual.
    c.readLocal = []() -> QCoro::Task<DbResult<DbRows>> {
        co_return DbResult<DbRows>::failure(QStringLiteral("disk I/O error"));
    };
    service = std::make_unique<RetailStockService>(c);
    kbtest::wait(service->seedFromLocal());
    EXPECT_TRUE(kbtest::logged("[RETAIL_STOCK] local seed failed: disk I/O error"));
    kbtest::wait(service->refresh(true));
    EXPECT_EQ(service->qtyAt(5, 1), 25.0);
}

TEST_F(LiveStock, APollIsHeldWhileTextIsSelectedAndForgottenByAReset)
{
    RetailSelection::pointerDown(true);
    // While the pointer is down refresh() ends without sending a request, so the wait returns even
    // though the poll is merely held.
    kbtest::wait(service->refresh(true));
    kbtest::wait(service->refresh(true)); // replaces the one held
    EXPECT_TRUE(stockGets().isEmpty());
    RetailSelection::pointerDown(false);
    ASSERT_TRUE(pollsEnded(1));
    EXPECT_TRUE(service->fullyLoaded());

    RetailSelection::pointerDown(true);
    kbtest::wait(service->refresh(true));
    // The reset has to drop the held poll too, or the release would send a second request.
    service->reset();
    RetailSelection::pointerDown(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(stockGets().size(), 1);
}

// After another company is signed in to, the first poll is a full one, and a poll that was out
// across the switch lands nothing: by the sign-out's reset, or by a tick that finds the business
// changed.
class LiveStockSwitch : public LiveStock, public ::testing::WithParamInterface<bool> {};

TEST_P(LiveStockSwitch, TheNextCompanyStartsWithAFullPollAndNothingOfTheLast)
{
    const bool bySignOut = GetParam();
    QObject screen;
    service->addListener(&screen, {});
    ASSERT_TRUE(pollsEnded(1));
    ASSERT_EQ(service->qtyAt(5, 1), 25.0);

    // A poll is out, slowly, when the till moves to business 2.
    backend->catalogue().setStockSwitch({200, 400});
    kbtest::clock().advance(seconds(25));
    ASSERT_TRUE(kbtest::waitUntil([&] { return stockGets().size() == 2; }));
    ASSERT_EQ(stockGets().at(1).closedAt, 0);
    backend->addCredential(QStringLiteral("Bearer t2"), {2});
    kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer t2")));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 2));
    // In the tick case nothing tells the service about the switch, so it has to notice the changed
    // bid by itself.
    if (bySignOut) {
        service->reset();
    }
    backend->catalogue().setStockSwitch({});
    kbtest::clock().advance(seconds(25)); // the tick finds business 2
    // The poll from before the switch times out on the till's clock, or is answered late.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        const QList<books::Exchange> gets = stockGets();
        return gets.size() == 3 && gets.at(2).closedAt != 0 && !service->polling();
    })) << stockGets().size()
        << " " << service->polling();
    EXPECT_EQ(markSent(stockGets().at(2)), std::nullopt);
    // Business 2 has no stock: nothing of business 1 is left, and a full answer says 0.
    EXPECT_TRUE(service->rowsFor(5).isEmpty());
    EXPECT_TRUE(service->fullyLoaded());
    EXPECT_EQ(service->qtyAt(5, 1), 0.0);
    EXPECT_EQ(service->changeMark(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(BySignOutOrByTick, LiveStockSwitch, ::testing::Bool());

TEST_F(LiveStock, AResetForgetsWhatPollsLearntAndTheNextPollLandsNothingOld)
{
    kbtest::wait(service->refresh(true));
    backend->catalogue().setStockSwitch({500, 300});
    // The poll is started but not awaited, so the reset falls while it is still out; its HTTP 500
    // is delayed and arrives afterwards.
    auto failing = service->refresh();
    service->reset();
    EXPECT_FALSE(service->polling());
    EXPECT_EQ(service->qtyAt(5, 1), std::nullopt);
    EXPECT_FALSE(service->fullyLoaded());
    EXPECT_EQ(service->lastRefresh(), std::nullopt);
    // Waiting for the old poll to end matters: without it the checks below could run before its
    // failure had a chance to land.
    kbtest::wait(std::move(failing));
    // The failure of the poll from before the reset is not this service's now.
    EXPECT_FALSE(service->stale());
    EXPECT_EQ(service->lastError(), std::nullopt);
}

TEST_F(LiveStock, PickableVariationsAreLiveNonComboVariationsByProductName)
{
    sql("DELETE FROM products");
    sql("DELETE FROM variations");
    sql("INSERT INTO products (id, name, type) VALUES (1, 'Muffin', 'single'), "
        "(2, 'Coffee', 'variable'), (3, 'Breakfast deal', 'combo')");
    // A variation named DUMMY or left blank shows the product's name alone, and a price that is no
    // number counts 0. Deletion marks of NULL, the text null and the empty string all mean live.
    // Row 22 is left out for its deletion date, and row 30 because its product is a combo.
    sql("INSERT INTO variations (id, product_id, name, default_sell_price, deleted_at) VALUES "
        "(10, 1, 'DUMMY', 3.25, NULL), (20, 2, 'Large', 4.5, 'null'), (21, 2, '', 'x', ''), "
        "(22, 2, 'Old', 4, '2026-01-01 00:00:00'), (30, 3, 'DUMMY', 9, NULL)");
    const QList<QJsonObject> picks = kbtest::wait(RetailStock::pickableVariations());
    QStringList seen;
    for (const QJsonObject& p : picks) {
        seen << QStringLiteral("%1|%2|%3")
                    .arg(p.value("variation_id").toInt())
                    .arg(p.value("name").toString())
                    .arg(p.value("price").toDouble());
    }
    // Coffee's two rows come in the database's order; the sort is by product name only.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"10|Muffin|3.25", "20|Coffee — Large|4.5", "21|Coffee|0"}));
    ASSERT_EQ(picks.size(), 3);
    EXPECT_TRUE(picks.last().value("name").toString().startsWith("Muffin"));
}

} // namespace
