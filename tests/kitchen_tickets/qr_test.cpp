// The QR payment ticket and the declined-transaction tickets of the pay screens.

#include "books_backend/books_backend.h"
#include "functions/printing/bluetooth_print.h"
#include "functions/printing/qr.h"
#include "kitchen_support.h"
#include "services/books_server.h"
#include "services/url_controller.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace kitchentest;

namespace {

// Starts a books backend for each test to serve the pictures, and reads the tickets back as raw
// printer bytes, either from the return value or from the printer that got them.
class QrTicket : public KitchenTest {
protected:
    void SetUp() override
    {
        KitchenTest::SetUp();
        backend = std::make_unique<books::BooksBackend>();
        // Zero means the backend did not start. A fatal failure here keeps gtest from running the
        // test body without it.
        ASSERT_NE(backend->start(), 0);
    }
    void TearDown() override { backend.reset(); }

    // Cuts the base address at the API path and puts the uploads folder there instead, so
    // H/connector/api/ gives H/uploads/name.
    QString picture(const QString& name) const
    {
        // Pictures are served from the host's /uploads/.
        return backend->baseUrl().section(QStringLiteral("/connector/api/"), 0, 0) +
               QStringLiteral("/uploads/") + name;
    }

    // The dot width of the first picture band (ESC * 33 nL nH).
    static int bandWidth(const QByteArray& bytes)
    {
        const int at = bytes.indexOf(QByteArray("\x1b*\x21", 3));
        // Both width bytes must be there; a missing or cut-off command gives -1, which matches no
        // expected width.
        if (at < 0 || at + 4 >= bytes.size()) {
            return -1;
        }
        // Low byte plus 256 times the high one: 46 and 2 give 558. The casts matter where char is
        // signed, since the low byte of 503 is 247 and would be read as -9.
        return static_cast<quint8>(bytes.at(at + 3)) | (static_cast<quint8>(bytes.at(at + 4)) << 8);
    }

    std::unique_ptr<books::BooksBackend> backend;
};

} // namespace

TEST_F(QrTicket, TheAmountOverThePictureScaledToThePaper)
{
    struct Case {
        QString width;
        int dots;
    };
    // 76mm paper gets the same 558 dots as 80mm, while 72mm and 58mm get a narrower picture.
    for (const Case& c : QList<Case>{{"80mm", 558}, {"76mm", 558}, {"72mm", 503}, {"58mm", 372}}) {
        const std::optional<QByteArray> bytes = kbtest::wait(QRTemplate::qrTicket(
            c.width, QrRequest{QStringLiteral("20.0"), picture("paytm-qr-PTM-Q1.png")}));
        ASSERT_TRUE(bytes) << c.width.toStdString();
        EXPECT_TRUE(plainText(*bytes).contains("Invoice Amount: 20.0")) << c.width.toStdString();
        EXPECT_EQ(bandWidth(*bytes), c.dots) << c.width.toStdString();
        EXPECT_FALSE(bytes->contains(QByteArray("\x1bp", 2))) << "no drawer pulse";
    }
    // Double height, bold and centred before the amount.
    const std::optional<QByteArray> bytes = kbtest::wait(QRTemplate::qrTicket(
        "80mm", QrRequest{QStringLiteral("20.0"), picture("paytm-qr-PTM-Q1.png")}));
    ASSERT_TRUE(bytes);
    const int amountAt = bytes->indexOf("Invoice Amount");
    // A print mode applies to what follows it, so the bytes before the amount are the ones to
    // search.
    EXPECT_TRUE(bytes->left(amountAt).contains(QByteArray("\x1d!\x01", 3)));

    // None of these yields a usable picture, and the result is no ticket at all, not one with the
    // picture left out.
    for (const QString& bad : {picture("broken-qr.png"), QStringLiteral("ftp://127.0.0.1/qr.png"),
                               picture("missing-qr.png")}) {
        EXPECT_FALSE(kbtest::wait(QRTemplate::qrTicket("80mm", QrRequest{"20.0", bad})))
            << bad.toStdString();
    }
}

// Printer 1 is the default printer; its row is rewritten between the calls so that each part takes
// another road.
TEST_F(QrTicket, DefaultPrinterRoads)
{
    // Network: the receipt's network path.
    kbtest::wait(QRTemplate::printOnDefaultPrinter(QrRequest{"12.5", picture("paytm-qr-a.png")}, nullptr));
    ASSERT_TRUE(printed(*hot, 1));
    EXPECT_TRUE(plainText(hot->connections().first()).contains("Invoice Amount: 12.5"));

    // USB: a picture that is no picture shows "Printer Not Connected" before any printer is
    // looked up; with a usable row the ticket goes to its vendor and product.
    exec("UPDATE printers SET connection_type = 'usb', address = '1208', path = '514' WHERE id = 1");
    kbtest::wait(QRTemplate::printOnDefaultPrinter(QrRequest{"12.5", picture("broken.png")}, nullptr));
    EXPECT_TRUE(kbtest::loggedContaining("[USBQR] Error:"));
    EXPECT_TRUE(kbtest::logged("[TOAST] No window to show: Printer Not Connected"));
    // Nothing was sent for the bad picture, so the single job counted below belongs to the second
    // call.
    EXPECT_TRUE(kbtest::usbPrinter().jobs.isEmpty());
    kbtest::wait(QRTemplate::printOnDefaultPrinter(QrRequest{"12.5", picture("paytm-qr-a.png")}, nullptr));
    ASSERT_EQ(kbtest::usbPrinter().jobs.size(), 1);
    EXPECT_EQ(kbtest::usbPrinter().jobs.first().vendorId, 1208);
    EXPECT_TRUE(kbtest::logged("[USBQR] Sending to VID:1208 PID:514"));

    // Bluetooth: only an ESC-POS printer, only at its own address.
    MemoryBluetoothPrinter& channel = kbtest::bluetoothPrinter();
    // The wanted printer is second in the list, so taking the first bonded device would show up as
    // a wrong address.
    channel.bonded = {{"Other", "11:11"}, {"Till", "22:22"}};
    exec("UPDATE printers SET connection_type = 'bluetooth', address = '22:22', "
         "capability_profile = 'Non ESC-POS' WHERE id = 1");
    kbtest::wait(QRTemplate::printOnDefaultPrinter(QrRequest{"12.5", picture("paytm-qr-a.png")}, nullptr));
    // Without a pause, the check for no writes could pass merely because it ran too early.
    kbtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(channel.writes.isEmpty());
    exec("UPDATE printers SET capability_profile = 'ESC-POS' WHERE id = 1");
    kbtest::wait(QRTemplate::printOnDefaultPrinter(QrRequest{"12.5", picture("paytm-qr-a.png")}, nullptr));
    ASSERT_TRUE(kbtest::waitUntil([&] { return !channel.writes.isEmpty(); }));
    EXPECT_EQ(channel.writes.first().address, "22:22");
    EXPECT_TRUE(plainText(channel.writes.first().bytes).contains("Invoice Amount: 12.5"));
}

TEST_F(QrTicket, DeclinedTicketsAreWrittenToTheConnectedPrinter)
{
    MemoryBluetoothPrinter& channel = kbtest::bluetoothPrinter();
    // The declined tickets go to the printer the channel is already connected to, so this has to
    // be set first.
    channel.connected = QStringLiteral("22:22");
    const QJsonArray data{QJsonObject{
        {"header", QJsonObject{{"name", "Harbour Café"}, {"city", "Halifax"}}},
        {"footerText", "Thank you"}}};
    kbtest::wait(TestPrint::printDeclinedSample2(data));
    kbtest::wait(TestPrint::printerDeclinedOffline58mm(data));
    ASSERT_EQ(channel.writes.size(), 2);
    const QString wide = plainText(channel.writes.at(0).bytes);
    const QString narrow = plainText(channel.writes.at(1).bytes);
    EXPECT_TRUE(wide.contains("TRANSACTION DECLINED"));
    EXPECT_TRUE(wide.contains(QString(48, '-')));
    EXPECT_TRUE(narrow.contains(QString(32, '-')));
    // Together with the line above, this pins the rule at exactly 32 characters, as a longer one
    // would also contain 32.
    EXPECT_FALSE(narrow.contains(QString(33, '-')));
}
