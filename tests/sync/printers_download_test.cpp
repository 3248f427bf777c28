// The printer download: the backend's printers of the till's location into the till's own
// table, never over a row edited here, never twice at once, never held up by a hung request.
#include "functions/sync_printers.h"
#include "sync_fixture.h"

#include <QDateTime>

namespace {

using synctest::Download;

// An undefined value leaves updated_at out of the record altogether, whereas a JSON null would be
// inserted as a key with a null value. Tests can remove or replace other fields on the returned
// object.
QJsonObject printerRecord(int id, const char* name, const QJsonValue& updated = QJsonValue::Undefined)
{
    QJsonObject r{{"id", id},
                  {"name", name},
                  {"business_id", 1},
                  {"location_id", 1},
                  {"connection_type", "network"},
                  {"capability_profile", "default"},
                  {"char_per_line", "80mm"},
                  {"ip_address", "127.0.0.1"},
                  {"port", 9100},
                  {"path", ""},
                  {"created_by", "owner@demo.test"},
                  {"created_at", "2024-04-30 10:00:00"},
                  {"is_deleted", 0}};
    if (!updated.isUndefined()) {
        r.insert("updated_at", updated);
    }
    return r;
}

// The download expects its records under a "data" key, so a bare array would not match the
// backend's format.
books::Answer printerList(const QJsonArray& records)
{
    return books::Answer::json(200, QJsonObject{{"data", records}});
}

// Each test starts with an empty printers table and a till at location 1, the location that
// printerRecord uses as well.
class PrinterDownload : public Download {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the lines below rely on the preferences and the
        // database being ready.
        Download::SetUp();
        kbtest::wait(kbtest::prefs().setInt("location_id", 1));
        exec("DELETE FROM printers");
    }
    // A fatal assertion leaves only this helper, not the calling test, so a failed statement is
    // reported while the test carries on.
    static void exec(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        const auto r = kbtest::wait(db.updateTable(sql, args));
        ASSERT_FALSE(r.failed) << r.error.toStdString();
    }
    void pull()
    {
        // Clearing the recorded requests first makes asked() count only those of this run, even
        // when a test pulls twice.
        backend.clearExchanges();
        SyncPrinters sync;
        kbtest::wait(sync.getPrinter());
    }
};

TEST_F(PrinterDownload, TheCafesPrintersArriveAsNewRowsThatAreNeitherDefaultNorMarked)
{
    // No answer is set here, so the backend replies with its own printer list; the two ports just
    // make the rows recognisable.
    backend.setPrinterPorts(9200, 9201);
    pull();
    ASSERT_EQ(asked("get-printers"), 1);
    const books::Exchange sent = backend.exchanges("get-printers").first();
    EXPECT_EQ(sent.query, "location_id=1&business_id=1");
    EXPECT_EQ(sent.header("Authorization").value_or(""), synctest::kToken.toUtf8());
    const DbRows r = rows("SELECT id, name, address, port, is_default, is_offline, location_id "
                          "FROM printers ORDER BY name");
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].value("name").toString(), "Front Counter");
    EXPECT_EQ(r[0].value("address").toString(), "127.0.0.1");
    EXPECT_EQ(r[0].value("port").toString(), "9200");
    EXPECT_EQ(r[0].value("is_default").toInt(), 0);
    EXPECT_EQ(r[0].value("is_offline").toInt(), 0);
    EXPECT_EQ(r[1].value("name").toString(), "Kitchen");
}

TEST_F(PrinterDownload, AMatchIsUpdatedRepointsItsKitchenTicketsAndTakesLocalTime)
{
    // In POSIX zone strings the sign is reversed: "UTC-2" is two hours ahead of UTC. The server's
    // 06:00Z must therefore be stored as 08:00 local time.
    synctest::ZoneScope zone("UTC-2");
    // The empty id and the different address mean the match with the server's record 40 can rest
    // on neither; name and connection type are what the two share.
    exec("INSERT INTO printers (id, name, connection_type, address, is_default, is_offline) "
         "VALUES ('', 'Bar', 'network', '127.0.0.9', 1, 0)");
    exec("INSERT INTO kots (id, name, printer_id, printer_name) VALUES (1, 'Bar', NULL, 'Bar')");
    QJsonObject bar = printerRecord(40, "Bar", "2024-05-01T06:00:00Z");
    // The address may arrive under either key, so this record uses "address" in place of
    // "ip_address".
    bar.remove("ip_address");
    bar.insert("address", "127.0.0.5");
    // This record lacks an address, a change time and a deleted flag, and must still be stored,
    // with empty texts and 0.
    QJsonObject bare = printerRecord(41, "Bare");
    bare.remove("ip_address");
    bare.remove("is_deleted");
    backend.setAnswer("get-printers", printerList({bar, bare}));
    pull();
    const DbRows r = rows("SELECT id, address, updated_at, is_default, is_deleted FROM printers "
                          "ORDER BY name");
    ASSERT_EQ(r.size(), 2);
    // The local row keeps its empty id and its default mark.
    EXPECT_EQ(r[0].value("id").toString(), "");
    EXPECT_EQ(r[0].value("address").toString(), "127.0.0.5");
    EXPECT_EQ(r[0].value("updated_at").toString(), "2024-05-01 08:00:00.000");
    EXPECT_EQ(r[0].value("is_default").toInt(), 1);
    EXPECT_EQ(r[1].value("address").toString(), "");
    EXPECT_EQ(r[1].value("updated_at").toString(), "");
    EXPECT_EQ(r[1].value("is_deleted").toInt(), 0);
    // The kitchen ticket had only the printer's name. It now points to the server's id 40,
    // although the local printer row keeps its empty id.
    EXPECT_EQ(rows("SELECT printer_id FROM kots WHERE id = 1").first().value("printer_id").toInt(), 40);
}

// Two moments are covered: Front Counter is already marked as edited before the run, and Kitchen
// is marked only after the request has gone out. The second case fails if the run relies on marks
// it read before asking the server.
TEST_F(PrinterDownload, ARowEditedHereSurvivesBeforeAndDuringTheRun)
{
    exec("INSERT INTO printers (id, name, connection_type, address, is_offline) VALUES "
         "(11, 'Front Counter', 'network', '127.0.0.7', 1), "
         "(12, 'Kitchen', 'network', '127.0.0.8', 0)");
    backend.setAnswer("get-printers", printerList({printerRecord(11, "Front Counter"),
                                                   printerRecord(12, "Kitchen")})
                                          .after(300));
    SyncPrinters sync;
    auto run = sync.getPrinter();
    // Waiting until the request has arrived ensures that the edit below falls between request and
    // answer.
    ASSERT_TRUE(kbtest::waitUntil([&] { return asked("get-printers") == 1; }));
    // The Kitchen printer is edited while the answer is on its way.
    exec("UPDATE printers SET address = '127.0.0.6', is_offline = 1 WHERE name = 'Kitchen'");
    // Awaiting the task takes ownership of it, hence the move; the table is read only once the run
    // has ended.
    kbtest::wait(std::move(run));
    const DbRows r = rows("SELECT address FROM printers ORDER BY name");
    EXPECT_EQ(r[0].value("address").toString(), "127.0.0.7");
    EXPECT_EQ(r[1].value("address").toString(), "127.0.0.6");
}

TEST_F(PrinterDownload, AnEmptyListChangesNothingAndARepeatedKeyMakesOneRow)
{
    exec("INSERT INTO printers (id, name, connection_type) VALUES (5, 'Gone', 'network')");
    backend.setAnswer("get-printers", printerList({}));
    pull();
    // Printer 5 is not in the answer but stays, because this download does not prune.
    EXPECT_EQ(count("printers"), 1);

    QJsonObject second = printerRecord(20, "Twice");
    second.insert("char_per_line", "58mm");
    // Both records have id 20 and the same name. The later one wins, so the width ends up as 58mm
    // in a single row.
    backend.setAnswer("get-printers", printerList({printerRecord(20, "Twice"), second}));
    pull();
    const DbRows r = rows("SELECT char_per_line FROM printers WHERE name = 'Twice'");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value("char_per_line").toString(), "58mm");
    EXPECT_EQ(count("printers"), 2); // nothing deleted
}

TEST_F(PrinterDownload, AClientTillLeavesThePrintersToItsServerTill)
{
    kbtest::wait(kbtest::prefs().setString("app_type", "client"));
    pull();
    // The check comes before any request is sent, so the log line is the only trace of the skipped
    // run.
    EXPECT_EQ(asked("get-printers"), 0);
    EXPECT_TRUE(kbtest::logged("[SYNC_PRINTER] get-printers skipped on a client till"));
}

TEST_F(PrinterDownload, FailuresAreLoggedAndLeaveTheTable)
{
    backend.setAnswer("get-printers", books::Answer::json(500, QJsonObject{{"msg", "boom"}}));
    pull();
    EXPECT_TRUE(kbtest::loggedContaining("[SYNC_PRINTER] get-printers ERROR 500: "));
    // The set-up emptied the table, so a count of 0 shows that the error answer was not stored as
    // a row.
    EXPECT_EQ(count("printers"), 0);
}

TEST_F(PrinterDownload, OneRunAtATimeAndAHangFreesTheFlagAfterTwentySeconds)
{
    // The answer is delayed far past the time limit, so the run can end only by timing out.
    backend.setAnswer("get-printers", printerList({printerRecord(1, "Late")}).after(60'000));
    SyncPrinters first;
    auto run = first.getPrinter();
    ASSERT_TRUE(kbtest::waitUntil([&] { return asked("get-printers") == 1; }));
    EXPECT_TRUE(SyncPrinters::downloading());
    // A separate object is used on purpose: the flag is shared between instances, so a second one
    // must also see that a download is under way.
    SyncPrinters second;
    kbtest::wait(second.getPrinter()); // returns at once, sends nothing
    EXPECT_EQ(asked("get-printers"), 1);
    // Moving the test clock triggers the time limit without a real wait. It must happen after the
    // request is out, which the waitUntil above guarantees.
    kbtest::clock().advance(std::chrono::seconds(20));
    kbtest::wait(std::move(run));
    EXPECT_FALSE(SyncPrinters::downloading());
    // No reply arrived, so the log shows "null" where a failed answer would show its status code,
    // such as 500.
    EXPECT_TRUE(kbtest::loggedContaining("[SYNC_PRINTER] get-printers ERROR null: timed out"));
}

} // namespace
