// Size ordering and the colour × size grid built from a style's variation rows.
#include "retail/inventory/size_order.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace size_order;

// Text that fails to parse gives a null document, whose array is empty, so a slip in a test's JSON
// shows up as missing ranks and not as a parse error.
QJsonArray templatesOf(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

TEST(SizeOrder, TemplatesTeachRanksAndTheFirstGroupWins)
{
    const SizeRanks ranks = sizeRanksFromTemplates(templatesOf(R"([
        {"values": [{"name": " Small ", "sort_order": 1}, {"name": "Medium", "sort_order": "2"},
                    {"name": "Large", "sort_order": 3}, {"name": "Zero", "sort_order": 0},
                    {"name": " ", "sort_order": 4}, {"name": "Frac", "sort_order": 5.5},
                    {"name": "Text", "sort_order": "5.0"}, "not a map"]},
        {"values": "not a list"},
        {"values": [{"name": "LARGE", "sort_order": 9}, {"name": "XL", "sort_order": 10}]},
        7])"));
    // Names are trimmed and lower-cased, and "2" counts as the number 2. Zero, the blank name,
    // 5.5, "5.0" and the entries that are not maps leave nothing behind. "LARGE" meets "large"
    // again in a later group, so its 9 does not replace the 3.
    const SizeRanks expected{{"small", 1}, {"medium", 2}, {"large", 3}, {"xl", 10}};
    EXPECT_EQ(ranks, expected);
}

TEST(SizeOrder, RanksFollowTheirRules)
{
    const SizeRanks taught{{"tall", 2}};
    struct Case {
        const char* size;
        qint64 rank;
    };
    // A taught rank is used as it is. Otherwise the rank falls in a band: size words from 100000,
    // numbers at 300000 plus ten times the value (7.5 gives 300075, -1 gives 299990), a leading
    // number with more text at 400000 plus ten times that number. Other text counts its characters
    // in base 256 above 500000. Blank is 900000.
    const QList<Case> cases{
        {"", 900000},        {"  ", 900000},      {"Tall", 2},
        {"xs", 100004},      {" S ", 100006},     {"2XL", 100017},
        {"free", 100028},    {"7.5", 300075},     {"32", 300320},
        {"-1", 299990},      {"32W", 400320},     {"10-12", 400100},
        {"a", 500097},       {"ab", 500000 + 97 * 256 + 98},
        {"abc", 500000 + (97 * 256 + 98) * 256 + 99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sizeRank(QString::fromUtf8(c.size), taught), c.rank) << c.size;
    }
}

TEST(SizeOrder, SortsWordsNumbersAndTheRest)
{
    EXPECT_EQ(sortSizes({"L", "xs", "M", "2XL", "S"}, {}),
              (QStringList{"xs", "S", "M", "L", "2XL"}));
    // XL is a word, 7.5 and 32 are numbers, and 32W comes after them at 400320. "zz" ranks 500000
    // + 122 * 256 + 122 = 531354, below the blank's 900000, while the three letters of "abc" reach
    // 6882179 and land behind it.
    EXPECT_EQ(sortSizes({"32W", "32", "7.5", "XL", "zz", "", "abc"}, {}),
              (QStringList{"XL", "7.5", "32", "32W", "zz", "", "abc"}));
    // A taught rank of 2 comes before every size word.
    EXPECT_EQ(sortSizes({"S", "Petite", "XS"}, {{"petite", 2}}),
              (QStringList{"Petite", "XS", "S"}));
}

TEST(SizeOrder, SplitsAtTheFirstSeparatorThatLeavesTwoParts)
{
    struct Case {
        const char* name;
        std::optional<QString> colour;
        QString size;
    };
    // A spaced separator is taken before a bare one, so "Red/Blue / M" keeps its colour whole; a
    // bare slash still splits "Size 1/2". When one side would be empty, as in "/ M", there is no
    // colour and the whole name becomes the size.
    const QList<Case> cases{
        {"Red / M", "Red", "M"},
        {" Red/Blue / M ", "Red/Blue", "M"},
        {"T-shirt - L", "T-shirt", "L"},
        {"Size 1/2", "Size 1", "2"},
        {"Navy | XL", "Navy", "XL"},
        {"Navy \u2014 XL", "Navy", "XL"},
        {"/ M", std::nullopt, "/ M"},
        {"Red /", std::nullopt, "Red /"},
        {"Red", std::nullopt, "Red"},
    };
    for (const Case& c : cases) {
        const auto [colour, size] = splitVariantName(QString::fromUtf8(c.name));
        EXPECT_EQ(colour, c.colour) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
    }
}

TEST(SizeOrder, BuildsTheGridFromMixedNames)
{
    // The third row has only the fallback keys "id" and "name". The two Green rows have no usable
    // id, one being text and one absent, so they give neither a cell nor a colour.
    const QList<QVariantMap> rows{
        {{"var_id", 11}, {"var_name", "Red / M"}, {"sub_sku", "R-M"}, {"dpp_inc_tax", "4.5"},
         {"qty_local", "3"}},
        {{"var_id", "12"}, {"var_name", "Red/L"}, {"purchase_price", 5.0}, {"dpp_inc_tax", 9},
         {"qty_local", ""}},
        {{"id", 13}, {"name", " Blue - M "}, {"qty_local", -2}},
        {{"var_id", "x"}, {"var_name", "Green / S"}},
        {{"var_name", "Green / M"}},
    };
    const VariantMatrix m = buildMatrix({}, 7, "Oxford", rows);
    EXPECT_EQ(m.productId, 7);
    EXPECT_EQ(m.productName, "Oxford");
    EXPECT_EQ(m.colours, (QStringList{"Blue", "Red"}));
    EXPECT_EQ(m.sizes, (QStringList{"M", "L"}));
    EXPECT_TRUE(m.twoAxis);
    EXPECT_EQ(m.cell("Blue", "L"), nullptr);
    // The lines below dereference this pointer, so a missing cell has to end the test here.
    ASSERT_NE(m.cell("Red", "M"), nullptr);
    const MatrixCell& redM = *m.cell("Red", "M");
    EXPECT_EQ(redM.variationId, 11);
    EXPECT_EQ(redM.productId, 7);
    EXPECT_EQ(redM.subSku, QString("R-M"));
    EXPECT_EQ(redM.cost, 4.5);
    EXPECT_EQ(redM.onHand, 3.0);
    const MatrixCell& redL = *m.cell("Red", "L");
    EXPECT_EQ(redL.cost, 5.0); // the purchase price before the price with tax
    EXPECT_EQ(redL.onHand, std::nullopt);
    EXPECT_EQ(redL.subSku, std::nullopt);
    const MatrixCell& blueM = *m.cell("Blue", "M");
    EXPECT_EQ(blueM.name, "Blue - M");
    EXPECT_EQ(blueM.onHand, -2.0);
    EXPECT_EQ(m.cells.size(), 3);
}

TEST(SizeOrder, SingleWordNamesMakeOneRowAndTheLaterDuplicateWins)
{
    // Names without a separator share one row under a dash as colour. "S" is listed once among the
    // sizes, and its cell holds id 4, not 2.
    const QList<QVariantMap> rows{
        {{"var_id", 1}, {"var_name", "L"}},
        {{"var_id", 2}, {"var_name", "S"}},
        {{"var_id", 3}, {"var_name", "M"}},
        {{"var_id", 4}, {"var_name", "S"}},
    };
    const VariantMatrix m = buildMatrix({}, 1, "Tee", rows);
    EXPECT_EQ(m.colours, QStringList{QString::fromUtf8("\u2014")});
    EXPECT_EQ(m.sizes, (QStringList{"S", "M", "L"}));
    EXPECT_FALSE(m.twoAxis);
    EXPECT_EQ(m.cell(QString::fromUtf8("\u2014"), "S")->variationId, 4);
    EXPECT_TRUE(buildMatrix({}, 1, "None", {}).isEmpty());
}

} // namespace
