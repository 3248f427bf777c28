// A client till and its server till's held orders: the client reads the waiting ones through
// the paired link and leaves them to the server till, which uploads its own.
#include "books_backend/books_backend.h"
#include "functions/client_server_helper.h"
#include "functions/common_functions.h"
#include "helpers/secure_auth_helper.h"
#include "lan_fixture.h"

using lantest::ServerTill;

namespace {

// Starts a server till with three held orders in its table and a books server that accepts the
// stored token. An upload by mistake would therefore get through and be recorded.
class ClientHeldOrders : public ServerTill {
protected:
    void SetUp() override
    {
        ServerTill::SetUp();
        ASSERT_NE(books.start(), 0);
        books.addCredential(QStringLiteral("Bearer held-orders"), {1});
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"), books.baseUrl()));
        kbtest::wait(SecureAuthHelper::saveToken(QStringLiteral("Bearer held-orders")));
        ASSERT_EQ(post("/api/insertToDB",
                       {{"query", "CREATE TABLE IF NOT EXISTS hold_sales_local (flutter_invoice_no "
                                  "TEXT, hold_sell_json TEXT, order_id INTEGER, invoice_no TEXT, "
                                  "is_offline INTEGER, is_sent INTEGER, updated_at TEXT)"}})
                      .status,
                  200);
        // The last two values are is_offline and is_sent. An order waits when is_offline is 1 or
        // is_sent is 0, so W1 (1, 0) and W2 (0, 0) are waiting and S1 (0, 1) is not.
        for (const char* held :
             {"('W1', '{}', 0, 1, 0)", "('W2', '{}', 0, 0, 0)", "('S1', '{}', 5, 0, 1)"}) {
            ASSERT_EQ(post("/api/insertToDB",
                           {{"query", QStringLiteral("INSERT INTO hold_sales_local "
                                                     "(flutter_invoice_no, hold_sell_json, "
                                                     "order_id, is_offline, is_sent) VALUES ") +
                                          QLatin1String(held)}})
                          .status,
                      200);
        }
    }

    books::BooksBackend books;
};

} // namespace

TEST_F(ClientHeldOrders, TheClientReadsTheWaitingOrdersAndMarksNothing)
{
    // The switch comes after the fixture has filled the table, and from here the helpers read
    // through the link to the server till.
    becomeClient(base);
    const DbRows waiting = kbtest::wait(ClientServerHelper::getRealTimeDataFromLocalServer());
    QStringList numbers;
    for (const DbRow& row : waiting) {
        numbers << row.value("flutter_invoice_no").toString();
    }
    // Sorted because the test makes no demand on the order in which the rows arrive.
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList{"W1", "W2"}));

    // Drops earlier messages, so the line looked for below must come from sendHoldJsonToDB().
    kbtest::clearLogs();
    CommonFunctions common;
    ASSERT_FALSE(kbtest::wait(common.sendHoldJsonToDB()).failed);
    EXPECT_TRUE(kbtest::loggedContaining("2 held order(s) waiting on the server till"))
        << kbtest::logs().join("\n").toStdString();
    EXPECT_TRUE(books.exchanges().isEmpty());
    // The same condition that makes an order wait: two rows still meet it, so neither W1 nor W2
    // was marked as sent.
    const QJsonArray after =
        rows("SELECT flutter_invoice_no FROM hold_sales_local WHERE is_offline = 1 OR is_sent = 0");
    EXPECT_EQ(after.size(), 2);

    // A server address typed as text alone is shown, never asked.
    kbtest::wait(kbtest::prefs().setString(AppTypeDetector::kServerUrlKey, QString()));
    // The typed address and port are those of the server till that is running with two waiting
    // orders. The empty list at the end therefore means that it wasn't asked, not that it had
    // nothing to give.
    kbtest::wait(
        kbtest::prefs().setString(QStringLiteral("server_ip"), QStringLiteral("127.0.0.1")));
    kbtest::wait(
        kbtest::prefs().setInt(QStringLiteral("server_port"), DatabaseServer::instance().port()));
    LocalDbManager::instance().initialize();
    // The typed parts are still put together into an http address for display, even though the
    // paired URL is empty.
    EXPECT_EQ(ClientServerHelper::getLocalServerUrl().value,
              QStringLiteral("http://127.0.0.1:%1").arg(DatabaseServer::instance().port()));
    EXPECT_TRUE(kbtest::wait(ClientServerHelper::getRealTimeDataFromLocalServer()).isEmpty());
}
