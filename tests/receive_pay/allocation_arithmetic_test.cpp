// Spreading money over dues, the rule by which an amount follows its rows, and pairing credit
// notes with rows.
#include "retail/payments/payment_arithmetic.h"

#include <gtest/gtest.h>

namespace {

struct SpreadCase {
    const char* name;
    QList<double> dues;
    double amount;
    QList<double> shares;
};

class AllocateOldestFirst : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(AllocateOldestFirst, ServesEachDueInOrderWhileTheAmountLasts)
{
    const SpreadCase& c = GetParam();
    EXPECT_EQ(allocateOldestFirst(c.dues, c.amount), c.shares);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllocateOldestFirst,
    ::testing::Values(
        SpreadCase{"PartOfTheSecond", {100.00, 50.00, 25.00}, 120.00, {100.00, 20.00, 0.00}},
        SpreadCase{"NegativeAmountGivesNothing", {100.00, 50.00, 25.00}, -5, {0, 0, 0}},
        SpreadCase{"NegativeDueTakesNothing", {-3, 10.00}, 10.00, {0, 10.00}},
        SpreadCase{"MoreThanAllDues", {10.00, 5.00}, 100.00, {10.00, 5.00}},
        // Cents add up without drift: 0.1 + 0.2 style remainders stay exact.
        SpreadCase{"CentsStayExact", {0.10, 0.20, 0.30}, 0.35, {0.10, 0.20, 0.05}},
        SpreadCase{"NoDues", {}, 50.00, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AmountFollowsLines, WithinFourTenthsOfACentOrWhileFollowing)
{
    EXPECT_TRUE(amountFollowsLines(false, 100.00, 100.004));
    EXPECT_FALSE(amountFollowsLines(false, 100.00, 100.01));
    EXPECT_TRUE(amountFollowsLines(true, 100.00, 500.00));
    EXPECT_FALSE(amountFollowsLines(false, std::nan(""), 0));
}

TEST(CreditCapacity, OnlySelectedRowsTakeCredit)
{
    EXPECT_EQ(creditCapacity({100.00, 50.00, 25.00}, {false, true, true}),
              (QList<double>{0, 50.00, 25.00}));
}

TEST(SplitCreditLegs, FirstCreditsCoverTheFirstRows)
{
    // A note of 25.00 over two rows taking 20.00 each: 20.00 to the first, 5.00 to the second;
    // the next note covers the rest of the second.
    const QList<CreditLeg> legs = splitCreditLegs({25.00, 40.00}, {20.00, 20.00});
    EXPECT_EQ(legs, (QList<CreditLeg>{{20.00, 0, 0}, {5.00, 1, 0}, {15.00, 1, 1}}));
}

TEST(SplitCreditLegs, SkipsRowsAndCreditsThatDoNotCount)
{
    const QList<CreditLeg> legs = splitCreditLegs({0.004, 30.00}, {0.004, 10.00, 0.00});
    // Credit that fits no row is left out: 30.00 against 10.00 of room gives one leg of 10.00.
    EXPECT_EQ(legs, (QList<CreditLeg>{{10.00, 1, 1}}));
}

TEST(FormFigures, TypedFiguresAndFieldTexts)
{
    EXPECT_DOUBLE_EQ(typedAmount(QStringLiteral(" 1,250.50 ")), 1250.50);
    EXPECT_DOUBLE_EQ(typedAmount(QStringLiteral("abc")), 0);
    EXPECT_EQ(amountFieldText(0), QString());
    EXPECT_EQ(amountFieldText(1234.5), QStringLiteral("1234.50"));
}

} // namespace
