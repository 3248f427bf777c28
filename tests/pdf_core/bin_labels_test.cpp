// Bin labels: 24 to an A4 page, their texts, and the QR codes a scanner reads from them.
#include "harness.h"
#include "label_fixture.h"
#include "retail/print/bin_labels_pdf.h"
#include "retail/print/label_model.h"

#include <gtest/gtest.h>

namespace {

QList<BinLabel> bins(int count)
{
    QList<BinLabel> out;
    for (int i = 1; i <= count; ++i) {
        out << BinLabel{QStringLiteral("A-%1").arg(i, 2, 10, QLatin1Char('0')), {}, {}, {}};
    }
    return out;
}

TEST(BinLabels, TwentyFiveBinsMakeTwoPages)
{
    PDF_NEED_TOOL("pdftotext");
    const QByteArray bytes = kbtest::wait(buildBinLabelsPdf(bins(25), QStringLiteral("Main")));
    const QString pdf = pdftest::save(bytes, QStringLiteral("bin_labels_25.pdf"));
    const QList<QSizeF> sizes = pdftest::pageSizes(pdf);
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0].toSize(), QSize(595, 842));
    const QList<labeltest::Word> words = labeltest::words(pdf);
    const auto second = labeltest::wordsOnPage(words, 2);
    ASSERT_EQ(second.size(), 2); // the code and the location
    EXPECT_EQ(second[0].text, QStringLiteral("A-25"));
    // At the top left: beside the QR code, inside the first label.
    EXPECT_LT(second[0].x, mm(7 + 65.33));
    EXPECT_LT(second[0].y, mm(12 + 34.125));
    int codes = 0;
    for (const labeltest::Word& w : labeltest::wordsOnPage(words, 1)) {
        codes += w.text.startsWith(QLatin1String("A-")) ? 1 : 0;
    }
    EXPECT_EQ(codes, 24);
    EXPECT_TRUE(kbtest::wait(buildBinLabelsPdf({}, QStringLiteral("Main"))).isEmpty());
}

TEST(BinLabels, QrHoldsTheWebAddressOrTheCode)
{
    LABEL_NEED_SCANNER();
    PDF_NEED_TOOL("pdftotext");
    const QList<BinLabel> list = {
        {QStringLiteral("A-01"), QStringLiteral("Top shelf"),
         QStringLiteral("https://wh.example/b/1"), QStringLiteral("Cold")},
        {QStringLiteral("A-02"),
         QStringLiteral("A-02"),
         QStringLiteral("HTTPS://wh.example/b/2"),
         {}},
        {QStringLiteral("A-03"), {}, QStringLiteral("wh.example/b/3"), {}},
        {QStringLiteral("A-04-LONG-CODE-THAT-WOULD-NOT-FIT"), {}, {}, {}},
    };
    const QByteArray bytes =
        kbtest::wait(buildBinLabelsPdf(list, QStringLiteral("Warehouse East")));
    const QString pdf = pdftest::save(bytes, QStringLiteral("bin_labels_qr.pdf"));
    EXPECT_EQ(
        labeltest::joined(labeltest::scanPage(pdf, 1, QStringLiteral("bin_labels_qr"))),
        "QR-Code:BIN:A-02 | QR-Code:BIN:A-03 | QR-Code:BIN:A-04-LONG-CODE-THAT-WOULD-NOT-FIT | "
        "QR-Code:https://wh.example/b/1");
    const QString text = pdftest::pageTexts(pdf).value(0);
    EXPECT_TRUE(text.contains(QStringLiteral("Zone Cold")));
    EXPECT_TRUE(text.contains(QStringLiteral("Top shelf")));
    EXPECT_EQ(text.count(QStringLiteral("A-02")), 1); // a name equal to the code shows once
    EXPECT_EQ(text.count(QStringLiteral("Warehouse East")), 4);
    // The long code is shrunk onto its one line, not wrapped.
    EXPECT_TRUE(text.contains(QStringLiteral("A-04-LONG-CODE-THAT-WOULD-NOT-FIT")));
}

} // namespace
