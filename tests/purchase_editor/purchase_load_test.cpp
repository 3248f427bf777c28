// Loading a saved, copied or new bill or purchase order into the editor, against the stand-in.
#include "purchase_fixture.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/retail_purchase_editing.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using purchasetest::PurchaseBooksTest;
namespace demo = purchasetest::demo;

class PurchaseLoad : public PurchaseBooksTest {
protected:
    // Matches the whole path exactly and counts over everything the backend has logged so far, so
    // a test must read it before a later load asks for the same path.
    int requestsTo(const QString& path) const
    {
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            n += e.path == path ? 1 : 0;
        }
        return n;
    }
};

TEST_F(PurchaseLoad, AnEditedBillTakesItsVendorTermsLinesAndRebuiltDiscounts)
{
    auto state = editor(false, standInDocument(demo::kPendingBill));
    // The spy is attached before the load so that a signal sent too early would be counted as
    // well.
    QSignalSpy applied(state.get(), &_PurchaseEditorScreenState::editApplied);
    kbtest::wait(state->_loadForEdit());

    EXPECT_EQ(state->_supplierId, QString::number(demo::kBeanRoasters));
    EXPECT_EQ(state->_supplierName, QStringLiteral("Pacific Bean Roasters"));
    EXPECT_EQ(state->_refNo.text, QStringLiteral("PBR-118"));
    EXPECT_EQ(state->_status, QStringLiteral("pending"));
    EXPECT_EQ(state->_notes.text, QStringLiteral("Roast of the month sampler"));
    EXPECT_EQ(state->_date.date(), QDate::currentDate().addDays(-3));
    EXPECT_EQ(state->_payTerm.number, 15);
    EXPECT_EQ(state->_payTerm.type, QStringLiteral("days"));
    EXPECT_EQ(state->_payMethod, QStringLiteral("on_credit"));
    EXPECT_TRUE(state->_shippingDetails.text.isEmpty()) << "the text \"null\" is empty";
    EXPECT_FALSE(state->_loadIncomplete);
    EXPECT_FALSE(state->_onExpenses);

    // The size is asserted, not just expected, because first() on an empty list is undefined and
    // would take the test run down.
    ASSERT_EQ(state->_lines.size(), 1);
    const _PLine& bread = *state->_lines.first();
    EXPECT_EQ(bread.name, QStringLiteral("Banana Bread"));
    EXPECT_EQ(bread.sku, QStringLiteral("BB-1"));
    EXPECT_EQ(bread.purchaseLineId, 70021);
    EXPECT_EQ(bread.qtyCtrl.text, QStringLiteral("10"));
    // 10.00 less 1.01 each is not a whole 10 %: a fixed discount.
    EXPECT_EQ(bread.costCtrl.text, QStringLiteral("10.00"));
    // Ten percent off 10.00 would be 9.00, but the line was saved at 8.99, so the remainder 10.00
    // - 8.99 = 1.01 is kept as a fixed amount per unit.
    EXPECT_EQ(bread.discount, (LineDiscount{QStringLiteral("fixed"), 1.01}));
    EXPECT_EQ(bread.taxRateId, 3);
    EXPECT_DOUBLE_EQ(bread.taxPct, 12);
    EXPECT_FALSE(bread.taxUnresolved);
    EXPECT_TRUE(bread.tracksStock) << "a null enable_stock keeps stock";
    EXPECT_FALSE(bread.serialised);

    // The save service takes its fingerprint a turn later, once.
    ASSERT_TRUE(applied.wait(2000));
    // wait() needs an emission after the load has ended, and the count includes any from during
    // it. Exactly 1 therefore means the load itself sent none.
    EXPECT_EQ(applied.count(), 1);
}

// Lines keep the document's order, so the undiscounted line is at 0 and the discounted muffin at
// 1.
TEST_F(PurchaseLoad, APaidBillShowsItsExpensesAndAPercentageDiscount)
{
    auto state = editor(false, standInDocument(demo::kPaidBill));
    kbtest::wait(state->_loadForEdit());

    ASSERT_EQ(state->_lines.size(), 2);
    const _PLine& muffin = *state->_lines.at(1);
    EXPECT_EQ(muffin.name, QStringLiteral("Blueberry Muffin"));
    // The cost field shows the price before the discount: 1.10 with 10 % off comes to 0.99 a unit.
    EXPECT_EQ(muffin.costCtrl.text, QStringLiteral("1.10"));
    EXPECT_EQ(muffin.discount, (LineDiscount{QStringLiteral("percentage"), 10}));
    EXPECT_EQ(state->_lines.at(0)->discount, LineDiscount::none());
    ASSERT_EQ(state->_expenseLines.size(), 1);
    EXPECT_EQ(state->_expenseLines.first()->accountId, demo::kUtilitiesAccount);
    EXPECT_EQ(state->_expenseLines.first()->memoText, QStringLiteral("Early delivery fee"));
    EXPECT_TRUE(state->_onExpenses) << "a bill with expense lines opens on them";
    EXPECT_TRUE(state->_hasAnyLine());
}

// The first argument of editor() makes it a purchase order. The currency row counts as active
// because both a code and a readable rate came with the document.
TEST_F(PurchaseLoad, AForeignOrderOpensItsCurrencyRow)
{
    auto state = editor(true, standInDocument(demo::kUsdOrder));
    kbtest::wait(state->_loadForEdit());
    EXPECT_EQ(state->_fcCode, QStringLiteral("USD"));
    EXPECT_EQ(state->_fcRateText.text, QStringLiteral("1.36"));
    EXPECT_TRUE(state->_fcShown);
    EXPECT_TRUE(state->_fcActive());
    EXPECT_EQ(state->_status, QStringLiteral("ordered"));
    EXPECT_EQ(state->_expectedDelivery, QDate::currentDate().addDays(5));
    EXPECT_EQ(state->_payTerm.number, 30);
    ASSERT_EQ(state->_lines.size(), 1);
    EXPECT_FALSE(state->_lines.first()->tracksStock) << "sparkling water keeps no stock";
    EXPECT_FALSE(state->_onExpenses) << "an order has no Expenses tab";
}

// A copy is passed as the third argument of editor() with no edited document in the second, and is
// loaded with _loadForEdit(true).
TEST_F(PurchaseLoad, ACopyStartsAsANewReceivedBillWithoutSavedLineData)
{
    RetailPurchaseEditing::instance().duplicate(standInDocument(demo::kReceivedBill));
    // Taken before the editor exists, so that a date set at any point of the copy's load is not
    // earlier than it.
    const QDateTime before = QDateTime::currentDateTime();
    auto state = editor(false, std::nullopt, standInDocument(demo::kReceivedBill));
    kbtest::wait(state->_loadForEdit(true));
    EXPECT_TRUE(state->_refNo.text.isEmpty());
    // The source is dated six days back, as the kept date below shows, so a date carried over
    // would fail here. The second of slack admits a time cut to whole seconds.
    EXPECT_GE(state->_date, before.addSecs(-1)) << "today, not the source's date";
    EXPECT_EQ(state->_status, QStringLiteral("received"));
    ASSERT_EQ(state->_lines.size(), 1);
    // A purchase line id belongs to the bill it was saved on; without one the copied line counts
    // as new.
    EXPECT_EQ(state->_lines.first()->purchaseLineId, std::nullopt);
    EXPECT_TRUE(state->_lines.first()->lotCtrl.text.isEmpty()) << "the source had LOT-0613";
    EXPECT_EQ(state->_supplierName, QStringLiteral("Fraser Valley Bakery"));

    // Asked to keep the date, the copy takes the source's.
    RetailPurchaseEditing::instance().duplicate(standInDocument(demo::kReceivedBill), false, true);
    // This editor is built with the same arguments as the first. The difference is the third
    // argument of duplicate(), so the wish to keep the date travels through the shared hand-over
    // and must be set before the load.
    auto kept = editor(false, std::nullopt, standInDocument(demo::kReceivedBill));
    kbtest::wait(kept->_loadForEdit(true));
    EXPECT_EQ(kept->_date.date(), QDate::currentDate().addDays(-6));

    // A copied purchase order starts "ordered" whatever it was.
    QVariantMap order = standInDocument(demo::kOpenOrder);
    // The source is forced to "received" first, so the "ordered" read below cannot simply be its
    // own status passed through.
    order.insert(QStringLiteral("status"), QStringLiteral("received"));
    auto copiedOrder = editor(true, std::nullopt, order);
    kbtest::wait(copiedOrder->_loadForEdit(true));
    EXPECT_EQ(copiedOrder->_status, QStringLiteral("ordered"));
}

// One stripped row goes through three backend answers: the normal one, the same as a list, and a
// failure. A stripped order follows.
TEST_F(PurchaseLoad, AnIncompleteBillIsFetchedOnceAndRefusedWhenStillIncomplete)
{
    const QString path = QStringLiteral("purchases/") + QString::number(demo::kPaidBill);
    QVariantMap row = standInDocument(demo::kPaidBill);
    // Both line lists go while header fields such as ref_no stay, which is what the failing case
    // can still show.
    row.remove(QStringLiteral("purchase_lines"));
    row.remove(QStringLiteral("account_lines"));

    auto fetched = editor(false, row);
    kbtest::wait(fetched->_loadForEdit());
    // Read before the next editor is built, because that one loads the same path and would raise
    // the count.
    EXPECT_EQ(requestsTo(path), 1);
    EXPECT_FALSE(fetched->_loadIncomplete);
    ASSERT_TRUE(fetched->_serverBill);
    EXPECT_EQ(fetched->_bill().value(QStringLiteral("ref_no")), QStringLiteral("FVB-2201"));
    // The row had no lines left, so these two can only have come from the fetched answer.
    EXPECT_EQ(fetched->_lines.size(), 2);

    // The answer as a one-element list reads the same.
    backend->setPurchaseAnswersAsList(true);
    auto listed = editor(false, row);
    kbtest::wait(listed->_loadForEdit());
    EXPECT_FALSE(listed->_loadIncomplete);
    EXPECT_EQ(listed->_lines.size(), 2);
    // Switched back so that the list form does not carry over into the next case.
    backend->setPurchaseAnswersAsList(false);

    // The backend failing: what arrived shows, and saving stays refused.
    backend->setAnswer(path, books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    auto refused = editor(false, row);
    kbtest::wait(refused->_loadForEdit());
    // The flag stays set after the failed fetch and _serverBill stays empty, so the editor is left
    // with the row alone: its reference number, but no lines.
    EXPECT_TRUE(refused->_loadIncomplete);
    EXPECT_FALSE(refused->_serverBill);
    EXPECT_EQ(refused->_refNo.text, QStringLiteral("FVB-2201"));
    EXPECT_TRUE(refused->_lines.isEmpty());

    // An incomplete purchase order is not fetched again.
    QVariantMap order = standInDocument(demo::kOpenOrder);
    order.remove(QStringLiteral("purchase_lines"));
    auto po = editor(true, order);
    kbtest::wait(po->_loadForEdit());
    EXPECT_TRUE(po->_loadIncomplete);
    // The count is for the order's own path, so the earlier bill requests do not disturb the zero.
    EXPECT_EQ(requestsTo(QStringLiteral("purchases/") + QString::number(demo::kOpenOrder)), 0);
}

// Each saved line below exercises one fallback. Their order in purchase_lines matters, since the
// assertions address the loaded lines by index.
TEST_F(PurchaseLoad, LinesTakeNamesFlagsCustomersAndUnknownRatesFromWhatIsKnownLocally)
{
    using purchasetest::savedLine;
    QVariantMap unknownRate = savedLine(55, 23, 10, 10.00);
    unknownRate.insert(QStringLiteral("tax_id"), 99);
    // Rate 99 is not known locally, so its percentage is worked out from the tax per unit: 1.30 on
    // a price of 10.00 is 13 %.
    unknownRate.insert(QStringLiteral("item_tax"), QStringLiteral("1.30"));
    QVariantMap serial = savedLine(purchasetest::kSerialVariation, 25, 1, 420);
    // For an item sold by serial number, the saved lot_number is read as its serial and trimmed,
    // so " SN-0042 " becomes "SN-0042".
    serial.insert(QStringLiteral("lot_number"), QStringLiteral(" SN-0042 "));
    QVariantMap forCustomer = savedLine(53, 21, 2, 1.10);
    forCustomer.insert(QStringLiteral("contact_id"), 2);
    forCustomer.insert(QStringLiteral("billable"), QStringLiteral("1"));
    forCustomer.insert(QStringLiteral("description"), QStringLiteral("null"));
    QVariantMap unknownCustomer = savedLine(51, 19, 1, 0.80);
    unknownCustomer.insert(QStringLiteral("contact_id"), 99);
    // The quantity and the discount percentage are both 0.004. The percentage lies below the 0.005
    // limit, so the cost stays at 9.00 instead of being raised to the list price of 10.00, while
    // the small quantity must keep its three decimals.
    QVariantMap notLocal = savedLine(9999, 999, 0.004, 9.00, 10.00, 0.004);
    QVariantMap noVariation = savedLine(53, 21, 1, 1);
    // "abc" does not read as an integer, which leaves the line without a variation. It stands last
    // in the list, so skipping it does not shift the indexes of the other five.
    noVariation.insert(QStringLiteral("variation_id"), QStringLiteral("abc"));
    const QVariantMap document{
        {QStringLiteral("id"), 5555},
        {QStringLiteral("contact_id"), demo::kBakery},
        {QStringLiteral("contact"),
         QVariantMap{{QStringLiteral("name"), QStringLiteral("Aline Roy")}}},
        {QStringLiteral("final_total"), 100},
        {QStringLiteral("account_lines"), QVariantList()},
        {QStringLiteral("purchase_lines"),
         QVariantList{unknownRate, serial, forCustomer, unknownCustomer, notLocal, noVariation}},
    };
    auto state = editor(false, document);
    kbtest::wait(state->_loadForEdit());
    ASSERT_EQ(state->_lines.size(), 5) << "a line without a readable variation is skipped";
    EXPECT_EQ(state->_supplierName, QStringLiteral("Aline Roy"));

    const _PLine& rate = *state->_lines.at(0);
    EXPECT_EQ(rate.taxRateId, 99);
    // Compared with a tolerance because the percentage comes out of a division.
    EXPECT_NEAR(rate.taxPct, 13, 1e-9);
    EXPECT_EQ(rate.taxName, QStringLiteral("?"));
    EXPECT_TRUE(rate.taxUnresolved);

    const _PLine& machine = *state->_lines.at(1);
    EXPECT_EQ(machine.name, QStringLiteral("Espresso Machine")) << "\"Default Title\" is dropped";
    EXPECT_TRUE(machine.serialised);
    EXPECT_EQ(machine.serials, QStringList{QStringLiteral("SN-0042")});
    EXPECT_TRUE(machine.lotCtrl.text.isEmpty()) << "a saved serial is not a lot";

    const _PLine& billed = *state->_lines.at(2);
    // Contact 2 is known locally and shows its name; 99 is not, and falls back to "Customer #"
    // with the id.
    EXPECT_EQ(billed.contactName, QStringLiteral("Gold member"));
    EXPECT_TRUE(billed.billable);
    EXPECT_TRUE(billed.descCtrl.text.isEmpty());
    EXPECT_EQ(state->_lines.at(3)->contactName, QStringLiteral("Customer #99"));
    EXPECT_FALSE(state->_lines.at(3)->tracksStock);

    const _PLine& unknown = *state->_lines.at(4);
    EXPECT_EQ(unknown.name, QStringLiteral("Item"));
    // Where no local item says otherwise, stock is assumed to be tracked; the line before it shows
    // a known item that turns it off.
    EXPECT_TRUE(unknown.tracksStock);
    EXPECT_EQ(unknown.qtyCtrl.text, QStringLiteral("0.004"));
    EXPECT_EQ(unknown.costCtrl.text, QStringLiteral("9.00")) << "q 0.004 is no discount";
}

// Two fields are told apart here: _payMethod is what this bill uses, _defaultPayMethod is what the
// till remembers.
TEST_F(PurchaseLoad, ANewBillStartsOnTheRememberedSettlementAnEditedOneOnCredit)
{
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("retail.default_bill_payment"),
                                           QStringLiteral("cash")));
    auto fresh = editor(false);
    kbtest::wait(fresh->_loadDefaultPay());
    EXPECT_EQ(fresh->_payMethod, QStringLiteral("cash"));
    EXPECT_EQ(fresh->_defaultPayMethod, QStringLiteral("cash"));

    auto edited = editor(false, standInDocument(demo::kPendingBill));
    // The remembered method is loaded first and the bill after it, so the bill's own on_credit has
    // to win over cash without changing the default.
    kbtest::wait(edited->_loadDefaultPay());
    kbtest::wait(edited->_loadForEdit());
    EXPECT_EQ(edited->_payMethod, QStringLiteral("on_credit"));
    EXPECT_EQ(edited->_defaultPayMethod, QStringLiteral("cash"));

    // A key the till does not offer is ignored.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("retail.default_bill_payment"),
                                           QStringLiteral("bitcoin")));
    // A new editor starts on on_credit in both fields, and an unknown key must leave them there.
    auto other = editor(false);
    kbtest::wait(other->_loadDefaultPay());
    EXPECT_EQ(other->_payMethod, QStringLiteral("on_credit"));
    EXPECT_EQ(other->_defaultPayMethod, QStringLiteral("on_credit"));
}

TEST_F(PurchaseLoad, StartingAnEditorOverASavedBillLoadsItAndItsLookups)
{
    auto state = editor(false, standInDocument(demo::kPaidBill));
    state->initState();
    // initState() hands back nothing to wait on, so the test polls until both the bill's lines and
    // the locations look-up have arrived.
    ASSERT_TRUE(kbtest::waitUntil([&] { return state->_lines.size() == 2 && state->_locations; }));
    EXPECT_EQ(state->_refNo.text, QStringLiteral("FVB-2201"));
    // Going away while the look-ups run leaves nothing to apply.
    auto gone = editor(false, standInDocument(demo::kPaidBill));
    gone->initState();
    // Disposed before the event loop runs again, so answers to the requests arrive at an editor
    // that is already gone.
    gone->dispose();
    // Gives late answers time to arrive. dispose() empties the lines, so what this catches is a
    // load that fills them again afterwards.
    QTest::qWait(200);
    EXPECT_TRUE(gone->_lines.isEmpty());
}

} // namespace
