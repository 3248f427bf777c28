// The cash-out slip: its layout on each paper, the location it names and the USB send.

#include "functions/printing/cash_out_print.h"
#include "printing_fixture.h"

#include <QJsonObject>

namespace {

class CashOutSlipTest : public printfix::Till {
protected:
    void SetUp() override
    {
        // Must run first: it prepares the database and preferences that the lines below add to.
        Till::SetUp();
        // Two locations for business 1 and one for business 2, so a test can tell "the first of
        // this business" from "any location with that id".
        printfix::exec(QStringLiteral("INSERT INTO business_locations (id, business_id, name) VALUES "
                                      "(3, 1, 'Warehouse'), (7, 1, 'Harbour Front'), "
                                      "(9, 2, 'Elsewhere')"));
        // Fixes the date and time printed on the slip, without which the golden files could not
        // match. The 40 seconds show that the slip prints 09:05 and does not round up.
        kbtest::clock().setWallTime(QDateTime(QDate(2025, 3, 3), QTime(9, 5, 40)));
    }
    const QJsonObject slip{{"amount", "12.5"}, {"note", ""}};
};

TEST_F(CashOutSlipTest, GoldenSlipsAt58And80mm)
{
    for (const char* paper : {"58mm", "80mm"}) {
        const CashOutFormatClass::Slip built =
            kbtest::wait(CashOutFormatClass::createDSR(QString::fromLatin1(paper), slip));
        ASSERT_TRUE(built.ok()) << built.error.toStdString();
        printfix::expectGolden(QStringLiteral("cash_out_") + QString::fromLatin1(paper), built.bytes);
        const QString text = printfix::decoded(built.bytes);
        EXPECT_TRUE(text.contains(QStringLiteral("CASH OUT")));
        EXPECT_TRUE(text.contains(QStringLiteral("03-03-2025")));
        EXPECT_TRUE(text.contains(QStringLiteral("09:05")));
        EXPECT_TRUE(text.contains(QStringLiteral("12.5")));
        // Needed beside the check above, since "12.5" is also found inside "12.50". The amount is
        // printed as given, with no decimals added.
        EXPECT_FALSE(text.contains(QStringLiteral("12.50")));
        // ESC p is the ESC/POS command that pulses the cash drawer.
        EXPECT_FALSE(built.bytes.contains(QByteArray("\x1B\x70", 2))) << "the drawer stays shut";
        // GS V with '0' is the ESC/POS full cut. It has to be last, or what follows would print on
        // the next slip.
        EXPECT_TRUE(built.bytes.endsWith(QByteArray("\x1D\x56\x30", 3)));
    }
}

TEST_F(CashOutSlipTest, NamesTheTillsOwnLocationElseTheBusinessesFirst)
{
    // Id 7 is not the first location of business 1, so its name shows that the till's own setting
    // is used.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 7));
    EXPECT_EQ(kbtest::wait(CashOutFormatClass::locationName()), QStringLiteral("Harbour Front"));
    // A location of another business is not the till's.
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 9));
    // Location 9 exists but belongs to business 2, so the choice falls back to id 3, the first of
    // business 1.
    EXPECT_EQ(kbtest::wait(CashOutFormatClass::locationName()), QStringLiteral("Warehouse"));
    // Without `bid` the business is 1; a business without locations has no slip.
    kbtest::wait(kbtest::prefs().remove(QStringLiteral("bid")));
    EXPECT_EQ(kbtest::wait(CashOutFormatClass::locationName()), QStringLiteral("Warehouse"));
    kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 5));
    const CashOutFormatClass::Slip none = kbtest::wait(CashOutFormatClass::createDSR("80mm", slip));
    // Without a location name the slip fails to build, and the caller sees this through ok().
    EXPECT_FALSE(none.ok());
}

TEST_F(CashOutSlipTest, UsbSendsToTheDefaultUsbPrinterOrSaysWhy)
{
    // No USB row: nothing is sent.
    kbtest::wait(UsbCashOut::cashOutPrint("80mm", slip, &window));
    EXPECT_TRUE(waitForToast(QStringLiteral("No USB Printer Found")));
    // The toast alone would not prove that the send was skipped.
    EXPECT_TRUE(kbtest::usbPrinter().jobs.isEmpty());

    // For a USB printer the address holds the vendor id and the path the product id, as the log
    // line below shows: 1208 and 514. The port is left empty.
    printfix::defaultPrinter(QStringLiteral("usb"), QStringLiteral("1208"), QString(),
                             QStringLiteral("58mm"), QStringLiteral("514"));
    kbtest::wait(UsbCashOut::cashOutPrint("58mm", slip, &window));
    ASSERT_EQ(kbtest::usbPrinter().jobs.size(), 1);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[USBCashOut] Sending to VID:1208 PID:514")));
    EXPECT_TRUE(printfix::decoded(kbtest::usbPrinter().jobs.first().bytes).contains("CASH OUT"));
}

} // namespace
