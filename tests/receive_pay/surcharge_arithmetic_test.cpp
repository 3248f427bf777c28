// The card surcharge's arithmetic: the inclusive split, the gross that gives a net back, and how
// a recorded surcharge is recognised again when its receipt is edited.
#include "retail/payments/payment_arithmetic.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(SurchargeSplit, InclusiveTotalSplitsToTheCent)
{
    EXPECT_EQ(splitSurchargeInclusive(102.40, 2.4), (SurchargeSplit{100.00, 2.40}));
    // On top of 9.79 the surcharge would be 0.23; included in 10.03 it is 0.24.
    EXPECT_EQ(splitSurchargeInclusive(10.03, 2.4), (SurchargeSplit{9.79, 0.24}));
    EXPECT_EQ(splitSurchargeInclusive(0.004, 2.4), (SurchargeSplit{0.00, 0.00}));
    EXPECT_EQ(splitSurchargeInclusive(55.555, 0), (SurchargeSplit{55.56, 0.00}));
}

TEST(SurchargeSplit, GrossGivesTheNetBack)
{
    EXPECT_DOUBLE_EQ(grossForPayment(100.00, 2.4), 102.40);
    // 10.02 and 10.03 both split back to 9.79; the nearer one to 9.79 × 1.024 is charged.
    EXPECT_DOUBLE_EQ(grossForPayment(9.79, 2.4), 10.02);
    EXPECT_DOUBLE_EQ(grossForPayment(12.34, 0), 12.34);
    // Every net up to 20.00 at a few rates: the inclusive split of the gross returns it.
    for (const double pct : {1.5, 2.4, 3.0, 3.5, 4.99}) {
        for (int cents = 1; cents <= 2000; ++cents) {
            const double net = cents / 100.0;
            const SurchargeSplit back = splitSurchargeInclusive(grossForPayment(net, pct), pct);
            ASSERT_NEAR(back.net, net, 1e-9) << net << " at " << pct;
        }
    }
}

struct ModeCase {
    const char* name;
    std::optional<double> pct;
    double base;
    double surcharge;
    SurchargeMode mode;
};

class SurchargeModeFor : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SurchargeModeFor, RecognisesHowTheSurchargeWasComputed)
{
    const ModeCase& c = GetParam();
    EXPECT_EQ(surchargeModeFor(c.pct, c.base, c.surcharge), c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurchargeModeFor,
    ::testing::Values(
        ModeCase{"OnTop", 2.4, 100.00, 2.40, {2.4, false, std::nullopt}},
        ModeCase{"Included", 2.4, 9.79, 0.24, {2.4, true, std::nullopt}},
        ModeCase{"DerivedWithoutPct", std::nullopt, 100.00, 2.50, {2.5, false, std::nullopt}},
        ModeCase{"Fixed", 3, 100.00, 5.00, {3, false, 5.00}},
        ModeCase{"NoBase", std::nullopt, 0, 1.00, {0, false, 1.00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiptSurchargeForEdit, JournalFirstThenInvoice)
{
    EXPECT_FALSE(receiptSurchargeForEdit(std::nullopt));
    const QJsonObject journal{
        {"surcharge", QJsonObject{{"amount", "2.40"}, {"pct", 2.4}}},
        {"surcharge_invoice", QJsonObject{{"amount", 3}, {"invoice_no", "S-1"}}}};
    EXPECT_EQ(receiptSurchargeForEdit(journal)->value("amount").toString(), "2.40");

    const QJsonObject invoice{
        {"surcharge", QJsonObject{{"amount", "0.004"}}},
        {"surcharge_invoice", QJsonObject{{"amount", "3.00"}, {"invoice_no", "S-1"}}}};
    const auto found = receiptSurchargeForEdit(invoice);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->value("invoice").toBool());
    EXPECT_EQ(found->value("invoice_no").toString(), "S-1");

    EXPECT_FALSE(receiptSurchargeForEdit(QJsonObject{{"surcharge", QJsonObject{{"amount", "x"}}}}));
}

TEST(SurchargePercentText, DropsTrailingZeros)
{
    EXPECT_EQ(surchargePercentText(2.4), "2.4");
    EXPECT_EQ(surchargePercentText(3), "3");
    EXPECT_EQ(surchargePercentText(2.45), "2.45");
    EXPECT_EQ(surchargePercentText(2.456), "2.46");
}

} // namespace
