// Approved card charges whose sale was never recorded: the recovery pass against the books
// stand-in, its periodic timer and the start-up share, and the outbox's compaction.

#include "../retail/books_fixture.h"
#include "cart/services/cart_runtime.h"
#include "database_helper/local_db_engine.h"
#include "database_helper/sqlite_connection.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_outbox.h"
#include "harness.h"
#include "main.h"
#include "platform/preference_store.h"
#include "recording_view.h"
#include "sale_lines.h"
#include "services/sale_sync_service.h"
#include "startup_sequence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

class RecoveryTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        kbtest::wait(kbtest::prefs().setString("terminal_id", "K9Z"));
        // Comes back as the cashier of a sale that is queued offline.
        kbtest::wait(kbtest::prefs().setString("_name", "Dana"));
        kbtest::wait(kbtest::prefs().setString("method", "card"));
        kbtest::wait(kbtest::prefs().setInt("location_id", 3));
        // The charge is replayed from a copy of this cart, so a recovered whole order has two
        // products.
        CartRuntime::setCurrentState(saletest::twoLineCart());
    }

    // A charge approved now on the order `number`, whose order then left the register.
    void approve(const QString& reqId, const QString& number,
                 OutboxApproval data = OutboxApproval(),
                 const QString& amount = QStringLiteral("11.50"))
    {
        // The number has to be in the preference while the charge is recorded, since the charge
        // takes it from there as the key of its later sale.
        kbtest::wait(kbtest::prefs().setString(LocalInvoiceNo::kOrderInvoiceNoKey, number));
        kbtest::wait(PaymentOutbox::recordApproved(amount, false, reqId, data));
        // Without this the order would count as still open on the register, and a pass would leave
        // its charge alone.
        kbtest::wait(kbtest::prefs().remove(LocalInvoiceNo::kOrderInvoiceNoKey));
    }

    // Statements on payment_outbox go through the outbox's own connection, while the sale queue is
    // reached through `engine`. A failed statement ends only this helper; the calling test runs
    // on, already marked as failed.
    static void run(const QString& sql)
    {
        const auto r = kbtest::wait(PaymentOutbox::statement(sql, {}));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
    }

    // In the order the rows were written, so first() is the earliest charge recorded, whatever its
    // created_at says.
    static DbRows rows()
    {
        return kbtest::wait(
                   PaymentOutbox::statement("SELECT * FROM payment_outbox ORDER BY id", {}))
            .value.rows;
    }

    // A missing row gives "none", which none of the expected statuses equals, so a lost row cannot
    // pass for a settled one.
    static QString status(const QString& reqId)
    {
        for (const DbRow& r : rows()) {
            if (r.value("req_id").toString() == reqId) {
                return r.value("status").toString();
            }
        }
        return "none";
    }

    // Lists each request in order of arrival, repeats included. backend->sales() counts recorded
    // sales instead, where two requests under one key make one sale.
    QList<QJsonObject> sentSales() const
    {
        QList<QJsonObject> out;
        for (const books::Exchange& e : backend->exchanges("sell")) {
            out << QJsonDocument::fromJson(e.body).object()["sells"][0].toObject();
        }
        return out;
    }

    // A row leaves this table once the uploader has sent it, so after a drain an empty result
    // means that nothing is waiting.
    DbRows queued()
    {
        return kbtest::wait(engine.getDataTable("SELECT * FROM local_invoice_json ORDER BY id", {}))
            .value;
    }

    // Returns when the whole pass is over, so statuses can be read straight afterwards. A test
    // that needs to look inside a running pass starts recoverPending() itself.
    void pass() { kbtest::wait(PaymentOutbox::recoverPending()); }

    LocalDbEngine engine;
};

// The status is a parameter because a replay can fail in two ways: by an error status, or by a 200
// whose body is not a list of sales.
books::Answer jsonAnswer(int status, const char* body)
{
    return books::Answer::text(status, QByteArray(body), "application/json");
}

TEST_F(RecoveryTest, ReplaysAfterNinetySecondsUnderTheOrdersNumberWithWhatTheCardTook)
{
    kbtest::wait(kbtest::prefs().setString("customer_id", "42"));
    kbtest::wait(kbtest::prefs().setInt("table_id", 6));
    kbtest::wait(kbtest::prefs().setString(
        "Global_payment_data",
        R"({"cardNum":"****4242","cardType":"VISA","approvalCode":"A1","paymentResponseId":"P9",)"
        R"("creditTransactionId":"123450001","responseId":"R7","cardMethod":"Chip","pinVerified":1,)"
        R"("tip_amount":"2.00","surcharge_amount":0.35})"));
    kbtest::wait(kbtest::prefs().setString("Global_print_data", R"({"aid":"A0"})"));
    // The default OutboxApproval carries no card data of its own, so the charge takes it from the
    // Global_payment_data stored above.
    approve("123450001", "DanaK9Z0000001AB");

    // One second short of the wait: the row stays pending, as the normal save might still be under
    // way.
    kbtest::clock().advance(std::chrono::seconds(89));
    pass();
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    EXPECT_EQ(status("123450001"), "approved_unrecorded");

    // 89 + 1 = 90 seconds, and the row is taken, so the limit itself already counts as old enough.
    kbtest::clock().advance(std::chrono::seconds(1));
    pass();
    ASSERT_EQ(backend->sales().size(), 1);
    EXPECT_EQ(status("123450001"), "recovered_online");
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] recovering 1 unrecorded approved charge(s)"));
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] recovered ONLINE req=123450001 -> sale 1"));

    const books::Exchange sent = backend->exchanges("sell").first();
    EXPECT_TRUE(sent.encodedPath.startsWith("/public/connector/api/sell"));
    // The order's number goes out three times: in this header, as idempotency_key and as
    // flutter_invoice_no. The books recognise a repeated replay by it, so all three have to agree.
    EXPECT_EQ(sent.header("Idempotency-Key").value_or(""), "DanaK9Z0000001AB");
    EXPECT_EQ(sent.header("Authorization").value_or(""), retailtest::kCredential.toUtf8());
    const QJsonObject sale = sentSales().first();
    EXPECT_EQ(sale["flutter_invoice_no"].toString(), "DanaK9Z0000001AB");
    EXPECT_EQ(sale["idempotency_key"].toString(), "DanaK9Z0000001AB");
    EXPECT_EQ(sale["contact_id"].toString(), "42");
    EXPECT_EQ(sale["table_id"].toString(), "6");
    EXPECT_EQ(sale["location_id"].toString(), "3");
    // The time of approval, not that of the replay 90 seconds later.
    EXPECT_EQ(sale["transaction_date"].toString(), "2026-01-15 10:00:00");
    EXPECT_EQ(sale["products"].toArray().size(), 2);
    // 11.50 charged, 2.00 tip and 0.35 surcharge: the card took 13.85.
    EXPECT_EQ(sale["final_total"].toString(), "13.85");
    EXPECT_EQ(sale["tip"].toDouble(), 2.0);
    EXPECT_EQ(sale["surcharge"].toDouble(), 0.35);
    EXPECT_EQ(sale["payment_status"].toString(), "paid");
    EXPECT_EQ(sale["sale_note"].toString(), "Auto-recovered by DirarIZI: card approved 2026-01-15 "
                                            "10:00:00, original save interrupted.");
    const QJsonObject line = sale["payments"][0].toObject();
    EXPECT_EQ(line["amount"].toString(), "13.85");
    EXPECT_EQ(line["method"].toString(), "card");
    EXPECT_EQ(line["credit_card_no"].toString(), "****4242");
    EXPECT_EQ(line["credit_card_type"].toString(), "VISA");
    EXPECT_EQ(line["approval_code"].toString(), "A1");
    // The names cross over here: credit_transaction_id takes paymentResponseId (P9),
    // payment_response_id takes responseId (R7), and response_id takes the outbox row's request
    // id. Mapping them by name would mix them up.
    EXPECT_EQ(line["credit_transaction_id"].toString(), "P9");
    EXPECT_EQ(line["response_id"].toString(), "123450001");
    EXPECT_EQ(line["payment_response_id"].toString(), "R7");
    EXPECT_EQ(line["bank_account_number"].toString(), "Global");
    EXPECT_EQ(line["credit_method"].toString(), "Chip");
    EXPECT_EQ(line["credit_pin"].toString(), "1");
    // A string on the payment line, but a number on the sale itself.
    EXPECT_EQ(line["surcharge"].toString(), "0.35");
    EXPECT_EQ(line["credit_extra"].toString(), R"({"aid":"A0"})");

    // Settled: a later pass sends nothing.
    kbtest::clock().advance(std::chrono::seconds(120));
    // The row is now well past the 90 seconds, so only its settled status keeps it from being sent
    // again.
    pass();
    EXPECT_EQ(backend->exchanges("sell").size(), 1);
}

TEST_F(RecoveryTest, AnAnswerThatIsNotASaleQueuesItOfflineUnderTheSameKey)
{
    approve("000071234", "DanaK9Z0000002CD");
    // A 200 alone does not prove that the sale was recorded. This body is a single object, not a
    // list of sales, so the replay counts as failed and falls back to the offline queue.
    backend->script("sell", {jsonAnswer(200, R"({"id":5})")});
    kbtest::clock().advance(std::chrono::seconds(91));
    pass();
    EXPECT_EQ(status("000071234"), "recovered_offline");
    EXPECT_TRUE(
        kbtest::loggedContaining("[PAY_OUTBOX] online replay failed req=000071234: unexpected "
                                 "/sell response: {\"id\":5} — trying offline queue"));
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] recovered OFFLINE req=000071234 (queued for sync)"));
    const DbRows q = queued();
    ASSERT_EQ(q.size(), 1);
    // The queue row keeps the order's own number, so the later upload is the same sale to the
    // books as the replay that failed.
    EXPECT_EQ(q[0].value("invoice_token_no").toString(), "DanaK9Z0000002CD");
    EXPECT_EQ(q[0].value("subtotal").toString(), "11.50");
    EXPECT_EQ(q[0].value("total_amount").toString(), "11.50");
    EXPECT_EQ(q[0].value("cashier").toString(), "Dana");
    // The time of queueing, not of approval: 10:00:00 plus 91 seconds is 10:01:31.
    EXPECT_EQ(q[0].value("invoice_date").toString(), "2026-01-15 10:01:31");

    // The uploader's copy is the one sale of this charge; a second pass sends nothing.
    const SaleDrainReport report = kbtest::wait(SaleSyncService::drain());
    EXPECT_EQ(report.uploaded, 1);
    kbtest::clock().advance(std::chrono::seconds(120));
    pass();
    EXPECT_EQ(backend->sales().size(), 1);
    EXPECT_TRUE(queued().isEmpty());
}

// Rows from other paths: a split leg, a provider without stored card data, an approval time
// without its time part, a row a month old.
TEST_F(RecoveryTest, RowsOfOtherShapes)
{
    // The discount and the points belong to the whole order. The full replay of ORDER-M below
    // carries them, while the split legs must leave them out.
    kbtest::wait(kbtest::prefs().setString("DiscountType", "fixed"));
    kbtest::wait(kbtest::prefs().setDouble("Discountt_for_db", 1.5));
    kbtest::wait(kbtest::prefs().setInt("Redeemed Points", 10));
    // Both extras are strings here, where the earlier test stored the surcharge as a number;
    // either form is added to the charge.
    kbtest::wait(kbtest::prefs().setString("Global_payment_data",
                                           R"({"tip_amount":"1.00","surcharge_amount":"0.25"})"));
    // An unset first field means that the stored card data is used, so each leg gains the tip and
    // surcharge: 5.00 + 1.00 + 0.25 = 6.25, and 6.50 + 1.25 = 7.75. The `true` marks a split leg.
    approve("leg1", "ORDER-S", OutboxApproval{std::nullopt, true, QString(), "Global"}, "5.00");
    approve("leg2", "ORDER-S", OutboxApproval{std::nullopt, true, QString(), "Global"}, "6.50");
    // An empty QString, unlike an unset field, says that this provider has no card data. The
    // stored tip and surcharge are then not added, and the total stays 11.50.
    approve("mon1", "ORDER-M", OutboxApproval{QString(), false, QString(), "Moneris"});
    approve("day1", "ORDER-D", OutboxApproval{QString(), false, QString(), "Card"});
    // Recording stamps the current time, so an odd or old approval time has to be written in
    // afterwards.
    run("UPDATE payment_outbox SET created_at = '2026-01-14' WHERE req_id = 'day1'");
    approve("old1", "ORDER-O", OutboxApproval{QString(), false, QString(), "Gravity"});
    run("UPDATE payment_outbox SET created_at = '2025-12-16T09:00:00.000000' WHERE req_id = "
        "'old1'");

    kbtest::clock().advance(std::chrono::seconds(95));
    pass();
    const QList<QJsonObject> sales = sentSales();
    // The requests follow the order in which the rows were written, not their approval times: the
    // December row comes last. The indexes below depend on this.
    ASSERT_EQ(sales.size(), 5);
    EXPECT_EQ(backend->sales().size(), 5); // the two legs are two sales

    const QJsonObject leg = sales[0];
    // Both legs share one order number, so the request id is appended to each key. With the bare
    // number the books would take the second leg for a repeat of the first, and its money would be
    // missing.
    EXPECT_EQ(leg["flutter_invoice_no"].toString(), "ORDER-S-leg1");
    // A leg records only the money taken, not the goods, because the rest of the order was never
    // completed.
    EXPECT_TRUE(leg["products"].toArray().isEmpty());
    EXPECT_EQ(
        leg["sale_note"].toString(),
        "Auto-recovered SPLIT card leg: the app was interrupted mid-split, so ONLY this card leg "
        "(6.25) is recorded — the rest of the order was not completed. Card approved 2026-01-15 "
        "10:00:00.");
    EXPECT_EQ(leg["discount_type"].toString(), "");
    EXPECT_EQ(leg["discount_amount"].toString(), "0.00");
    EXPECT_EQ(leg["rp_redeemed"].toString(), "");
    EXPECT_EQ(leg["rp_redeemed_amount"].toString(), "0");
    EXPECT_EQ(leg["tax_rate_id"].toString(), "");
    EXPECT_EQ(leg["final_total"].toString(), "6.25");
    EXPECT_EQ(leg["payments"][0]["amount"].toString(), "6.25");
    EXPECT_EQ(sales[1]["flutter_invoice_no"].toString(), "ORDER-S-leg2");
    EXPECT_EQ(sales[1]["final_total"].toString(), "7.75");

    const QJsonObject moneris = sales[2];
    EXPECT_EQ(moneris["discount_type"].toString(), "fixed");
    EXPECT_EQ(moneris["discount_amount"].toString(), "1.50");
    EXPECT_EQ(moneris["rp_redeemed"].toString(), "10");
    const QJsonObject line = moneris["payments"][0].toObject();
    // isNull() holds for a JSON null but not for an absent key, so the field has to be present and
    // null. The card type, by contrast, is an empty string.
    EXPECT_TRUE(line["credit_card_no"].isNull());
    EXPECT_EQ(line["credit_card_type"].toString(), "");
    EXPECT_TRUE(line["approval_code"].isNull());
    EXPECT_EQ(line["credit_transaction_id"].toString(), "");
    // Without card data the request id is left out too, although the outbox row has one.
    EXPECT_EQ(line["response_id"].toString(), "");
    EXPECT_EQ(line["credit_pin"].toString(), "0");
    EXPECT_EQ(line["bank_account_number"].toString(), "Moneris");
    EXPECT_EQ(moneris["final_total"].toString(), "11.50");

    // A date without a time is not enough for a transaction date, so the field is left out and the
    // note gives the bare date.
    EXPECT_FALSE(sales[3].contains("transaction_date"));
    EXPECT_EQ(sales[3]["sale_note"].toString(),
              "Auto-recovered by DirarIZI: card approved 2026-01-14, original save interrupted.");
    EXPECT_EQ(sales[3]["payments"][0]["bank_account_number"].toString(), "Card");
    // The "T" becomes a space and the fraction is dropped. A month's age does not stop a pending
    // charge from being recovered.
    EXPECT_EQ(sales[4]["transaction_date"].toString(), "2025-12-16 09:00:00");
    for (const DbRow& r : rows()) {
        EXPECT_EQ(r.value("status").toString(), "recovered_online")
            << r.value("req_id").toString().toStdString();
    }
}

// What a pass leaves alone: the split pause, another company's charge, held and voided rows,
// the order still on the register, and any row while nobody is signed in.
TEST_F(RecoveryTest, LeavesAloneWhatIsNotItsToRecord)
{
    approve("other", "ORDER-B2");
    // The signed-in company is 1. The row's own copy of the company id is changed to 2, so
    // recording it here would put the charge in the wrong books.
    run("UPDATE payment_outbox SET context_json = json_set(context_json, '$.bid', 2) WHERE req_id "
        "= 'other'");
    approve("held", "ORDER-H");
    // Holding goes by order number and returns how many rows it changed, since an order can have
    // several charges; voiding goes by the request id of one charge.
    EXPECT_EQ(kbtest::wait(PaymentOutbox::markHeld("ORDER-H")), 1);
    approve("voided", "ORDER-V");
    EXPECT_TRUE(kbtest::wait(PaymentOutbox::markVoided("voided")));
    approve("open", "ORDER-OPEN");
    approve("resumed", "ORDER-RESUMED");
    // Set only after the last approve(), which removes this key each time.
    kbtest::wait(kbtest::prefs().setString(LocalInvoiceNo::kOrderInvoiceNoKey, "ORDER-OPEN"));
    kbtest::clock().advance(std::chrono::seconds(100));

    // A process-wide flag that would outlive the test, so it is set back right after the pass.
    PaymentOutbox::splitInProgress = true;
    pass();
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] recovery suspended (split in progress)"));
    PaymentOutbox::splitInProgress = false;
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    EXPECT_EQ(status("resumed"), "approved_unrecorded");

    // With no credential a pass sends nothing and leaves the rows pending, so they are still there
    // after the next sign-in.
    kbtest::wait(SecureAuthHelper::clearToken());
    pass();
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    // Has to succeed: without a credential the next pass would send nothing anyway, and the checks
    // on the open orders would prove nothing.
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(retailtest::kCredential)));

    // A resumed order on the register holds its number under flutter_invoice_no.
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", "31"));
    kbtest::wait(kbtest::prefs().setString(LocalInvoiceNo::kFlutterInvoiceNoKey, "ORDER-RESUMED"));
    pass();
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] left for the open order req=resumed"));
    EXPECT_EQ(status("other"), "approved_unrecorded");
    EXPECT_EQ(status("held"), "held");
    EXPECT_EQ(status("voided"), "voided");
    EXPECT_EQ(status("open"), "approved_unrecorded");

    // Once the resumed order is gone from the register its charge is recovered.
    kbtest::wait(kbtest::prefs().remove("resumed_order_id"));
    pass();
    EXPECT_EQ(status("resumed"), "recovered_online");
    EXPECT_EQ(status("open"), "approved_unrecorded");
    // Only the resumed order's charge was recorded; the other four rows are still as they were.
    EXPECT_EQ(backend->sales().size(), 1);
}

TEST_F(RecoveryTest, AnOrderAlreadyQueuedIsSettledWithoutSendingIt)
{
    approve("q1", "ORDER-Q");
    // A queue row under the order's number means that the uploader will send this sale. Replaying
    // the charge as well would be a second way to record it, so the pass only marks it as settled.
    const auto r = kbtest::wait(engine.insertToDB(
        "INSERT INTO local_invoice_json (invoice_token_no, sell_json) VALUES ('ORDER-Q', '{}')",
        {}));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    kbtest::clock().advance(std::chrono::seconds(91));
    pass();
    EXPECT_EQ(status("q1"), "recovered_offline");
    EXPECT_TRUE(backend->exchanges("sell").isEmpty());
    EXPECT_EQ(queued().size(), 1);
}

// A status that cannot be written after the sale was recorded: the next pass settles the row
// under the same key, and the books keep one sale.
TEST_F(RecoveryTest, ALostStatusWriteIsSettledByTheNextPassWithoutASecondSale)
{
    approve("w1", "ORDER-W");
    // Fires only when the status column is updated, so the charge can be recorded and sent as
    // usual and just the final mark is refused.
    run("CREATE TRIGGER refuse_settle BEFORE UPDATE OF status ON payment_outbox "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    kbtest::clock().advance(std::chrono::seconds(91));
    pass();
    EXPECT_EQ(backend->sales().size(), 1);
    EXPECT_EQ(status("w1"), "approved_unrecorded");
    EXPECT_TRUE(kbtest::loggedContaining("[PAY_OUTBOX] status write failed for row 1"));

    run("DROP TRIGGER refuse_settle");
    kbtest::clock().advance(std::chrono::seconds(120));
    pass();
    EXPECT_EQ(status("w1"), "recovered_online");
    EXPECT_EQ(backend->exchanges("sell").size(), 2);
    EXPECT_EQ(backend->sales().size(), 1);
}

TEST_F(RecoveryTest, AFailedQueueInsertCountsAnAttemptAndTheRowStaysPending)
{
    approve("f1", "ORDER-F");
    const auto trigger = kbtest::wait(
        engine.emptyTable("CREATE TRIGGER refuse_queue BEFORE INSERT ON local_invoice_json BEGIN "
                          "SELECT RAISE(ABORT, 'disk full'); END",
                          {}));
    ASSERT_TRUE(trigger.ok()) << trigger.error.toStdString();
    // Both passes need the online replay to fail, so that each of them reaches the refused queue
    // insert.
    backend->setAnswer("sell", jsonAnswer(500, "{}"));
    kbtest::clock().advance(std::chrono::seconds(91));
    pass();
    // The clock is not moved between the two passes: a failed row is due again at once, and each
    // failure adds one to `attempts`.
    pass();
    const DbRow row = rows().first();
    EXPECT_EQ(row.value("status").toString(), "approved_unrecorded");
    EXPECT_EQ(row.value("attempts").toLongLong(), 2);
    EXPECT_TRUE(row.value("last_error").toString().contains("disk full"));
    EXPECT_TRUE(kbtest::loggedContaining("[PAY_OUTBOX] replay failed req=f1 (stays pending): "));
}

TEST_F(RecoveryTest, PassesRunAloneAndTheTimerTicksEveryTwoMinutes)
{
    approve("t1", "ORDER-T1");
    kbtest::clock().advance(std::chrono::seconds(91));
    // The delayed answer keeps the first pass open long enough for a second one to be started.
    backend->script("sell", {jsonAnswer(201, R"([{"id":1}])").after(300)});
    QCoro::Task<void> first = PaymentOutbox::recoverPending();
    // Once the request has arrived, the first pass is certain to be in the middle of its work.
    ASSERT_TRUE(kbtest::waitUntil([&] { return backend->exchanges("sell").size() == 1; }));
    pass(); // a second trigger during the pass returns at once
    kbtest::wait(std::move(first));
    EXPECT_EQ(backend->exchanges("sell").size(), 1);

    PaymentOutbox::startPeriodicRecovery();
    // A repeated start must not add a second timer; the pending count at the end shows that it did
    // not.
    PaymentOutbox::startPeriodicRecovery();
    approve("t2", "ORDER-T2");
    // The charge is 119 seconds old, well past its 90, so only the timer's 120-second period still
    // holds it back.
    kbtest::clock().advance(std::chrono::seconds(119));
    kbtest::processEvents();
    EXPECT_EQ(status("t2"), "approved_unrecorded");
    kbtest::clock().advance(std::chrono::seconds(1));
    // The tick only starts the pass; its sale then travels over the socket, so the result has to
    // be waited for.
    ASSERT_TRUE(kbtest::waitUntil([&] { return status("t2") == "recovered_online"; }));
    EXPECT_EQ(kbtest::clock().pendingCount(), 1); // one timer, armed again
}

// ---- compaction ----

class CompactionTest : public RecoveryTest {
protected:
    // `n` settled rows with replay data, approved 8 days ago.
    static void settledRows(int n, const char* status = "recovered_online")
    {
        // The recursive query counts i from 1 to n and writes one row per number. Calling it again
        // repeats the ids r1, r2 and so on, so these rows are told apart by status and content.
        // From 7 January 09:00 to the clock's 15 January is over 8 days, past the 7-day limit, and
        // the '{}' payloads make a release to null visible.
        run(QStringLiteral(
                "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                "INSERT INTO payment_outbox (req_id, amount, status, card_json, print_json, "
                "cart_json, "
                "context_json, created_at) SELECT 'r' || i, '1.00', '%2', '{}', '{}', '{}', '{}', "
                "'2026-01-07T09:00:00.000000' FROM k")
                .arg(n)
                .arg(QString::fromLatin1(status)));
    }
};

TEST_F(CompactionTest, ReleasesOldSettledPayloadsAndShrinksTheFileFromFiveHundred)
{
    approve("pending-old", "ORDER-P");
    approve("held-old", "ORDER-HELD");
    kbtest::wait(PaymentOutbox::markHeld("ORDER-HELD"));
    // Without a WHERE it ages both rows, the only ones in the table so far. What spares them below
    // is their status, not their age.
    run("UPDATE payment_outbox SET created_at = '2026-01-01T09:00:00.000000'");
    // One short of the 500 released rows that bring on a VACUUM: the payloads go, but the file is
    // left as it is.
    settledRows(499);
    kbtest::wait(PaymentOutbox::compact());
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] compacted: released replay payload for 499 settled "
                               "row(s) older than 7 days"));
    EXPECT_FALSE(kbtest::loggedContaining("VACUUM"));
    for (const DbRow& r : rows()) {
        const bool kept = r.value("status") == "approved_unrecorded" || r.value("status") == "held";
        // Pending and held rows keep their payload, since a replay still needs the cart and the
        // context. Settled rows lose both but keep the amount, so the charge stays on record.
        EXPECT_EQ(r.value("cart_json").isNull(), !kept)
            << r.value("req_id").toString().toStdString();
        EXPECT_EQ(r.value("context_json").isNull(), !kept);
        EXPECT_FALSE(r.value("amount").isNull());
    }

    kbtest::clearLogs();
    // A VACUUM rewrites the whole database file, so it is skipped while a payment is running. The
    // payloads are released all the same.
    kbtest::wait(kbtest::prefs().setBool(PaymentOutbox::kPaymentInProgressKey, true));
    settledRows(500);
    kbtest::wait(PaymentOutbox::compact());
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] VACUUM skipped — payment in progress"));

    kbtest::wait(kbtest::prefs().remove(PaymentOutbox::kPaymentInProgressKey));
    // A fresh 500 is needed, because the limit counts the rows released in this run and the
    // earlier ones are already empty. It also shows that "recorded" counts as settled.
    settledRows(500, "recorded");
    kbtest::wait(PaymentOutbox::compact());
    EXPECT_TRUE(kbtest::logged("[PAY_OUTBOX] VACUUM done — file shrunk on disk"));
    // Nothing left to release: nothing logged.
    kbtest::clearLogs();
    kbtest::wait(PaymentOutbox::compact());
    EXPECT_FALSE(kbtest::loggedContaining("[PAY_OUTBOX] compacted"));
}

// ---- start-up ----

TEST_F(RecoveryTest, StartUpReplaysBesideTheFirstScreenAndCompactsLater)
{
    approve("s1", "ORDER-START");
    // An old settled row gives the later compaction something to release. The replayed charge does
    // not add to the count, as it is only minutes old.
    run("INSERT INTO payment_outbox (req_id, amount, status, cart_json, created_at) "
        "VALUES ('done', '1.00', 'recorded', '{}', '2026-01-01T09:00:00.000000')");
    kbtest::clock().advance(std::chrono::seconds(100));
    // Keeps the sale under way until after app::main() has returned, so that a start-up which
    // waited for the recovery would be noticed.
    backend->script("sell", {jsonAnswer(201, R"([{"id":1}])").after(400)});

    RecordingView view;
    kbtest::wait(app::main({}, view));
    // The first screen is up while the charge's sale is still on its way.
    ASSERT_NE(view.root, nullptr);
    EXPECT_TRUE(StartupSequence::ranSteps().contains(24));
    // Still pending here, so the start-up did not wait for the recovery pass.
    EXPECT_EQ(status("s1"), "approved_unrecorded");
    ASSERT_TRUE(kbtest::waitUntil([&] { return status("s1") == "recovered_online"; }));
    EXPECT_EQ(backend->exchanges("sell").size(), 1);

    // The clock has not moved since start-up, so the compaction comes at 179 + 1 = 180 seconds.
    kbtest::clock().advance(std::chrono::seconds(179));
    kbtest::processEvents();
    EXPECT_FALSE(kbtest::loggedContaining("[PAY_OUTBOX] compacted"));
    kbtest::clock().advance(std::chrono::seconds(1));
    EXPECT_TRUE(kbtest::waitUntil([] {
        return kbtest::logged("[PAY_OUTBOX] compacted: released replay payload for 1 settled "
                              "row(s) older than 7 days");
    }));
}

} // namespace
