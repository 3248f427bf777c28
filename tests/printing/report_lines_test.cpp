#include "printing_fixture.h"

#include "functions/printing/printer_link.h"
#include "functions/printing/report_printer.h"

#include <QTcpSocket>

using namespace printfix;

namespace {

class ReportLines : public Till {
protected:
    // A line is its text and two flags that ask for emphasis and centring. The result tells
    // whether the whole job was handed over.
    static bool print(const QList<ReportLine>& lines)
    {
        return kbtest::wait(report_printer::printReportLines(lines));
    }
};

TEST_F(ReportLines, WithoutALiveDefaultPrinterNothingPrints)
{
    EXPECT_FALSE(print({{"SALES TRANSACTIONS", true, true}}));
    defaultPrinter("network", "127.0.0.1", QString::number(port));
    // The row stays in the table and is only marked as deleted, which must count the same as
    // having no printer.
    exec("UPDATE printers SET is_deleted = 1");
    EXPECT_FALSE(kbtest::wait(report_printer::defaultReportPrinter()).has_value());
    EXPECT_FALSE(print({{"SALES TRANSACTIONS", true, true}}));
    EXPECT_EQ(printer.connections().size(), 0);
}

TEST_F(ReportLines, AnEmptyListPrintsTheFeedsAndTheCut)
{
    defaultPrinter("network", "127.0.0.1", QString::number(port));
    EXPECT_TRUE(print({}));
    ASSERT_TRUE(waitForJobs(1));
    // The expected bytes are ESC d 2, five line feeds and GS V 0, the cut. The literal is split
    // after \x1B because "d" is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(printer.connections().first(), QByteArray("\x1B" "d\x02", 3) + QByteArray("\n\n\n\n\n\x1D\x56\x30", 8));
}

TEST_F(ReportLines, LinesAreMadePrintableAndKeepTheirEmphasis)
{
    defaultPrinter("network", "127.0.0.1", QString::number(port), "58mm");
    // The long dash and the ellipsis are replaced by plain characters, é becomes the single byte
    // E9, and a letter without a byte in the code page becomes a question mark.
    EXPECT_TRUE(print({{QStringLiteral("Total — 2 sales …"), true, true}, {QStringLiteral("Café 東"), false, false}}));
    ASSERT_TRUE(waitForJobs(1));
    const QByteArray bytes = printer.connections().first();
    EXPECT_TRUE(bytes.contains("Total - 2 sales ...")) << decoded(bytes).toStdString();
    EXPECT_TRUE(bytes.contains("Caf\xE9 ?")) << decoded(bytes).toStdString();
    EXPECT_TRUE(bytes.contains(QByteArray("\x1B\x45\x01", 3))); // bold on
    EXPECT_TRUE(bytes.contains(QByteArray("\x1B\x61\x31", 3))); // centred
}

TEST_F(ReportLines, AnEmptyPortPrintsTo9100AndAFailedSendIsFalse)
{
    kbtest::useSystemClock();
    QStringList dialled;
    // This connector only notes the address and refuses, so no real socket is opened. One dial
    // covers both checks: the empty port becomes 9100, and the refusal comes back as false.
    PrinterLink::setConnector([&dialled](std::shared_ptr<QTcpSocket>, QString host, quint16 p) -> QCoro::Task<bool> {
        dialled << host + ':' + QString::number(p);
        co_return false;
    });
    defaultPrinter("network", "127.0.0.1", QString());
    EXPECT_FALSE(print({{"x", false, false}}));
    EXPECT_EQ(dialled, QStringList{"127.0.0.1:9100"});
}

TEST_F(ReportLines, AWriteThatFailsAfterTheConnectIsFalse)
{
    kbtest::useSystemClock();
    // The printer resets after 32 KB of a job of about 16 MB, so the failure falls in the middle
    // of the write, when the connect has already succeeded.
    printer.setMode(escpos::EscPosPrinter::Mode::ResetAfter, 32 * 1024);
    defaultPrinter("network", "127.0.0.1", QString::number(port));
    QList<ReportLine> lines;
    const QString wide(4000, QLatin1Char('x'));
    for (int i = 0; i < 4000; ++i) {
        lines.append({wide, false, false}); // some 16 MB, more than the loopback buffers hold
    }
    EXPECT_FALSE(print(lines));
}

TEST_F(ReportLines, BluetoothTakesSizeAndAlignmentCodesAndNeedsAConnectedPrinter)
{
    defaultPrinter("bluetooth", "AA:BB", QString());
    MemoryBluetoothPrinter& bt = kbtest::bluetoothPrinter();
    EXPECT_FALSE(print({{"Title", true, true}}));
    // Without a connected device the job is refused before a single call; printing a report does
    // not open the connection itself.
    EXPECT_TRUE(bt.calls.isEmpty());
    bt.connected = "AA:BB";
    EXPECT_TRUE(print({{QStringLiteral("Title — today"), true, true}, {"row", false, false}}));
    EXPECT_TRUE(bt.calls.contains("custom Title - today 1 1 ")) << bt.calls.join(" | ").toStdString();
    EXPECT_TRUE(bt.calls.contains("custom row 0 0 "));
    EXPECT_EQ(bt.calls.last(), "cut");
}

TEST_F(ReportLines, AUsbRowNeedsNumericIds)
{
    // The address is the vendor id and must read as decimal, so "04b8" is refused although 1208 is
    // the same number: 4 x 256 + 11 x 16 + 8.
    defaultPrinter("usb", "04b8", QString(), "80mm", "514");
    EXPECT_FALSE(print({{"x", false, false}}));
    EXPECT_TRUE(kbtest::usbPrinter().jobs.isEmpty());
    exec("UPDATE printers SET address = '1208'");
    EXPECT_TRUE(print({{"x", false, false}}));
    ASSERT_EQ(kbtest::usbPrinter().jobs.size(), 1);
    EXPECT_EQ(kbtest::usbPrinter().jobs.first().productId, 514);
}

} // namespace
