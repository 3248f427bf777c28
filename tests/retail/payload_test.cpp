/*
 * Checks how retail values become payload text: a sale's currency fields, the label of foreign
 * amounts due, and stock adjustment dates. The currency cases run from a table through one
 * parameterised test, while the others call their helpers directly. The dates depend on the
 * harness clock, which must be set first.
 */
#include "harness.h"
#include "retail/services/retail_api.h"

#include <gtest/gtest.h>

namespace {

struct CurrencyCase {
    std::optional<QString> code;
    std::optional<QString> rate;
    double total;
    QJsonObject expected;
};

class SellCurrencyFields : public ::testing::TestWithParam<CurrencyCase> {};

TEST_P(SellCurrencyFields, Table)
{
    const CurrencyCase& c = GetParam();
    EXPECT_EQ(sellCurrencyFields(c.code, c.rate, c.total), c.expected);
}

// The foreign total is the total divided by the rate, to two places: 100 / 1.25 gives 80.00. An
// unreadable or negative rate leaves just the code, and a missing code gives no fields.
INSTANTIATE_TEST_SUITE_P(
    Payload, SellCurrencyFields,
    ::testing::Values(
        CurrencyCase{QStringLiteral("eur"), QStringLiteral("1.25"), 100,
                     {{"foreign_currency", "EUR"}, {"exchange_rate", "1.25"},
                      {"foreign_total", "80.00"}}},
        CurrencyCase{QStringLiteral(" usd "), QStringLiteral("3"), 100,
                     {{"foreign_currency", "USD"}, {"foreign_total", "33.33"}}},
        CurrencyCase{QStringLiteral("EUR"), QStringLiteral("abc"), 100,
                     {{"foreign_currency", "EUR"}}},
        CurrencyCase{QStringLiteral("EUR"), QStringLiteral("-2"), 100,
                     {{"foreign_currency", "EUR"}}},
        CurrencyCase{QStringLiteral("  "), QStringLiteral("1.5"), 100,
                     {{"foreign_currency", ""}}},
        CurrencyCase{std::nullopt, QStringLiteral("1.5"), 100, {}}));

TEST(ForeignDueLabel, SkipsOddEntriesAndKeepsOrder)
{
    EXPECT_EQ(foreignDueLabel({{QStringLiteral("usd"), 1234.5},
                               {QStringLiteral("EURO"), 3},
                               {QStringLiteral("CAD"), 0.001}}),
              QStringLiteral("USD 1,234.50"));
    // Negative amounts are kept, and USD stays ahead of EUR because entry order counts, not the
    // alphabet.
    EXPECT_EQ(foreignDueLabel({{QStringLiteral("USD"), -20}, {QStringLiteral("EUR"), 5}}),
              QStringLiteral("USD -20.00 · EUR 5.00"));
    // Amounts may arrive as padded text; one that is not a number drops its entry.
    EXPECT_EQ(foreignDueLabel({{QStringLiteral("GBP"), QStringLiteral(" 1234567.891 ")},
                               {QStringLiteral("JPY"), QStringLiteral("n/a")}}),
              QStringLiteral("GBP 1,234,567.89"));
    EXPECT_EQ(foreignDueLabel(QJsonValue(QStringLiteral("USD"))), std::nullopt);
    EXPECT_EQ(foreignDueLabel(QJsonObject{}), std::nullopt);
}

TEST(StockAdjustmentDates, PadAndTakeTheTimeOfNow)
{
    // Only the time comes from this clock; the date is the argument's.
    kbtest::clock().setWallTime(QDateTime(QDate(2026, 3, 4), QTime(7, 5, 9)));
    EXPECT_EQ(stockAdjustmentYmd(QDate(987, 1, 2)), QStringLiteral("0987-01-02"));
    EXPECT_EQ(stockAdjustmentDateTime(QDate(2025, 12, 31)), QStringLiteral("2025-12-31 07:05:09"));
}

} // namespace
