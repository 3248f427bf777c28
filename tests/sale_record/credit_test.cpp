// The credit sale against the books stand-in: a new order online and offline, the answers that
// record nothing, and a resumed held order updated in place.

#include "../retail/books_fixture.h"
#include "cart/services/cart_runtime.h"
#include "database_helper/local_db_engine.h"
#include "functions/local_invoice_no.h"
#include "functions/payment_functions.h"
#include "harness.h"
#include "platform/preference_store.h"
#include "sale_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Runs credit sales through PaySellClass::creditFunction and checks what they leave behind in the
// result, the toast log, the request bodies, the local tables, the preferences and the cart. SetUp
// puts a two-line cart, customer 42 and an occupied table 5 in place, since the sale takes these
// from CartRuntime and the preferences, not from its arguments. Tests then pick the path:
// goOffline() leads to a queued row, a scripted answer to a refusal or failure, and a
// resumed_order_id to an update. A recorded sale empties the cart, so a second sale in the same
// test must set it again first.
class CreditTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        retailtest::BooksTest::SetUp();
        kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
        PreferenceStore& prefs = kbtest::prefs();
        kbtest::wait(prefs.setString("terminal_id", "K9Z"));
        kbtest::wait(prefs.setString("_name", "Dana"));
        kbtest::wait(prefs.setString("customer_id", "42"));
        kbtest::wait(prefs.setString("customer_name", "Ada Lovelace"));
        kbtest::wait(prefs.setInt("location_id", 3));
        kbtest::wait(prefs.setInt("table_id", 5));
        CartRuntime::setCurrentState(saletest::twoLineCart());
        // The row starts as occupied so that freeing the table shows as a change to available. A
        // failed insert stops the test before its body runs.
        const auto r = kbtest::wait(engine.insertToDB(
            "INSERT INTO res_tables (id, business_id, table_status) VALUES (5, 1, 'occupied')",
            {}));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
    }

    // The invoice argument BEFORE is a marker: a sale that records nothing hands it back
    // unchanged, a recorded one replaces it. amountText stays 11.5 whatever the total, so
    // credit(20) also shows that final_total follows total.
    SellResult credit(double total = 11.5, double tip = 1)
    {
        CreditArgs args;
        args.amountText = QStringLiteral("11.5");
        args.hasInvoice = QStringLiteral("BEFORE");
        args.total = total;
        args.tip = tip;
        return kbtest::wait(PaySellClass().creditFunction(args));
    }

    void goOffline()
    {
        kbtest::hostResolver().set(QStringLiteral("127.0.0.1"),
                                   MemoryHostResolver::Behaviour::Fail);
    }

    DbRows queued()
    {
        return kbtest::wait(engine.getDataTable("SELECT * FROM local_invoice_json ORDER BY id", {}))
            .value;
    }

    // Gives an empty string when the row is missing, so a comparison fails instead of first()
    // being called on an empty list.
    QString tableStatus()
    {
        const auto r = kbtest::wait(
            engine.getDataTable("SELECT table_status FROM res_tables WHERE id = 5", {}));
        return r.value.isEmpty() ? QString() : r.value.first().value("table_status").toString();
    }

    // Takes the first entry of the sells array. A body that does not parse reads as an empty
    // object.
    static QJsonObject saleIn(const QByteArray& body)
    {
        return QJsonDocument::fromJson(body).object()["sells"][0].toObject();
    }

    bool cartEmpty() { return CartRuntime::currentState()->lines.isEmpty(); }

    LocalDbEngine engine;
};

books::Answer jsonAnswer(int status, const char* body)
{
    return books::Answer::text(status, QByteArray(body), "application/json");
}

TEST_F(CreditTest, OfflineQueuesTheOrderUnderItsNumberWithNothingPaid)
{
    goOffline();
    // Taken before the sale: the open order keeps its number in the preferences, so credit() must
    // use this same one.
    const QString number = kbtest::wait(LocalInvoiceNo().orderInvoiceNo());
    const SellResult r = credit();
    EXPECT_EQ(r.sellType, "offline");
    EXPECT_EQ(r.hasInvoice, number);
    EXPECT_EQ(r.orderID, "");
    EXPECT_TRUE(
        kbtest::logged("[TOAST] No window to show: Order on Credit and Your ID is " + number));
    const DbRows q = queued();
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0].value("invoice_token_no").toString(), number);
    // The queued row adds the tip, 11.5 + 1 = 12.5, while final_total in the sale body stays
    // 11.50.
    EXPECT_EQ(q[0].value("total_amount").toString(), "12.5");
    EXPECT_EQ(q[0].value("cashier").toString(), "Dana");
    const QJsonObject sale = saleIn(q[0].value("sell_json").toByteArray());
    EXPECT_EQ(sale["transaction_date"].toString(), "2026-01-15 10:00:00");
    EXPECT_EQ(sale["payment_status"].toString(), "due");
    EXPECT_EQ(sale["is_credit_sale"].toInt(), 1);
    EXPECT_EQ(sale["final_total"].toString(), "11.50");
    // An unpaid sale still carries one payment entry, of 0.00, and not an empty list.
    EXPECT_EQ(sale["payments"].toArray(), QJsonArray({QJsonObject{{"amount", "0.00"}}}));
    EXPECT_EQ(sale["flutter_invoice_no"].toString(), number);
    EXPECT_EQ(sale["delivered_to"].toString(), "Ada Lovelace");
    EXPECT_EQ(sale["shipping_status"].toString(), "offline");
    EXPECT_EQ(r.kotJson.value(u"sells").items().front().value(u"transaction_date").toString(),
              "2026-01-15 10:00:00");
    EXPECT_TRUE(cartEmpty());
    EXPECT_EQ(tableStatus(), "available");
    // The order's number has to be dropped once it is used, or the next order would go out under
    // it. The finished sale's number stays readable as invoice_no.
    EXPECT_FALSE(kbtest::prefs().contains(LocalInvoiceNo::kOrderInvoiceNoKey));
    EXPECT_EQ(kbtest::prefs().getString("invoice_no").value_or(""), number);
    EXPECT_EQ(kbtest::prefs().getString("total").value_or(""), "0");
}

TEST_F(CreditTest, OnlineTakesTheBackendsNumberAndAsksForTheInvoiceLink)
{
    const QString number = kbtest::wait(LocalInvoiceNo().orderInvoiceNo());
    const SellResult r = credit();
    EXPECT_EQ(r.sellType, "online");
    EXPECT_EQ(r.orderID, "1");
    EXPECT_EQ(r.hasInvoice, "INV-00001");
    EXPECT_TRUE(kbtest::logged("[TOAST] No window to show: Order on Credit and Your ID is 1"));
    const QList<books::Exchange> sent = backend->exchanges("sell");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].encodedPath, "/connector/api/sell");
    // The key is the till's own number, although the result carries the number from the answer.
    EXPECT_EQ(sent[0].header("Idempotency-Key").value_or(""), number.toUtf8());
    EXPECT_EQ(sent[0].header("Content-Type").value_or(""), "Application/json");
    const QJsonObject sale = saleIn(sent[0].body);
    // An online sale leaves its time out, unlike a queued one, which carries it in the body.
    EXPECT_FALSE(sale.contains("transaction_date"));
    EXPECT_EQ(sale["table_id"].toString(), "5");
    EXPECT_EQ(sale["contact_id"].toString(), "42");
    EXPECT_EQ(sale["payments"][0]["amount"].toString(), "0.00");
    // The link request may go out after credit() has returned, so the test waits for it before
    // reading its body.
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return !backend->exchanges("get-invoice-url").isEmpty(); }));
    EXPECT_EQ(QJsonDocument::fromJson(backend->exchanges("get-invoice-url")[0].body)
                  .object()["invoice_number"],
              "INV-00001");
    ASSERT_TRUE(
        kbtest::waitUntil([&] { return backend->exchanges("change-table-status").size() == 1; }));
    EXPECT_EQ(tableStatus(), "available");
    EXPECT_EQ(kbtest::prefs().getString("order_id").value_or(""), "1");
    EXPECT_TRUE(cartEmpty());

    // No number in the answer: the order keeps the till's own.
    CartRuntime::setCurrentState(saletest::twoLineCart());
    backend->script("sell", {jsonAnswer(201, R"([{"id":9}])")});
    const QString next = kbtest::wait(LocalInvoiceNo().orderInvoiceNo());
    const SellResult second = credit();
    EXPECT_EQ(second.orderID, "9");
    EXPECT_EQ(second.hasInvoice, next);
}

// Answers that record nothing: the order, its cart and its table stay as they were.
TEST_F(CreditTest, AnswersThatRecordNothingKeepTheOrder)
{
    // The first and last cases share a sellType and a toast; the error flag, compared with
    // r.failed(), tells them apart. An empty list is thus "failed" without an error being set. The
    // spaces around "Closed period" check that the message is trimmed.
    const struct {
        const char* name;
        books::Answer answer;
        const char* sellType;
        const char* toast;
        bool error;
    } cases[] = {
        {"EmptyList", jsonAnswer(200, "[]"), "failed",
         "The sale was not recorded. Please try again.", false},
        {"Refused", jsonAnswer(200, R"([{"original":{"error":{"message":"  Closed period  "}}}])"),
         "refused", "Closed period", false},
        {"ServerError", jsonAnswer(500, "{}"), "failed",
         "The sale was not recorded. Please try again.", true},
    };
    const QString number = kbtest::wait(LocalInvoiceNo().orderInvoiceNo());
    for (const auto& c : cases) {
        // Without this, the toast from EmptyList would still satisfy the same check for
        // ServerError.
        kbtest::clearLogs();
        backend->script("sell", {c.answer});
        const SellResult r = credit();
        EXPECT_EQ(r.sellType.toStdString(), std::string(c.sellType)) << c.name;
        EXPECT_EQ(r.failed(), c.error) << c.name;
        EXPECT_EQ(r.hasInvoice, "BEFORE") << c.name;
        EXPECT_TRUE(kbtest::logged(QStringLiteral("[TOAST] No window to show: ") +
                                   QString::fromLatin1(c.toast)))
            << c.name;
        if (r.sellType == "refused") {
            EXPECT_EQ(r.refusedMessage.value_or(""), "Closed period");
        }
        // The cart is not refilled between passes, so each later try depends on the one before
        // having kept it.
        EXPECT_FALSE(cartEmpty()) << c.name;
        EXPECT_EQ(kbtest::prefs().getString(LocalInvoiceNo::kOrderInvoiceNoKey).value_or(""),
                  number)
            << c.name;
    }
    // The logs were last cleared at the start of the ServerError pass, so the line must come from
    // there. Keep that case last.
    EXPECT_TRUE(kbtest::loggedContaining("[CREDIT_ERROR] "));
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(tableStatus(), "occupied");
    EXPECT_TRUE(backend->exchanges("change-table-status").isEmpty());
    // Every try went out under the order's one number.
    for (const books::Exchange& e : backend->exchanges("sell")) {
        EXPECT_EQ(saleIn(e.body)["flutter_invoice_no"].toString(), number);
    }
}

TEST_F(CreditTest, WithoutATableNoTableIsTouchedAndTheSaleSaysTableOne)
{
    kbtest::wait(kbtest::prefs().remove("table_id"));
    EXPECT_EQ(credit().sellType, "online");
    EXPECT_EQ(saleIn(backend->exchanges("sell")[0].body)["table_id"].toString(), "1");
    // Lets pending work run first, so that a late table request would be seen by the check for
    // none.
    kbtest::processEvents();
    EXPECT_TRUE(backend->exchanges("change-table-status").isEmpty());
    EXPECT_EQ(tableStatus(), "occupied");
}

TEST_F(CreditTest, AResumedOrderUpdatesItsHeldSale)
{
    ASSERT_EQ(credit().sellType, "online"); // sale 1 at the books: the held order
    CartRuntime::setCurrentState(saletest::twoLineCart());
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", "1"));
    kbtest::wait(kbtest::prefs().setString("invoice_no", "HOLD-1"));
    const SellResult r = credit(20);
    EXPECT_EQ(r.sellType, "online");
    EXPECT_EQ(r.orderID, "1");
    // An updated sale answers with its id as the invoice, not with HOLD-1.
    EXPECT_EQ(r.hasInvoice, "1");
    const QList<books::Exchange> puts = backend->exchanges("sell/1");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].method, "PUT");
    const QJsonObject sale = saleIn(puts[0].body);
    // The update sends these ids as numbers, where a new sale sends strings. toInt() on a JSON
    // string would give 0, so the type is checked too.
    EXPECT_EQ(sale["contact_id"].toInt(), 42);
    EXPECT_EQ(sale["table_id"].toInt(), 5);
    EXPECT_EQ(sale["final_total"].toString(), "20.00");
    EXPECT_EQ(sale["payments"][0]["amount"].toString(), "0.00");
    EXPECT_EQ(backend->sales().size(), 1);
    // The fallback "x" separates a key holding an empty string, which is expected, from a missing
    // key.
    EXPECT_EQ(kbtest::prefs().getString("resumed_order_id").value_or("x"), "");
    EXPECT_TRUE(cartEmpty());
}

// Offline, a resumed order's queued copy takes the new body; without one, a copy is queued that
// replaces the held sale when it is sent.
TEST_F(CreditTest, AResumedOrderOfflineIsQueuedForItsHeldSale)
{
    goOffline();
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", "31"));
    kbtest::wait(kbtest::prefs().setString("invoice_no", "HOLD-31"));
    EXPECT_EQ(credit(20, 0).sellType, "offline");
    DbRows q = queued();
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0].value("invoice_token_no").toString(), "HOLD-31");
    EXPECT_EQ(q[0].value("target_sale_id").toLongLong(), 31);
    EXPECT_EQ(saleIn(q[0].value("sell_json").toByteArray())["final_total"].toString(), "20.00");
    EXPECT_TRUE(cartEmpty());

    CartRuntime::setCurrentState(saletest::twoLineCart());
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", "31"));
    EXPECT_EQ(credit(25, 0).sellType, "offline");
    q = queued();
    // Still one row: the second sale for target 31 overwrote the first, taking its final_total
    // from 20.00 to 25.00.
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(saleIn(q[0].value("sell_json").toByteArray())["final_total"].toString(), "25.00");
    EXPECT_EQ(kbtest::prefs().getInt("seconds").value_or(-1), 0);
}

} // namespace
