// The output paths and the senders: network jobs and their notices, the USB and Bluetooth
// channels, the check page and the drawer kick.
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/invoice_function.h"
#include "functions/printing/printer_link.h"
#include "functions/printing/printer_senders.h"
#include "functions/printing/test_printer_ticket.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "printing_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

using printfix::decoded;

// A connect that answers only after 6 s of the platform clock.
QCoro::Task<bool> slowConnect()
{
    // The wait runs on the platform clock, which the tests move by hand, so the six seconds cost
    // no real time.
    co_await platform::clock().sleep(std::chrono::seconds(6));
    co_return true;
}

class Paths : public printfix::Till {
protected:
    // The notice is compared word for word, so a change to the sender's text has to be made here
    // too.
    QString notReachable(int p) const
    {
        return QStringLiteral("Printer not reachable at 127.0.0.1:%1. Check it is powered on and "
                              "on the same network.")
            .arg(p);
    }
    static quint16 deadPort()
    {
        // Port 0 lets the system choose a free port. The server is destroyed on return, so the
        // number was valid a moment ago but nothing answers there any more.
        QTcpServer gone;
        EXPECT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        return gone.serverPort(); // closed again when it goes
    }
};

TEST_F(Paths, AJobArrivesWholeAndEndsWithCutAndPulse)
{
    const QByteArray page = TestPrinterTicket::testPage("80mm", std::nullopt);
    kbtest::wait(NetworkPrint::printTicketFunc(page, "127.0.0.1", port, &window));
    ASSERT_TRUE(waitForJobs(1));
    // The network path must pass the ticket on byte for byte, adding nothing before or after it.
    EXPECT_EQ(printer.connections().first(), page);
    EXPECT_TRUE(page.endsWith(printfix::kCutThenPulse));
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("[NETWORK_PRINT] 127.0.0.1:%1 connect=connected print=success").arg(port)));
    // A job that went well says nothing on screen; only the log line tells of it.
    EXPECT_EQ(toastText().toStdString(), QString(QString()).toStdString());
}

TEST_F(Paths, AnAddressOutsideLoopbackIsNeverDialled)
{
    kbtest::wait(NetworkPrint::printTicketFunc("x", "10.0.0.5", 9100, &window));
    // The user sees the same notice as for a printer that is switched off; only the log says that
    // the address was refused.
    EXPECT_EQ(toastText().toStdString(), "Printer not reachable at 10.0.0.5:9100. Check it is "
                                         "powered on and on the same network.");
    EXPECT_TRUE(kbtest::loggedContaining("[NETWORK_PRINT] connect FAILED 10.0.0.5:9100 -> refused"));
}

TEST_F(Paths, NothingListeningOrNoConnectWithinTheLimitSaysNotReachable)
{
    const quint16 dead = deadPort();
    kbtest::wait(NetworkPrint::printTicketFunc("x", "127.0.0.1", dead, &window));
    EXPECT_EQ(toastText().toStdString(), QString(notReachable(dead)).toStdString());

    // A connect that would take 6 s ends at the 5 s limit.
    PrinterLink::setConnector([](std::shared_ptr<QTcpSocket>, QString, quint16) -> QCoro::Task<bool> {
        return slowConnect();
    });
    auto job = NetworkPrint::printTicketFunc("x", "127.0.0.1", port, &window);
    // The job is not awaited yet, because it can only end once the clock moves. Running the events
    // first lets it start and set its time limit before the clock is advanced.
    kbtest::processEvents();
    kbtest::clock().advance(std::chrono::milliseconds(4900));
    // The notice for the dead port may still be showing from the first half, so this compares with
    // the text for this port and not with an empty toast.
    EXPECT_NE(toastText(), notReachable(port));
    // 4.9 s plus 0.2 s is 5.1 s: past the limit of 5 s, but still before the connect would answer
    // at 6 s.
    kbtest::clock().advance(std::chrono::milliseconds(200));
    kbtest::wait(std::move(job));
    EXPECT_EQ(toastText().toStdString(), QString(notReachable(port)).toStdString());
    // The clock now stands at 6.1 s, so the connector returns true after the job was given up. No
    // ticket may be sent on that late answer.
    kbtest::clock().advance(std::chrono::seconds(1)); // the late connect ends unheard
    EXPECT_TRUE(printer.connections().isEmpty());
}

TEST_F(Paths, APrinterThatResetsMidJobIsReported)
{
    // The connect succeeds and the reset comes after 32 KB, so this needs a notice of its own:
    // part of the job may already be on paper, and "not reachable" would be wrong.
    printer.setMode(escpos::EscPosPrinter::Mode::ResetAfter, 32 * 1024);
    const QByteArray big(16 * 1024 * 1024, 'x'); // more than the loopback buffers hold
    kbtest::wait(NetworkPrint::printTicketFunc(big, "127.0.0.1", port, &window));
    EXPECT_TRUE(toastText().startsWith("Printer accepted the job but reported ")) << toastText().toStdString();
    EXPECT_TRUE(kbtest::loggedContaining(
        QStringLiteral("[NETWORK_PRINT] 127.0.0.1:%1 connect=connected print=a time-out").arg(port)));
}

TEST_F(Paths, TheSendersNoticesFollowTheKind)
{
    const quint16 dead = deadPort();
    const QJsonValue none;
    // Both calls meet the same dead port. Only the kind differs: "test" reports a printer that was
    // not found, "ticket" one that is not connected.
    kbtest::wait(NetworkTest::getNetworkPrinters("80mm", "test", "127.0.0.1", dead, none, 0,
                                                 &window, QString()));
    EXPECT_TRUE(waitForToast("Printer not Found"));
    // A ticket takes its records as a list, and one empty record is enough here because nothing
    // gets printed.
    const QJsonArray receipt{QJsonObject{}};
    kbtest::wait(NetworkTest::getNetworkPrinters("80mm", "ticket", "127.0.0.1", dead, receipt, 0,
                                                 &window, QString()));
    EXPECT_TRUE(waitForToast("Printer Not Connected"));
}

TEST_F(Paths, TheDrawerKickIsTheFiveBytesAloneAndTheCheckPageMatchesItsGolden)
{
    printfix::defaultPrinter("network", "127.0.0.1", QString::number(port), "58mm");
    printfix::setFlag("isPrintEnabled", true);
    kbtest::wait(CommonFunctions::openCashDrawer(&window));
    ASSERT_TRUE(waitForJobs(1));
    // The whole job is compared, so any start-up, feed or cut bytes around the pulse would fail
    // here; opening the drawer must not move the paper.
    EXPECT_EQ(printer.connections().first(), printfix::kPulse);

    const QJsonValue none;
    kbtest::wait(NetworkTest::getNetworkPrinters("80mm", "test", "127.0.0.1", port, none, 0,
                                                 &window, QString()));
    // The count includes the drawer job above, so the check page is the second connection, at
    // index 1.
    ASSERT_TRUE(waitForJobs(2));
    const QByteArray page = printer.connections().at(1);
    // The default row says 58mm but the call asks for 80mm, and the page must follow the call.
    printfix::expectGolden("test_page_80mm", page);
    // No logo address is set: the page starts with the "Regular: " line.
    EXPECT_TRUE(decoded(page).startsWith("Regular: aA")) << decoded(page).toStdString();
    EXPECT_TRUE(page.contains(QByteArray("\x1D\x42\x01")));       // reverse
    EXPECT_TRUE(page.contains(QByteArray("\x1B\x74\x10")));       // CP1252
    // The literal is split after \xE5 and \xF8 because the "b" and "d" that follow are hex digits
    // and would be read into the escapes.
    EXPECT_TRUE(page.contains(QByteArray("bl\xE5" "b\xE6rgr\xF8" "d")));
    EXPECT_TRUE(decoded(page).contains("[UPC-A 12345678904]"));
}

TEST_F(Paths, UsbIdsMustReadAsDecimalAndAChannelThatSaysNoIsNotConnected)
{
    MemoryUsbPrinter& usb = kbtest::usbPrinter();
    printfix::defaultPrinter("usb", "04b8", "", "80mm", "3605");
    QJsonObject record{{"data", QJsonObject{}}};
    kbtest::wait(USBPrint::usbPrint("80mm", 0, record, QString(), 0, QString(), &window));
    // "04b8" is not a decimal number, so the job ends before the channel is asked to connect, with
    // a different notice from a refused connection.
    EXPECT_EQ(toastText().toStdString(), QString(QStringLiteral("No USB Printer Found")).toStdString());
    EXPECT_TRUE(usb.jobs.isEmpty());

    printfix::exec("UPDATE printers SET address = '1208'");
    // The ids are readable from here on, so what fails now is the connection itself.
    usb.connectAnswer = false; // no native side
    kbtest::wait(USBPrint::usbPrint("80mm", 0, record, QString(), 0, QString(), &window));
    EXPECT_EQ(toastText().toStdString(), QString(QStringLiteral("Printer Not Connected")).toStdString());

    usb.connectAnswer = true;
    kbtest::wait(USBPrint::usbPrint("80mm", 0, record, QString(), 0, QString(), &window));
    ASSERT_EQ(usb.jobs.size(), 1);
    EXPECT_EQ(usb.jobs.first().vendorId, 1208);
    EXPECT_EQ(usb.jobs.first().productId, 3605);
    EXPECT_TRUE(kbtest::logged("[USBPrint] Sending to VID:1208 PID:3605"));

    // The device picked on screen wins over the default row.
    const QJsonObject picked{{"address", "1155"}, {"path", "22304"}};
    kbtest::wait(USBTest::testUsbPrinter("80mm", "test", picked, 0, &window, QString()));
    ASSERT_EQ(usb.jobs.size(), 2);
    // The stored row still holds 1208, so 1155 can only have come from the picked device.
    EXPECT_EQ(usb.jobs.last().vendorId, 1155);
    kbtest::wait(USBTest::testUsbPrinterCashDrawer("80mm", &window));
    ASSERT_EQ(usb.jobs.size(), 3);
    // The drawer job over USB is the pulse alone, as on the network.
    EXPECT_EQ(usb.jobs.last().bytes, printfix::kPulse);
}

TEST_F(Paths, BluetoothGoesOnlyToTheRowsOwnDevice)
{
    MemoryBluetoothPrinter& bt = kbtest::bluetoothPrinter();
    bt.bonded = {{QStringLiteral("Kitchen"), QStringLiteral("AA:02")},
                 {QStringLiteral("Counter"), QStringLiteral("AA:01")}};
    // Another bonded printer holds the connection at the start, so writing to whatever is
    // connected would open the wrong drawer.
    bt.connected = QStringLiteral("AA:02");
    // The empty answer comes back before anything is written; the work goes on in the background,
    // which is why the test waits for the write.
    EXPECT_EQ(BlueToothPrint::getPrinterCashDrawer("80mm", "AA:01"), QString());
    ASSERT_TRUE(kbtest::waitUntil([&] { return !bt.writes.isEmpty(); }));
    // Another round of events gives an unwanted second write the chance to show before the writes
    // are counted.
    kbtest::processEvents();
    ASSERT_EQ(bt.writes.size(), 1);
    EXPECT_EQ(bt.writes.first().address, QStringLiteral("AA:01"));
    EXPECT_EQ(bt.writes.first().bytes, printfix::kPulse);
    // The order matters: the other device is let go first and only then is the row's own device
    // connected.
    EXPECT_EQ(bt.calls, QStringList({"disconnect", "connect AA:01"}));
}

} // namespace
