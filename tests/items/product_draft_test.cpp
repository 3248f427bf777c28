// The product draft: its checks in their order, the margin, the variation SKUs that follow the
// product code until typed over, and the admin form's wire fields.
#include "retail/inventory/product_draft.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// Checks the product draft as plain data, with no window, database or server. Each test fills the
// draft's text fields, lets setVariationValues() make rows from them, and then reads validate(),
// margin() or the fields built for the server. Order matters: rows copy the code, cost and price
// when they are made, and later code changes reach them only through reseedVariationSkus(). This
// helper fills what each product type needs, so only the checks that belong to the type are left.
ProductDraft complete(const QString& type = QStringLiteral("single"))
{
    ProductDraft d;
    d.nameText = QStringLiteral("Tee");
    d.unitId = 1;
    d.categoryId = 2;
    d.taxId = 3;
    d.productType = type;
    return d;
}

// Ids count up from 10, so a value's id cannot be mistaken for its row index or for the number in
// its SKU.
QJsonArray values(const QStringList& names)
{
    QJsonArray out;
    int id = 10;
    for (const QString& n : names) {
        out.append(QJsonObject{{"id", id++}, {"name", n}});
    }
    return out;
}

TEST(ProductDraft, ChecksRunInTheirOrder)
{
    // An empty draft fails several checks at once, so this shows that the name is asked for first.
    EXPECT_EQ(ProductDraft().validate(), QStringLiteral("Give it a name."));
    ProductDraft named;
    named.nameText = QStringLiteral("  Tee ");
    EXPECT_EQ(named.validate(), QStringLiteral("Pick a unit, a category and a tax rate."));
    EXPECT_EQ(complete("variable").validate(),
              QStringLiteral("Pick a variation group — Size, Colour, whatever this comes in."));
    EXPECT_EQ(complete("combo").validate(), QStringLiteral("Add at least one item to the group."));
    // A single product's selling price is the form's business, not the draft's.
    EXPECT_EQ(complete().validate(), std::nullopt);

    // Row by row, the price before the SKU: the second row's empty price wins over its clash.
    ProductDraft v = complete("variable");
    // Code and price are set before the rows are made, which gives TEE-1 to TEE-3 at 10 each and
    // leaves no fault but those added below.
    v.skuText = QStringLiteral("TEE");
    v.sellText = QStringLiteral("10");
    v.setVariationValues(values({"S", "M", "L"}));
    // Differs from the first row's TEE-1 only in case, which still counts as a clash.
    v.variationRows[1].skuText = QStringLiteral("tee-1");
    v.variationRows[1].priceText.clear();
    EXPECT_EQ(v.validate(), QStringLiteral("Enter a price for every variation."));
    // Text that is not a number gets the same message as an empty price.
    v.variationRows[1].priceText = QStringLiteral("abc");
    EXPECT_EQ(v.validate(), QStringLiteral("Enter a price for every variation."));
    v.variationRows[1].priceText = QStringLiteral("12");
    v.variationRows[1].skuText = QStringLiteral(" tee-1 ");
    // The message quotes the SKU trimmed but in the case it was typed.
    EXPECT_EQ(v.validate(),
              QStringLiteral("\"tee-1\" is used by two variations. Each one needs its own."));
    // Empty SKUs never clash.
    v.variationRows[0].skuText.clear();
    v.variationRows[1].skuText.clear();
    EXPECT_EQ(v.validate(), std::nullopt);
}

TEST(ProductDraft, MarginAndPrices)
{
    // The margin is the share of the selling price left after the cost: (10 − 4) / 10 gives 60,
    // and a cost of 12 gives −20. A blank or unreadable cost counts as 0, hence 100. Without a
    // selling price above 0 there is no margin, which also avoids dividing by zero.
    struct Case {
        const char* sell;
        const char* cost;
        std::optional<double> margin;
    } cases[] = {
        {"10", "4", 60.0},       {"10", "", 100.0},        {"10", "12", -20.0},
        {"", "4", std::nullopt}, {"0", "4", std::nullopt}, {"ten", "4", std::nullopt},
        {" 10 ", "x", 100.0},
    };
    for (const Case& c : cases) {
        ProductDraft d;
        d.sellText = QString::fromLatin1(c.sell);
        d.costText = QString::fromLatin1(c.cost);
        const auto m = d.margin();
        // Stops here on a mismatch, so the expected value is never read when it is absent.
        ASSERT_EQ(m.has_value(), c.margin.has_value()) << c.sell << "/" << c.cost;
        if (m) {
            EXPECT_NEAR(*m, *c.margin, 1e-9) << c.sell << "/" << c.cost;
        }
    }
}

TEST(ProductDraft, VariationSkusFollowTheCodeUntilTypedOver)
{
    ProductDraft d;
    d.skuText = QStringLiteral(" TEE ");
    d.costText = QStringLiteral(" 4 ");
    d.sellText = QStringLiteral("10");
    // The rows take their SKU, cost and price from the draft at this moment, trimmed, so the three
    // fields are filled first.
    d.setVariationValues(values({"Small", "Medium", "Large"}));
    ASSERT_EQ(d.variationRows.size(), 3);
    // The SKU is the trimmed code, a dash and the row's place counted from 1.
    EXPECT_EQ(d.variationRows[0].skuText, QStringLiteral("TEE-1"));
    EXPECT_EQ(d.variationRows[2].skuText, QStringLiteral("TEE-3"));
    EXPECT_EQ(d.variationRows[1].valueId, 11);
    EXPECT_EQ(d.variationRows[1].costText, QStringLiteral("4"));
    EXPECT_EQ(d.variationRows[1].priceText, QStringLiteral("10"));

    d.variationRows[1].skuText = QStringLiteral("MINE");
    d.skuText = QStringLiteral("SHIRT");
    // True means that at least one row changed. A row follows only while its SKU is still the one
    // generated from the previous code, so MINE is left alone.
    EXPECT_TRUE(d.reseedVariationSkus());
    EXPECT_EQ(d.variationRows[0].skuText, QStringLiteral("SHIRT-1"));
    EXPECT_EQ(d.variationRows[1].skuText, QStringLiteral("MINE"));
    EXPECT_EQ(d.variationRows[2].skuText, QStringLiteral("SHIRT-3"));
    // The code is the same as last time, so nothing changes and the result is false.
    EXPECT_FALSE(d.reseedVariationSkus());

    // Typed back to the generated value, a row follows the code again.
    d.variationRows[1].skuText = QStringLiteral("SHIRT-2");
    d.skuText = QStringLiteral("POLO");
    EXPECT_TRUE(d.reseedVariationSkus());
    EXPECT_EQ(d.variationRows[1].skuText, QStringLiteral("POLO-2"));

    ProductDraft blank;
    blank.setVariationValues(values({"A", "B"}));
    // Without a product code the SKUs stay empty instead of becoming "-1" and "-2".
    EXPECT_EQ(blank.variationRows[0].skuText, QString());
    EXPECT_EQ(blank.variationRows[1].skuText, QString());
}

TEST(ProductDraft, WireFieldsOfTheAdminForm)
{
    ProductDraft single = complete();
    single.sellText = QStringLiteral(" 12.5 ");
    single.trackSerials = true;
    const QJsonObject f = single.createFields();
    // The price goes out as trimmed text, while an empty cost is sent as "0".
    EXPECT_EQ(f.value("single_dsp").toString(), QStringLiteral("12.5"));
    EXPECT_EQ(f.value("single_dpp").toString(), QStringLiteral("0"));
    // An empty code is left out altogether, not sent as an empty string.
    EXPECT_FALSE(f.contains("sku"));
    // The flag is a number, 1 or 0, and not a JSON boolean.
    EXPECT_EQ(f.value("enable_sr_no"), QJsonValue(1));
    EXPECT_EQ(f.value("lead_time_days").toString(), QString());
    EXPECT_EQ(single.variationPayload(), std::nullopt);

    ProductDraft variable = complete("variable");
    variable.variationGroupId = 4;
    variable.setVariationValues(values({"S"}));
    // The single-price fields belong to single products; a variable one carries its prices in the
    // variation payload.
    EXPECT_FALSE(variable.createFields().contains("single_dsp"));
    EXPECT_EQ(variable.createFields().value("enable_sr_no"), QJsonValue(0));
    const QJsonArray block = variable.variationPayload().value();
    ASSERT_EQ(block.size(), 1);
    // The chosen variation group's id travels under this key, and its rows are nested one level
    // below.
    EXPECT_EQ(block[0].toObject().value("variation_template_id").toInt(), 4);
    const QJsonObject row = block[0].toObject().value("variations").toArray()[0].toObject();
    // The row has neither cost nor price, so the percentage falls back to "0".
    EXPECT_EQ(row.value("profit_percent").toString(), QStringLiteral("0"));
    EXPECT_EQ(row.value("variation_value_id").toInt(), 10);

    ProductDraft group = complete("combo");
    group.sellText = QStringLiteral("12.5");
    // The same group price is written for each id given, here 7 and 9.
    const QJsonObject prices = group.updateGroupPriceFields({7, 9});
    // The prices are JSON text inside a string field, keyed by id, so they need parsing a second
    // time.
    const QString text = prices.value("variation_prices").toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"7\":"))) << text.toStdString();
    const QJsonObject parsed = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(parsed.value("9").toObject().value("sell_price_inc_tax").toString(),
              QStringLiteral("12.5"));
    group.sellText.clear();
    // With no selling price typed, no price fields are made at all, so an update cannot overwrite
    // stored prices with blanks.
    EXPECT_TRUE(group.updateGroupPriceFields({7}).isEmpty());
    EXPECT_TRUE(group.updatePriceFields().isEmpty());
}

} // namespace
