// The receipts of the payment screens against the books stand-in and the ESC/POS printer
// stand-in: copies per tender, the added cash payment, the split screen's differences, the
// failures of the receipt record, the warranty slip, the held-order bill, the declined slip and
// the local receipt.

#include "tender_fixture.h"

#include "printer_jobs.h"
#include "Local_db/local_db.h"
#include "functions/printing/receipt_steps.h"
#include "functions/printing/warranty_function.h"
#include "platform/memory_platform.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using tendertest::TenderTest;

// The ESC/POS drawer pulse, ESC p with its parameter bytes. Tests search a connection's raw bytes
// for it to show that a slip leaves the cash drawer shut.
const QByteArray kPulse("\x1B\x70\x30\x33\x30", 5);

class TenderReceipts : public TenderTest {
protected:
    // Switches printing on and adds a warranty, but no printer row. Tests that print call
    // printerRow, and the one about a missing default printer depends on there being none.
    void SetUp() override
    {
        TenderTest::SetUp();
        // Port 0 lets the system pick a free port. printerRow later writes the port returned here
        // into the printer's row.
        port = printer.start(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        kbtest::wait(kbtest::prefs().setBool("isPrintEnabled", true));
        run("INSERT INTO warranty (id, business_id, name, description, duration, duration_type) "
            "VALUES (7, 1, 'One Year', 'Parts and labour', '1', 'years')");
    }

    // Adds the default printer under the fixed id 1, so a test calls it once. For bluetooth the
    // address is the device's own and replaces the local host.
    void printerRow(const QString& type, const QString& address = QStringLiteral("127.0.0.1"),
                    const QString& profile = QStringLiteral("ESC-POS"))
    {
        const auto r = kbtest::wait(engine.insertToDB(
            "INSERT INTO printers (id, business_id, name, connection_type, capability_profile, "
            "char_per_line, address, port, is_default) VALUES (1, 1, 'Front', ?, ?, '80mm', ?, ?, 1)",
            {type, profile, address, QString::number(port)}));
        // ASSERT leaves only this helper, not the test that called it, so the printer's message is
        // added to the failure here.
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
    }

    // Two cart lines under the same warranty.
    void warrantiedCart()
    {
        // Covers the forms a warranty id takes: 7 as a number, "7" as text, 99 without a row in
        // the warranty table, and null for none.
        kbtest::wait(kbtest::prefs().setString(
            "products", R"([{"product_sr_no":1,"warranty_id":7},{"product_sr_no":2,"warranty_id":"7"},)"
                        R"({"product_sr_no":3,"warranty_id":99},{"product_sr_no":4,"warranty_id":null}])"));
    }

    // Bundles what a screen hands to the receipt steps. The split form adds its label and turns
    // off the added cash payment, the kitchen tickets and the warranty slip on local receipts. The
    // callbacks capture the fixture, so a flow has to end before the test does.
    receipt_steps::Finish finish(bool split = false)
    {
        receipt_steps::Finish f;
        f.context = &window;
        if (split) {
            f.label = QStringLiteral("SPLIT");
            f.addCashPayment = false;
            f.kitchenTickets = false;
            f.warrantyOnLocal = false;
        }
        f.waiterDone = [this] { ++waiterCleared; };
        f.reset = [this] { ++resets; };
        return f;
    }

    // The count runs from the start of the test, not from the last call. After two jobs and one
    // more print, a test asks for three.
    QStringList jobs(int count) { return kbtest::printedJobs(printer, count); }

    void online(const QString& id, bool split = false)
    {
        kbtest::wait(receipt_steps::onlineReceipt(finish(split), "1", "3", id));
    }

    escpos::EscPosPrinter printer;
    quint16 port = 0;
    int waiterCleared = 0;
    int resets = 0;
};

// The record 9001 has a card and a cash payment. Each copy shows its own tender: the card details
// are missing from the cash copy and the change is missing from the card copy.
TEST_F(TenderReceipts, CardCashAndChangePrintTwoCopiesInOrderThenTheWarrantySlipAndTheReset)
{
    printerRow("network");
    warrantiedCart();
    online("9001");
    const QStringList printed = jobs(3);
    ASSERT_EQ(printed.size(), 3);
    EXPECT_TRUE(printed[0].contains("Card Type:"));
    EXPECT_FALSE(printed[0].contains("Change Return:"));
    EXPECT_TRUE(printed[1].contains("Change Return:"));
    EXPECT_FALSE(printed[1].contains("Card Type:"));
    // One warranty on two lines gives one slip block; the line without a row is passed over.
    EXPECT_TRUE(printed[2].contains(WarrantyFunction::kHeading));
    EXPECT_EQ(printed[2].count("One Year"), 1);
    // The slip is the third job and so the third connection. It must carry no drawer pulse.
    EXPECT_FALSE(printer.connections().at(2).contains(kPulse));
    // The end callbacks run once for the whole receipt, not once per copy.
    EXPECT_EQ(waiterCleared, 1);
    EXPECT_EQ(resets, 1);
}

TEST_F(TenderReceipts, NPaymentsGiveNJobsEachAfterThePrevious)
{
    printerRow("network");
    QJsonArray payments;
    // The payments differ only in the masked card number, which therefore identifies the copy and
    // proves the order.
    for (const char* no : {"XXXX1111", "XXXX2222", "XXXX3333"}) {
        payments.append(QJsonObject{{"method", "card"}, {"amount", "$ 5.00"}, {"credit_card_no", no},
                                    {"credit_card_type", "VISA"}, {"payment_response_id", "R"}});
    }
    backend->setAnswer("invoice-flutter",
                       books::Answer::json(200, QJsonObject{{"data", QJsonObject{{"invoice_no", "INV-3"},
                                                                                 {"total", "$ 15.00"},
                                                                                 {"payments", payments}}}}));
    online("77");
    const QStringList printed = jobs(3);
    ASSERT_EQ(printed.size(), 3);
    EXPECT_TRUE(printed[0].contains("XXXX1111"));
    EXPECT_TRUE(printed[1].contains("XXXX2222"));
    EXPECT_TRUE(printed[2].contains("XXXX3333"));
}

// The record 9002 comes without payments. The tender screen's flow adds a cash payment so that a
// copy still prints, while the split flow has addCashPayment off and prints none.
TEST_F(TenderReceipts, AReceiptWithoutTendersGetsTheCashPaymentOnTheTenderScreenAndNoneOnTheSplit)
{
    printerRow("network");
    warrantiedCart();
    online("9002");
    QStringList printed = jobs(2);
    ASSERT_EQ(printed.size(), 2);
    // The added payment pays the whole total.
    const QStringList rows = printed[0].split('\n');
    // Looks for the amount within the "Total Paid:" row, since 21.00 elsewhere on the receipt
    // would prove nothing.
    const auto paid = std::find_if(rows.begin(), rows.end(), [](const QString& r) { return r.contains("Total Paid:"); });
    ASSERT_NE(paid, rows.end());
    EXPECT_TRUE(paid->contains("21.00")) << paid->toStdString();
    EXPECT_TRUE(printed[1].contains(WarrantyFunction::kHeading));

    // The split screen: no copy, and still the warranty slip and the reset.
    online("9002", true);
    // Two jobs remain from the first run, so a total of three means the split run printed only its
    // warranty slip.
    printed = jobs(3);
    ASSERT_EQ(printed.size(), 3);
    EXPECT_TRUE(printed[2].contains(WarrantyFunction::kHeading));
    EXPECT_EQ(resets, 2);
}

// The cart has no warranties here, so the two jobs are the two tender copies and both must carry
// the label.
TEST_F(TenderReceipts, TheSplitLabelHeadsEveryOnlineCopy)
{
    printerRow("network");
    online("9001", true);
    const QStringList printed = jobs(2);
    ASSERT_EQ(printed.size(), 2);
    for (const QString& job : printed) {
        EXPECT_TRUE(job.contains("SPLIT"));
    }
}

// isPrintEnabled governs the receipt copies but not the warranty slip, which is still expected as
// the only job.
TEST_F(TenderReceipts, PrintingOffLeavesTheWarrantySlipAndTheReset)
{
    printerRow("network");
    warrantiedCart();
    kbtest::wait(kbtest::prefs().setBool("isPrintEnabled", false));
    online("9001");
    const QStringList printed = jobs(1);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains(WarrantyFunction::kHeading));
    EXPECT_EQ(resets, 1);
}

// The missing printer ends the printing, not the order: both callbacks still run, so the register
// doesn't stay on a finished sale.
TEST_F(TenderReceipts, NoDefaultPrinterSaysSoAndResets)
{
    warrantiedCart();
    online("9001");
    EXPECT_TRUE(toastShows(receipt_steps::kNoDefaultPrinter));
    EXPECT_EQ(waiterCleared, 1);
    EXPECT_EQ(resets, 1);
    // Lets pending events run first, so that a late connection would be seen before the list is
    // checked.
    kbtest::processEvents();
    EXPECT_TRUE(printer.connections().isEmpty());
}

// A failed record costs the receipt copies only. Each round must still show the message, print the
// warranty slip and reset, because the sale itself is already recorded.
TEST_F(TenderReceipts, AReceiptRecordThatCannotBeHadSaysTheOrderIsSavedAndTheOrderStillEnds)
{
    printerRow("network");
    warrantiedCart();
    int slips = 0;
    // No `data`, an answer that is not JSON, an answer later than 30 s.
    for (const char* id : {"9007", "9008", "9009"}) {
        SCOPED_TRACE(id);
        auto task = receipt_steps::onlineReceipt(finish(), "1", "3", QString::fromLatin1(id));
        ASSERT_TRUE(drive(task, 80));
        EXPECT_TRUE(toastShows(receipt_steps::kFailed));
        // Raised before the jobs are read: round n expects n slips and n resets in total.
        ++slips;
        const QStringList printed = jobs(slips);
        ASSERT_EQ(printed.size(), slips) << "only the warranty slip prints";
        EXPECT_TRUE(printed.last().contains(WarrantyFunction::kHeading));
        EXPECT_EQ(resets, slips);
    }
}

// The same record gives two copies in a finished sale. For a held order only the first prints,
// with no warranty slip despite the warrantied cart, and no reset because the order is still open.
// The return value tells the caller whether the record was read.
TEST_F(TenderReceipts, TheHeldOrderPrintsCopyZeroOnlyAndNothingElse)
{
    printerRow("network");
    warrantiedCart();
    EXPECT_TRUE(kbtest::wait(receipt_steps::heldReceipt(&window, "1", "3", "9001")));
    const QStringList printed = jobs(1);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains("Card Type:"));
    EXPECT_EQ(resets, 0);
    EXPECT_FALSE(kbtest::wait(receipt_steps::heldReceipt(&window, "1", "3", "9008")));
    EXPECT_TRUE(toastShows(receipt_steps::kFailed));
}

// The device is chosen by the address in the default printer's row. "Bar" comes first in the
// paired list, so taking the first device would print in the wrong place.
TEST_F(TenderReceipts, TwoPairedDevicesPrintEachCopyOnceOnTheDefaultRowsDevice)
{
    printerRow("bluetooth", "AA:02");
    MemoryBluetoothPrinter& bt = kbtest::bluetoothPrinter();
    bt.bonded = {{QStringLiteral("Bar"), QStringLiteral("AA:01")},
                 {QStringLiteral("Counter"), QStringLiteral("AA:02")}};
    online("9002");
    ASSERT_TRUE(kbtest::waitUntil([&] { return bt.writes.size() >= 1; }));
    // Gives a second write the chance to arrive before exactly one is required.
    kbtest::processEvents();
    ASSERT_EQ(bt.writes.size(), 1);
    EXPECT_EQ(bt.writes.first().address, QStringLiteral("AA:02"));
    EXPECT_FALSE(bt.calls.contains(QStringLiteral("connect AA:01")));
    EXPECT_EQ(resets, 1);
}

// "Back" is another location of the same business with a lower id than the till's 3. Its absence
// shows that the slip goes by the till's location instead of taking the first row.
TEST_F(TenderReceipts, TheDeclinedSlipShowsTheTillsLocationAndOpensNoDrawer)
{
    printerRow("network");
    run("INSERT INTO business_locations (id, business_id, name, deleted_at) VALUES (2, 1, 'Back', NULL)");
    run("INSERT INTO invoice_layouts (id, business_id, footer_text) VALUES (5, 1, 'Thank you')");
    kbtest::wait(receipt_steps::declinedSlip(&window));
    const QStringList printed = jobs(1);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains("TRANSACTION DECLINED")) << printed[0].toStdString();
    EXPECT_TRUE(printed[0].contains("Front"));
    EXPECT_FALSE(printed[0].contains("Back"));
    EXPECT_FALSE(printer.connections().first().contains(kPulse));
}

// First checks the record that localRecord builds from the database, then the printed receipt.
// Both look the sale up by its token, and an unknown token must give the failure message.
TEST_F(TenderReceipts, TheLocalReceiptIsBuiltFromTheTillsOwnRowsAndAMissingSaleSaysSo)
{
    printerRow("network");
    run("INSERT INTO business_locations (id, business_id, name, deleted_at) VALUES (2, 1, 'Back', NULL)");
    run("INSERT INTO contacts (id, business_id, name, deleted_at) VALUES (1, 1, 'Walk-In Customer', NULL)");
    run("INSERT INTO local_invoice_json (invoice_token_no, subtotal, sell_json) VALUES ('T-1', '11.50', "
        "'{\"sells\":[{\"products\":[],\"res_table_id\":null}]}')");
    kbtest::wait(kbtest::prefs().setString("customer_id", ""));
    LocalDB db;
    const std::optional<QJsonArray> record = kbtest::wait(receipt_steps::localRecord(db, 1, 3, "", "T-1"));
    ASSERT_TRUE(record.has_value());
    const QJsonObject entry = record->first().toObject();
    EXPECT_EQ(entry.value("header").toObject().value("name").toString(), "Front");
    EXPECT_EQ(entry.value("customerDetails").toArray().first().toObject().value("name").toString(),
              "Walk-In Customer");
    EXPECT_EQ(entry.value("invoiceTax").toArray(), QJsonArray());
    // Without the till's location the business's first live one heads it.
    const std::optional<QJsonArray> noLocation = kbtest::wait(receipt_steps::localRecord(db, 1, 0, "", "T-1"));
    ASSERT_TRUE(noLocation.has_value());
    EXPECT_EQ(noLocation->first().toObject().value("header").toObject().value("name").toString(), "Back");

    kbtest::wait(receipt_steps::localReceipt(finish(), "T-1"));
    QStringList printed = jobs(1);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains("Walk-In Customer"));
    EXPECT_EQ(resets, 1);

    // The missing sale still ends the order. Both counters go from 1 to 2, and nothing is left
    // waiting for a print.
    kbtest::wait(receipt_steps::localReceipt(finish(), "NO-SUCH"));
    EXPECT_TRUE(toastShows(receipt_steps::kFailed));
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(waiterCleared, 2);
}

// Runs the step through PayTab itself instead of the test's own callbacks, so the real register
// reset is what gets counted.
TEST_F(TenderReceipts, TheTenderScreensReceiptStepEndsWithTheRegisterReset)
{
    printerRow("network");
    PayTab* t = open();
    // The counter belongs to the program rather than to this test, so only the difference from
    // here on means anything.
    const int before = CommonFunctions::refreshesFinished();
    auto task = t->startPrint("1", "3", "9001");
    ASSERT_TRUE(drive(task));
    EXPECT_EQ(jobs(2).size(), 2);
    EXPECT_TRUE(kbtest::waitUntil([&] { return CommonFunctions::refreshesFinished() == before + 1; }));
}

} // namespace
