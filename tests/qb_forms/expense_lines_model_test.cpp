// The expense grid's rules without a display: the blank last line, deletes, the line a new
// account goes on, an account's default tax, a picked customer and what the cells say.
#include "retail/accounting/qb_forms/expense_lines_editor.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Sets the fields directly, without the typing or picking code, so no tax is filled in and no
// blank line is added along the way. No account and an empty amount together give a blank line.
std::shared_ptr<ExpenseLine> lineWith(std::optional<qint64> accountId, const QString& amount)
{
    auto line = std::make_shared<ExpenseLine>(true);
    line->accountId = accountId;
    line->amountText = amount;
    return line;
}

// Keyed by rate id, the value an account's default_tax_rate_id refers to. Ids other than 1 and 4
// are unknown to these tests.
QHash<qint64, TaxRateInfo> rates()
{
    TaxRateInfo gst;
    gst.id = 1;
    gst.name = QStringLiteral("GST");
    gst.percent = 5;
    TaxRateInfo hst;
    hst.id = 4;
    hst.name = QStringLiteral("HST ON");
    hst.percent = 13;
    return {{1, gst}, {4, hst}};
}

TEST(ExpenseLinesModelTest, KeepsOneBlankTaxIncludedLineLastLookingOnlyAtTheLastLine)
{
    ExpenseLines lines;
    ExpenseLinesModel model(&lines);
    // The result says whether a line was added: true on the empty list, then false below because
    // the last line is already blank.
    EXPECT_TRUE(model._ensureBlank());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0]->taxIncluded);
    EXPECT_FALSE(lines[0]->accountId);
    EXPECT_TRUE(lines[0]->amountText.isEmpty());
    EXPECT_FALSE(model._ensureBlank());

    lines[0]->amountText = QStringLiteral("5");
    EXPECT_TRUE(model._ensureBlank());
    ASSERT_EQ(lines.size(), 2);

    // Cleared again: two blank lines stay, since only the last is looked at.
    lines[0]->amountText.clear();
    EXPECT_FALSE(model._ensureBlank());
    EXPECT_EQ(lines.size(), 2);

    // An account alone makes a line count, and "0.00" is still blank.
    lines[1]->amountText = QStringLiteral("0.00");
    EXPECT_FALSE(model._ensureBlank());
    // The last line now has an account, so it counts in spite of its 0.00 and a third line is
    // added. The blank line at index 0 makes no difference.
    lines[1]->accountId = 22;
    EXPECT_TRUE(model._ensureBlank());
    EXPECT_EQ(lines.size(), 3);
}

TEST(ExpenseLinesModelTest, DeletesOnlyListedLinesThatAreNotBlankAndDisposesThem)
{
    ExpenseLines lines{lineWith(22, QStringLiteral("10")), lineWith(std::nullopt, QString())};
    ExpenseLinesModel model(&lines);
    const auto blank = lines[1];
    // A refused delete must leave the line whole, so it is neither taken out nor disposed.
    EXPECT_FALSE(model.removeLine(blank));
    EXPECT_FALSE(blank->disposed());
    EXPECT_EQ(lines.size(), 2);

    // This copy keeps the line alive after it leaves the list, so its disposed state can be read
    // and a second delete can be tried.
    const auto first = lines[0];
    EXPECT_TRUE(model.removeLine(first));
    EXPECT_TRUE(first->disposed());
    EXPECT_EQ(lines, ExpenseLines{blank});
    EXPECT_FALSE(model.removeLine(first)); // no longer listed

    // Inserting goes ahead although the list already holds a blank line; the rule about the last
    // line does not limit it. The returned pointer is the line now in the list.
    const auto inserted = model.insertBlankAt(0);
    EXPECT_EQ(lines.first(), inserted);
    EXPECT_TRUE(inserted->taxIncluded);
}

TEST(ExpenseLinesModelTest, ANewAccountGoesOnTheFirstLineWithoutOne)
{
    ExpenseLines lines{lineWith(22, QStringLiteral("10")), lineWith(std::nullopt, QStringLiteral("7")),
                       lineWith(23, QStringLiteral("1"))};
    ExpenseLinesModel model(&lines);
    const auto second = lines[1];
    // The test is a missing account, not a blank line: the second line already has an amount of 7
    // and is still chosen.
    EXPECT_EQ(model._lineForNewAccount(), second);

    lines[1]->accountId = 24;
    const auto target = model._lineForNewAccount();
    ASSERT_EQ(lines.size(), 4); // the blank line was added first
    // With 22, 24 and 23 set, none of the first three lines is free, so the account goes on the
    // added line at index 3.
    EXPECT_EQ(target, lines[3]);
}

// One row of the table: the account's default and the line's tax before, then the expected return
// value and the tax after. Where nothing changes, the before and after values are the same.
struct FillCase {
    const char* name;
    QJsonValue defaultTax;
    bool taxChosen;
    std::optional<qint64> taxBefore;
    double pctBefore;
    bool changes;
    std::optional<qint64> taxAfter;
    double pctAfter;
};

class FillAccountTaxTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillAccountTaxTest, TakesTheAccountsDefaultUnlessChosenByHand)
{
    const FillCase& c = GetParam();
    ExpenseLine line(true);
    line.taxId = c.taxBefore;
    line.taxPct = c.pctBefore;
    line.taxChosen = c.taxChosen;
    // The default goes in as a raw JSON value, so a case can pass a number, a text or null just as
    // a row might hold it.
    const QJsonObject row{{"id", 27}, {"default_tax_rate_id", c.defaultTax}};
    EXPECT_EQ(ExpenseLinesModel::_fillAccountTax(line, row, rates()), c.changes);
    EXPECT_EQ(line.taxId, c.taxAfter);
    EXPECT_DOUBLE_EQ(line.taxPct, c.pctAfter);
    EXPECT_EQ(line.taxChosen, c.taxChosen); // a default never counts as chosen
    // Each case that changes the line ends on rate 4, so one expected name is enough. The others
    // set no name.
    if (c.changes) {
        EXPECT_EQ(line.taxName, "HST ON");
    }
}

// The id 4 works as a number or as text and gives 13 percent. A hand-picked tax, a null default,
// an unknown id such as 99 and a text that is no number all leave the line as it was. A default
// equal to the present tax reports no change.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillAccountTaxTest,
    ::testing::Values(FillCase{"default", 4, false, std::nullopt, 0, true, 4, 13},
                      FillCase{"text id", QStringLiteral("4"), false, std::nullopt, 0, true, 4, 13},
                      FillCase{"replaces default", 4, false, 1, 5, true, 4, 13},
                      FillCase{"chosen", 4, true, 1, 5, false, 1, 5},
                      FillCase{"same", 4, false, 4, 13, false, 4, 13},
                      FillCase{"no default", QJsonValue(), false, 1, 5, false, 1, 5},
                      FillCase{"unknown rate", 99, false, std::nullopt, 0, false, std::nullopt, 0},
                      FillCase{"not a number", QStringLiteral("x"), false, std::nullopt, 0, false,
                               std::nullopt, 0}),
    [](const auto& info) {
        QString n = QString::fromUtf8(info.param.name);
        // GoogleTest allows only letters, digits and underscores in these names, so "text id"
        // becomes "text_id".
        n.replace(' ', '_');
        return n.toStdString();
    });

TEST(ExpenseLinesModelTest, APickedAccountSetsLabelAndDefaultTax)
{
    ExpenseLine line(true);
    // The rate table is passed in, so the default id 4 can be looked up without the shared tax
    // catalogue.
    ExpenseLinesModel::setAccount(line, 27,
                                  QJsonObject{{"id", 27},
                                              {"gl_code", "5300"},
                                              {"name", "Supplies"},
                                              {"default_tax_rate_id", 4}},
                                  rates());
    EXPECT_EQ(line.accountId, 27);
    EXPECT_EQ(line.accountLabel, QStringLiteral("5300 · Supplies"));
    EXPECT_EQ(line.taxId, 4);

    line.accountLabel.clear();
    // Without a stored label the field falls back to the account id, so a line with an account
    // never looks empty.
    EXPECT_EQ(ExpenseLinesModel::accountFieldLabel(line), "#27");
}

TEST(ExpenseLinesModelTest, TheAddNewRowComesFirstAndOfferedIdsCompareAsText)
{
    // One id is a number and the other a text on purpose. The lookup for 27 must match "27", and
    // the lookup for 22 must match the plain number.
    const QJsonArray offered{QJsonObject{{"id", 22}, {"name", "Rent"}},
                             QJsonObject{{"id", "27"}, {"name", "Supplies"}}};
    const QJsonArray rows = ExpenseLinesModel::accountRows(offered);
    ASSERT_EQ(rows.size(), 3);
    const QJsonObject addNew = rows[0].toObject();
    // The id -1 marks the row that opens the form, so code that takes a picked row has to test for
    // it before using the id as an account.
    EXPECT_EQ(addNew.value("id").toInt(), -1);
    EXPECT_EQ(addNew.value("name").toString(), QStringLiteral("‹Add New›"));
    EXPECT_TRUE(ExpenseLinesModel::isAddNewRow(addNew));
    EXPECT_FALSE(ExpenseLinesModel::isAddNewRow(rows[1].toObject()));
    EXPECT_TRUE(ExpenseLinesModel::offers(offered, 27));
    EXPECT_TRUE(ExpenseLinesModel::offers(offered, 22));
    EXPECT_FALSE(ExpenseLinesModel::offers(offered, 18));
}

TEST(ExpenseLinesModelTest, ClearingTheCustomerTurnsBillableOff)
{
    ExpenseLine line(true);
    EXPECT_FALSE(ExpenseLinesModel::billableEnabled(line));
    EXPECT_EQ(ExpenseLinesModel::billableTooltip(line), "Choose the Customer:Job first");
    line.billable = true;
    // The tick needs both the flag and a customer, so a flag set on its own does not show.
    EXPECT_FALSE(ExpenseLinesModel::billableChecked(line)); // no customer yet

    ExpenseLinesModel::setCustomer(line, PickedContact{12, QStringLiteral("Avery Chen"), {}});
    EXPECT_EQ(line.contactId, 12);
    // Setting a customer leaves the billable flag alone, so the flag set earlier shows as ticked
    // at once.
    EXPECT_TRUE(ExpenseLinesModel::billableChecked(line));
    EXPECT_EQ(ExpenseLinesModel::billableTooltip(line), "Re-charge this cost to Avery Chen");

    // An id of 0 empties the contact and its name and resets the flag itself, so a customer picked
    // later does not bring the old tick back.
    ExpenseLinesModel::setCustomer(line, PickedContact{0, QString(), {}});
    EXPECT_FALSE(line.contactId);
    EXPECT_TRUE(line.contactName.isEmpty());
    EXPECT_FALSE(line.billable);
}

// The rate and the taxIncluded flag go in; whether the tick box is enabled and its tooltip come
// out.
struct ExclTaxCase {
    double pct;
    bool included;
    bool enabled;
    const char* tooltip;
};

class ExclTaxTest : public ::testing::TestWithParam<ExclTaxCase> {};

TEST_P(ExclTaxTest, SaysHowATypedAmountIsRead)
{
    ExpenseLine line(GetParam().included);
    line.taxPct = GetParam().pct;
    EXPECT_EQ(ExpenseLinesModel::excludeTaxEnabled(line), GetParam().enabled);
    // The expected text contains a dash outside ASCII, so it is decoded as UTF-8 before comparing.
    EXPECT_EQ(ExpenseLinesModel::excludeTaxTooltip(line), QString::fromUtf8(GetParam().tooltip));
}

// A rate of 0 is decided first: both flag values give the same disabled box and hint. The flag
// picks the text only once there is a rate.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExclTaxTest,
    ::testing::Values(ExclTaxCase{0, true, false, "Choose a tax first"},
                      ExclTaxCase{0, false, false, "Choose a tax first"},
                      ExclTaxCase{13, true, true,
                                  "An amount typed here INCLUDES the tax — it is turned into the "
                                  "net when you leave the box"},
                      ExclTaxCase{5, false, true, "Tax is added on top of an amount typed here"}));

// The billable column needs both of its flags. The class column needs its flag and at least one
// class, so an empty list hides it.
TEST(ExpenseLinesModelTest, ColumnFlags)
{
    const QList<RetailClass> none;
    const QList<RetailClass> one{RetailClass{3, QStringLiteral("East"), {}, {}}};
    EXPECT_TRUE(ExpenseLinesModel::billableColumn(true, true));
    EXPECT_FALSE(ExpenseLinesModel::billableColumn(true, false));
    EXPECT_FALSE(ExpenseLinesModel::billableColumn(false, true));
    EXPECT_TRUE(ExpenseLinesModel::classColumn(true, one));
    EXPECT_FALSE(ExpenseLinesModel::classColumn(true, none));
    EXPECT_FALSE(ExpenseLinesModel::classColumn(false, one));
}

} // namespace
