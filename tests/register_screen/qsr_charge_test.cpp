// The quick-service charge over the catalogue's taxes, and where the quick-pay buttons go.

#include "harness.h"
#include "register_support.h"
#include "tab/qsr_charge.h"
#include "tab/qsr_pay_area.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using regtest::RegisterTest;

// Checks what the quick-service charge comes to for a cart, and which quick-pay buttons appear in
// which row. Small builders make cart lines and matching metadata entries, tied by serial number.
// The charge fixture stores the metadata text, runs the calculation and hands back the amount with
// two flags, one for unusable metadata and one for a tax that could not be resolved. Log checks
// clear the log first, so that earlier messages cannot satisfy them. The button checks need no
// fixture: they fill a register state and compare the plan derived from it.
CartLine line(qint64 serial, double base, double effective, double quantity, qint64 taxId = 0,
              double taxRate = 0)
{
    CartLine l = regtest::cartLine(serial, QStringLiteral("L%1").arg(serial), base, quantity);
    l.effectiveUnitPrice = effective;
    l.taxId = taxId;
    l.taxRate = taxRate;
    return l;
}

QString products(const QVariantList& maps)
{
    return regtest::toJson(maps);
}

// The tax is a variant because its form matters: 0 is a recorded rate of nothing, "" sends the
// charge to the line's tax id, and "abc" is unreadable. Empty modifier or tax-type arguments leave
// their keys out of the map altogether instead of storing blanks.
QVariantMap meta(qint64 serial, const QVariant& productTax, const QString& modifiers = {},
                 const QString& taxType = {})
{
    QVariantMap m{{"product_sr_no", QString::number(serial)}, {"product_tax", productTax}};
    if (!modifiers.isEmpty()) {
        m.insert("modifier_price", modifiers);
    }
    if (!taxType.isEmpty()) {
        m.insert("tax_type", taxType);
    }
    return m;
}

// The two flags default to false, so a row that names only an amount also asserts that the
// calculation took neither degraded path.
struct ChargeCase {
    const char* name;
    qsr_charge::Inputs in;
    double charge;
    bool broken = false;
    bool unresolved = false;
};

class Charge : public RegisterTest {
protected:
    // The text is written to the preferences before the calculation starts and the write is waited
    // for, so each run works on its own case's metadata and not on what the previous case left
    // there.
    qsr_charge::Outcome run(const qsr_charge::Inputs& in)
    {
        // The stored text is what the charge parses.
        kbtest::wait(kbtest::prefs().setString("products", in.productsText));
        return kbtest::wait(qsr_charge::compute(in));
    }
};

TEST_F(Charge, Table)
{
    // One entry for serial 1 with a recorded tax of 0. Cases built on it are untaxed, so their
    // expected amounts show rounding, discounts and extras alone.
    const QString plain = products({meta(1, 0)});
    const auto in = [](QList<CartLine> lines, QString text) {
        qsr_charge::Inputs i;
        i.lines = std::move(lines);
        i.productsText = std::move(text);
        return i;
    };
    QList<ChargeCase> cases;
    // A single untaxed line at the given price, so the result differs from the price only through
    // the rounding step. With step 0.05, 10.03 goes to 10.05 and 10.02 to 10.00. With step 0.10,
    // 10.05 lies halfway and goes up to 10.10. An empty step leaves 10.03 alone.
    auto stepped = [&](const char* name, double price, const char* step, double charge) {
        qsr_charge::Inputs i = in({line(1, price, price, 1)}, plain);
        i.roundStep = QString::fromLatin1(step);
        cases.append({name, i, charge});
    };
    stepped("step 0.05 up", 10.03, "0.05", 10.05);
    stepped("step 0.05 down", 10.02, "0.05", 10.00);
    stepped("step 0.10 half away", 10.05, "0.10", 10.10);
    stepped("no step", 10.03, "", 10.03);
    {
        // Modifiers count per unit; exclusive tax on line and modifiers; inclusive adds none.
        cases.append({"modifiers and tax", in({line(1, 10, 10, 2)}, products({meta(1, "10", "1.50,,x,0.50")})), 26.4});
        // The blank and the "x" in the price list above add nothing: 2 × (10 + 1.50 + 0.50) = 24,
        // and 10 % on top gives 26.4. Here the same 24 already contains its tax and stays as it
        // is.
        cases.append({"inclusive", in({line(1, 10, 10, 2)}, products({meta(1, "10", "1.50,0.50", "inclusive")})), 24});
    }
    {
        // 20 % off in the line editor: the effective price carries it, it is not taken twice.
        CartLine l = line(1, 10, 8, 1);
        QVariantMap m = meta(1, 0);
        m.insert("unit_price", 8);
        m.insert("discount_type", "percentage");
        m.insert("discount_amount", "20");
        // The line already carries 8 as its effective price. Taking the recorded 20 % off again
        // would give 6.4.
        cases.append({"line discount once", in({l}, products({m})), 8});
        // A fixed discount above the unit price charges that unit at 0.
        QVariantMap fixed = meta(2, 0);
        fixed.insert("discount_type", "fixed");
        fixed.insert("discount_amount", "8");
        // The effective price of -3 counts as 0, so the total is the other line's 4. Without that
        // floor, two units at -3 would pull the order down to -2.
        cases.append({"fixed above unit", in({line(2, 5, -3, 2), line(3, 4, 4, 1)}, products({fixed, meta(3, 0)})), 4});
    }
    {
        qsr_charge::Inputs i = in({line(1, 10, 10, 1)}, plain);
        i.discountAmount = 15;
        // 10 less 15 stops at 0, so an order discount never turns the charge negative here.
        cases.append({"discount above order", i, 0});
        qsr_charge::Inputs j = in({line(1, 10, 10, 1)}, plain);
        j.packingCharge = 2;
        j.redeemedPointsAmount = 1;
        j.tipAmount = 3;
        // 10 + 2 packing - 1 for points + 3 tip = 14.
        cases.append({"packing, points, tip", j, 14});
    }
    // The recorded rate, else the tax row of the line's tax id (Tax 10).
    cases.append({"rate from the tax row", in({line(1, 10, 10, 1, 2, 0)}, products({meta(1, "")})), 11});
    // Neither the recorded "abc" nor tax id 99 yields a rate. The line is charged untaxed at 10
    // and the outcome reports the tax as unresolved, while the metadata itself still counts as
    // readable.
    cases.append({"unreadable tax, no tax row", in({line(1, 10, 10, 1, 99, 0)}, products({meta(1, "abc")})), 10, false, true});
    // No metadata: base price × quantity with the recovered tax, modifiers unknown.
    cases.append({"empty products", in({line(1, 10, 10, 2, 2, 0), line(2, 5, 5, 1, 1, 0), line(3, 1, 1, 1)}, ""), 28.25, true});
    // With empty metadata, the case above takes its rates from the tax ids: 20 at 10 % is 22, 5
    // with tax id 1 is 5.25, and 1 without a tax id stays 1, together 28.25. Text that is not
    // valid JSON sets the same flag as empty text.
    cases.append({"unparsable products", in({line(1, 10, 10, 1)}, "{oops"), 10, true});
    // The metadata still describes serial 1, but the charge follows the cart lines, so an empty
    // cart costs 0 and raises no flag.
    cases.append({"no lines", in({}, plain), 0});

    for (const ChargeCase& c : cases) {
        // Each outcome is checked with EXPECT and labelled with the case name, so one failing row
        // does not hide the rows after it.
        const qsr_charge::Outcome out = run(c.in);
        EXPECT_DOUBLE_EQ(out.charge, c.charge) << c.name;
        EXPECT_EQ(out.metaBroken, c.broken) << c.name;
        EXPECT_EQ(out.taxUnresolved, c.unresolved) << c.name;
    }
}

TEST_F(Charge, DegradedPathIsLogged)
{
    kbtest::clearLogs();
    qsr_charge::Inputs in;
    in.lines = {line(1, 10, 10, 1, 99, 0)};
    in.productsText = products({meta(1, "abc")});
    run(in);
    EXPECT_TRUE(kbtest::logged("[QSR_CHARGE] DEGRADED TAX PATH metaBlobBroken=false "
                               "taxUnresolved=true lines=1 subtotal=10 charge=10"));

    kbtest::clearLogs();
    // These lines have no tax id, so nothing is left unresolved even though the metadata is gone:
    // the message reports a broken blob, taxUnresolved=false and a subtotal of 10 + 5 + 1 = 16.
    in.lines = {line(1, 10, 10, 1), line(2, 5, 5, 1), line(3, 1, 1, 1)};
    in.productsText.clear();
    run(in);
    EXPECT_TRUE(kbtest::logged("[QSR_CHARGE] products metadata is empty while the cart is not"));
    EXPECT_TRUE(kbtest::loggedContaining("[QSR_CHARGE] DEGRADED TAX PATH metaBlobBroken=true "
                                         "taxUnresolved=false lines=3 subtotal=16 charge=16"));
}

TEST_F(Charge, DeliveryIsTaxedAtTheDefaultRateAndOnlyAsked)
{
    // The default rate is the row with id 1. Setting it to 13 makes the delivery tax recognisable:
    // the line is untaxed at 10 and the delivery comes to 5 × 1.13 = 5.65, together 15.65.
    regtest::exec("UPDATE tax_rates SET amount = 13 WHERE id = 1");
    qsr_charge::Inputs in;
    in.lines = {line(1, 10, 10, 1)};
    in.productsText = products({meta(1, 0)});
    in.shipping = 5;
    EXPECT_DOUBLE_EQ(run(in).charge, 15.65);

    // Without a delivery charge the rate is not asked for: a broken table goes unnoticed.
    regtest::exec("DROP TABLE tax_rates");
    kbtest::clearLogs();
    in.shipping = 0;
    EXPECT_DOUBLE_EQ(run(in).charge, 10);
    EXPECT_FALSE(kbtest::loggedContaining("delivery tax rate unavailable"));
    // With the table gone, the delivery is still charged, but without tax: 10 + 5 = 15. The charge
    // goes through and the failure shows up in the log.
    in.shipping = 5;
    EXPECT_DOUBLE_EQ(run(in).charge, 15);
    EXPECT_TRUE(kbtest::loggedContaining(
        "[QSR_CHARGE] delivery tax rate unavailable, charging delivery untaxed: "));
}

// ---- the quick-pay area ----

struct PlanCase {
    const char* name;
    int customLabels;
    bool quantityFirst;
    bool open;
    QStringList main;
    // The number of buttons in each overflow row, top to bottom. An empty list means that no
    // overflow row is planned.
    QList<int> overflowRows;
    QStringList bottom;
};

TEST(QuickPay, WhereTheButtonsGo)
{
    // The main row has four places and the fourth is contested. A single custom label takes it
    // directly, so the open flag has no effect; more labels put More or Less there and overflow in
    // rows of up to four, so seven become 4 and 3. In quantity-first mode QTY holds that place,
    // Hold disappears, and the toggle moves to the front of the bottom row.
    const QList<PlanCase> cases{
        {"two labels", 2, false, false, {"Cash", "Debit", "Credit", "More"}, {}, {"Hold", "Split", "Print"}},
        {"two labels open", 2, false, true, {"Cash", "Debit", "Credit", "Less"}, {2}, {"Hold", "Split", "Print"}},
        {"seven labels open", 7, false, true, {"Cash", "Debit", "Credit", "Less"}, {4, 3}, {"Hold", "Split", "Print"}},
        {"one label fits", 1, false, true, {"Cash", "Debit", "Credit", "L1"}, {}, {"Hold", "Split", "Print"}},
        {"quantity-first", 0, true, false, {"Cash", "Debit", "Credit", "QTY"}, {}, {"Split", "Print"}},
        {"quantity-first one label", 1, true, true, {"Cash", "Debit", "Credit", "QTY"}, {1}, {"Less", "Split", "Print"}},
    };
    for (const PlanCase& c : cases) {
        RegisterState s;
        for (int i = 1; i <= c.customLabels; ++i) {
            s.customPayLabels << QStringLiteral("L%1").arg(i);
        }
        s.qsrQuantityFirst = c.quantityFirst;
        s.qsrPayOverflowOpen = c.open;
        const qsr_pay::Plan p = qsr_pay::plan(s);
        EXPECT_EQ(qsr_pay::labels(p.mainRow), c.main) << c.name;
        QList<int> rows;
        for (const auto& r : p.overflowRows) {
            rows << int(r.size());
        }
        EXPECT_EQ(rows, c.overflowRows) << c.name;
        EXPECT_EQ(qsr_pay::labels(p.bottomRow), c.bottom) << c.name;
    }
}

TEST(QuickPay, SettingsDeliveryQtyAndBusy)
{
    RegisterState s;
    s.qsrShowDeliveryButton = true;
    s.qsrShowSplit = false;
    EXPECT_EQ(qsr_pay::labels(qsr_pay::plan(s).bottomRow), (QStringList{"Hold", "Delivery", "Print"}));
    const qsr_pay::Item delivery{qsr_pay::Kind::Delivery, "Delivery"};
    // Taken before delivery mode is switched on, because the colour is worked out from the state
    // passed in. The active button must come out darker than this one.
    const QColor plain = qsr_pay::colourOf(s, delivery);
    s.isDeliveryMode = true;
    EXPECT_LT(qsr_pay::colourOf(s, delivery).lightness(), plain.lightness());

    s.qsrQuantityFirst = true;
    s.qsrKeypadOpen = true;
    s.qsrQtyPending = true;
    s.qsrKeypadText = "12";
    // Digits typed while a quantity is pending appear on the QTY button itself.
    EXPECT_EQ(qsr_pay::plan(s).mainRow.last().label, "QTY 12");
    // The state is otherwise unchanged, so the empty main row comes from the busy flag alone.
    s.qsrPayBusy = true;
    const qsr_pay::Plan busy = qsr_pay::plan(s);
    EXPECT_TRUE(busy.busy);
    EXPECT_TRUE(busy.mainRow.isEmpty());
}

} // namespace
