// The editor's catalogue: the ranking and pick rules as plain functions, the keystroke search that
// narrows its last answer, and the one bound query over the shared register fixture (stock summed
// per variation, one row each).
#include "Local_db/local_db.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "register_fixture.h"
#include "retail/inventory/item_active.h"
#include "retail/sales/invoice_catalog.h"

namespace {

using invoice_catalog::Row;

Row row(const QString& varId, const QString& name, const QString& varName, const QString& sku,
        const QVariant& inactive = 0)
{
    return Row{{QStringLiteral("var_id"), varId},   {QStringLiteral("name"), name},
               {QStringLiteral("var_name"), varName}, {QStringLiteral("sub_sku"), sku},
               {QStringLiteral("is_inactive"), inactive}};
}

QStringList ids(const QList<Row>& rows)
{
    QStringList out;
    for (const Row& r : rows) {
        out << r.value(QStringLiteral("var_id")).toString();
    }
    return out;
}

// Catalogue order (product name, then variation name).
const QList<Row> kShirts{
    row("4", "Blue Shirt", "Default", "BS-1"),
    row("2", "Shirt Blue", "", "SB-1"),
    row("1", "Some item", "", "shirt"),
    row("3", "Tee", "shirtdress", "T-9"),
};

} // namespace

TEST(CatalogRank, RanksEachRuleInTurn)
{
    struct Case {
        const char* name;
        const char* var;
        const char* sku;
        const char* query;
        int rank;
    } cases[] = {
        {"some item", "", "shirt", "shirt", 0},
        {"some item", "", "shirt-xl", "shirt", 1},
        {"shirt blue", "", "sb-1", "shirt", 2},
        {"blue shirt", "", "bs-1", "shirt", 3},
        {"blue(shirt)", "", "x", "shirt", 3},
        {"tee", "shirtdress", "t-9", "shirt", 4},
        {"tee", "red shirt", "t-9", "shirt", 5},
        {"teeshirt", "", "t-9", "shirt", 5},
        {"widget", "", "ab12", "ab-12", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invoice_catalog::catalogMatchRank(c.name, c.var, c.sku, c.query), c.rank)
            << c.name << " / " << c.query;
    }
}

TEST(CatalogRank, OrdersByRankThenLowerCasedName)
{
    EXPECT_EQ(ids(invoice_catalog::rankCatalogMatches(kShirts, QStringLiteral("  SHIRT "))),
              (QStringList{"1", "2", "4", "3"}));

    // Punctuation dropped on both sides: "ab-12" finds AB12; equal ranks by name, ignoring case.
    const QList<Row> rows{row("7", "zeta", "", "AB12"), row("8", "Alpha", "", "AB-12x"),
                          row("9", "beta", "", "CD")};
    EXPECT_EQ(ids(invoice_catalog::rankCatalogMatches(rows, QStringLiteral("ab-12"))),
              (QStringList{"8", "7"}));
    EXPECT_TRUE(invoice_catalog::rankCatalogMatches(rows, QStringLiteral("   ")).isEmpty());
}

TEST(CatalogPick, InactiveRowsAreFoundButNeverOfferedNorScanned)
{
    const QList<Row> catalog{row("1", "Mug", "", "MUG-1", QStringLiteral(" TRUE ")),
                             row("2", "Mug lid", "", "LID-1"), row("3", "Mugwort", "", "MW")};
    EXPECT_EQ(ids(invoice_catalog::searchResults(catalog, QStringLiteral("mug"))),
              (QStringList{"2", "3"}));
    EXPECT_FALSE(invoice_catalog::submittedRow(catalog, {}, -1, QStringLiteral("mug-1")));
    ASSERT_TRUE(invoice_catalog::rowFor(catalog, QStringLiteral("1")));
    EXPECT_FALSE(invoice_catalog::rowFor(catalog, QString()));
    EXPECT_FALSE(invoice_catalog::rowFor(catalog, QStringLiteral("99")));

    for (const auto& [value, inactive] : std::initializer_list<std::pair<QVariant, bool>>{
             {1, true}, {QStringLiteral("1.0"), true}, {QStringLiteral("True"), true},
             {0, false}, {QStringLiteral("yes"), false}, {QVariant(), false}}) {
        EXPECT_EQ(item_active::itemRowInactive({{QStringLiteral("is_inactive"), value}}), inactive)
            << value.toString().toStdString();
    }
}

TEST(CatalogPick, ExactSkuBeatsTheHighlightThenHighlightThenFirst)
{
    // The scanned SKU of a lower result wins over the highlighted first one.
    const QList<Row> ranked = invoice_catalog::searchResults(kShirts, QStringLiteral("shirt"));
    auto picked = invoice_catalog::submittedRow(kShirts, ranked, 0, QStringLiteral("T-9"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->value(QStringLiteral("var_id")).toString(), QStringLiteral("3"));

    picked = invoice_catalog::submittedRow(kShirts, ranked, 2, QStringLiteral("blue"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->value(QStringLiteral("var_id")).toString(), ranked.at(2).value("var_id"));
    picked = invoice_catalog::submittedRow(kShirts, ranked, 17, QStringLiteral("blue"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->value(QStringLiteral("var_id")).toString(), QStringLiteral("1"));

    EXPECT_FALSE(invoice_catalog::submittedRow(kShirts, {}, -1, QStringLiteral("nothing here")));
    EXPECT_FALSE(invoice_catalog::submittedRow(kShirts, ranked, 0, QStringLiteral("  ")));
}

TEST(CatalogLine, NamesAndRecord)
{
    for (const auto& [var, name] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Default Title", "Shirt"}, {" DUMMY ", "Shirt"}, {"", "Shirt"}, {"dummy red", "Shirt — dummy red"},
             {"Red", "Shirt — Red"}}) {
        EXPECT_EQ(invoice_catalog::lineName(row("1", "Shirt", var, "S")), QString::fromUtf8(name)) << var;
    }
    Row r = row("141", "T-shirt", "Small", "TS-S");
    r.insert(QStringLiteral("product_id"), 14);
    r.insert(QStringLiteral("tax_id"), QStringLiteral("x"));
    r.insert(QStringLiteral("default_sell_price"), 15.5);
    const QVariantMap record = invoice_catalog::productRecord(r);
    EXPECT_EQ(record.value("product_id").toString(), QStringLiteral("14"));
    EXPECT_EQ(record.value("variation_id").toString(), QStringLiteral("141"));
    EXPECT_EQ(record.value("name").toString(), QStringLiteral("T-shirt — Small"));
    EXPECT_EQ(record.value("category_id").toString(), QStringLiteral("0"));
    EXPECT_EQ(record.value("default_sell_price").toString(), QStringLiteral("15.5"));
    EXPECT_EQ(record.value("tax_id").toLongLong(), 0);
}

TEST(CatalogGrid, CellCountsOnceWhetherMergedOrNew)
{
    // 2 on the document, cell of 3; the add merged one unit (3 now): set to 5.
    EXPECT_EQ(invoice_catalog::gridFixedQty(2, 3, 3), std::optional<double>(5));
    // The add opened a new line of 1: it becomes 3, the old line keeps its 2.
    EXPECT_EQ(invoice_catalog::gridFixedQty(0, 3, 1), std::optional<double>(3));
    // Already right: nothing to set.
    EXPECT_EQ(invoice_catalog::gridFixedQty(0, 1, 1), std::nullopt);
    EXPECT_EQ(invoice_catalog::gridFixedQty(2, 0.5, 2.50005), std::nullopt);

    EXPECT_EQ(invoice_catalog::gridToast(2), QStringLiteral("2 lines added from the grid."));
    EXPECT_EQ(invoice_catalog::gridToast(1), QStringLiteral("1 line added from the grid."));
    EXPECT_EQ(invoice_catalog::serialUnits(3), 3);
    EXPECT_EQ(invoice_catalog::serialUnits(2.2), 3);
    EXPECT_EQ(invoice_catalog::serialUnits(0), 0);
}

TEST(CatalogHighlight, MovesAndScrollsIntoView)
{
    EXPECT_EQ(invoice_catalog::movedHighlight(-1, 1, 0), -1);
    EXPECT_EQ(invoice_catalog::movedHighlight(0, -1, 3), 0);
    EXPECT_EQ(invoice_catalog::movedHighlight(2, 1, 3), 2);
    EXPECT_EQ(invoice_catalog::movedHighlight(0, 1, 3), 1);
    // Window of 240 over 10 rows of 37 (max scroll 130).
    EXPECT_EQ(invoice_catalog::scrollToShow(1, 37, 100, 240, 130), 37);   // above: jump to top
    EXPECT_EQ(invoice_catalog::scrollToShow(7, 37, 0, 240, 130), 56);     // below: bottom - window
    EXPECT_EQ(invoice_catalog::scrollToShow(9, 37, 0, 240, 100), 100);    // clamped to the extent
    EXPECT_EQ(invoice_catalog::scrollToShow(3, 37, 0, 240, 130), 0);      // in view: stays
}

class CatalogLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), regfix::kBusiness));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("location_id"), QStringLiteral("2")));
        const QString error = kbtest::wait(regfix::applyRegisterFixture());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    static void exec(const QString& sql)
    {
        LocalDB db;
        const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }
};

TEST_F(CatalogLoadTest, OneRowPerVariationWithStockSummedAndIndexesBuilt)
{
    // Small stocked in three locations; Large only elsewhere; Bread sells below nothing.
    exec("INSERT INTO variation_location_details (product_id, variation_id, location_id, "
         "qty_available) VALUES (14, 141, 1, '4'), (14, 141, 2, '2.5'), (14, 141, 3, '1'), "
         "(14, 142, 1, '6')");
    exec("UPDATE variations SET default_purchase_price = 9 WHERE id = 141");
    exec("UPDATE variations SET default_purchase_price = 0 WHERE id = 142");
    exec("UPDATE products SET enable_sr_no = 1, is_inactive = 1 WHERE id = 12");
    exec("UPDATE products SET not_for_selling = 1 WHERE id = 11");
    exec("UPDATE variations SET deleted_at = 'null' WHERE id = 143");

    const auto loaded = kbtest::wait(invoice_catalog::loadCatalog());
    ASSERT_TRUE(loaded.catalog) << loaded.error.toStdString();
    const invoice_catalog::Catalog& c = *loaded.catalog;
    QStringList varIds = ids(c.rows);
    // Juice (not for selling) and the other business's item are left out; the "null" text counts
    // as not deleted; inactive Bread stays for lines that already carry it.
    EXPECT_FALSE(varIds.contains("111"));
    EXPECT_FALSE(varIds.contains("201"));
    EXPECT_TRUE(varIds.contains("143"));
    EXPECT_TRUE(varIds.contains("121"));
    EXPECT_EQ(varIds.count("141"), 1);
    // Product name then variation name, ignoring case.
    EXPECT_LT(varIds.indexOf("121"), varIds.indexOf("101")); // Bread, Burger
    EXPECT_LT(varIds.indexOf("142"), varIds.indexOf("141"));

    const Row small = *invoice_catalog::rowFor(c.rows, QStringLiteral("141"));
    EXPECT_DOUBLE_EQ(small.value("qty_all").toDouble(), 7.5);
    EXPECT_DOUBLE_EQ(small.value("qty_here").toDouble(), 2.5);
    const Row large = *invoice_catalog::rowFor(c.rows, QStringLiteral("142"));
    EXPECT_DOUBLE_EQ(large.value("qty_here").toDouble(), 0);
    EXPECT_EQ(invoice_catalog::rowFor(c.rows, QStringLiteral("101"))->value("tax_pct").toDouble(), 10);

    EXPECT_EQ(c.costByVariation.value(141), 9);
    EXPECT_FALSE(c.costByVariation.contains(142));
    EXPECT_EQ(c.serialVariations, QSet<qint64>{121});
    EXPECT_TRUE(invoice_catalog::searchResults(c.rows, QStringLiteral("bread")).isEmpty());
}

TEST_F(CatalogLoadTest, AFailedQueryReportsItsError)
{
    exec("DROP TABLE variation_location_details");
    const auto loaded = kbtest::wait(invoice_catalog::loadCatalog());
    EXPECT_FALSE(loaded.catalog);
    EXPECT_TRUE(loaded.error.contains(QStringLiteral("variation_location_details"))) << loaded.error.toStdString();
}

namespace {

// Not in name order, two names equal but for case, an inactive row, a SKU that is a whole query
// and one only punctuation-free text finds.
const QList<Row> kMixed{
    row("1", "Blue Shirt", "Default", "BS-1"),   row("2", "shirt blue", "", "SB-1"),
    row("3", "Some item", "", "shirt"),          row("4", "Tee", "shirtdress", "T-9"),
    row("5", "Widget", "", "AB12"),              row("6", "Shirt Blue", "Large", "SB-2", 1),
    row("7", "Alpha", "", "SHIRT-XL"),           row("8", "alpha", "(blue)", "A-1"),
};

} // namespace

TEST(CatalogSearch, NarrowingGivesTheFreshRankingAtEveryKeystroke)
{
    const QList<invoice_catalog::SearchKey> keys = invoice_catalog::searchKeysOf(kMixed);
    const std::vector<std::vector<const char*>> sequences{
        // The exact SKU ("shirt", rank 0) loses its rank as the text grows past it.
        {"s", "sh", "shi", "shir", "shirt", "shirt-", "shirt-x", "shirt-xl"},
        // A new word, blanks at the end, capitals.
        {"shirt", "shirt ", "shirt b", "Shirt BL", "shirt blue"},
        // Punctuation in the text: found as typed, then only without it.
        {"ab", "ab-", "ab-1", "ab-12"},
        // Text that shrinks or changes is ranked afresh.
        {"blue", "blu", "blue s", "bluex", "blue", "(", "(b", "a"},
        {"t", "t-", "T-9", "t-9 ", "", "t"},
    };
    for (const bool activeOnly : {false, true}) {
        for (const auto& typed : sequences) {
            invoice_catalog::CatalogSearch search;
            for (const char* text : typed) {
                const QString q = QString::fromUtf8(text);
                EXPECT_EQ(ids(search.rank(kMixed, keys, q, activeOnly)),
                          ids(invoice_catalog::rankCatalogMatches(kMixed, keys, q, activeOnly)))
                    << "after " << typed.front() << " … " << text << " active only " << activeOnly;
            }
        }
    }
}

TEST(CatalogSearch, ALastWordOfPunctuationIsNotNarrowed)
{
    // "-" matches nothing here (no row holds a hyphen-free "-" and its punctuation-free form is
    // empty), yet "-12" finds AB12 once punctuation is dropped.
    const QList<Row> rows{row("5", "Widget", "", "AB12"), row("9", "Tee", "", "T9")};
    const QList<invoice_catalog::SearchKey> keys = invoice_catalog::searchKeysOf(rows);
    invoice_catalog::CatalogSearch search;
    EXPECT_TRUE(search.rank(rows, keys, QStringLiteral("-")).isEmpty());
    EXPECT_EQ(ids(search.rank(rows, keys, QStringLiteral("-12"))), QStringList{"5"});
}

TEST(CatalogSearch, AnotherCatalogueOrForgetStartsAfresh)
{
    const QList<invoice_catalog::SearchKey> keys = invoice_catalog::searchKeysOf(kMixed);
    invoice_catalog::CatalogSearch search;
    EXPECT_EQ(ids(search.rank(kMixed, keys, QStringLiteral("tee"))), QStringList{"4"});

    // The same size, other rows: the last answer's places mean nothing there.
    QList<Row> other = kMixed;
    other[0] = row("1", "Teeth guard", "", "TG");
    const QList<invoice_catalog::SearchKey> otherKeys = invoice_catalog::searchKeysOf(other);
    EXPECT_EQ(ids(search.rank(other, otherKeys, QStringLiteral("teet"))), QStringList{"1"});

    // Keys made again in place (as after a reload into the same lists), then forgotten.
    QList<Row> rows = kMixed;
    QList<invoice_catalog::SearchKey> sameKeys = invoice_catalog::searchKeysOf(rows);
    EXPECT_EQ(ids(search.rank(rows, sameKeys, QStringLiteral("tee"))), QStringList{"4"});
    rows[0] = row("1", "Teeth guard", "", "TG");
    sameKeys[0] = invoice_catalog::searchKeysOf({rows[0]}).first();
    search.forget();
    EXPECT_EQ(ids(search.rank(rows, sameKeys, QStringLiteral("teet"))), QStringList{"1"});
}
