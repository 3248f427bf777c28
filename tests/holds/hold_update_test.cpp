// Holding a resumed order again updates its hold: the held sale replaced at the books, the hold
// record and the local row under the hold's own key, and only the new lines for the kitchen.

#include "holds_fixture.h"

namespace {

// A hold taken earlier (sale 1 at the books, row "F1" here) and resumed into the cart: five
// burgers now where two were held, and a juice the floor plan knew nothing of.
class HoldUpdateTest : public holdtest::HoldTest {
protected:
    // A failed ASSERT here keeps the test body from running. The order of the steps counts: the
    // first hold must be stored before its sale id can be read, and the logs and exchanges are
    // cleared before a test looks at its own.
    void SetUp() override
    {
        holdtest::HoldTest::SetUp();
        // Held as a split so that it sends nothing to the kitchen.
        ASSERT_FALSE(hold(true, true).failed());
        // The id is kept as text because the preferences and the request paths take it so; the
        // tests turn it back into a number to look up the hold record.
        saleId = QString::number(backend->heldSales().firstKey());
        ASSERT_TRUE(KOTFunction::calls().isEmpty());
        // One test expects no exchanges at all, so those made by the setup's own hold must not be
        // left over.
        backend->clearExchanges();
        kbtest::clearLogs();
        otherRow();
        // The JSON starts as '{}', so a test can tell a rewritten row from an untouched one. The
        // flags start as 0 and 1, which lets the offline update show that it turns them round.
        exec("INSERT INTO hold_sales_local (flutter_invoice_no, hold_sell_json, invoice_no, "
             "is_offline, is_sent) VALUES ('F1', '{}', '100001', 0, 1)");
        resume("F1", "100001");
        CartState s = *CartRuntime::currentState();
        // Only the cart line changes; the line maps in products stay as putOrder made them.
        s.lines[0].quantity = 5;
        CartRuntime::setCurrentState(s);
        // The entry names the burger alone. The kitchen is therefore due 5 - 2 = 3 burgers and,
        // with nothing to take off, 1 - 0 = 1 juice.
        kbtest::wait(kbtest::prefs().setString(
            "hold_products", R"([{"pid":10,"var_id":101,"holdQty":2,"product_sr_no":1}])"));
    }

    // Another offline hold that no update may touch.
    static void otherRow()
    {
        // The empty invoice_no is the trap: an update that matched rows by an empty number would
        // overwrite this one.
        exec("INSERT INTO hold_sales_local (flutter_invoice_no, hold_sell_json, invoice_no, "
             "is_offline, is_sent) VALUES ('OTHER', '{\"keep\":1}', '', 1, 0)");
    }

    // The sale id goes under both order keys. The two numbers are separate arguments, so that a
    // test can resume a hold that lacks either or both.
    void resume(const QString& flutter, const QString& invoice)
    {
        kbtest::wait(kbtest::prefs().setString("resumed_order_id", saleId));
        kbtest::wait(kbtest::prefs().setString("order_id", saleId));
        kbtest::wait(kbtest::prefs().setString("flutter_invoice_no", flutter));
        kbtest::wait(kbtest::prefs().setString("invoice_no", invoice));
    }

    // The key is pasted into the SQL as it is, so it must not contain a quote. A key without a row
    // gives an empty DbRow, since first() may not be called on an empty list.
    static DbRow row(const QString& key)
    {
        const DbRows r = rows("SELECT * FROM hold_sales_local WHERE flutter_invoice_no = '" + key + "'");
        return r.isEmpty() ? DbRow() : r.first();
    }

    static void expectOtherUntouched()
    {
        const DbRow other = row("OTHER");
        EXPECT_EQ(other.value("hold_sell_json").toString(), "{\"keep\":1}");
        EXPECT_EQ(other.value("is_offline").toInt(), 1);
    }

    QString saleId;
};

TEST_F(HoldUpdateTest, OnlineReplacesTheSaleAndSendsTheKitchenOnlyWhatIsNew)
{
    const HoldOutcome out = hold();
    ASSERT_FALSE(out.failed()) << out.error->toStdString();
    // One PUT on the sale's own path, together with a single held sale at the books below, shows
    // that the sale was replaced and no second one made.
    const QList<books::Exchange> puts = backend->exchanges("sell/" + saleId);
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].method, "PUT");
    const QJsonObject sale = holdtest::HoldTest::firstSale(puts[0]);
    // The sale goes to the books without the till's number; that number travels in the hold record
    // checked below.
    EXPECT_FALSE(sale.contains("flutter_invoice_no"));
    EXPECT_EQ(backend->heldSales().size(), 1);
    // The books get the full quantity of 5, while the kitchen gets only the difference.
    EXPECT_EQ(backend->heldSales().first()["products"].toArray()[0].toObject()["quantity"].toInt(), 5);

    const QJsonObject record = backend->holdRecords().value(saleId.toInt());
    EXPECT_EQ(record["flutter_invoice_no"].toString(), "F1");
    EXPECT_EQ(record["order_id"].toInt(), saleId.toInt());
    // The invoice number follows from the sale id: sale 1 gives 100000 + 1 = 100001, the number
    // row F1 already carries.
    EXPECT_EQ(record["invoice_no"].toInt(), 100000 + saleId.toInt());
    const DbRow updated = row("F1");
    EXPECT_EQ(updated.value("is_offline").toInt(), 0);
    EXPECT_EQ(updated.value("is_sent").toInt(), 1);
    EXPECT_EQ(OrderedJson::parse(updated.value("hold_sell_json").toString())->value(u"products").size(), 2);
    expectOtherUntouched();

    // Held 2, now 5: three more burgers; the juice was never held, so all of it.
    ASSERT_EQ(KOTFunction::calls().size(), 1);
    const KOTFunction::Call& kot = KOTFunction::calls()[0];
    EXPECT_EQ(kot.invoiceNo, "F1");
    ASSERT_EQ(kot.lines.size(), 2);
    EXPECT_EQ(kot.lines.items()[0].value(u"quantity").toJson(), "3");
    EXPECT_EQ(kot.lines.items()[1].value(u"quantity").toJson(), "1");
    // The quantity held before goes along with the tickets. The juice has no entry because it was
    // not in hold_products.
    EXPECT_EQ(kot.heldQuantities.toJson(), R"([{"prod_id":10,"updated_qty":2}])");
    // A hold that succeeds clears both the cart and the resumed id; after a failed one both must
    // still be there.
    EXPECT_FALSE(orderOnRegister());
    EXPECT_EQ(pref("resumed_order_id"), "");
}

TEST_F(HoldUpdateTest, WithoutHeldQuantitiesEveryLineGoesToTheKitchen)
{
    // The key is removed, not set to an empty list, because it is the missing preference that the
    // log line reports.
    kbtest::wait(kbtest::prefs().remove("hold_products"));
    ASSERT_FALSE(hold().failed());
    EXPECT_TRUE(kbtest::logged("[HOLD_FUNCTION_DEBUG] hold_products_missing continuing_without_qty_diff "
                               "order_id=" + saleId + " flutter_invoice_no=F1"));
    ASSERT_EQ(KOTFunction::calls().size(), 1);
    // With no held quantity to take off, the burger line keeps its full 5 instead of 3.
    EXPECT_EQ(KOTFunction::calls()[0].lines.items()[0].value(u"quantity").toJson(), "5");
    EXPECT_EQ(KOTFunction::calls()[0].heldQuantities.size(), 0);
}

TEST_F(HoldUpdateTest, FailedKitchenTicketsAreShownAndTheHoldStands)
{
    KOTFunction::setFailure(QStringLiteral("printer offline"));
    const HoldOutcome out = hold();
    // The kitchen's failure reaches the log only: the outcome is a success and the order leaves
    // the register as usual.
    EXPECT_FALSE(out.failed());
    EXPECT_TRUE(kbtest::logged("[HOLD] kitchen tickets failed (ignored): printer offline"));
    EXPECT_FALSE(orderOnRegister());
}

TEST_F(HoldUpdateTest, OnlineWithoutTheHoldsOwnNumberFailsAfterThePut)
{
    kbtest::wait(kbtest::prefs().setString("flutter_invoice_no", ""));
    const HoldOutcome out = hold();
    ASSERT_TRUE(out.failed());
    EXPECT_EQ(*out.error, "Existing hold update is missing flutter_invoice_no");
    // The PUT has already gone out when the missing number is noticed, so the books have the new
    // sale while the hold record is not sent and the local row stays '{}'.
    EXPECT_EQ(backend->exchanges("sell/" + saleId).size(), 1);
    EXPECT_TRUE(backend->exchanges("store-hold-sell").isEmpty());
    EXPECT_EQ(row("F1").value("hold_sell_json").toString(), "{}");
    expectOtherUntouched();
    // The order and the resumed id both stay, so the same hold can be tried again.
    EXPECT_TRUE(orderOnRegister());
    EXPECT_EQ(pref("resumed_order_id"), saleId);
}

TEST_F(HoldUpdateTest, OfflineMadeOrderIsKeyedByItsLocalNumber)
{
    exec("INSERT INTO hold_sales_local (flutter_invoice_no, hold_sell_json, is_offline, is_sent) "
         "VALUES ('L7', '{}', 1, 0)");
    // With flutter_invoice_no empty, L7 is the only number of the till's own that is left to find
    // the row by.
    kbtest::wait(kbtest::prefs().setString("flutter_invoice_no", ""));
    kbtest::wait(kbtest::prefs().setString("local_invoice_number", "L7"));
    kbtest::wait(kbtest::prefs().setBool("is_sell_offline", true));
    const HoldOutcome out = hold(true);
    ASSERT_FALSE(out.failed()) << out.error->toStdString();
    // The status is "offline" although the connection is on, and the row below still ends as sent.
    EXPECT_EQ(out.result->status, "offline");
    const DbRow l7 = row("L7");
    EXPECT_EQ(l7.value("is_offline").toInt(), 0);
    EXPECT_EQ(l7.value("is_sent").toInt(), 1);
    EXPECT_NE(l7.value("hold_sell_json").toString(), "{}");
    const QJsonObject record = backend->holdRecords().value(saleId.toInt());
    EXPECT_EQ(record["flutter_invoice_no"].toString(), "L7");
    EXPECT_EQ(record["table_id"].toString(), "0"); // as text on this path
    // F1 carries invoice number 100001, the same as the preference, yet it stays as it was: the
    // update went by L7.
    EXPECT_EQ(row("F1").value("hold_sell_json").toString(), "{}");
    ASSERT_EQ(KOTFunction::calls().size(), 1);
    // The kitchen ticket bears the books' number here, not L7.
    EXPECT_EQ(KOTFunction::calls()[0].invoiceNo, "100001");
    expectOtherUntouched();
}

// Without a connection the row is updated by the books' number, else by the till's own; a hold
// with neither is stored nowhere rather than matching every row with an empty number.
TEST_F(HoldUpdateTest, OfflineUpdateNeverMatchesByAnEmptyKey)
{
    // The connection is cut only now, because the setup's own hold needs the books.
    setOnline(false);
    // Without the books' number the update has to fall back on F1. The row OTHER also has an empty
    // invoice_no and would show a match by the empty value.
    kbtest::wait(kbtest::prefs().setString("invoice_no", ""));
    const HoldOutcome out = hold(true);
    ASSERT_FALSE(out.failed()) << out.error->toStdString();
    EXPECT_EQ(out.result->status, "");
    const DbRow f1 = row("F1");
    EXPECT_EQ(f1.value("is_offline").toInt(), 1);
    EXPECT_EQ(f1.value("is_sent").toInt(), 0);
    EXPECT_NE(f1.value("hold_sell_json").toString(), "{}");
    expectOtherUntouched();
    EXPECT_TRUE(backend->exchanges().isEmpty());

    putOrder();
    // Both numbers are now empty while the resumed id remains, so the hold is still an update but
    // has no key for its row.
    resume("", "");
    const HoldOutcome none = hold(true);
    ASSERT_TRUE(none.failed());
    EXPECT_TRUE(kbtest::logged("[TOAST] No window to show: Hold failed: the order could not be "
                               "stored. It is still on the register."));
    // A failed hold still carries a result here, with an empty status and the sale id as its
    // transNo.
    EXPECT_EQ(none.result->status, "");
    EXPECT_EQ(none.result->transNo, saleId);
    expectOtherUntouched();
    EXPECT_TRUE(orderOnRegister());
    EXPECT_EQ(pref("resumed_order_id"), saleId);
}

TEST_F(HoldUpdateTest, AnOrderMadeOfflineIsUpdatedOfflineWithoutAConnection)
{
    setOnline(false);
    kbtest::wait(kbtest::prefs().setBool("is_sell_offline", true));
    ASSERT_FALSE(hold(true).failed());
    // The row started with is_offline 0, so the 1 shows that this update changed it.
    EXPECT_EQ(row("F1").value("is_offline").toInt(), 1);
    expectOtherUntouched();
}

} // namespace
