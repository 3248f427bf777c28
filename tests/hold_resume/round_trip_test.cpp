// Hold, resume, pay: one paid sale per order at the books, nothing left held or pending.

#include "../holds/holds_fixture.h"
#include "Local_db/database_server.h"
#include "Local_db/lan_pairing.h"
#include "Local_db/server_link_config.h"
#include "child_process.h"
#include "server_till_child.h"
#include "helpers/secure_auth_helper.h"
#include "services/books_server.h"
#include "services/terminal_identity.h"
#include "functions/common_functions.h"
#include "functions/hold_resume_service.h"
#include "functions/payment_functions.h"
#include "functions/payment_outbox.h"
#include "functions/resumed_order_pay.h"
#include "services/sale_sync_service.h"

#include <QJsonDocument>

namespace {

class RoundTrip : public holdtest::HoldTest {
protected:
    void SetUp() override
    {
        holdtest::HoldTest::SetUp();
        ResumedOrderPayment::install();
        kbtest::wait(kbtest::prefs().setString("method", "cash"));
        kbtest::wait(kbtest::prefs().setBool("split", false));
        kbtest::wait(kbtest::prefs().setInt("location_id", 2));
    }

    // The entry a held-order list hands over: this till's row when there is one, else the
    // books' hold record. An order held offline is named by its local number.
    OrderedJson entryOfTheHold()
    {
        OrderedJson e = OrderedJson::object();
        const DbRows local = rows("SELECT * FROM hold_sales_local WHERE is_suspended = 1");
        if (!local.isEmpty()) {
            const DbRow& r = local.first();
            const QString number = r.value("flutter_invoice_no").toString();
            const qint64 order = r.value("order_id").toLongLong();
            e.insert("local_invoice_no", number);
            e.insert("invoice_no", r.value("invoice_no").toString());
            e.insert("order_id", order > 0 ? QString::number(order) : number);
            e.insert("is_offline", r.value("is_offline").toLongLong());
            return e;
        }
        const auto records = backend->holdRecords();
        EXPECT_FALSE(records.isEmpty());
        const QJsonObject record = records.isEmpty() ? QJsonObject() : records.last();
        e.insert("local_invoice_no", record.value("flutter_invoice_no").toString());
        e.insert("invoice_no", record.value("invoice_no").toVariant().toString());
        e.insert("order_id", QString::number(records.isEmpty() ? 0 : records.lastKey()));
        return e;
    }

    void resume()
    {
        HoldResumeService service(std::make_shared<LocalDB>());
        const auto failed = kbtest::wait(service.resumeOrder({}, entryOfTheHold()));
        ASSERT_FALSE(failed) << failed->toStdString();
        ASSERT_TRUE(orderOnRegister());
    }

    SellResult pay(double balance = 50)
    {
        SellArgs a;
        a.paymentStatus = QStringLiteral("paid");
        a.balance = balance;
        a.amountText = QString::number(balance);
        return kbtest::wait(PaySellClass().createSell(a));
    }

    // The uploader and the hold push have run.
    void syncLater()
    {
        setOnline(true);
        kbtest::wait(SaleSyncService::drain());
        CommonFunctions common;
        kbtest::wait(common.sendHoldJsonToDB());
    }

    void expectOnePaidSaleAndNothingHeld()
    {
        ASSERT_EQ(backend->sales().size(), 1);
        const QJsonObject sale = backend->sales().first();
        EXPECT_EQ(sale.value("payment_status").toString(), "paid");
        EXPECT_NE(sale.value("sub_status").toString(), "Hold");
        EXPECT_TRUE(rows("SELECT id FROM hold_sales_local WHERE is_suspended = 1").isEmpty());
        EXPECT_TRUE(rows("SELECT id FROM local_invoice_json").isEmpty());
        EXPECT_EQ(pref("resumed_order_id"), "");
    }

    // The split screen adds the rest in cash beside the card leg that rode with the hold; the
    // order is paid, recovery runs long after, and the uploads have run.
    void payTheRestBesideTheCardLeg(const QString& rest)
    {
        OrderedJson lines = *OrderedJson::parse(pref("payment_lines"));
        ASSERT_EQ(lines.size(), 1);
        lines.append(*OrderedJson::parse(QStringLiteral(R"({"amount":"%1","method":"cash"})").arg(rest)));
        kbtest::wait(kbtest::prefs().setString("payment_lines", lines.toJson()));
        EXPECT_EQ(pay().sellType, "online");
        kbtest::clock().advance(std::chrono::seconds(95));
        kbtest::wait(PaymentOutbox::recoverPending());
        syncLater();
    }

    // One sale with the card leg once and the cash leg; the charge settled.
    void expectBothLegsOnce(const QString& cardLeg)
    {
        expectOnePaidSaleAndNothingHeld();
        const QJsonArray payments = backend->sales().first().value("payments").toArray();
        ASSERT_EQ(payments.size(), 2);
        EXPECT_EQ(payments[0].toObject().value("response_id").toString(), cardLeg);
        EXPECT_EQ(payments[1].toObject().value("method").toString(), "cash");
        EXPECT_TRUE(kbtest::wait(PaymentOutbox::pending()).isEmpty());
        EXPECT_TRUE(kbtest::wait(PaymentOutbox::heldRows({cardLeg})).isEmpty());
    }
};

TEST_F(RoundTrip, OnlineHoldPaidOnline)
{
    ASSERT_FALSE(hold().failed());
    resume();
    const SellResult r = pay();
    EXPECT_EQ(r.sellType, "online");
    syncLater();
    expectOnePaidSaleAndNothingHeld();
}

TEST_F(RoundTrip, OnlineHoldPaidOffline)
{
    ASSERT_FALSE(hold().failed());
    resume();
    setOnline(false);
    EXPECT_EQ(pay().sellType, "offline");
    syncLater();
    expectOnePaidSaleAndNothingHeld();
}

TEST_F(RoundTrip, OfflineHoldPaidOffline)
{
    setOnline(false);
    ASSERT_FALSE(hold().failed());
    resume();
    EXPECT_EQ(pay().sellType, "offline");
    syncLater();
    expectOnePaidSaleAndNothingHeld();
}

TEST_F(RoundTrip, OfflineHoldPushedBeforeItIsPaidOnline)
{
    setOnline(false);
    ASSERT_FALSE(hold().failed());
    resume(); // the order is named by its local number
    setOnline(true);
    CommonFunctions common;
    kbtest::wait(common.sendHoldJsonToDB()); // the hold reaches the books meanwhile
    ASSERT_EQ(backend->heldSales().size(), 1);
    EXPECT_EQ(pay().sellType, "online"); // the held sale is updated, not paid beside it
    syncLater();
    expectOnePaidSaleAndNothingHeld();
}

// A split with card legs already taken is held, resumed and its rest paid in cash: each leg is
// recorded once, in the one sale, and recovery books nothing apart.
TEST_F(RoundTrip, PartPaidSplitHeldResumedAndPaid)
{
    kbtest::wait(kbtest::prefs().setString("Global_payment_data", R"({"cardNum":"****4242","cardType":"VISA"})"));
    OutboxApproval leg;
    leg.isSplitLeg = true;
    kbtest::wait(PaymentOutbox::recordApproved("10.00", false, "100000001", leg));
    kbtest::wait(kbtest::prefs().setString(
        "payment_lines", R"([{"amount":"10.00","method":"card","response_id":"100000001"}])"));
    ASSERT_FALSE(hold(false, true, QString(), 50).failed());
    kbtest::wait(kbtest::prefs().remove("payment_lines"));
    kbtest::wait(kbtest::prefs().remove("Global_payment_data"));

    resume();
    EXPECT_TRUE(kbtest::prefs().contains("splitData"));
    payTheRestBesideTheCardLeg("40.00");
    expectBothLegsOnce("100000001");
    EXPECT_FALSE(QJsonDocument(backend->sales().first()).toJson().contains("Auto-recovered SPLIT"));
}

// A card sale the books refused keeps its charge; the order is held, resumed and the rest paid:
// one sale with both legs.
TEST_F(RoundTrip, RefusedCardSaleHeldResumedAndRestPaid)
{
    kbtest::wait(kbtest::prefs().setString("Global_payment_data",
                                           R"({"cardNum":"****4242","creditTransactionId":"100000003"})"));
    kbtest::wait(PaymentOutbox::recordApproved("7.50", false, "100000003"));
    ASSERT_FALSE(hold(false, false, QString(), 50).failed());
    kbtest::wait(kbtest::prefs().remove("Global_payment_data"));
    resume();
    payTheRestBesideTheCardLeg("42.50");
    expectBothLegsOnce("100000003");
}

} // namespace

// ---- a client till, its server till a child process with a home of its own ----


namespace {

const char* const kResumeRoleVar = "KB_RESUME_CLIENT_CHILD";
const char* const kBooksUrlVar = "KB_RESUME_BOOKS_URL";

// The server till: serves its database to the client, and on the way out uploads what the client
// queued in it.
TEST(ResumeClientChild, ServerTill)
{
    if (!kbtest::isChild(kResumeRoleVar, "server")) {
        GTEST_SKIP() << "runs as a child of ResumeClientTill";
    }
    const QString error = servertill::prepare();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(servertill::serveAndAnnounce());
    ASSERT_TRUE(kbtest::awaitStopRequest(std::chrono::minutes(2)));

    kbtest::hostResolver().answer(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, qEnvironmentVariable(kBooksUrlVar)));
    ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(retailtest::kCredential)));
    const SaleDrainReport report = kbtest::wait(SaleSyncService::drain());
    kbtest::tellParent("DRAINED", {QString::number(report.uploaded)});
}

class ResumeClientTill : public RoundTrip {
protected:
    void SetUp() override
    {
        if (kbtest::isAnyChild(kResumeRoleVar)) {
            GTEST_SKIP();
        }
        RoundTrip::SetUp();
    }

    void pair(kbtest::ChildProcess& server)
    {
        const std::optional<QStringList> ready = server.awaitLine("READY", std::chrono::seconds(60));
        ASSERT_TRUE(ready && ready->size() == 2) << server.tail();
        const QString url = QStringLiteral("https://127.0.0.1:") + ready->at(0);
        installDatabaseLink();
        const LanPairing::Outcome paired = kbtest::wait(LanPairing::check(url, ready->at(1)));
        ASSERT_EQ(paired.result, LanPairing::Result::Paired) << paired.message.toStdString();
        ASSERT_TRUE(kbtest::wait(LanPairing::save(url, ready->at(1), paired.certificate)));
        ASSERT_TRUE(kbtest::wait(AppTypeDetector::instance().setAppType(AppTypeDetector::kClient)).ok);
    }
};

// Held online and offline through the server till, resumed and paid on the client: the payments
// wait in the server till's queue, naming the held sale where there is one, and its upload
// leaves one paid sale per order.
TEST_F(ResumeClientTill, HeldResumedAndPaidThroughTheServerTill)
{
    kbtest::ChildProcess server("ResumeClientChild.ServerTill",
                                {{kResumeRoleVar, "server"}, {kBooksUrlVar, backend->baseUrl()}});
    pair(server);

    // Held with the books reachable: a held sale and the server till's row naming it.
    ASSERT_FALSE(hold().failed());
    ASSERT_EQ(backend->heldSales().size(), 1);
    resume();
    EXPECT_EQ(pay().sellType, "offline"); // a client till always queues
    DbRows queued = rows("SELECT target_sale_id FROM local_invoice_json");
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].value("target_sale_id").toInt(), backend->heldSales().firstKey());
    EXPECT_TRUE(rows("SELECT id FROM hold_sales_local").isEmpty());

    // Held with the books out of reach: the server till's offline row, named by its number.
    putOrder();
    const QString books = backend->baseUrl();
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, "http://127.0.0.1:9/connector/api/"));
    ASSERT_FALSE(hold().failed());
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, books));
    resume();
    EXPECT_EQ(pay().sellType, "offline");
    EXPECT_EQ(rows("SELECT id FROM local_invoice_json").size(), 2);
    EXPECT_TRUE(rows("SELECT id FROM hold_sales_local").isEmpty());

    server.requestStop();
    const std::optional<QStringList> drained = server.awaitLine("DRAINED", std::chrono::seconds(60));
    ASSERT_TRUE(drained && drained->size() == 1) << server.tail();
    EXPECT_EQ(drained->at(0), "2");
    EXPECT_TRUE(server.awaitExit(std::chrono::seconds(30))) << server.tail();
    ASSERT_EQ(backend->sales().size(), 2);
    for (const QJsonObject& sale : backend->sales()) {
        EXPECT_EQ(sale.value("payment_status").toString(), "paid");
        EXPECT_NE(sale.value("sub_status").toString(), "Hold");
    }
}

} // namespace
