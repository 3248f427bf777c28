/*
 * Checks two lookups that remember data for the current business: unit names by product, and the
 * walk-in contact. Each test fills the local database with SQL, sets the "bid" preference, loads
 * through the lookup, then changes rows or the preference. What comes back shows whether the
 * answer was remembered or read afresh.
 */
#include "Local_db/local_db.h"
#include "harness.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/product_units.h"

#include <gtest/gtest.h>

namespace {

void sql(const QString& statement)
{
    LocalDB db;
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(kbtest::wait(db.updateTable(statement)).ok()) << statement.toStdString();
}

class ProductUnitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt("bid", 1));
        sql("DELETE FROM units");
        sql("DELETE FROM products");
        // Only unit 1 has a usable name, once trimmed. The text 'null', an empty name and a NULL
        // unit_id are three ways of having none.
        sql("INSERT INTO units (id, short_name) VALUES (1, ' kg '), (2, 'null'), (3, '')");
        sql("INSERT INTO products (id, business_id, name, unit_id) VALUES (10, 1, 'Beans', 1), "
            "(11, 1, 'Odd', 2), (12, 1, 'Blank', 3), (13, 1, 'None', NULL)");
    }

    // Runs `ensure` and says whether its callback was called.
    static bool ensure(QList<std::optional<qint64>> ids)
    {
        bool called = false;
        kbtest::wait(ProductUnits::ensure(ids, [&called] { called = true; }));
        return called;
    }
};

TEST_F(ProductUnitsTest, UnitsAreReadOnceAndNullOrBlankNamesGiveNone)
{
    EXPECT_TRUE(ensure({10, 11, 12, 13, 99}));
    EXPECT_EQ(ProductUnits::of(10), "kg");
    for (qint64 id : {11, 12, 13, 99}) {
        EXPECT_EQ(ProductUnits::of(id), "") << id;
    }
    // A second ensure of the same ids reads nothing, and nothing to read calls nothing.
    sql("UPDATE units SET short_name = 'lb' WHERE id = 1");
    // The row now says 'lb', so a remaining "kg" proves nothing was reread. Product 11 counts as
    // read too, although it has no unit.
    EXPECT_FALSE(ensure({10, 11}));
    EXPECT_EQ(ProductUnits::of(10), "kg");
    EXPECT_FALSE(ensure({0, -3, std::nullopt}));
}

TEST_F(ProductUnitsTest, AnotherBusinessStartsAfresh)
{
    EXPECT_TRUE(ensure({10}));
    EXPECT_EQ(ProductUnits::of(10), "kg");
    kbtest::wait(kbtest::prefs().setInt("bid", 2));
    // Switching business is enough to hide the old name, before any new ensure.
    EXPECT_EQ(ProductUnits::of(10), "");
    sql("UPDATE units SET short_name = 'lb' WHERE id = 1");
    EXPECT_TRUE(ensure({10}));
    EXPECT_EQ(ProductUnits::of(10), "lb");
}

TEST(WalkInContact, EachBusinessHasItsOwn)
{
    kbtest::wait(kbtest::prefs().setInt("bid", 1));
    LocalDB db;
    ASSERT_TRUE(kbtest::wait(db.updateTable("DELETE FROM contacts")).ok());
    ASSERT_TRUE(kbtest::wait(db.updateTable("INSERT INTO contacts (id, business_id, name, "
                                            "is_default) VALUES (1, 1, 'Walk-In', 1), "
                                            "(50, 2, 'Walk-In', 1)"))
                    .ok());
    EXPECT_EQ(kbtest::wait(WalkInContact::load()), 1);
    kbtest::wait(kbtest::prefs().setInt("bid", 2));
    EXPECT_EQ(kbtest::wait(WalkInContact::load()), 50);
}

} // namespace
