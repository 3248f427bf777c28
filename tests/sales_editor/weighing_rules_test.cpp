// Live weighing's plain rules: the scale reading in the selling unit, and what each reading does
// to the armed line (settling on three equal stable readings, the box while the user types,
// releasing the line once its weight is written).
#include "harness.h"
#include "retail/sales/live_weighing.h"
#include "scale/scale_service.h"

#include <gtest/gtest.h>

using live_weighing::Outcome;
using live_weighing::Seen;

namespace {

ScaleReading reading(double weight, ScaleUnit unit, ScaleStability stability = ScaleStability::stable)
{
    ScaleReading r;
    r.weight = weight;
    r.unit = unit;
    r.stability = stability;
    return r;
}

struct UnitCase {
    double weight;
    ScaleUnit from;
    ScaleUnit to;
    double expected;
};

} // namespace

TEST(ScaleReadingTest, QuantityInConvertsAndRoundsToFourDecimals)
{
    const UnitCase cases[] = {
        {1, ScaleUnit::kilogram, ScaleUnit::pound, 2.2046},
        {1, ScaleUnit::pound, ScaleUnit::kilogram, 0.4536},
        {16, ScaleUnit::ounce, ScaleUnit::pound, 1},
        {1250, ScaleUnit::gram, ScaleUnit::kilogram, 1.25},
        {1, ScaleUnit::kilogram, ScaleUnit::milligram, 1000000},
        {1.23456, ScaleUnit::kilogram, ScaleUnit::kilogram, 1.2346},
        {3.5, ScaleUnit::unknown, ScaleUnit::kilogram, 3.5}, // an unknown unit keeps its value
    };
    for (const UnitCase& c : cases) {
        EXPECT_DOUBLE_EQ(reading(c.weight, c.from).quantityIn(c.to), c.expected)
            << c.weight << " " << ScaleService::unitText(c.from).toStdString() << " → "
            << ScaleService::unitText(c.to).toStdString();
    }
}

TEST(ScaleReadingTest, SellableOnlyWhenStableAndAboveZero)
{
    EXPECT_TRUE(reading(0.2, ScaleUnit::kilogram).isSellable());
    EXPECT_FALSE(reading(0.2, ScaleUnit::kilogram, ScaleStability::unstable).isSellable());
    EXPECT_FALSE(reading(0, ScaleUnit::kilogram).isSellable());
    EXPECT_FALSE(reading(-0.1, ScaleUnit::kilogram).isSellable());
    EXPECT_FALSE(reading(0.00004, ScaleUnit::kilogram).isSellable()); // 0 at 4 decimals
}

TEST(ScaleReadingTest, SellingUnitReadsTheSettingsForms)
{
    EXPECT_EQ(ScaleService::unitFromText(QStringLiteral("lb")), ScaleUnit::pound);
    EXPECT_EQ(ScaleService::unitFromText(QStringLiteral(" KG ")), ScaleUnit::kilogram);
    EXPECT_EQ(ScaleService::unitFromText(QStringLiteral("mg")), ScaleUnit::milligram);
    EXPECT_FALSE(ScaleService::unitFromText(QStringLiteral("stone")));
}

TEST(ScaleReadingTest, PublishSendsEveryReadingToItsListeners)
{
    ScaleService& scale = ScaleService::instance();
    QList<double> seen;
    const QMetaObject::Connection c =
        QObject::connect(&scale, &ScaleService::readings,
                         [&seen](const ScaleReading& r) { seen.append(r.weight); });
    scale.publish(reading(1.5, ScaleUnit::kilogram));
    scale.publish(reading(1.6, ScaleUnit::kilogram, ScaleStability::unstable));
    QObject::disconnect(c);
    EXPECT_EQ(seen, (QList<double>{1.5, 1.6}));
    EXPECT_DOUBLE_EQ(scale.latest().weight, 1.6);
    EXPECT_TRUE(scale.latest().time.isValid());
    scale.reset();
}

namespace {

// The armed line under a run of readings: what each reading did.
struct ArmedLine {
    std::optional<double> candidate;
    int run = 0;
    double qty = 1;
    bool released = false;
    QList<int> setAt; // 1-based reading numbers that set the quantity

    Outcome feed(double weight, bool sellable = true, bool focus = false)
    {
        Seen s;
        s.weight = weight;
        s.sellable = sellable;
        s.lineQty = released ? std::nullopt : std::optional<double>(qty);
        s.boxExists = true;
        s.boxHasFocus = focus;
        s.boxText = QStringLiteral("1");
        const Outcome o = live_weighing::step(s, candidate, run);
        ++count;
        if (o.setQty) {
            qty = *o.setQty;
            setAt.append(count);
        }
        return o;
    }
    int count = 0;
};

} // namespace

TEST(LiveWeighingRules, ThreeEqualStableReadingsSettleTheWeight)
{
    struct Case {
        const char* name;
        QList<std::pair<double, bool>> readings; // weight, stable and sellable
        QList<int> setAt;
        double qty;
    };
    const Case cases[] = {
        {"three equal", {{1.234, true}, {1.234, true}, {1.234, true}}, {3}, 1.234},
        {"a change restarts", {{1.234, true}, {1.236, true}, {1.236, true}, {1.236, true}}, {4}, 1.236},
        {"motion restarts",
         {{1.2, true}, {1.2, true}, {1.2, false}, {1.2, true}, {1.2, true}, {1.2, true}},
         {6},
         1.2},
        {"zero never sets", {{0, true}, {0, true}, {0, true}, {0, true}}, {}, 1},
        {"below zero never sets", {{-0.5, true}, {-0.5, true}, {-0.5, true}}, {}, 1},
        {"two are not enough", {{0.8, true}, {0.8, true}}, {}, 1},
    };
    for (const Case& c : cases) {
        ArmedLine r;
        for (const auto& [w, ok] : c.readings) {
            r.feed(w, ok);
        }
        EXPECT_EQ(r.setAt, c.setAt) << c.name;
        EXPECT_DOUBLE_EQ(r.qty, c.qty) << c.name;
    }
}

TEST(LiveWeighingRules, TheLineIsReleasedOnceItsSettledWeightIsWritten)
{
    ArmedLine r;
    EXPECT_FALSE(r.feed(0.5).release);
    EXPECT_FALSE(r.feed(0.5).release);
    const Outcome settled = r.feed(0.5);
    ASSERT_TRUE(settled.setQty);
    EXPECT_TRUE(settled.release);
    EXPECT_FALSE(r.candidate);
    EXPECT_EQ(r.run, 0);

    // Settling on the weight the line already holds releases it as well, writing nothing.
    ArmedLine same;
    same.qty = 2;
    same.feed(2);
    same.feed(2);
    const Outcome again = same.feed(2);
    EXPECT_FALSE(again.setQty);
    EXPECT_TRUE(again.release);
}

TEST(LiveWeighingRules, FocusInTheBoxBlocksReadings)
{
    ArmedLine r;
    for (int i = 0; i < 4; ++i) {
        const Outcome o = r.feed(1.5, true, true);
        EXPECT_FALSE(o.showText);
        EXPECT_FALSE(o.setQty);
    }
    EXPECT_FALSE(r.candidate);
    EXPECT_DOUBLE_EQ(r.qty, 1);
}

TEST(LiveWeighingRules, TheBoxShowsEachWeightAboveZeroAsQuantityText)
{
    ArmedLine r;
    EXPECT_EQ(r.feed(1.25, false).showText, QStringLiteral("1.25"));
    EXPECT_EQ(r.feed(2.0).showText, QStringLiteral("2"));
    EXPECT_FALSE(r.feed(0).showText);
    EXPECT_FALSE(r.feed(1).showText); // the box already reads "1"
}

TEST(LiveWeighingRules, AGoneLineIsReleasedAtTheNextReading)
{
    ArmedLine r;
    r.feed(0.7);
    r.released = true; // the line left the document
    const Outcome o = r.feed(0.7);
    EXPECT_TRUE(o.release);
    EXPECT_FALSE(o.setQty);
    EXPECT_FALSE(r.candidate);
}
