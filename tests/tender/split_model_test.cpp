// The split payment screen's arithmetic without a display: the legs of the four split types,
// tip and change, the refusals, the card legs and the payment lines of the finished split.

#include "tab/split_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Returns the legs' amounts as stored text, so the tests also pin the format: "2.50" is not equal
// to "2.5". A leg whose amount is not a JSON string would show up as an empty entry.
QStringList amounts(const SplitModel& m)
{
    QStringList out;
    for (const QJsonObject& leg : m.legs) {
        out << leg.value("amount").toString();
    }
    return out;
}

// One cart line of `qty` at `price` with its legacy map, as the split sees it.
SplitModel::Source source(double price, double qty, const QString& taxType, const QString& taxRate)
{
    CartLine line;
    line.cartLineId = 1;
    line.quantity = qty;
    line.effectiveUnitPrice = price;
    const QVariantMap map{{"product_sr_no", 1}, {"product_name", "Soup"}, {"tax_type", taxType},
                          {"product_tax", taxRate}};
    // The map's serial number 1 matches cartLineId 1. value(0) gives a default Source if sources()
    // returns an empty list, so a failed match shows as a wrong amount in the caller, not as a
    // crash.
    return SplitModel::sources({map}, {line}).value(0);
}

// Builds a model whose legs are already created. It uses EXPECT and not ASSERT because a gtest
// ASSERT can only be used in a function returning void.
SplitModel legsOf(const QString& type, double total, const QString& count)
{
    SplitModel m;
    m.total = total;
    EXPECT_FALSE(m.setType(type).has_value());
    // The count has to come after setType(), which empties the number text; the other way round
    // createLegs() would find no count.
    m.splitNumberText = count;
    EXPECT_FALSE(m.createLegs().has_value());
    return m;
}

TEST(SplitModel, EvenLegsAddUpWithTheCentsLeftOnTheLastLeg)
{
    // 10.00 / 3 is cut to 3.33; two such legs make 6.66, so the last one takes 3.34.
    EXPECT_EQ(amounts(legsOf("Even", 10.0, "3")), (QStringList{"3.33", "3.33", "3.34"}));
    EXPECT_EQ(amounts(legsOf("Even", 10.0, "4")), (QStringList{"2.50", "2.50", "2.50", "2.50"}));
    // An empty or zero count is not a refusal: legsOf() still expects createLegs() to return
    // nothing, and the only effect is that there are no legs.
    EXPECT_TRUE(legsOf("Even", 10.0, "").legs.isEmpty());
    EXPECT_TRUE(legsOf("Even", 10.0, "0").legs.isEmpty());
    // Custom legs start at "0.0" with one decimal, unlike the "0.00" of a computed amount. The
    // comparison is on text, so the two are not interchangeable.
    EXPECT_EQ(amounts(legsOf("Custom", 10.0, "2")), (QStringList{"0.0", "0.0"}));
    // A count it cannot read leaves the legs as they were.
    SplitModel m = legsOf("Even", 10.0, "2");
    m.splitNumberText = "2,3";
    EXPECT_FALSE(m.createLegs().has_value());
    // With no refusal returned, the unchanged number of legs is the only sign that the text was
    // ignored.
    EXPECT_EQ(m.legs.size(), 2);
}

TEST(SplitModel, TheFormsRefusals)
{
    SplitModel m;
    m.total = 10;
    m.splitNumberText = "2";
    EXPECT_EQ(m.createLegs(), SplitModel::kPleaseSelectType);
    EXPECT_TRUE(m.legs.isEmpty());
    // Choosing a type empties the number typed before it.
    m.setType("Even");
    EXPECT_TRUE(m.splitNumberText.isEmpty());
    m.splitNumberText = "2";
    m.createLegs();
    // setPayment() and payCash() take no leg number and act on the selected one, so the rest of
    // the test depends on this selection.
    ASSERT_TRUE(m.selectLeg(0));
    m.setPayment("5.00");
    m.payCash();
    // One paid leg out of two is enough to lock the form: clearing, creating anew and changing the
    // type all return the same refusal, and both legs stay.
    EXPECT_EQ(m.clear(), SplitModel::kCantClear);
    EXPECT_EQ(m.createLegs(), SplitModel::kCantClear);
    EXPECT_EQ(m.setType("Custom"), SplitModel::kCantClear);
    EXPECT_EQ(m.legs.size(), 2);
    // A paid leg's entries are locked.
    EXPECT_FALSE(m.setLegAmount(0, "1.00"));
    EXPECT_FALSE(m.selectLeg(0));
}

TEST(SplitModel, PercentAcceptsUpToAHundred)
{
    SplitModel m = legsOf("Percent", 80.0, "2");
    EXPECT_TRUE(m.setPercent(0, "25"));
    // 25 % of the total of 80.00 is 20.00; the percent itself is kept as typed, without decimals.
    EXPECT_EQ(m.legs[0].value("amount").toString(), "20.00");
    EXPECT_EQ(m.legs[0].value("percent").toString(), "25");
    EXPECT_TRUE(m.setPercent(0, "100"));
    EXPECT_EQ(m.legs[0].value("amount").toString(), "80.00");
    // Empty text is accepted and brings the amount down to 0.00, while the entries below are
    // rejected.
    EXPECT_TRUE(m.setPercent(0, ""));
    EXPECT_EQ(m.legs[0].value("amount").toString(), "0.00");
    for (const char* bad : {"101", "2a", "-5", "1000"}) {
        EXPECT_FALSE(m.setPercent(0, bad)) << bad;
    }
}

TEST(SplitModel, ItemsLegsTakeTheLinesOwedValuePerUnit)
{
    struct Case {
        const char* what;
        QList<SplitModel::Source> sources;
        // Legs count from 1 here, although selectLeg() and setPercent() count from 0; a row of 0
        // means the unit is on no leg.
        QList<int> rows; // the leg of each unit
        QString discountType;
        double discount;
        QStringList expected;
    };
    // Traced: exclusive tax gives 12.00 x 1.10 = 13.20, and a missing tax type counts the same
    // way; inclusive tax stays at 12.00. A fixed discount of 5 on the sub total of 50 is a tenth,
    // so the line's 12.00 becomes 10.80, the same as 10 percent.
    const QList<Case> cases{
        {"10 % exclusive", {source(12, 1, "exclusive", "10")}, {1}, "", 0, {"13.20", "0.00"}},
        {"no tax type", {source(12, 1, QString(), "10")}, {1}, "", 0, {"13.20", "0.00"}},
        {"inclusive", {source(12, 1, "inclusive", "10")}, {1}, "", 0, {"12.00", "0.00"}},
        {"two units on two legs", {source(10, 2, "exclusive", "0")}, {1, 2}, "", 0, {"10.00", "10.00"}},
        {"two units on one leg", {source(10, 2, "exclusive", "0")}, {1, 1}, "", 0, {"20.00", "0.00"}},
        {"fixed 5 of 50", {source(12, 1, "exclusive", "0")}, {1}, "fixed", 5, {"10.80", "0.00"}},
        {"percentage 10", {source(12, 1, "exclusive", "0")}, {1}, "percentage", 10, {"10.80", "0.00"}},
        {"no unit on the leg", {source(12, 1, "exclusive", "0")}, {0}, "", 0, {"0.00", "0.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitModel m = legsOf("Items", 24.0, "2");
        m.subTotal = 50;
        m.discountType = c.discountType;
        m.discountValue = c.discount;
        // The sub total, the discount and the sources are all in place before setUnits(), the last
        // call before the amounts are read.
        m.lineSources = c.sources;
        m.units = SplitModel::unitsFor(c.sources);
        QList<SelectedProducts> items;
        for (int i = 0; i < m.units.size(); ++i) {
            SelectedProducts p = m.units[i].item;
            // value(i) gives 0 for a unit the case does not list, which leaves that unit off every
            // leg.
            p.row = c.rows.value(i);
            p.isSelected = p.row != 0;
            items << p;
        }
        m.setUnits(items);
        EXPECT_EQ(amounts(m), c.expected);
    }
    // Unit names: suffixes for whole quantities of 2 or more only.
    const QList<SplitModel::Unit> units =
        SplitModel::unitsFor({{"1", "Tea", 2, 20.0}, {"2", "Beans", 1, 6.0}});
    // The sources here are serial, name, units and value. Tea with 2 units becomes two entries
    // with numbered names; Beans with one unit keeps its bare name.
    QStringList names;
    for (const SplitModel::Unit& u : units) {
        names << u.item.productName;
    }
    EXPECT_EQ(names, (QStringList{"Tea 1", "Tea 2", "Beans"}));
}

TEST(SplitModel, ItemsUnitsFollowTheirLineBySerialAndTheCanonicalValue)
{
    // Two lines of the same name; a weighed line of 1.5 is one unit; a 1.50 modifier counts
    // once per unit because the owed value already holds it.
    CartLine a;
    a.cartLineId = 1;
    a.quantity = 2;
    a.effectiveUnitPrice = 10.0;
    CartLine b;
    b.cartLineId = 2;
    // A fractional quantity is not divided into units: 1.5 x 4.00 = 6.00 goes to one leg as a
    // whole.
    b.quantity = 1.5;
    b.effectiveUnitPrice = 4.0;
    const QVariantList maps{
        QVariantMap{{"product_sr_no", 1}, {"product_name", "Bowl"}, {"modifier_price", "1.50"},
                    {"tax_type", "inclusive"}, {"total", "23.00"}},
        QVariantMap{{"product_sr_no", 2}, {"product_name", "Bowl"}, {"tax_type", "inclusive"}, {"total", "6.00"}}};
    const QList<SplitModel::Source> sources = SplitModel::sources(maps, {a, b});
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].units, 2);
    // 23.00 is 2 x (10.00 + 1.50). Adding the modifier again per unit would make it 26.00, and
    // each Bowl 13.00 in place of 11.50.
    EXPECT_DOUBLE_EQ(sources[0].value, 23.0);
    EXPECT_EQ(sources[1].units, 1);
    SplitModel m = legsOf("Items", 29.0, "2");
    m.lineSources = sources;
    m.units = SplitModel::unitsFor(sources);
    QList<SelectedProducts> items;
    for (const SplitModel::Unit& u : m.units) {
        items << u.item;
    }
    // The units come in line order: Bowl 1, Bowl 2, then the weighed Bowl. Bowl 2 is left without
    // a leg, so the legs hold 17.50 of the 29.00.
    items[0].row = 1; // Bowl 1
    items[2].row = 2; // the weighed Bowl
    m.setUnits(items);
    // One of two units takes half of 23.00, which is 11.50. Both lines are called Bowl, so finding
    // the value by name could not tell 11.50 from 6.00; the serial does.
    EXPECT_EQ(amounts(m), (QStringList{"11.50", "6.00"}));
    // The stored form keeps its three keys; the serials ride beside it and come back.
    const QJsonObject rec = m.record();
    // splitItems is JSON text held inside the record, not a nested array, hence the search for a
    // quoted fragment.
    EXPECT_TRUE(rec.value("splitItems").toString().contains("\"productName\":\"Bowl 1\""));
    EXPECT_FALSE(rec.value("splitItems").toString().contains("serial"));
    SplitModel back;
    // The new model gets the same sources before restore(), and leg 2 is then worth 6.00 again.
    back.lineSources = sources;
    ASSERT_TRUE(back.restore(QString::fromUtf8(QJsonDocument(rec).toJson())));
    EXPECT_EQ(back.itemsValue(2), 6.0);
}

TEST(SplitModel, TipDueAndChange)
{
    SplitModel m = legsOf("Custom", 30.0, "1");
    m.setLegAmount(0, "30.00");
    ASSERT_TRUE(m.selectLeg(0));
    // The tip is added to the leg, 30.00 + 5.00 = 35.00, and with no payment typed yet the payment
    // text follows the new due amount.
    m.setTip("5");
    EXPECT_EQ(m.dueText, "35.00");
    EXPECT_EQ(m.paymentText, "35.00");
    EXPECT_EQ(m.changeText, "0.00");
    m.setPayment("50");
    // Change is counted from the amount due with its tip: 50.00 - 35.00 = 15.00.
    EXPECT_EQ(m.changeText, "15.00");
    m.setPayment("20");
    // A payment below the amount due shows "0.0", while an exact one shows "0.00". The change
    // never goes negative here; the shortfall is reported by payRefusal().
    EXPECT_EQ(m.changeText, "0.0");
    EXPECT_EQ(m.payRefusal(), QString("Please enter at least $35.00 for this split."));
}

TEST(SplitModel, PayIsRefusedUntilTheLegsAddUpAndACardHasItsType)
{
    SplitModel m = legsOf("Custom", 10.0, "2");
    m.setLegAmount(0, "5.00");
    m.setLegAmount(1, "4.00");
    ASSERT_TRUE(m.selectLeg(0));
    m.setPayment("5.00");
    // The check covers all legs, not just the selected one: leg 0 is fully covered by its 5.00,
    // but 5.00 + 4.00 is 9.00 and not the total of 10.00.
    EXPECT_EQ(m.payRefusal(), QString("Please enter split amounts that add up to $10.00."));
    m.setLegAmount(1, "5.00");
    EXPECT_FALSE(m.payRefusal().has_value());
    m.methods = {"Cash", "Card"};
    // Each flag belongs to the method at the same index in the list above, so the two lists must
    // have the same length and order.
    m.methodSelected = {true, false};
    m.selectMethod("Card");
    EXPECT_EQ(m.paymentText, "5.00");
    EXPECT_EQ(m.payRefusal(), SplitModel::kSelectCardType);
    m.toggleCardType("Credit");
    EXPECT_FALSE(m.payRefusal().has_value());
    // Tapping the chosen type a second time takes it back, which leaves the card without a type.
    m.toggleCardType("Credit");
    EXPECT_TRUE(m.cardType.isEmpty());
}

TEST(SplitModel, TwoCashLegsFinishWithEachLegsMoneyOnce)
{
    SplitModel m = legsOf("Even", 20.0, "2");
    ASSERT_TRUE(m.selectLeg(0));
    m.setTip("1.00");
    // The leg's 10.00 and its tip of 1.00 are due together, so 11.00 is exact and leaves no
    // change.
    m.setPayment("11.00");
    ASSERT_FALSE(m.payRefusal().has_value());
    m.payCash();
    EXPECT_TRUE(m.partlyPaid());
    ASSERT_TRUE(m.selectLeg(1));
    m.setPayment("10.00");
    m.payCash();
    EXPECT_TRUE(m.allPaid());
    const SplitModel::Finish f = m.finishLines();
    ASSERT_EQ(f.lines.size(), 2);
    // The payment line carries the leg's share as a number, without the tip; the tip travels
    // beside it as text. Using the 11.00 handed over would count the tip twice.
    EXPECT_EQ(f.lines[0].toObject().value("amount").toDouble(), 10.0);
    EXPECT_EQ(f.lines[1].toObject().value("amount").toDouble(), 10.0);
    EXPECT_EQ(f.lines[0].toObject().value("tip").toString(), "1.00");
    // No tip was set for the second leg, so this also shows that the first leg's 1.00 does not
    // carry over.
    EXPECT_EQ(f.lines[1].toObject().value("tip").toString(), "0.00");
    EXPECT_EQ(f.lines[0].toObject().value("method").toString(), "cash");
    EXPECT_EQ(f.lines[0].toObject().value("surcharge").toString(), "0.00");
    EXPECT_DOUBLE_EQ(f.amounts, 20.0);
    EXPECT_DOUBLE_EQ(f.tips, 1.0);
    EXPECT_DOUBLE_EQ(f.change, 0.0);
    // Nothing to finish without legs.
    EXPECT_TRUE(SplitModel().finishLines().lines.isEmpty());
}

TEST(SplitModel, CardLegsKeepTheirShareAndAPartApprovalLeavesTheRestUnpaid)
{
    SplitModel m = legsOf("Even", 60.0, "2");
    m.selectLeg(0);
    // Global at 3 %: share + surcharge.
    m.payCard(QJsonObject{{"bank_account_number", "Global"}, {"response_id", "REQ-1"}}, 0.0, 1.50);
    // Without the fourth argument the leg counts as approved in full, so no further leg is added.
    ASSERT_EQ(m.legs.size(), 2);
    // The share is 60.00 / 2 = 30.00, and the surcharge of 1.50 passed in brings the leg to 31.50.
    // The model adds the surcharge it is given.
    EXPECT_EQ(m.legs[0].value("amount").toString(), "31.50");
    EXPECT_EQ(m.legs[0].value("surcharge").toString(), "1.50");
    EXPECT_EQ(m.legs[0].value("id").toInt(), 1);
    EXPECT_EQ(m.finishLines().lines[0].toObject().value("response_id").toString(), "REQ-1");
    // Gravity approves 6.00 of a 10.00 leg.
    SplitModel g = legsOf("Custom", 10.0, "1");
    g.setLegAmount(0, "10.00");
    g.selectLeg(0);
    g.payCard(QJsonObject{{"bank_account_number", "Gravity"}}, 0.0, 0.0, 6.0);
    // The fourth argument is the approved sum. The leg shrinks to 6.00 and is paid, and the open
    // 10.00 - 6.00 = 4.00 becomes a new leg with the next id, so the legs still add up to the
    // total.
    ASSERT_EQ(g.legs.size(), 2);
    EXPECT_EQ(g.legs[0].value("amount").toString(), "6.00");
    EXPECT_TRUE(g.legs[0].value("splitPayStatus").toBool());
    // Without a surcharge the leg has no such key at all, so a reader of the leg must cope with
    // its absence.
    EXPECT_FALSE(g.legs[0].contains("surcharge"));
    EXPECT_EQ(g.legs[1].value("amount").toString(), "4.00");
    EXPECT_FALSE(g.legs[1].value("splitPayStatus").toBool());
    EXPECT_EQ(g.legs[1].value("id").toInt(), 2);
    EXPECT_TRUE(g.partlyPaid());
}

TEST(SplitModel, AStoredRecordComesBackAndTheMethodsLoseCredit)
{
    SplitModel m = legsOf("Even", 10.0, "2");
    m.selectLeg(0);
    m.setPayment("5.00");
    m.payCash();
    SplitModel back;
    ASSERT_TRUE(back.restore(QString::fromUtf8(QJsonDocument(m.record()).toJson())));
    EXPECT_EQ(back.splitType, "Even");
    EXPECT_EQ(back.splitNumberText, "2");
    EXPECT_TRUE(back.partlyPaid());
    // Which leg was selected is not brought back, so one has to be selected again before paying.
    EXPECT_FALSE(back.legSelected);
    // Empty text and a JSON null both mean there is nothing to restore, which is told by false.
    EXPECT_FALSE(back.restore(""));
    EXPECT_FALSE(back.restore("null"));
    EXPECT_EQ(SplitModel::legMethods({"Cash", "Card", "Credit"}), (QStringList{"Cash", "Card"}));
}

} // namespace
