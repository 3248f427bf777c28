// Expense and item lines as the editors drive them: typing, committing and re-rating a
// tax-included amount, the books' JSON in its fixed key order, stored lines and the totals.
#include "../retail/books_fixture.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/services/tax_catalog.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Follows expense and item lines through the states an editor puts them in: typed, committed,
// re-rated, switched between net and tax-included, written to JSON and read back. The central rule
// is that a tax-included line remembers the gross the user typed, so the net in the box can be
// recomputed for another rate without drifting. The first groups run with an empty tax catalogue,
// so names and percents come from the arguments or the stored amounts; the last group loads one
// rate to show when the catalogue takes over. Totals are checked over whole lists of lines.
class ExpenseLineTest : public ::testing::Test {
protected:
    // The catalogue is shared by the whole process; resetting it before and after keeps rates from
    // leaking between tests in either direction.
    void SetUp() override { TaxCatalog::instance().reset(); }
    void TearDown() override { TaxCatalog::instance().reset(); }

    // A line as the editor makes it and the user types into.
    static std::shared_ptr<ExpenseLine> typedLine(bool taxIncluded, double pct, const QString& text)
    {
        ExpenseLine::Params p;
        p.taxId = 4;
        p.taxPct = pct;
        p.taxName = QStringLiteral("Tax");
        auto line = std::make_shared<ExpenseLine>(taxIncluded, p);
        line->amountText = text;
        // Setting the text alone does not tell the line that a user typed it. This call does, so
        // the text is read as a gross on a tax-included line and any kept gross is dropped.
        line->markTyped();
        return line;
    }
};

TEST_F(ExpenseLineTest, TaxIncludedGrossIsKeptAcrossCommitAndRateChange)
{
    auto line = typedLine(true, 5, QStringLiteral("105"));
    // While typed, 105 is read as the gross: 105 / 1.05 = 100 net and 5 tax. The box itself is not
    // touched until the commit.
    EXPECT_DOUBLE_EQ(line->amount(), 100.00);
    EXPECT_DOUBLE_EQ(line->tax(), 5.00);
    EXPECT_EQ(line->amountText, QStringLiteral("105"));

    // The commit replaces the typed gross with the net in the box and stores 105 on the side;
    // without that copy the typed figure would be lost.
    EXPECT_TRUE(line->commitTyped());
    EXPECT_EQ(line->amountText, QStringLiteral("100.00"));
    ASSERT_TRUE(line->keptGross.has_value());
    EXPECT_DOUBLE_EQ(*line->keptGross, 105);
    EXPECT_DOUBLE_EQ(line->gross(), 105.00);
    // A second commit without typing changes nothing.
    EXPECT_FALSE(line->commitTyped());

    // The new rate splits the kept gross and not the net in the box: 105 / 1.13 = 92.92, so what
    // the user paid stays 105.00.
    line->setTax(5, 13, QStringLiteral("HST"));
    EXPECT_EQ(line->amountText, QStringLiteral("92.92"));
    EXPECT_DOUBLE_EQ(*line->keptGross, 105);
    EXPECT_DOUBLE_EQ(line->gross(), 105.00);
    EXPECT_EQ(line->taxName, QStringLiteral("HST"));

    // Typing again drops the kept gross.
    line->amountText = QStringLiteral("50");
    // The kept gross belongs to the earlier text; left in place it would override the 50 just
    // typed.
    line->markTyped();
    EXPECT_FALSE(line->keptGross.has_value());
}

TEST_F(ExpenseLineTest, ThirteenPercentSplitAndUnitNet)
{
    auto line = typedLine(true, 13, QStringLiteral("100"));
    // The unit net keeps four decimals: 100 / 1.13 = 88.4956. The line's net rounds to 88.50, and
    // the tax is the rest of the gross, 100 − 88.50 = 11.50.
    EXPECT_DOUBLE_EQ(line->unitNet(), 88.4956);
    EXPECT_TRUE(line->commitTyped());
    EXPECT_EQ(line->amountText, QStringLiteral("88.50"));
    EXPECT_DOUBLE_EQ(line->tax(), 11.50);
    // After the commit the unit net still comes from the kept gross of 100; taken from the box it
    // would be 88.5.
    EXPECT_DOUBLE_EQ(line->unitNet(), 88.4956);
}

TEST_F(ExpenseLineTest, CommitLeavesZeroAndUntaxedBoxesAsTyped)
{
    // A gross of 0 has nothing to split, so the commit reports no change and leaves "0" as typed
    // instead of "0.00".
    auto zero = typedLine(true, 5, QStringLiteral("0"));
    EXPECT_FALSE(zero->commitTyped());
    EXPECT_FALSE(zero->keptGross.has_value());
    EXPECT_EQ(zero->amountText, QStringLiteral("0"));

    // At 0 % net and gross are the same, so there is no reason to rewrite the box or keep a gross.
    auto untaxed = typedLine(true, 0, QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(untaxed->amount(), 50.00);
    EXPECT_DOUBLE_EQ(untaxed->tax(), 0);
    EXPECT_FALSE(untaxed->commitTyped());
    EXPECT_EQ(untaxed->amountText, QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(untaxed->unitNet(), 50.00);
}

TEST_F(ExpenseLineTest, NetLineKeepsItsBoxWhenReRatedOrSwitched)
{
    auto line = typedLine(false, 5, QStringLiteral("100"));
    // The box of a net line already holds the net, so there is nothing for a commit to convert.
    EXPECT_FALSE(line->commitTyped());
    EXPECT_DOUBLE_EQ(line->tax(), 5.00);
    // Re-rating a net line changes only the tax; the amount the user entered stays put.
    line->setTax(std::nullopt, 0);
    EXPECT_EQ(line->amountText, QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(line->tax(), 0);
    EXPECT_TRUE(line->taxName.isEmpty());
    // An id the catalogue does not know gives no name.
    line->setTax(99, 13);
    EXPECT_TRUE(line->taxName.isEmpty());
    // The percent passed in still applies although the id has no name: 13 % of 100.
    EXPECT_DOUBLE_EQ(line->tax(), 13.00);

    // Switching a committed net line to tax-included keeps its gross; the box is not rewritten.
    line->setTaxIncluded(true);
    EXPECT_EQ(line->amountText, QStringLiteral("100"));
    ASSERT_TRUE(line->keptGross.has_value());
    EXPECT_DOUBLE_EQ(*line->keptGross, 113.00);
    EXPECT_DOUBLE_EQ(line->amount(), 100.00);
    // Switching back drops the kept gross, and the same 113.00 is worked out from the net in the
    // box again.
    line->setTaxIncluded(false);
    EXPECT_FALSE(line->keptGross.has_value());
    EXPECT_DOUBLE_EQ(line->gross(), 113.00);

    // While typed, the switch only changes how the text is read.
    auto typing = typedLine(false, 5, QStringLiteral("105"));
    typing->setTaxIncluded(true);
    // The 105 was typed as a net; after the switch it is read as a gross, 105 / 1.05 = 100.
    // Nothing was committed, so no gross is kept.
    EXPECT_DOUBLE_EQ(typing->amount(), 100.00);
    EXPECT_FALSE(typing->keptGross.has_value());
}

TEST_F(ExpenseLineTest, ConstructorBoxesAndKeptGross)
{
    EXPECT_TRUE(ExpenseLine(true).amountText.isEmpty());
    // A blank tax-included line waits for a gross, so whatever is typed first is read that way.
    EXPECT_TRUE(ExpenseLine(true).typedGross);

    ExpenseLine::Params p;
    // An amount of 0 leaves the box blank, ready for typing, instead of showing 0.00.
    p.amount = 0;
    EXPECT_TRUE(ExpenseLine(false, p).amountText.isEmpty());
    p.amount = 12.5;
    // With a net amount given, the box shows that net and is not read as a gross. The gross passed
    // along is rounded to cents when kept: 14.125 becomes 14.13.
    p.amountIsNet = true;
    p.gross = 14.125;
    p.taxPct = 13;
    const ExpenseLine net(true, p);
    EXPECT_EQ(net.amountText, QStringLiteral("12.50"));
    EXPECT_FALSE(net.typedGross);
    ASSERT_TRUE(net.keptGross.has_value());
    EXPECT_DOUBLE_EQ(*net.keptGross, 14.13);
    // Not tax-included: no gross is kept.
    EXPECT_FALSE(ExpenseLine(false, p).keptGross.has_value());
}

TEST_F(ExpenseLineTest, ToJsonKeepsTheKeyOrder)
{
    ExpenseLine::Params p;
    p.accountId = 7;
    p.amount = 100;
    p.amountIsNet = true;
    p.memo = QStringLiteral("  rent ");
    // Billable is requested but no contact is set, and the JSON below says false: a cost can be
    // billed on only to somebody.
    p.billable = true;
    const ExpenseLine bare(false, p);
    // Unset tax and contact ids leave their keys out, whereas the account and class are written as
    // null. The text is compared as a whole, so key order and the 100.0 number form count too.
    EXPECT_EQ(bare.toJson().toJson(),
              QStringLiteral(R"({"account_id":7,"amount":100.0,"memo":"rent","tax_included":false,)"
                             R"("class_id":null,"billable":false})"));

    auto full = typedLine(true, 5, QStringLiteral("105"));
    // Committing first turns the typed 105 into a net of 100, and the net is what "amount" carries
    // even with tax_included true.
    full->commitTyped();
    full->accountId = 7;
    full->contactId = 31;
    full->classId = 2;
    full->billable = true;
    EXPECT_EQ(full->toJson().toJson(),
              QStringLiteral(R"({"account_id":7,"amount":100.0,"tax_rate_id":4,"memo":"",)"
                             R"("contact_id":31,"tax_included":true,"class_id":2,"billable":true})"));

    // A blank line still writes its fixed keys, with a null account and an amount of 0.0.
    EXPECT_EQ(ExpenseLine(true).toJson().toJson(),
              QStringLiteral(R"({"account_id":null,"amount":0.0,"memo":"","tax_included":true,)"
                             R"("class_id":null,"billable":false})"));
}

TEST_F(ExpenseLineTest, FromJsonReadsStoredLinesLeniently)
{
    // Stored lines mix numbers, numbers as text and the word "null" for missing values. The
    // percent is derived from the amounts, 13 on 100 = 13 %, because the empty catalogue does not
    // know rate 77.
    const auto line = ExpenseLine::fromJson(QJsonObject{{"account_id", "12"},
                                                        {"gl_code", "null"},
                                                        {"account_name", " Supplies "},
                                                        {"amount", "100"},
                                                        {"tax_amount", 13},
                                                        {"tax_rate_id", 77},
                                                        {"tax_name", "nullHSTnull"},
                                                        {"memo", "null"},
                                                        {"contact_id", "x"},
                                                        {"contact_name", "Ann"},
                                                        {"tax_included", "1"},
                                                        {"billable", "1"}});
    EXPECT_EQ(line->accountId, 12);
    EXPECT_EQ(line->accountLabel, QStringLiteral("Supplies"));
    EXPECT_EQ(line->amountText, QStringLiteral("100.00"));
    EXPECT_DOUBLE_EQ(line->taxPct, 13);
    // The stray "null" on both sides of the stored name is removed, leaving HST.
    EXPECT_EQ(line->taxName, QStringLiteral("HST"));
    EXPECT_EQ(line->taxId, 77);
    EXPECT_TRUE(line->taxChosen);
    EXPECT_TRUE(line->memoText.isEmpty());
    // "x" is not a number, so the contact is dropped even though a contact name is stored.
    EXPECT_FALSE(line->contactId.has_value());
    EXPECT_FALSE(line->classId.has_value());
    EXPECT_TRUE(line->taxIncluded);
    EXPECT_TRUE(line->billable);
    // Stored without a gross: the box holds the net and the tax is recomputed on it.
    EXPECT_FALSE(line->keptGross.has_value());
    EXPECT_DOUBLE_EQ(line->amount(), 100.00);
    EXPECT_DOUBLE_EQ(line->tax(), 13.00);

    // An unreadable amount counts as 0, so no percent can be derived from the tax of 5. The second
    // argument is the tax-included setting for lines that do not store one.
    const auto coded = ExpenseLine::fromJson(
        QJsonObject{{"gl_code", 5100}, {"account_name", "Rent"}, {"amount", "abc"},
                    {"tax_amount", 5}, {"billable", true}},
        true);
    EXPECT_EQ(coded->accountLabel, QStringLiteral("5100 · Rent"));
    EXPECT_TRUE(coded->taxIncluded);
    EXPECT_DOUBLE_EQ(coded->taxPct, 0);
    EXPECT_FALSE(coded->taxChosen);
    EXPECT_TRUE(coded->billable);
    // A stored false wins over the default of true.
    EXPECT_FALSE(ExpenseLine::fromJson(QJsonObject{{"tax_included", false}}, true)->taxIncluded);
}

TEST(LineTotals, ExpenseItemTotalsAndAccountLabels)
{
    ExpenseLine::Params net;
    net.amount = 100;
    net.amountIsNet = true;
    net.taxPct = 13;
    // This line has an account and a rate but no amount, so it must add neither net nor tax to the
    // totals.
    ExpenseLine::Params zeroWithAccount;
    zeroWithAccount.accountId = 9;
    zeroWithAccount.taxPct = 13;
    const ExpenseLines lines{std::make_shared<ExpenseLine>(false, net),
                             std::make_shared<ExpenseLine>(true),
                             std::make_shared<ExpenseLine>(false, zeroWithAccount)};
    // A blank line with a tax would still add nothing; a typed 0 on a blank line is blank.
    lines[1]->amountText = QStringLiteral("0");
    // Only the first line counts: 100.00 net and 13 % of it as tax.
    EXPECT_EQ(expenseTotals(lines), (NetTax{100.00, 13.00}));

    ItemLine::Params item;
    item.qty = 2;
    item.cost = 52.5;
    item.taxPct = 5;
    item.taxId = 3;
    // The second item has no cost, so it adds nothing under either reading.
    const ItemLines items{std::make_shared<ItemLine>(QStringLiteral("Shirt"), 1, 2, item),
                          std::make_shared<ItemLine>(QStringLiteral("Free"), 1, 3)};
    // The same 2 × 52.50 = 105 is read two ways: as a gross it splits into 100.00 + 5.00, as a net
    // it carries 5 % on top, 5.25.
    EXPECT_EQ(itemTotals(items, true), (NetTax{100.00, 5.00}));
    EXPECT_EQ(itemTotals(items), (NetTax{105.00, 5.25}));

    // The label joins code and name; when the code is empty or the text "null" the separator goes
    // too, and the name stands alone, trimmed.
    EXPECT_EQ(accountLabelOf(QJsonObject{{"gl_code", "5100"}, {"name", "Rent"}}),
              QStringLiteral("5100 · Rent"));
    EXPECT_EQ(accountLabelOf(QJsonObject{{"gl_code", ""}, {"name", " Rent "}}),
              QStringLiteral("Rent"));
    EXPECT_EQ(accountLabelOf(QJsonObject{{"gl_code", "null"}, {"name", "Rent"}}),
              QStringLiteral("Rent"));
}

TEST(ItemLineTest, BoxesArithmeticAndJson)
{
    ItemLine::Params p;
    p.cost = 0.3333;
    p.qty = 3;
    p.taxPct = 5;
    p.sku = QStringLiteral("S-1");
    p.purchaseLineId = 44;
    ItemLine line(QStringLiteral("Shirt - Red"), 10, 20, p);
    EXPECT_EQ(line.qtyText, QStringLiteral("3"));
    // The box shows cents, so a cost of 0.3333 appears as 0.33.
    EXPECT_EQ(line.costText, QStringLiteral("0.33"));
    // The tax is on the unrounded product (1.006 × 50 % = 0.503 → 0.50), not on the net
    // (1.01 × 50 % would give 0.51).
    line.qtyText = QStringLiteral("2");
    line.costText = QStringLiteral("0.503");
    line.taxPct = 50;
    EXPECT_DOUBLE_EQ(line.net(), 1.01);
    EXPECT_DOUBLE_EQ(line.tax(), 0.50);
    line.qtyText = QStringLiteral("1.5");
    // A pasted price may carry a currency sign and thousands separators. They are ignored, and the
    // cost is sent with four decimals: 1000.12345 becomes 1000.1235.
    line.costText = QStringLiteral("$1,000.12345");
    EXPECT_EQ(line.toJson().toJson(),
              QStringLiteral(R"({"product_id":10,"variation_id":20,"quantity":1.5,)"
                             R"("purchase_price":1000.1235,"purchase_line_id":44})"));

    // Defaults for an item picked without further details: one unit, stock tracking on, and a
    // blank cost that counts as 0.
    const ItemLine fresh(QStringLiteral("Mug"), 1, 2);
    EXPECT_EQ(fresh.qtyText, QStringLiteral("1"));
    EXPECT_TRUE(fresh.costText.isEmpty());
    EXPECT_TRUE(fresh.tracksStock);
    EXPECT_DOUBLE_EQ(fresh.net(), 0);
}

} // namespace

namespace {

// Rates known to the catalogue give their own name and percent.
class CatalogLineTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because it provides the backend that is given its answer
        // below.
        BooksTest::SetUp();
        TaxCatalog::instance().reset();
        // The answer has to be registered before load() asks for it. The rates sit in a "result"
        // array inside the first element of the outer array.
        backend->setAnswer(
            "tax-json",
            books::Answer::json(
                200, QJsonArray{QJsonObject{
                         {"result", QJsonArray{QJsonObject{{"id", 8},
                                                           {"name", "HST"},
                                                           {"amount", 13},
                                                           {"is_tax_group", 0}}}}}}));
        kbtest::wait(TaxCatalog::instance().load());
        // Stops here if the rate was not read; otherwise the tests would fail later on names and
        // percents with no hint of the cause.
        ASSERT_EQ(TaxCatalog::instance().rates().size(), 1);
    }
    void TearDown() override
    {
        // The shared catalogue is emptied before the base fixture is taken down, so HST does not
        // reach the next test.
        TaxCatalog::instance().reset();
        BooksTest::TearDown();
    }
};

TEST_F(CatalogLineTest, CatalogueRatesNameTheLine)
{
    ExpenseLine line(false);
    // No name is passed, so the line takes the catalogue's name for id 8; a name passed along, as
    // in the next call, wins over it.
    line.setTax(8, 13);
    EXPECT_EQ(line.taxName, QStringLiteral("HST"));
    line.setTax(8, 13, QStringLiteral("Own name"));
    EXPECT_EQ(line.taxName, QStringLiteral("Own name"));

    // The catalogue's rate wins over what the stored line's amounts suggest.
    const auto stored = ExpenseLine::fromJson(QJsonObject{{"tax_rate_id", "8"},
                                                          {"tax_name", "old"},
                                                          {"amount", 100},
                                                          {"tax_amount", 5}});
    EXPECT_EQ(stored->taxName, QStringLiteral("HST"));
    EXPECT_DOUBLE_EQ(stored->taxPct, 13);
    EXPECT_DOUBLE_EQ(stored->tax(), 13.00);
}

} // namespace
