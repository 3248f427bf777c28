// The stand-in's loyalty demo data: the value of a point on the business, and the customer with
// 120 points, added once or updated in place.

#include "books_backend/books_demo_loyalty.h"

#include <gtest/gtest.h>

namespace {

TEST(DemoLoyalty, TheBusinessCarriesThePointValueAndTheCustomerHisPoints)
{
    QJsonObject business{{QStringLiteral("name"), QStringLiteral("Demo")}};
    books::addDemoLoyaltyBusiness(business);
    EXPECT_DOUBLE_EQ(business.value(QStringLiteral("redeem_amount_per_unit_rp")).toDouble(), 0.05);

    QJsonArray contacts{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("Walk-In Customer")}}};
    books::addDemoLoyaltyCustomer(contacts);
    books::addDemoLoyaltyCustomer(contacts); // twice: still one customer
    ASSERT_EQ(contacts.size(), 2);
    const QJsonObject loyal = contacts.at(1).toObject();
    EXPECT_EQ(loyal.value(QStringLiteral("id")).toInt(), books::kDemoLoyaltyCustomerId);
    EXPECT_EQ(loyal.value(QStringLiteral("type")).toString(), QStringLiteral("customer"));
    EXPECT_EQ(loyal.value(QStringLiteral("total_rp")).toInt(), 120);

    // A list that already holds the customer keeps its row and gets the points.
    QJsonArray seeded{QJsonObject{{QStringLiteral("id"), books::kDemoLoyaltyCustomerId},
                                  {QStringLiteral("name"), QStringLiteral("Regular")},
                                  {QStringLiteral("total_rp"), 3}}};
    books::addDemoLoyaltyCustomer(seeded);
    ASSERT_EQ(seeded.size(), 1);
    EXPECT_EQ(seeded.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Regular"));
    EXPECT_EQ(seeded.at(0).toObject().value(QStringLiteral("total_rp")).toInt(), 120);
}

} // namespace
