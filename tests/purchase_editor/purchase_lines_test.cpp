// Adding catalogue rows as lines and topping them up, their tax and cost, grid entry, units and
// the accounts of non-stock lines, against the stand-in and the local catalogue.
#include "purchase_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using purchasetest::PurchaseBooksTest;

// A search row of the local catalogue, as the search hands it over.
QVariantMap row(qint64 variationId, qint64 productId, const char* name,
                std::optional<const char*> stock = std::nullopt)
{
    QVariantMap r{{QStringLiteral("pid"), productId},
                  {QStringLiteral("var_id"), QString::number(variationId)},
                  {QStringLiteral("pname"), QString::fromUtf8(name)},
                  {QStringLiteral("var_name"), QStringLiteral("DUMMY")},
                  {QStringLiteral("sub_sku"), QStringLiteral("SKU-%1").arg(variationId)},
                  {QStringLiteral("enable_sr_no"), 0}};
    if (stock) {
        r.insert(QStringLiteral("enable_stock"), QString::fromLatin1(*stock));
    }
    return r;
}

class PurchaseLines : public PurchaseBooksTest {
protected:
    // Counts by path prefix whatever the variation, so a test can prove that an action sent no
    // further cost request.
    int product360Requests() const
    {
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            n += e.path.startsWith(QStringLiteral("product-360/")) ? 1 : 0;
        }
        return n;
    }
    // This initialiser runs when the fixture object is constructed, which is before SetUp signs in
    // and fills the catalogue. It therefore only builds the editor; the calls that need data come
    // later, in the test bodies.
    std::unique_ptr<_PurchaseEditorScreenState> state = editor(false);
};

TEST_F(PurchaseLines, AFoundItemBecomesALineWithItsTaxAndLastPriceAndASecondScanTopsItUp)
{
    // The scripted answer offers both prices, and they differ so the test can tell which was used:
    // the last purchase at 1.15 must win over the catalogue's 0.90. The time of day is cut from
    // the date.
    backend->script(
        QStringLiteral("product-360/53"),
        {books::Answer::json(
            200, QJsonObject{
                     {"success", 1},
                     {"data", QJsonObject{{"last_purchase", QJsonObject{{"purchase_price", "1.15"},
                                                                        {"transaction_date",
                                                                         "2026-03-04 10:20:00"}}},
                                          {"variation",
                                           QJsonObject{{"default_purchase_price", "0.90"}}}}}})});
    state->_searchText.set(QStringLiteral("crois"));
    // A result and a search text are put in beforehand, so that finding both empty afterwards
    // shows that adding a line clears them.
    state->_results << row(53, 21, "Butter Croissant");
    kbtest::wait(state->_addLine(row(53, 21, "Butter Croissant")));
    ASSERT_EQ(state->_lines.size(), 1);
    const std::shared_ptr<_PLine> line = state->_lines.first();
    EXPECT_EQ(line->name, QStringLiteral("Butter Croissant"));
    EXPECT_EQ(line->sku, QStringLiteral("SKU-53"));
    EXPECT_TRUE(line->tracksStock) << "a row without enable_stock is a stock line";
    EXPECT_FALSE(line->serialised);
    EXPECT_EQ(line->costCtrl.text, QStringLiteral("1.15"));
    EXPECT_EQ(line->lastPaid, 1.15);
    EXPECT_EQ(line->lastPaidOn, QStringLiteral("2026-03-04"));
    EXPECT_EQ(line->catalogueCost, std::nullopt);
    EXPECT_TRUE(state->_results.isEmpty());
    EXPECT_TRUE(state->_searchText.text.isEmpty());
    EXPECT_TRUE(state->_searchFocus.requested) << "the next scan can follow at once";
    // The tax is looked up separately and may arrive after _addLine has finished, so it is waited
    // for. Product 21 has tax 3 in the local catalogue, which gives the 12 percent.
    ASSERT_TRUE(kbtest::waitUntil([&] { return line->taxRateId.has_value(); }));
    EXPECT_EQ(line->taxRateId, 3);
    EXPECT_DOUBLE_EQ(line->taxPct, 12);
    EXPECT_EQ(line->taxName, QStringLiteral("GST + PST BC"));

    // "1,5" counts as 15, so one more scan makes 16. The zero tax is a marker: if the top-up
    // looked the rate up again, it would go back to 12.
    line->qtyCtrl.set(QStringLiteral("1,5"));
    line->taxPct = 0;
    kbtest::wait(state->_addLine(row(53, 21, "Butter Croissant")));
    EXPECT_EQ(state->_lines.size(), 1);
    EXPECT_EQ(line->qtyCtrl.text, QStringLiteral("16")) << "the comma is dropped before adding";
    EXPECT_EQ(product360Requests(), 1) << "a top-up asks for no cost";
    // Something that must not happen cannot be waited for, so a short pause gives a late tax
    // lookup the time to show itself.
    QTest::qWait(100);
    EXPECT_DOUBLE_EQ(line->taxPct, 0) << "nor seeds the tax again";

    // The second argument forces a new line even though variation 53 is already on the document;
    // by default the matching line is topped up.
    kbtest::wait(state->_addLine(row(53, 21, "Butter Croissant"), true));
    EXPECT_EQ(state->_lines.size(), 2) << "a separate line was asked for";
}

TEST_F(PurchaseLines, TheCatalogueCostIsOfferedWithoutALastPriceAndATypedCostStays)
{
    // Holding the cost answer opens the gap in which a user could type. The line must already be
    // in the list while the request is pending, which is why its size is checked before anything
    // is waited for.
    backend->holdProduct360(true);
    auto adding = state->_addLine(row(55, 23, "Blueberry Muffin", "0"), false,
                                  [](_PLine& l) { l.descCtrl.set(QStringLiteral("read")); });
    ASSERT_EQ(state->_lines.size(), 1);
    const std::shared_ptr<_PLine> line = state->_lines.first();
    EXPECT_FALSE(line->tracksStock);
    EXPECT_EQ(line->descCtrl.text, QStringLiteral("read")) << "set before the line showed";
    line->costCtrl.set(QStringLiteral("0.95"));
    // The release has to follow the request's arrival. Releasing while nothing is held would not
    // exercise an answer that comes after the typing.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->heldProduct360() == 1; }));
    backend->releaseProduct360();
    kbtest::wait(std::move(adding));
    EXPECT_EQ(line->costCtrl.text, QStringLiteral("0.95")) << "typed before the answer";
    ASSERT_TRUE(line->catalogueCost.has_value()) << "still offered as a hint";
    EXPECT_GT(*line->catalogueCost, 0);
    EXPECT_EQ(line->lastPaid, std::nullopt);
}

TEST_F(PurchaseLines, NoPriceLeavesTheCostBlankAndAFailedAnswerLeavesNoHint)
{
    for (const auto mode : {books::BooksBackend::Product360Mode::zeroPrices,
                            books::BooksBackend::Product360Mode::serverError}) {
        backend->setProduct360Mode(mode);
        // Each mode gets its own editor. In a shared one the second pass would top up the first
        // line and ask for no cost at all. A price of zero is treated like no price, so the cost
        // stays blank instead of showing 0.00.
        auto fresh = editor(false);
        kbtest::wait(fresh->_addLine(row(53, 21, "Butter Croissant")));
        ASSERT_EQ(fresh->_lines.size(), 1);
        EXPECT_TRUE(fresh->_lines.first()->costCtrl.text.isEmpty());
        EXPECT_EQ(fresh->_lines.first()->catalogueCost, std::nullopt);
        EXPECT_EQ(fresh->_lines.first()->lastPaid, std::nullopt);
    }
}

TEST_F(PurchaseLines, RowsWithoutIdsAddNothingAndUntaxedProductsStayUntaxed)
{
    // Both ids are required. A missing product id and a variation id that is not a number each
    // make _addLine finish without adding a line or raising an error.
    QVariantMap noProduct = row(53, 21, "Butter Croissant");
    noProduct.remove(QStringLiteral("pid"));
    kbtest::wait(state->_addLine(noProduct));
    QVariantMap badVariation = row(53, 21, "Butter Croissant");
    badVariation.insert(QStringLiteral("var_id"), QStringLiteral("x"));
    kbtest::wait(state->_addLine(badVariation));
    EXPECT_TRUE(state->_lines.isEmpty());

    // Product 25 has tax 0; variation 9999 is not in the local catalogue.
    kbtest::wait(state->_addLine(row(purchasetest::kSerialVariation, 25, "Espresso Machine")));
    // An item unknown to the local catalogue is still added, because the search row carries what
    // the line needs; it only goes without a tax.
    kbtest::wait(state->_addLine(row(9999, 999, "Gone")));
    ASSERT_EQ(state->_lines.size(), 2);
    // The tax would be filled in late if at all, so the test pauses before checking that it is
    // absent. Tax 0 on a product must end as no rate, not as a rate with id 0.
    QTest::qWait(150);
    for (const auto& line : state->_lines) {
        EXPECT_EQ(line->taxRateId, std::nullopt) << line->name.toStdString();
    }
}

TEST_F(PurchaseLines, GridRowsAddOrTopUpAndAreTaxedLikeSearchedLines)
{
    // This line starts with quantity 2 and no cost, so the first grid row can show both effects of
    // a top-up: 2 + 3 makes 5, and the blank cost takes the grid's 1.20.
    auto existing =
        std::make_shared<_PLine>(21, 53, QStringLiteral("Butter Croissant"), QString(), false);
    existing->qtyCtrl.set(QStringLiteral("2"));
    state->_lines << existing;
    const auto grid = [](qint64 v, qint64 p, double qty, double price) {
        return QVariantMap{{QStringLiteral("variation_id"), v},
                           {QStringLiteral("product_id"), p},
                           {QStringLiteral("quantity"), qty},
                           {QStringLiteral("purchase_price"), price},
                           {QStringLiteral("product_name"), QStringLiteral("Item %1").arg(p)},
                           {QStringLiteral("variation_name"), QStringLiteral("Default")},
                           {QStringLiteral("sub_sku"), QStringLiteral("G-%1").arg(v)}};
    };
    // Variation 55 comes twice: the first row adds a line of 2 with no cost, the second tops it up
    // to 3 and supplies 1.05. Variation 56 has quantity 0 and the last row has no usable id, so
    // both are skipped. That leaves two added (55 and 57) and two topped up (53 and 55).
    const QVariantList rows{grid(53, 21, 3, 1.2),
                            grid(55, 23, 2, 0),
                            grid(55, 23, 1, 1.05),
                            grid(56, 24, 0, 9),
                            grid(purchasetest::kSerialVariation, 25, 1, 420),
                            QVariantMap{{QStringLiteral("variation_id"), QStringLiteral("x")}}};
    const QString message = kbtest::wait(state->_enterGridRows(rows));
    EXPECT_EQ(message, QStringLiteral("2 lines added, 2 topped up from the grid."));
    ASSERT_EQ(state->_lines.size(), 3);
    EXPECT_EQ(existing->qtyCtrl.text, QStringLiteral("5"));
    EXPECT_EQ(existing->costCtrl.text, QStringLiteral("1.20")) << "a blank cost is filled";
    const std::shared_ptr<_PLine> muffin = state->_lines.at(1);
    EXPECT_EQ(muffin->name, QStringLiteral("Item 23 — Default")) << "grid lines keep both names";
    EXPECT_EQ(muffin->qtyCtrl.text, QStringLiteral("3"));
    EXPECT_EQ(muffin->costCtrl.text, QStringLiteral("1.05"));
    // Grid rows carry no serial flag, so this can only be right if serial tracking is looked up;
    // product 25 is the one marked for it in the local catalogue.
    EXPECT_TRUE(state->_lines.at(2)->serialised);
    EXPECT_FALSE(muffin->serialised);
    ASSERT_TRUE(kbtest::waitUntil([&] { return muffin->taxRateId.has_value(); }));
    EXPECT_EQ(muffin->taxRateId, 3);

    // With a single new line and nothing topped up, the message uses the singular and drops its
    // second half.
    const QString one = kbtest::wait(state->_enterGridRows(QVariantList{grid(51, 19, 1, 0.8)}));
    EXPECT_EQ(one, QStringLiteral("1 line added from the grid."));
}

TEST_F(PurchaseLines, UnitsAreLookedUpOncePerProduct)
{
    state->_lines << std::make_shared<_PLine>(21, 53, QStringLiteral("A"), QString(), false)
                  << std::make_shared<_PLine>(19, 51, QStringLiteral("B"), QString(), false);
    state->_fillUnits();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !state->_lines.first()->unit.isEmpty(); }));
    EXPECT_EQ(state->_lines.first()->unit, QStringLiteral("pc"));
    EXPECT_TRUE(state->_lines.at(1)->unit.isEmpty()) << "unit 1 is not in the local units";
    // Product 19 is remembered although no unit was found for it, so a fruitless lookup is not
    // repeated each time units are filled.
    EXPECT_EQ(state->_unitsLooked, (QSet<qint64>{21, 19}));

    // A second line of a product already looked up takes its unit at once.
    state->_lines << std::make_shared<_PLine>(21, 54, QStringLiteral("C"), QString(), false);
    state->_fillUnits();
    // No wait is needed here: the unit is known by product, so another variation of product 21
    // gets it within the call itself.
    EXPECT_EQ(state->_lines.at(2)->unit, QStringLiteral("pc"));
}

TEST_F(PurchaseLines, NonStockLinesAreChargedToExpenseAccountsAndAFailedReadIsAskedAgain)
{
    const QString path = QStringLiteral("accounting/posting-map");
    // A failed read gives no value, which differs from an empty list, and nothing is stored. Were
    // the failure kept, the call after clearAnswer could not succeed.
    backend->setAnswer(path, books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    EXPECT_EQ(kbtest::wait(state->_lineExpenseAccounts()), std::nullopt);
    EXPECT_EQ(state->_expenseAccounts, std::nullopt) << "a failure is not kept";

    backend->clearAnswer(path);
    const std::optional<QJsonArray> rows = kbtest::wait(state->_lineExpenseAccounts());
    ASSERT_TRUE(rows);
    ASSERT_FALSE(rows->isEmpty());
    for (const QJsonValue& r : *rows) {
        EXPECT_EQ(r[QStringLiteral("account_primary_type")].toString().toLower(),
                  QStringLiteral("expenses"));
    }
    ASSERT_TRUE(state->_expenseAccounts);
    // The full list of accounts is what the state keeps, while the caller receives only the
    // expense rows filtered from it.
    EXPECT_GT(state->_expenseAccounts->size(), rows->size()) << "other accounts are left out";

    auto line =
        std::make_shared<_PLine>(19, 51, QStringLiteral("Sparkling Water"), QString(), false);
    // The label is built from the row with that id, so the rows must be passed along with it. An
    // id of 0 stands for no account and clears both fields.
    state->_setLineExpense(line, 21, *rows);
    EXPECT_EQ(line->expenseAccountId, 21);
    EXPECT_EQ(line->expenseAccountLabel, QStringLiteral("5000 · Cost of Goods Sold"));
    state->_setLineExpense(line, 0, *rows);
    EXPECT_EQ(line->expenseAccountId, std::nullopt);
    EXPECT_TRUE(line->expenseAccountLabel.isEmpty());

    // The account type is spelled in several ways, and upper or lower case does not matter. Three
    // of the four rows count as expenses; only the asset is left out.
    const QJsonArray mixed{QJsonObject{{"account_primary_type", "COGS"}},
                           QJsonObject{{"account_primary_type", "Cost of Goods Sold"}},
                           QJsonObject{{"account_primary_type", "asset"}},
                           QJsonObject{{"account_primary_type", "expense"}}};
    EXPECT_EQ(_PurchaseEditorScreenState::_expenseRowsOf(mixed).size(), 3);
}

TEST_F(PurchaseLines, SerialTrackingIsReadForTheIdsGiven)
{
    // The list mixes a serial item given twice, an ordinary item and an unknown id. Only the first
    // comes back, and once, since the result is a set; an empty list gives an empty set.
    const QSet<qint64> found = kbtest::wait(_PurchaseEditorScreenState::_serialisedAmong(
        QList<qint64>{purchasetest::kSerialVariation, 53, 9999, purchasetest::kSerialVariation}));
    EXPECT_EQ(found, QSet<qint64>{purchasetest::kSerialVariation});
    EXPECT_TRUE(kbtest::wait(_PurchaseEditorScreenState::_serialisedAmong({})).isEmpty());
}

} // namespace
