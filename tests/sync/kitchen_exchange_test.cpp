// The kitchen-ticket, kitchen-display and held-order exchange with the books stand-in.
#include "delta_fixture.h"

#include "functions/client_server_helper.h"
#include "functions/common_functions.h"
#include "services/terminal_identity.h"

using synctest::Delta;

namespace {

// Fixture for the exchanges of CommonFunctions with the server. Its helpers write rows straight
// into the local tables, so a test can start from any mix of waiting and sent records.
class Kitchen : public Delta {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because it may leave requests and log lines behind. They
        // are cleared last, so that a test finds just its own.
        Delta::SetUp();
        // Location 2 returns in the expected query strings and request bodies below.
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 2));
        backend.clearExchanges();
        kbtest::clearLogs();
    }

    // Takes a pointer to a member function, so one helper serves the different pulls and pushes.
    // Waiting here keeps the local object alive until the call has finished.
    template <typename Run> void run(Run member)
    {
        CommonFunctions common;
        kbtest::wait((common.*member)());
    }

    // Stores a held order. An orderId of 0 means that the server has no sale for it yet, and
    // is_sent is the opposite of offline: 1 gives 0, 0 gives 1. The default time is earlier than
    // the change made in a later test.
    static void hold(const QString& number, const QString& sale, qint64 orderId, int offline,
                     const QString& updated = QStringLiteral("2026-01-01 10:00:00"))
    {
        exec("INSERT INTO hold_sales_local (flutter_invoice_no, hold_sell_json, order_id, "
             "is_offline, is_sent, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
             {number, sale, orderId, offline, offline == 1 ? 0 : 1, updated});
    }

    // The result tells whether the push as a whole failed. A held order that couldn't be sent
    // doesn't count as that; it just stays marked as waiting.
    DbResult<DbNothing> pushHolds()
    {
        CommonFunctions common;
        return kbtest::wait(common.sendHoldJsonToDB());
    }

    // Writes a display row that waits for its backup. Columns not named here keep their defaults,
    // which the expected request body relies on.
    static void kds(const QString& order, int kot, const QString& status = "pending")
    {
        exec("INSERT INTO kds_data (order_from, kot_id, order_id, business_id, location_id, "
             "order_status, kot_name, placed_at, products_data, invoice_no, is_offline, "
             "updated_at) VALUES ('pos', ?, ?, 1, 2, ?, 'Kitchen', '2026-01-01 09:00:00', '[]', "
             "'INV-1', 1, '2026-01-01 09:00:01')",
             {kot, order, status});
    }
};

} // namespace

// ---- kitchen tickets ----

TEST_F(Kitchen, ThePullAddsNewTicketsOnlyAndFollowsDeletions)
{
    exec("DELETE FROM printers"); // the café's downloaded printers aside: one printer here
    // The single printer is the one a ticket without printer_id must fall back to.
    exec("INSERT INTO printers (id, name) VALUES (5, 'Front')");
    // Bar already exists with printer 9, while the answer will offer printer 1 and a category.
    // Neither may reach the local rows.
    exec("INSERT INTO kots (id, name, printer_id, is_offline, is_synced) VALUES (2, 'Bar', 9, 0, "
         "0)");
    exec("INSERT INTO kots (id, name, is_offline, is_synced) VALUES (3, 'Old', 0, 0)");
    // Gives the ticket Old a category link, so the test can see it disappear when the server
    // reports the deletion.
    exec("INSERT INTO category_kot (kot_id, kot_name, category_id) VALUES (3, 'Old', 1)");
    QJsonObject bar{{"id", 2},
                    {"name", "Bar"},
                    {"printer_id", 1},
                    {"categories", QJsonArray{QJsonObject{{"id", 1}}}}};
    // Names a printer but gives no printer_id, which leads to the fallback.
    QJsonObject kitchen{{"id", 1},
                        {"name", "Kitchen"},
                        {"printer_name", "Hot line"},
                        {"categories", QJsonArray{QJsonObject{{"id", 4}}, QJsonObject{{"id", 5}}}},
                        {"products", QJsonArray{QJsonObject{{"id", 12}}}},
                        {"food_types", QJsonArray{QJsonObject{{"id", 3}, {"food_type", "veg"}}}}};
    QJsonObject old{{"id", 3}, {"name", "Old"}, {"is_deleted", 1}};
    backend.setAnswer("get-kots", books::Answer::json(200, dataList({kitchen, bar, old})));
    run(&CommonFunctions::getKotListFromDB);

    const books::Exchange e = backend.exchanges("get-kots").first();
    EXPECT_EQ(e.header("Connection"), "close");
    EXPECT_EQ(e.query, "business_id=1&location_id=2");
    const DbRow k = rows("SELECT * FROM kots WHERE name = 'Kitchen'").value(0);
    EXPECT_EQ(k.value("id").toLongLong(), 1);
    // The id comes from the local printer 5, but the name stays the one in the answer, not Front.
    EXPECT_EQ(k.value("printer_id").toLongLong(), 5);
    EXPECT_EQ(k.value("printer_name"), "Hot line");
    // Both flags are added to check them in one step; 0 means that the pulled ticket doesn't wait
    // to be pushed back.
    EXPECT_EQ(k.value("is_offline").toLongLong() + k.value("is_synced").toLongLong(), 0);
    EXPECT_EQ(ints("SELECT category_id FROM category_kot WHERE kot_name = 'Kitchen' ORDER BY 1"),
              (QList<qint64>{4, 5}));
    EXPECT_EQ(ints("SELECT product_id FROM product_kot WHERE kot_name = 'Kitchen'"),
              QList<qint64>{12});
    EXPECT_EQ(value("SELECT food_type FROM food_type_kot WHERE kot_name = 'Kitchen'"), "veg");
    // An existing name changes nothing, even with another printer.
    EXPECT_EQ(value("SELECT printer_id FROM kots WHERE name = 'Bar'").toLongLong(), 9);
    // The category offered for Bar is ignored along with its printer, so a known ticket is skipped
    // as a whole.
    EXPECT_EQ(count("category_kot WHERE kot_name = 'Bar'"), 0);
    // A deletion marks the ticket and keeps its row, but removes its category links.
    EXPECT_EQ(value("SELECT is_deleted FROM kots WHERE name = 'Old'").toLongLong(), 1);
    EXPECT_EQ(count("category_kot WHERE kot_name = 'Old'"), 0);

    // With no printer at all the ticket has none.
    exec("DELETE FROM printers");
    backend.setAnswer("get-kots", books::Answer::json(
                                      200, dataList({QJsonObject{{"id", 8}, {"name", "Grill"}}})));
    run(&CommonFunctions::getKotListFromDB);
    // The column must be NULL. A stored 0 would read as a valid value and fail here.
    EXPECT_FALSE(value("SELECT printer_id FROM kots WHERE name = 'Grill'").isValid());
}

// The pull doesn't throw or return its errors to the caller, so its log lines are the one thing
// that tells the causes apart.
TEST_F(Kitchen, ThePullLogsItsFailures)
{
    struct FailureCase {
        books::Answer answer;
        const char* line;
    };
    // A redirect is taken as a sign of a bad token, a dropped connection as normal offline work,
    // and any other error status is logged with its number.
    const QList<FailureCase> cases{
        {books::Answer::json(302, QJsonObject{}), "⚠️ getKotListFromDB: Got 302 redirect - "
                                                  "Authorization token may be invalid or expired"},
        {books::Answer::dropped(), "⚠️ getKotListFromDB: Network timeout/connection error - "
                                   "skipping (this is normal when "
                                   "offline or server is slow)"},
        {books::Answer::json(500, QJsonObject{{"message", "Down"}}),
         "❌ getKotListFromDB error: HTTP 500"},
    };
    for (const FailureCase& c : cases) {
        backend.setAnswer("get-kots", c.answer);
        // Cleared for each case, or a line from an earlier answer could satisfy the check.
        kbtest::clearLogs();
        run(&CommonFunctions::getKotListFromDB);
        EXPECT_TRUE(kbtest::logged(QString::fromUtf8(c.line)))
            << kbtest::logs().join("\n").toStdString();
    }
    EXPECT_EQ(count("kots"), 0);

    // A delay past the one 30 s limit is a time-out.
    backend.setAnswer("get-kots", books::Answer::json(200, dataList({})).after(60'000));
    kbtest::clearLogs();
    backend.clearExchanges();
    // The object has to outlive the pull, which is still running while the clock is moved; run()
    // can't be used because it waits for the end.
    CommonFunctions common;
    auto pull = common.getKotListFromDB();
    // The request must be out before the clock moves. Otherwise the 30 s could pass before the
    // limit has started to count.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend.exchanges("get-kots").isEmpty(); }));
    kbtest::clock().advance(std::chrono::seconds(30));
    kbtest::wait(std::move(pull));
    EXPECT_TRUE(kbtest::loggedContaining("getKotListFromDB: Network timeout"));

    kbtest::wait(SecureAuthHelper::clearToken());
    backend.clearExchanges();
    run(&CommonFunctions::getKotListFromDB);
    // Without a token the pull returns before it sends anything, so the log line is all that it
    // leaves.
    EXPECT_EQ(asked("get-kots"), 0);
    EXPECT_TRUE(kbtest::logged(QString::fromUtf8(
        "⚠️ getKotListFromDB: No Authorization token found, skipping KOT sync")));
}

TEST_F(Kitchen, ThePushSendsWaitingTicketsAndTakesAnAnsweredIdOnlyWhenItIsFree)
{
    // Kitchen waits with both flags set and has one category and one product, so its request must
    // carry both link lists.
    exec("INSERT INTO kots (id, name, printer_id, printer_name, is_offline, is_synced, is_deleted) "
         "VALUES (1, 'Kitchen', 5, 'Front', 1, 1, 0)");
    exec("INSERT INTO category_kot (kot_id, kot_name, category_id) VALUES (1, 'Kitchen', 4)");
    exec("INSERT INTO product_kot (kot_id, kot_name, product_id) VALUES (1, 'Kitchen', 12)");
    // A ticket deleted here still has to be pushed, as the server learns of the deletion this way.
    // Its printer is NULL on purpose.
    exec("INSERT INTO kots (id, name, printer_id, is_offline, is_synced, is_deleted) "
         "VALUES (2, 'Gone', NULL, 1, 1, 1)");
    // Takes id 7 and isn't waiting, so it stays out of the push but blocks the id that the second
    // answer will offer.
    exec("INSERT INTO kots (id, name, is_offline, is_synced) VALUES (7, 'Other', 0, 0)");
    // Scripted answers are used up in order: Kitchen is offered 40, which is free, and Gone is
    // offered 7, which is taken.
    backend.script("store-kots",
                   {books::Answer::json(200, QJsonObject{{"data", QJsonObject{{"id", 40}}}}),
                    books::Answer::json(200, QJsonObject{{"data", QJsonObject{{"id", 7}}}})});
    run(&CommonFunctions::sendKotListToDB);

    const QList<books::Exchange> sent = backend.exchanges("store-kots");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent.first().header("X-Device-Name").has_value());
    // Compared as text, so key order and value types count: the printer id goes out as a string,
    // the category and product ids as numbers.
    EXPECT_EQ(sent.at(0).body,
              R"({"kot":{"name":"Kitchen","business_id":1,"printer_name":"Front","location_id":2,)"
              R"("printer_id":"5","category_kot":[{"kot_name":"Kitchen","category_id":4}],)"
              R"("product_kot":[{"kot_name":"Kitchen","product_id":12}]}})");
    // NULL columns are sent as the word null in quotes. The deleted ticket carries is_deleted and
    // no link lists.
    EXPECT_EQ(sent.at(1).body,
              R"({"kot":{"name":"Gone","business_id":1,"printer_name":"null","location_id":2,)"
              R"("printer_id":"null","is_deleted":"1"}})");
    EXPECT_EQ(value("SELECT id FROM kots WHERE name = 'Kitchen'").toLongLong(), 40);
    // 7 belongs to another ticket: the deleted one keeps its own.
    EXPECT_EQ(value("SELECT id FROM kots WHERE name = 'Gone'").toLongLong(), 2);
    // A taken id doesn't make the push fail: Gone counts as delivered too, and both flags are
    // cleared.
    EXPECT_EQ(count("kots WHERE is_offline = 1 OR is_synced = 1"), 0);

    // A 2xx without data accepts the ticket under its local id; a refusal keeps it waiting.
    exec("INSERT INTO kots (id, name, is_offline, is_synced) VALUES (9, 'Bar', 1, 1)");
    exec("INSERT INTO kots (id, name, is_offline, is_synced) VALUES (10, 'Pass', 1, 1)");
    // Bar gets the answer without an id and Pass the refusal, as the tickets go out in the order
    // of their ids.
    backend.script("store-kots", {books::Answer::json(200, QJsonObject{{"success", true}}),
                                  books::Answer::json(500, QJsonObject{})});
    run(&CommonFunctions::sendKotListToDB);
    EXPECT_EQ(value("SELECT id FROM kots WHERE name = 'Bar'").toLongLong(), 9);
    EXPECT_EQ(value("SELECT is_offline FROM kots WHERE name = 'Bar'").toLongLong(), 0);
    EXPECT_EQ(value("SELECT is_offline FROM kots WHERE name = 'Pass'").toLongLong(), 1);
}

// ---- kitchen display ----

TEST_F(Kitchen, DisplayRowsAreBackedUpInOrderAndARefusedOneHoldsNothingBack)
{
    kds("A", 1);
    kds("B", 1);
    kds("C", 2);
    // Empties two columns to show that the request carries 0 for them instead of null.
    exec("UPDATE kds_data SET table_id = NULL, is_deleted = NULL");
    // Answers for A, B and C in that order. A body without any fields is enough for B, as the
    // status decides.
    backend.script("store-kds-data", {books::Answer::json(422, QJsonObject{{"message", "Bad"}}),
                                      books::Answer::json(200, QJsonObject{}),
                                      books::Answer::json(201, QJsonObject{{"success", true}})});
    run(&CommonFunctions::sendKdsDataToDB);
    EXPECT_TRUE(kbtest::logged("[KDS_SYNC] Pushing KDS data to cloud for backup..."));
    EXPECT_TRUE(kbtest::loggedContaining("[KDS_SYNC] App type: "));
    EXPECT_EQ(backend.exchanges("store-kds-data").size(), 3);
    // The row is sent with is_offline as 0 although it is 1 here, since it describes the copy on
    // the server. The local placed_at travels as created_at. Some empty columns become empty text,
    // while order_note, customer_name and products_data_all stay null.
    EXPECT_EQ(backend.exchanges("store-kds-data").first().body,
              R"({"order_from":"pos","order_note":null,"kot_id":1,"order_id":"A",)"
              R"("business_id":1,"location_id":2,"order_status":"pending","customer_name":null,)"
              R"("table_id":0,"kot_name":"Kitchen","created_at":"2026-01-01 09:00:00",)"
              R"("products_data":"[]","products_data_all":null,"invoice_no":"INV-1",)"
              R"("is_offline":"0","waiter_name":"","order_type":"","delivery_type":"",)"
              R"("is_deleted":0,"updated_at":"2026-01-01 09:00:01","staff_note":"",)"
              R"("payment_status":"","types_of_service_name":""})");
    // B and C are marked as backed up although A before them was refused; A alone goes out again
    // next time.
    EXPECT_EQ(value("SELECT group_concat(order_id) FROM kds_data WHERE is_offline = 1"), "A");

    // A client till leaves the shared rows to its server till.
    exec("UPDATE kds_data SET is_offline = 1");
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
    backend.clearExchanges();
    run(&CommonFunctions::sendKdsDataToDB);
    EXPECT_EQ(asked("store-kds-data"), 0);
    // Back to standalone, or the last check would pass because of the client setting and prove
    // nothing about the missing session.
    kbtest::wait(
        kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kStandalone));

    // Without a session the push stops before reading anything.
    kbtest::wait(SecureAuthHelper::clearToken());
    backend.clearExchanges();
    run(&CommonFunctions::sendKdsDataToDB);
    EXPECT_EQ(asked("store-kds-data"), 0);
}

// ---- held orders ----

TEST_F(Kitchen, ANewHoldIsPostedOnceUnderItsKeyAndTakesItsIdAndNumber)
{
    hold("H1", R"({"flutter_invoice_no":"H1","final_total":4})", 0, 1);
    // The stand-in takes the sale but its answer comes too late.
    backend.loseSellAnswers(1, 120'000);
    {
        CommonFunctions common;
        auto push = common.sendHoldJsonToDB();
        ASSERT_TRUE(kbtest::waitUntil([&] { return !backend.exchanges("sell").isEmpty(); }));
        // Passes the limit on the test clock, so the test needn't wait that long.
        kbtest::clock().advance(CommonFunctions::kExchangeLimit);
        // A lost answer is not a failure of the push; the order stays marked and the next run
        // takes it up.
        ASSERT_FALSE(kbtest::wait(std::move(push)).failed);
    }
    EXPECT_TRUE(kbtest::loggedContaining("held order H1 not sent yet"));
    EXPECT_EQ(value("SELECT is_offline FROM hold_sales_local WHERE flutter_invoice_no = 'H1'")
                  .toLongLong(),
              1);
    ASSERT_FALSE(pushHolds().failed);

    EXPECT_EQ(backend.sales().size(), 1);
    const QList<books::Exchange> posts = backend.exchanges("sell");
    ASSERT_EQ(posts.size(), 2);
    for (const books::Exchange& e : posts) {
        // The key is built from the local number, H1 giving hold-H1, so a retry repeats it even
        // from a new CommonFunctions object.
        EXPECT_EQ(e.header("Idempotency-Key"), "hold-H1");
        EXPECT_EQ(e.body, R"({"sells":[{"flutter_invoice_no":"H1","final_total":4}]})");
    }
    const DbRow h = rows("SELECT * FROM hold_sales_local WHERE flutter_invoice_no = 'H1'").value(0);
    // The id and number in the late answer are still picked up on the retry, which ends the wait
    // for this order.
    EXPECT_EQ(h.value("order_id").toLongLong(), 1);
    EXPECT_EQ(h.value("invoice_no"), "INV-00001");
    EXPECT_EQ(h.value("is_offline").toLongLong(), 0);
    EXPECT_EQ(h.value("is_sent").toLongLong(), 1);

    // Two pushes at once: the second returns at once.
    hold("H2", R"({"flutter_invoice_no":"H2"})", 0, 1);
    // The 200 ms keep the first push busy while the second one starts.
    backend.setAnswer("sell",
                      books::Answer::json(201, QJsonArray{QJsonObject{{"id", 2}}}).after(200));
    CommonFunctions a;
    CommonFunctions b;
    auto first = a.sendHoldJsonToDB();
    auto second = b.sendHoldJsonToDB();
    // The second is awaited first, as it must return without waiting for the other. The separate
    // objects show that the guard is shared between them.
    kbtest::wait(std::move(second));
    kbtest::wait(std::move(first));
    // Two posts for H1 and one for H2. A fourth would mean that both pushes had sent H2.
    EXPECT_EQ(backend.exchanges("sell").size(), 3);
}

TEST_F(Kitchen, AnUnpaidHoldHoldsNothingBackAndAPaidOneIsDropped)
{
    // Sent first, so that H1 has a sale on the server, with id 1, before the other two are added.
    hold("H1", R"({"flutter_invoice_no":"H1"})", 0, 1);
    ASSERT_FALSE(pushHolds().failed);
    hold("H2", R"({"flutter_invoice_no":"H2"})", 0, 1);
    // Can't be parsed, so it can't be posted. It must neither stop the run nor lose its waiting
    // mark.
    hold("H3", "not json", 0, 1);
    backend.clearExchanges();
    ASSERT_FALSE(pushHolds().failed);
    // H1 was asked about and is unpaid; H2 went anyway; the unreadable H3 is passed over.
    EXPECT_EQ(backend.sales().size(), 2);
    // An order that is already on the server is asked about by its sale id before the run goes on.
    EXPECT_EQ(asked("sell/1"), 1);
    EXPECT_EQ(count("hold_sales_local WHERE flutter_invoice_no = 'H1'"), 1);
    EXPECT_EQ(value("SELECT is_offline FROM hold_sales_local WHERE flutter_invoice_no = 'H3'")
                  .toLongLong(),
              1);
    EXPECT_TRUE(kbtest::loggedContaining("held order H3 is unreadable"));

    // Once the server reports sale 1 as paid, the held order is finished and its local row is
    // deleted. H2 is unpaid and stays.
    backend.setSalePaymentStatus(1, "paid");
    ASSERT_FALSE(pushHolds().failed);
    EXPECT_EQ(count("hold_sales_local WHERE flutter_invoice_no = 'H1'"), 0);
    EXPECT_EQ(count("hold_sales_local WHERE flutter_invoice_no = 'H2'"), 1);
}

TEST_F(Kitchen, AHoldChangedDuringItsPostIsPutNextRun)
{
    hold("H1", R"({"flutter_invoice_no":"H1","final_total":4})", 0, 1);
    // The answer is held back for 300 ms, which gives the test time to change the order while its
    // post is under way.
    backend.loseSellAnswers(1, 300);
    CommonFunctions common;
    auto push = common.sendHoldJsonToDB();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend.exchanges("sell").isEmpty(); }));
    // Changes the text and updated_at together. The new time is how the push can tell that the row
    // is no longer the one it sent.
    exec("UPDATE hold_sales_local SET hold_sell_json = ?, updated_at = '2026-01-01 10:05:00' "
         "WHERE flutter_invoice_no = 'H1'",
         {R"({"flutter_invoice_no":"H1","final_total":9})"});
    ASSERT_FALSE(kbtest::wait(std::move(push)).failed);
    // The id is taken over although the row has changed, because the next run needs it to update
    // this sale instead of posting a new one.
    EXPECT_EQ(
        value("SELECT order_id FROM hold_sales_local WHERE flutter_invoice_no = 'H1'").toLongLong(),
        1);
    // Clearing the mark here would lose the change from 4 to 9, as no later run would send it.
    EXPECT_EQ(value("SELECT is_offline FROM hold_sales_local WHERE flutter_invoice_no = 'H1'")
                  .toLongLong(),
              1);

    ASSERT_FALSE(pushHolds().failed);
    QList<books::Exchange> puts;
    // The same path also serves the question about payment, so the requests are sorted out by
    // method.
    for (const books::Exchange& e : backend.exchanges("sell/1")) {
        if (e.method == "PUT") {
            puts << e;
        }
    }
    ASSERT_EQ(puts.size(), 1);
    // A PUT names its sale in the path and can be repeated without making another one, so it goes
    // without a key.
    EXPECT_EQ(puts.first().header("Idempotency-Key"), std::nullopt);
    EXPECT_EQ(backend.sales().size(), 1);
    // The server still has its one sale, now with the later total of 9 in place of 4.
    EXPECT_EQ(backend.sales().first().value("final_total").toInt(), 9);
    EXPECT_EQ(value("SELECT is_offline FROM hold_sales_local WHERE flutter_invoice_no = 'H1'")
                  .toLongLong(),
              0);
}

// On a client till, held orders are a matter for the server till, so the push must leave both the
// backend and the local marks alone.
TEST_F(Kitchen, AClientTillSendsAndMarksNothing)
{
    hold("H1", R"({"flutter_invoice_no":"H1"})", 0, 1);
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kAppTypeKey, AppTypeDetector::kClient));
    // The address of the server till has to be set, or the push would end in the missing-address
    // case tested further down.
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("server_ip"), QStringLiteral("127.0.0.9")));
    ASSERT_FALSE(pushHolds().failed);
    EXPECT_TRUE(backend.exchanges().isEmpty());
    // The row stays as it was written, with is_offline 1 and is_sent 0, because nothing has
    // confirmed it.
    EXPECT_EQ(value("SELECT is_offline FROM hold_sales_local").toLongLong(), 1);
    EXPECT_EQ(value("SELECT is_sent FROM hold_sales_local").toLongLong(), 0);

    const DbResult<QString> address = ClientServerHelper::getLocalServerUrl();
    EXPECT_EQ(address.value, "http://127.0.0.9:19091");
    // With the address emptied, the lookup reports kNotConfigured. The push logs this and still
    // returns without a failure, so the caller doesn't treat it as an error.
    kbtest::wait(kbtest::prefs().setString(QStringLiteral("server_ip"), QString()));
    kbtest::clearLogs();
    ASSERT_FALSE(pushHolds().failed);
    EXPECT_EQ(ClientServerHelper::getLocalServerUrl().error, ClientServerHelper::kNotConfigured);
    EXPECT_TRUE(kbtest::logged("[SYNC] sendHoldJsonToDB CLIENT hold sync failed: " +
                               ClientServerHelper::kNotConfigured))
        << kbtest::logs().join("\n").toStdString();
    // Without an address this call gives back an empty result rather than an error.
    EXPECT_TRUE(kbtest::wait(ClientServerHelper::getRealTimeDataFromLocalServer()).isEmpty());
}

TEST_F(Kitchen, TheSwitchedOffPullsOnlyLog)
{
    // Both calls end after their log line. SetUp has cleared the exchanges, so an empty list
    // proves that neither sent a request.
    run(&CommonFunctions::getKdsList);
    run(&CommonFunctions::getTableStatus);
    EXPECT_TRUE(kbtest::loggedContaining("[KDS_SYNC] Periodic pull DISABLED"));
    EXPECT_TRUE(kbtest::logged(
        "[TABLE_STATUS] Use getTableStatus(context, forceRefresh: true) for initial sync"));
    EXPECT_TRUE(backend.exchanges().isEmpty());
}
