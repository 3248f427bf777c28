/*
 * Checks the price, tax and text rules behind a sale's lines and header through plain function
 * calls, with no cart, preference store or backend. Raw input such as a negative term, a padded
 * currency or a broken id list goes in, and a cleaned value comes out. That value is then often
 * passed to a second function that makes its label or stored text. The tests share no state, so
 * they can run in any order.
 */
#include "retail/sales/doc_header.h"
#include "retail/sales/retail_line.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The discount comes off the unit price, which stops at 0, and the modifiers are added afterwards.
// Taking the discount off the sum instead would give modifiers away.
TEST(SalesLines, NetUnitPriceTakesTheDiscountOffThePriceButNeverOffTheModifiers)
{
    // The text in what is printed on failure, because the cases share one loop and the line number
    // would not tell them apart.
    struct Case {
        const char* what;
        double unitPrice;
        QJsonObject map;
        double expected;
    };
    // Amounts come both as text and as numbers, as stored maps may hold either. In the case with
    // unreadable parts, the price of 2 gains 1.50 and 2 from the comma-separated list and nothing
    // for the x, which makes 5.5.
    const QList<Case> cases{
        {"no discount", 10, {}, 10},
        {"fixed discount above the price gives 0", 10,
         {{"discount_type", "fixed"}, {"discount_amount", "12"}}, 0},
        {"a 100 % discount keeps the modifiers", 10,
         {{"discount_type", "percentage"}, {"discount_amount", 100}, {"modifier_price", "1.5"}}, 1.5},
        {"percentage", 20, {{"discount_type", "percentage"}, {"discount_amount", "25"}}, 15},
        {"an unknown kind is a fixed amount", 20, {{"discount_type", ""}, {"discount_amount", 5}},
         15},
        {"unreadable modifier parts count as 0", 2, {{"modifier_price", "1.50,2,x"}}, 5.5},
        {"a negative amount is no discount", 8, {{"discount_type", "fixed"}, {"discount_amount", -3}},
         8},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(retailNetUnitPrice(c.unitPrice, c.map), c.expected) << c.what;
    }
}

TEST(SalesLines, AmountsIncludeTaxPercentsAndFourDecimals)
{
    // The first argument is taken as a share of the second: 13 of 113 is about 11.5 %. The result
    // stays within 0 to 100, and a zero or negative whole gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(AmountsIncludeTax::percentOf(13, 113), 13.0 / 113.0 * 100.0);
    EXPECT_DOUBLE_EQ(AmountsIncludeTax::percentOf(5, 0), 0);
    EXPECT_DOUBLE_EQ(AmountsIncludeTax::percentOf(5, -2), 0);
    EXPECT_DOUBLE_EQ(AmountsIncludeTax::percentOf(300, 100), 100);
    EXPECT_DOUBLE_EQ(AmountsIncludeTax::percentOf(-1, 100), 0);
    EXPECT_DOUBLE_EQ(AmountsIncludeTax::_four(1.234567), 1.2346);
    // The id is part of the key, so each id has its own stored choice.
    EXPECT_EQ(AmountsIncludeTax::_key(42), "retail_amounts_inc_tax_42");
}

TEST(SalesHeader, PayTermsAreCleanedAndLabelled)
{
    // A negative number becomes 0 and an unknown unit becomes days. With neither a number nor a
    // name left, the label is empty.
    const docheader::PayTerm bad = docheader::payTerm(-5, QStringLiteral("weeks"), std::nullopt,
                                                      QStringLiteral("ignored"));
    EXPECT_EQ(bad.number, 0);
    EXPECT_EQ(bad.type, "days");
    EXPECT_EQ(bad.termsName, ""); // a name without a terms id is dropped
    EXPECT_EQ(docheader::payTermLabel(bad), "");

    EXPECT_EQ(docheader::payTermLabel(
                  docheader::payTerm(30, QStringLiteral("months"), std::nullopt, QString())),
              "Net 30 months");
    // The unit is matched by exact case, so Months is unknown and falls back to days.
    EXPECT_EQ(docheader::payTermLabel(
                  docheader::payTerm(30, QStringLiteral("Months"), std::nullopt, QString())),
              "Net 30 days");
    // With a terms id the name is kept, and it takes precedence over the built label, which would
    // be "Net 15 days".
    EXPECT_EQ(docheader::payTermLabel(
                  docheader::payTerm(15, QStringLiteral("days"), 7, QStringLiteral("Due on 15th"))),
              "Due on 15th");
}

TEST(SalesHeader, CurrencyNeedsExactlyThreeLetters)
{
    // Spaces are cut before the letters are counted; otherwise this four-character text would be
    // refused.
    EXPECT_EQ(docheader::currency(QStringLiteral("usd "), 1.35),
              (docheader::Currency{QStringLiteral("USD"), 1.35}));
    EXPECT_EQ(docheader::currency(QStringLiteral("US"), 1.35), docheader::Currency{});
    EXPECT_EQ(docheader::currency(QStringLiteral("EURO"), 2.0), docheader::Currency{});
    EXPECT_EQ(docheader::currency(std::nullopt, 2.0), docheader::Currency{});
    // A missing rate does not cost the document its currency. The rate is then 0, which is written
    // as blank text.
    EXPECT_EQ(docheader::currency(QStringLiteral("eur"), std::nullopt),
              (docheader::Currency{QStringLiteral("EUR"), 0}));
    EXPECT_EQ(docheader::rateText(1.35), "1.35");
    EXPECT_EQ(docheader::rateText(0), "");
}

TEST(SalesHeader, IdsAndBillableLists)
{
    // Only positive ids name something; 0 and below become no id, which is written as blank text
    // and read back as none.
    EXPECT_EQ(docheader::documentId(0), std::nullopt);
    EXPECT_EQ(docheader::documentId(-3), std::nullopt);
    EXPECT_EQ(docheader::documentId(9), 9);
    EXPECT_EQ(docheader::idText(docheader::documentId(0)), "");
    EXPECT_EQ(docheader::idFromText(QStringLiteral("")), std::nullopt);
    // The whole text must be a number: 4x is refused, not cut down to 4.
    EXPECT_EQ(docheader::idFromText(QStringLiteral("4x")), std::nullopt);
    EXPECT_EQ(docheader::idFromText(QStringLiteral("12")), 12);

    // A bad piece is skipped without losing the rest of the list, and both order and repeats are
    // kept.
    EXPECT_EQ(docheader::parseBillableIds(QStringLiteral("12,x,7,,12")),
              (QList<qint64>{12, 7, 12}));
    EXPECT_EQ(docheader::parseBillableIds(QStringLiteral(" 3 , 4")), (QList<qint64>{3, 4}));
    EXPECT_TRUE(docheader::parseBillableIds(QString()).isEmpty());
    EXPECT_EQ(docheader::joinBillableIds({12, 7}), "12,7");
}

TEST(SalesHeader, ShippingTaxFollowsTheAmountAndWhatWasGiven)
{
    // The amount is looked at first. A negative one drops the given rate and percent and does not
    // ask for the default tax either.
    const docheader::ShippingTax negative = docheader::shippingTax(-5, 4, 13);
    EXPECT_EQ(negative.amount, 0);
    EXPECT_EQ(negative.taxId, std::nullopt);
    EXPECT_EQ(negative.taxPct, 0);
    EXPECT_FALSE(negative.needsDefaultTax);

    const docheader::ShippingTax given = docheader::shippingTax(10, 4, 13);
    EXPECT_EQ(given.taxId, 4);
    EXPECT_EQ(given.taxPct, 13);

    // The default is asked for only when both the rate and the percent are missing.
    EXPECT_TRUE(docheader::shippingTax(10, std::nullopt, std::nullopt).needsDefaultTax);

    // A percent alone is an answer in itself, so it is kept without an id and no default replaces
    // it.
    const docheader::ShippingTax pctOnly = docheader::shippingTax(10, std::nullopt, 5);
    EXPECT_FALSE(pctOnly.needsDefaultTax);
    EXPECT_EQ(pctOnly.taxId, std::nullopt);
    EXPECT_EQ(pctOnly.taxPct, 5);
}

} // namespace
