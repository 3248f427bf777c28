/*
 * Pins the rules for cart quantities: they are rounded to four decimals, and the wire form, the
 * whole and sellable checks, the printed text and the parser are held to that rounding.
 */
#include "cart/qty.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct NormaliseCase {
    double in;
    double out;
};

class QtyNormalise : public ::testing::TestWithParam<NormaliseCase> {};

// 1.23455 is 12345.5 ten-thousandths and goes up to 12346; the negative case mirrors it. NaN and
// infinity become 0.
TEST_P(QtyNormalise, RoundsToFourDecimalsHalvesAwayFromZero)
{
    EXPECT_DOUBLE_EQ(qtyNormalise(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, QtyNormalise,
                         ::testing::Values(NormaliseCase{1.23455, 1.2346},
                                           NormaliseCase{-1.23455, -1.2346},
                                           NormaliseCase{2.00004, 2.0},
                                           NormaliseCase{std::nan(""), 0.0},
                                           NormaliseCase{std::numeric_limits<double>::infinity(), 0.0},
                                           NormaliseCase{0.00005, 0.0001}));

TEST(Qty, WireFormKeepsWholeQuantitiesIntegral)
{
    // Rounding comes first: 2.00004 becomes 2 and is sent as an integer. QJsonObject sorts its
    // keys, so half is written before quantity.
    const QJsonObject o{{"quantity", QJsonValue::fromVariant(qtyForWire(2.00004))},
                        {"half", QJsonValue::fromVariant(qtyForWire(1.5))}};
    EXPECT_EQ(QJsonDocument(o).toJson(QJsonDocument::Compact), R"({"half":1.5,"quantity":2})");
    EXPECT_TRUE(qtyIsWhole(2.00004));
    EXPECT_FALSE(qtyIsWhole(2.0001));
    EXPECT_TRUE(qtyIsSellable(0.0001));
    // 0.00004 rounds to 0, while 0.0001 is the smallest step that remains.
    EXPECT_FALSE(qtyIsSellable(0.00004));
}

TEST(Qty, ToStringDropsTrailingZeros)
{
    EXPECT_EQ(qtyToString(3), QStringLiteral("3"));
    EXPECT_EQ(qtyToString(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(qtyToString(0.125), QStringLiteral("0.125"));
    EXPECT_EQ(qtyToString(0.00004), QStringLiteral("0"));
    EXPECT_EQ(qtyToString(-2.25), QStringLiteral("-2.25"));
}

TEST(Qty, ParseIsTolerant)
{
    EXPECT_DOUBLE_EQ(qtyParse(QStringLiteral(" 2.5 ")), 2.5);
    EXPECT_DOUBLE_EQ(qtyParse(QStringLiteral("x"), 1), 1);
    EXPECT_DOUBLE_EQ(qtyParse(QVariant()), 0);
    // A bool counts as unreadable rather than as 1, and like the other bad input here gives the
    // fallback, 0 by default.
    EXPECT_DOUBLE_EQ(qtyParse(QVariant(true)), 0);
    EXPECT_DOUBLE_EQ(qtyParse(QStringLiteral("NaN")), 0);
    EXPECT_DOUBLE_EQ(qtyParse(QStringLiteral("Infinity")), 0);
    EXPECT_DOUBLE_EQ(qtyParse(QVariant(1.23455)), 1.2346);
    EXPECT_DOUBLE_EQ(qtyParse(QStringLiteral(""), 3), 3);
    // The fallback comes back as given, not normalised.
    EXPECT_DOUBLE_EQ(qtyParse(QStringLiteral("?"), 1.23455), 1.23455);
}

} // namespace
