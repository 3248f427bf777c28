// The camera code scanner: scripted camera pictures holding codes drawn by zint.

#include "../dialog/dialog_fixture.h"
#include "harness.h"
#include "helpers/barcode_scanner_helper.h"

#include <QPainter>

#include <zint.h>

namespace {

using dialogtest::TestWindow;

// A QR code of `text`, drawn by zint, on a white margin.
QImage drawnCode(const QByteArray& text, int symbology = BARCODE_QRCODE)
{
    // The symbol owns the bitmap it draws. The pixels are copied into a QImage before
    // ZBarcode_Delete frees both.
    zint_symbol* symbol = ZBarcode_Create();
    symbol->symbology = symbology;
    symbol->scale = 4;
    symbol->whitespace_width = 4;
    // The last argument is the rotation, 0 for upright. Results below ZINT_ERROR are warnings,
    // with which zint still draws the code, so they are let through.
    const int err = ZBarcode_Encode_and_Buffer(
        symbol, reinterpret_cast<const unsigned char*>(text.constData()), int(text.size()), 0);
    EXPECT_LT(err, ZINT_ERROR) << symbol->errtxt;
    QImage image(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB888);
    // Copied row by row because the two layouts differ: zint packs rows tightly at three bytes a
    // pixel, while QImage pads each row to a multiple of four bytes. A width of 87 takes 261 bytes
    // in zint's bitmap and 264 in the QImage.
    for (int y = 0; y < symbol->bitmap_height; ++y) {
        memcpy(image.scanLine(y), symbol->bitmap + y * symbol->bitmap_width * 3,
               size_t(symbol->bitmap_width) * 3);
    }
    ZBarcode_Delete(symbol);
    // Adds 40 pixels on each side, hence 80 in both directions, so that a reader finds clear space
    // around the code wherever the frame is placed.
    QImage framed(image.width() + 80, image.height() + 80, QImage::Format_RGB32);
    framed.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so the picture is no longer being
    // painted on when it is returned.
    QPainter(&framed).drawImage(40, 40, image);
    return framed;
}

// Leaves a white gap of 60 pixels between the two. The height is that of the taller picture; the
// shorter one is aligned to the top with white below it.
QImage sideBySide(const QImage& a, const QImage& b)
{
    QImage both(a.width() + b.width() + 60, std::max(a.height(), b.height()), QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, a);
    p.drawImage(a.width() + 60, 0, b);
    return both;
}

QImage blank()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Looked up anew on each call and may be null, so the tests check it after opening the scanner and
// before pushing a frame.
ScriptedCameraFrames* camera()
{
    return kbtest::codeScanner().lastCamera.data();
}

} // namespace

TEST(CodeReading, FindsDrawnCodesOfSeveralKinds)
{
    const QList<ScannedCode> qr = readCodes(drawnCode("SKU-0042"));
    ASSERT_EQ(qr.size(), 1);
    EXPECT_EQ(qr.first().rawValue, QStringLiteral("SKU-0042"));
    // All thirteen digits are passed, the check digit included, and the reader is expected to give
    // back the same thirteen.
    const QList<ScannedCode> ean = readCodes(drawnCode("5901234123457", BARCODE_EANX));
    ASSERT_EQ(ean.size(), 1);
    EXPECT_EQ(ean.first().rawValue, QStringLiteral("5901234123457"));
    EXPECT_TRUE(readCodes(blank()).isEmpty());
    // A null image has no pixels to read and must give an empty list, just as a white one does.
    EXPECT_TRUE(readCodes(QImage()).isEmpty());
}

TEST(BarcodeScanner, TwoCodesInViewGiveTheFirstListedAndCloseOnce)
{
    TestWindow w;
    const QImage frame = sideBySide(drawnCode("FIRST-1"), drawnCode("SECOND-2"));
    // The expected code is taken from the reader itself, because the order in which it lists two
    // codes need not follow their places in the picture.
    const QList<ScannedCode> listed = readCodes(frame);
    ASSERT_EQ(listed.size(), 2);

    // The call returns while the dialog is still open. The task is kept and awaited at the end,
    // after the frames have been pushed.
    auto task = BarcodeScannerHelper::scanBarcode(&w.window);
    ASSERT_NE(camera(), nullptr);
    EXPECT_TRUE(camera()->isStarted());
    QPointer<BarcodeScannerDialog> dialog =
        qobject_cast<BarcodeScannerDialog*>(w.content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->placeholderText(), QStringLiteral("Starting camera…"));
    QPointer<ModalRoute> route = w.top();
    int closings = 0;
    // Counts the route's signal, so a second close set off by one of the late reports would show
    // up as 2.
    QObject::connect(route, &ModalRoute::closed, [&closings] { ++closings; });

    // Both codes reach the dialog in this one frame. The camera state is read right after the
    // push, so taking the code and stopping must happen within it.
    camera()->push(frame);
    // The camera stopped with the code taken; a late report changes nothing.
    EXPECT_FALSE(camera()->isStarted());
    camera()->push(drawnCode("LATE-3"));
    dialog->onDetect({ScannedCode{QStringLiteral("LATE-4"), {}}});

    // Compared with the first listed code, so a result overwritten by either late report would
    // fail here.
    EXPECT_EQ(kbtest::wait(std::move(task)), *listed.first().rawValue);
    EXPECT_EQ(closings, 1);
}

TEST(BarcodeScanner, APictureWithoutACodeKeepsScanning)
{
    TestWindow w;
    auto task = BarcodeScannerHelper::scanBarcode(&w.window);
    ASSERT_NE(camera(), nullptr);
    camera()->push(blank());
    auto* dialog = qobject_cast<BarcodeScannerDialog*>(w.content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->hasTaken());
    // A code without text is passed over too.
    dialog->onDetect({ScannedCode{std::nullopt, QStringLiteral("image")}});
    EXPECT_FALSE(dialog->hasTaken());
    ASSERT_NE(w.top(), nullptr);
    // A later good frame completes the same task, which shows that neither the blank picture nor
    // the empty code had ended the scan.
    camera()->push(drawnCode("AFTER-BLANK"));
    EXPECT_EQ(kbtest::wait(std::move(task)), QStringLiteral("AFTER-BLANK"));
}

TEST(BarcodeScanner, EveryWayOfClosingWithoutACodeGivesMinusOne)
{
    // The closers share one signature although each uses just one of its arguments, so that a
    // single loop can run the two buttons and the tap outside alike.
    const QList<std::function<void(TestWindow&, BarcodeScannerDialog*)>> closers{
        [](TestWindow&, BarcodeScannerDialog* d) {
            QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        },
        [](TestWindow&, BarcodeScannerDialog* d) {
            QTest::mouseClick(d->closeButton(), Qt::LeftButton);
        },
        [](TestWindow& w, BarcodeScannerDialog*) { w.tapOutside(); },
    };
    for (int i = 0; i < closers.size(); ++i) {
        // A new window for each round, so the dialog found below belongs to this round's scan and
        // not to the one closed before.
        TestWindow w;
        auto task = BarcodeScannerHelper::scanBarcode(&w.window);
        auto* dialog = qobject_cast<BarcodeScannerDialog*>(w.content());
        ASSERT_NE(dialog, nullptr);
        closers.at(i)(w, dialog);
        EXPECT_EQ(kbtest::wait(std::move(task)), QStringLiteral("-1")) << "closer " << i;
    }
}

TEST(BarcodeScanner, WithoutACameraItWaitsUntilClosed)
{
    // Set before the scan opens, since the dialog looks for a camera as part of starting.
    kbtest::codeScanner().cameraPresent = false;
    TestWindow w;
    auto task = BarcodeScannerHelper::scanBarcode(&w.window);
    auto* dialog = qobject_cast<BarcodeScannerDialog*>(w.content());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return dialog->placeholderText() == QStringLiteral("No camera available"); }));
    // Gives a close that might already be queued the chance to run, so that finding the route
    // afterwards means the dialog really stays open.
    kbtest::processEvents();
    EXPECT_NE(w.top(), nullptr); // still open
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(kbtest::wait(std::move(task)), QStringLiteral("-1"));
}
