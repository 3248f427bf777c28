#include "functions/sync_values.h"
#include "platform/folder_services.h"
#include "services/master_sync_state.h"
#include "sync_fixture.h"

#include <QUrlQuery>

using synctest::Download;

namespace {

// Tables that must hold rows after a first full download. The entries run in the same order as the
// request paths below, so a new table belongs at the same place in both lists.
const QStringList kAllTables{"gravity_payment_setting",
                             "global_payment_setting",
                             "categories",
                             "products",
                             "tax_rates",
                             "variations",
                             "business",
                             "business_locations",
                             "contacts",
                             "customer_groups",
                             "res_tables",
                             "users",
                             "units",
                             "warranty",
                             "types_of_services",
                             "selling_price_groups",
                             "discounts",
                             "invoice_layouts",
                             "model_has_permissions",
                             "role_has_permissions",
                             "roles",
                             "permissions"};

// Paths a run may skip once their tables are filled. The settings paths, such as floor-plan and
// card-surcharge, are left out because a run on a filled file still asks for them.
const QStringList kCataloguePaths{"gravity",
                                  "global-payment",
                                  "taxonomy",
                                  "product",
                                  "tax",
                                  "variation",
                                  "business-details",
                                  "business-locations-all",
                                  "contactapi",
                                  "customer-groups",
                                  "table",
                                  "user-with-roles",
                                  "unit",
                                  "warranty-json",
                                  "types-of-service",
                                  "selling-price-group",
                                  "discount-all",
                                  "invoice-layouts-all",
                                  "model-has-permission-all",
                                  "role-has-permission-all",
                                  "roles-all",
                                  "permissions-all"};

} // namespace

TEST_F(Download, AnEmptyFileGetsTheWholeCafeAndOneStamp)
{
    download();
    // Joining the entries puts the failing tables into the test output, where a bare isEmpty()
    // would show just false.
    EXPECT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    for (const QString& table : kAllTables) {
        EXPECT_GT(count(table), 0) << table.toStdString();
    }
    EXPECT_EQ(count("products"), 42);
    // The open-priced item and the one sold by the kilogram, as the register reads them.
    EXPECT_EQ(count("products WHERE name = 'Miscellaneous Food' AND type = 'single' "
                    "AND enable_weight = 0"),
              1);
    EXPECT_EQ(count("products WHERE name = 'House Blend Beans' AND enable_weight = 1 "
                    "AND unit_id = 2"),
              1);
    EXPECT_EQ(count("variations"), backend.catalogue().variationCount());
    EXPECT_EQ(count("contacts"), backend.catalogue().contactCount());
    EXPECT_EQ(count("res_tables"), 6);
    // The page size has to be in each product request, not just the first, or page numbers would
    // refer to different slices.
    for (const books::Exchange& e : backend.exchanges("product")) {
        EXPECT_EQ(QUrlQuery(e.query).queryItemValue("per_page"), "200");
    }
    // Header sets: A for products, CAA for contacts.
    const books::Exchange contacts = backend.exchanges("contactapi").first();
    EXPECT_EQ(contacts.header("Content-Type"), "application/json");
    EXPECT_FALSE(backend.exchanges("product").first().header("Accept").has_value());
    EXPECT_EQ(backend.exchanges("discount-all").first().query, "business_id=1");

    // The size is asserted before first() is used, since first() on an empty list is undefined.
    const DbRows stamp = rows("SELECT last_sync_time FROM tabel_last_sync");
    ASSERT_EQ(stamp.size(), 1);
    // 19 characters is the length of a stamp such as 2026-01-01 10:00:00, without milliseconds or
    // zone.
    EXPECT_EQ(stamp.first().value("last_sync_time").toString().size(), 19);
    // Exact equality: these three large tables get a completeness record, and the others are
    // judged by whether they hold rows. The temporary store lives until the end of the full
    // expression, so it is still there while wait() runs.
    EXPECT_EQ(kbtest::wait(MasterSyncState::completeTables(
                  *std::make_unique<LocalDbCompletenessStore>(), 1)),
              (QSet<QString>{"products", "variations", "contacts"}));

    // What the table writes and the settings steps left behind.
    EXPECT_EQ(rows("SELECT ipAddress FROM global_payment_setting").first().value("ipAddress"), "");
    // The token from the gravity settings goes to the secure store. The check after it searches
    // the support folder, so a copy left in a plain file there fails the test.
    EXPECT_EQ(kbtest::secureStore().values.value("gravity_terminal_token_1"),
              "kb-demo-gravity-token");
    EXPECT_FALSE(
        kbtest::anyFileHolds(kbtest::appFolders().support(), "kb-demo-gravity-token"));
    EXPECT_EQ(kbtest::prefs().getInt("location_id"), 1);
    EXPECT_TRUE(kbtest::prefs().getString(DataLastSynced::kCustomLabelsKey)->contains("Gift card"));
    EXPECT_EQ(rows("SELECT selling_price_group_id FROM customer_groups WHERE id = 2")
                  .first()
                  .value("selling_price_group_id")
                  .toLongLong(),
              1);
    // Every demo user has a role: one link each.
    EXPECT_GE(count("model_has_roles"), 4);
    // The equality alone would also pass with both tables empty; the lower bound of 4 above rules
    // that out.
    EXPECT_EQ(count("model_has_roles"), count("users"));
    EXPECT_EQ(count("currencies"), 1);
    EXPECT_EQ(count("floor_plans"), 1);
    EXPECT_EQ(count("pos_menu_categories"), 8);
    EXPECT_EQ(rows("SELECT credit_card_surcharge FROM card_surcharges")
                  .first()
                  .value("credit_card_surcharge")
                  .toDouble(),
              3.0);
    EXPECT_EQ(kbtest::prefs().getBool("surchargeEnabled"), true);
    EXPECT_EQ(kbtest::prefs().getInt("qsr_category_count"), 5);
}

// The first download is just the setup here. What counts is the second one, which finds the
// catalogue tables filled.
TEST_F(Download, AFilledFileAsksForNoCatalogueButRunsTheSettingsAndStamps)
{
    download();
    ASSERT_TRUE(failures().isEmpty());
    // Kept for the last check, because the role links come with the users list that the second run
    // skips.
    const qint64 links = count("model_has_roles");
    ASSERT_GE(links, 4);
    LocalDB db;
    // Without this, the single stamp expected at the end could be left over from the first run.
    kbtest::wait(db.emptyTable("DELETE FROM tabel_last_sync"));
    backend.clearExchanges();
    download();
    EXPECT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    for (const QString& path : kCataloguePaths) {
        EXPECT_EQ(asked(path), 0) << path.toStdString();
    }
    // At least one request, since this test doesn't fix how often a settings step may ask.
    for (const char* path : {"floor-plan", "pos-menu-json", "qsr-settings", "card-surcharge"}) {
        EXPECT_GE(asked(QString::fromUtf8(path)), 1) << path;
    }
    EXPECT_EQ(count("tabel_last_sync"), 1);
    // The skipped users list keeps every role link.
    EXPECT_EQ(count("model_has_roles"), links);
}

// A row count can't show that a large table is whole, so its record in sync_state decides; for a
// small table, having rows is enough.
TEST_F(Download, AnIncompleteLargeTableIsFetchedAgainAndAFilledSmallOneIsNot)
{
    download();
    LocalDB db;
    // The 42 product rows stay in place and just their record goes, so a new request can't be
    // explained by an empty table.
    kbtest::wait(db.emptyTable("DELETE FROM sync_state WHERE table_name = 'products'"));
    kbtest::wait(db.emptyTable("DELETE FROM tabel_last_sync"));
    backend.clearExchanges();
    download();
    // One request is enough, as 42 rows fit on one page of 200. The variations keep their record
    // and the categories their rows, so neither is fetched.
    EXPECT_EQ(asked("product"), 1);
    EXPECT_EQ(asked("taxonomy"), 0);
    EXPECT_EQ(asked("variation"), 0);
    // Still 42: rows fetched a second time replace the old ones instead of adding to them.
    EXPECT_EQ(count("products"), 42);
}

TEST_F(Download, ALateTableIsATimeoutEntryAndTheNextRunAsksForItAlone)
{
    // The answer is held back so long that the download's own limit ends the wait first.
    backend.setAnswer("unit",
                      books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}).after(60'000));
    DataLastSynced sync;
    auto run = sync.getDataToLocalDB();
    // The clock may move just after the other requests are out. Moving it earlier could time out
    // more tables than the one under test.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        return asked("unit") == 1 && asked("permissions-all") == 1 && asked("variation") >= 1 &&
               asked("contactapi") >= 1 && asked("product") >= 1;
    }));
    // Everything but `unit` answers at once; then the clock passes the 90 s limit.
    kbtest::waitUntil([&] { return false; }, std::chrono::milliseconds(300));
    // The 300 ms pause above lets the other answers arrive first; otherwise they would pass the
    // limit too and add entries to the list compared below.
    kbtest::clock().advance(std::chrono::seconds(90));
    kbtest::wait(std::move(run));
    EXPECT_EQ(failures(), QStringList{"unit timed out after 90s"});
    // One late table withholds the stamp but doesn't discard the rest: units stays empty while the
    // 6 categories are kept for the next run.
    EXPECT_EQ(count("tabel_last_sync"), 0);
    EXPECT_EQ(count("units"), 0);
    EXPECT_EQ(count("categories"), 6);

    backend.clearAnswer("unit");
    backend.clearExchanges();
    download();
    EXPECT_TRUE(failures().isEmpty());
    for (const QString& path : kCataloguePaths) {
        // No stamp or record is removed before this run, because the failed one wrote no stamp.
        // The tables it did fill are enough to keep their paths quiet.
        EXPECT_EQ(asked(path), path == "unit" ? 1 : 0) << path.toStdString();
    }
    EXPECT_EQ(count("tabel_last_sync"), 1);
}

// A 500 counts as a failure and blocks the stamp. A 404 is taken as a feature the server doesn't
// have, so its table stays empty without an entry.
TEST_F(Download, AServerErrorIsAnEntryAndAMissingFeatureIsNot)
{
    backend.setAnswer("tax", books::Answer::json(500, QJsonObject{{"message", "Server Error"}}));
    backend.setAnswer("warranty-json",
                      books::Answer::json(404, QJsonObject{{"message", "Not found"}}));
    download();
    // Comparing the whole list also proves that the 404 for warranty-json added nothing.
    EXPECT_EQ(failures(), QStringList{"tax failed: HTTP 500"});
    EXPECT_EQ(count("tabel_last_sync"), 0);
    EXPECT_EQ(count("tax_rates"), 0);
    EXPECT_EQ(count("warranty"), 0);
}

TEST_F(Download, AnEndedSessionSignsOutOnceAndWritesNothing)
{
    backend.revokeCredential(synctest::kToken);
    download();
    // Many lists can be answered 401 in the same run, yet the sign-out must happen a single time.
    EXPECT_EQ(*signOuts, 1);
    EXPECT_EQ(count("tabel_last_sync"), 0);
    EXPECT_EQ(count("products"), 0);
    EXPECT_EQ(count("users"), 0);
    // Checked with contains(), because the other requests may add 401 entries of their own.
    EXPECT_TRUE(failures().contains("product page 1 failed: HTTP 401"));
}

struct PagingCase {
    const char* name;
    int products;
    // Filled by position in the cases below: first whether the paging data is left out, then an
    // announced total, an announced page count, the switch for repeated rows, and the number of a
    // page that fails. An empty optional leaves that part as it is.
    books::PagingSwitch paging;
    QStringList failures;
    qint64 stored;
    // Whether products gets its completeness record. This differs from having no rows: a table
    // without the record is fetched again on the next run.
    bool whole;
    // Shows where the download stopped: 1 means that it gave up, or was done, after the first
    // page.
    int requests;
};

class Paging : public Download, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(Paging, ProductsArriveWholeOrAreNotMarkedWhole)
{
    const PagingCase& c = GetParam();
    // Size and paging are set before the download starts, as the first answer already carries the
    // totals.
    backend.catalogue().resize(c.products);
    backend.catalogue().setPaging("product", c.paging);
    download();
    EXPECT_EQ(failures(), c.failures);
    EXPECT_EQ(count("products"), c.stored);
    LocalDbCompletenessStore store;
    EXPECT_EQ(kbtest::wait(MasterSyncState::completeTables(store, 1)).contains("products"),
              c.whole);
    EXPECT_EQ(asked("product"), c.requests);
}

// With 200 rows a page, 999 products take 5 requests, and the announced 1000 leaves them one
// short, so none are stored. 400 announced pages are all fetched, but 401 are refused after the
// first. Without paging data the first page counts as the whole list: 200 of 450 rows are stored
// and marked complete. When page 3 of 450 fails, 200 + 200 = 400 rows are too few, which adds a
// second entry. A failing first page gives no total to compare with, so there is one entry.
INSTANTIATE_TEST_SUITE_P(
    Switches, Paging,
    ::testing::Values(
        PagingCase{"OverTheSafetyLimit",
                   40,
                   {false, std::nullopt, 401, false, std::nullopt},
                   {"product has 401 pages, over the safety limit"},
                   0,
                   false,
                   1},
        PagingCase{
            "AtTheSafetyLimit", 40, {false, 40, 400, false, std::nullopt}, {}, 40, true, 400},
        PagingCase{"ALyingTotal",
                   999,
                   {false, 1000, std::nullopt, false, std::nullopt},
                   {"product incomplete: got 999 of 1000 row(s)"},
                   0,
                   false,
                   5},
        PagingCase{"NoMetaIsOnePage",
                   450,
                   {true, std::nullopt, std::nullopt, false, std::nullopt},
                   {},
                   200,
                   true,
                   1},
        // The rows that came fall short of the total: nothing is kept.
        PagingCase{"AFailingPage",
                   450,
                   {false, std::nullopt, std::nullopt, false, 3},
                   {"product page 3 failed: HTTP 500", "product incomplete: got 400 of 450 row(s)"},
                   0,
                   false,
                   3},
        PagingCase{"AFailingFirstPage",
                   450,
                   {true, std::nullopt, std::nullopt, false, 1},
                   {"product page 1 failed: HTTP 500"},
                   0,
                   false,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Download, ARowOnTwoPagesKeepsTheLaterVersionInTheFirstPlace)
{
    // 450 products make three pages, so there are page borders for a row to be repeated across.
    backend.catalogue().resize(450);
    books::PagingSwitch twice;
    twice.repeatAcrossPages = true;
    backend.catalogue().setPaging("product", twice);
    download();
    EXPECT_TRUE(failures().isEmpty()) << failures().join(" | ").toStdString();
    // The repeated rows must be merged by id; counted twice, they would give more than 450.
    EXPECT_EQ(count("products"), 450);
    EXPECT_EQ(rows("SELECT name FROM products WHERE id = 200").first().value("name"),
              "Item 200 (later)");
}

// Rows fetched for one company must not be written after the till has changed to another.
TEST_F(Download, ACompanySwitchMidDownloadStopsItsWrites)
{
    // The delay keeps the run open for 300 ms, which leaves time to change the company while an
    // answer is outstanding.
    backend.setAnswer("unit",
                      books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}).after(300));
    DataLastSynced sync;
    auto run = sync.getDataToLocalDB();
    ASSERT_TRUE(kbtest::waitUntil([&] { return asked("unit") == 1; }));
    kbtest::wait(kbtest::prefs().setInt("bid", 2));
    kbtest::wait(std::move(run));
    // The lists that were answered without delay are dropped as well, so the company has to be
    // checked before their rows are written, not just before the requests are sent.
    EXPECT_EQ(count("categories"), 0);
    EXPECT_EQ(count("products"), 0);
    EXPECT_EQ(count("tabel_last_sync"), 0);
}

// Two syncs take turns through CatalogueSyncTurn. The second decides what to ask for after the
// first has finished, so it doesn't download the same lists again.
TEST_F(Download, ASecondSyncWaitsForTheFirst)
{
    backend.setAnswer("unit",
                      books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}).after(300));
    DataLastSynced first;
    DataLastSynced second;
    // The order of these two calls decides who gets the turn; b starts while a still holds it.
    auto a = first.getDataToLocalDB();
    auto b = second.getDataToLocalDB();
    ASSERT_TRUE(kbtest::waitUntil([&] { return asked("unit") == 1; }));
    EXPECT_EQ(CatalogueSyncTurn::waiting(), 1);
    EXPECT_EQ(asked("gravity"), 1); // the second has sent nothing yet
    // The first run must finish with the empty unit list before the normal answer is restored, or
    // the second would have nothing left to fetch.
    kbtest::wait(std::move(a));
    backend.clearAnswer("unit");
    kbtest::wait(std::move(b));
    EXPECT_FALSE(CatalogueSyncTurn::busy());
    // The second found the first's work and asked only for the table the first left empty.
    EXPECT_EQ(asked("gravity"), 1);
    // One request from each run: the first got an empty list, the second the real one.
    EXPECT_EQ(asked("unit"), 2);
}

// In floor_plans, is_offline = 1 marks a plan drawn here that the server doesn't have yet. A pull
// must not replace it, and a successful push sets the mark back to 0.
TEST_F(Download, TheFloorPlanPullLeavesAWaitingPlanForThePush)
{
    // No full download runs in this test, so the location it would have stored is set by hand.
    kbtest::wait(kbtest::prefs().setInt("location_id", 1));
    LocalDB db;
    ASSERT_TRUE(
        kbtest::wait(
            db.insertToDB("INSERT INTO floor_plans (business_id, location_id, name, description, "
                          "floor_plan_data, is_active, is_offline) VALUES (1, 1, 'Drawn here', '', "
                          "'{\"tables\":[]}', 1, 1)"))
            .ok());
    DataLastSynced sync;
    kbtest::wait(sync.syncFloorPlansFromServer());
    EXPECT_EQ(rows("SELECT name FROM floor_plans").first().value("name"), "Drawn here");
    kbtest::wait(sync.pushLocalFloorPlansToServer());
    ASSERT_EQ(backend.catalogue().postedFloorPlans().size(), 1);
    EXPECT_EQ(backend.catalogue().postedFloorPlans().first().value("name"), "Drawn here");
    EXPECT_EQ(rows("SELECT is_offline FROM floor_plans").first().value("is_offline").toLongLong(),
              0);

    // A push answered 500 keeps the plan waiting.
    kbtest::wait(db.updateTable("UPDATE floor_plans SET is_offline = 1"));
    backend.setAnswer("floor-plan", books::Answer::json(500, QJsonObject{}));
    kbtest::wait(sync.pushLocalFloorPlansToServer());
    EXPECT_EQ(rows("SELECT is_offline FROM floor_plans").first().value("is_offline").toLongLong(),
              1);
}

TEST_F(Download, APulledPlanWithoutTimeTakesThePresent)
{
    // The plan comes without description or times, so these columns have to be filled on this
    // side.
    backend.setAnswer(
        "floor-plan",
        books::Answer::json(
            200, QJsonObject{{"status", "success"},
                             {"data", QJsonArray{QJsonObject{{"name", "Patio"},
                                                             {"floor_plan_data", "{}"}}}}}));
    DataLastSynced sync;
    kbtest::wait(sync.syncFloorPlansFromServer());
    const DbRows plan = rows("SELECT * FROM floor_plans");
    ASSERT_EQ(plan.size(), 1);
    EXPECT_EQ(plan.first().value("description"), "");
    EXPECT_EQ(plan.first().value("is_offline").toLongLong(), 0);
    // The stamp is taken again after the pull, so this holds just while both readings fall within
    // the same stamp value.
    EXPECT_EQ(plan.first().value("last_synced"), syncvalues::nowStamp());
    EXPECT_EQ(plan.first().value("created_at"), plan.first().value("updated_at"));
}

TEST_F(Download, RefreshTablesUpdatesKnownTablesAndInsertsNewOnes)
{
    LocalDB db;
    // Table 1 starts with another name and is_offline = 0, so a changed name or flag must come
    // from the refresh.
    ASSERT_TRUE(
        kbtest::wait(
            db.insertToDB("INSERT INTO res_tables (id, name, is_offline) VALUES (1, 'Old', 0)"))
            .ok());
    DataLastSynced sync;
    kbtest::wait(sync.refreshTables());
    const DbRows t = rows("SELECT id, name, is_offline FROM res_tables ORDER BY id");
    ASSERT_EQ(t.size(), 6);
    EXPECT_EQ(t[0].value("name"), "Table 1");
    // An updated row is marked 1 and an inserted row 0. Of the six tables, just the first was here
    // before.
    EXPECT_EQ(t[0].value("is_offline").toLongLong(), 1);
    EXPECT_EQ(t[1].value("is_offline").toLongLong(), 0);

    // An object or an empty list writes nothing.
    kbtest::wait(db.emptyTable("DELETE FROM res_tables"));
    // This refresh reads tables-json, not the table path of the full download. The first answer is
    // an object around a list, the second a bare empty list.
    backend.setAnswer("tables-json",
                      books::Answer::json(200, QJsonObject{{"result", QJsonArray{}}}));
    kbtest::wait(sync.refreshTables());
    backend.setAnswer("tables-json", books::Answer::json(200, QJsonArray{}));
    kbtest::wait(sync.refreshTables());
    EXPECT_EQ(count("res_tables"), 0);
}
