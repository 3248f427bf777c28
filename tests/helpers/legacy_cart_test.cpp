/*
 * Checks that the item count follows the JSON list stored under the "products" preference, with
 * each write seen by the next call.
 */
#include "harness.h"
#include "helpers/legacy_cart.h"

#include <gtest/gtest.h>

namespace {

TEST(LegacyCart, CountsTheStoredProductEntries)
{
    EXPECT_EQ(LegacyCart::instance().itemCount(), 0);
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("products"),
                                           QStringLiteral(R"([{"product_id":1},{"product_id":2}])")));
    EXPECT_EQ(LegacyCart::instance().itemCount(), 2);
    // Broken JSON and an object in place of a list both count as 0 instead of failing.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("products"), QStringLiteral("{oops")));
    EXPECT_EQ(LegacyCart::instance().itemCount(), 0);
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("products"), QStringLiteral(R"({"a":1})")));
    EXPECT_EQ(LegacyCart::instance().itemCount(), 0);
}

} // namespace
