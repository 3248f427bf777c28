// Kitchen tickets from a client till: the stations, mappings and products are read on the
// server till (a child process with its own home) and the kitchen-display rows written there.

#include "Local_db/database_server.h"
#include "Local_db/lan_pairing.h"
#include "Local_db/server_link_config.h"
#include "child_process.h"
#include "server_till_child.h"
#include "database_helper/local_db_engine.h"
#include "functions/kot_function.h"
#include "functions/printing/online_order_kot_function.h"
#include "kitchen_support.h"
#include "services/terminal_identity.h"

using namespace kitchentest;

namespace {

// The parent sets this to "server" for its child. The server test runs just with that value, and
// the client test skips when a role is set.
const char* const kRoleVar = "KB_KITCHEN_CLIENT_CHILD";
// Carries the two printer ports as "hot,bar"; the child splits them in that order.
const char* const kPortsVar = "KB_KITCHEN_PRINTER_PORTS";

} // namespace

TEST(KitchenClientChild, ServerTill)
{
    if (!kbtest::isChild(kRoleVar, "server")) {
        GTEST_SKIP() << "runs as a child of KitchenClient";
    }
    // Everything the server till needs is in place before it announces itself, so the parent
    // cannot read stations that are not yet seeded.
    const QString error = servertill::prepare();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QStringList ports = qEnvironmentVariable(kPortsVar).split(',');
    seedStations(ports.value(0).toInt(), ports.value(1).toInt());
    ASSERT_TRUE(servertill::serveAndAnnounce());
    // Keeps the process, and with it the server, alive while the parent works, for two minutes at
    // most.
    EXPECT_TRUE(kbtest::awaitStopRequest(std::chrono::minutes(2)));
}

// This till's own file has the catalogue but no kitchen stations at all.
TEST(KitchenClient, ReadsAndWritesThroughTheServerTill)
{
    // A process that already has a role must not go on to start a child of its own.
    if (kbtest::isAnyChild(kRoleVar)) {
        GTEST_SKIP();
    }
    kbtest::wait(kbtest::prefs().setInt("bid", regfix::kBusiness));
    ASSERT_TRUE(kbtest::wait(regfix::applyRegisterFixture()).isEmpty());
    // The printers live in this process while the stations naming them are seeded in the child.
    // They start first because their ports are passed to the child in its environment.
    escpos::EscPosPrinter hot;
    escpos::EscPosPrinter bar;
    ASSERT_NE(hot.start(), 0);
    ASSERT_NE(bar.start(), 0);
    kbtest::ChildProcess server(
        "KitchenClientChild.ServerTill",
        {{kRoleVar, "server"}, {kPortsVar, QStringLiteral("%1,%2").arg(hot.port()).arg(bar.port())}});
    // READY brings two fields: the port, used to build the address, and the token that pairing
    // needs.
    const std::optional<QStringList> ready = server.awaitLine("READY", std::chrono::seconds(60));
    ASSERT_TRUE(ready && ready->size() == 2) << server.tail();
    const QString url = QStringLiteral("https://127.0.0.1:") + ready->at(0);
    installDatabaseLink();
    // check() comes before save() because the certificate to be stored is taken from its outcome.
    const LanPairing::Outcome paired = kbtest::wait(LanPairing::check(url, ready->at(1)));
    ASSERT_EQ(paired.result, LanPairing::Result::Paired) << paired.message.toStdString();
    ASSERT_TRUE(kbtest::wait(LanPairing::save(url, ready->at(1), paired.certificate)));
    ASSERT_TRUE(kbtest::wait(AppTypeDetector::instance().setAppType(AppTypeDetector::kClient)).ok);

    PreferenceStore& prefs = kbtest::prefs();
    kbtest::wait(prefs.setBool("isKotEnabled", true));
    kbtest::wait(prefs.setBool("isKdsEnabled", true));
    // The order number reaches the ticket code through this preference, not as an argument; the
    // query below finds the rows under it.
    kbtest::wait(prefs.setString("order_id", "71"));
    // Product 10 is mapped to Kitchen and 11 reaches Bar, so one order yields one ticket on each
    // printer and two kitchen-display rows.
    const OrderedJson lines = OrderedJson::array({line(10, "Burger", 1), line(11, "Juice", 2)});
    EXPECT_FALSE(kbtest::wait(KOTFunction::startKotPrint(nullptr, "INV-71", lines, "Ana",
                                                         OrderedJson::array(), "5", {}, {})));
    // Waiting for closed connections means the tickets have arrived whole, and first() below has
    // an element to return.
    ASSERT_TRUE(kbtest::waitUntil([&] { return hot.closedCount() >= 1 && bar.closedCount() >= 1; }));
    EXPECT_TRUE(plainText(hot.connections().first()).contains("\tBurger\t1\n"));
    EXPECT_TRUE(plainText(bar.connections().first()).contains("\tJuice\t2\n"));

    // The rows are on the server till (read through the link), none in this till's own file.
    EXPECT_EQ(rows("SELECT kot_name FROM kds_data WHERE order_id = '71' ORDER BY kot_name").size(), 2);
    // Opens this till's own file directly, whereas rows() goes through LocalDB and so over the
    // link. Comparing the two shows where a row was written.
    LocalDbEngine own;
    EXPECT_TRUE(kbtest::wait(own.getDataTable("SELECT 1 FROM kds_data", {})).value.isEmpty());

    // An accepted online order: routed with the server till's stations, its row written there.
    kbtest::wait(prefs.setString("order_id", "72"));
    // Juice alone concerns just the bar, whose count of finished tickets goes from 1 to 2; the hot
    // printer gets nothing to wait for.
    EXPECT_FALSE(kbtest::wait(OnlineOrderKotFunction::startKotPrint(
        nullptr, {}, OrderedJson::array({line(11, "Juice", 1)}), "System", OrderedJson::array(),
        "5", "Catalogue Order", "", {}, "online", "delivery")));
    ASSERT_TRUE(kbtest::waitUntil([&] { return bar.closedCount() >= 2; }));
    EXPECT_EQ(rows("SELECT order_from FROM kds_data WHERE order_id = '72'").value(0).value("order_from"),
              "Catalogue Order");
    EXPECT_TRUE(kbtest::wait(own.getDataTable("SELECT 1 FROM kds_data", {})).value.isEmpty());
    EXPECT_TRUE(kbtest::logged("✅ CLIENT: Online order KDS data stored in local server for "
                               "real-time sharing"));
}
