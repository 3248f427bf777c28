// The product pull: the change list, each product's details with every product variation and
// its variations, then the floor plans and the quick-service and surcharge settings.
#include "delta_fixture.h"

using synctest::Delta;

namespace {

// Entries of extra are merged in last, so they replace a default of the same key as well as add
// new ones. By default there is no name and no deleted_at, which leaves those columns to the rules
// for absent keys.
QJsonObject pulledVariation(int id, int pv, const QJsonObject& extra = {})
{
    QJsonObject v{{"id", id},
                  {"product_id", 900},
                  {"product_variation_id", pv},
                  {"sub_sku", QStringLiteral("S%1").arg(id)},
                  {"default_sell_price", 2.5},
                  {"sell_price_inc_tax", 2.8},
                  {"updated_at", "2024-03-05T13:07:09.000000Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        v.insert(it.key(), it.value());
    }
    return v;
}

// Product 900 with two product variations, the second with two sizes.
QJsonObject pulledProduct(const QJsonObject& extra = {})
{
    // unit_id, category_id, tax, sku and food_type are absent here, so whatever the table holds
    // for them after a pull comes from the import's own defaults.
    QJsonObject p{
        {"id", 900},
        {"business_id", 1},
        {"name", "Pulled"},
        {"type", "variable"},
        {"warranty_id", 7},
        {"qsr_sort_order", 4},
        {"tax_category_id", 2},
        {"product_variations",
         QJsonArray{QJsonObject{{"id", 901},
                                {"name", "Plain"},
                                {"product_id", 900},
                                {"is_dummy", 0},
                                {"created_at", "2024-01-01 00:00:00"},
                                {"variations", QJsonArray{pulledVariation(9001, 901)}}},
                    QJsonObject{{"id", 902},
                                {"name", "Sized"},
                                {"product_id", 900},
                                {"is_dummy", 0},
                                {"variations",
                                 QJsonArray{pulledVariation(9002, 902, {{"name", ""}}),
                                            pulledVariation(9003, 902,
                                                            {{"name", "Large"},
                                                             {"is_bold", 1},
                                                             {"deleted_at", "2024-02-02"}})}}}}},
        {"modifiers", QJsonArray{QJsonArray{QJsonObject{{"product_id", 900}}}}},
        {"updated_at", "2024-03-05T13:07:09.000000Z"}};
    // Top-level keys are replaced whole, not merged below. With {"id", 901} the nested product
    // variations would still say product_id 900, so tests that change the id replace
    // product_variations with an empty array too.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        p.insert(it.key(), it.value());
    }
    return p;
}

class ProductPull : public Delta {
protected:
    // Clearing the exchanges first makes asked() and mostOpenAtOnce() speak of this run alone,
    // even when a test pulls several times. The result goes back unchecked because some tests
    // expect a failure.
    DbResult<DbNothing> pull()
    {
        backend.clearExchanges();
        DataLastSynced sync;
        return kbtest::wait(sync.syncProducts());
    }

    // Sets the change list only. Its entries carry nothing but an id, so a product's content has
    // to come from its own product/<id> answer.
    void listProducts(const QList<int>& ids)
    {
        QList<QJsonObject> listed;
        for (int id : ids) {
            listed << QJsonObject{{"id", id}};
        }
        backend.setAnswer("product-json", books::Answer::json(200, result(listed)));
    }
};

} // namespace

TEST_F(ProductPull, AnEmptyListAsksForNoProductYetRunsTheFloorPlanAndSettingsSteps)
{
    backend.setAnswer("product-json", books::Answer::json(200, result({})));
    const DbResult<DbNothing> r = pull();
    ASSERT_FALSE(r.failed) << r.error.toStdString();
    // The slash matters: the list request to product-json was made and must not be counted as a
    // product request.
    EXPECT_EQ(backend.mostOpenAtOnce("product/"), 0);
    EXPECT_GE(asked("floor-plan"), 1);
    EXPECT_EQ(asked("qsr-settings"), 1);
    EXPECT_EQ(asked("card-surcharge"), 1);
    // The window is the recorded time less the margin, with the session's credential.
    const books::Exchange list = backend.exchanges("product-json").first();
    EXPECT_EQ(list.header("Authorization"), synctest::kToken.toUtf8());
    // The stamp is read after the run, so the check also relies on the pull leaving last_sync_time
    // as it was. The margin is 600 seconds: a recorded 12:00:00 has to be sent as 11:50:00.
    const QDateTime recorded = QDateTime::fromString(
        value("SELECT last_sync_time FROM tabel_last_sync").toString(), "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(QUrlQuery(list.query).queryItemValue("last_sync_time", QUrl::FullyDecoded),
              recorded.addSecs(-600).toString("yyyy-MM-dd HH:mm:ss"));
}

TEST_F(ProductPull, StoresEveryProductVariationAndItsVariationsByTheValueRules)
{
    // The zone has to be in force before the pull, since times are converted while storing:
    // 13:07:09Z is kept as 14:07:09.000.
    synctest::ZoneScope zone("UTC-1");
    listProducts({900});
    backend.setAnswer("product/900", books::Answer::json(200, dataList({pulledProduct()})));
    const DbResult<DbNothing> r = pull();
    ASSERT_FALSE(r.failed) << r.error.toStdString();

    const DbRow p = rows("SELECT * FROM products WHERE id = 900").value(0);
    struct ColumnCase {
        const char* column;
        QVariant expected; // invalid: NULL
    };
    // Most of these keys are missing from the pulled product, and their defaults differ by column:
    // unit_id and enable_stock become 1, category_id and tax become 0, and food_type becomes the
    // text null.
    const QList<ColumnCase> product{
        {"unit_id", qint64(1)},      {"category_id", qint64(0)},
        {"tax", qint64(0)},          {"warranty_id", "7"},
        {"is_bold", qint64(0)},      {"btn_font_size", qint64(0)},
        {"enable_stock", qint64(1)}, {"sku", ""},
        {"food_type", "null"},       {"updated_at", "2024-03-05 14:07:09.000"}};
    // Both sides are compared as text, so it does not matter whether a column gives back the
    // number 7 or the text "7".
    for (const ColumnCase& c : product) {
        EXPECT_EQ(p.value(c.column).toString(), c.expected.toString()) << c.column;
    }
    EXPECT_EQ(ints("SELECT id FROM product_variations WHERE product_id = 900 ORDER BY id"),
              (QList<qint64>{901, 902}));
    // Product variation 902 comes without created_at and gets the four-letter text null, not an
    // SQL NULL.
    EXPECT_EQ(value("SELECT created_at FROM product_variations WHERE id = 902"), "null");
    const DbRow plain = rows("SELECT * FROM variations WHERE id = 9001").value(0);
    const DbRow unnamed = rows("SELECT * FROM variations WHERE id = 9002").value(0);
    const DbRow large = rows("SELECT * FROM variations WHERE id = 9003").value(0);
    // An absent name (9001) and an empty one (9002) both end as Default; a given name is kept.
    EXPECT_EQ(plain.value("name"), "Default");
    EXPECT_EQ(unnamed.value("name"), "Default");
    EXPECT_EQ(large.value("name"), "Large");
    // Absent display settings are -1 on a variation but 0 on the product, as is_bold shows above.
    // The two tables must not share one default.
    for (const char* display : {"is_double_size", "btn_font_size", "is_bold"}) {
        EXPECT_EQ(plain.value(display).toLongLong(), -1) << display;
    }
    EXPECT_EQ(large.value("is_bold").toLongLong(), 1);
    EXPECT_EQ(plain.value("ask_quantity").toLongLong(), 0);
    // A variation that is not deleted holds the text null here, so queries have to compare with
    // 'null' and not use IS NULL.
    EXPECT_EQ(plain.value("deleted_at"), "null");
    EXPECT_EQ(large.value("deleted_at"), "2024-02-02");
    EXPECT_EQ(plain.value("updated_at"), "2024-03-05 14:07:09.000");
    // modifiers is a list of lists, and the product_id inside it becomes the modifier_set_id of
    // the link. The fixture names 900 there, so the product is linked to itself.
    EXPECT_EQ(ints("SELECT modifier_set_id FROM res_product_modifier_sets WHERE product_id = 900"),
              (QList<qint64>{900}));
}

TEST_F(ProductPull, AnUpdateKeepsTheWarrantyAndWhatTheBackendLeavesOut)
{
    listProducts({900});
    backend.setAnswer("product/900", books::Answer::json(200, dataList({pulledProduct()})));
    ASSERT_FALSE(pull().failed);
    // Whole rows are kept for comparison, so a change in any column during the second pull would
    // show.
    const DbRows first = rows("SELECT * FROM products WHERE id = 900");
    const DbRows firstVariations = rows("SELECT * FROM variations WHERE product_id = 900");

    // Twice in a row: the same rows.
    ASSERT_FALSE(pull().failed);
    EXPECT_EQ(rows("SELECT * FROM products WHERE id = 900"), first);
    EXPECT_EQ(rows("SELECT * FROM variations WHERE product_id = 900"), firstVariations);

    // The third pull sends a new warranty and name and leaves out two keys that the first pull
    // filled with 4 and 2.
    QJsonObject changed = pulledProduct({{"warranty_id", 9}, {"name", "Renamed"}});
    changed.remove("qsr_sort_order");
    changed.remove("tax_category_id");
    // Qt's JSON containers are values: toArray() and toObject() give copies, so the edited object
    // has to be written back into the array and the array into the product.
    QJsonArray pvs = changed.value("product_variations").toArray();
    QJsonObject pv = pvs.first().toObject();
    pv.insert("created_at", "2025-05-05 00:00:00");
    pvs[0] = pv;
    changed.insert("product_variations", pvs);
    backend.setAnswer("product/900", books::Answer::json(200, dataList({changed})));
    ASSERT_FALSE(pull().failed);
    const DbRow p = rows("SELECT * FROM products WHERE id = 900").value(0);
    EXPECT_EQ(p.value("name"), "Renamed");
    // warranty_id is set when the product is first inserted and not by later pulls: 9 was sent, 7
    // stays.
    EXPECT_EQ(p.value("warranty_id").toString(), "7");
    // A key missing from an update leaves the stored value alone; the defaults for absent keys do
    // not overwrite it.
    EXPECT_EQ(p.value("qsr_sort_order").toLongLong(), 4);
    EXPECT_EQ(p.value("tax_category_id").toLongLong(), 2);
    // created_at behaves like the warranty: the 2025 value sent for product variation 901 is not
    // taken over.
    EXPECT_EQ(value("SELECT created_at FROM product_variations WHERE id = 901"),
              "2024-01-01 00:00:00");
}

TEST_F(ProductPull, AnEmptyProductIsSkippedAndTheNextIsStored)
{
    listProducts({900, 901});
    // A 200 answer with an empty data array counts as no product, not as an error, so the run goes
    // on to 901.
    backend.setAnswer("product/900", books::Answer::json(200, QJsonObject{{"data", QJsonArray{}}}));
    QJsonObject next = pulledProduct({{"id", 901}, {"name", "After"}});
    next.insert("product_variations", QJsonArray{});
    backend.setAnswer("product/901", books::Answer::json(200, dataList({next})));
    ASSERT_FALSE(pull().failed);
    EXPECT_EQ(count("products WHERE id = 900"), 0);
    EXPECT_EQ(value("SELECT name FROM products WHERE id = 901"), "After");
}

TEST_F(ProductPull, OneDroppedProductRequestFailsTheRunWithNothingStored)
{
    listProducts({900, 901});
    backend.setAnswer("product/900", books::Answer::json(200, dataList({pulledProduct()})));
    backend.setAnswer("product/901", books::Answer::dropped());
    const DbResult<DbNothing> r = pull();
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.error.contains("product/901")) << r.error.toStdString();
    // Product 900 was answered in full, yet it is not stored: one failed request keeps the other
    // products of the run out of the table as well.
    EXPECT_EQ(count("products WHERE id = 900"), 0);
    EXPECT_EQ(asked("floor-plan"), 0);

    // A list that is no JSON fails too, before any product request.
    backend.setAnswer("product-json", books::Answer::text(200, "<html>", "text/html"));
    EXPECT_TRUE(pull().failed);
    // The two product requests of the first run no longer count, because pull() cleared the
    // exchanges.
    EXPECT_EQ(backend.mostOpenAtOnce("product/"), 0);
}

TEST_F(ProductPull, ThirtyListedProductsNeverHaveMoreThanEightRequestsOpen)
{
    QList<int> ids;
    for (int id = 1; id <= 30; ++id) {
        ids << id;
        // The delay keeps answers outstanding long enough for requests to overlap. Without it each
        // could finish before the next began, and the lower bound below could not be relied on.
        backend.setAnswer(
            QStringLiteral("product/%1").arg(id),
            books::Answer::json(
                200, dataList({pulledProduct(
                         {{"id", id}, {"name", "Thirty"}, {"product_variations", QJsonArray{}}})}))
                .after(40));
    }
    QList<QJsonObject> listed;
    for (int id : ids) {
        listed << QJsonObject{{"id", id}};
    }
    // Ids that are no whole number never become part of an address.
    listed << QJsonObject{{"id", "../users"}} << QJsonObject{{"id", 2.5}};
    backend.setAnswer("product-json", books::Answer::json(200, result(listed)));
    ASSERT_FALSE(pull().failed);
    int details = 0;
    for (const books::Exchange& e : backend.exchanges()) {
        details += e.path.startsWith("product/") ? 1 : 0;
        EXPECT_FALSE(e.path.contains("users") || e.path.contains('.')) << e.path.toStdString();
    }
    // The list has 32 entries; the text id and the 2.5 are dropped without failing the run.
    EXPECT_EQ(details, 30);
    EXPECT_LE(backend.mostOpenAtOnce("product/"), 8);
    // At least two open at once shows that the details are fetched side by side, not one after
    // another.
    EXPECT_GE(backend.mostOpenAtOnce("product/"), 2);
    EXPECT_EQ(count("products WHERE name = 'Thirty'"), 30);

    // The bound holds at any setting.
    DataLastSynced::DeltaLimits three = DataLastSynced::deltaLimits();
    three.pulledProductsAtOnce = 3;
    // The limits are static, so they reach the new DataLastSynced that pull() creates.
    DataLastSynced::setDeltaLimits(three);
    ASSERT_FALSE(pull().failed);
    // Exactly three, not just at most three: thirty delayed answers are enough to fill every slot.
    EXPECT_EQ(backend.mostOpenAtOnce("product/"), 3);
}

TEST_F(ProductPull, ACompanyChangeDuringTheRunStoresNothingMore)
{
    listProducts({900});
    backend.setAnswer("product/900",
                      books::Answer::json(200, dataList({pulledProduct()})).after(200));
    backend.clearExchanges();
    // pull() would only return once the run had ended, so its steps are done by hand here. sync is
    // declared before run and therefore outlives the coroutine working on it.
    DataLastSynced sync;
    auto run = sync.syncProducts();
    // The company may change only once the product request has arrived. Its answer is held back,
    // so the change falls between request and storing.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend.exchanges("product/900").isEmpty(); }));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 2));
    EXPECT_TRUE(kbtest::wait(std::move(run)).failed);
    // The answer itself was good; it is discarded because bid no longer names the company the run
    // began with.
    EXPECT_EQ(count("products WHERE id = 900"), 0);
    EXPECT_EQ(asked("floor-plan"), 0);
}

TEST_F(ProductPull, TheCafesSizedDrinkBringsBothItsProductVariationsAndItsSizes)
{
    listProducts({1});
    // With no answer set, the backend serves product 1 from its own catalogue, so this runs on the
    // demo data and not on pulledProduct().
    backend.clearAnswer("product/1");
    ASSERT_FALSE(pull().failed);
    EXPECT_EQ(ints("SELECT id FROM product_variations WHERE product_id = 1 ORDER BY id"),
              (QList<qint64>{1, 10'001}));
    EXPECT_EQ(count("variations WHERE product_id = 1 AND product_variation_id = 1"), 3);
}
