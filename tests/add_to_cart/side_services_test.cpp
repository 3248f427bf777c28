/*
 * Checks three things that adding a product relies on: the default take-away service type, the set
 * of weighed products, and the toast note. The service-type and weighing tests run on the
 * catalogue fixture and count the statements that reach the database, which tells a remembered
 * answer from a fresh read. Results arrive as coroutine tasks, and kbtest::wait runs each one to
 * its end before anything is asserted. The pick table and the toast test work only on values built
 * in the test.
 */
#include "add_to_cart_support.h"
#include "diagnostics/breadcrumbs.h"
#include "functions/add_product_to_cart.h"
#include "functions/common_functions.h"
#include "functions/service_type_defaults.h"
#include "functions/weighed_products.h"
#include "harness.h"
#include "platform/preference_store.h"

#include <QWidget>

namespace {

using atc::CatalogueTest;

// How many statements touching `table` reached the database while the sink was set.
class QueryCounter {
public:
    // The sink holds `this`, so the counter must stay where it was built for as long as statements
    // are counted.
    QueryCounter()
    {
        diagnostics::setBreadcrumbSink(
            [this](const QString&, const QString& text, std::optional<qint64>) { m_seen << text; });
    }
    // Takes the captured pointer out of the global sink. Without this a later statement would
    // write into a list that no longer exists.
    ~QueryCounter() { diagnostics::setBreadcrumbSink({}); }
    // Goes by substring, so a column name such as enable_weight serves as well as a table name. A
    // statement counts once however often it holds the text.
    qsizetype count(const QString& table) const { return m_seen.filter(table).size(); }

private:
    QStringList m_seen;
};

// ---- service types ------------------------------------------------------------------------

struct PickCase {
    const char* name;
    // Both are QVariant so that a case can hold a missing name or an id that came back as text.
    QList<std::pair<QVariant, QVariant>> rows; // id, name
    std::optional<qint64> expected;
};

class PickTakeAway : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickTakeAway, EarliestPatternWinsDeliveryAndDineAreSkipped)
{
    DbRows rows;
    for (const auto& [id, name] : GetParam().rows) {
        rows << DbRow{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    }
    EXPECT_EQ(ServiceTypeDefaults::pickTakeAwayId(rows), GetParam().expected);
}

// The rank of the pattern goes before the order of the rows: "Take-Out Window" (5) comes first,
// yet "Take away desk" (6) is picked. Row order decides only between names of equal rank, so 8
// wins over 9. A name that also says dine-in is passed over although it contains "take away". The
// text id "11" is converted to a number, while "x" cannot be and gives no pick.
INSTANTIATE_TEST_SUITE_P(
    Table, PickTakeAway,
    ::testing::Values(
        PickCase{"TakeAwayBeforeCounter",
                 {{1, QStringLiteral("Dine In")},
                  {2, QStringLiteral("Delivery")},
                  {3, QStringLiteral("Counter")},
                  {4, QStringLiteral("Take Away")}},
                 4},
        PickCase{"TakeAwayBeforeTakeOut",
                 {{5, QStringLiteral("Take-Out Window")}, {6, QStringLiteral("Take away desk")}},
                 6},
        PickCase{"DineInTakeAwayIsSkipped", {{7, QStringLiteral("Dine-in / take away")}},
                 std::nullopt},
        PickCase{"FirstOfEqualsAndTrimmed",
                 {{8, QStringLiteral("  TO GO  ")}, {9, QStringLiteral("to go 2")}}, 8},
        PickCase{"MissingNameAndTextIds",
                 {{10, QVariant()}, {QStringLiteral("11"), QStringLiteral("Pickup")}}, 11},
        PickCase{"IdNotANumber", {{QStringLiteral("x"), QStringLiteral("Takeaway")}},
                 std::nullopt},
        PickCase{"NothingMatches", {{12, QStringLiteral("Table service")}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueTest, EffectiveServiceIdDefaultsToTakeAwayOnce)
{
    // A stored 0 counts as no selection, so the default may replace it.
    kbtest::wait(kbtest::prefs().setInt(ServiceTypeDefaults::kServiceTypeKey, 0));
    QueryCounter queries;
    EXPECT_EQ(kbtest::wait(ServiceTypeDefaults::effectiveServiceId()), 3);
    EXPECT_EQ(kbtest::prefs().getInt(ServiceTypeDefaults::kServiceTypeKey), 3);
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[SERVICE_TYPE] no service type selected — defaulted to take-out (id 3)")));
    // A choice stands; the remembered id of the location answers without a read.
    kbtest::wait(kbtest::prefs().setInt(ServiceTypeDefaults::kServiceTypeKey, 1));
    EXPECT_EQ(kbtest::wait(ServiceTypeDefaults::effectiveServiceId()), 1);
    EXPECT_EQ(kbtest::wait(ServiceTypeDefaults::resolveTakeAwayId()), 3);
    // The first call made the single read. The second was answered by the stored choice 1, the
    // third by the remembered id.
    EXPECT_EQ(queries.count(QStringLiteral("types_of_services")), 1);
    // Another location reads again.
    kbtest::wait(kbtest::prefs().setInt(ServiceTypeDefaults::kLocationKey, 2));
    EXPECT_EQ(kbtest::wait(ServiceTypeDefaults::resolveTakeAwayId()), 3);
    EXPECT_EQ(queries.count(QStringLiteral("types_of_services")), 2);
}

// Finding nothing is not remembered, so the count rises with each call: 1, 2, 3.
TEST_F(CatalogueTest, WithoutATakeAwayTypeEveryCallReadsAgainAndGivesNone)
{
    exec(QStringLiteral("DELETE FROM types_of_services WHERE id = 3"));
    QueryCounter queries;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(kbtest::wait(ServiceTypeDefaults::effectiveServiceId()), std::nullopt);
        EXPECT_EQ(queries.count(QStringLiteral("types_of_services")), i);
    }
    // No placeholder is stored either, so the preference still reads as not chosen.
    EXPECT_FALSE(kbtest::prefs().contains(ServiceTypeDefaults::kServiceTypeKey));
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("[SERVICE_TYPE] no take-away service type found among [Dine In, Delivery]")));
}

// ---- weighed products -----------------------------------------------------------------------

TEST_F(CatalogueTest, WeighedSetIsReadOnceSharedAndReadAgainAfterInvalidate)
{
    QueryCounter queries;
    // Both loads are started before either is awaited, so the second has to share the read of the
    // first. The third load comes after they finish and uses the kept set.
    QCoro::Task<void> a = WeighedProducts::load();
    QCoro::Task<void> b = WeighedProducts::load();
    kbtest::wait(std::move(a));
    kbtest::wait(std::move(b));
    kbtest::wait(WeighedProducts::load());
    EXPECT_EQ(queries.count(QStringLiteral("enable_weight")), 1);
    EXPECT_TRUE(WeighedProducts::isWeighed(13));
    // Text ids are trimmed before they are compared, but "13.5" is not a whole number and matches
    // nothing.
    EXPECT_TRUE(WeighedProducts::isWeighed(QStringLiteral(" 13")));
    EXPECT_FALSE(WeighedProducts::isWeighed(10));
    EXPECT_FALSE(WeighedProducts::isWeighed(QStringLiteral("13.5")));

    // Changes the row behind the cache's back, so the next load shows whether the old set is still
    // in use.
    exec(QStringLiteral("UPDATE products SET enable_weight = '1' WHERE id = 12"));
    kbtest::wait(WeighedProducts::load());
    EXPECT_FALSE(WeighedProducts::isWeighed(12)); // not read again yet
    WeighedProducts::invalidate();
    kbtest::wait(WeighedProducts::load());
    EXPECT_TRUE(WeighedProducts::isWeighed(12)); // the text '1' counts too
}

// A failed read leaves an empty set that counts as loaded. That is why the load at which the table
// is back still reports 13 as not weighed.
TEST_F(CatalogueTest, AFailedWeighedReadKeepsWeighingOffUntilInvalidate)
{
    // Renaming makes the read fail and keeps the rows for later.
    exec(QStringLiteral("ALTER TABLE products RENAME TO products_away"));
    kbtest::wait(WeighedProducts::load());
    exec(QStringLiteral("ALTER TABLE products_away RENAME TO products"));
    kbtest::wait(WeighedProducts::load());
    EXPECT_FALSE(WeighedProducts::isWeighed(13));
    // Sign-out forgets it with the other session caches.
    AddProductToCart::forgetSessionCaches();
    kbtest::wait(WeighedProducts::load());
    EXPECT_TRUE(WeighedProducts::isWeighed(13));
}

// ---- the note the add roads show (the full filter is tested with the sign-in screen) ----------

TEST(ToastNote, ShownOnTheWindowsSnackBarOnlyWhenItPasses)
{
    // The note appears as child widgets of the window, so counting children shows whether it was
    // let through: none for the routine cart message, some for the failure.
    QWidget window;
    window.resize(800, 600);
    CommonFunctions::toastMsg(QStringLiteral("Item added to cart"), &window);
    EXPECT_EQ(window.findChildren<QWidget*>().size(), 0);
    CommonFunctions::toastMsg(QStringLiteral("Product not found"), &window);
    EXPECT_FALSE(window.findChildren<QWidget*>().isEmpty());
}

} // namespace
