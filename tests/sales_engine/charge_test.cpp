// Charging the live document against the books stand-in: the refusals before anything is
// written, the payment keys, the recorded sale read back, a refused sale, one charge at a time
// and a card charge whose recording fails.

#include "../retail/books_fixture.h"
#include "../sale_record/sale_lines.h"
#include "cart/services/cart_runtime.h"
#include "functions/payment_outbox.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "retail/sales/retail_charge.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/retail_totals.h"
#include "retail/services/ledger_changes.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using retail_charge::Figures;

TEST(RetailChargeResultTotals, DisagreeOnlyByAWholeCent)
{
    const struct {
        std::optional<double> stored, charged;
        bool disagree;
    } cases[] = {{100.0, 100.0, false}, {99.99, 100.0, true},   {100.004, 100.0, false},
                 {std::nullopt, 100.0, false}, {100.0, std::nullopt, false}, {0.125, 0.13, false}};
    for (const auto& c : cases) {
        const RetailChargeResult r = RetailChargeResult::success("INV", true, "1", c.stored, c.charged);
        // -1 only stands in for a missing total in the failure message; it plays no part in the
        // comparison.
        EXPECT_EQ(r.totalsDisagree(), c.disagree) << c.stored.value_or(-1) << " " << c.charged.value_or(-1);
    }
    EXPECT_FALSE(RetailChargeResult::failure("x").totalsDisagree());
}

// Puts a two-line sale of 11.50 for customer 10 in front and charges it through chargeLive. Tests
// then look at the result, the preference keys the charge wrote, the sales the backend took and
// the outbox. resets tells whether the document was given up: it rises once for a sale that was
// taken or is pending, and stays put after a refusal or failure.
class ChargeTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        // With this answer the till counts as online. The offline tests make the same lookup fail.
        kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
        PreferenceStore& p = kbtest::prefs();
        kbtest::wait(p.setString("terminal_id", "K9Z"));
        kbtest::wait(p.setString("_name", "Dana"));
        kbtest::wait(p.setBool("split", false));
        kbtest::wait(p.setString("customer_id", "10"));
        // The sale is held twice, as this legacy list and as the cart state below. Both are
        // needed: emptying only the list gets the charge refused.
        kbtest::wait(p.setString("products", R"([{"product_id":1},{"product_id":2}])"));
        CartRuntime::setCurrentState(saletest::twoLineCart()); // 11.50
    }

    // The figures go in by position. As the tests below show, the first is the total, the second
    // the surcharge, the third the round-off, and the last two add up to the discount. The default
    // is a plain 11.50 sale.
    retail_charge::Request request(const QString& method, Figures f = {11.5, 0, 0, 0, 0},
                                   RetailChargeOptions o = {})
    {
        retail_charge::Request r;
        r.slot = "new_invoice";
        r.method = method;
        r.figures = f;
        r.options = o;
        // Captures the fixture rather than the request, so copies of a request count into the same
        // resets.
        r.resetSaleState = [this]() -> QCoro::Task<void> {
            ++resets;
            co_return;
        };
        return r;
    }
    RetailChargeResult charge(const retail_charge::Request& r)
    {
        return kbtest::wait(retail_charge::chargeLive(r));
    }
    // Reads only the first diagnostic row, which is enough for tests that make a single card
    // charge; "none" means the outbox is empty.
    QString outboxStatus()
    {
        const DbRows rows = kbtest::wait(PaymentOutbox::diagnosticRows());
        return rows.isEmpty() ? QString("none") : rows.first().value("status").toString();
    }
    std::optional<double> number(const char* key) { return kbtest::prefs().getNumber(key); }

    int resets = 0;
};

TEST_F(ChargeTest, RefusedBeforeAnythingIsWritten)
{
    // Zero and negative totals are refused for lack of items. On account, contact 1 and a blank id
    // both count as a walk-in, so neither may buy on credit.
    const struct {
        const char* method;
        double total;
        const char* customer;
        const char* message;
    } cases[] = {
        {"cash", 0, "10", "Add items first."},
        {"cash", -1, "10", "Add items first."},
        {"on_account", 11.5, "1", "On-account sales need a customer — walk-ins cannot buy on credit."},
        {"on_account", 11.5, "  ", "On-account sales need a customer — walk-ins cannot buy on credit."},
    };
    for (const auto& c : cases) {
        kbtest::wait(kbtest::prefs().setString("customer_id", c.customer));
        const RetailChargeResult r = charge(request(c.method, {c.total, 0, 0, 0, 0}));
        EXPECT_EQ(r.refusedMessage().value_or("").toStdString(), std::string(c.message)) << c.method;
        // These keys are written once a charge gets going, so their absence shows the refusal came
        // earlier. The cases share one store, so a key left by one case would also fail the next.
        for (const char* key : {"method", "balance", "retail_round_off", "payment_in_progress"}) {
            EXPECT_FALSE(kbtest::prefs().contains(key)) << key;
        }
    }
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(CartRuntime::currentState()->lines.size(), 2);

    // No legacy lines: refused after the payment keys, before any recording.
    kbtest::wait(kbtest::prefs().setString("customer_id", "10"));
    kbtest::wait(kbtest::prefs().setString("products", ""));
    EXPECT_EQ(charge(request("cash")).refusedMessage().value_or(""), "Add items first.");
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
}

TEST_F(ChargeTest, CashSaleIsRecordedReadBackAndCleared)
{
    RetailChargeOptions o;
    o.depositAccountId = 12;
    // The blanks around the reference are there to be trimmed; it is stored as "REF-1" below.
    o.paymentReference = "  REF-1 ";
    const RetailChargeResult r = charge(request("cash", {11.5, 0, 0.02, 1.004, 0.5}, o));
    ASSERT_FALSE(r.refusedMessage()) << r.refusedMessage()->toStdString();
    EXPECT_TRUE(r.online());
    EXPECT_FALSE(r.pendingRecord());
    EXPECT_EQ(r.orderID(), "1");
    EXPECT_FALSE(r.hasInvoice().isEmpty());
    EXPECT_EQ(r.storedTotal(), 11.5);
    EXPECT_EQ(r.chargedTotal(), 11.5);
    EXPECT_FALSE(r.totalsDisagree());
    EXPECT_EQ(resets, 1);
    // One read of the new sale supplies the stored total that is compared with the charged one.
    EXPECT_EQ(backend->exchanges("sell/1").size(), 1);

    PreferenceStore& p = kbtest::prefs();
    EXPECT_EQ(p.getString("method").value_or(""), "cash");
    EXPECT_EQ(number("balance"), 11.5);
    EXPECT_EQ(number("retail_round_off"), 0.02);
    EXPECT_EQ(p.getString("retail_payment_reference").value_or(""), "REF-1");
    EXPECT_EQ(p.getInt("retail_deposit_account_id"), 12);
    EXPECT_EQ(p.getString("qsr_last_tx_id").value_or(""), "1");
    EXPECT_EQ(p.getString("qsr_last_tx_mode").value_or(""), "online");
    // The markers of a running payment must be gone after a finished sale, or it would still look
    // unfinished.
    for (const char* key : {"payment_in_progress", "payment_invoice_ref", "payment_started_at"}) {
        EXPECT_FALSE(p.contains(key)) << key;
    }
    const QJsonObject sale = backend->sales().first();
    EXPECT_EQ(sale.value("payment_status").toString(), "paid");
    EXPECT_EQ(sale.value("discount_type").toString(), "fixed");
    // The last two figures, 1.004 and 0.5, make 1.504, recorded to the cent as one fixed discount
    // of 1.50.
    EXPECT_EQ(sale.value("discount_amount").toString(), "1.50");
}

TEST_F(ChargeTest, OnAccountIsRecordedAsDueWithoutADepositAccount)
{
    RetailChargeOptions o;
    o.depositAccountId = 12;
    // A deposit account left by an earlier sale. The charge must remove it and must not write the
    // 12 from the options either, since no money is deposited.
    kbtest::wait(kbtest::prefs().setInt("retail_deposit_account_id", 3));
    const RetailChargeResult r = charge(request("on_account", {11.5, 0, 0, 0, 0}, o));
    ASSERT_FALSE(r.refusedMessage()) << r.refusedMessage()->toStdString();
    // The stored method is "cash" even on account; what marks the sale as unpaid is the payment
    // status "due" checked below.
    EXPECT_EQ(kbtest::prefs().getString("method").value_or(""), "cash");
    EXPECT_FALSE(kbtest::prefs().contains("retail_deposit_account_id"));
    // Both discount figures are zero, so no discount type is written.
    EXPECT_FALSE(kbtest::prefs().contains("DiscountType"));
    EXPECT_EQ(backend->sales().first().value("payment_status").toString(), "due");
}

TEST_F(ChargeTest, GlobalApprovalWithItsSurchargeInTheRecord)
{
    // The card result already carries the surcharge of 2.50, and globalSurchargeInBlob tells the
    // charge so.
    kbtest::wait(kbtest::prefs().setString(
        "Global_payment_data", R"({"cardNum":"****1","creditTransactionId":"123450001","surcharge_amount":"2.50"})"));
    RetailChargeOptions o;
    o.globalSurchargeInBlob = true;
    o.terminalApproved = true;
    const RetailChargeResult r = charge(request("credit", {14.0, 2.5, 0, 0, 0}, o));
    ASSERT_FALSE(r.refusedMessage()) << r.refusedMessage()->toStdString();
    // 14.00 less the surcharge of 2.50 leaves a balance of 11.50. The separately recorded
    // surcharge is 0 because the card result brings its own 2.50; counting both would store 16.50
    // instead of 14.00.
    EXPECT_EQ(number("balance"), 11.5);
    EXPECT_EQ(number("retail_surcharge_recorded"), 0);
    EXPECT_EQ(r.chargedTotal(), 14.0);
    EXPECT_EQ(r.storedTotal(), 14.0);
    EXPECT_FALSE(r.totalsDisagree());
    // The stored card result was not cleared before the recording took it.
    EXPECT_EQ(backend->sales().first().value("final_total").toString(), "14.00");
}

TEST_F(ChargeTest, AStoredTotalOffByACentIsLogged)
{
    // Makes the backend report 99.99 for sale 1 whatever was sent, so the read back differs from
    // the 100.00 charged.
    backend->setSaleFinalTotal(1, QJsonValue("99.99"));
    const RetailChargeResult r = charge(request("cash", {100.0, 0, 0, 0, 0}));
    // A mismatch does not turn the sale into a refusal: it is already recorded, so the difference
    // is only reported and logged.
    ASSERT_FALSE(r.refusedMessage());
    EXPECT_EQ(r.storedTotal(), 99.99);
    EXPECT_EQ(r.chargedTotal(), 100.0);
    EXPECT_TRUE(r.totalsDisagree());
    EXPECT_TRUE(kbtest::logged("[RETAIL_PAY] TOTAL MISMATCH tx 1: charged 100.00, server stored 99.99"));
}

TEST_F(ChargeTest, ARefusalKeepsTheDocument)
{
    // The server's own message becomes the refusal text, unchanged.
    backend->script("sell", {books::Answer::json(422, QJsonObject{{"message", "Books closed"}})});
    const RetailChargeResult r = charge(request("cash"));
    EXPECT_EQ(r.refusedMessage().value_or(""), "Books closed");
    // Without a reset, the cart lines and the legacy list both remain, so the same sale can be
    // charged again.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(CartRuntime::currentState()->lines.size(), 2);
    EXPECT_TRUE(kbtest::prefs().contains("products"));
}

TEST_F(ChargeTest, TwoQuickChargesRecordOneSale)
{
    // A QCoro task starts running when it is called, up to its first suspension. The first charge
    // therefore holds the slot before the second one is made, although nobody has waited for it
    // yet.
    QCoro::Task<RetailChargeResult> first = retail_charge::chargeLive(request("cash"));
    const RetailChargeResult second = charge(request("cash"));
    EXPECT_EQ(second.refusedMessage().value_or(""), "This invoice is already being charged.");
    // A task can be moved but not copied, so the pending charge is handed over to the wait.
    const RetailChargeResult done = kbtest::wait(std::move(first));
    EXPECT_FALSE(done.refusedMessage());
    EXPECT_EQ(backend->sales().size(), 1);
    EXPECT_EQ(resets, 1);
    // The slot is free again once the charge ended; another slot never waited on it.
    retail_charge::Request other = request("cash", {0, 0, 0, 0, 0});
    other.slot = "edit_invoice#5";
    EXPECT_EQ(charge(other).refusedMessage().value_or(""), "Add items first.");
    EXPECT_EQ(charge(request("cash", {0, 0, 0, 0, 0})).refusedMessage().value_or(""), "Add items first.");
}

TEST_F(ChargeTest, ACardWhoseRecordingFailsIsPendingWithItsOutboxRowKept)
{
    // A resumed order with no way to pay it makes the recording fail before any outcome.
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", "77"));
    const RetailChargeResult r = charge(request("debit"));
    // For a card, money may have been taken, so a failed recording is reported as pending instead
    // of refused. The document is reset and the outbox row is what remains of the sale.
    EXPECT_FALSE(r.refusedMessage());
    EXPECT_TRUE(r.pendingRecord());
    EXPECT_FALSE(r.online());
    EXPECT_TRUE(r.orderID().isEmpty());
    EXPECT_TRUE(r.hasInvoice().isEmpty());
    EXPECT_FALSE(r.storedTotal());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(outboxStatus(), "approved_unrecorded");
    // Only the marker of the active request is dropped; the row itself stays, as the status above
    // shows.
    EXPECT_FALSE(kbtest::prefs().contains("outbox_active_reqid"));
    EXPECT_TRUE(kbtest::loggedContaining(
        "[RETAIL_PAY] createSell failed after approved card — outbox will recover silently: "));

    // The same failure for cash is a failure, with the document kept.
    const RetailChargeResult cash = charge(request("cash"));
    ASSERT_TRUE(cash.refusedMessage());
    EXPECT_TRUE(cash.refusedMessage()->startsWith("Payment failed: "));
    EXPECT_FALSE(cash.pendingRecord());
    // Still the 1 from the card charge: the failed cash charge did not reset the document.
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(kbtest::loggedContaining("[RETAIL_PAY] charge failed: "));
}

TEST_F(ChargeTest, AnOfflineSaleHasNoStoredTotal)
{
    // A failed lookup of the backend's host puts the till offline.
    kbtest::hostResolver().set(QStringLiteral("127.0.0.1"), MemoryHostResolver::Behaviour::Fail);
    const RetailChargeResult r = charge(request("cash"));
    ASSERT_FALSE(r.refusedMessage()) << r.refusedMessage()->toStdString();
    EXPECT_FALSE(r.online());
    // The order id comes from the server, so an offline sale has none, but it does get an invoice
    // number. That number also serves as the last transaction id below.
    EXPECT_TRUE(r.orderID().isEmpty());
    EXPECT_FALSE(r.hasInvoice().isEmpty());
    EXPECT_FALSE(r.storedTotal());
    EXPECT_EQ(kbtest::prefs().getString("qsr_last_tx_mode").value_or(""), "offline");
    EXPECT_EQ(kbtest::prefs().getString("qsr_last_tx_id").value_or(""), r.hasInvoice());
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    EXPECT_EQ(resets, 1);
}

// ---- the document's side ----

class SlotChargeTest : public ChargeTest {
protected:
    void SetUp() override
    {
        // Checkouts are kept in a registry that outlasts a single test. It is emptied before the
        // base set-up and after the base tear-down, so no slot carries a document from one test
        // into the next.
        RetailCheckout::resetRegistry();
        ChargeTest::SetUp();
    }
    void TearDown() override
    {
        ChargeTest::TearDown();
        RetailCheckout::resetRegistry();
    }
    // Only the total matters to these charges; the other fields keep their defaults.
    static RetailTotals totals(double total)
    {
        RetailTotals t;
        t.total = total;
        return t;
    }
};

TEST_F(SlotChargeTest, OnlyTheDocumentInFrontIsChargedAndARecordedSaleEmptiesIt)
{
    RetailCheckout& live = RetailCheckout::instance();
    RetailCheckout& parked = RetailCheckout::slot(RetailCheckout::kNewEstimate);
    ASSERT_TRUE(live.isLive());
    ASSERT_FALSE(parked.isLive());
    // The parked document is turned away before the payment keys are written, hence no "balance"
    // afterwards.
    const RetailChargeResult refused =
        kbtest::wait(parked.charge(nullptr, "cash", false, {}, totals(11.5)));
    EXPECT_EQ(refused.refusedMessage().value_or(""),
              "This invoice is not the one in front. Click on it and try again.");
    EXPECT_FALSE(kbtest::prefs().contains("balance"));

    // Taken before the charge, because the tick runs on across tests and only its change means
    // something.
    const int ticks = LedgerChanges::tick();
    int repaints = 0;
    const RetailChargeResult r =
        kbtest::wait(live.charge(nullptr, "cash", false, [&] { ++repaints; }, totals(11.5)));
    ASSERT_FALSE(r.refusedMessage()) << r.refusedMessage()->toStdString();
    EXPECT_TRUE(r.online());
    // A recorded sale announces itself at least once; how many ticks or repaints it takes is left
    // open.
    EXPECT_GT(LedgerChanges::tick(), ticks);
    EXPECT_GT(repaints, 0);
    EXPECT_EQ(backend->sales().size(), 1);
    // The document is cleared: its legacy list and customer are the defaults again.
    EXPECT_EQ(kbtest::prefs().getString("products").value_or("?"), "");
    EXPECT_EQ(kbtest::prefs().getString("customer_id").value_or("?"), "");
}

TEST_F(SlotChargeTest, ACardNotRecordedLeavesAnEmptyDocumentAndItsOutboxRow)
{
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", "77"));
    const int ticks = LedgerChanges::tick();
    const RetailChargeResult r =
        kbtest::wait(RetailCheckout::instance().charge(nullptr, "credit", false, {}, totals(11.5)));
    EXPECT_FALSE(r.refusedMessage());
    EXPECT_TRUE(r.pendingRecord());
    // Nothing reached the books, so the lists have nothing new to load, yet the document is
    // emptied as after a recorded sale.
    EXPECT_EQ(LedgerChanges::tick(), ticks);
    EXPECT_EQ(kbtest::prefs().getString("products").value_or("?"), "");
    EXPECT_EQ(outboxStatus(), "approved_unrecorded");
    EXPECT_TRUE(backend->sales().isEmpty());
}

TEST_F(SlotChargeTest, AnOfflineSaleTellsNoLists)
{
    kbtest::hostResolver().set(QStringLiteral("127.0.0.1"), MemoryHostResolver::Behaviour::Fail);
    const int ticks = LedgerChanges::tick();
    const RetailChargeResult r =
        kbtest::wait(RetailCheckout::instance().charge(nullptr, "cash", false, {}, totals(11.5)));
    ASSERT_FALSE(r.refusedMessage()) << r.refusedMessage()->toStdString();
    EXPECT_FALSE(r.online());
    // The sale was accepted but is not on the books yet, so the tick must stay where it was.
    EXPECT_EQ(LedgerChanges::tick(), ticks);
}

} // namespace
