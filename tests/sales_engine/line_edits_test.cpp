// Lines of the live document and the one-line edits, against the register's real cart in the
// test preference store.
#include "../support/cart_lines.h"
#include "../tax_pricing/tax_fixture.h"
#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_line.h"
#include "retail/sales/retail_totals.h"

#include <gtest/gtest.h>

namespace {

// Replaces the whole cart. The id of the last line in the list goes along as the last one used, or
// 0 for an empty list, so callers pass their lines in ascending order of serial.
void putLines(const QList<CartLine>& lines)
{
    const std::optional<qint64> last = lines.isEmpty() ? 0 : lines.last().cartLineId;
    kbtest::wait(CartRuntime::service().replaceLines(lines, last));
}

// The legacy line map of that serial as stored.
OrderedJson legacyMap(qint64 serial)
{
    // The serial is compared as text. An empty object comes back when no map has it, so a lost
    // line shows up as missing values.
    for (const OrderedJson& m : LegacyProductsStore::read().items()) {
        if (m.value(u"product_sr_no").text() == QString::number(serial)) {
            return m;
        }
    }
    return OrderedJson();
}

// Loads the cart state afresh on each call, so a test sees what an edit stored and not an earlier
// copy. An unknown serial gives a default line.
CartLine canonical(qint64 serial)
{
    const CartState state = kbtest::wait(CartRuntime::service().loadState());
    for (const CartLine& l : state.lines) {
        if (l.cartLineId == serial) {
            return l;
        }
    }
    return CartLine{};
}

using SalesLineEdits = taxtest::TaxBooks;

TEST_F(SalesLineEdits, EditsReachBothFormsOfTheCartAndTheLinesReadThemBack)
{
    // Serial 1 is 2 × 10 at 13 % with tax id 4, and serial 2 is 1 × 5 at 5 % with tax id 1. The
    // steps below build on one another, so their order matters for the totals at the end.
    putLines({plainCartLine(1, 2, 10, 13, 4), plainCartLine(2, 1, 5, 5, 1)});
    RetailCheckout& doc = RetailCheckout::instance();
    // A document that is not live refuses edits, which would make every expectation below
    // pointless.
    ASSERT_TRUE(doc.isLive());
    EXPECT_TRUE(doc.holdsLines());

    // A percentage above 100 is stored as 100; the line then sells for nothing.
    kbtest::wait(doc.applyLineDiscount(1, QStringLiteral("percentage"), QStringLiteral("150")));
    EXPECT_EQ(legacyMap(1).value(u"discount_amount").text(), "100");
    EXPECT_EQ(canonical(1).discountType, "percentage");
    EXPECT_EQ(canonical(1).discountAmount, "100");
    QList<RetailLine> lines = kbtest::wait(doc.lines());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].serial, 1);
    EXPECT_DOUBLE_EQ(lines[0].netUnitPrice, 0);
    EXPECT_DOUBLE_EQ(lines[0].taxPercent, 13); // the catalogue's HST ON
    EXPECT_EQ(lines[0].productId, 101);
    // The editor reads a line's stored details from what the lines last read.
    const std::optional<QVariantMap> meta = doc.metaForSerial(1);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->value(QStringLiteral("discount_type")).toString(), "percentage");
    EXPECT_FALSE(doc.metaForSerial(99).has_value());

    // An empty kind clears the discount.
    kbtest::wait(doc.applyLineDiscount(1, QString(), QStringLiteral("5")));
    // The 5 given along with the empty kind is ignored. The legacy map keeps its amount field, set
    // to 0.
    EXPECT_EQ(canonical(1).discountType, "");
    EXPECT_EQ(legacyMap(1).value(u"discount_amount").text(), "0");

    // No tax: id 0, percent 0 and the no-tax mark, in both forms.
    kbtest::wait(doc.applyLineTax(2, std::nullopt, std::nullopt));
    EXPECT_EQ(legacyMap(2).value(u"tax_id").text(), "0");
    EXPECT_EQ(legacyMap(2).value(u"no_tax").text(), "1");
    EXPECT_TRUE(canonical(2).noTax);
    EXPECT_EQ(canonical(2).taxId, 0);

    // Prices: a negative one is refused; a new one reaches the canonical line, which then
    // rewrites the legacy list.
    EXPECT_FALSE(kbtest::wait(doc.applyLinePrice(1, -1)));
    // The refusal must leave the old price of 10 in place, not a zero or a half-made edit.
    EXPECT_DOUBLE_EQ(canonical(1).effectiveUnitPrice, 10);
    ASSERT_TRUE(kbtest::wait(doc.applyLinePrice(1, 20)));
    EXPECT_EQ(legacyMap(1).value(u"unit_price").parseDouble(), 20.0);
    EXPECT_DOUBLE_EQ(canonical(1).effectiveUnitPrice, 20);
    // The base price moves together with the effective one, while the quantity stays as it was.
    EXPECT_DOUBLE_EQ(canonical(1).baseUnitPrice, 20);
    EXPECT_DOUBLE_EQ(canonical(1).quantity, 2);
    // An unknown serial returns false and also leaves a log entry naming the price that was not
    // applied.
    EXPECT_FALSE(kbtest::wait(doc.applyLinePrice(99, 5)));
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("applyLinePrice: serial 99 not in the cart snapshot — price 5 NOT applied")));

    // Class: set, then cleared back to the document's class.
    ASSERT_TRUE(kbtest::wait(doc.applyLineClass(1, 7)));
    EXPECT_EQ(canonical(1).classId, 7);
    ASSERT_TRUE(kbtest::wait(doc.applyLineClass(1, std::nullopt)));
    // The legacy map may either lack the field or hold null in it; both mean that the line has no
    // class of its own.
    EXPECT_FALSE(legacyMap(1).contains(u"class_id") && !legacyMap(1).value(u"class_id").isNull());
    EXPECT_EQ(canonical(1).classId, std::nullopt);
    EXPECT_FALSE(kbtest::wait(doc.applyLineClass(42, 1)));

    // Totals over what the edits left: 2 × 20 at 13 % plus 5 untaxed.
    const RetailTotals totals = kbtest::wait(doc.compute(false, 0, 0, 0));
    EXPECT_DOUBLE_EQ(totals.net, 45.00);
    EXPECT_DOUBLE_EQ(totals.tax, 5.20);
    EXPECT_DOUBLE_EQ(totals.total, 50.20);
}

TEST_F(SalesLineEdits, TaxNamesComeFromTheLocalRatesAndAMissingNameIsMarked)
{
    // Rate 4 has spaces around its name, and rate 8 belongs to business 2.
    exec(QStringLiteral("INSERT INTO tax_rates (id, business_id, name, amount) VALUES "
                        "(4, 1, ' HST ON ', 13), (8, 2, 'Other company', 5)"));
    // The names are loaded before the lines are read, since the lines take their tax names from
    // that load.
    kbtest::wait(RetailCheckout::loadTaxNames());
    putLines({plainCartLine(1, 1, 10, 13, 4), plainCartLine(2, 1, 10, 5, 8), plainCartLine(3, 1, 10)});
    const QList<RetailLine> lines = kbtest::wait(RetailCheckout::instance().lines());
    ASSERT_EQ(lines.size(), 3);
    // The name is shown without its outer spaces.
    EXPECT_EQ(lines[0].taxName, "HST ON");
    EXPECT_FALSE(lines[0].taxNameMissing);
    EXPECT_EQ(lines[1].taxName, "");
    EXPECT_TRUE(lines[1].taxNameMissing); // another business's rate is not this one's
    EXPECT_FALSE(lines[2].taxNameMissing); // tax id 0 names no tax
}

TEST_F(SalesLineEdits, LocationsAreCheckedBeforeChargingAndUnmatchedLinksAreLogged)
{
    putLines({plainCartLine(1, 1, 10), plainCartLine(2, 1, 4)});
    RetailCheckout& doc = RetailCheckout::instance();
    kbtest::wait(doc.applyLineLocation(1, 5));
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[RETAIL_LOC] applyLineLocation serial=1 locationId=5 matched=true")));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[RETAIL_LOC] mirrored -> canonical lineLocationId=5")));
    EXPECT_EQ(canonical(1).lineLocationId, 5);

    // An empty result means that the charge may go on. Serial 77 is not in the cart and does not
    // block it, although the log counts it among the 2 checked.
    EXPECT_EQ(kbtest::wait(doc.verifyLineLocations({{1, 5}, {77, 3}})), std::nullopt);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[RETAIL_LOC] pre-charge check ok for 2 line(s)")));
    EXPECT_EQ(kbtest::wait(doc.verifyLineLocations({{1, 5}, {2, 6}})), 2);
    EXPECT_TRUE(kbtest::logged(
        QStringLiteral("[RETAIL_LOC] TRIPWIRE serial=2 chosen=6 canonical=null — sale refused")));

    kbtest::wait(doc.applySoLineLink(2, 31));
    EXPECT_EQ(canonical(2).soLineId, 31);
    kbtest::wait(doc.applySoLineLink(9, 31));
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[RETAIL_SO] applySoLineLink serial=9 NOT MATCHED — "
                                              "the fulfilment link would be lost on save")));
}

TEST_F(SalesLineEdits, AParkedSlotRefusesEditsAndShowsItsLastLines)
{
    putLines({plainCartLine(1, 1, 10)});
    RetailCheckout& first = RetailCheckout::instance();
    // The lines are read while this slot is still live, which gives it a last read to show once it
    // is parked.
    const QList<RetailLine> before = kbtest::wait(first.lines());
    ASSERT_EQ(before.size(), 1);

    // Switching slots parks the first cart and makes the estimate live. The reference to the first
    // document stays usable, and the rest of the test works through it.
    RetailCheckout* other = kbtest::wait(RetailCheckout::useSlot(RetailCheckout::kNewEstimate));
    ASSERT_TRUE(other->isLive());
    ASSERT_FALSE(first.isLive());
    EXPECT_TRUE(first.holdsLines()); // its parked cart keeps the line

    // The live cart now belongs to the other document, so an edit let through here would land in
    // the wrong sale.
    EXPECT_FALSE(kbtest::wait(first.applyLinePrice(1, 99)));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("refused \"applyLinePrice\" on a parked draft")));
    kbtest::wait(first.setSaleNote(QStringLiteral("not mine")));
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("refused \"setSaleNote\" on a parked draft")));
    // The refused note reaches neither the field in memory nor the store, which now serves the
    // estimate.
    EXPECT_EQ(first.saleNote, "");
    EXPECT_FALSE(kbtest::prefs().getString(QStringLiteral("doc_sale_note")).value_or("").contains("not mine"));

    const QList<RetailLine> parked = kbtest::wait(first.lines());
    ASSERT_EQ(parked.size(), 1);
    // The price is still 10, so the refused 99 did not slip into the remembered lines either.
    EXPECT_DOUBLE_EQ(parked[0].unitPrice, 10);
    EXPECT_FALSE(other->holdsLines());
}

TEST_F(SalesLineEdits, AmountsIncludeTaxRepricesOnlyTheNamedLines)
{
    // The modifier is there to show that its 1.5 is not mixed into the new line price.
    CartLine withModifier = plainCartLine(1, 2, 10, 13, 4);
    CartModifierSelection extra;
    extra.unitPrice = 1.5;
    extra.quantity = 1;
    withModifier.modifiers = {extra};
    putLines({withModifier, plainCartLine(2, 1, 4)});
    RetailCheckout& doc = RetailCheckout::instance();

    // An empty set of rates has nothing to change and counts as success.
    EXPECT_TRUE(kbtest::wait(AmountsIncludeTax::apply(doc, {})));
    LineRate rate;
    rate.inclusive = true;
    // 11.3 is the line's price of 10 with its 13 % tax included. It is stored as given, without
    // the modifier's 1.5 on top.
    rate.unitPrice = 11.3;
    ASSERT_TRUE(kbtest::wait(AmountsIncludeTax::apply(doc, {{1, rate}})));
    const CartLine repriced = canonical(1);
    EXPECT_EQ(repriced.taxType, "inclusive");
    EXPECT_DOUBLE_EQ(repriced.effectiveUnitPrice, 11.3);
    EXPECT_DOUBLE_EQ(canonical(2).effectiveUnitPrice, 4);
    EXPECT_EQ(canonical(2).taxType, "exclusive");

    // The default can be read back at once, without waiting on a load.
    kbtest::wait(AmountsIncludeTax::rememberDefault(true));
    EXPECT_TRUE(AmountsIncludeTax::companyDefault());
}

} // namespace
