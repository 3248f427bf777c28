// Expense and item lines: typed money, cents, the tax-included split and what the books get.
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/services/tax_catalog.h"
#include "utils/money.h"

#include <QJsonObject>

namespace {

// Feeds typed texts and plain amounts through the money helpers and compares the doubles that come
// back. Two case tables drive the parameterised suites for reading and for cents, and a single
// test covers four decimals and the tax split.
struct NumCase {
    const char* text;
    double value;
};

class NumTest : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumTest, ReadsTypedMoney)
{
    // Text that does not read as a plain amount gives 0, not an error: "12%", "(12)" and "€12" all
    // do.
    EXPECT_DOUBLE_EQ(_num(QString::fromUtf8(GetParam().text)), GetParam().value)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, NumTest,
                         ::testing::Values(NumCase{"1,234.56", 1234.56}, NumCase{"$ 12 ", 12},
                                           NumCase{"$1,234.50", 1234.5}, NumCase{"-7.25", -7.25},
                                           NumCase{"12%", 0}, NumCase{"", 0}, NumCase{"(12)", 0},
                                           NumCase{"abc", 0}, NumCase{"€12", 0}));

struct RoundCase {
    double value;
    double cents;
};

class CentsTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(CentsTest, HalvesAwayFromZeroByTheExactValue)
{
    EXPECT_DOUBLE_EQ(money::roundCents(GetParam().value), GetParam().cents) << GetParam().value;
}

// 1.005 is stored just below the half, so it rounds down; 0.125 is exact and rounds away.
INSTANTIATE_TEST_SUITE_P(Values, CentsTest,
                         ::testing::Values(RoundCase{1.005, 1.00}, RoundCase{0.125, 0.13},
                                           RoundCase{-0.125, -0.13}, RoundCase{2.675, 2.67}));

TEST(LineMoney, FourDecimalsAndTheSplit)
{
    EXPECT_DOUBLE_EQ(money::roundFour(100 / 1.13), 88.4956);
    EXPECT_DOUBLE_EQ(money::roundFour(0.00005), 0.0001);
    // The comparison treats 0.0 and -0.0 as equal, so the sign of the zero is not checked.
    EXPECT_DOUBLE_EQ(money::roundFour(-0.00001), 0.0);
    // 100 / 1.13 is 88.4956, so the net is 88.50 and the tax 11.50; together they give back the
    // 100 typed.
    EXPECT_EQ(splitTaxIncluded(100, 13), (NetTax{88.50, 11.50}));
    EXPECT_EQ(splitTaxIncluded(105, 5), (NetTax{100.00, 5.00}));
    EXPECT_EQ(splitTaxIncluded(50, 0), (NetTax{50.00, 0.00}));
}

} // namespace
