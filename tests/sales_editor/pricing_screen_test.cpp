// The editor's pricing and credit on a live document against the books stand-in: the customer's
// group prices the lines and gives them back, the amounts-include-tax switch, a reseller's and a
// region's taxes undone when the customer changes, and the on-account credit check.
#include "editor_fixture.h"
#include "../retail/books_fixture.h"
#include "../retail_shell/workspace_fixture.h"
#include "harness.h"
#include "register_fixture.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_catalog.h"
#include "retail/sales/invoice_editor_screen.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/destination_tax.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/retail_pricing.h"
#include "retail/services/tax_catalog.h"

#include <QCheckBox>
#include <cmath>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Fixture that opens an editor before each test and drives it through its own members. A test
// assigns `_customer` directly, runs the pricing, tax or credit step by hand and waits for it.
// Where line amounts are checked, `_refreshCart()` comes in between where needed, because `line()`
// reads the editor's `_lines` and not the cart.
class PricingScreen : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the editor would open on a half-built fixture.
        if (!HasFatalFailure()) {
            openEditor();
        }
    }

    // Runs one statement against the local database and waits for it. ASSERT returns from this
    // helper only: after a failed statement the test is marked failed, but the calling test goes
    // on.
    static void exec(const QString& sql)
    {
        LocalDB db;
        const auto r = kbtest::wait(db.updateTable(sql));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }

    // Adds the catalogue's variation as a line and answers its serial.
    qint64 add(qint64 variationId)
    {
        const std::optional<CatalogRow> row = editor->_catalogRowFor(variationId);
        EXPECT_TRUE(row);
        // ASSERT cannot be used in a function that returns a value, so the expectation above only
        // records the failure and this return keeps the empty optional from being read.
        if (!row) {
            return -1;
        }
        kbtest::wait(editor->_addLine(*row));
        // The refresh brings `_lines` up to date, so that `line()` can find the serial returned
        // here.
        kbtest::wait(editor->_refreshCart());
        return editor->_lastAddedSerial.value_or(-1);
    }

    // Answers a copy of the line as it was at the last refresh, so call it again after each
    // change. An unknown serial records a failure and yields a default line, and the caller's
    // expectations then run on default values.
    RetailLine line(qint64 serial) const
    {
        for (const RetailLine& l : editor->_lines) {
            if (l.serial == serial) {
                return l;
            }
        }
        ADD_FAILURE() << "no line " << serial;
        return {};
    }

    // Sets the id and name only. Every other field keeps its default, so a test switches on just
    // the one it is about, such as `pstExempt` or `creditLimit`.
    static RetailCustomer customer(const char* id, const char* name)
    {
        RetailCustomer c;
        c.id = QString::fromUtf8(id);
        c.name = QString::fromUtf8(name);
        return c;
    }
};

} // namespace

// Takes one line through rule, standard price and rule again. Its serial stays the same when the
// price changes, so `burger` is taken once and looked up after every step.
TEST_F(PricingScreen, GroupPriceAppliesToTheLinesAndGoesWithTheWalkIn)
{
    // On an empty document the rule is only announced.
    editor->_customer = customer("3", "Staff");
    kbtest::wait(editor->_applyGroupPricing(true));
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("Minus ten · -10% — prices will apply as items are added."));

    // A line added while the rule is in force takes it: burger 20.00 → 18.00.
    const qint64 burger = add(101);
    EXPECT_DOUBLE_EQ(line(burger).unitPrice, 18.00);

    editor->_customer = RetailCustomer::walkIn();
    kbtest::wait(editor->_applyGroupPricing(true));
    kbtest::wait(editor->_refreshCart());
    EXPECT_EQ(editor->lastToast(), QStringLiteral("1 line(s) reset to standard pricing."));
    EXPECT_DOUBLE_EQ(line(burger).unitPrice, 20.00);

    // The second application has to start from the restored 20.00, giving 18.00. Taken from a
    // price still reduced to 18.00, ten percent off would give 16.20.
    editor->_customer = customer("3", "Staff");
    kbtest::wait(editor->_applyGroupPricing(true));
    kbtest::wait(editor->_refreshCart());
    EXPECT_EQ(editor->lastToast(), QStringLiteral("Minus ten · -10% applied to 1 line(s)."));
    EXPECT_DOUBLE_EQ(line(burger).unitPrice, 18.00);
}

// Both lines are added at shelf price before the customer is set, so the list price has to reach
// lines already on the document and leave alone the one it has no price for.
TEST_F(PricingScreen, PriceListPricesComeOutOfTax)
{
    // The three inserts form a chain whose ids must agree: contact 5 is in group 4, group 4 points
    // to price list 7, and list 7 holds a price for variation 101.
    exec(QStringLiteral("INSERT INTO customer_groups (id, business_id, name, amount, "
                        "price_calculation_type, selling_price_group_id) VALUES "
                        "(4, 1, 'Trade list', 0, 'selling_price_group', 7)"));
    exec(QStringLiteral("INSERT INTO contacts (id, business_id, type, name, customer_group_id) "
                        "VALUES (5, 1, 'customer', 'List buyer', 4)"));
    exec(QStringLiteral("INSERT INTO variation_group_prices (id, variation_id, price_group_id, "
                        "price_inc_tax) VALUES (1, 101, 7, '11.00')"));
    // The rows above went straight into the database, so the shared pricing instance has to drop
    // what it holds before it looks the group up.
    RetailPricing::instance().invalidate();
    const qint64 burger = add(101); // shelf 20.00, taxed at 10 %
    const qint64 bread = add(121);  // shelf 5.00, not on the list

    editor->_customer = customer("5", "List buyer");
    kbtest::wait(editor->_applyGroupPricing(true));
    kbtest::wait(editor->_refreshCart());
    // The list price of 11.00 includes the 10 % tax while the line's price is before tax: 11.00 /
    // 1.10 = 10.00.
    EXPECT_DOUBLE_EQ(line(burger).unitPrice, 10.00);
    EXPECT_DOUBLE_EQ(line(bread).unitPrice, 5.00);
    // Only the burger is counted, since the bread kept its shelf price.
    EXPECT_EQ(editor->lastToast(), QStringLiteral("Trade list · price list applied to 1 line(s)."));
}

TEST_F(PricingScreen, AmountsIncludeTaxKeepsWhatWasTypedAndGrossesUpWhatArrives)
{
    QCheckBox* box = editor->findChild<QCheckBox*>(QStringLiteral("amounts-include-tax"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    const qint64 burger = add(101); // 20.00 at 10 %

    box->click();
    // The click only starts the change, so the test waits until the refreshed line carries the
    // flag.
    ASSERT_TRUE(kbtest::waitUntil([&] { return line(burger).taxInclusive; }));
    EXPECT_TRUE(editor->_amountsIncTax);
    // The number stays and its meaning changes: 20.00 now contains the 10 % tax, which leaves
    // about 18.18 before tax.
    EXPECT_DOUBLE_EQ(line(burger).unitPrice, 20.00);
    // `_incTaxOwn` keeps, by serial, the tax type a line had before the switch, so that switching
    // off can give it back.
    EXPECT_EQ(editor->_incTaxOwn.value(burger), QStringLiteral("exclusive"));

    // A line that arrives by another road than the editor's add keeps its amount before tax:
    // T-shirt small, 15.00 before tax, is grossed up by its rate.
    const std::optional<CatalogRow> shirt = editor->_catalogRowFor(141);
    ASSERT_TRUE(shirt);
    kbtest::wait(editor->_addThroughCart(invoice_catalog::productRecord(*shirt), false));
    const qint64 small = editor->_lastAddedSerial.value_or(-1);
    ASSERT_TRUE(kbtest::waitUntil([&] { return line(small).taxInclusive; }));
    // With a rate of zero the grossed-up price would equal 15.00 and the next comparison would
    // prove nothing.
    ASSERT_GT(line(small).taxPercent, 0);
    // The expected price follows the line's own rate; 10 %, for example, would give 15.00 × 1.10 =
    // 16.50.
    EXPECT_DOUBLE_EQ(line(small).unitPrice,
                     AmountsIncludeTax::_four(15.00 * (1 + line(small).taxPercent / 100)));

    // Added through the editor, the price is taken as typed: large, 18.00.
    const qint64 large = add(142);
    EXPECT_TRUE(line(large).taxInclusive);
    EXPECT_DOUBLE_EQ(line(large).unitPrice, 18.00);

    box->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !line(burger).taxInclusive; }));
    EXPECT_FALSE(editor->_amountsIncTax);
    EXPECT_DOUBLE_EQ(line(burger).unitPrice, 20.00) << "the typed amount is now before tax";
    EXPECT_TRUE(editor->_incTaxOwn.isEmpty());
}

TEST_F(PricingScreen, ResellerAndRegionTaxesAreUndoneWithTheCustomer)
{
    // The rates are loaded first, because the combined rate 3 can only be split into its parts 1
    // and 2 when the catalogue knows them.
    kbtest::wait(TaxCatalog::instance().load(true));
    editor->_saleRegion = TaxRegion::resolve(QStringLiteral("Canada"), QStringLiteral("BC"));
    RetailCheckout& slot = *editor->_checkout;
    const qint64 burger = add(101);
    const qint64 bread = add(121);
    // The stand-in's rates: GST 5 (1), PST BC 7 (2), GST + PST BC 12 (3, of 1 and 2).
    const std::optional<double> combined = 12;
    const std::optional<double> provincial = 7;
    // The three targets cover both outcomes of an exemption: the burger and the shipping carry a
    // rate that still has a federal part, the bread one that has nothing left.
    kbtest::wait(slot.applyLineTax(burger, 3, combined));
    kbtest::wait(slot.applyLineTax(bread, 2, provincial));
    kbtest::wait(slot.setShipping(10, 3, combined));
    kbtest::wait(editor->_refreshCart());

    RetailCustomer reseller = customer("6", "Roy Resale");
    // The exemption takes rate 2 away: 12 % (rate 3) falls to 5 % (rate 1), and 7 % (rate 2) falls
    // to nothing.
    reseller.pstExempt = true;
    editor->_customer = reseller;
    kbtest::wait(editor->_applyPlaceOfSupply());
    kbtest::wait(editor->_refreshCart());
    EXPECT_EQ(line(burger).taxId, std::optional<qint64>(1));
    EXPECT_DOUBLE_EQ(line(burger).taxPercent, 5);
    // `value_or(0)` accepts both a missing id and an id of 0 as no tax.
    EXPECT_EQ(line(bread).taxId.value_or(0), 0) << "the provincial rate alone gives no tax";
    EXPECT_DOUBLE_EQ(line(bread).taxPercent, 0);
    EXPECT_EQ(slot.shippingTaxId, std::optional<qint64>(1));

    // Another customer, not exempt: every line and the shipping get their own tax back.
    editor->_customer = customer("2", "Gold member");
    kbtest::wait(editor->_applyPlaceOfSupply());
    kbtest::wait(editor->_refreshCart());
    EXPECT_EQ(line(burger).taxId, std::optional<qint64>(3));
    EXPECT_DOUBLE_EQ(line(burger).taxPercent, 12);
    EXPECT_EQ(line(bread).taxId, std::optional<qint64>(2));
    EXPECT_EQ(slot.shippingTaxId, std::optional<qint64>(3));
    EXPECT_DOUBLE_EQ(slot.shippingTaxPct, 12);
    // The remembered rates are dropped once every line has its own tax back.
    EXPECT_TRUE(editor->_lineRates.isEmpty());
}

// Moves the customer between two regions without a walk-in in between. The tax remembered must be
// the line's own: if the second change stored what it found, the walk-in would bring back rate 2.
TEST_F(PricingScreen, RegionTaxChangedTwiceComesBackAsItWas)
{
    // Both rules name category 9 and differ by region: SK gives rate 2, ON gives rate 4. The
    // customers below carry the full province names, so a name has to be matched to its code.
    backend->setAnswer(
        "destination-tax",
        books::Answer::json(
            200, QJsonObject{{"tax_mode", "destination"},
                             {"country", "Canada"},
                             {"categories", QJsonArray{QJsonObject{{"id", 9}, {"is_default", 1}}}},
                             {"rules", QJsonArray{QJsonObject{{"tax_category_id", 9},
                                                              {"region_code", "SK"},
                                                              {"tax_rate_id", 2}},
                                                  QJsonObject{{"tax_category_id", 9},
                                                              {"region_code", "ON"},
                                                              {"tax_rate_id", 4}}}}}));
    exec(QStringLiteral("UPDATE products SET tax_category_id = 9 WHERE id = 10"));
    const qint64 burger = add(101);
    // The line's own tax is read before any customer is set, so the last comparison does not
    // depend on a rate written into the test.
    const std::optional<qint64> ownTax = line(burger).taxId;
    const double ownPct = line(burger).taxPercent;

    RetailCustomer away = customer("2", "Gold member");
    away.country = QStringLiteral("Canada");
    away.state = QStringLiteral("Saskatchewan");
    editor->_customer = away;
    kbtest::wait(editor->_applyPlaceOfSupply());
    kbtest::wait(editor->_refreshCart());
    EXPECT_TRUE(editor->_placeOfSupply.applies());
    EXPECT_EQ(line(burger).taxId, std::optional<qint64>(2));

    away.state = QStringLiteral("Ontario");
    editor->_customer = away;
    kbtest::wait(editor->_applyPlaceOfSupply());
    kbtest::wait(editor->_refreshCart());
    EXPECT_EQ(line(burger).taxId, std::optional<qint64>(4));

    editor->_customer = RetailCustomer::walkIn();
    kbtest::wait(editor->_applyPlaceOfSupply());
    kbtest::wait(editor->_refreshCart());
    EXPECT_EQ(line(burger).taxId, ownTax);
    EXPECT_DOUBLE_EQ(line(burger).taxPercent, ownPct);
    EXPECT_FALSE(editor->_placeOfSupply.destinationTax);
}

TEST_F(PricingScreen, CreditCheckAsksOnlyPastTheLimit)
{
    std::vector<std::pair<QString, QString>> asked;
    // Every question is recorded and declined. A check that asks therefore returns false, and the
    // size of `asked` shows whether the result came from a question.
    editor->setConfirmAnswerForTest([&](const QString& title, const QString& text) {
        asked.push_back({title, text});
        return false;
    });
    ASSERT_GE(add(101), 0);
    const double total = editor->_grandTotal();
    ASSERT_GT(total, 0);
    // Builds the balance that puts this sale `cents` past the 500.00 limit. With a total of 22.00,
    // `owing(0)` gives 478.00 and `owing(1)` gives 478.01. The total is rounded to whole cents
    // first, as it is a double.
    const auto owing = [&](double cents) {
        return QJsonObject{{"2", QString::number((50000 - std::round(total * 100) + cents) / 100,
                                                 'f', 2)}};
    };
    backend->setContactBalances(false, owing(0), QJsonObject{});
    RetailCustomer gold = customer("2", "Gold member");
    gold.creditLimit = 500;
    editor->_customer = gold;
    EXPECT_TRUE(kbtest::wait(editor->_creditCheckPasses())) << "reaching the limit passes";
    EXPECT_TRUE(asked.empty());

    backend->setContactBalances(false, owing(1), QJsonObject{});
    // One cent more makes balance and sale 500.01, which is past the limit; the false comes from
    // the declined question.
    EXPECT_FALSE(kbtest::wait(editor->_creditCheckPasses()));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, QStringLiteral("Over credit limit"));

    // No limit: no request at all.
    const int before = backend->contactBalanceRequests(false);
    gold.creditLimit.reset();
    editor->_customer = gold;
    EXPECT_TRUE(kbtest::wait(editor->_creditCheckPasses()));
    EXPECT_EQ(backend->contactBalanceRequests(false), before);

    // The balance cannot be read: the user decides.
    gold.creditLimit = 500;
    // A failed request neither passes nor refuses by itself. It asks under another title, and
    // false is again the declined answer.
    editor->_customer = gold;
    backend->setAnswer(QStringLiteral("retail/contact-balances"),
                       books::Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Server Error"}}));
    EXPECT_FALSE(kbtest::wait(editor->_creditCheckPasses()));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].first, QStringLiteral("Credit check unavailable"));
}

TEST_F(PricingScreen, CreditPanelFollowsTheCustomer)
{
    backend->setContactCredit(QStringLiteral("2"),
                              QJsonObject{{"limit", "1000.00"}, {"used", "800.00"},
                                          {"available", "200.00"}, {"is_walk_in", false}});
    editor->_customer = customer("2", "Gold member");
    // `_loadCredit()` fetches the figures and `_syncCreditPanel()` shows or removes the panel
    // accordingly, so they are called in this order.
    kbtest::wait(editor->_loadCredit());
    ASSERT_TRUE(editor->_creditPosition);
    editor->_syncCreditPanel();
    EXPECT_TRUE(editor->findChild<QWidget*>(QStringLiteral("creditPanel")));

    editor->_customer = RetailCustomer::walkIn();
    kbtest::wait(editor->_loadCredit());
    EXPECT_FALSE(editor->_creditPosition);
    editor->_syncCreditPanel();
    // Events run before the search, so that a panel still waiting for its deletion is not found as
    // a child.
    kbtest::processEvents();
    EXPECT_FALSE(editor->findChild<QWidget*>(QStringLiteral("creditPanel")));
}

TEST_F(PricingScreen, PriceBoxesFollowTheDocumentCurrencyButNotWhileTyped)
{
    const qint64 burger = add(101); // 20.00
    const qint64 bread = add(121);  // 5.00
    // The rate is what one euro is worth in the base currency, so amounts are divided by it: 20.00
    // / 1.25 = 16.00 and 12.50 / 1.25 = 10.00.
    kbtest::wait(editor->_checkout->setCurrency(QStringLiteral("EUR"), 1.25));
    // Three cases in one map: a box nobody is in, a box with a half-typed amount, and a serial
    // that has no line.
    editor->_priceTexts = {{burger, QStringLiteral("20.00")},
                           {bread, QStringLiteral("4.9")},
                           {999, QStringLiteral("1.00")}};
    // Serial 999 is focused as well, which shows that focus protects the text only while the line
    // exists. The bread would otherwise become 4.00.
    editor->_priceFocus = {bread, 999};
    editor->_syncPriceFields();
    EXPECT_EQ(editor->_priceTexts.value(burger), QStringLiteral("16.00"));
    EXPECT_EQ(editor->_priceTexts.value(bread), QStringLiteral("4.9")) << "the user is typing";
    EXPECT_FALSE(editor->_priceTexts.contains(999)) << "a line no longer on the document";
    EXPECT_FALSE(editor->_priceFocus.contains(999));
    EXPECT_EQ(editor->_priceShown(12.50), QStringLiteral("10.00"));
}
