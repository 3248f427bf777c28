// A client till holds through its server till: the server till is a child process with its own
// home, paired over loopback; the held rows and the table live in its database.

#include "Local_db/database_server.h"
#include "Local_db/lan_pairing.h"
#include "Local_db/server_link_config.h"
#include "child_process.h"
#include "server_till_child.h"
#include "functions/common_functions.h"
#include "helpers/legacy_cart.h"
#include "holds_fixture.h"
#include "services/books_server.h"
#include "services/terminal_identity.h"

namespace {

const char* const kRoleVar = "KB_HOLD_CLIENT_CHILD";

TEST(HoldClientChild, ServerTill)
{
    if (!kbtest::isChild(kRoleVar, "server")) {
        GTEST_SKIP() << "runs as a child of HoldClientTill";
    }
    const QString error = servertill::prepare();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    LocalDB db;
    const QString table = QStringLiteral(
        "INSERT INTO res_tables (id, business_id, table_status, is_offline) VALUES (5, 1, 'available', 0)");
    ASSERT_FALSE(kbtest::wait(db.updateTable(table)).failed);
    ASSERT_TRUE(servertill::serveAndAnnounce());
    EXPECT_TRUE(kbtest::awaitStopRequest(std::chrono::minutes(2)));
}

class HoldClientTill : public holdtest::HoldTest {
protected:
    void SetUp() override
    {
        if (kbtest::isAnyChild(kRoleVar)) {
            GTEST_SKIP();
        }
        holdtest::HoldTest::SetUp();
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

    // The server till's rows, read through the link.
    static DbRows heldRows() { return rows("SELECT * FROM hold_sales_local ORDER BY id"); }
    static DbRow table5() { return rows("SELECT * FROM res_tables WHERE id = 5").value(0); }
};

TEST_F(HoldClientTill, HoldsThroughTheServerTillWithAndWithoutTheBooks)
{
    kbtest::ChildProcess server("HoldClientChild.ServerTill", {{kRoleVar, "server"}});
    pair(server);
    kbtest::wait(kbtest::prefs().setInt("table_id", 5));

    // The books cannot be reached: the row the first attempt made becomes the offline row.
    const QString books = backend->baseUrl();
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, "http://127.0.0.1:9/connector/api/"));
    const int refreshes = CommonFunctions::refreshesFinished();
    ASSERT_FALSE(hold().failed());
    // The hold resets the register without waiting for it; the next order goes on after that.
    ASSERT_TRUE(kbtest::waitUntil([&] { return CommonFunctions::refreshesFinished() > refreshes; }));
    DbRows held = heldRows();
    ASSERT_EQ(held.size(), 1);
    const QString n2 = held[0].value("flutter_invoice_no").toString();
    EXPECT_EQ(held[0].value("is_offline").toInt(), 1);
    EXPECT_EQ(held[0].value("is_sent").toInt(), 0);
    EXPECT_EQ(held[0].value("table_no").toString(), "5");
    EXPECT_EQ(table5().value("table_status").toString(), "occupied");
    EXPECT_EQ(table5().value("is_offline").toInt(), 1);
    EXPECT_TRUE(kbtest::logged("[HOLD] Order on hold with invoice no " + n2));
    ASSERT_EQ(KOTFunction::calls().size(), 1);
    EXPECT_EQ(KOTFunction::calls()[0].printedNumber, n2);
    EXPECT_TRUE(LegacyCart::instance().cartItemList().isEmpty());
    EXPECT_EQ(kbtest::prefs().getInt("index").value_or(-1), 0);

    // The books answer: the sale goes to them under the row's number, and the caller that asked
    // gets the sale's id and resets the order itself.
    kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, books));
    putOrder();
    kbtest::wait(kbtest::prefs().setInt("table_id", 5)); // the reset freed it
    const HoldOutcome online = hold(true);
    ASSERT_FALSE(online.failed()) << online.error->toStdString();
    held = heldRows();
    ASSERT_EQ(held.size(), 2);
    const QString row = held[1].value("flutter_invoice_no").toString();
    ASSERT_EQ(backend->heldSales().size(), 1);
    const int saleId = backend->heldSales().firstKey();
    EXPECT_EQ(online.result->status, "online");
    EXPECT_EQ(online.result->transNo, QString::number(saleId));
    EXPECT_EQ(held[1].value("order_id").toInt(), saleId);
    EXPECT_EQ(held[1].value("is_offline").toInt(), 0);
    EXPECT_EQ(held[1].value("is_sent").toInt(), 1);
    EXPECT_NE(backend->heldSales().first()["flutter_invoice_no"].toString(), row);
    EXPECT_EQ(backend->exchanges("sell")[0].header("Idempotency-Key").value_or(""), ("hold-" + row).toUtf8());
    EXPECT_EQ(table5().value("is_offline").toInt(), 0);
    EXPECT_EQ(backend->tableStatuses().size(), 1);
    EXPECT_TRUE(orderOnRegister());

    // A success other than 200 stores no ids and frees no table request; the hold still stands.
    putOrder();
    kbtest::wait(kbtest::prefs().setInt("table_id", 5));
    backend->script("sell", {books::Answer::json(201, QJsonArray{QJsonObject{{"id", 99}}})});
    const HoldOutcome created = hold(true);
    ASSERT_FALSE(created.failed());
    const DbRows three = heldRows();
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(created.result->status, "offline");
    EXPECT_EQ(created.result->transNo, three[2].value("flutter_invoice_no").toString());
    EXPECT_EQ(three[2].value("is_sent").toInt(), 0);
    EXPECT_FALSE(three[2].value("order_id").isValid() && !three[2].value("order_id").isNull());
    EXPECT_EQ(backend->tableStatuses().size(), 1);

    // Resumed and held again, the books refuse the update: nothing changes anywhere.
    kbtest::wait(kbtest::prefs().setString("resumed_order_id", QString::number(saleId)));
    kbtest::wait(kbtest::prefs().setString("order_id", QString::number(saleId)));
    kbtest::wait(kbtest::prefs().setString("flutter_invoice_no", row));
    backend->setAnswer("sell/" + QString::number(saleId),
                       books::Answer::json(422, QJsonObject{{"msg", "closed"}}));
    const HoldOutcome refused = hold(true);
    ASSERT_TRUE(refused.failed());
    EXPECT_TRUE(kbtest::logged("[TOAST] No window to show: Hold failed: the order could not be "
                               "stored. It is still on the register."));
    EXPECT_TRUE(orderOnRegister());
    EXPECT_EQ(pref("resumed_order_id"), QString::number(saleId));
    EXPECT_EQ(pref("flutter_invoice_no"), row);
    EXPECT_EQ(heldRows()[1].value("hold_sell_json").toString(), held[1].value("hold_sell_json").toString());

    server.requestStop();
    EXPECT_TRUE(server.awaitExit(std::chrono::seconds(30))) << server.tail();
}

} // namespace
