#include "printer_setup_fixture.h"

#include "books_backend/books_backend.h"
#include "functions/sync_printers.h"
#include "helpers/secure_auth_helper.h"
#include "services/books_server.h"

#include <QJsonObject>

using namespace setupfix;

namespace {

const QString kCredential = QStringLiteral("Bearer t1");

class Upload : public PrinterSetupTest {
protected:
    // The server is started before its address is stored as the base URL. The same credential is
    // registered with the server for business 1 and saved as the till's token, so the two must
    // stay equal for requests to be accepted.
    void SetUp() override
    {
        PrinterSetupTest::SetUp();
        kbtest::useSystemClock();
        backend = std::make_unique<books::BooksBackend>();
        ASSERT_NE(backend->start(), 0);
        backend->addCredential(kCredential, {1});
        kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, backend->baseUrl()));
        ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(kCredential)));
    }
    void TearDown() override { backend.reset(); }

    // Runs one pass to its end. Tests count on this: what happens in the second or third call is
    // part of what they check.
    void upload() { kbtest::wait(SyncPrinters().sendPrinter()); }
    // Picks requests by their path, which covers both store-printer and update-printer and leaves
    // out other traffic.
    QList<books::Exchange> printerRequests() const
    {
        QList<books::Exchange> out;
        for (const books::Exchange& e : backend->exchanges()) {
            if (e.path.contains("printer")) {
                out << e;
            }
        }
        return out;
    }

    std::unique_ptr<books::BooksBackend> backend;
};

TEST_F(Upload, NothingMarkedAndAPrinterAddedThenDeletedSendNothing)
{
    addPrinter({1, "Front"});
    upload();
    EXPECT_TRUE(printerRequests().isEmpty());
    // Has no id, is deleted and is marked. The server never heard of it, so there is nothing to
    // tell, yet its mark must be cleared or it would wait forever.
    addPrinter({QVariant(), "Brief", "network", "127.0.0.4", 9100, "80mm", 0, 1, 1});
    upload();
    EXPECT_TRUE(printerRequests().isEmpty());
    EXPECT_EQ(printerNamed("Brief").value("is_offline").toInt(), 0);
}

TEST_F(Upload, ANewPrinterIsStoredAndItsIdReachesItsRowAndStations)
{
    // An id of 0 counts as new, just as NULL does in the tests below. The port is NULL and no
    // profile is given, which the body checks further down rely on.
    addPrinter({0, "Bar", "network", "127.0.0.4", QVariant(), "80mm", 0, 0, 1});
    // Its twin of another type waits too, and keeps waiting for its own upload.
    exec("INSERT INTO kots (id, name, printer_id, printer_name, is_deleted) VALUES (1, 'Drinks', NULL, 'Bar', 0)");
    upload();
    ASSERT_EQ(backend->storedPrinters().size(), 1);
    const QJsonObject body = backend->storedPrinters().first();
    EXPECT_EQ(body.value("printer_id").toInt(), 0);
    EXPECT_EQ(body.value("name").toString(), "Bar");
    // Stands in for the NULL profile; likewise the NULL port is sent as 0.
    EXPECT_EQ(body.value("capability_profile").toString(), "default");
    EXPECT_EQ(body.value("port").toInt(), 0);
    EXPECT_EQ(body.value("created_by").toString(), "owner@demo.test");
    EXPECT_EQ(body.value("is_deleted").toInt(), 0);
    const books::Exchange sent = printerRequests().first();
    EXPECT_EQ(sent.header("Content-Type").value_or(""), "Application/json");
    EXPECT_FALSE(sent.header("Idempotency-Key").value_or("").isEmpty());
    // Compares the raw bytes, because the order of the fields is part of the check and a parsed
    // QJsonObject no longer shows it.
    EXPECT_TRUE(sent.body.startsWith("{\"printer_id\":0,\"name\":\"Bar\",\"business_id\":1,\"location_id\":2,"))
        << sent.body.toStdString();
    const DbRow row = printerNamed("Bar");
    EXPECT_EQ(row.value("id").toInt(), 101);
    EXPECT_EQ(row.value("is_offline").toInt(), 0);
    EXPECT_TRUE(row.value("upload_key").isNull());
    // The station knew its printer by the name 'Bar' alone; the new id is filled in there too.
    EXPECT_EQ(rows("SELECT printer_id FROM kots WHERE id = 1").first().value("printer_id").toInt(), 101);
    upload();
    // Still one request after two passes, as the cleared mark keeps the row out of the second.
    EXPECT_EQ(printerRequests().size(), 1);
}

TEST_F(Upload, KnownAndDeletedPrintersGoAsUpdatesWithTheirFields)
{
    // A deletion is sent as an update with is_deleted 1. Afterwards the row stays in the table as
    // deleted, with its mark cleared.
    addPrinter({42, "Old", "network", "127.0.0.2", 9100, "80mm", 0, 1, 1});
    // A USB printer has no address here. Its path "514" is what must arrive as ip_address.
    addPrinter({43, "Desk", "usb", "", QVariant(), "58mm", 0, 0, 1, "514"});
    upload();
    const QList<std::pair<int, QJsonObject>> updates = backend->updatedPrinters();
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates.at(0).first, 42);
    EXPECT_EQ(updates.at(0).second.value("is_deleted").toInt(), 1);
    EXPECT_EQ(updates.at(0).second.value("printer_id").toInt(), 42);
    EXPECT_EQ(updates.at(1).first, 43);
    EXPECT_EQ(updates.at(1).second.value("ip_address").toString(), "514");
    EXPECT_EQ(printerNamed("Old").value("is_offline").toInt(), 0);
    EXPECT_EQ(printerNamed("Old").value("is_deleted").toInt(), 1);
    EXPECT_EQ(printerNamed("Desk").value("is_offline").toInt(), 0);
}

TEST_F(Upload, FailuresAndEmptyAnswersLeaveTheRowMarked)
{
    addPrinter({QVariant(), "Bar", "network", "127.0.0.4", 9100, "80mm", 0, 0, 1});
    // The scripted answers are used up in order: pass one gets the 500, pass two a 200 with an
    // empty body. From pass three on the server answers by itself, so that pass stores the
    // printer.
    backend->script("store-printer", {books::Answer::json(500, QJsonObject{{"msg", "down"}}),
                                      books::Answer::text(200, QByteArray(), "application/json")});
    // Drops earlier messages, so the line looked for below can come only from this pass.
    kbtest::clearLogs();
    upload();
    EXPECT_TRUE(kbtest::loggedContaining("[SYNC_PRINTER] store-printer ERROR 500: "));
    upload();
    EXPECT_EQ(printerNamed("Bar").value("is_offline").toInt(), 1);
    // A 200 without a body carries no id, so it must count as a failure just like the 500.
    EXPECT_TRUE(printerNamed("Bar").value("id").isNull());
    // A retried key may be answered with an older copy, so the row goes once more as an update.
    upload();
    EXPECT_EQ(backend->storedPrinters().size(), 1);
    EXPECT_EQ(printerNamed("Bar").value("id").toInt(), 101);
    upload();
    // The fourth pass finds the row with id 101 and still marked, so it goes out as an update, and
    // then the mark is cleared.
    EXPECT_EQ(backend->updatedPrinters().size(), 1);
    EXPECT_EQ(printerNamed("Bar").value("is_offline").toInt(), 0);
}

TEST_F(Upload, AnAnswerDroppedBeforeItsFirstByteIsTakenFromTheRepeatedRequest)
{
    addPrinter({QVariant(), "Bar", "network", "127.0.0.4", 9100, "80mm", 0, 0, 1});
    backend->loseStorePrinterAnswers(1, -1);
    upload();
    // However the transport repeats the request, the key makes it one printer.
    EXPECT_EQ(backend->storedPrinters().size(), 1);
    const int sent = static_cast<int>(backend->exchanges("store-printer").size());
    EXPECT_GE(sent, 1);
    // Two more passes let the row settle whether or not the first one already got its answer.
    // Neither may create a second printer.
    upload();
    upload();
    EXPECT_EQ(backend->storedPrinters().size(), 1);
    EXPECT_EQ(printerNamed("Bar").value("id").toInt(), 101);
}

TEST_F(Upload, AnEditDuringTheRequestStaysMarked)
{
    addPrinter({7, "Front", "network", "127.0.0.1", 9100, "80mm", 0, 0, 1});
    // Holds the answer back long enough for the edit below to fall between request and answer.
    backend->script("update-printer/7", {books::Answer::json(200, QJsonObject{{"success", true}}).after(400)});
    QCoro::Task<void> running = SyncPrinters().sendPrinter();
    // Waits until the request has reached the server. An edit made earlier could still be part of
    // what is sent, and the test would prove nothing.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !backend->exchanges("update-printer/7").isEmpty(); }));
    // Leaves is_offline untouched at 1, so finding 1 afterwards shows that the late answer did not
    // clear the mark of a row changed since it was sent.
    exec("UPDATE printers SET name = 'Front Desk', updated_at = '2026-01-01 10:05:00.000' WHERE id = 7");
    kbtest::wait(std::move(running));
    EXPECT_EQ(printerNamed("Front Desk").value("is_offline").toInt(), 1);
    upload();
    // The second pass sends the edited row, and now nothing changes in between, so the mark goes.
    ASSERT_EQ(backend->exchanges("update-printer/7").size(), 2);
    EXPECT_EQ(printerNamed("Front Desk").value("is_offline").toInt(), 0);
}

TEST_F(Upload, ALostAnswerRetriedLeavesOnePrinterAndTheEditGoesAsAnUpdate)
{
    addPrinter({QVariant(), "Bar", "network", "127.0.0.4", 9100, "80mm", 0, 0, 1});
    backend->loseStorePrinterAnswers(1, 0);
    upload();
    const DbRow waiting = printerNamed("Bar");
    EXPECT_EQ(waiting.value("is_offline").toInt(), 1);
    // The key stays in the row while the outcome is unknown. Repeating it lets the server
    // recognise the printer it has already stored.
    EXPECT_FALSE(waiting.value("upload_key").toString().isEmpty());
    // Edited while the answer was lost.
    exec("UPDATE printers SET name = 'Bar 2', updated_at = '2026-01-01 11:00:00.000' WHERE name = 'Bar'");
    upload();
    // The row has no id yet, so the edited printer goes to store-printer again. Two requests still
    // make one stored printer.
    EXPECT_EQ(backend->exchanges("store-printer").size(), 2);
    EXPECT_EQ(backend->storedPrinters().size(), 1);
    const DbRow stored = printerNamed("Bar 2");
    EXPECT_EQ(stored.value("id").toInt(), 101);
    // The row now has its id but keeps its mark, because the server may hold the printer as first
    // sent, under 'Bar'. The next pass carries 'Bar 2' as an update.
    EXPECT_EQ(stored.value("is_offline").toInt(), 1);
    upload();
    ASSERT_EQ(backend->updatedPrinters().size(), 1);
    EXPECT_EQ(backend->updatedPrinters().first().second.value("name").toString(), "Bar 2");
    EXPECT_EQ(printerNamed("Bar 2").value("is_offline").toInt(), 0);
    EXPECT_EQ(backend->storedPrinters().size(), 1);
}

} // namespace
